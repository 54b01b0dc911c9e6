#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Scans from a simulated network scanner of the classic generation through
# the real scanimage: the backend runs the imgfetch stand-in with an argument
# vector, decodes the page files it writes (zlib or stored PXM, Dozezo bands
# at 1200 dpi), turns and enlarges them as the page descriptions and the
# requested resolution ask, and hands them out page by page. Every image
# scanimage writes must have the geometry of the expected page and exactly
# its pixels (Dozezo pages: within the decoder's bound).
. "$(dirname "$0")/net_common.sh"

netns_up 192.0.2.2
DEV="tessel:libnet/$(mac_of 0123456789AB)"
cat > "$WORK/sim.json" <<JSON
{"log": "$WORK/sim.log",
 "scanners": [{"ip": "192.0.2.2",
               "txt": {"IPADDRESS": "192.0.2.2", "MACUAA": "0123456789AB", "ADAPTERNAME": "Norvale MX4010",
                       "PRINTERVIDPID": "043D0227", "NPA_FAMILYID": "1 107", "OEMBYTE": "0"}}]}
JSON
sim_start "$WORK/sim.json"
sane_config conf mx4010.cfg 401

MODE_bw="1-bit Black & White"
MODE_gray="8-bit Grayscale"
MODE_color="24-bit Color"

# plan PAGE-JSON... : what the scanner holds for the next case (one job).
plan() {
    local IFS=,
    printf '{"192.0.2.2": {"runs": 1, "pages": [%s]}}\n' "$*" > "$WORK/plan.json"
    rm -f "$WORK/imgfetch.log"
}

# single NAME MODE DPI PAGE-JSON [netcheck/scanimage extras] : one page.
single() {
    local name=$1 mode=$2 dpi=$3 page=$4 orientation=${5:-Portrait}
    local ori=0
    [ "$orientation" = Landscape ] && ori=1
    local var="MODE_$mode"
    plan "$page"
    run "$name" conf 60 -d "$DEV" --format=pnm -o "$WORK/$name.pnm" --mode "${!var}" \
        --scan-resolution "$dpi" --orientation "$orientation"
    expect_rc0 "$name" || return
    check_page "$name" "$WORK/$name.pnm" 0 0 --dpi "$dpi" --orientation "$ori"
}

# --- single pages: storage, colour depth, enlargement -----------------------
single gray-zlib gray 300 '{"width": 64, "height": 48}'
args=$(tool_args 0)
for want in "--ip-address=192.0.2.2" "--interface=any" "--profile-name=Scan" \
            "--resolution=300" "--mode=1" "--contrast=0" "--scan-both-sides=0" "--compression=2" \
            "--type=3" "--debug" "--text-mode=0"; do
    grep -qxF -- "$want" <<< "$args" || fail "gray-zlib: the tool did not get $want: $(echo $args)"
done
grep -qx -- "--filename=$WORK/pages/.*/Scanscan.pxm" <<< "$args" \
    || fail "gray-zlib: page file not inside the page directory: $(grep filename <<< "$args")"
grep -q -- "--json-profile" <<< "$args" && fail "gray-zlib: a classic scanner got a JSON profile"

single bw-stored bw 300 '{"width": 64, "height": 40, "store": "stored"}'
args=$(tool_args 0)
grep -qx -- "--mode=0" <<< "$args" || fail "bw-stored: --mode=0 missing"
grep -q -- "--contrast" <<< "$args" && fail "bw-stored: a 1-bit scan got --contrast"

single color-double color 300 '{"width": 40, "height": 24, "dpi": 150}'
single gray-200-to-300 gray 300 '{"width": 40, "height": 30, "dpi": 200}'
single color-higher-file color 150 '{"width": 48, "height": 32, "dpi": 300}'

# --- rotation of every colour depth by every angle ------------------------
for mode in bw gray color; do
    for angle in 90 180 270; do
        single "turn-$mode-$angle" "$mode" 300 "{\"width\": 48, \"height\": 32, \"rotate\": $angle}"
    done
done
# Landscape turns quarter turns the other way round, in every depth.
for mode in bw gray color; do
    for angle in 90 180 270; do
        single "turn-$mode-$angle-landscape" "$mode" 300 \
            "{\"width\": 48, \"height\": 32, \"rotate\": $angle}" Landscape
    done
