# SPDX-License-Identifier: GPL-2.0-or-later
"""Page pattern of the network scan tool stand-in, and the image a front end
must receive for it.

Every page the stand-in writes is a known pattern, so a test can recompute
each pixel after the backend has turned and enlarged it. The pattern is the
one of the simulated USB scanner (tests/sim/usb_scanner/scanpage.cpp) with no
scan offset, so Dozezo pages can be made and checked by that tool.
"""

MODES = {0: "bw", 1: "gray", 2: "color"}


def channels(mode):
    return 3 if mode == "color" else 1


def sample(mode, x, y, c, page):
    if mode == "bw":
        return 1 if ((x // 4) + (y // 3) + page) % 3 == 0 else 0
    if mode == "gray" or c == 0:
        return (x + 2 * y + 37 * page) & 0xFF
    if c == 1:
        return (3 * x + y + 85) & 0xFF
    return ((x // 3) ^ (y // 5) ^ (page * 29)) & 0xFF


def pixels(mode, w, h, page):
    """The page as a list of rows; a row is a list of pixels, a pixel a tuple
    of samples (bw: 1 = black)."""
    ch = channels(mode)
    return [[tuple(sample(mode, x, y, c, page) for c in range(ch)) for x in range(w)]
            for y in range(h)]


def pack(mode, rows):
    """Rows of pixels as the bytes of a PNM body (bw: P4 bits, MSB first)."""
    out = bytearray()
    for row in rows:
        if mode == "bw":
            line = bytearray((len(row) + 7) // 8)
            for x, p in enumerate(row):
                if p[0]:
                    line[x // 8] |= 0x80 >> (x % 8)
            out += line
        else:
            for p in row:
                out += bytes(p)
    return bytes(out)


def rotate(mode, rows, angle, orientation=0, mirror=0):
    """A page turned by the angle of its ROTATE= line.

    The angle is in degrees: 90 is a clockwise quarter turn, 270 a
    counter-clockwise one, 180 a half turn. A landscape orientation or the
    mirror option (value 1 of either) reverses the direction of the quarter
    turns. The colour depth plays no part."""
    h = len(rows)
    w = len(rows[0]) if h else 0
    if angle not in (90, 180, 270):
        return rows
    if angle == 180:
        return [list(reversed(r)) for r in reversed(rows)]
    clockwise = (angle == 90) != (orientation == 1 or mirror == 1)
    if clockwise:
        # the left column, read from the bottom up, becomes the top row
        return [[rows[h - 1 - j][i] for j in range(h)] for i in range(w)]
    # the right column, read from the top down, becomes the top row
    return [[rows[j][w - 1 - i] for j in range(h)] for i in range(w)]


def enlarge(rows, from_dpi, to_dpi):
    """Nearest-neighbour enlargement: width scaled by to/from in floating
    point, height by the integer quotient."""
    h = len(rows)
    w = len(rows[0]) if h else 0
    ow = int((w / from_dpi) * to_dpi)
    oh = h * (to_dpi // from_dpi)
    hs = ow / w
    vs = oh / h
    return [[rows[int(i / vs)][int(j / hs)] for j in range(ow)] for i in range(oh)]


def expected(mode, w, h, page, rotate_by=0, orientation=0, mirror=0, file_dpi=0, dpi=0):
    rows = pixels(mode, w, h, page)
    rows = rotate(mode, rows, rotate_by, orientation, mirror)
    if mode != "bw" and 0 < file_dpi < dpi:
        rows = enlarge(rows, file_dpi, dpi)
    return rows
