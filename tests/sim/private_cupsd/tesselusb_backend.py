#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A CUPS back end that plays a USB printer of the family for the private
cupsd: the scheduler starts it like the real usb back end, with the job's
data (what the filters wrote) on standard input, the back-channel on fd 3
and the side-channel on fd 4. Its scheme, "tesselusb", makes device URIs of
the form tesselusb://Tessel/Laser, which the command filter treats as USB.

Every NPA query in the data is answered through the back-channel with the
simulated printer's replies (tests/sim/npa_printer/npa_replies.py); drain
requests on the side-channel are answered "OK". Everything the filters sent
is appended to $TESSEL_USB_SIM/data.bin.

The simulation files come from the directory named by the environment
variable TESSEL_USB_SIM (cupsd passes it through a SetEnv line): the module
npa_replies.py and, if present, config.json with the printer's description.
Besides the printer, config.json may say how replies go into the
back-channel pipe that cupsd made: "writes" ("packet", "joined" or "cut",
see npa_replies.BackChannelWriter), "cut_start" (first cut offset of a job)
and "noise" (true: a few bytes that belong to no packet before each reply);
"fault": "silent" plays a printer that takes the data and never answers.

Run without arguments it lists its one device, as CUPS back ends do.
"""

import os
import select
import struct
import sys

SC_CMD_DRAIN_OUTPUT = 2
SC_STATUS_OK = 1
SC_STATUS_NOT_IMPLEMENTED = 7
BACK_CHANNEL_FD = 3
SIDE_CHANNEL_FD = 4


def answer_side_channel():
    try:
        message = os.read(SIDE_CHANNEL_FD, 4096)
    except OSError:
        return False
    if len(message) < 4:
        return False
    command = message[0]
    status = SC_STATUS_OK if command == SC_CMD_DRAIN_OUTPUT else SC_STATUS_NOT_IMPLEMENTED
    os.write(SIDE_CHANNEL_FD, bytes([command, status]) + struct.pack(">H", 0))
    return True


def main():
    if len(sys.argv) == 1:
        print('direct tesselusb://Tessel/Laser "Tessel Laser" "Tessel Laser (simulated USB)" '
              '"MFG:Tessel;MDL:Laser;CMD:PS;"')
        return 0
    sim = os.environ.get("TESSEL_USB_SIM", "")
    if not sim or not os.path.isfile(os.path.join(sim, "npa_replies.py")):
        sys.stderr.write("ERROR: TESSEL_USB_SIM does not name the simulation directory\n")
        return 1
    sys.path.insert(0, sim)
    import npa_replies  # noqa: E402

    config_path = os.path.join(sim, "config.json")
    config = npa_replies.load_config(config_path if os.path.isfile(config_path) else None)
    device = npa_replies.Device(config)
    # A packet may be longer than one 512-byte back-channel read.
    packet_data = min(int(config.get("packet_data", 500)), 65000)
    writer = npa_replies.BackChannelWriter(BACK_CHANNEL_FD, config.get("writes", "packet"),
                                           config.get("cut_start", 1))
    noise = [b"\x00\x13\xa5\x00\x00\x37\x00"] if config.get("noise") else []
    silent = config.get("fault") == "silent"

    data_in = open(sys.argv[6], "rb") if len(sys.argv) > 6 else sys.stdin.buffer
    watched = [data_in.fileno(), SIDE_CHANNEL_FD]
    stream = b""
    with open(os.path.join(sim, "data.bin"), "ab") as data_file:
        while data_in.fileno() in watched:
            ready, _, _ = select.select(watched, [], [], 60)
            if not ready:
                sys.stderr.write("ERROR: no data from the filters for 60 s\n")
                return 1
            if SIDE_CHANNEL_FD in ready and not answer_side_channel():
                watched.remove(SIDE_CHANNEL_FD)
            if data_in.fileno() in ready:
                chunk = os.read(data_in.fileno(), 65536)
                if not chunk:
                    watched.remove(data_in.fileno())
                    continue
                data_file.write(chunk)
                data_file.flush()
                packets, stream = npa_replies.split_stream(stream + chunk)
                for packet in packets:
                    if silent or npa_replies.classify(packet) in (None, "npa-mode", "loopback"):
                        continue
                    answer = device.answer(packet)
                    if answer is None:
                        continue
                    writer.send(noise + npa_replies.split_packet(answer, packet_data))
    return 0


if __name__ == "__main__":
    sys.exit(main())
