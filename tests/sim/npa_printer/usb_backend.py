#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Stand-in for the CUPS USB back end: runs the filter the way CUPS does and
plays the printer at the other end of its data stream and back-channel.

Usage:
  usb_backend.py [--config FILE.json] [--fault MODE] [--writes MODE]
                 [--cut-start N] [--transcript FILE] [--data FILE]
                 [--timeout SECONDS] -- FILTER ARGS...

The filter is started with standard output piped to this program, the
back-channel on fd 3 and the side-channel on fd 4, as CUPS_BC_FD and
CUPS_SC_FD expect. As with cupsd, the back-channel is a pipe (a byte stream:
the filter must find the packets itself) and the side-channel an AF_LOCAL
stream socket pair. --writes says how reply packets go into the pipe:
"packet" (one per write, the default), "joined" (a whole reply in one
write) or "cut" (a reply in two writes, cut at offset N, N+1, ... each time the
same reply comes again, N from --cut-start); see
npa_replies.BackChannelWriter. Standard input and standard error are passed
through, the
environment too (set DEVICE_URI=usb://... yourself). Every NPA query the
filter writes is answered through fd 3 from npa_replies.py (DEFAULT_CONFIG,
overridden by --config); side-channel drain requests are answered "OK",
other side-channel commands "not implemented".

--data FILE receives every byte the filter wrote to standard output (what
the printer would have got, loop-back bytes included). --transcript FILE
gets one line per NPA packet seen: "<kind> <hex>" (kind npa-mode, supply,
rdc, summary, input, roc, loopback or unknown). The exit status is the
filter's (or 124 when --timeout ran out and the filter was killed).

Fault modes: none (default), silent (never answers), truncated (last reply
packet cut in half), malformed (first packet with wrong start and echo
byte), hugelen (first packet's length field 0xFFFF), noise (a garbage read
before every reply), fail (every query gets the device-failure flag).
"""

import argparse
import fcntl
import os
import select
import signal
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import npa_replies  # noqa: E402

FAULTS = ("none", "silent", "truncated", "malformed", "hugelen", "noise", "fail")
SC_CMD_DRAIN_OUTPUT = 2
SC_STATUS_OK = 1
SC_STATUS_NOT_IMPLEMENTED = 7


def high(fd):
    moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
    os.close(fd)
    return moved


def answer_side_channel(sock):
    try:
        message = sock.recv(4096)
    except OSError:
        return False
    if len(message) < 4:
        return False
    command = message[0]
    status = SC_STATUS_OK if command == SC_CMD_DRAIN_OUTPUT else SC_STATUS_NOT_IMPLEMENTED
    sock.send(bytes([command, status]) + struct.pack(">H", 0))
    return True


def replies_for(device, request, fault, packet_data):
    if fault == "silent":
        return []
    if fault == "fail":
        answer = npa_replies.npa_packet(npa_replies.FLAG_FAILED, request[4], b"")
    else:
        answer = device.answer(request)
    if answer is None:
        return []
    packets = npa_replies.split_packet(answer, packet_data)
    if fault == "truncated":
        packets[-1] = packets[-1][:max(6, len(packets[-1]) // 2)]
    elif fault == "malformed":
        packets[0] = b"\x5a" + packets[0][1:4] + b"\x00" + packets[0][5:]
    elif fault == "hugelen":
        packets[0] = packets[0][:1] + b"\xff\xff" + packets[0][3:]
    elif fault == "noise":
        # A stray start byte whose length field cannot start a packet.
        packets.insert(0, b"\x00\x13\xa5\x00\x00\x37\x00")
    return packets


def main():
    parser = argparse.ArgumentParser(description="CUPS USB back end stand-in for the NPA filter")
    parser.add_argument("--config")
    parser.add_argument("--fault", choices=FAULTS)
    parser.add_argument("--writes", choices=npa_replies.WRITE_MODES)
    parser.add_argument("--cut-start", type=int, default=1)
    parser.add_argument("--transcript")
    parser.add_argument("--data")
    parser.add_argument("--timeout", type=float, default=120.0)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no filter command given")

    config = npa_replies.load_config(args.config)
    fault = args.fault or config.get("fault", "none")
    device = npa_replies.Device(config)
    # A packet's length field has 16 bits; a packet may well exceed one
    # 512-byte back-channel read.
    packet_data = min(int(config.get("packet_data", 200)), 65000)

    back_read, back_write = os.pipe()
    side_ours, side_theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
    back_fd = high(back_read)
    back_write = high(back_write)
    side_fd = high(os.dup(side_theirs.fileno()))
    side_theirs.close()
    writer = npa_replies.BackChannelWriter(back_write, args.writes or config.get("writes", "packet"),
                                           args.cut_start)

    def child_fds():
        os.dup2(back_fd, 3)
        os.dup2(side_fd, 4)

    process = subprocess.Popen(command, stdout=subprocess.PIPE, pass_fds=(3, 4), preexec_fn=child_fds)
    os.close(back_fd)
    os.close(side_fd)

    stop = {"signal": None}

    def forward(signum, _frame):
        stop["signal"] = signum
        try:
            process.send_signal(signum)
        except OSError:
            pass

    signal.signal(signal.SIGTERM, forward)
    signal.signal(signal.SIGINT, forward)

    data_file = open(args.data, "wb") if args.data else None
    transcript = open(args.transcript, "w", encoding="ascii") if args.transcript else None
    stream = b""
    deadline = time.monotonic() + args.timeout
    out = process.stdout.fileno()
    watched = [out, side_ours.fileno()]
    timed_out = False
    while out in watched:
        left = deadline - time.monotonic()
        if left <= 0:
            timed_out = True
            process.kill()
            break
        try:
            ready, _, _ = select.select(watched, [], [], min(left, 1.0))
        except InterruptedError:
            continue
        if side_ours.fileno() in ready and not answer_side_channel(side_ours):
            watched.remove(side_ours.fileno())
        if out in ready:
            chunk = os.read(out, 65536)
            if not chunk:
                watched.remove(out)
                continue
            if data_file:
                data_file.write(chunk)
                data_file.flush()
            packets, stream = npa_replies.split_stream(stream + chunk)
            for packet in packets:
                kind = npa_replies.classify(packet) or "unknown"
                if transcript:
                    transcript.write("%s %s\n" % (kind, packet.hex()))
                    transcript.flush()
                if kind in ("npa-mode", "loopback", "unknown"):
                    continue
                try:
                    writer.send(replies_for(device, packet, fault, packet_data))
                except OSError:
                    pass
    status = process.wait()
    for handle in (data_file, transcript):
        if handle:
            handle.close()
    os.close(back_write)
    side_ours.close()
    if timed_out:
        sys.exit(124)
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
