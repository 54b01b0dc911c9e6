#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Any scan area (tl-x, tl-y, br-x, br-y) through python3-sane against the
# simulated scanners, on the five USB models and the two kinds of network
# scanner, in every colour mode: the parameters before the start give the
# area at the resolution, and the image is the whole page's pixels at the
# area's place (network: also the stand-in's page pattern, turned by its
# ROTATE= line, at the area's corners). The device is still asked for a whole
# size from the origin. scanimage -l -t -x -y gives the same region.
here=$(dirname "$0")
CHECK="$TESSEL_SOURCE_DIR/tests/sim/sane_frontend/desktop_check.py"
/usr/bin/python3 -c 'import sane' 2> /dev/null || { echo "python3-sane is not installed" >&2; exit 1; }

MODES='["Lineart", "Gray", "Color"]'
# 10 mm / 20 mm in, 50 x 30 mm: odd pixel offsets at 75 dpi (30, 59), and
# line art starting inside a byte.
AREA='[10.0, 20.0, 60.0, 50.0]'

verdict() {
    local name=$1 rc=$2
    if ! grep -q '^[0-9]* check(s), 0 fault(s)$' "$WORK/$name.out" || [ "$rc" -ne 0 ]; then
        fail "$name (exit $rc): $(grep '^FAULT' "$WORK/$name.out" | head -6 | tr '\n' ' ') $(tail -2 "$WORK/$name.err" | tr '\n' ' ')"
    fi
}

# --- USB --------------------------------------------------------------------
(
    . "$here/usb_scan_common.sh"
    sim_config "$WORK/usb.json" '{"model": "mx3260", "idle": "empty"}' '{"model": "mx4010", "idle": "empty"}' \
        '{"model": "office4020", "idle": "empty"}' '{"model": "mx5000", "idle": "empty"}' \
        '{"model": "quor6000", "idle": "empty"}'
    i=0
    for model in mx3260 mx4010 office4020 mx5000 quor6000; do
        i=$((i + 1))
        dev=$(device_name $i)
        : > "$WORK/$model.log"
        (cd "$WORK" && exec env TMPDIR="$WORK/scantmp" timeout -k 5 300 \
            "$SIM_DIR/run-scanner.sh" "$WORK/usb.json" --log "$WORK/$model.log" -- \
            /usr/bin/python3 "$CHECK" --area "$dev" \
            "{\"source\": \"Flatbed\", \"dpi\": 75, \"modes\": $MODES, \"area\": $AREA}" \
            > "$WORK/$model.out" 2> "$WORK/$model.err") &
        pid=$!
        RUN_PIDS+=("$pid")
        wait "$pid"
        verdict "$model" $?
        # The device was asked for whole sizes from the origin only.
        grep '^scan ' "$WORK/$model.log" | grep -v ' ox=0 oy=0 ' | grep -q . \
            && grep -q '^profile.*"offsetX": [1-9]' "$WORK/$model.log" \
            && fail "$model: the device was asked for an offset: $(grep -m1 '^profile' "$WORK/$model.log")"
    done

    # scanimage -l 10 -t 10 -x 50 -y 40 at 75 dpi: 148 x 118 pixels of the
    # Letter page scanned whole, from 30,30.
    scan whole "$WORK/usb.json" 120 -d "$(device_name 1)" --format=pnm --resolution 75 \
        --mode Gray -o "$WORK/whole.pgm"
    [ "$RC" -eq 0 ] || fail "whole: exit $RC: $(tail -2 "$WORK/whole.err" | tr '\n' ' ')"
    scan region "$WORK/usb.json" 120 -d "$(device_name 1)" --format=pnm --resolution 75 \
        --mode Gray -l 10 -t 10 -x 50 -y 40 -o "$WORK/region.pgm"
    [ "$RC" -eq 0 ] || fail "region: exit $RC: $(tail -2 "$WORK/region.err" | tr '\n' ' ')"
    /usr/bin/python3 - "$WORK/whole.pgm" "$WORK/region.pgm" 30 30 148 118 <<'PY' || fail "region: $(cat "$WORK/region.cmp")"
import sys
def pgm(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    return int(fields[1]), int(fields[2]), data[pos + 1:]
ww, wh, whole = pgm(sys.argv[1])
w, h, region = pgm(sys.argv[2])
left, top, want_w, want_h = map(int, sys.argv[3:7])
out = open(sys.argv[2].replace(".pgm", ".cmp"), "w")
if abs(w - want_w) > 1 or abs(h - want_h) > 1:
    out.write("region is %dx%d, want %dx%d\n" % (w, h, want_w, want_h))
    sys.exit(1)
for y in range(h):
    if region[y * w:(y + 1) * w] != whole[(top + y) * ww + left:(top + y) * ww + left + w]:
        out.write("line %d of the region is not the whole page's line %d from %d\n" % (y, top + y, left))
        sys.exit(1)
PY
    [ "$FAILURES" -eq 0 ]
) || USB_FAILED=1

# --- network ------------------------------------------------------------------
. "$here/net_common.sh"
[ -n "${USB_FAILED:-}" ] && fail "USB part (see above)"
net_classic_and_quor

# check NAME CONFIG DEVICE IP PAGE-JSON : the area checker in the scanning
# namespace, every scan of IP giving the page PAGE-JSON.
check() {
    local name=$1 conf=$2 dev=$3 ip=$4 page=$5
    printf '{"%s": {"pages": [%s]}}\n' "$ip" "$page" > "$WORK/plan.json"
    mkdir -p "$WORK/tmp"
    local want
    want="{\"source\": \"Flatbed\", \"dpi\": 75, \"modes\": $MODES, \"area\": $AREA,
           \"pattern\": $(/usr/bin/python3 -c 'import json,sys; p=json.loads(sys.argv[1]); p["page"]=1; print(json.dumps(p))' "$page")}"
    (cd "$WORK" && exec ip netns exec "$NS_SCAN" env SANE_CONFIG_DIR="$WORK/$conf" \
        LD_LIBRARY_PATH="$TESSEL_BUILD_DIR/backend${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
        IMGFETCH_PLAN="$WORK/plan.json" IMGFETCH_LOG="$WORK/imgfetch.log" \
        IMGFETCH_SCANPAGE="$SCANPAGE" TMPDIR="$WORK/tmp" \
        timeout -k 5 300 "$PY" "$CHECK" --area "$dev" "$want" > "$WORK/$name.out" 2> "$WORK/$name.err") &
    local pid=$!
    RUN_PIDS+=("$pid")
    wait "$pid"
    verdict "$name" $?
}

# Pages larger than the area; one turned half round (the area is cut from
# the page as the user sees it).
check net-classic classic "$CLASSIC" 192.0.2.2 '{"width": 250, "height": 200}'
check net-classic-turned classic "$CLASSIC" 192.0.2.2 '{"width": 250, "height": 200, "rotate": 180}'
check net-quor quor "$QUOR" 192.0.2.3 '{"width": 250, "height": 200}'
finish
