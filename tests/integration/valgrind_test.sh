#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Memory checks under valgrind (no definite leak, no invalid access):
#  - printer-autoconfig "ReportLevels" against the simulated printer's NPA
#    service on UDP, once per fault the printer can play; each run also ends
#    with the outcome a front end must see (exit 0, the loop-back packet
#    unless the printer said nothing at all, the supplies only when the reply
#    could be joined);
#  - scanimage scanning a page from a simulated USB scanner;
#  - the stand-in front end that dlopen()s the backend and drives every entry
#    point against each simulated USB scanner model.
set -u
: "${TESSEL_SOURCE_DIR:?TESSEL_SOURCE_DIR must be set}"
: "${TESSEL_BUILD_DIR:?TESSEL_BUILD_DIR must be set}"
command -v valgrind > /dev/null || { echo "valgrind is not installed" >&2; exit 1; }
FILTER="$TESSEL_BUILD_DIR/filter/printer-autoconfig"
CHECKER="$TESSEL_BUILD_DIR/tests/sim/sane_frontend/sane-conformance"
PRINTER="$TESSEL_SOURCE_DIR/tests/sim/npa_printer/npa_udp_printer.py"
for need in "$FILTER" "$CHECKER"; do
    [ -x "$need" ] || { echo "not built: $need" >&2; exit 1; }
done

# The scanner half reuses the USB scan helpers (work directory, private SANE
# configuration, simulator start, EXIT trap that stops peers by PID).
. "$TESSEL_SOURCE_DIR/tests/integration/usb_scan_common.sh"

VALGRIND=(valgrind --leak-check=full --keep-debuginfo=yes --errors-for-leak-kinds=definite --error-exitcode=1
          --num-callers=30 --suppressions="$TESSEL_SOURCE_DIR/tests/integration/valgrind.supp")

# vg_check NAME: the valgrind log of run NAME shows no error and no definite leak.
vg_check() {
    local log=$1
    if ! grep -q "ERROR SUMMARY: 0 errors" "$log"; then
        fail "$(basename "$log"): $(grep -m1 "ERROR SUMMARY" "$log")"
        grep -B2 -A25 -m3 "definitely lost in\|Invalid \(read\|write\)\|uninitialised" "$log" | head -80 >&2
    fi
}

