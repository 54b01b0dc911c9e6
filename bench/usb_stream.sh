#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# How a USB page reaches the front end, on every simulated model: a 300 dpi
# colour Letter page from the flatbed through the built libsane-tessel
# (loaded as SANE's dll backend loads it), the scanner answering as a real
# one does (idle reads wait for the host's time-out). Best of REPS runs:
#  - sane_start (target: <= 0.5 s after the scanner has taken the job; the
#    start includes the status, lock and start commands, and the time the
#    simulator takes to make the page before its start reply can be read,
#    which is measured alone and taken off);
#  - first data: from the sane_start call to the first read with bytes;
#  - whole page: from the sane_start call to the end of the page;
#  - cancel: from sane_cancel in another thread, 0.1 s after the first
#    bytes of a second page, to the end of the waiting sane_read (abort,
#    drain and unlock included; target <= 1 s);
#  - Ctrl-C through saned: SIGINT to scanimage (net backend) inside the page
#    until it has ended (target <= 2 s; needs saned).
#  - a 3-sheet feeder job (Office 4020, MX5000): sane_start, first data and
#    the end of the first page, whose last read waits for the rest of the
#    job (the later pages go into the page cache);
#  - the same page read as saned and xsane read it (non-blocking, each read
#    after poll() on the select descriptor, through the session's read
#    pump): whole page against the blocking read's, and a cancel from
#    another thread while the reader waits in poll() (target <= 1 s);
#  - a page whose scanner stops sending half way (sane-conformance --stall):
#    the longest blocking sane_read while nothing comes (front ends with
#    blocking reads look at their Stop button between reads) and a cancel
#    from another thread to the end of the waiting read (targets <= 1 s).
#
# Usage: bench/usb_stream.sh BUILD_DIR WORK_DIR [REPS]
# Prints markdown table rows.
set -u
BUILD=${1:?usage: usb_stream.sh BUILD_DIR WORK_DIR [REPS]}
WORK=${2:?usage: usb_stream.sh BUILD_DIR WORK_DIR [REPS]}
REPS=${3:-3}
SRC=$(cd "$(dirname "$0")/.." && pwd)
SIM="$SRC/tests/sim/usb_scanner"
SCANPAGE="$BUILD/tests/sim/usb_scanner/scanpage"
TIMING="$BUILD/bench/scan_timing"
LIB="$BUILD/backend/libsane-tessel.so.1"
CHECKER="$BUILD/tests/sim/sane_frontend/sane-conformance"
for need in "$SCANPAGE" "$TIMING" "$LIB" "$CHECKER"; do
    [ -e "$need" ] || { echo "not built: $need" >&2; exit 1; }
done

