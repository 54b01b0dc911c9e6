#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Simulated network printer, NPA side: answers NPA requests on UDP.

Usage:
  npa_udp_printer.py [--port 9300] [--bind 127.0.0.1] [--config FILE.json]
                     [--fault MODE] [--pidfile FILE] [--transcript FILE]

Prints "ready" on standard output once the socket is bound (and writes the
pid file, if asked); ends cleanly on SIGTERM or SIGINT.

Each request datagram is an 8-byte header (01 00 00 31, 4-byte time stamp)
and an NPA packet. The reply is sent as datagrams with a 12-byte header
(01 00, 4-byte transaction id, 2-byte big-endian sequence number, 4 zero
bytes) and one NPA packet each; after each datagram the printer waits up to
--ack-wait seconds for the acknowledgement 01 03 <transaction id>. The
reply contents and the language behaviour come from npa_replies.py
(DEFAULT_CONFIG, overridden by --config).

Fault modes (--fault, or "fault" in the config file):
  none         well-behaved printer (default)
  silent       never answers
  truncated    the last reply packet loses the second half of its bytes
  malformed    the first packet has a wrong start byte and echo byte
  badseq       sequence numbers start at 1
  duplicate    every datagram is sent twice
  reorder      the datagrams of a reply are sent last first
  hugelen      the first packet's length field says 0xFFFF
  short        a 5-byte datagram is sent before the reply
  fail         every query is answered with the device-failure flag

The transcript file (if given) gets one line per received datagram:
"<kind> <hex>" with kind request, ack or other.
"""

import argparse
import os
import select
import signal
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import npa_replies  # noqa: E402

FAULTS = ("none", "silent", "truncated", "malformed", "badseq", "duplicate", "reorder",
          "hugelen", "short", "fail")


class Printer:
    def __init__(self, sock, device, fault, ack_wait, transcript):
        self.sock = sock
        self.device = device
        self.fault = fault
        self.ack_wait = ack_wait
        self.transcript = transcript
        self.transaction = 0x1000

    def note(self, kind, data):
        if self.transcript:
            self.transcript.write("%s %s\n" % (kind, data.hex()))
            self.transcript.flush()

    def wait_ack(self, peer, transaction_id):
        deadline = time.monotonic() + self.ack_wait
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            ready, _, _ = select.select([self.sock], [], [], left)
            if not ready:
                return False
            data, sender = self.sock.recvfrom(8192)
            if len(data) == 6 and data[:2] == b"\x01\x03":
                self.note("ack", data)
                if data[2:6] == transaction_id and sender == peer:
                    return True
            else:
                # A new request while a reply is running: handle it later.
                self.note("other", data)

    def datagrams(self, packets):
        out = []
        first_sequence = 1 if self.fault == "badseq" else 0
        for index, packet in enumerate(packets):
            self.transaction = (self.transaction + 1) & 0xFFFFFFFF
            transaction_id = struct.pack(">I", self.transaction)
            header = b"\x01\x00" + transaction_id + struct.pack(">H", first_sequence + index) + b"\x00" * 4
            out.append((transaction_id, header + packet))
        return out

    def reply(self, request, peer):
        if self.fault == "silent":
            return
        if self.fault == "fail":
            answer = npa_replies.npa_packet(npa_replies.FLAG_FAILED, request[4], b"")
        else:
            answer = self.device.answer(request)
        if answer is None:
            return
        packets = npa_replies.split_packet(answer, int(self.device.config.get("packet_data", 200)))
        if self.fault == "truncated":
            packets[-1] = packets[-1][:max(6, len(packets[-1]) // 2)]
        elif self.fault == "malformed":
            packets[0] = b"\x5a" + packets[0][1:4] + b"\x00" + packets[0][5:]
        elif self.fault == "hugelen":
            packets[0] = packets[0][:1] + b"\xff\xff" + packets[0][3:]
        grams = self.datagrams(packets)
        if self.fault == "reorder":
            grams.reverse()
        if self.fault == "short":
            self.sock.sendto(b"\x01\x00\x00\x00\x01", peer)
        for transaction_id, gram in grams:
            self.sock.sendto(gram, peer)
            if self.fault == "duplicate":
                self.sock.sendto(gram, peer)
            self.wait_ack(peer, transaction_id)

    def serve(self):
        while True:
            data, peer = self.sock.recvfrom(8192)
            if len(data) > 8 and data[:4] == b"\x01\x00\x00\x31":
                request = data[8:]
                self.note("request", request)
                if npa_replies.classify(request) not in (None, "npa-mode", "loopback"):
                    self.reply(request, peer)
            elif len(data) == 6 and data[:2] == b"\x01\x03":
                self.note("ack", data)
            else:
                self.note("other", data)


def main():
    parser = argparse.ArgumentParser(description="Simulated printer answering NPA over UDP")
    parser.add_argument("--port", type=int, default=9300)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--config")
    parser.add_argument("--fault", choices=FAULTS)
    parser.add_argument("--ack-wait", type=float, default=1.0)
    parser.add_argument("--pidfile")
    parser.add_argument("--transcript")
    args = parser.parse_args()

    config = npa_replies.load_config(args.config)
    fault = args.fault or config.get("fault", "none")
    if fault not in FAULTS:
        parser.error("unknown fault mode %s" % fault)

    def stop(_signum, _frame):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    family = socket.AF_INET6 if ":" in args.bind else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_DGRAM)
    sock.bind((args.bind, args.port))
    transcript = open(args.transcript, "a", encoding="ascii") if args.transcript else None
    if args.pidfile:
        with open(args.pidfile, "w", encoding="ascii") as handle:
            handle.write("%d\n" % os.getpid())
    print("ready", flush=True)
    try:
        Printer(sock, npa_replies.Device(config), fault, args.ack_wait, transcript).serve()
    finally:
        sock.close()
        if transcript:
            transcript.close()
        if args.pidfile:
            try:
                os.unlink(args.pidfile)
            except OSError:
                pass


if __name__ == "__main__":
    main()
