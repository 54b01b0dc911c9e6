#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

The seeds are small valid messages of each format, in the framing the
fuzz targets expect (see the comment at the top of each fuzz/<target>.cpp).
Run it again after changing a target's input framing."""
import os
import shutil
import struct
import sys

ROOT = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(ROOT, "corpus")


def write(target, name, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(d, name), "wb") as f:
        f.write(bytes(data))


def be16(v):
    return struct.pack(">H", v)


def be32(v):
    return struct.pack(">I", v)


def le32(v):
    return struct.pack("<I", v)


# ---------------------------------------------------------------- SNMP (BER)
def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    elif n < 0x100:
        length = bytes([0x81, n])
    else:
        length = bytes([0x82]) + be16(n)
    return bytes([tag]) + length + content


def integer(v):
    out = v.to_bytes(4, "big", signed=True).lstrip(b"\x00") or b"\x00"
    if out[0] & 0x80 and v >= 0:
        out = b"\x00" + out
    return tlv(0x02, out)


def octets(s):
    return tlv(0x04, s.encode("latin-1") if isinstance(s, str) else s)


def oid(text):
    arcs = [int(a) for a in text.strip(".").split(".")]
    body = bytes([arcs[0] * 40 + arcs[1]])
    for a in arcs[2:]:
        enc = [a & 0x7F]
        a >>= 7
        while a:
            enc.insert(0, 0x80 | (a & 0x7F))
            a >>= 7
        body += bytes(enc)
    return tlv(0x06, body)


def get_response(bindings, error=0, community="gazebo"):
    vbs = b"".join(tlv(0x30, oid(o) + v) for o, v in bindings)
    pdu = tlv(0xA2, integer(1) + integer(error) + integer(0) + tlv(0x30, vbs))
    return tlv(0x30, integer(1) + octets(community) + pdu)


def snmp_seeds():
    t = "filter_snmp_packet"
    write(t, "uptime_and_name", get_response([(".1.3.6.1.2.1.1.3.0", tlv(0x43, b"\x01\x02\x03")),
                                             (".1.3.6.1.2.1.1.5.0", octets("printer"))]))
    write(t, "string_with_nul", get_response([(".1.3.6.1.2.1.43.11.1.1.6.1.1", octets(b"Cyan Toner\x00xyz"))]))
    write(t, "integers", get_response([(".1.3.6.1.2.1.43.11.1.1.8.1.1", integer(10000)),
                                       (".1.3.6.1.2.1.43.11.1.1.9.1.1", integer(-3))]))
    write(t, "no_such_object", get_response([(".1.3.6.1.2.1.43.5.1.1.17.1", tlv(0x80, b""))]))
    write(t, "error_status", get_response([(".1.3.6.1.2.1.1.5.0", tlv(0x05, b""))], error=2))
    write(t, "long_length", get_response([(".1.3.6.1.2.1.1.1.0", octets("x" * 200))]))

    t = "filter_snmp_walk"
    tables = {  # selector index in the target's table list
        0: ".1.3.6.1.2.1.43.11.1.1.2.1.1=1\n.1.3.6.1.2.1.43.11.1.1.3.1.1=1\n.1.3.6.1.2.1.43.11.1.1.4.1.1=3\n"
           ".1.3.6.1.2.1.43.11.1.1.5.1.1=3\n.1.3.6.1.2.1.43.11.1.1.6.1.1=Black Toner\n"
           ".1.3.6.1.2.1.43.11.1.1.7.1.1=13\n.1.3.6.1.2.1.43.11.1.1.8.1.1=10000\n.1.3.6.1.2.1.43.11.1.1.9.1.1=8000\n",
        1: ".1.3.6.1.2.1.43.7.1.2.1.1=en\n.1.3.6.1.2.1.43.7.1.3.1.1=US\n.1.3.6.1.2.1.43.7.1.4.1.1=3\n",
        2: ".1.3.6.1.2.1.43.5.1.1.2.1=1\n",
        3: ".1.3.6.1.2.1.43.12.1.1.2.1.1=1\n.1.3.6.1.2.1.43.12.1.1.3.1.1=3\n.1.3.6.1.2.1.43.12.1.1.4.1.1=cyan\n"
           ".1.3.6.1.2.1.43.12.1.1.5.1.1=256\n",
        4: ".1.3.6.1.2.1.43.13.4.1.9.1.1=5\n.1.3.6.1.2.1.43.13.4.1.9.1.2=3\n",
        5: ".1.3.6.1.2.1.43.9.2.1.12.1.1=Standard Bin\n.1.3.6.1.2.1.43.9.2.1.12.1.2=Bin 2\n",
        6: ".1.3.6.1.2.1.43.8.2.1.13.1.1=Tray 1\n.1.3.6.1.2.1.43.8.2.1.13.1.2=MP Feeder\n",
        8: ".1.3.6.1.2.1.25.2.3.1.1.1=1\n.1.3.6.1.2.1.25.2.3.1.1.2=2\n"
           ".1.3.6.1.2.1.25.2.3.1.2.1=.1.3.6.1.2.1.25.2.1.2\n.1.3.6.1.2.1.25.2.3.1.2.2=.1.3.6.1.2.1.25.2.1.9\n"
           ".1.3.6.1.2.1.25.2.3.1.3.1=RAM\n.1.3.6.1.2.1.25.2.3.1.3.2=Flash memory\n",
        9: ".1.3.6.1.2.1.43.13.4.1.6.1.1=118110\n",
        10: ".1.3.6.1.2.1.43.11.1.1.6.1.1=Black Toner\n.1.3.6.1.2.1.43.11.1.1.6.1.2=Cyan Toner\n",
        11: ".1.3.6.1.2.1.43.15.1.1.6.1.1=600\n.1.3.6.1.2.1.43.15.1.1.7.1.1=600\n"
            ".1.3.6.1.2.1.43.15.1.1.6.1.2=1200\n.1.3.6.1.2.1.43.15.1.1.7.1.2=1200\n",
        12: ".1.3.6.1.2.1.43.15.1.1.2.1.1=PCL 6\n.1.3.6.1.2.1.43.15.1.1.2.1.2=PostScript 3\n",
    }
    everything = b""
    for sel, text in tables.items():
        rec = bytes([sel]) + be16(len(text)) + text.encode()
        write(t, "table_%02d" % sel, rec)
        everything += rec
    write(t, "all_tables", everything)
    write(t, "odd_lines", bytes([6]) + be16(60) + b"nodot=ignored\n.1.3.1.x=key 0\n.1.3.99999999999=big\n=\n\n")


