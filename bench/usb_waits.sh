#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Waits a user feels with USB scanners, against the simulated scanners and the
# built libsane-tessel (best of REPS runs each, the two sides of a comparison
# taking turns):
#  - scanimage -A on every model, against the Quor model (target: within 2x);
#  - a scan whose scanner answers as a real one does (a read with nothing to
#    send waits for the host's time-out), against the same scan with the
#    simulator's idle reads failing at once, i.e. the simulator's own data
#    time (target: within that + 1 s). A flatbed page (MX3260, 300 dpi colour
#    Letter) and a 3-sheet feeder job (Office 4020: first page streamed, the rest cached).
#
# Usage: bench/usb_waits.sh BUILD_DIR WORK_DIR [REPS]
# Prints markdown table rows.
set -u
BUILD=${1:?usage: usb_waits.sh BUILD_DIR WORK_DIR [REPS]}
WORK=${2:?usage: usb_waits.sh BUILD_DIR WORK_DIR [REPS]}
REPS=${3:-3}
SRC=$(cd "$(dirname "$0")/.." && pwd)
SIM="$SRC/tests/sim/usb_scanner"
SCANPAGE="$BUILD/tests/sim/usb_scanner/scanpage"
for need in "$SCANPAGE" "$BUILD/backend/libsane-tessel.so.1"; do
    [ -e "$need" ] || { echo "not built: $need" >&2; exit 1; }
done

D="$WORK/waits"
mkdir -p "$D/sane" "$D/models" "$D/scantmp" "$D/simtmp"
echo tessel > "$D/sane/dll.conf"
sed "s|@TESSEL_MODEL_DIR@|$D/models|" "$SRC/backend/config/data/tessel.conf.in" > "$D/sane/tessel.conf"
cp "$SRC"/backend/config/data/*.cfg "$D/models/"
export SANE_CONFIG_DIR="$D/sane"
export LD_LIBRARY_PATH="$BUILD/backend${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export SIM_TMPDIR="$D/simtmp"
unset SCAN_ENABLE_DEMON DISPLAY

# once CONFIG-JSON SCANIMAGE-ARGS... : prints the wall time (s) of one run of
# scanimage with the simulated scanner; exits non-zero on a failure.
once() {
    local device=$1
    shift
    printf '{"scanpage": "%s", "devices": [%s]}\n' "$SCANPAGE" "$device" > "$D/sim.json"
    rm -rf "$D/out" && mkdir -p "$D/out"
    local start end
    start=$(date +%s.%N)
    (cd "$D/out" && TMPDIR="$D/scantmp" timeout -k 5 300 "$SIM/run-scanner.sh" "$D/sim.json" -- \
        scanimage -d tessel:libusb/001/002 "$@" > "$D/out.txt" 2> "$D/err.txt") || {
        echo "scanimage failed: $(grep -v '^\[usbscanner\]' "$D/err.txt" | tail -2 | tr '\n' ' ')" >&2
        return 1
    }
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

# pair DEVICE-A DEVICE-B SCANIMAGE-ARGS... : "best-A best-B" over REPS runs,
# A and B taking turns so that a change in the machine's load hits both.
pair() {
    local a=$1 b=$2
    shift 2
    local ba="" bb="" i t
    for i in $(seq 1 "$REPS"); do
        t=$(once "$a" "$@") || return 1
        if [ -z "$ba" ] || [ "$(echo "$t < $ba" | bc)" = 1 ]; then ba=$t; fi
        t=$(once "$b" "$@") || return 1
        if [ -z "$bb" ] || [ "$(echo "$t < $bb" | bc)" = 1 ]; then bb=$t; fi
    done
    printf '%.2f %.2f' "$ba" "$bb"
}

for model in mx3260 mx4010 office4020 mx5000; do
    read -r t quor <<< "$(pair "{\"model\": \"$model\"}" '{"model": "quor6000"}' -A)" || exit 1
    [ -n "$quor" ] || exit 1
    ratio=$(echo "scale=2; $t / $quor" | bc)
    verdict=MISSES
    [ "$(echo "$ratio <= 2" | bc)" = 1 ] && verdict=meets
    echo "| scanimage -A, $model via simulated USB | $t s | Quor 6000 $quor s | ${ratio}x ($verdict target <= 2x) |"
done

flatbed=(--format=pnm --source Flatbed --scan-resolution 300 --mode "24-bit Color" --original-size Letter -o page.pnm)
feeder=(--format=pnm --source ADF --scan-resolution 150 --mode "8-bit Grayscale" --original-size Letter --batch=p%d.pnm)
for case in "MX3260 300 dpi colour Letter|mx3260|flatbed" "Office 4020 feeder, 3 sheets|office4020|feeder"; do
    IFS='|' read -r label model args <<< "$case"
    declare -n argv=$args
    read -r real own <<< "$(pair "{\"model\": \"$model\", \"idle\": \"wait\"}" \
        "{\"model\": \"$model\", \"idle\": \"empty\"}" "${argv[@]}")" || exit 1
    [ -n "$own" ] || exit 1
    over=$(echo "$real - $own" | bc)
    verdict=MISSES
    [ "$(echo "$over <= 1" | bc)" = 1 ] && verdict=meets
    echo "| USB scan, $label, scanner with idle waits | $real s | simulator's own data time $own s | +$over s ($verdict target <= +1 s) |"
    unset -n argv
done