D="$WORK/stream"
mkdir -p "$D/sane" "$D/models" "$D/scantmp" "$D/simtmp"
sed "s|@TESSEL_MODEL_DIR@|$D/models|" "$SRC/backend/config/data/tessel.conf.in" > "$D/sane/tessel.conf"
cp "$SRC"/backend/config/data/*.cfg "$D/models/"
export SANE_CONFIG_DIR="$D/sane"
export SIM_TMPDIR="$D/simtmp"
unset SCAN_ENABLE_DEMON DISPLAY

declare -A blocking_page  # model -> whole page with blocking reads, ms

# min A B: the smaller of two numbers (either may be empty).
min() {
    if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc)" = 1 ]; then echo "$2"; else echo "$1"; fi
}

for model in mx3260 mx4010 office4020 mx5000 quor6000; do
    printf '{"scanpage": "%s", "devices": [{"model": "%s", "idle": "wait", "adf": "none", "sources": [{"type": 1, "width": 10200, "height": 14028, "resolutions": [75, 150, 200, 300, 600]}]}]}\n' \
        "$SCANPAGE" "$model" > "$D/sim.json"
    start="" first="" page="" cancel="" status=""
    for i in $(seq 1 "$REPS"); do
        : > "$D/sim.log"
        (cd "$D" && TMPDIR="$D/scantmp" timeout -k 5 300 "$SIM/run-scanner.sh" "$D/sim.json" --log "$D/sim.log" -- \
            "$TIMING" "$LIB" libusb/001/002 300 > "$D/out.txt" 2> "$D/err.txt") || {
            echo "| USB page timing, $model | failed: $(grep -v '^\[usbscanner\]' "$D/err.txt" | tail -2 | tr '\n' ' ') | | |"
            continue 2
        }
        line=$(grep '^start_ms=' "$D/out.txt")
        start=$(min "$start" "$(sed -n 's/.*start_ms=\([0-9]*\).*/\1/p' <<< "$line")")
        first=$(min "$first" "$(sed -n 's/.*first_ms=\([0-9]*\).*/\1/p' <<< "$line")")
        page=$(min "$page" "$(sed -n 's/.*page_ms=\([0-9]*\).*/\1/p' <<< "$line")")
        cancel=$(min "$cancel" "$(sed -n 's/.*cancel_ms=\([0-9]*\).*/\1/p' <<< "$line")")
        status=$(sed -n 's/.*cancel_status=\([0-9]*\).*/\1/p' <<< "$line")
    done
    # The simulator makes the whole page (scanpage) before its start reply
    # can be read; a real scanner answers at once. That time, measured here
    # alone, is the part of the start that is the simulator's.
    scan=$(grep '^scan ' "$D/sim.log" | head -1)
    arg() { sed -n "s/.* $1=\([0-9a-z]*\).*/\1/p" <<< "$scan"; }
    gen_args=(raw "$(arg mode)" "$(arg w)" "$(arg h)" "$(arg ox)" "$(arg oy)" "$(arg page)")
    [ "$(arg compressed)" = 1 ] && gen_args=(dozezo "${gen_args[@]:1}" "$(arg quality)" "$(arg band)")
    gen=""
    for i in $(seq 1 "$REPS"); do
        t0=$(date +%s%N)
        "$SCANPAGE" "${gen_args[@]}" > /dev/null
        gen=$(min "$gen" $(( ($(date +%s%N) - t0) / 1000000 )))
    done
    taken=$((start - gen))
    blocking_page[$model]=$page
    # Ctrl-C in scanimage scanning through saned (net backend), inside the page.
    ctrlc="n/a (no saned)"
    if command -v saned > /dev/null; then
        ctrlc=""
        for i in $(seq 1 "$REPS"); do
            r=$(bash "$SRC/tests/sim/sane_frontend/saned-interrupt.sh" "$BUILD" "$D" "$model" 2> /dev/null) ||
                { ctrlc="failed"; break; }
            ctrlc=$(min "$ctrlc" "$(sed -n 's/.*, \([0-9]*\) ms after SIGINT.*/\1/p' <<< "$r")")
        done
    fi
    verdict=meets
    [ "$taken" -le 500 ] && [ "$cancel" -le 1000 ] || verdict=MISSES
    case $ctrlc in
    [0-9]*) [ "$ctrlc" -le 2000 ] || verdict=MISSES ;;
    esac
    # SANE_STATUS_CANCELLED is 2.
    [ "$status" = 2 ] || verdict="MISSES (the cancelled read gave status $status)"
    echo "| USB page timing, $model 300 dpi colour Letter | start $start ms (simulator's page making $gen ms: $taken ms after), first data $first ms, whole page $page ms; cancel $cancel ms; Ctrl-C through saned $ctrlc ms | start <= 500 ms after the scanner took the job, cancel <= 1000 ms, Ctrl-C through saned <= 2000 ms | $verdict |"
done

for model in mx3260 mx4010 office4020 mx5000 quor6000; do
    [ -n "${blocking_page[$model]:-}" ] || continue
    printf '{"scanpage": "%s", "devices": [{"model": "%s", "idle": "wait", "adf": "none", "sources": [{"type": 1, "width": 10200, "height": 14028, "resolutions": [75, 150, 200, 300, 600]}]}]}\n' \
        "$SCANPAGE" "$model" > "$D/sim.json"
    page="" cancel="" status=""
    for i in $(seq 1 "$REPS"); do
        (cd "$D" && TMPDIR="$D/scantmp" timeout -k 5 300 "$SIM/run-scanner.sh" "$D/sim.json" --log "$D/sim.log" -- \
            "$TIMING" "$LIB" libusb/001/002 300 Flatbed poll > "$D/out.txt" 2> "$D/err.txt") || {
            echo "| USB page read poll-driven, $model | failed: $(grep -v '^\[usbscanner\]' "$D/err.txt" | tail -2 | tr '\n' ' ') | | |"
            continue 2
        }
        line=$(grep '^start_ms=' "$D/out.txt")
        page=$(min "$page" "$(sed -n 's/.*page_ms=\([0-9]*\).*/\1/p' <<< "$line")")
        cancel=$(min "$cancel" "$(sed -n 's/.*cancel_ms=\([0-9]*\).*/\1/p' <<< "$line")")
        status=$(sed -n 's/.*cancel_status=\([0-9]*\).*/\1/p' <<< "$line")
    done
    verdict=meets
    [ "$(echo "$page <= 1.2 * ${blocking_page[$model]}" | bc)" = 1 ] && [ "$cancel" -le 1000 ] || verdict=MISSES
    [ "$status" = 2 ] || verdict="MISSES (the cancelled read gave status $status)"
    echo "| USB page read poll-driven, $model 300 dpi colour Letter | whole page $page ms (blocking reads ${blocking_page[$model]} ms); cancel while polling $cancel ms | whole page <= 1.2 x blocking, cancel <= 1000 ms | $verdict |"