done
# turned first, then enlarged
single turn-enlarge color 300 '{"width": 40, "height": 16, "rotate": 90, "dpi": 150}'

# --- Dozezo bands at 1200 dpi ---------------------------------------------
single dozezo-gray gray 1200 '{"width": 100, "height": 44, "store": "dozezo", "quality": 80, "band": 16}'
args=$(tool_args 0)
grep -qx -- "--compression=6" <<< "$args" && grep -qx -- "--type=4" <<< "$args" \
    || fail "dozezo-gray: 1200 dpi scans ask for compression 6, type 4: $(echo $args)"
single dozezo-color color 1200 '{"width": 100, "height": 44, "store": "dozezo", "quality": 80, "band": 16}'

# --- feeder and duplex jobs, page by page ---------------------------------
# job NAME MODE SCANIMAGE-ARGS... : a batch; pages go to NAME-N.pnm.
job() {
    local name=$1 mode=$2 count=$3
    shift 3
    local var="MODE_$mode"
    run "$name" conf 120 -d "$DEV" --format=pnm --batch="$WORK/$name-%d.pnm" --mode "${!var}" \
        --scan-resolution 300 "$@"
    grep -q "Batch terminated, $count pages scanned" "$WORK/$name.err" \
        || fail "$name: expected $count pages: $(tail -3 "$WORK/$name.err" | tr '\n' ' ')"
    [ -e "$WORK/$name-$((count + 1)).pnm" ] && fail "$name: more pages than the job had"
    [ "$(tool_runs)" -eq 1 ] || fail "$name: the tool scanned $(tool_runs) times for one job"
    local i
    for i in $(seq "$count"); do
        check_page "$name" "$WORK/$name-$i.pnm" 0 $((i - 1)) --dpi 300
    done
}

plan '{"width": 64, "height": 48}' '{"width": 64, "height": 48, "rotate": 90}' \
     '{"width": 32, "height": 24, "dpi": 150}' '{"width": 64, "height": 48, "store": "stored"}'
job feeder color 4 --source "Multiple Pages"
grep -qx -- "--scan-both-sides=0" <<< "$(tool_args 0)" || fail "feeder: --scan-both-sides=0 missing"

# Both sides apply to the feeder: chosen as the source "ADF Duplex", or with
# scan-both-sides once the feeder (in its earlier spelling too) is the source.
plan '{"width": 64, "height": 48}' '{"width": 64, "height": 48, "rotate": 180}'
job duplex gray 2 --source "Multiple Pages" --scan-both-sides=yes
grep -qx -- "--scan-both-sides=1" <<< "$(tool_args 0)" || fail "duplex: --scan-both-sides=1 missing"
plan '{"width": 64, "height": 48}' '{"width": 64, "height": 48, "rotate": 180}'
job duplex-source gray 2 --source "ADF Duplex"
grep -qx -- "--scan-both-sides=1" <<< "$(tool_args 0)" || fail "duplex-source: --scan-both-sides=1 missing"

plan '{"width": 64, "height": 40}' '{"width": 64, "height": 40, "rotate": 270}' '{"width": 64, "height": 40, "store": "stored"}'
job feeder-bw bw 3 --source "Multiple Pages"

# --- failures ---------------------------------------------------------------
# The tool fails (no paper): the scan ends without an image, nothing stays.
printf '{"192.0.2.2": {"runs": 0}}\n' > "$WORK/plan.json"
rm -f "$WORK/imgfetch.log"
run tool-fails conf 60 -d "$DEV" --format=pnm -o "$WORK/tool-fails.pnm"
[ "$RC" -ne 0 ] || fail "tool-fails: scanimage reported success"
grep -q "sane_start: Operation was cancel" "$WORK/tool-fails.err" \
    || fail "tool-fails: expected a cancelled start: $(tail -2 "$WORK/tool-fails.err" | tr '\n' ' ')"

