# SPDX-License-Identifier: GPL-2.0-or-later
"""NPA replies of the simulated printer, shared by npa_udp_printer.py and
usb_backend.py.

A printer is described by a configuration dictionary (DEFAULT_CONFIG, which
a JSON file given with --config may override key by key). Requests are
recognised by their command bytes; replies are whole NPA packets that
split_packet() cuts into the packets a real device would send (flags 0x20 on
all but the last one).

Container replies (supplies, device characteristics) carry, from byte 12, the
header text P{ID:1,DT:1}..{NE:2,LD:2}..{LD:2} and, from byte 46, the
container tree: container = id(1) type 0(1) count(2) length(2) elements;
item = id(1) type(1: integer, 2: string) length(2) value; big-endian.
"""

import copy
import json
import struct

SOP = 0xA5
FLAG_MORE = 0x20
FLAG_FAILED = 0x80

HEADER_TEXT = b"P{ID:1,DT:1}..{NE:2,LD:2}..{LD:2}"
TREE_OFFSET = 46

DEFAULT_CONFIG = {
    # Supplies, in reply order. type: 1-7 (2 regular toner, 4 drum,
    # 5 fuser, 7 other); fixed_id as the device reports it.
    "supplies": [
        {"fixed_id": 1, "name": "Black Toner", "type": 2, "max": 100, "level": 80},
        {"fixed_id": 16, "name": "Imaging Drum", "type": 4, "max": 60000, "level": 30000},
        {"fixed_id": 112, "name": "Waste Toner Bottle", "type": 7, "max": 100, "level": 30},
    ],
    "code_page": 0,          # 0: names are sent as UTF-8
    "color_type": 0,         # 0 mono, 1 (or more) colour
    "duplex": 1,
    "has_1200": True,
    # Input trays: list of entries, each [device id, name].
    "trays": [[2, "Tray 2"], [131, "MP Feeder"]],
    # Output bins: [device id, name, {finisher item: value}], finisher items
    # "3.9" staple, "3.8" fold, "3.10" hole punch, "3.11" offset.
    "bins": [[2, "Standard Bin", {}], [3, "Finisher Bin", {"3.9": 1, "3.10": 3}]],
    "roc_options": "FLASH:1;DISK:0;",
    "unit": 1200,
    "feed_length": 13800,
    # Payload bytes per reply packet before the reply is split.
    "packet_data": 200,
    # Language ids the device does not know; a supply request that names one
    # is answered with the failure flag. "first": fail the first attempt of
    # every request pair whatever the id (so the retry path always runs).
    "unsupported_languages": "first",
}


def load_config(path=None):
    config = copy.deepcopy(DEFAULT_CONFIG)
    if path:
        with open(path, "r", encoding="utf-8") as handle:
            config.update(json.load(handle))
    return config


def npa_packet(flags, echo, data):
    length = len(data) + 2
    return bytes([SOP, (length >> 8) & 0xFF, length & 0xFF, flags, echo]) + bytes(data)


def integer(ident, value, width=4):
    return bytes([ident, 1]) + struct.pack(">H", width) + int(value).to_bytes(width, "big", signed=False)


def string(ident, text, encoding="utf-8"):
    raw = text.encode(encoding) if isinstance(text, str) else bytes(text)
    return bytes([ident, 2]) + struct.pack(">H", len(raw)) + raw


def container(ident, elements):
    content = b"".join(elements)
    return bytes([ident, 0]) + struct.pack(">HH", len(elements), len(content)) + content


def container_reply(echo, filler, tree):
    """Joined reply: 5-byte header, filler up to byte 12, header text, tree at 46."""
    body = bytes(filler[:7]).ljust(7, b"\x00") + HEADER_TEXT
    body = body.ljust(TREE_OFFSET - 5, b"\x00") + tree
    return npa_packet(0x00, echo, body)


def general_info(config):
    return container(1, [
        container(1, [integer(1, config["code_page"])]),
        container(3, [integer(5, config["color_type"])]),
    ])


def supply_reply(config, request):
    supplies = []
    for number, supply in enumerate(config["supplies"], start=1):
        items = [
            integer(1, supply.get("fixed_id", 0)),
            string(3, supply.get("name", "")),
            string(5, supply.get("item5", "")),
            integer(6, supply.get("item6", 0)),
            integer(7, supply.get("type", 0)),
            integer(12, supply.get("item12", 0)),
            integer(13, supply.get("item13", 0)),
            integer(14, supply.get("item14", 0)),
            integer(15, supply.get("max", 0)),
            integer(16, supply.get("level", 0)),
        ]
        supplies.append(container(number, [container(1, items)]))
    tree = container(1, [general_info(config), container(2, [container(8, supplies)])])
    return container_reply(request[4], request[5:12], tree)


def rdc_reply(config, request):
    trays = []
    for number, (device_id, name) in enumerate(config["trays"], start=1):
        entry = container(1, [container(1, [integer(1, device_id), string(3, name)])])
        trays.append(container(number, [container(5, [entry])]))
    bins = []
    for number, (device_id, name, finishers) in enumerate(config["bins"], start=1):
        groups = [container(1, [integer(1, device_id), string(3, name)])]
        extras = [integer(int(key.split(".")[1]), value) for key, value in sorted(finishers.items())
                  if key.startswith("3.")]
        if extras:
            groups.append(container(3, extras))
        entry = container(1, groups)
        bins.append(container(number, [container(5, [entry])]))
    printer = [
        container(1, trays),
        container(2, bins),
        container(4, [integer(1, config["duplex"])]),
        container(9, [container(3, [integer(9, 1200 if config["has_1200"] else 600)])]),
    ]
    tree = container(1, [general_info(config), container(2, printer)])
    return container_reply(request[4], request[5:12], tree)


