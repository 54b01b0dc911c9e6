# SPDX-License-Identifier: GPL-2.0-or-later
# Shared helpers of the end-to-end USB scan tests (sourced, not run).
# The real scanimage loads the real libsane-tessel through the SANE dll
# backend; the backend loads the real libusb-1.0, behind which umockdev and
# tests/sim/usb_scanner/usbscanner.py play the scanners.

set -u

: "${TESSEL_SOURCE_DIR:?TESSEL_SOURCE_DIR must be set}"
: "${TESSEL_BUILD_DIR:?TESSEL_BUILD_DIR must be set}"
SIM_DIR="$TESSEL_SOURCE_DIR/tests/sim/usb_scanner"
SCANPAGE="$TESSEL_BUILD_DIR/tests/sim/usb_scanner/scanpage"
BACKEND_LIB="$TESSEL_BUILD_DIR/backend/libsane-tessel.so.1"

for need in "$SCANPAGE" "$BACKEND_LIB"; do
    if [ ! -e "$need" ]; then
        echo "not built: $need" >&2
        exit 1
    fi
done
for prog in scanimage umockdev-wrapper; do
    command -v "$prog" > /dev/null || { echo "$prog is not installed" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/usb-scan-e2e.XXXXXX")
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
    rm -rf "$WORK"
}
trap cleanup EXIT

# A private SANE configuration that loads only this backend, and a backend
# configuration that names the sample feature files of the source tree.
mkdir -p "$WORK/sane" "$WORK/models" "$WORK/scantmp" "$WORK/simtmp"
echo tessel > "$WORK/sane/dll.conf"
sed "s|@TESSEL_MODEL_DIR@|$WORK/models|" \
    "$TESSEL_SOURCE_DIR/backend/config/data/tessel.conf.in" > "$WORK/sane/tessel.conf"
cp "$TESSEL_SOURCE_DIR"/backend/config/data/*.cfg "$WORK/models/"
export SANE_CONFIG_DIR="$WORK/sane"
export LD_LIBRARY_PATH="$TESSEL_BUILD_DIR/backend${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export SIM_TMPDIR="$WORK/simtmp"
unset SCAN_ENABLE_DEMON DISPLAY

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

# sim_config FILE DEVICE-JSON... : a simulator configuration with the devices.
sim_config() {
    local file=$1
    shift
    local IFS=,
    printf '{"scanpage": "%s", "devices": [%s]}\n' "$SCANPAGE" "$*" > "$file"
}

# scan NAME CONFIG LIMIT SCANIMAGE-ARGS...
# Runs scanimage (in $WORK/NAME.dir) with the simulated scanners, bounded by
# LIMIT seconds. Leaves NAME.out, NAME.err, NAME.log (the simulator's events)
# and sets RC. A time-out, a crash (signal) or a file left in the page-cache
# directory is a failure of its own.
scan() {
    local name=$1 config=$2 limit=$3
    shift 3
    mkdir -p "$WORK/$name.dir"
    : > "$WORK/$name.log"
    (cd "$WORK/$name.dir" && exec env TMPDIR="$WORK/scantmp" timeout -k 5 "$limit" \
        "$SIM_DIR/run-scanner.sh" "$config" --log "$WORK/$name.log" -- scanimage "$@" \
        > "$WORK/$name.out" 2> "$WORK/$name.err") &
    local pid=$!
    RUN_PIDS+=("$pid")
    wait "$pid"
    RC=$?
    if [ "$RC" -eq 124 ] || [ "$RC" -eq 137 ]; then
        fail "$name: scanimage did not finish within ${limit}s"
    elif [ "$RC" -gt 128 ]; then
        fail "$name: scanimage died with signal $((RC - 128))"
    fi
    if grep -q "Segmentation fault\|Aborted\|AddressSanitizer" "$WORK/$name.err"; then
        fail "$name: crash reported: $(grep -m1 "Segmentation fault\|Aborted\|AddressSanitizer" "$WORK/$name.err")"
    fi
    local left
    left=$(find "$WORK/scantmp" -mindepth 1 | head -5)
    if [ -n "$left" ]; then
        fail "$name: files left in the page-cache directory: $left"
        rm -rf "${WORK:?}/scantmp/"*
    fi
}

# The SANE status text a run ended with, as scanimage prints it.
expect_status() {
    local name=$1 text=$2
    if ! grep -q "$text" "$WORK/$name.err"; then
        fail "$name: expected \"$text\" (exit $RC); scanimage said: $(grep -v '^\[usbscanner\]' "$WORK/$name.err" | tail -3 | tr '\n' ' ')"
    fi
}

# check_image NAME FILE INDEX : compares FILE with the INDEX-th page (from 1)
# that the simulator sent in run NAME, with the geometry the scanner was asked
# for. Compressed pages are compared with the backend decoder's own decode of
# the bands the scanner sent, also exactly.
check_image() {
    local name=$1 file=$2 index=$3
    local line
    line=$(grep '^scan ' "$WORK/$name.log" | sed -n "${index}p")
    if [ -z "$line" ]; then
        fail "$name: the scanner sent no page $index"
        return
    fi
    local mode w h ox oy page compressed quality band
    mode=$(sed -n 's/.* mode=\([a-z]*\).*/\1/p' <<< "$line")
    w=$(sed -n 's/.* w=\([0-9]*\).*/\1/p' <<< "$line")
    h=$(sed -n 's/.* h=\([0-9]*\).*/\1/p' <<< "$line")
    ox=$(sed -n 's/.* ox=\([0-9]*\).*/\1/p' <<< "$line")
    oy=$(sed -n 's/.* oy=\([0-9]*\).*/\1/p' <<< "$line")
    page=$(sed -n 's/.* page=\([0-9]*\).*/\1/p' <<< "$line")
    compressed=$(sed -n 's/.* compressed=\([0-9]*\).*/\1/p' <<< "$line")
    quality=$(sed -n 's/.* quality=\([0-9]*\).*/\1/p' <<< "$line")
    band=$(sed -n 's/.* band=\([0-9]*\).*/\1/p' <<< "$line")
    local extra=()
    [ "$compressed" = 1 ] && extra=("$quality" "$band")
    if ! "$SCANPAGE" check "$file" "$mode" "$w" "$h" "$ox" "$oy" "$page" "${extra[@]}" \
            >> "$WORK/$name.check" 2>&1; then
        fail "$name: $(tail -1 "$WORK/$name.check")"
    fi
}

# The SANE name of the n-th simulated device (bus 001, device n + 1).
device_name() {
    printf 'tessel:libusb/001/%03d' $(($1 + 1))
}