# ---- printer-autoconfig against the NPA UDP printer, per fault ------------
# fault | supplies reported (1) or not (0)
faults=(none:1 duplicate:1 short:1 silent:0 truncated:0 malformed:0 badseq:0 reorder:0 hugelen:0 fail:0)
printf '#CUPS-COMMAND\nReportLevels\n' > "$WORK/levels.cmd"
for entry in "${faults[@]}"; do
    fault=${entry%%:*}
    want=${entry##*:}
    /usr/bin/python3 "$PRINTER" --bind 127.0.0.1 --fault "$fault" --pidfile "$WORK/printer.pid" \
        > "$WORK/printer-$fault.out" 2>&1 &
    ppid=$!
    RUN_PIDS+=("$ppid")
    for _ in $(seq 50); do
        grep -qs ready "$WORK/printer-$fault.out" && break
        sleep 0.1
    done
    grep -qs ready "$WORK/printer-$fault.out" || fail "printer ($fault) did not start"
    DEVICE_URI=socket://127.0.0.1 timeout -k 5 120 "${VALGRIND[@]}" --log-file="$WORK/vg-filter-$fault.log" \
        "$FILTER" 17 lp title 1 "" "$WORK/levels.cmd" > "$WORK/filter-$fault.out" 2> "$WORK/filter-$fault.err"
    rc=$?
    kill -TERM "$ppid" 2>/dev/null
    wait "$ppid" 2>/dev/null
    [ "$rc" -eq 0 ] || fail "filter ($fault): exit $rc"
    vg_check "$WORK/vg-filter-$fault.log"
    attr=$(grep -a '^ATTR: ' "$WORK/filter-$fault.err")
    if [ "$want" = 1 ]; then
        [ "$attr" = "$(grep -a '^ATTR: ' "$WORK/filter-none.err")" ] && [ -n "$attr" ] ||
            fail "filter ($fault): supplies not reported as without the fault: $attr"
        grep -q "marker-names='\"Black Toner\"','\"Imaging Drum\"','\"Waste Toner Bottle\"'" <<< "$attr" ||
            fail "filter ($fault): marker names: $attr"
    else
        [ -z "$attr" ] || fail "filter ($fault): reported supplies from a broken reply: $attr"
    fi
    grep -aq '^PPD: ' "$WORK/filter-$fault.err" && fail "filter ($fault): printed PPD defaults for ReportLevels"
    # A printer that answered nothing gets no loop-back bytes: they would
    # keep the socket back end waiting for a printer that is switched off.
    loopback=$(printf '\xa5\x00\x06\x40\x03\x04\x20\x20\x20' | xxd -p)
    [ "$fault" = silent ] && loopback=""
    [ "$(xxd -p "$WORK/filter-$fault.out")" = "$loopback" ] ||
        fail "filter ($fault): loop-back packet: $(xxd -p "$WORK/filter-$fault.out" | head -c 80)"
done

# ---- scanimage against a simulated USB scanner ------------------------------
# (an idle scanner leaves reads to the host's time-out, as a real one does)
sim_config "$WORK/one.json" '{"model": "mx4010"}'
mkdir -p "$WORK/vgscan.dir"
(cd "$WORK/vgscan.dir" && exec env TMPDIR="$WORK/scantmp" timeout -k 5 180 \
    "$SIM_DIR/run-scanner.sh" "$WORK/one.json" --log "$WORK/vgscan.log" -- \
    "${VALGRIND[@]}" --log-file="$WORK/vg-scanimage.log" scanimage -d "$(device_name 1)" \
    --format=pnm --source Flatbed --scan-resolution 75 --mode "8-bit Grayscale" \
    --original-size "Business Card" -o "$WORK/vgscan.pnm" > "$WORK/vgscan.out" 2> "$WORK/vgscan.err") &
pid=$!
RUN_PIDS+=("$pid")
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || fail "scanimage under valgrind: exit $rc: $(grep -v '^\[usbscanner\]' "$WORK/vgscan.err" | tail -2 | tr '\n' ' ')"
vg_check "$WORK/vg-scanimage.log"
[ -s "$WORK/vgscan.pnm" ] && check_image vgscan "$WORK/vgscan.pnm" 1

# ---- the stand-in front end over every simulated model ----------------------
# Idle reads fail at once here, so the drain after every cancel costs no
# 5 s time-out (the scanimage run above has those).
sim_config "$WORK/all.json" '{"model": "mx3260", "idle": "empty"}' '{"model": "mx4010", "idle": "empty"}' \
    '{"model": "office4020", "idle": "empty"}' '{"model": "mx5000", "idle": "empty"}' \
    '{"model": "quor6000", "idle": "empty"}'
mkdir -p "$WORK/vgconf.dir"
(cd "$WORK/vgconf.dir" && exec env TMPDIR="$WORK/scantmp" timeout -k 5 300 \
    "$SIM_DIR/run-scanner.sh" "$WORK/all.json" --log "$WORK/vgconf.log" -- \
    "${VALGRIND[@]}" --log-file="$WORK/vg-conformance.log" "$CHECKER" "$BACKEND_LIB" \
    --one-byte-limit 300 --chunks 1,7,4093,65537 > "$WORK/vgconf.out" 2> "$WORK/vgconf.err") &
pid=$!
RUN_PIDS+=("$pid")
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || fail "stand-in front end under valgrind: exit $rc: $(grep FAULT "$WORK/vgconf.out" | head -3)"
vg_check "$WORK/vg-conformance.log"
grep -q '^5 device(s) checked, 0 fault(s)$' "$WORK/vgconf.out" ||
    fail "stand-in front end: $(tail -1 "$WORK/vgconf.out")"
left=$(find "$WORK/scantmp" -mindepth 1 | head -5)
[ -z "$left" ] || fail "files left in the page-cache directory: $left"

finish