done

for model in office4020 mx5000; do
    printf '{"scanpage": "%s", "devices": [{"model": "%s", "idle": "wait", "pages": 3}]}\n' \
        "$SCANPAGE" "$model" > "$D/feeder.json"
    start="" first="" page=""
    for i in $(seq 1 "$REPS"); do
        (cd "$D" && TMPDIR="$D/scantmp" timeout -k 5 300 "$SIM/run-scanner.sh" "$D/feeder.json" --log "$D/feeder.log" -- \
            "$TIMING" "$LIB" libusb/001/002 300 ADF > "$D/out.txt" 2> "$D/err.txt") || {
            echo "| USB feeder job, $model | failed: $(grep -v '^\[usbscanner\]' "$D/err.txt" | tail -2 | tr '\n' ' ') | | |"
            continue 2
        }
        line=$(grep '^start_ms=' "$D/out.txt")
        start=$(min "$start" "$(sed -n 's/.*start_ms=\([0-9]*\).*/\1/p' <<< "$line")")
        first=$(min "$first" "$(sed -n 's/.*first_ms=\([0-9]*\).*/\1/p' <<< "$line")")
        page=$(min "$page" "$(sed -n 's/.*page_ms=\([0-9]*\).*/\1/p' <<< "$line")")
    done
    # The simulator makes the job's pages before its start reply; the first
    # band follows the start at once.
    verdict=meets
    [ "$first" -le $((start + 100)) ] || verdict=MISSES
    echo "| USB feeder job, $model 3 sheets 300 dpi colour Letter | start $start ms (the simulator's page making included), first data $first ms, first page ended $page ms (after the whole job was read) | first data <= start + 100 ms | $verdict |"
done

for model in mx3260 mx4010 office4020 mx5000 quor6000; do
    printf '{"scanpage": "%s", "devices": [{"model": "%s", "idle": "wait", "fault": {"kind": "timeout", "page": 0}}]}\n' \
        "$SCANPAGE" "$model" > "$D/stall.json"
    read_ms="" cancel_ms=""
    for i in $(seq 1 "$REPS"); do
        (cd "$D" && TMPDIR="$D/scantmp" timeout -k 5 120 "$SIM/run-scanner.sh" "$D/stall.json" --log "$D/stall.log" -- \
            "$CHECKER" "$LIB" --stall libusb/001/002 > "$D/stall.txt" 2> "$D/stall.err") || {
            echo "| USB stalled page, $model | failed: $(grep '^FAULT' "$D/stall.txt" | head -2 | tr '\n' ' ') | | |"
            continue 2
        }
        line=$(grep 'empty reads' "$D/stall.txt")
        read_ms=$(min "$read_ms" "$(sed -n 's/.*(longest \([0-9]*\) ms).*/\1/p' <<< "$line")")
        cancel_ms=$(min "$cancel_ms" "$(sed -n 's/.*ended \([0-9]*\) ms after the cancel.*/\1/p' <<< "$line")")
    done
    verdict=meets
    [ "$read_ms" -le 1000 ] && [ "$cancel_ms" -le 1000 ] || verdict=MISSES
    echo "| USB stalled page, $model (grey, lowest resolution) | longest blocking read while nothing comes $read_ms ms; cancel $cancel_ms ms | read <= 1000 ms, cancel <= 1000 ms | $verdict |"
done