# A slow scan (the tool takes a minute): Ctrl-C in scanimage, whose handler
# calls sane_cancel while sane_start waits for the tool, stops the tool and
# ends the scan at once; the job's directory goes with it (the page
# directory must be empty).
printf '{"192.0.2.2": {"runs": 1, "delay": 60}}\n' > "$WORK/plan.json"
rm -f "$WORK/imgfetch.log" "$WORK/slow.pid"
mkdir -p "$WORK/slow.dir"
(cd "$WORK/slow.dir" && exec ip netns exec "$NS_SCAN" env SANE_CONFIG_DIR="$WORK/conf" \
    LD_LIBRARY_PATH="$TESSEL_BUILD_DIR/backend${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    IMGFETCH_PLAN="$WORK/plan.json" IMGFETCH_LOG="$WORK/imgfetch.log" TMPDIR="$WORK/tmp" \
    timeout -k 5 90 sh -c 'echo $$ > "$0"; exec scanimage "$@"' "$WORK/slow.pid" -d "$DEV" \
    --format=pnm > "$WORK/slow.out" 2> "$WORK/slow.err") &
runner=$!
RUN_PIDS+=("$runner")
for i in $(seq 1 300); do
    grep -q '"waiting"' "$WORK/imgfetch.log" 2>/dev/null && break
    sleep 0.05
done
tool=$("$PY" -c 'import json,sys
print(next(json.loads(l)["pid"] for l in open(sys.argv[1]) if "waiting" in l))' "$WORK/imgfetch.log" 2>/dev/null)
if [ -z "$tool" ]; then
    fail "slow-tool: the tool never started"
else
    t0=$(date +%s%N)
    kill -INT "$(cat "$WORK/slow.pid")"
    wait "$runner"
    RC=$?
    ms=$(( ($(date +%s%N) - t0) / 1000000 ))
    echo "slow-tool: exit $RC, $ms ms after SIGINT"
    [ "$RC" -ne 124 ] && [ "$RC" -ne 137 ] || fail "slow-tool: scanimage waited for the tool"
    [ "$ms" -le 2000 ] || fail "slow-tool: the scan ended $ms ms after SIGINT"
    kill -0 "$tool" 2>/dev/null && fail "slow-tool: the tool (pid $tool) still runs"
    grep -q "sane_start: Operation was cancel" "$WORK/slow.err" \
        || fail "slow-tool: expected a cancelled start: $(tail -2 "$WORK/slow.err" | tr '\n' ' ')"
    left=$(find "$WORK/pages" -mindepth 1 2>/dev/null | head -5)
    [ -z "$left" ] || fail "slow-tool: the job's files were left: $left"
fi

# A page file that is not a PXM page: the scan fails cleanly, and the next
# scan works again.
cat > "$WORK/plan.json" <<JSON
{"192.0.2.2": {"runs": 1, "pages": [{"width": 0, "height": 0}]}}
JSON
rm -f "$WORK/imgfetch.log"
run bad-page conf 60 -d "$DEV" --format=pnm -o "$WORK/bad-page.pnm"
[ "$RC" -ne 0 ] || fail "bad-page: a malformed page was accepted"
grep -q "sane_start: Error during device I/O" "$WORK/bad-page.err" \
    || fail "bad-page: expected an I/O error: $(tail -2 "$WORK/bad-page.err" | tr '\n' ' ')"
single after-bad-page gray 150 '{"width": 16, "height": 8}'

# Pages larger than the scan asked for end the scan with an I/O error before
# anything that size is allocated: a 40 x 40 page declared at 1 dpi for a
# 1200 dpi scan (a 48000 x 48000 enlargement), and a page far larger than any
# sheet at its resolution.
for case in '1dpi|gray|1200|{"width": 40, "height": 40, "dpi": 1}' \
            'huge|color|150|{"width": 8000, "height": 8, "dpi": 150, "store": "stored"}'; do
    IFS='|' read -r name mode dpi page <<< "$case"
    var="MODE_$mode"
    plan "$page"
    run "oversize-$name" conf 60 -d "$DEV" --format=pnm -o "$WORK/oversize-$name.pnm" \
        --mode "${!var}" --scan-resolution "$dpi"
    [ "$RC" -ne 0 ] || fail "oversize-$name: the page was accepted"
    grep -q "sane_start: Error during device I/O" "$WORK/oversize-$name.err" \
        || fail "oversize-$name: expected an I/O error: $(tail -2 "$WORK/oversize-$name.err" | tr '\n' ' ')"
done
single after-oversize gray 150 '{"width": 16, "height": 8}'

finish
