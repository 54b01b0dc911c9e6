#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A slow link in front of a simulated printer: a UDP relay.

Usage:
  udp_delay_relay.py --listen ADDR --upstream ADDR --delay SECONDS
                     [--port PORT ...] [--log FILE]

Listens on ADDR:PORT for every PORT given (default 161 and 9300) and
forwards each datagram at once to the printer at UPSTREAM:PORT, from a
socket of its own per client and port. Every datagram the printer sends
back is handed to the client SECONDS after it arrived, each on its own
clock, so the datagrams of one reply keep their order and their spacing:
a printer that is busy, waking up or on Wi-Fi. The requests themselves are
not delayed.

Prints "ready" on standard output once every socket is bound; ends
cleanly on SIGTERM or SIGINT. The log file (if given) gets one line per
datagram: "<seconds since start> <port> request|reply <length>".
"""

import argparse
import heapq
import select
import signal
import socket
import sys
import time


def main():
    parser = argparse.ArgumentParser(description="UDP relay that delays every reply")
    parser.add_argument("--listen", required=True)
    parser.add_argument("--upstream", required=True)
    parser.add_argument("--delay", type=float, required=True)
    parser.add_argument("--port", type=int, action="append")
    parser.add_argument("--log")
    args = parser.parse_args()
    ports = args.port or [161, 9300]

    def stop(_signum, _frame):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    log = open(args.log, "a", encoding="ascii") if args.log else None
    started = time.monotonic()

    def note(port, kind, length):
        if log:
            log.write("%.3f %d %s %d\n" % (time.monotonic() - started, port, kind, length))
            log.flush()

    listeners = {}  # socket -> port
    for port in ports:
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind((args.listen, port))
        listeners[sock] = port
    upstreams = {}  # (port, client address) -> socket
    clients = {}  # upstream socket -> (listener, client address, port)
    pending = []  # heap of (due time, order, listener, data, client address, port)
    order = 0

    print("ready", flush=True)
    try:
        while True:
            now = time.monotonic()
            while pending and pending[0][0] <= now:
                _, _, listener, data, client, port = heapq.heappop(pending)
                listener.sendto(data, client)
                note(port, "reply", len(data))
            wait = max(0.0, pending[0][0] - now) if pending else None
            readable, _, _ = select.select(list(listeners) + list(clients), [], [], wait)
            for sock in readable:
                if sock in listeners:
                    port = listeners[sock]
                    data, client = sock.recvfrom(65536)
                    key = (port, client)
                    upstream = upstreams.get(key)
                    if upstream is None:
                        # The kernel picks the source address (127.0.0.1 on
                        # loopback), which the printer's access rules know.
                        upstream = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                        upstream.connect((args.upstream, port))
                        upstreams[key] = upstream
                        clients[upstream] = (sock, client, port)
                    note(port, "request", len(data))
                    try:
                        upstream.send(data)
                    except OSError:
                        pass
                else:
                    listener, client, port = clients[sock]
                    try:
                        data = sock.recv(65536)
                    except OSError:
                        continue  # the printer's port is closed: nothing to relay
                    order += 1
                    heapq.heappush(pending, (time.monotonic() + args.delay, order, listener, data,
                                             client, port))
    finally:
        for sock in list(listeners) + list(clients):
            sock.close()
        if log:
            log.close()


if __name__ == "__main__":
    sys.exit(main())
