# SPDX-License-Identifier: GPL-2.0-or-later
# Shared helpers of the end-to-end network scanner tests (sourced, not run).
#
# The real scanimage loads the real libsane-tessel through the SANE dll
# backend inside a network namespace of its own ("scanning" side, 192.0.2.1).
# A second namespace ("device" side) joined by a veth pair holds the
# simulated scanners (tests/sim/net_scanner/scanner_sim.py): the discovery
# responder and the web services, on 192.0.2.2 and up. The backend starts the
# imgfetch stand-in of the same folder as its scan tool. Nothing is sent in
# the host's own namespace; everything is removed on exit.

set -u

: "${TESSEL_SOURCE_DIR:?TESSEL_SOURCE_DIR must be set}"
: "${TESSEL_BUILD_DIR:?TESSEL_BUILD_DIR must be set}"
SIM_DIR="$TESSEL_SOURCE_DIR/tests/sim/net_scanner"
SCANPAGE="$TESSEL_BUILD_DIR/tests/sim/usb_scanner/scanpage"
BACKEND_LIB="$TESSEL_BUILD_DIR/backend/libsane-tessel.so.1"
PY=/usr/bin/python3

for need in "$SCANPAGE" "$BACKEND_LIB"; do
    if [ ! -e "$need" ]; then
        echo "not built: $need" >&2
        exit 1
    fi
done
for prog in scanimage ip openssl "$PY"; do
    command -v "$prog" > /dev/null || { echo "$prog is not installed" >&2; exit 1; }
done
if [ "$(id -u)" -ne 0 ]; then
    echo "network namespaces need root" >&2
    exit 1
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/net-scan-e2e.XXXXXX")
NS_SCAN="tsl-scan-$$"
NS_DEV="tsl-dev-$$"
SIM_PID=""
RUN_PIDS=()
FAILURES=0

cleanup() {
    local pid
    for pid in "${RUN_PIDS[@]}"; do
        kill -TERM "$pid" 2>/dev/null
    done
    for pid in "${RUN_PIDS[@]}"; do
        wait "$pid" 2>/dev/null
    done
    if [ -n "$SIM_PID" ]; then
        kill -TERM "$SIM_PID" 2>/dev/null
        wait "$SIM_PID" 2>/dev/null
    fi
    ip netns del "$NS_SCAN" 2>/dev/null
    ip netns del "$NS_DEV" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    FAILURES=$((FAILURES + 1))
}

