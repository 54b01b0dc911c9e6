#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
"""The options as desktop front ends and scripts use them, through
python3-sane (SANE's dll backend loading the backend).

  desktop_check.py DEVICE EXPECT-JSON
  desktop_check.py --read-first LIBRARY DEVICE

EXPECT-JSON (one row of the caller's table):
  {"vendor": "Norvale", "model": "MX4010",       the device list's entry
   "modes": ["Lineart", "Gray", "Color"],         mode values offered
   "old_modes": true,                             the earlier spellings work
   "sources": ["Flatbed", "ADF"],                 source values offered
   "old_sources": true,                           "Single Page"/"Multiple Pages"
   "area": {"Flatbed": [W, H], ...},              br-x/br-y maximum per source (mm)
   "most": {"Flatbed": [W, H], ...},              the area that asking for the
                                                  maximum reads back (default: "area";
                                                  smaller where no listed size
                                                  covers both)
   "both_sides": ["ADF"],                         sources where scan-both-sides applies
   "batches": [["ADF", PAGES], ...]}              pages a batch from the source
                                                  gives before the feeder is empty
--read-first: sane_read on a handle that was never started, straight through
the backend's entry points (ctypes), must answer INVAL.

  desktop_check.py --area DEVICE AREA-JSON
AREA-JSON: {"source": "Flatbed", "dpi": 75, "modes": ["Lineart", "Gray", "Color"],
            "area": [TL-X, TL-Y, BR-X, BR-Y] (mm),
            "pattern": {"page": 1, "rotate": 0}}   optional: the network stand-in's
                                                   page (netpattern.py), turned
For each mode: a whole page, then the area. The parameters before the start
give the area at the resolution (one pixel either way), those after it the
image; the image is the whole page's pixels at the area's place, and (with
"pattern") its corners are the stand-in's page's.

Prints one "FAULT ..." line per fault and "N check(s), F fault(s)".
"""
import ctypes
import json
import sys

import sane

SANE_STATUS_INVAL = 4
CHECKS = 0
FAULTS = 0


def check(ok, text):
    global CHECKS, FAULTS
    CHECKS += 1
    if not ok:
        FAULTS += 1
        print("FAULT " + text, flush=True)


def opt(dev, name):
    return dev[name.replace("-", "_")]


def raw_set(dev, name, value):
    """SET through the handle itself, past the wrapper's own checks: the
    backend's answer, 'GOOD' or the error text."""
    try:
        dev.dev.set_option(opt(dev, name).index, value)
        return "GOOD"
    except sane._sane.error as e:
        return str(e)


def get(dev, name):
    return dev.dev.get_option(opt(dev, name).index)


def reload(dev):
    # The wrapper keeps descriptors; read them again as a front end does
    # after SANE_INFO_RELOAD_OPTIONS.
    dev._SaneDev__load_option_dict()


def set_text(dev, name, value):
    """SET of a string option; returns (answer, the value read back, info)."""
    o = opt(dev, name)
    try:
        info = dev.dev.set_option(o.index, value)
    except sane._sane.error as e:
        return str(e), None, 0
    reload(dev)
    return "GOOD", get(dev, name), info


def active(dev, name):
    return sane._sane.OPTION_IS_ACTIVE(opt(dev, name).cap)


def batch(dev, limit):
    """Pages of one batch: start and read until a start fails; the pages and
    the text of the status that ended it."""
    pages = 0
    while pages <= limit:
        try:
            dev.dev.start()
        except sane._sane.error as e:
            return pages, str(e)
        try:
            data = dev.dev.snap(True, False, None)
        except sane._sane.error as e:
            return pages, "read: " + str(e)
        if not data[0]:
            return pages, "empty page"
        pages += 1
    return pages, "no end after %d pages" % limit


def check_device(name, want):
    sane.init()
    listed = [d for d in sane.get_devices() if d[0] == name]
    check(len(listed) == 1, "%s: not listed once: %r" % (name, sane.get_devices()))
    if listed and "model" in want:
        check((listed[0][1], listed[0][2]) == (want["vendor"], want["model"]),
              "%s: listed as %r %r, want %r %r" % (name, listed[0][1], listed[0][2],
                                                  want["vendor"], want["model"]))
    dev = sane.open(name)
    if "modes" in want:
        check_options(dev, name, want)
    check_batches(dev, name, want)
    dev.close()
    sane.exit()