# ---------------------------------------------------------------- NPA
def putnum(v, w):
    return v.to_bytes(w, "big") if w else b""


def C(i, children):
    return (i, 0, b"", children)


def I(i, v, width=2):
    return (i, 1, v.to_bytes(width, "big"), [])


def S(i, text):
    return (i, 2, text.encode("latin-1"), [])


def encode(node, w=(1, 1, 2, 2, 2)):
    i, typ, value, children = node
    out = putnum(i, w[0]) + putnum(typ, w[1])
    if typ == 0:
        content = b"".join(encode(c, w) for c in children)
        return out + putnum(len(children), w[2]) + putnum(len(content), w[3]) + content
    return out + putnum(len(value), w[4]) + value


def fix_length(packet):
    n = len(packet) - 3
    packet[1] = (n >> 8) & 0xFF
    packet[2] = n & 0xFF
    return packet


def rdc_reply(root, w=(1, 1, 2, 2, 2)):
    packet = bytearray(46)
    packet[0] = 0xA5
    packet[4] = 0xE0
    header = "P{ID:%d,DT:%d}..{NE:%d,LD:%d}..{LD:%d}" % w
    packet[12:12 + len(header)] = header.encode()
    packet += encode(root, w)
    return bytes(fix_length(packet))


def fixed_reply(size, fields):
    packet = bytearray(size)
    packet[0] = 0xA5
    packet[4] = 0x01
    for off, b in fields:
        packet[off:off + len(b)] = b
    return bytes(fix_length(packet))


def tray(entry, dev, name):
    return C(entry, [C(1, [I(1, dev), I(2, 0x55), S(3, name)])])


