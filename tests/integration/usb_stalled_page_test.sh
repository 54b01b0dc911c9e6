#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A scanner that stops sending inside the page, read by a front end with
# blocking reads (simple-scan and scanimage look at their Stop button or
# signal flag only between reads): every sane_read comes back within a
# second (GOOD with 0 bytes while nothing comes), and a cancel from another
# thread ends the scan within a second. The same page read poll-driven, as
# saned and xsane read it (non-blocking, through the session's read pump):
# every read answers at once, and the cancel from another thread wakes the
# poll and ends the scan within a second, after which the scanner gets its
# abort. One model for each way a page is read: raw strips in sane_read
# (MX3260), a compressed page streamed by a thread of its own (MX4010) and
# the Quor tagged stream (Quor 6000).
# That the device's own time-out still ends such a page with an I/O error
# (and not before it has run out) is usb_scan_faults' silent_in_page case.
. "$(dirname "$0")/usb_scan_common.sh"

CHECKER="$TESSEL_BUILD_DIR/tests/sim/sane_frontend/sane-conformance"
[ -x "$CHECKER" ] || { echo "not built: $CHECKER" >&2; exit 1; }

for run in mx3260:stall mx4010:stall quor6000:stall mx3260:poll-stall mx4010:poll-stall \
    quor6000:poll-stall; do
    model=$run
    how=${run#*:}
    sim_config "$WORK/$model.json" "{\"model\": \"${run%%:*}\", \"fault\": {\"kind\": \"timeout\", \"page\": 0}}"
    mkdir -p "$WORK/$model.dir"
    : > "$WORK/$model.log"
    (cd "$WORK/$model.dir" && exec env TMPDIR="$WORK/scantmp" timeout -k 5 120 \
        "$SIM_DIR/run-scanner.sh" "$WORK/$model.json" --log "$WORK/$model.log" -- \
        "$CHECKER" "$BACKEND_LIB" --"$how" libusb/001/002 > "$WORK/$model.out" 2> "$WORK/$model.err") &
    pid=$!
    RUN_PIDS+=("$pid")
    wait "$pid"
    RC=$?
    sed "s/^/$model: /" "$WORK/$model.out"
    [ "$RC" -eq 0 ] || fail "$model: checker exit $RC: $(grep -v '^\[usbscanner\]' "$WORK/$model.err" | tail -3 | tr '\n' ' ')"
    grep -q '^1 device(s) checked, 0 fault(s)$' "$WORK/$model.out" || fail "$model: faults reported"
    grep -q '^fault timeout: device stops sending' "$WORK/$model.log" || fail "$model: the page did not stall"
    grep -q '^cmd abort' "$WORK/$model.log" || fail "$model: the cancelled scan was not aborted"
done
left=$(find "$WORK/scantmp" -mindepth 1 | head -5)
[ -z "$left" ] || fail "files left in the page-cache directory: $left"

finish