def check_options(dev, name, want):
    # Modes: SANE's names on offer; the earlier spellings select the same.
    modes = list(opt(dev, "mode").constraint)
    check(modes == want["modes"], "%s: modes %r, want %r" % (name, modes, want["modes"]))
    for m in want["modes"]:
        answer, back, _ = set_text(dev, "mode", m)
        check(answer == "GOOD" and back == m, "%s: mode %s: %s, reads %r" % (name, m, answer, back))
    if want.get("old_modes"):
        for old, now in (("1-bit Black & White", "Lineart"), ("8-bit Grayscale", "Gray"),
                         ("24-bit Color", "Color")):
            if now not in want["modes"]:
                continue
            answer, back, _ = set_text(dev, "mode", old)
            check(answer == "GOOD" and back == now,
                  "%s: old mode %r: %s, reads %r (want %r)" % (name, old, answer, back, now))
    check(set_text(dev, "mode", "Halftone")[0] == "Invalid argument",
          "%s: a mode not offered was taken" % name)

    # Sources.
    sources = list(opt(dev, "source").constraint)
    check(sources == want["sources"], "%s: sources %r, want %r" % (name, sources, want["sources"]))
    if want.get("old_sources"):
        for old, now in (("Single Page", "Flatbed"), ("Multiple Pages", "ADF")):
            answer, back, _ = set_text(dev, "source", old)
            check(answer == "GOOD" and back == now,
                  "%s: old source %r: %s, reads %r (want %r)" % (name, old, answer, back, now))

    # Per source: the area's range, the area read back after asking for the
    # most, and whether both sides can be asked for.
    for source in want["sources"]:
        answer, back, info = set_text(dev, "source", source)
        check(answer == "GOOD" and back == source,
              "%s: source %s: %s, reads %r" % (name, source, answer, back))
        check(info & sane._sane.INFO_RELOAD_OPTIONS,
              "%s: source %s set without reloading the options" % (name, source))
        if source in want.get("area", {}):
            w, h = want["area"][source]
            got = (opt(dev, "br-x").constraint[1], opt(dev, "br-y").constraint[1])
            check(abs(got[0] - w) < 0.1 and abs(got[1] - h) < 0.1,
                  "%s: %s: br-x/br-y go up to %.1f x %.1f mm, want %.1f x %.1f" %
                  (name, source, got[0], got[1], w, h))
            # "Automatic" page size: the front end asks for the maximum.
            for corner, most in (("br-x", got[0]), ("br-y", got[1])):
                raw_set(dev, corner, most)
                reload(dev)
            back = (get(dev, "br-x"), get(dev, "br-y"))
            w, h = want.get("most", {}).get(source, (w, h))
            check(abs(back[0] - w) < 0.1 and abs(back[1] - h) < 0.1,
                  "%s: %s: the most reads back as %.1f x %.1f mm, want %.1f x %.1f" %
                  (name, source, back[0], back[1], w, h))
        sides = active(dev, "scan-both-sides")
        want_sides = source in want.get("both_sides", [])
        check(sides == want_sides, "%s: %s: scan-both-sides %s" %
              (name, source, "active" if sides else "inactive"))
        if not sides:
            answer = raw_set(dev, "scan-both-sides", True)
            check(answer == "Invalid argument",
                  "%s: %s: setting the inactive scan-both-sides answered %s" % (name, source, answer))


def check_batches(dev, name, want):
    # Batches: the pages a feeder gives, then "out of documents".
    for source, pages in want.get("batches", []):
        answer, back, _ = set_text(dev, "source", source)
        check(answer == "GOOD" and back == source,
              "%s: source %s: %s, reads %r" % (name, source, answer, back))
        set_text(dev, "mode", "Gray")
        got, end = batch(dev, pages + 2)
        dev.dev.cancel()
        check(got == pages and end == "Document feeder out of documents",
              "%s: %s batch gave %d page(s) and ended with %r; want %d and out of documents" %
              (name, source, got, end, pages))


def read_first(library, name):
    lib = ctypes.CDLL(library)
    lib.sane_tessel_init.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    lib.sane_tessel_open.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
    lib.sane_tessel_read.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int,
                                     ctypes.POINTER(ctypes.c_int)]
    lib.sane_tessel_close.argtypes = [ctypes.c_void_p]
    check(lib.sane_tessel_init(None, None) == 0, "init failed")
    devices = ctypes.c_void_p()
    lib.sane_tessel_get_devices.argtypes = [ctypes.POINTER(ctypes.c_void_p), ctypes.c_int]
    lib.sane_tessel_get_devices(ctypes.byref(devices), 0)
    handle = ctypes.c_void_p()
    status = lib.sane_tessel_open(name.encode(), ctypes.byref(handle))
    check(status == 0, "%s: open answered %d" % (name, status))
    if status == 0:
        buf = ctypes.create_string_buffer(4096)
        length = ctypes.c_int(-1)
        status = lib.sane_tessel_read(handle, buf, 4096, ctypes.byref(length))
        check(status == SANE_STATUS_INVAL and length.value == 0,
              "%s: read before any start answered %d with %d bytes" % (name, status, length.value))
        lib.sane_tessel_close(handle)
    lib.sane_tessel_exit()