SAMPLE_TREE = C(1, [
    C(1, [C(1, [I(1, 2009), S(2, "ignored")]), C(3, [I(4, 7), I(5, 1)])]),
    C(2, [
        C(1, [C(1, [I(1, 1), C(5, [tray(1, 2, "Tray 2")])]),
              C(2, [I(1, 2), C(5, [tray(1, 131, "MP Feeder"), tray(2, 3, "Tray 3")])])]),
        C(2, [C(1, [C(5, [C(1, [C(1, [I(1, 2), S(3, "Standard Bin")]),
                                 C(3, [I(8, 0), I(9, 1), I(10, 0), I(11, 5)])])])])]),
        C(4, [I(1, 1)]),
        C(9, [C(3, [I(1, 600), I(9, 1200)])]),
    ]),
])


def supply(n, fixed, name, typ, mx, level):
    return C(n, [C(1, [I(1, fixed), S(3, name), S(5, "P/N 50F0Z00"), I(6, 60), I(7, typ), I(12, 120),
                       I(13, 130), I(14, 140), I(15, mx), I(16, level)])])


def supply_tree(code_page, supplies):
    return C(1, [C(1, [C(1, [I(1, code_page)])]), C(2, [C(8, supplies), C(9, [I(1, 5)])])])


def roc_reply(count, text):
    packet = bytearray([0xA5, 0, 0, 0x00, 0x04, 0x00, count, len(text)]) + text.encode()
    return bytes(fix_length(packet))


def npa_seeds():
    cmds = {"supply": 0, "rdc": 1, "summary": 2, "input": 3, "roc": 4, "geninfo": 5}
    replies = {
        "rdc": ("rdc", rdc_reply(SAMPLE_TREE)),
        "rdc_wide": ("rdc", rdc_reply(SAMPLE_TREE, (2, 1, 4, 4, 2))),
        "supply": ("supply", rdc_reply(supply_tree(106, [supply(1, 1, "Black", 2, 100, 50),
                                                          supply(2, 2, "Cyan", 2, 100, 40),
                                                          supply(3, 112, "Waste Toner Bottle", 7, 100, 30)]))),
        "geninfo": ("geninfo", rdc_reply(SAMPLE_TREE)),
        "summary": ("summary", fixed_reply(22, [(19, be16(1200))])),
        "input": ("input", fixed_reply(24, [(21, be16(13800))])),
        "roc": ("roc", roc_reply(1, "FLASH:1;DISK:2;")),
    }
    t = "filter_npa_parser"
    for name, (cmd, reply) in replies.items():
        write(t, name, bytes([cmds[cmd]]) + be16(len(reply)) + reply)
    # A whole printer: code page first, then supplies and the configuration.
    whole = b""
    for name in ("geninfo", "supply", "rdc", "summary", "input", "roc"):
        cmd, reply = replies[name]
        whole += bytes([cmds[cmd]]) + be16(len(reply)) + reply
    write(t, "printer", whole)

    # Joining: [echo index][header size][echo value] + packets [len8][bytes].
    # A reply cut into a first packet and continuation packets, each with the
    # NPA header (A5, length, flags 0x20 = more follows, command echo).
    t = "filter_npa_join"
    echo = 0xE0
    body = rdc_reply(C(1, [C(2, [C(4, [I(1, 1)])])]))
    write(t, "single", bytes([4, 5, echo]) + bytes([len(body)]) + body)
    data = bytes(range(1, 121))
    pieces = [data[0:50], data[50:100], data[100:]]
    seed = bytes([4, 5, echo])
    for n, piece in enumerate(pieces):
        flags = 0x20 if n < len(pieces) - 1 else 0x00
        packet = bytearray([0xA5, 0, 0, flags, echo]) + piece
        fix_length(packet)
        seed += bytes([len(packet)]) + bytes(packet)
    write(t, "three_packets", seed)
    write(t, "failed", bytes([4, 5, echo, 6, 0xA5, 0, 3, 0x80, echo, 0]))


# ---------------------------------------------------------------- classic and Quor replies
def classic_reply(code, payload):
    return bytes([0x1B, 0x53, code, 0]) + struct.pack("<H", len(payload)) + b"\x00\x00" + payload


def source_record(typ, width, height, res):
    b = bytes([typ, 7]) + le32(0) + le32(width) + le32(height) + bytes([len(res)])
    for h, v, d in res:
        b += le32(h) + le32(v) + bytes([d])
    return b


def quor_reply(code, text, response=0x08):
    return bytes([0x1B, 0x4E, code, 0]) + le32(len(text)) + bytes([response, 0]) + text.encode()


