#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Stands in for the printer's raw print port: accepts TCP connections on
ADDRESS:PORT (ADDRESS 127.0.0.1 unless given) and appends whatever arrives to
FILE. Stops on SIGTERM.

usage: tcp_sink.py PORT FILE [ADDRESS]
"""
import signal
import socket
import sys


def main():
    port, path = int(sys.argv[1]), sys.argv[2]
    address = sys.argv[3] if len(sys.argv) > 3 else "127.0.0.1"
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((address, port))
    srv.listen(4)
    open(path, "ab").close()
    while True:
        conn, _ = srv.accept()
        with conn, open(path, "ab") as out:
            conn.settimeout(30)
            try:
                while True:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    out.write(chunk)
                    out.flush()
            except socket.timeout:
                pass


if __name__ == "__main__":
    main()
