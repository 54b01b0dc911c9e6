#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Simulated USB scanners behind the real libusb-1.0.

umockdev's preload fakes /sys and /dev/bus/usb for the program this script
starts; the usbdevfs ioctls of that program (libusb's URBs) reach the handler
below, which answers as the scanner described by the configuration file.

    umockdev-wrapper /usr/bin/python3 usbscanner.py CONFIG.json [--log FILE] -- PROGRAM ARGS...

(run-scanner.sh does exactly this.) The exit status is the program's.

CONFIG.json: {"scanpage": "/path/to/scanpage", "devices": [DEVICE, ...]}, a
DEVICE being an object with (defaults in brackets):
  model         one of the sample models (mx3260, mx4010, office4020, mx5000,
                quor6000): presets for the keys below, which still override it
  command_set   326, 401, 402, 500 or 600 (600: the JSON-speaking generation)
  vid, pid      USB IDs (numbers or "0x..." texts)
  manufacturer, product   string descriptors (null: no string index)
  props_major   [4] version of the binary properties reply (5: long header)
  sources       [[{"type": 1, "width": 10200, "height": 14028,
                   "resolutions": [75, 150, 200, 300, 600]}]]
                type 1 flatbed, 2/3 feeder; sizes in 1/1200 inch; a
                resolution is a number or [horizontal, vertical, depth]
  custom_sizes  [[]] list of {"name", "width", "length"} (1/1000 inch)
  adf           ["none"] none, empty, loaded, jam, cover_open
  pages         [1] sheets in the feeder (the feeder is empty afterwards)
  adf_job       ["auto"] "all" sends every sheet for one start command, "one"
                a single sheet; auto: all when the start asks for a cached
                multi-page job (source code 3) or for command set 500
  band_height   [64] lines per compressed band
  fault         [null] {"kind": K, ...}; K one of
                  busy          lock (Quor: start) refused, device status 130
                  wrong_reply   "command" (status, lock, start, ...) is answered
                                "count" [3] times with the reply code of another
                                command (a host that retries sees them all)
                  jam, cover_open, empty   feeder state in the status reply
                  jam_in_page   job ends with status 5 inside page "page"
                  timeout       the device stops sending inside page "page"
                                (until the host sends abort)
                  short_page    page "page" ends normally after half its data
                  disconnect    the device is unplugged inside page "page"
                  endless       page "page" never ends: after half its data
                                the last piece is sent again and again
                                (until the host sends abort)
                  page_start    page "page" starts with a record carrying an
                                interleave block: "width", "height",
                                "offset_x", "offset_y", "trim" (as given,
                                whatever the page)
  quor          [{}] extra members merged into the Quor capability document
                ("duplex": true: a feeder job whose profile asks for both
                sides, scanDuplex not 0, gives two pages per sheet)
  idle          ["wait"] a read with nothing to send: "wait" leaves it to the
                host's time-out, as a scanner does; "empty" fails it at once
                (the host's drains after every scan then take no time: for
                tests that look at many images rather than at the drains)

The log (--log) gets one line per event ("cmd lock", "scan mode=gray w=.. h=..
ox=.. oy=.. dpi=.. page=.. compressed=..", "fault ..."), which the tests read
to know the geometry the scanner was asked for.
"""
import copy
import errno
import gc
import json
import os
import struct
import subprocess
import sys
import threading

import gi

gi.require_version("UMockdev", "1.0")
from gi.repository import UMockdev  # noqa: E402

SUBMITURB, DISCARDURB, REAPURB, REAPURBNDELAY = 0x8038550A, 0x0000550B, 0x4008550C, 0x4008550D
CLAIM, RELEASE, CAPS, CLEAR_HALT, RESET = 0x8004550F, 0x80045510, 0x8004551A, 0x80045515, 0x5514
SETCONFIG, SETINTERFACE, USBIOCTL, DISCONNECT_CLAIM = 0x80045505, 0x80085504, 0xC0105512, 0x8108551B
URB_CONTROL = 2
CAP_NO_PACKET_SIZE_LIM = 0x04

ADF_STATES = {"none": 0, "empty": 1, "loaded": 2, "jam": 3, "cover_open": 4}
# record header sizes of the image records per command set: (header bytes, length excess)
STRIP = {326: (9, 1), 401: (10, 2), 402: (10, 23), 500: (31, 23), 600: (39, 31)}
CHUNK = 8192

FLATBED = {"type": 1, "width": 10200, "height": 14028, "resolutions": [75, 150, 200, 300, 600]}
FEEDER = {"type": 2, "width": 10200, "height": 16800, "resolutions": [75, 150, 200, 300, 600, [600, 1200, 0]]}
CARD = {"name": "Card", "width": 2000, "length": 1500}
# The sample models of the backend's configuration (one per command set).
MODELS = {
    "mx3260": {"command_set": 326, "vid": 0x3A7E, "pid": 0x0326, "manufacturer": "Norvale International",
               "product": "MX3260", "sources": [FLATBED]},
    "mx4010": {"command_set": 401, "vid": 0x3A7E, "pid": 0x0401, "manufacturer": "Norvale International",
               "product": "MX4010", "sources": [FLATBED], "custom_sizes": [CARD]},
    "office4020": {"command_set": 402, "vid": 0x3A7E, "pid": 0x0402, "manufacturer": "Kest",
                   "product": "Office 4020", "sources": [FLATBED, FEEDER], "custom_sizes": [CARD],
                   "adf": "loaded", "pages": 3},
    "mx5000": {"command_set": 500, "vid": 0x3A7E, "pid": 0x0500, "manufacturer": "Norvale International",
               "product": "MX5000", "props_major": 5, "sources": [FLATBED, FEEDER], "custom_sizes": [CARD],
               "adf": "loaded", "pages": 3},
    "quor6000": {"command_set": 600, "vid": 0x3A7E, "pid": 0x0600, "manufacturer": "Norvale International",
                 "product": "Quor 6000", "adf": "loaded", "pages": 3},
}

LOG = None
LOG_LOCK = threading.Lock()


def log(*parts):
    line = " ".join(str(p) for p in parts)
    with LOG_LOCK:
        print("[usbscanner]", line, file=sys.stderr, flush=True)
        if LOG:
            LOG.write(line + "\n")
            LOG.flush()


def as_int(v):
    return int(v, 0) if isinstance(v, str) else int(v)


def record(status, extra=b""):
    """A scan record message: 8-byte header, status, one spare byte, payload."""
    data = bytes([status, 0]) + extra
    return struct.pack("<BBBBHH", 0x1B, 0x53, 0x02, 0, len(data), 0) + data


class Scanner(UMockdev.IoctlBase):
    def __init__(self, cfg, scanpage, index):
        super().__init__()
        self.cfg = cfg
        self.scanpage = scanpage
        self.index = index
        self.cs = int(cfg.get("command_set", 326))
        self.quor = self.cs == 600
        self.fault = cfg.get("fault") or {}
        self.adf = cfg.get("adf", "none")
        self.pages_left = int(cfg.get("pages", 1)) if self.adf != "none" else 0
        self.page_no = 0
        self.outq = []          # messages waiting to go to the host, one per IN transfer
        self.pending_in = []    # IN URBs with nothing to answer yet
        self.done = []          # completed URBs waiting to be reaped
        self.lock_settings = None
        self.stalled = False
        self.endless = None     # piece sent over and over (fault endless)
        self.unplugged = False
        self.on_unplug = None
        self.lock = threading.Lock()

    # ----- usbdevfs -----------------------------------------------------
    def do_handle_ioctl(self, client):
        with self.lock:
            return self._ioctl(client)

    def _ioctl(self, client):
        req = client.get_request() & 0xFFFFFFFF
        arg = client.get_arg()
        if self.unplugged and req not in (REAPURB, REAPURBNDELAY, DISCARDURB, RELEASE):
            client.complete(-1, errno.ENODEV)
            return True
        if req == CAPS:
            arg.resolve(0, 4).update(0, list(struct.pack("<I", CAP_NO_PACKET_SIZE_LIM)))
            client.complete(0, 0)
            return True
        if req in (CLAIM, RELEASE, CLEAR_HALT, RESET, SETCONFIG, SETINTERFACE):
            client.complete(0, 0)
            return True
        if req == SUBMITURB:
            self._submit(arg.resolve(0, 56))
            client.complete(0, 0)
            return True
        if req == DISCARDURB:
            addr = struct.unpack("<Q", bytes(arg.retrieve())[:8])[0]
            for urb in self.pending_in:
                if urb.client_addr == addr:
                    self.pending_in.remove(urb)
                    self._finish(urb, b"", -errno.ENOENT)
                    client.complete(0, 0)
                    return True
            client.complete(-1, errno.EINVAL)
            return True
        if req in (REAPURB, REAPURBNDELAY):
            if not self.done:
                client.complete(-1, errno.ENODEV if self.unplugged else errno.EAGAIN)
                return True
            arg.resolve(0, 8).set_ptr(0, self.done.pop(0))
            client.complete(0, 0)
            return True
        if req in (USBIOCTL, DISCONNECT_CLAIM):
            client.complete(-1, errno.ENODATA)
            return True
        log("unhandled ioctl 0x%x" % req)
        client.complete(-1, errno.ENOTTY)
        return True

    def _finish(self, urb, data, status=0):
        if data:
            urb.resolve(16, len(data)).update(0, list(data))
        urb.update(28, list(struct.pack("<i", len(data))))
        urb.update(4, list(struct.pack("<i", status)))
        self.done.append(urb)

    def _submit(self, urb):
        raw = bytes(urb.retrieve())
        typ, ep = raw[0], raw[1]
        buflen = struct.unpack_from("<i", raw, 24)[0]
        if typ == URB_CONTROL:
            buf = urb.resolve(16, buflen)
            reply = self._control(bytes(buf.retrieve())[:8], buflen - 8)[: max(0, buflen - 8)]
            if reply:
                buf.update(8, list(reply))
            self._finish(urb, b"")
            urb.update(28, list(struct.pack("<i", len(reply))))
            return
        if ep & 0x80:
            urb.buflen = buflen
            if not self.outq and not self.stalled and self.cfg.get("idle", "wait") == "empty":
                self._finish(urb, b"", -errno.EPIPE)
                return
            self.pending_in.append(urb)
            self._pump()
            return
        data = bytes(urb.resolve(16, buflen).retrieve()) if buflen > 0 else b""
        self._finish(urb, b"")
        urb.update(28, list(struct.pack("<i", buflen)))
        self._command(data)
        self._pump()

    def _pump(self):
        """Hands queued messages to waiting IN transfers (one message per transfer)."""
        while self.pending_in and not self.stalled:
            if not self.outq:
                if self.endless is None:
                    break
                self.outq.append(self.endless)
            item = self.outq[0]
            if isinstance(item, tuple):         # an action placed in the stream
                self.outq.pop(0)
                self._action(item)
                continue
            urb = self.pending_in.pop(0)
            n = min(len(item), urb.buflen)
            if n < len(item):
                self.outq[0] = item[n:]
            else:
                self.outq.pop(0)
            self._finish(urb, item[:n])
        if self.unplugged:
            while self.pending_in:
                self._finish(self.pending_in.pop(0), b"", -errno.ENODEV)

    def _action(self, item):
        kind = item[0]
        if kind == "stall":
            log("fault timeout: device stops sending")
            self.stalled = True
            self.outq.clear()
        elif kind == "endless":
            log("fault endless: the page goes on")
            self.endless = item[1]
        elif kind == "unplug":
            log("fault disconnect: device unplugged")
            self.unplugged = True
            self.outq.clear()
            if self.on_unplug:
                self.on_unplug(self)

    def _control(self, setup, wlen):
        bm, breq, wvalue, windex, wlength = struct.unpack("<BBHHH", setup)
        if bm == 0x80 and breq == 6 and (wvalue >> 8) == 3:
            idx = wvalue & 0xFF
            if idx == 0:
                return bytes([4, 3, 0x09, 0x04])[:wlength]
            text = {1: self.cfg.get("manufacturer"), 2: self.cfg.get("product"), 3: "SIM%04d" % self.index}.get(idx)
            if text is None:
                return b""
            enc = text.encode("utf-16-le")
            return (bytes([2 + len(enc), 3]) + enc)[:wlength]
        log("control request %02x %02x %04x" % (bm, breq, wvalue))
        return b""

    # ----- commands -----------------------------------------------------
    def _command(self, data):
        if len(data) >= 12 and data[0] == 0xA5:      # NPA wrapper around the command
            total = struct.unpack_from(">H", data, 1)[0] + 3
            pad = data[11]
            data = data[12 + pad: total - 8]
        if len(data) < 8 or data[0] != 0x1B:
            log("junk from host", data[:16].hex())
            return
        if self.quor:
            self._quor_command(data)
        else:
            self._classic_command(data)

    def _abort(self):
        """The job is dropped; a device that had stopped sending answers again."""
        self.outq.clear()
        if self.endless is not None:
            log("fault endless: abort received, the page ends")
            self.endless = None
        if self.stalled:
            log("fault timeout: abort received, the device answers again")
            self.stalled = False

    def _name(self, code):
        return {0x0F: "abort", 0x04: "status", 0x03: "properties", 0x05: "lock", 0x01: "start",
                0x06: "unlock", 0x02: "data", 0x0B: "scanparams", 0x0A: "sizes"}.get(code, "0x%02x" % code)

    def _reply_code(self, name, code):
        if self.fault.get("kind") == "wrong_reply" and self.fault.get("command") == name:
            log("fault wrong_reply for", name)
            return 0x04 if code != 0x04 else 0x06
        return code

    def _repeat_wrong(self, name):
        """Extra copies of a wrong reply, so that every read attempt of the host gets one."""
        if self.fault.get("kind") == "wrong_reply" and self.fault.get("command") == name and self.outq:
            last = self.outq[-1]
            for _ in range(int(self.fault.get("count", 3)) - 1):
                self.outq.append(last)

    def _adf_state(self):
        kind = self.fault.get("kind")
        if kind in ("jam", "cover_open", "empty"):
            return ADF_STATES[kind]
        if self.adf == "none":
            return 0
        if self.adf != "loaded":
            return ADF_STATES[self.adf]
        return 2 if self.pages_left > 0 else 1

    def _classic_reply(self, code, status=0, payload=b"", lead=0x53):
        if payload:
            body = payload
        else:
            body = bytes([0, 0])
        hdr = struct.pack("<BBBBH", 0x1B, lead, code, 0, len(body)) + bytes([status, self._adf_state()])
        if payload:
            # properties and size replies carry their payload from byte 8 on
            return hdr + payload
        return hdr + body

    def _classic_command(self, data):
        if data[1] == 0x44:
            log("cmd wake")
            self.outq.append(self._classic_reply(self._reply_code("wake", 0x04), lead=0x44))
            return
        code = data[2]
        name = self._name(code)
        log("cmd", name, "len=%d" % len(data))
        if name == "abort":
            self._abort()
            return
        if name == "status":
            self.outq.append(self._classic_reply(self._reply_code(name, code)))
        elif name == "properties":
            self.outq.append(self._classic_reply(self._reply_code(name, code), payload=self._properties()))
        elif name == "sizes":
            self.outq.append(self._classic_reply(self._reply_code(name, code), payload=self._sizes()))
        elif name == "scanparams":
            self.outq.append(self._classic_reply(self._reply_code(name, code), payload=bytes(40)))
        elif name == "lock":
            if self.cs == 500 and len(data) >= 55:
                self.lock_settings = data[8:55]
            busy = self.fault.get("kind") == "busy"
            if busy:
                log("fault busy: lock refused")
            self.outq.append(self._classic_reply(self._reply_code(name, code), status=130 if busy else 0))
        elif name in ("unlock", "start"):
            self.outq.append(self._classic_reply(self._reply_code(name, code)))
        else:
            log("unknown command", data[:8].hex())
            return
        self._repeat_wrong(name)
        if name == "start":
            self._classic_job(data)

    def _properties(self):
        major = int(self.cfg.get("props_major", 4))
        sources = self.cfg.get("sources") or [
            {"type": 1, "width": 10200, "height": 14028, "resolutions": [75, 150, 200, 300, 600]}]
        recs = []
        for s in sources:
            res = []
            for r in s.get("resolutions", [75, 150, 300, 600]):
                h, v, d = (r, r, 0) if isinstance(r, int) else (r[0], r[1], r[2] if len(r) > 2 else 0)
                res.append(struct.pack("<IIB", h, v, d))
            rec = bytearray(struct.pack("<BBI", int(s.get("type", 1)), int(s.get("bar", 0)), 0))
            rec += struct.pack("<I", int(s.get("width", 10200)))
            rec[9] = int(s.get("duplex", 0))    # the top byte of the width doubles as the duplex flag
            rec += struct.pack("<I", int(s.get("height", 14028)))
            rec += bytes([len(res)]) + b"".join(res)
            if major >= 5:
                rec += b"\x00"
            recs.append(bytes(rec))
        if major >= 5:
            head = bytes([major, 0, 0, 1, 1, 1, 0x07, 0, 0, 0, 0x07, 0, len(recs)])
        else:
            head = bytes([major, 0, 0, 1, 1, 1, len(recs)])
        return head + b"".join(recs)

    def _sizes(self):
        sizes = self.cfg.get("custom_sizes", [])
        out = bytes([len(sizes)])
        for s in sizes:
            name = s["name"].encode()
            out += bytes([len(name), 0]) + name + struct.pack("<HH", int(s["width"]), int(s["length"])) + b"\x00"
        return out

    def _settings(self, data):
        """Scan settings: (mode, compression, ppl, lines, offx, offy, dpi, source)."""
        if self.cs == 500:
            b = self.lock_settings or bytes(47)
            depth, comp = b[0], b[1]
            ppl, lines, ox, oy = struct.unpack_from("<IIII", b, 4)
            dpi = struct.unpack_from("<H", b, 20)[0]
            source = b[24]
        else:
            depth, comp = data[8], data[9]
            ppl, lines, ox, oy = struct.unpack_from("<IIII", data, 12)
            dpi = struct.unpack_from("<H", data, 28)[0]
            source = data[32] if len(data) > 32 else 1
        mode = {1: "bw", 2: "gray", 3: "color"}.get(depth, "color")
        return mode, comp, ppl, lines, ox, oy, dpi, source

    def _page_pixels(self, mode, w, h, ox, oy, page, compressed):
        if compressed and mode != "bw":
            args = [self.scanpage, "dozezo", mode, str(w), str(h), str(ox), str(oy), str(page),
                    str(self.quality()), str(self.cfg.get("band_height", 64))]
        else:
            args = [self.scanpage, "raw", mode, str(w), str(h), str(ox), str(oy), str(page)]
        return subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout

    def quality(self):
        return int(self.cfg.get("quality", 90))

    def _job_pages(self, source_code):
        if self.adf == "none" or source_code in (0, 1):
            return [0], False
        job = self.cfg.get("adf_job", "auto")
        every = job == "all" or (job == "auto" and (source_code == 3 or self.cs == 500))
        n = self.pages_left if every else min(1, self.pages_left)
        first = self.page_no
        self.pages_left -= n
        # A host that asks for a cached job (source code 3) reads the pages as
        # scan records, however many sheets come; command set 500 has no such
        # code and gets record framing whenever the whole feeder goes at once.
        return list(range(first + 1, first + 1 + n)), source_code == 3 or (self.cs == 500 and every)

    def _inject(self, page_no, body_pieces):
        """Applies a fault inside the page; returns (pieces, ended) where ended means the job stops."""
        kind = self.fault.get("kind")
        if page_no != int(self.fault.get("page", page_no)) or kind not in (
                "jam_in_page", "timeout", "short_page", "disconnect", "endless"):
            return body_pieces, False
        half = body_pieces[: max(1, len(body_pieces) // 2)]
        if kind == "short_page":
            log("fault short_page: page %d cut after %d of %d pieces" % (page_no, len(half), len(body_pieces)))
            return half, False
        if kind == "jam_in_page":
            return half + [("log", "fault jam_in_page"), record(5)], True
        if kind == "timeout":
            return half + [("stall",)], True
        if kind == "endless":
            return half + [("endless", half[-1])], True
        return half + [("unplug",)], True

    def _page_start(self, page_no):
        """Payload of the page start record: no interleave, or the fault's block."""
        f = self.fault
        if f.get("kind") != "page_start" or page_no != int(f.get("page", page_no)):
            return b"\x00"
        block = [int(f.get(k, 0)) for k in ("width", "height", "offset_x", "offset_y", "trim")]
        log("fault page_start: interleave block", block)
        return b"\x01" + struct.pack("<iiiii", *block)

    def _classic_job(self, data):
        mode, comp, ppl, lines, ox, oy, dpi, source = self._settings(data)
        pages, cached = self._job_pages(source)
        compressed = comp == 1 and mode != "bw"
        hdr, excess = STRIP[self.cs]
        q = [record(8)]
        for p in pages:
            self.page_no = max(self.page_no, p)
            log("scan mode=%s w=%d h=%d ox=%d oy=%d dpi=%d page=%d compressed=%d quality=%d band=%d cached=%d"
                % (mode, ppl, lines, ox, oy, dpi, p, int(compressed), self.quality(),
                   int(self.cfg.get("band_height", 64)), int(cached)))
            pix = self._page_pixels(mode, ppl, lines, ox, oy, p, compressed)
            pieces = []
            if cached:
                step = CHUNK - 10
                for i in range(0, len(pix), step):
                    pieces.append(record(0, pix[i:i + step]))
            elif compressed:
                for i in range(0, len(pix), CHUNK):
                    pieces.append(pix[i:i + CHUNK])
            else:
                step = CHUNK - hdr
                for i in range(0, len(pix), step):
                    payload = pix[i:i + step]
                    head = struct.pack("<BBBBH", 0x1B, 0x53, 0x02, 0, len(payload) + excess) + bytes(hdr - 6)
                    pieces.append(head + payload)
            pieces, ended = self._inject(p, pieces)
            q.append(record(9, self._page_start(p)))
            q += pieces
            if ended:
                break
            q.append(record(7))
        else:
            q.append(record(1))
        for item in q:
            if isinstance(item, tuple) and item[0] == "log":
                continue
            self.outq.append(item)

    # ----- the JSON-speaking generation ---------------------------------
    def _quor_reply(self, code, doc):
        body = json.dumps(doc).encode()
        self.outq.append(struct.pack("<BBBBIBB", 0x1B, 0x4E, code, 0, len(body), 0x08, 0))
        if body:
            self.outq.append(body)

    def _quor_caps(self):
        res = []
        for r in self.cfg.get("resolutions", [75, 150, 200, 300, 600]):
            res += [r, r]
        doc = {
            "supportedContentTypes": {"Text": "", "Photo": "", "Mixed": ""},
            "supportedResolutions": res,
            "advancedImagingFeatures": {
                "mirrorImage": False, "negativeImage": False, "colorDropout": False, "descreen": False,
                "temperature": False, "saturation": False, "colorBalance": False, "backgroundRemoval": False,
                "brightness": True, "contrast": True, "blankPageRemoval": False, "contentSource": False},
            "supportedDarknessInfo": {"start": 1, "end": 9},
            "supportedContrastInfo": {"start": 0, "end": 5},
            "customScanSizeNames": {"letter": "Letter", "a4": "A4"},
            "supportedMediaSizes": {"adf": {"letter": "", "a4": ""}, "flatbed": {"letter": "", "a4": ""}},
            "adf": self.adf != "none", "duplex": False, "basicres": 600,
            "maxFbWidth": 5100, "maxFbHeight": 7014, "minFbWidth": 300, "minFbHeight": 300,
            "maxAdfWidth": 5100, "maxAdfHeight": 8400, "minAdfWidth": 300, "minAdfHeight": 300,
        }
        doc.update(copy.deepcopy(self.cfg.get("quor", {})))
        return doc

    def _quor_status(self):
        busy = self.fault.get("kind") == "busy"
        adf = self._adf_state()
        return {
            "status": {"irPresent": False, "powersaver": False, "ready": not busy, "warming": False,
                       "flatbedCoverOpen": False, "busy": busy},
            "adfStatus": {"installed": adf != 0, "adfCoverOpen": adf == 4, "jamPresent": adf == 3,
                          "adfPaperLoaded": adf == 2},
        }

    def _quor_command(self, data):
        code = data[2]
        name = self._name(code)
        log("cmd", name, "len=%d" % len(data))
        if name == "abort":
            self._abort()
            return
        if name == "status":
            self._quor_reply(self._reply_code(name, code), self._quor_status())
        elif name == "properties":
            self._quor_reply(self._reply_code(name, code), self._quor_caps())
        elif name == "start":
            size = struct.unpack_from("<I", data, 4)[0]
            try:
                profile = json.loads(data[10:10 + size].decode())
            except ValueError:
                log("start profile is not JSON:", data[10:10 + size][:200])
                profile = {}
            log("profile", json.dumps(profile, sort_keys=True))
            if self.fault.get("kind") == "busy":
                self._quor_reply(code, {"error": {"code": "busy"}})
                return
            self._quor_reply(self._reply_code(name, code), {})
            self._quor_job(profile)
        else:
            log("unknown command", data[:10].hex())

    def _quor_job(self, profile):
        comp = str(profile.get("imageComposition", "RGB24BIT"))
        mode = {"BW1BIT": "bw", "GRAY8BIT": "gray"}.get(comp, "color")
        w, h = int(profile.get("customWidth", 0)), int(profile.get("customHeight", 0))
        ox, oy = int(profile.get("offsetX", 0)), int(profile.get("offsetY", 0))
        dpi = int(profile.get("resolution", 0))
        source = int(profile.get("scanSource", 1))
        if source == 0 and self.adf != "none":
            n = min(1, self.pages_left) if self.cfg.get("adf_job", "auto") == "one" else self.pages_left
            self.pages_left -= n
            # A duplex feeder asked for both sides turns every sheet over:
            # front, then back, two images per sheet.
            duplex = self.cfg.get("quor", {}).get("duplex") and int(profile.get("scanDuplex", 0)) != 0
            n *= 2 if duplex else 1
            pages = list(range(self.page_no + 1, self.page_no + 1 + n))
        else:
            pages = [0]

        def rec(body):
            return struct.pack("<BBBBIBB", 0x1B, 0x4E, 0x02, 0, len(body), 0, 0) + body

        def word(text):
            return text.encode().ljust(18, b" ")

        q = []
        first = True
        for p in pages:
            self.page_no = max(self.page_no, p)
            log("scan mode=%s w=%d h=%d ox=%d oy=%d dpi=%d page=%d compressed=0 quality=0 band=0 cached=0"
                % (mode, w, h, ox, oy, dpi, p))
            info = ("FORMAT=PXM&WIDTH=%d&HEIGHT=%d&RESOLUTION=%d" % (w, h, dpi)).encode()
            head = b"SS" if first else b""
            first = False
            token = ("LINFO=%dBYTES" % len(info)).encode().ljust(17, b" ") + b"\n"
            q.append(rec(head + token + info))
            magic = {"bw": "P4", "gray": "P5", "color": "P6"}[mode]
            pxm = ("%s\n%d %d\n" % (magic, w, h) + ("" if mode == "bw" else "255\n")).encode()
            pix = pxm + self._page_pixels(mode, w, h, ox, oy, p, False)
            pieces = []
            step = CHUNK - 10 - 19
            for i in range(0, len(pix), step):
                block = pix[i:i + step]
                pieces.append(rec(("BLOCK=%dBYTES" % len(block)).encode().ljust(18, b" ") + b"\n" + block))
            pieces, ended = self._inject(p, pieces)
            q += [x for x in pieces if not (isinstance(x, bytes) and x[:3] == b"\x1bS\x02")]
            if ended:
                if self.fault.get("kind") == "jam_in_page":
                    q.append(rec(word("JOBCANCEL")))
                break
            q.append(rec(word("NEWFILE" if p != pages[-1] else "JOBDONE")))
        if not pages:
            q.append(rec(b"SS" + word("JOBDONE")))
        for item in q:
            self.outq.append(item)


def descriptors(vid, pid, cfg):
    dev = struct.pack("<BBHBBBBHHHBBBB", 18, 1, 0x0200, 0, 0, 0, 64, vid, pid, 0x0100,
                      1 if cfg.get("manufacturer") is not None else 0,
                      2 if cfg.get("product") is not None else 0, 3, 1)
    iface = struct.pack("<BBBBBBBBB", 9, 4, 0, 0, 2, 0xFF, 0, 0, 0)
    ep_in = struct.pack("<BBBBHB", 7, 5, 0x81, 2, 512, 0)
    ep_out = struct.pack("<BBBBHB", 7, 5, 0x02, 2, 512, 0)
    total = 9 + len(iface) + len(ep_in) + len(ep_out)
    conf = struct.pack("<BBHBBBBB", 9, 2, total, 1, 1, 0, 0xC0, 1)
    return (dev + conf + iface + ep_in + ep_out).hex()


def main():
    global LOG
    argv = sys.argv[1:]
    if "--" not in argv or not argv:
        print(__doc__, file=sys.stderr)
        return 2
    sep = argv.index("--")
    opts, prog = argv[:sep], argv[sep + 1:]
    cfg_path = opts[0]
    if "--log" in opts:
        LOG = open(opts[opts.index("--log") + 1], "a")
    with open(cfg_path) as f:
        conf = json.load(f)
    scanpage = conf.get("scanpage") or os.environ.get("TESSEL_SCANPAGE")
    if not scanpage:
        print("usbscanner: no scanpage program (config 'scanpage' or TESSEL_SCANPAGE)", file=sys.stderr)
        return 2

    tb = UMockdev.Testbed.new()
    scanners = []
    sysfs = {}

    def unplug(sc):
        path = sysfs.get(sc.index)
        if path:
            try:
                tb.remove_device(path)
            except Exception as e:  # noqa: BLE001 - only logged
                log("remove_device failed:", e)

    for i, dev in enumerate(conf["devices"], start=1):
        if "model" in dev:
            merged = copy.deepcopy(MODELS[dev["model"]])
            merged.update(dev)
            dev = merged
        vid, pid = as_int(dev["vid"]), as_int(dev["pid"])
        node = "/dev/bus/usb/001/%03d" % (i + 1)
        sc = Scanner(dev, scanpage, i)
        sc.on_unplug = unplug
        if not tb.attach_ioctl(node, sc):
            print("usbscanner: cannot attach", node, file=sys.stderr)
            return 2
        path = "/devices/pci0000:00/usb1/1-%d" % i
        sysfs[i] = tb.add_from_string(
            "P: %s\nN: bus/usb/001/%03d\nE: SUBSYSTEM=usb\nE: DRIVER=usb\nE: BUSNUM=001\nE: DEVNUM=%03d\n"
            "E: DEVNAME=%s\nE: DEVTYPE=usb_device\nE: PRODUCT=%x/%x/100\nA: bConfigurationValue=1\\n\n"
            "A: busnum=1\\n\nA: devnum=%d\\n\nA: speed=480\\n\nA: idVendor=%04x\\n\nA: idProduct=%04x\\n\n"
            "H: descriptors=%s\n" % (path, i + 1, i + 1, node, vid, pid, i + 1, vid, pid,
                                     descriptors(vid, pid, dev))) and path
        scanners.append((node, sc))
        log("device %s %04x:%04x command set %s" % (node, vid, pid, dev.get("command_set", 326)))

    env = dict(os.environ, UMOCKDEV_DIR=tb.get_root_dir())
    # the handlers run in umockdev's own thread; subprocess.run releases the GIL
    rc = subprocess.run(prog, env=env).returncode
    log("program exit", rc)
    if rc < 0:
        # killed by a signal: report it the way a shell does (128 + signal)
        rc = 128 - rc
    for node, _ in scanners:
        tb.detach_ioctl(node)
    del tb
    gc.collect()
    return rc


if __name__ == "__main__":
    sys.exit(main())
