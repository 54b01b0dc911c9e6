#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Peak resident memory of scanimage reading one 600-dpi colour Letter page
# from the simulated USB scanner (Dozezo-compressed, 32-line bands) through
# the built libsane-tessel, against decoded page + coded page + 64 MiB.
#
# Usage: bench/scanimage_rss.sh BUILD_DIR WORK_DIR
# Prints one markdown table row.
set -u
BUILD=${1:?usage: scanimage_rss.sh BUILD_DIR WORK_DIR}
WORK=${2:?usage: scanimage_rss.sh BUILD_DIR WORK_DIR}
SRC=$(cd "$(dirname "$0")/.." && pwd)
SIM="$SRC/tests/sim/usb_scanner"
SCANPAGE="$BUILD/tests/sim/usb_scanner/scanpage"
for need in "$SCANPAGE" "$BUILD/backend/libsane-tessel.so.1" /usr/bin/time; do
    [ -e "$need" ] || { echo "not built or not installed: $need" >&2; exit 1; }
done

D="$WORK/rss"
mkdir -p "$D/sane" "$D/models" "$D/scantmp" "$D/simtmp"
echo tessel > "$D/sane/dll.conf"
sed "s|@TESSEL_MODEL_DIR@|$D/models|" "$SRC/backend/config/data/tessel.conf.in" > "$D/sane/tessel.conf"
cp "$SRC"/backend/config/data/*.cfg "$D/models/"
printf '{"scanpage": "%s", "devices": [{"model": "office4020", "quality": 80, "band_height": 32}]}\n' \
    "$SCANPAGE" > "$D/sim.json"

export SANE_CONFIG_DIR="$D/sane"
export LD_LIBRARY_PATH="$BUILD/backend${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export SIM_TMPDIR="$D/simtmp"
unset SCAN_ENABLE_DEMON DISPLAY

(cd "$D" && TMPDIR="$D/scantmp" timeout -k 5 600 "$SIM/run-scanner.sh" "$D/sim.json" --log "$D/sim.log" -- \
    /usr/bin/time -f 'maxrss_kib=%M wall=%e' -o "$D/time.txt" \
    scanimage -d tessel:libusb/001/002 --format=pnm --source Flatbed --scan-resolution 600 \
    --mode "24-bit Color" --original-size Letter -o "$D/page.pnm" > "$D/out.txt" 2> "$D/err.txt")
rc=$?
if [ "$rc" -ne 0 ] || [ ! -s "$D/time.txt" ]; then
    echo "scanimage failed (exit $rc):" >&2
    grep -v '^\[usbscanner\]' "$D/err.txt" | tail -5 >&2
    exit 1
fi
rss=$(sed -n 's/.*maxrss_kib=\([0-9]*\).*/\1/p' "$D/time.txt")
wall=$(sed -n 's/.*wall=\([0-9.]*\).*/\1/p' "$D/time.txt")
line=$(grep '^scan ' "$D/sim.log" | head -1)
w=$(sed -n 's/.* w=\([0-9]*\).*/\1/p' <<< "$line")
h=$(sed -n 's/.* h=\([0-9]*\).*/\1/p' <<< "$line")
decoded=$((w * h * 3))
# The simulator does not log the coded size; leaving it out only makes the
# limit stricter.
coded=0
limit=$(( (decoded + coded) / 1024 + 65536 ))
mib() { echo "scale=1; $1 / 1024" | bc; }
verdict=MISSES
[ "$rss" -le "$limit" ] && verdict=meets
echo "| Peak RSS, scanimage 600 dpi colour Letter ${w}x${h} via simulated USB (${wall} s) | $(mib "$rss") MiB | decoded $(mib $((decoded / 1024))) MiB + coded$( [ "$coded" = 0 ] && echo " (not logged, taken as 0)" || echo " $(mib $((coded / 1024))) MiB") + 64 MiB = $(mib "$limit") MiB | $verdict |"
