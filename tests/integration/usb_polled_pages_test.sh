#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Every kind of USB page read as saned and xsane read it (non-blocking, each
# read after poll() on the select descriptor) gives the same bytes as the same
# page read with blocking reads: plain strips (MX3260 grey), 1-bit pages
# (MX4010 line art), the Quor tagged stream (Quor 6000 colour), and a feeder
# job whose later pages come from the page cache (MX5000 grey, Office 4020
# compressed colour); and a part of a page (the area's cut keeps every byte of
# it once, in order, MX3260 colour). Each job is read blocking from one
# simulated scanner and poll-driven from a second one of the same model.
# A Quor feeder job, whose later pages the session hands out from the same
# tagged stream after a start without the device, is read with blocking reads
# from one scanner (one more read after each page's end, which must stay at
# the end and leave the next page whole to the next start) and poll-driven
# from a second one; every page of both is checked exactly against the page
# the scanner sent, and its parameters say last_frame 1 (a page is one frame,
# whether or not another page of the job follows).
. "$(dirname "$0")/usb_scan_common.sh"

CHECKER="$TESSEL_BUILD_DIR/tests/sim/sane_frontend/sane-conformance"
[ -x "$CHECKER" ] || { echo "not built: $CHECKER" >&2; exit 1; }

# model mode source pages [area in mm]
cases=("mx3260 Gray Flatbed 1" "mx4010 Lineart Flatbed 1" "quor6000 Color Flatbed 1"
       "mx5000 Gray ADF 2" "office4020 Color ADF 2" "mx3260 Color Flatbed 1 12.5,20,61,47")
for c in "${cases[@]}"; do
    set -- $c
    model=$1 mode=$2 source=$3 pages=$4
    area=()
    [ -n "${5:-}" ] && area=(--area "$5")
    name="$model-$mode${5:+-area}"
    device="{\"model\": \"$model\", \"idle\": \"empty\""
    [ "$source" = ADF ] && device="$device, \"adf\": \"loaded\", \"pages\": $pages"
    device="$device}"
    sim_config "$WORK/$name.json" "$device" "$device"
    mkdir -p "$WORK/$name.dir"
    : > "$WORK/$name.log"
    (cd "$WORK/$name.dir" && exec env TMPDIR="$WORK/scantmp" timeout -k 5 300 \
        "$SIM_DIR/run-scanner.sh" "$WORK/$name.json" --log "$WORK/$name.log" -- \
        "$CHECKER" "$BACKEND_LIB" "${area[@]}" --polled libusb/001/002 libusb/001/003 "$mode" "$source" "$pages" \
        > "$WORK/$name.out" 2> "$WORK/$name.err") &
    pid=$!
    RUN_PIDS+=("$pid")
    wait "$pid"
    RC=$?
    sed "s/^/$name: /" "$WORK/$name.out"
    [ "$RC" -eq 0 ] || fail "$name: checker exit $RC: $(grep '^FAULT' "$WORK/$name.out" | head -3 | tr '\n' ' ') $(grep -v '^\[usbscanner\]' "$WORK/$name.err" | tail -2 | tr '\n' ' ')"
    for p in $(seq 1 "$pages"); do
        grep -q "^libusb/001/003 $mode $source page $p: [1-9][0-9]* bytes poll-driven, the same as blocking$" \
            "$WORK/$name.out" || fail "$name: page $p not the same poll-driven"
    done
    # Both scanners scanned, in the mode asked for.
    [ "$(grep -c '^scan ' "$WORK/$name.log")" -ge 2 ] || fail "$name: the scanners sent fewer than two jobs"
    if [ "$source" = ADF ]; then
        # One start command per job: the later pages were handed out from the page cache.
        [ "$(grep -c '^cmd start' "$WORK/$name.log")" -eq 2 ] ||
            fail "$name: $(grep -c '^cmd start' "$WORK/$name.log") start commands for two jobs (pages not cached)"
    fi
done
name=quor6000-job
job='{"model": "quor6000", "idle": "empty", "adf": "loaded", "pages": 2}'
sim_config "$WORK/$name.json" "$job" "$job"
mkdir -p "$WORK/$name.dir" "$WORK/$name.pages"
: > "$WORK/$name.log"
(cd "$WORK/$name.dir" && exec env TMPDIR="$WORK/scantmp" timeout -k 5 300 \
    "$SIM_DIR/run-scanner.sh" "$WORK/$name.json" --log "$WORK/$name.log" -- \
    "$CHECKER" "$BACKEND_LIB" --save "$WORK/$name.pages" --polled libusb/001/002 libusb/001/003 \
    Gray ADF 2 > "$WORK/$name.out" 2> "$WORK/$name.err") &
pid=$!
RUN_PIDS+=("$pid")
wait "$pid"
RC=$?
sed "s/^/$name: /" "$WORK/$name.out"
[ "$RC" -eq 0 ] || fail "$name: checker exit $RC: $(grep '^FAULT' "$WORK/$name.out" | head -3 | tr '\n' ' ') $(grep -v '^\[usbscanner\]' "$WORK/$name.err" | tail -2 | tr '\n' ' ')"
grep -q '^2 device(s) checked, 0 fault(s)$' "$WORK/$name.out" || fail "$name: the checker did not check both jobs"
[ "$(grep -c '^cmd start' "$WORK/$name.log")" -eq 2 ] || fail "$name: not one start command for each job"
# The blocking job was read first: its pages are the scanner's first two.
for p in 1 2; do
    for kind in b p; do
        index=$p
        [ "$kind" = p ] && index=$((p + 2))
        if [ -f "$WORK/$name.pages/$kind$p.pnm" ]; then
            check_image "$name" "$WORK/$name.pages/$kind$p.pnm" "$index"
        else
            fail "$name: page $kind$p missing"
        fi
    done
done

left=$(find "$WORK/scantmp" -mindepth 1 | head -5)
[ -z "$left" ] || fail "files left in the page-cache directory: $left"

finish
