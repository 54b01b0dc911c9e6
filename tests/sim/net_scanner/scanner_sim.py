#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Simulated network scanners: the discovery responder and the web services.

  scanner_sim.py CONFIG.json

CONFIG.json:
  {"log": "/path/events.log",
   "cert": "/path/cert.pem", "key": "/path/key.pem",      (needed for HTTPS)
   "scanners": [SCANNER, ...]}
  SCANNER: {"ip": "192.0.2.2",           address the scanner answers from
            "txt": {"MACUAA": "0123456789AB", "ADAPTERNAME": "Norvale MX4010", ...},
                                         TXT strings "KEY value" of the reply
            "web": {"http": true, "https": true,       listeners on ports 80 / 443
                    "http_user": "u:p", "https_user": "u:p",
                                         Basic credentials each listener wants
                                         (absent: no authentication)
                    "status": {...}, "support": {...}}}  documents served

Discovery: a socket on 0.0.0.0:5353 takes broadcast queries and one socket
per scanner address takes queries sent to that address. A query (QR bit 0)
for _host-config._udp.local is answered, unicast to the sender, by every
scanner (broadcast) or by the scanner owning the address (unicast); each
reply leaves from its scanner's address. Replies and responses from others
are ignored.

The web services answer GET /webservices/netscan/v1/info/scannerstatus and
.../scannersupport with the JSON documents, 401 with a Basic challenge while
the wanted credentials are not sent, 404 for other paths.

Events go to the log file, one line each:
  query FROM kind=broadcast|unicast     reply SCANNER-IP -> FROM
  http|https PATH auth=none|USER|bad status=CODE host=SCANNER-IP
"ready" is printed on standard output once everything listens.
"""
import base64
import json
import select
import signal
import socket
import ssl
import struct
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STATUS_PATH = "/webservices/netscan/v1/info/scannerstatus"
SUPPORT_PATH = "/webservices/netscan/v1/info/scannersupport"
QNAME = [b"_host-config", b"_udp", b"local"]

LOG_LOCK = threading.Lock()
LOG_FILE = None


def event(text):
    with LOG_LOCK:
        LOG_FILE.write(text + "\n")
        LOG_FILE.flush()


def labels(data, off):
    out = []
    while off < len(data):
        n = data[off]
        if n == 0:
            return out, off + 1
        if n & 0xC0:
            return None, off
        out.append(data[off + 1:off + 1 + n])
        off += 1 + n
    return None, off


def is_discovery_query(data):
    if len(data) < 12:
        return False
    flags, qd = struct.unpack("!HH", data[2:6])
    if flags & 0x8000 or qd < 1:
        return False
    name, off = labels(data, 12)
    return name is not None and [l.lower() for l in name] == QNAME


def encode_name(parts):
    return b"".join(bytes([len(p)]) + p for p in parts) + b"\0"


def reply_for(query, scanner):
    """DNS response: the question echoed, one TXT answer named
    <instance>._host-config._udp.local (no compression)."""
    tid = struct.unpack("!H", query[:2])[0]
    _, qend = labels(query, 12)
    question = query[12:qend + 4]
    rdata = b""
    for key, value in scanner["txt"].items():
        s = ("%s %s" % (key, value)).encode()
        rdata += bytes([len(s)]) + s
    instance = ("scanner-" + scanner["ip"].replace(".", "-")).encode()
    answer = encode_name([instance] + QNAME) + struct.pack("!HHIH", 16, 1, 120, len(rdata)) + rdata
    return struct.pack("!HHHHHH", tid, 0x8400, 1, 1, 0, 0) + question + answer


def discovery(scanners, stop):
    wide = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    wide.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    wide.bind(("0.0.0.0", 5353))
    own = {}
    for s in scanners:
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((s["ip"], 5353))
        own[sock] = s
    socks = [wide] + list(own)
    yield
    while not stop.is_set():
        ready, _, _ = select.select(socks, [], [], 0.2)
        for sock in ready:
            data, sender = sock.recvfrom(9000)
            if not is_discovery_query(data):
                continue
            kind = "broadcast" if sock is wide else "unicast"
            event("query %s kind=%s" % (sender[0], kind))
            targets = scanners if sock is wide else [own[sock]]
            for s in targets:
                out = next(k for k, v in own.items() if v is s)
                out.sendto(reply_for(data, s), sender)
                event("reply %s -> %s" % (s["ip"], sender[0]))


def make_handler(scanner, scheme):
    web = scanner["web"]
    wanted = web.get(scheme + "_user")

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            auth = "none"
            header = self.headers.get("Authorization", "")
            if header.startswith("Basic "):
                try:
                    given = base64.b64decode(header[6:]).decode()
                except ValueError:
                    given = ""
                auth = given.split(":", 1)[0] if wanted and given == wanted else "bad"
                if not wanted:
                    auth = given.split(":", 1)[0]
            if self.path not in (STATUS_PATH, SUPPORT_PATH):
                code, body = 404, b""
            elif wanted and auth in ("none", "bad"):
                code, body = 401, b""
            else:
                doc = web.get("status" if self.path == STATUS_PATH else "support", {})
                code, body = 200, json.dumps(doc).encode()
            event("%s %s auth=%s status=%d host=%s" % (scheme, self.path, auth, code, scanner["ip"]))
            self.send_response(code)
            if code == 401:
                self.send_header("WWW-Authenticate", 'Basic realm="scanner"')
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return Handler


def main():
    global LOG_FILE
    with open(sys.argv[1]) as f:
        conf = json.load(f)
    LOG_FILE = open(conf["log"], "a")
    scanners = conf["scanners"]
    stop = threading.Event()
    servers = []
    for s in scanners:
        web = s.get("web")
        if not web:
            continue
        if web.get("http"):
            servers.append(ThreadingHTTPServer((s["ip"], 80), make_handler(s, "http")))
        if web.get("https"):
            srv = ThreadingHTTPServer((s["ip"], 443), make_handler(s, "https"))
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(conf["cert"], conf["key"])
            srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
            servers.append(srv)
    for srv in servers:
        threading.Thread(target=srv.serve_forever, daemon=True).start()
    loop = discovery(scanners, stop)
    next(loop)
    signal.signal(signal.SIGTERM, lambda *a: stop.set())
    print("ready", flush=True)
    for _ in loop:
        pass
    for srv in servers:
        srv.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
