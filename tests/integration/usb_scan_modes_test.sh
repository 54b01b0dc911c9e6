#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# scanimage --format=pnm from a flatbed at 75 to 600 dpi in every colour mode
# gives an image with the geometry the scanner was asked for, whose pixels are
# the scanner's pattern: exactly for plain data (MX3260, and 1-bit pages of
# every model), exactly as the backend's decoder decodes the bands the scanner
# sent for compressed (Dozezo) pages (MX4010, Office 4020).
. "$(dirname "$0")/usb_scan_common.sh"

# The drains that follow every scan (the session's abort, 5 s read time-out
# each) are covered by the other scan tests; here an idle scanner answers a
# read at once, which keeps 47 scans within a few minutes.
sim_config "$WORK/flatbed.json" '{"model": "mx3260", "idle": "empty"}' '{"model": "mx4010", "idle": "empty"}' \
    '{"model": "office4020", "quality": 85, "band_height": 32, "idle": "empty"}'

# a small original keeps 600 dpi colour at a few megabytes
size="Business Card"
modes=("1-bit Black & White:pbm" "8-bit Grayscale:pgm" "24-bit Color:ppm")
for dev in 1 2 3; do
    for dpi in 75 150 200 300 600; do
        for m in "${modes[@]}"; do
            mode=${m%%:*}
            run="d${dev}_${dpi}_${m##*:}"
            scan "$run" "$WORK/flatbed.json" 180 -d "$(device_name $dev)" --format=pnm \
                --source Flatbed --scan-resolution "$dpi" --mode "$mode" --original-size "$size" \
                -o "$WORK/$run.pnm"
            if [ "$RC" -ne 0 ]; then
                fail "$run: exit $RC: $(grep -v '^\[usbscanner\]' "$WORK/$run.err" | tail -2 | tr '\n' ' ')"
                continue
            fi
            grep -q " dpi=$dpi " "$WORK/$run.log" || fail "$run: the scanner was not asked for $dpi dpi"
            check_image "$run" "$WORK/$run.pnm" 1
        done
    done
done

# one whole Letter page (8.5 x 11 in) at 75 dpi in colour, plain and compressed
for dev in 1 2; do
    run="letter$dev"
    scan "$run" "$WORK/flatbed.json" 180 -d "$(device_name $dev)" --format=pnm --source Flatbed \
        --scan-resolution 75 --mode "24-bit Color" --original-size Letter -o "$WORK/$run.pnm"
    [ "$RC" -eq 0 ] || { fail "$run: exit $RC"; continue; }
    grep -q ' w=63[0-9] h=82[0-9] ' "$WORK/$run.log" || fail "$run: not a Letter page: $(grep '^scan' "$WORK/$run.log")"
    check_image "$run" "$WORK/$run.pnm" 1
done

finish