finish() {
    if [ "$FAILURES" -ne 0 ]; then
        echo "$FAILURES check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}

# netns_up ADDRESS... : the two namespaces; the device side gets every
# ADDRESS (192.0.2.x), the scanning side 192.0.2.1 and a route for the
# limited broadcast.
netns_up() {
    ip netns add "$NS_SCAN" && ip netns add "$NS_DEV" || { echo "cannot create namespaces" >&2; exit 1; }
    ip -n "$NS_SCAN" link add veth-s type veth peer name veth-d netns "$NS_DEV"
    ip -n "$NS_SCAN" addr add 192.0.2.1/24 brd + dev veth-s
    local a
    for a in "$@"; do
        ip -n "$NS_DEV" addr add "$a/24" brd + dev veth-d
    done
    ip -n "$NS_SCAN" link set lo up
    ip -n "$NS_SCAN" link set veth-s up
    ip -n "$NS_DEV" link set lo up
    ip -n "$NS_DEV" link set veth-d up
    ip -n "$NS_SCAN" route add 255.255.255.255/32 dev veth-s
}

# A self-signed certificate for the scanners' HTTPS service.
make_cert() {
    openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=tessel-test-scanner" \
        -keyout "$WORK/key.pem" -out "$WORK/cert.pem" > "$WORK/openssl.log" 2>&1 \
        || { echo "openssl could not make a certificate" >&2; cat "$WORK/openssl.log" >&2; exit 1; }
}

# sim_start CONFIG.json : the simulated scanners in the device namespace.
sim_start() {
    ip netns exec "$NS_DEV" "$PY" "$SIM_DIR/scanner_sim.py" "$1" > "$WORK/sim.out" 2>&1 &
    SIM_PID=$!
    local i
    for i in $(seq 100); do
        grep -q '^ready' "$WORK/sim.out" && return 0
        kill -0 "$SIM_PID" 2>/dev/null || break
        sleep 0.05
    done
    echo "the simulated scanners did not start:" >&2
    cat "$WORK/sim.out" >&2
    exit 1
}

# TXT values: MAC text as the backend shows it for a MACUAA value (each byte
# bit-reversed).
mac_of() {
    "$PY" -c 'import sys
b = bytes.fromhex(sys.argv[1])
print("".join("%02X" % int("{:08b}".format(x)[::-1], 2) for x in b))' "$1"
}

# sane_config NAME FEATURE-TEMPLATE COMMANDVERSION [KEY=VALUE...] :
# $WORK/NAME/ holds dll.conf, tessel.conf (network discovery on, USB off,
# the given settings) and the feature file of network scanners (made from
# the sample TEMPLATE with the stand-in tool and a private page directory).
sane_config() {
    local name=$1 template=$2 version=$3
    shift 3
    local dir="$WORK/$name"
    mkdir -p "$dir" "$WORK/pages"
    echo tessel > "$dir/dll.conf"
    {
        echo "VENDOR_NAMES=Norvale"
        echo "DISCOVER_USB_FLAG=0"
        echo "DISCOVER_NET_FLAG=1"
        echo "DEVICE_LIST_ORDER_MODE=0"
        local kv
        for kv in "$@"; do echo "$kv"; done
        echo "usb 0xffff 0xffff $dir/network.cfg Network_Scanner 0"
    } > "$dir/tessel.conf"
    sed -e "s|^TEMPDIRECTORY=.*|TEMPDIRECTORY=$WORK/pages|" \
        -e "s|^COMMANDVERSION=.*|COMMANDVERSION=$version|" \
        "$TESSEL_SOURCE_DIR/backend/config/data/$template" > "$dir/network.cfg"
    printf 'BINARY=%s\n' "$SIM_DIR/imgfetch" >> "$dir/network.cfg"
}

# run NAME CONFIG-NAME LIMIT SCANIMAGE-ARGS... : scanimage in the scanning
# namespace (in $WORK/NAME.dir) with the configuration $WORK/CONFIG-NAME,
# bounded by LIMIT seconds. Leaves NAME.out, NAME.err; sets RC. A time-out,
# a crash or a file left in the page directory is a failure of its own.
run() {
    local name=$1 conf=$2 limit=$3
    shift 3
    mkdir -p "$WORK/$name.dir"
    (cd "$WORK/$name.dir" && exec ip netns exec "$NS_SCAN" env \
        SANE_CONFIG_DIR="$WORK/$conf" \
        LD_LIBRARY_PATH="$TESSEL_BUILD_DIR/backend${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
        IMGFETCH_PLAN="$WORK/plan.json" IMGFETCH_LOG="$WORK/imgfetch.log" \
        IMGFETCH_SCANPAGE="$SCANPAGE" TMPDIR="$WORK/tmp" \
        timeout -k 5 "$limit" scanimage "$@" > "$WORK/$name.out" 2> "$WORK/$name.err") &
    local pid=$!
    RUN_PIDS+=("$pid")
    wait "$pid"
    RC=$?
    if [ "$RC" -eq 124 ] || [ "$RC" -eq 137 ]; then
        fail "$name: scanimage did not finish within ${limit}s"
    elif [ "$RC" -gt 128 ]; then
        fail "$name: scanimage died with signal $((RC - 128))"
    fi
    local left
    left=$(find "$WORK/pages" -mindepth 1 2>/dev/null | head -5)
    if [ -n "$left" ]; then
        fail "$name: files left in the page directory: $left"
        rm -rf "${WORK:?}/pages/"*
    fi
}

expect_rc0() {
    if [ "$RC" -ne 0 ]; then
        fail "$1: scanimage exited $RC: $(tail -3 "$WORK/$1.err" | tr '\n' ' ')"
        return 1
    fi
}

# Number of scan runs of the stand-in tool so far.
tool_runs() {
    [ -f "$WORK/imgfetch.log" ] || { echo 0; return; }
    grep -c '"written"' "$WORK/imgfetch.log"
}

# check_page NAME FILE RUN PAGE [netcheck options] : FILE against page PAGE
# of scan run RUN of the stand-in.
check_page() {
    local name=$1 file=$2 runi=$3 page=$4
    shift 4
    if [ ! -s "$file" ]; then
        fail "$name: no image $file"
        return
    fi
    if ! "$PY" "$SIM_DIR/netcheck.py" "$file" "$WORK/imgfetch.log" "$runi" "$page" \
            --scanpage "$SCANPAGE" "$@" >> "$WORK/$name.check" 2>&1; then
        fail "$name: $(tail -1 "$WORK/$name.check")"
    fi
}

# The argument vector of scan run RUN, one argument per line.
tool_args() {
    "$PY" -c 'import json, sys
runs = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
runs = [r for r in runs if "written" in r or "error" in r and not r["argv"][0].startswith("--Auth")]
print("\n".join(runs[int(sys.argv[2])]["argv"]))' "$WORK/imgfetch.log" "$1"
}

# The value of argument --NAME= of scan run RUN (may span lines), or of the
# argument at position POS when NAME is a number (negative: from the end).
tool_arg() {
    "$PY" -c 'import json, sys
runs = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
runs = [r for r in runs if "written" in r or "error" in r and not r["argv"][0].startswith("--Auth")]
argv = runs[int(sys.argv[2])]["argv"]
key = sys.argv[3]
if key.lstrip("-").isdigit():
    print(argv[int(key)])
else:
    print("\n".join(a[len(key) + 3:] for a in argv if a.startswith("--" + key + "=")))' \
        "$WORK/imgfetch.log" "$1" "$2"
}

# A classic MX4010 at 192.0.2.2 and a Quor 6000 with web services at
# 192.0.2.3 in the scanning namespace, the simulator started and a SANE
# configuration for each ("classic", "quor"); CLASSIC and QUOR name them.
net_classic_and_quor() {
    netns_up 192.0.2.2 192.0.2.3
    CLASSIC="tessel:libnet/$(mac_of 0123456789AB)"
    QUOR="tessel:libnet/$(mac_of 00A1B2C3D4E7)"
    STATUS='{"status": {"ready": true, "busy": false, "warming": false, "powersaver": false,
                        "irPresent": false, "flatbedCoverOpen": false},
             "adfStatus": {"installed": true, "adfCoverOpen": false, "jamPresent": false,
                           "adfPaperLoaded": true}}'
    cat > "$WORK/sim.json" <<JSON
{"log": "$WORK/sim.log",
 "scanners": [
  {"ip": "192.0.2.2",
   "txt": {"IPADDRESS": "192.0.2.2", "MACUAA": "0123456789AB", "ADAPTERNAME": "Norvale MX4010",
           "NPA_FAMILYID": "1 107", "OEMBYTE": "0"}},
  {"ip": "192.0.2.3",
   "txt": {"IPADDRESS": "192.0.2.3", "MACUAA": "00A1B2C3D4E7", "ADAPTERNAME": "Norvale Quor 6000",
           "PRINTERVIDPID": "043D0600", "NPA_FAMILYID": "1 170", "OEMBYTE": "0"},
   "web": {"http": true, "status": $STATUS, "support": $(cat "$SIM_DIR/quor_support.json")}}
 ]}
JSON
    sim_start "$WORK/sim.json"
    sane_config classic mx4010.cfg 401
    sane_config quor quor6000.cfg 600
}
