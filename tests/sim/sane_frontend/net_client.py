#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
"""A remote SANE client that sends saned option values byte for byte.

  net_client.py HOST PORT DEVICE OPTION HEX [SIZE]

Speaks SANE's network protocol (as scanimage's net backend does): init,
open DEVICE, then one control_option SET_VALUE of OPTION with the string
value given in HEX, sent as SIZE bytes (default: the bytes given, padded
with zeros or cut to SIZE), then close and exit. Prints the status saned
answered the SET with ("status N"). Unlike a front end, it may send a
string without any NUL, or longer than the option.
"""
import socket
import struct
import sys

NET_INIT, NET_OPEN, NET_CLOSE, NET_CONTROL_OPTION, NET_EXIT = 0, 2, 3, 5, 10
TYPE_STRING, SET_VALUE = 3, 1


def word(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def string(s):
    b = s.encode() + b"\0"
    return word(len(b)) + b


class Conn:
    def __init__(self, host, port):
        self.sock = socket.create_connection((host, port), timeout=20)
        self.buf = b""

    def send(self, data):
        self.sock.sendall(data)

    def read(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("saned closed the connection")
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def word(self):
        return struct.unpack(">i", self.read(4))[0]

    def string(self):
        n = self.word()
        return self.read(n) if n > 0 else b""


def main():
    host, port, device, option, value = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), bytes.fromhex(sys.argv[5])
    size = int(sys.argv[6]) if len(sys.argv) > 6 else len(value)
    value = value[:size].ljust(size, b"\0")
    c = Conn(host, port)
    c.send(word(NET_INIT) + word((1 << 24) | 3) + string("tester"))
    status, _version = c.word(), c.word()
    if status != 0:
        print("init status %d" % status)
        return 1
    c.send(word(NET_OPEN) + string(device))
    status, handle, resource = c.word(), c.word(), c.string()
    if status != 0:
        print("open status %d %r" % (status, resource))
        return 1
    c.send(word(NET_CONTROL_OPTION) + word(handle) + word(option) + word(SET_VALUE) +
           word(TYPE_STRING) + word(size) + word(size) + value)
    status = c.word()
    print("status %d" % status, flush=True)
    # The rest of the reply (info, type, size, value, resource) is not needed.
    c.send(word(NET_CLOSE) + word(handle))
    c.send(word(NET_EXIT))
    return 0


if __name__ == "__main__":
    sys.exit(main())