def reply_seeds():
    t = "backend_classic_reply"
    fb = source_record(1, 10200, 14040, [(75, 75, 3), (300, 600, 3)])
    adf = source_record(2, 10200, 16800, [(150, 150, 3)])
    write(t, "props_v4", classic_reply(0x03, bytes([4, 1, 2, 2, 8, 16, 1]) + fb))
    write(t, "props_v5", classic_reply(0x03, bytes([5, 0, 1, 2, 8, 16, 0x85, 0x1C, 0, 1, 0x0B, 0x01, 2])
                                        + fb + b"\xee" + adf + b"\xee"))
    write(t, "status", bytes([0x1B, 0x53, 0x01, 0, 0, 0, 0x80, 0x02, 0x09, 0x01]))
    write(t, "lock", bytes([0x1B, 0x53, 0x05, 0, 0, 0, 0x82, 0x00, 0x00, 0x00]))
    sizes = bytes([2]) + be16(6) + b"Letter" + be16(8500) + be16(11000) + b"\x00" \
        + be16(5) + b"Legal" + be16(8500) + be16(14000) + b"\x00"
    write(t, "custom_sizes", classic_reply(0x0B, sizes))

    t = "backend_quor_reply"
    caps = ('{"supportedContentTypes":{"text":{},"photo":{}},'
            '"supportedResolutions":[300,300,600,300,600,600],'
            '"advancedImagingFeatures":{"contentSource":true,"DocumentSource":{"magazine":{}},'
            '"brightness":true,"contrast":false,"colorDropout":true,"backgroundRemoval":false},'
            '"customScanSizeNames":{"letter":"Letter","legal":""},'
            '"supportedMediaSizes":{"adf":{"letter":{},"a4":{}},"flatbed":{"legal":{}}},'
            '"supportedDarknessInfo":{"start":-3,"end":3},'
            '"supportedColorDropoutInfo":{"red":{},"blue":{"start":1,"end":255}}}')
    write(t, "capabilities", b"\x00" + quor_reply(0x03, caps))
    write(t, "capabilities_split", b"\x02" + quor_reply(0x03, caps))
    write(t, "adf_status", b"\x00" + quor_reply(0x04, '{"adfStatus":{"installed":true,"adfCoverOpen":false,'
                                                       '"jamPresent":false,"adfPaperLoaded":true}}'))
    write(t, "scanner_status", b"\x01" + quor_reply(0x04, '{"status":{"ready":true,"busy":false}}'))
    write(t, "escapes", b"\x00" + quor_reply(0x04, '{"a":"\\u00e9\\n\\"x\\"","b":[1,-2,3e2,true,null],"c":{}}'))


