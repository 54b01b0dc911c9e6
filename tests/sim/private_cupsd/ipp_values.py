#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Reads the plist that "ipptool -X" writes (standard input) and prints the
values of the named attributes of the last response, one line each, as
NAME=VALUE (the values of every group in turn, e.g. one per job). Values are printed exactly as the server sent them, so names
with commas, quotes or backslashes stay unambiguous.

Usage: ipptool -X URI FILE.test | ipp_values.py ATTRIBUTE...
"""

import plistlib
import sys


def main():
    document = plistlib.loads(sys.stdin.buffer.read())
    tests = document.get("Tests", [])
    if not tests:
        return 1
    groups = tests[-1].get("ResponseAttributes", [])
    for name in sys.argv[1:]:
        for group in groups:
            value = group.get(name)
            if value is None:
                continue
            for item in value if isinstance(value, list) else [value]:
                print("%s=%s" % (name, item))
    return 0


if __name__ == "__main__":
    sys.exit(main())
