#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The built backend, loaded with dlopen as SANE's dll meta-backend loads it,
# checked over its entry points for every simulated USB scanner (both box
# kinds of the classic command sets and the Quor generation): descriptors,
# option values, GET/SET on active and inactive options, parameters before
# and after start, reads of 1 byte, odd sizes and 512 KiB giving the same
# page, cancel after the end and in the middle of a page.
. "$(dirname "$0")/usb_scan_common.sh"

CHECKER="$TESSEL_BUILD_DIR/tests/sim/sane_frontend/sane-conformance"
[ -x "$CHECKER" ] || { echo "not built: $CHECKER" >&2; exit 1; }

# An idle scanner fails a read at once: the session's drain after every
# cancel (a 5 s read time-out against a real scanner, covered by the other
# scan tests) would otherwise make up nearly all of the run.
sim_config "$WORK/all.json" '{"model": "mx3260", "idle": "empty"}' '{"model": "mx4010", "idle": "empty"}' \
    '{"model": "office4020", "idle": "empty"}' '{"model": "mx5000", "idle": "empty"}' \
    '{"model": "quor6000", "idle": "empty"}'

# scan() runs scanimage; the checker runs the same way, in its own directory.
mkdir -p "$WORK/conf.dir"
: > "$WORK/conf.log"
(cd "$WORK/conf.dir" && exec env TMPDIR="$WORK/scantmp" timeout -k 5 300 \
    "$SIM_DIR/run-scanner.sh" "$WORK/all.json" --log "$WORK/conf.log" -- \
    "$CHECKER" "$BACKEND_LIB" --one-byte-limit 20000 --chunks 1,7,4093,65537 > "$WORK/conf.out" 2> "$WORK/conf.err") &
pid=$!
RUN_PIDS+=("$pid")
wait "$pid"
RC=$?
cat "$WORK/conf.out"
[ "$RC" -eq 0 ] || fail "checker exit $RC: $(grep -v '^\[usbscanner\]' "$WORK/conf.err" | tail -3 | tr '\n' ' ')"
grep -q '^5 device(s) checked, 0 fault(s)$' "$WORK/conf.out" || fail "not every device passed"
for i in 1 2 3 4 5; do
    grep -q "^device libusb/001/$(printf %03d $((i + 1))) " "$WORK/conf.out" || fail "device $i not listed"
done
# Every page can be polled: a poll-driven reader gets each device's page in
# non-blocking mode, the same bytes as the blocking reads.
for i in 1 2 3 4 5; do
    grep -q "^libusb/001/$(printf %03d $((i + 1))): 1 poll-driven page(s)$" "$WORK/conf.out" ||
        fail "device $i: not 1 poll-driven page: $(grep "^libusb/001/$(printf %03d $((i + 1))):" "$WORK/conf.out")"
done
# Every check scanned: the simulator saw pages from each device.
[ "$(grep -c '^scan ' "$WORK/conf.log")" -ge 5 ] || fail "the scanners sent fewer pages than devices"
left=$(find "$WORK/scantmp" -mindepth 1 | head -5)
[ -z "$left" ] || fail "files left in the page-cache directory: $left"

finish
