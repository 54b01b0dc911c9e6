#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Compares an image a front end wrote with the page the imgfetch stand-in
produced, after the turn and enlargement the backend must apply.

  netcheck.py OUT.pnm LOG RUN PAGE [--dpi D] [--orientation O] [--mirror M]
              [--scanpage PATH]

LOG is the stand-in's log (IMGFETCH_LOG), RUN the index of the scan run in it
(0 = first scan, -1 = last), PAGE the page index within the run (0 = first).
D is the resolution that was asked for. Dozezo pages are compared by the
page tool named by --scanpage (within the decoder's bound). Exit 0 when the
image matches; otherwise the first difference is printed.
"""
import argparse
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import netpattern  # noqa: E402


def read_pnm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    want = 3
    while len(fields) < want + 1:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end].decode())
        pos = end
        if fields[0] == "P4":
            want = 2
    pos += 1  # the single blank after the header
    magic, w, h = fields[0], int(fields[1]), int(fields[2])
    return magic, w, h, data[pos:]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("image")
    ap.add_argument("log")
    ap.add_argument("run", type=int)
    ap.add_argument("page", type=int)
    ap.add_argument("--dpi", type=int, default=0)
    ap.add_argument("--orientation", type=int, default=0)
    ap.add_argument("--mirror", type=int, default=0)
    ap.add_argument("--scanpage")
    a = ap.parse_args()

    with open(a.log) as f:
        runs = [json.loads(line) for line in f if line.strip()]
    runs = [r for r in runs if "written" in r]
    try:
        info = runs[a.run]["written"][a.page]
    except IndexError:
        print("%s: the tool wrote no page %d in scan run %d" % (a.image, a.page, a.run))
        return 1
    mode = info["mode"]

    if info["store"] == "dozezo":
        cmd = [a.scanpage, "check", a.image, mode, str(info["width"]), str(info["height"]), "0", "0",
               str(info["page"]), str(info["quality"]), str(info["band"])]
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        print(r.stdout.strip())
        return r.returncode

    rows = netpattern.expected(mode, info["width"], info["height"], info["page"], info["rotate"],
                               a.orientation, a.mirror, info["dpi"], a.dpi)
    want_h = len(rows)
    want_w = len(rows[0])
    magic, w, h, body = read_pnm(a.image)
    want_magic = {"bw": "P4", "gray": "P5", "color": "P6"}[mode]
    if (magic, w, h) != (want_magic, want_w, want_h):
        print("%s: is %s %dx%d, expected %s %dx%d (page %d, %s, turned %d, file %d dpi, asked %d dpi)"
              % (a.image, magic, w, h, want_magic, want_w, want_h, info["page"], mode, info["rotate"],
                 info["dpi"], a.dpi))
        return 1
    want = netpattern.pack(mode, rows)
    if len(body) != len(want):
        print("%s: %d image bytes, expected %d" % (a.image, len(body), len(want)))
        return 1
    if body != want:
        first = next(i for i in range(len(want)) if body[i] != want[i])
        line_bytes = len(want) // want_h
        print("%s: differs first at line %d byte %d: got %d, want %d (%d bytes differ)"
              % (a.image, first // line_bytes, first % line_bytes, body[first], want[first],
                 sum(1 for x, y in zip(body, want) if x != y)))
        return 1
    print("%s matches page %d (%s %dx%d)" % (a.image, info["page"], want_magic, w, h))
    return 0


if __name__ == "__main__":
    sys.exit(main())