def summary_reply(config, request):
    data = bytearray(17)            # bytes 5..21 of the reply
    data[14:16] = struct.pack(">H", config["unit"])
    return npa_packet(0x00, request[4], bytes(data))


def input_reply(config, request):
    data = bytearray(19)            # bytes 5..23 of the reply
    data[16:18] = struct.pack(">H", config["feed_length"])
    return npa_packet(0x00, request[4], bytes(data))


def roc_reply(config, request):
    text = config["roc_options"].encode("ascii")
    data = bytes([0x00, 1, len(text)]) + text   # bytes 5, 6 (count), 7 (length), 8.. text
    return npa_packet(0x00, request[4], data)


def classify(request):
    """Name of the query in an NPA request packet, or None."""
    if len(request) < 6 or request[0] != SOP:
        return None
    flags = request[3]
    if flags == 0x80:
        return "npa-mode"
    if flags == 0x40:
        return "loopback"
    if flags != 0x50:
        return None
    if request[4] == 0xE0 and len(request) >= 11 and request[10] == 0x08:
        return "supply"
    if request[4] == 0xE0:
        return "rdc"
    if request[4:6] == b"\x01\x00":
        return "summary"
    if request[4:6] == b"\x01\x02":
        return "input"
    if request[4:6] == b"\x01\x04":
        return "roc"
    return None


class Device:
    """Answers queries; remembers state between requests (the language retry)."""

    def __init__(self, config):
        self.config = config
        self.failed_last_supply = False

    def answer(self, request):
        """Joined reply packet for the request, or None when it has none."""
        kind = classify(request)
        if kind == "supply":
            language = request[8] if len(request) > 8 else 0
            unsupported = self.config.get("unsupported_languages", [])
            if unsupported == "first":
                fail = not self.failed_last_supply
            else:
                fail = language in unsupported
            self.failed_last_supply = fail
            if fail:
                return npa_packet(FLAG_FAILED, request[4], b"")
            return supply_reply(self.config, request)
        builders = {"rdc": rdc_reply, "summary": summary_reply, "input": input_reply, "roc": roc_reply}
        if kind in builders:
            return builders[kind](self.config, request)
        return None


def split_packet(packet, data_per_packet):
    """Cuts a joined reply into device packets: the first keeps the header,
    each packet carries at most data_per_packet data bytes."""
    flags, echo, data = packet[3], packet[4], packet[5:]
    if flags & FLAG_FAILED or len(data) <= data_per_packet:
        return [packet]
    chunks = [data[i:i + data_per_packet] for i in range(0, len(data), data_per_packet)]
    return [npa_packet(flags | (FLAG_MORE if i + 1 < len(chunks) else 0), echo, chunk)
            for i, chunk in enumerate(chunks)]


def split_stream(buffer):
    """Takes whole NPA packets off the front of a byte stream. Returns
    (packets, rest); bytes before a start byte are dropped as noise."""
    packets = []
    while True:
        start = buffer.find(bytes([SOP]))
        if start < 0:
            return packets, b""
        buffer = buffer[start:]
        if len(buffer) < 3:
            return packets, buffer
        total = ((buffer[1] << 8) | buffer[2]) + 3
        if len(buffer) < total:
            return packets, buffer
        packets.append(buffer[:total])
        buffer = buffer[total:]


WRITE_MODES = ("packet", "joined", "cut")


class BackChannelWriter:
    """Writes a reply's packets to a back-channel pipe the way a USB back end
    passes device reads on, one write() per piece:

    packet  one packet per write;
    joined  all packets of a reply in one write;
    cut     the reply's bytes in two writes. Replies of the same length
            (the same answer again) are cut at cut_start, cut_start + 1, ...
            wrapping round after the last byte, so a command file that asks
            the same question N times cuts its reply at N successive
            offsets; a file of len - 1 requests covers every offset.

    Before each further write of a reply it waits (a bounded poll on
    FIONREAD) until the filter has taken everything out of the pipe, so each
    write arrives as a read of its own (a read takes at most 512 bytes, so a
    longer write still spreads over several reads).
    """

    def __init__(self, fd, mode="packet", cut_start=1):
        if mode not in WRITE_MODES:
            raise ValueError("unknown write mode %r" % mode)
        self.fd = fd
        self.mode = mode
        self.cut_start = max(1, int(cut_start))
        self.next_cut = {}

    def _drained(self, limit=5.0):
        import fcntl
        import termios
        import time
        deadline = time.monotonic() + limit
        buf = bytearray(4)
        while time.monotonic() < deadline:
            try:
                fcntl.ioctl(self.fd, termios.FIONREAD, buf)
            except OSError:
                return
            if int.from_bytes(buf, "little") == 0:
                return
            time.sleep(0.001)

    def pieces(self, packets):
        stream = b"".join(packets)
        if self.mode == "packet":
            return [p for p in packets if p]
        if self.mode == "joined" or len(stream) < 2:
            return [stream] if stream else []
        offset = self.next_cut.get(len(stream), self.cut_start)
        offset = (offset - 1) % (len(stream) - 1) + 1
        self.next_cut[len(stream)] = offset + 1
        return [stream[:offset], stream[offset:]]

    def send(self, packets):
        import os
        for number, piece in enumerate(self.pieces(packets)):
            if number:
                self._drained()
            view = memoryview(piece)
            while view:
                written = os.write(self.fd, view)
                view = view[written:]
