#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
"""A flood of discovery answers, as a hostile or broken LAN host sends them.

  mdns_flood.py ADDRESS MODE COUNT SECONDS

Listens on 0.0.0.0:5353; each discovery query (QR bit 0) is answered,
unicast to the sender from ADDRESS, with COUNT answers sent back to back
for at most SECONDS:
  many  COUNT different scanners (MACUAA 000000000001, 000000000002, ...)
  same  one scanner (MACUAA 0000000000AA) COUNT times
Prints "ready" once it listens and "sent N" after each flood.
"""
import os
import select
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scanner_sim import is_discovery_query, reply_for  # noqa: E402


def main():
    address, mode, count, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    wide = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    wide.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    wide.bind(("0.0.0.0", 5353))
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    out.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    out.bind((address, 5353))
    print("ready", flush=True)
    while True:
        ready, _, _ = select.select([wide], [], [], 1.0)
        if not ready:
            continue
        data, sender = wide.recvfrom(9000)
        if not is_discovery_query(data):
            continue
        end = time.monotonic() + seconds
        sent = 0
        for i in range(count):
            mac = "%012X" % (i + 1) if mode == "many" else "0000000000AA"
            scanner = {"ip": address,
                       "txt": {"IPADDRESS": address, "MACUAA": mac,
                               "ADAPTERNAME": "Norvale MX4010", "NPA_FAMILYID": "1 107"}}
            try:
                out.sendto(reply_for(data, scanner), sender)
                sent += 1
            except OSError:
                time.sleep(0.001)  # the queue is full: the receiver is behind
            if time.monotonic() > end:
                break
        print("sent %d" % sent, flush=True)


if __name__ == "__main__":
    sys.exit(main())
