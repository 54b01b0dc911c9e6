#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the benchmarks (RelWithDebInfo) and runs them all; prints one
# markdown table. Every speed figure is a ratio against a reference measured
# side by side in the same run (best of N), so machine noise largely cancels.
#
# Usage: scripts/bench.sh [REPETITIONS]
# Environment: BUILD_DIR (default build-bench), JOBS (default 2).
# The filter and discovery benchmarks and the scanimage memory run need root
# (network namespaces, umockdev); without root they are skipped with a note.
# The filter benchmark includes a printer answering 1 s late per request
# (about a minute) and a silent USB printer through a private cupsd.
set -u
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$SRC/build-bench}
REPS=${1:-5}
JOBS=${JOBS:-2}

cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_BUILD_BENCH=ON > "$BUILD.cmake.log" 2>&1 ||
    { cat "$BUILD.cmake.log" >&2; exit 1; }
cmake --build "$BUILD" -j"$JOBS" --target dozezo_bench scanpath_bench printer-autoconfig sane-tessel \
    tessel-scanpage scan_timing > "$BUILD.build.log" 2>&1 || { tail -40 "$BUILD.build.log" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tessel-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

model=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
cpus=$(nproc)
echo "Machine: $model, $cpus CPUs ($(uname -m)), $(date -u +%Y-%m-%d)"
echo
echo "| Case | Figures | Reference | Ratio |"
echo "|---|---|---|---|"

# Decoder against libjpeg-turbo (islow), single-threaded.
"$BUILD/bench/dozezo_bench" "$REPS" | sed -E \
    's/^\| decoder ([a-z]+) +q([0-9]+) +\| +([0-9.]+) MB coded \| Dozezo +([0-9.]+) Mpx\/s \| libjpeg-turbo +([0-9.]+) Mpx\/s \| ratio ([0-9.]+) \|.*/| Dozezo decoder, \1 q\2 (\3 MB coded) | \4 Mpx\/s | libjpeg-turbo islow \5 Mpx\/s | \6x (target >= 0.8x) |/'

# SANE read path against the decoder alone.
for q in 80 95; do
    "$BUILD/bench/scanpath_bench" "$REPS" "$q" "$WORK/page$q.dz" | sed -E \
        's/^\| scan path colour q([0-9]+) +([0-9x]+) \| +([0-9.]+) MB coded \| SANE read +([0-9.]+) Mpx\/s \| decoder alone +([0-9.]+) Mpx\/s \| overhead ([0-9.]+)x \| ([^,|]+),.*(start [0-9]+ ms \+ reads [0-9]+ ms).*first page ([0-9]+) ms.*/| SANE start+read, colour q\1 \2 (\3 MB coded, \7; \8, first page of a session \9 ms) | \4 Mpx\/s | decoder alone \5 Mpx\/s | \6x overhead (target <= 1.2x) |/'
done

# Peak memory of one read of the q80 page, in-process.
mib() { echo "scale=1; $1 / 1024" | bc; }
line=$("$BUILD/bench/scanpath_bench" --rss "$WORK/page80.dz")
rss=$(sed -n 's/.*rss_kib=\([0-9]*\).*/\1/p' <<< "$line")
decoded=$(sed -n 's/.*decoded=\([0-9]*\).*/\1/p' <<< "$line")
compressed=$(sed -n 's/.*compressed=\([0-9]*\).*/\1/p' <<< "$line")
limit=$(( (decoded + compressed) / 1024 + 65536 ))
echo "| Peak RSS, in-process read of the q80 page | $(mib "$rss") MiB | decoded $(mib $((decoded / 1024))) + coded $(mib $((compressed / 1024))) + 64 MiB = $(mib "$limit") MiB | $( [ "$rss" -le "$limit" ] && echo meets || echo MISSES) |"

# Peak memory of scanimage against the simulated USB scanner (600 dpi colour
# Letter, Dozezo), when umockdev and root are there.
if [ "$(id -u)" = 0 ] && command -v scanimage > /dev/null && command -v umockdev-wrapper > /dev/null; then
    "$SRC/bench/scanimage_rss.sh" "$BUILD" "$WORK" || echo "| scanimage peak RSS | failed, see above | | |"
else
    echo "| scanimage peak RSS | skipped (needs root, scanimage, umockdev) | | |"
fi

# Network discovery through scanimage against simulated scanners.
if [ "$(id -u)" = 0 ] && command -v scanimage > /dev/null; then
    "$SRC/bench/discovery_bench.sh" "$BUILD" "$REPS" || echo "| discovery | failed, see above | | |"
else
    echo "| discovery | skipped (needs root for network namespaces, scanimage) | | |"
fi

# Waits of USB scans (scanimage -A, a flatbed page, a feeder job) against
# the simulated scanners.
if [ "$(id -u)" = 0 ] && command -v scanimage > /dev/null && command -v umockdev-wrapper > /dev/null; then
    "$SRC/bench/usb_waits.sh" "$BUILD" "$WORK" "$(( REPS < 3 ? REPS : 3 ))" || echo "| USB waits | failed, see above | | |"
else
    echo "| USB waits | skipped (needs root, scanimage, umockdev) | | |"
fi

# Start, first data, whole page and cancel of a USB page on every model.
if [ "$(id -u)" = 0 ] && command -v umockdev-wrapper > /dev/null; then
    "$SRC/bench/usb_stream.sh" "$BUILD" "$WORK" "$(( REPS < 3 ? REPS : 3 ))" || echo "| USB page timing | failed, see above | | |"
else
    echo "| USB page timing | skipped (needs root, umockdev) | | |"
fi

# Filter commands against the simulated printer.
if [ "$(id -u)" = 0 ]; then
    "$SRC/bench/filter_bench.sh" "$BUILD" "$REPS" || echo "| filter | failed, see above | | |"
else
    echo "| filter | skipped (needs root for a network namespace) | | |"
fi
