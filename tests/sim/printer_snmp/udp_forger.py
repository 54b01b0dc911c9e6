#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A hostile local process: finds every UDP socket on the host (namespace)
in /proc/net/udp and sends each of them forged SNMP GetResponse messages from
a port of its own, over and over, with every request-id byte in turn. It
also listens: whatever comes back to it (a request that a fooled client now
sends to it, with its community) is counted.

usage: udp_forger.py REPORT-FILE SKIP-PORT...
Prints "ready" once bound. On SIGTERM it writes "sent N" and "received M"
(and one "community TEXT" line per community seen) to REPORT-FILE and ends.
"""
import select
import signal
import socket
import sys


def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        head = bytes([n])
    elif n < 0x100:
        head = bytes([0x81, n])
    else:
        head = bytes([0x82, n >> 8, n & 0xFF])
    return bytes([tag]) + head + content


def oid(text):
    arcs = [int(a) for a in text.strip(".").split(".")]
    body = bytes([arcs[0] * 40 + arcs[1]])
    for arc in arcs[2:]:
        chunk = [arc & 0x7F]
        arc >>= 7
        while arc:
            chunk.insert(0, 0x80 | (arc & 0x7F))
            arc >>= 7
        body += bytes(chunk)
    return tlv(0x06, body)


def forged(request_id):
    # A3 path maximum of 0 and a bin that does not exist: values a real
    # printer did not send.
    bindings = tlv(0x30, oid(".1.3.6.1.2.1.43.13.4.1.6.1.1") + tlv(0x02, b"\x00")) + \
        tlv(0x30, oid(".1.3.6.1.2.1.43.9.2.1.7.1.9") + tlv(0x04, b"Forged Bin 9"))
    pdu = tlv(0xA2, tlv(0x02, bytes([request_id])) + tlv(0x02, b"\x00") + tlv(0x02, b"\x00") +
              tlv(0x30, bindings))
    return tlv(0x30, tlv(0x02, b"\x01") + tlv(0x04, b"gazebo") + pdu)


def community_of(message):
    try:
        pos = 2 if message[1] < 0x80 else 2 + (message[1] & 0x7F)
        pos += 2 + message[pos + 1]          # version
        length = message[pos + 1]
        return message[pos + 2:pos + 2 + length].decode("latin-1")
    except IndexError:
        return "?"


def udp_ports():
    ports = set()
    with open("/proc/net/udp", encoding="ascii") as table:
        next(table)
        for line in table:
            fields = line.split()
            address, port = fields[1].split(":")
            if address in ("0100007F", "00000000"):
                ports.add(int(port, 16))
    return ports


def main():
    report, skip = sys.argv[1], {int(p) for p in sys.argv[2:]}
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    skip.add(sock.getsockname()[1])
    counts = {"sent": 0, "received": 0}
    communities = []

    def stop(*_):
        with open(report, "w", encoding="latin-1") as out:
            out.write("sent %d\nreceived %d\n" % (counts["sent"], counts["received"]))
            for text in communities:
                out.write("community %s\n" % text)
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    print("ready", flush=True)
    request_id = 0
    while True:
        for port in udp_ports() - skip:
            for _ in range(4):
                try:
                    sock.sendto(forged(request_id), ("127.0.0.1", port))
                    counts["sent"] += 1
                except OSError:
                    pass
                request_id = (request_id + 1) & 0x7F
        ready, _, _ = select.select([sock], [], [], 0.001)
        while ready:
            message = sock.recv(65536)
            counts["received"] += 1
            communities.append(community_of(message))
            ready, _, _ = select.select([sock], [], [], 0)


if __name__ == "__main__":
    main()
