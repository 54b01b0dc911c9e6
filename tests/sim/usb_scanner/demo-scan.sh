#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Scans one page from a simulated USB scanner into a file a person can open.
#   demo-scan.sh BUILD_DIR [OUTPUT.pnm] [MODEL] [MODE] [DPI]
# MODEL: mx3260 (default), mx4010, office4020, mx5000, quor6000;
# MODE: "24-bit Color" (default), "8-bit Grayscale", "1-bit Black & White".
# Uses a private SANE configuration that loads only libsane-tessel from
# BUILD_DIR; scanimage and umockdev-wrapper must be installed.
set -u
build=$(cd "${1:?usage: $0 BUILD_DIR [OUTPUT.pnm] [MODEL] [MODE] [DPI]}" && pwd)
out=${2:-$PWD/tessel-demo-scan.pnm}
model=${3:-mx3260}
mode=${4:-24-bit Color}
dpi=${5:-150}
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../.." && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/tessel-demo.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sane" "$work/sim" "$work/scan"
echo tessel > "$work/sane/dll.conf"
sed "s|@TESSEL_MODEL_DIR@|$src/backend/config/data|" "$src/backend/config/data/tessel.conf.in" \
    > "$work/sane/tessel.conf"
printf '{"scanpage": "%s", "devices": [{"model": "%s"}]}\n' \
    "$build/tests/sim/usb_scanner/scanpage" "$model" > "$work/scanner.json"

echo "Simulated scanners:"
SANE_CONFIG_DIR="$work/sane" LD_LIBRARY_PATH="$build/backend" SIM_TMPDIR="$work/sim" TMPDIR="$work/scan" \
    "$here/run-scanner.sh" "$work/scanner.json" -- scanimage -L 2>/dev/null
source=Flatbed
[ "$model" = office4020 ] || [ "$model" = mx5000 ] || [ "$model" = quor6000 ] && source=ADF
SANE_CONFIG_DIR="$work/sane" LD_LIBRARY_PATH="$build/backend" SIM_TMPDIR="$work/sim" TMPDIR="$work/scan" \
    timeout 300 "$here/run-scanner.sh" "$work/scanner.json" -- scanimage -d tessel:libusb:001:002 \
    --format=pnm --source "$source" --scan-resolution "$dpi" --mode "$mode" --original-size Letter \
    -o "$out" 2> "$work/err"
rc=$?
if [ $rc -ne 0 ]; then
    grep -v '^\[usbscanner\]' "$work/err" >&2
    echo "scan failed (exit $rc)" >&2
    exit $rc
fi
echo "Scanned one page ($model, $mode, $dpi dpi) into $out: $(head -c 20 "$out" | head -2 | tr '\n' ' ')"