def scan_one(dev):
    """One page: the parameters before and after the start, and the image as
    rows of samples (line art: one sample per pixel, as python3-sane gives
    it)."""
    before = dev.dev.get_parameters()
    dev.dev.start()
    after = dev.dev.get_parameters()
    data, width, height, samples, _ = dev.dev.snap(False, False, None)
    data = bytes(data)
    row = width * samples
    rows = [data[y * row:(y + 1) * row] for y in range(height)]
    return before, after, (width, height, samples, rows)


def set_word(dev, name, value):
    raw_set(dev, name, value)
    reload(dev)


def check_area(name, want):
    sys.path.insert(0, __file__.rsplit("/", 3)[0] + "/sim/net_scanner")
    import netpattern
    sane.init()
    dev = sane.open(name)
    set_text(dev, "source", want.get("source", "Flatbed"))
    dpi = want["dpi"]
    set_word(dev, "resolution", dpi)
    tlx, tly, brx, bry = want["area"]
    left, top = round(tlx * dpi / 25.4), round(tly * dpi / 25.4)
    width, lines = (brx - tlx) * dpi / 25.4, (bry - tly) * dpi / 25.4
    for mode in want["modes"]:
        what = "%s %s %d dpi" % (name, mode, dpi)
        set_text(dev, "mode", mode)
        # The whole page of the size the area lies in (its corners: 0 and the
        # size's).
        sizes = list(opt(dev, "original-size").constraint)
        set_text(dev, "original-size", want.get("size", sizes[0]))
        check(get(dev, "tl-x") == 0 and get(dev, "tl-y") == 0,
              "%s: the page size left tl at %.1f, %.1f" % (what, get(dev, "tl-x"), get(dev, "tl-y")))
        _, whole_params, whole = scan_one(dev)
        for corner, mm in (("tl-x", tlx), ("tl-y", tly), ("br-x", brx), ("br-y", bry)):
            set_word(dev, corner, mm)
            check(abs(get(dev, corner) - mm) < 0.01,
                  "%s: %s set to %.1f reads %.2f" % (what, corner, mm, get(dev, corner)))
        before, after, image = scan_one(dev)
        check(abs(before[2][0] - width) <= 1 and abs(before[2][1] - lines) <= 1,
              "%s: parameters before the start %r, want %.1f x %.1f" % (what, before[2], width, lines))
        check(after[2] == (image[0], image[1]) and abs(after[2][0] - width) <= 1 and
              abs(after[2][1] - lines) <= 1,
              "%s: parameters after the start %r, image %d x %d, want %.1f x %.1f" %
              (what, after[2], image[0], image[1], width, lines))
        w, h, samples, rows = image
        ww, wh, _, wrows = whole
        check(left + w <= ww and top + h <= wh,
              "%s: area %dx%d at %d,%d outside the whole page %dx%d" % (what, w, h, left, top, ww, wh))
        if left + w > ww or top + h > wh:
            continue
        bad = [y for y in range(h)
               if rows[y] != wrows[top + y][left * samples:(left + w) * samples]]
        check(not bad, "%s: %d of %d lines differ from the whole page's at %d,%d (first: line %d)" %
              (what, len(bad), h, left, top, bad[0] if bad else -1))
        if "pattern" in want:
            # The stand-in's page, turned as its ROTATE= line says: the corners.
            kind = {"Lineart": "bw", "Gray": "gray", "Color": "color"}[mode]
            p = want["pattern"]
            page = netpattern.rotate(kind, netpattern.pixels(kind, p["width"], p["height"], p["page"]),
                                     p.get("rotate", 0))
            for x, y in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
                got = tuple(rows[y][x * samples:(x + 1) * samples])
                exp = page[top + y][left + x]
                if kind == "bw":
                    exp = (0 if exp[0] else 255,)
                check(got == exp, "%s: pixel %d,%d of the area is %r, the page's %d,%d is %r" %
                      (what, x, y, got, left + x, top + y, exp))
    dev.close()
    sane.exit()


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--read-first":
        read_first(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "--area":
        check_area(sys.argv[2], json.loads(sys.argv[3]))
    elif len(sys.argv) == 3:
        check_device(sys.argv[1], json.loads(sys.argv[2]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    print("%d check(s), %d fault(s)" % (CHECKS, FAULTS))
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(main())