# ---------------------------------------------------------------- image data
def dozezo_seeds():
    t = "backend_dozezo"

    def chunk(width, height, quality, data):
        return be32(16 + len(data)) + be32(height) + be32(width) + be32(quality) + data

    # [mode][colour][width/8][height/8][quality][band lines][band width] + chunk
    # One 8x8 block: DC difference 0 ("00"), end of block ("1010"), 1-bits after.
    write(t, "gray_8x8", bytes([1, 0, 1, 1, 80, 8, 8]) + chunk(8, 8, 80, b"\x2b"))
    write(t, "gray_16x8", bytes([1, 0, 2, 1, 80, 8, 16]) + chunk(16, 8, 80, b"\x28\xaf"))
    # Colour: Y as above, Cb and Cr with DC "00" and end of block "00".
    write(t, "colour_8x8", bytes([1, 1, 1, 1, 90, 8, 8]) + chunk(8, 8, 90, b"\x28\x0f"))
    write(t, "gray_mode0_48x8", bytes([0, 0, 6, 1, 50, 8, 48]) + chunk(48, 8, 50, b"\x28\xa2\x8a\x28\xa2\x8a\xff"[:6]))
    write(t, "two_chunks", bytes([1, 0, 1, 1, 80, 8, 8]) + chunk(8, 8, 80, b"\x2b") + chunk(8, 8, 80, b"\x2b"))

    t = "backend_scan_records"

    def record(payload):
        return bytes([0x1B, 0x53, 0x02, 0x00, len(payload) + 1, 0x00, 0, 0, 0]) + payload

    data = record(bytes(range(1, 13))) + record(bytes(range(21, 31))) + record(bytes(range(31, 41)))
    # [command set][drain flags] + pieces [len8][bytes]
    seed = bytes([0, 0x55])
    for i in range(0, len(data), 7):
        piece = data[i:i + 7]
        seed += bytes([len(piece)]) + piece
    write(t, "three_records", seed)
    write(t, "one_piece", bytes([0, 0xFF, len(data)]) + data)
    big = bytes([0x1B, 0x53, 0x02, 0x00]) + struct.pack("<H", 41) + bytes(33) + bytes(range(40))
    write(t, "set600", bytes([4, 0x0F, len(big)]) + big)

    t = "backend_tagged_stream"

    def token(s):
        return s.ljust(18).encode()

    def info(pairs):
        rec = ("\n" + pairs).encode()
        return token("LINFO=%dBYTES" % len(rec)) + rec

    def block(data):
        return token("BLOCK=%dBYTES" % len(data)) + b"\n" + data

    two_pages = (b"SS" + info("FORMAT=RAW&WIDTH=4") + block(b"P5\n4 4\n255\n" + bytes(range(1, 9)))
                 + block(bytes(range(100, 109))) + token("NEWFILE") + info("FORMAT=DOZEZO")
                 + block(bytes(range(200, 206))) + token("JOBDONE"))
    write(t, "two_pages", b"\x00\x07" + two_pages)
    write(t, "two_pages_b", b"\x12\x34" + two_pages)
    write(t, "cancel", b"\x00\x01" + b"SS" + info("FORMAT=DOZEZO") + block(bytes(range(1, 6))) + token("xxJOBCANCEL"))
    write(t, "colour_header", b"\x00\x02" + b"SS" + info("FORMAT=RAW") + block(b"P6\n# a b c d 600\n2 2\n255\n" + bytes(12))
          + token("JOBDONE"))


# ---------------------------------------------------------------- network discovery and page files
def dns_name(labels):
    return b"".join(bytes([len(l)]) + l.encode() for l in labels) + b"\x00"


def mdns_reply(strings, with_srv=True):
    b = be16(0) + be16(0x8400) + be16(1) + be16(2 if with_srv else 1) + be16(0) + be16(0)
    b += dns_name(["_host-config", "_udp", "local"]) + be16(33) + be16(1)
    if with_srv:
        b += dns_name(["MX3260", "_host-config", "_udp", "local"]) + be16(33) + be16(1) + bytes([0, 0, 0, 120])
        srv = bytes([0, 0, 0, 0, 0x23, 0x8C]) + dns_name(["mx3260", "local"])
        b += be16(len(srv)) + srv
    b += dns_name(["MX3260", "_host-config", "_udp", "local"]) + be16(16) + be16(0x8001) + bytes([0, 0, 0, 120])
    d = b"".join(bytes([len(s)]) + s.encode() for s in strings)
    return b + be16(len(d)) + d


def net_seeds():
    t = "backend_mdns"
    txt = ["IPADDRESS 192.0.2.10", "MACUAA 0123456789AB", "ADAPTERNAME Norvale MX3260",
           "PRINTERVIDPID 043D0227", 'NPA_FAMILYID "1 107"', "OEMBYTE 7", "IPNETMASK 255.255.255.0", "NOSPACE"]
    write(t, "reply", mdns_reply(txt))
    write(t, "reply_no_srv", mdns_reply(txt[:3], with_srv=False))
    # A name that points back at the question (compression).
    compressed = bytearray(mdns_reply(["IPADDRESS 192.0.2.11"], with_srv=False))
    write(t, "txt_only", "MACUAA 0123456789ab")
    write(t, "compressed", bytes(compressed[:12]) + dns_name(["_host-config", "_udp", "local"]) + be16(33) + be16(1)
          + b"\xc0\x0c" + be16(16) + be16(1) + bytes([0, 0, 0, 120]) + be16(21) + b"\x14IPADDRESS 192.0.2.11")

    t = "backend_page_files"
    write(t, "gray", b"\x01P5\n# page scanned at res 300\n4 2\n255\n\x11rest")
    write(t, "colour", b"\x02P6\n# a b c d 600\n10 20\n255\n\x22")
    write(t, "bitmap", b"\x00P4\n# a b c d 150\n16 3\n\x33")
    write(t, "conf", b"\x00ROTATE=90\nFAMILYID=14\n")
    write(t, "conf_comment", b"\x00# ROTATE=180\n\nFAMILYID=15")


