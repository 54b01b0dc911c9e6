#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A switched-off printer as the network sees it: the host is there, but
nothing ever answers. Binds UDP ADDRESS:PORT for each PORT, reads every
datagram and drops it (so no ICMP "port unreachable" goes back either).
Counts what arrived in FILE (one line per datagram: port and length).
Prints "ready" once bound; stops on SIGTERM.

usage: udp_blackhole.py ADDRESS FILE PORT...
"""
import select
import signal
import socket
import sys


def main():
    address, path, ports = sys.argv[1], sys.argv[2], [int(p) for p in sys.argv[3:]]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    sockets = {}
    for port in ports:
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind((address, port))
        sockets[sock.fileno()] = (sock, port)
    print("ready", flush=True)
    with open(path, "a", encoding="ascii") as log:
        while True:
            ready, _, _ = select.select(list(sockets), [], [])
            for fd in ready:
                sock, port = sockets[fd]
                data = sock.recv(65536)
                log.write("%d %d\n" % (port, len(data)))
                log.flush()


if __name__ == "__main__":
    main()