def net_page_seeds():
    import zlib
    t = "backend_net_pages"

    def pxm(magic, dpi, w, h, body, packed=True):
        head = b"%s\n# imgfetch page 1 resolution %d\n%d %d\n" % (magic, dpi, w, h)
        if magic != b"P4":
            head += b"255\n"
        return head + (zlib.compress(body) if packed else body)

    def chunk(width, height, quality, data):
        return be32(16 + len(data)) + be32(height) + be32(width) + be32(quality) + data

    # [depth][asked dpi: 75 150 200 300 600 1200 100 300][turn: 0 90 180 270 0 90 270 45]
    # [flags: bit 0 landscape, bits 1-2 mirror][family: even 14, odd 0] + page file
    write(t, "gray_turn90", bytes([1, 3, 1, 0, 1]) + pxm(b"P5", 300, 8, 4, bytes(range(32))))
    write(t, "colour_enlarged", bytes([2, 3, 3, 1, 1]) + pxm(b"P6", 150, 4, 3, bytes(range(36))))
    write(t, "gray_stored_200", bytes([1, 2, 2, 2, 1]) + pxm(b"P5", 150, 6, 2, bytes(range(12)), False))
    write(t, "bitmap_turn180", bytes([0, 3, 2, 0, 1]) + pxm(b"P4", 300, 16, 3, bytes([0xF0, 0x0F, 0xAA, 0x55, 1, 2])))
    write(t, "dozezo_gray", bytes([1, 5, 1, 0, 0]) + chunk(8, 8, 80, b"\x2b") + chunk(8, 8, 80, b"\x2b"))
    write(t, "dozezo_colour", bytes([2, 5, 3, 1, 0]) + chunk(8, 8, 90, b"\x28\x0f"))


def option_seeds():
    t = "backend_option_values"

    def step(option, action, value):
        return bytes([option & 0xFF, action]) + struct.pack(">H", len(value)) + value

    # [kind] + steps [option][action][size16][bytes]; action 1 = SET, 0 = GET
    mode = b"8-bit Grayscale\0"
    write(t, "usb_mode", b"\x00" + step(10, 1, mode) + step(10, 0, b"") + step(9, 1, be32(150)[::-1]))
    write(t, "net_names", b"\x01" + step(5, 1, b"scanuser\0") + step(6, 1, b"Docs\0") + step(6, 0, b""))
    write(t, "placeholder_address", b"\x02" + step(2, 1, b"0.0.0.0\0") + step(2, 0, b""))
    write(t, "full_no_nul", b"\x01" + step(5, 1, b"u" * 50) + step(12, 1, b"A" * 50))
    write(t, "during_scan", b"\x00" + step(10, 0x81, mode) + step(27, 0x81, b""))


def config_seeds():
    t = "backend_config_files"
    data = os.path.join(ROOT, "..", "backend", "config", "data")
    with open(os.path.join(data, "tessel.conf.in"), "rb") as f:
        conf = f.read().replace(b"@TESSEL_MODEL_DIR@", b"/usr/share/tessel")
    write(t, "backend_conf", b"\x01" + conf)
    write(t, "backend_conf_oem", b"\x01VENDOR_NAMES=Norvale:7\nusb 0x3a7e 0x0326 /x/mx3260.cfg Norvale_MX3260\n")
    for name in ("mx3260.cfg", "quor6000.cfg"):
        with open(os.path.join(data, name), "rb") as f:
            write(t, "features_" + name.replace(".cfg", ""), b"\x00" + f.read())

    t = "filter_command_file"
    write(t, "report_levels", "ReportLevels\n")
    write(t, "all_commands", "#CUPS-COMMAND\nAutoConfigure\nPrintSelfTestPage\nreportlevels\n")
    write(t, "unknown", "# comment\n\nClean\nReportLevels\n")


def main():
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)
    snmp_seeds()
    npa_seeds()
    reply_seeds()
    dozezo_seeds()
    net_seeds()
    net_page_seeds()
    config_seeds()
    option_seeds()
    return 0


if __name__ == "__main__":
    sys.exit(main())
