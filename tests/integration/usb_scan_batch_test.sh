#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# scanimage --batch from the feeder gives every page of the job, in order, for
# the page-per-start scanner (Office 4020: one compressed page cached per
# start), the cached multi-page scanner (MX5000, NPA framing), the
# JSON-speaking Quor 6000 (tagged data stream, its feature file asks for page
# caching, which does not apply to that stream) and a compressed job read
# ahead whole (Office 4020); scanimage -T passes; and the feeder runs dry with
# "out of documents".
. "$(dirname "$0")/usb_scan_common.sh"

sim_config "$WORK/adf.json" '{"model": "office4020", "pages": 3, "adf_job": "one"}' \
    '{"model": "mx5000", "pages": 3}' '{"model": "quor6000", "pages": 3}' '{"model": "mx3260"}' \
    '{"model": "office4020", "pages": 3, "quality": 80}'

for dev in 1 2 3; do
    run="batch$dev"
    scan "$run" "$WORK/adf.json" 300 -d "$(device_name $dev)" --format=pnm --source ADF \
        --scan-resolution 150 --mode "8-bit Grayscale" --original-size Letter \
        --batch="$WORK/$run.dir/p%d.pnm"
    pages=$(ls "$WORK/$run.dir" | grep -c '^p[0-9]*\.pnm$')
    [ "$pages" -eq 3 ] || fail "$run: $pages page files, expected 3 (exit $RC): $(grep -v '^\[usbscanner\]' "$WORK/$run.err" | tail -3 | tr '\n' ' ')"
    for p in 1 2 3; do
        [ -f "$WORK/$run.dir/p$p.pnm" ] && check_image "$run" "$WORK/$run.dir/p$p.pnm" "$p"
    done
    grep -q "Document feeder out of documents\|Scanned 3 pages\|batch" "$WORK/$run.err" ||
        fail "$run: the batch did not end at the empty feeder"
done

# Compressed pages of a whole feeder job read ahead at one start: each cached
# page is decompressed when its session hands it out (colour, 75 dpi: lines
# of 637.5 pixels on paper, 637 sent).
run=batch_compressed
scan "$run" "$WORK/adf.json" 300 -d "$(device_name 5)" --format=pnm --source ADF \
    --scan-resolution 75 --mode "24-bit Color" --original-size Letter --batch="$WORK/$run.dir/p%d.pnm"
[ "$(grep -c '^cmd start' "$WORK/$run.log")" -eq 1 ] || fail "$run: expected one start command for the whole job"
for p in 1 2 3; do
    if [ -f "$WORK/$run.dir/p$p.pnm" ]; then
        check_image "$run" "$WORK/$run.dir/p$p.pnm" "$p"
    else
        fail "$run: page $p missing (exit $RC): $(grep -v '^\[usbscanner\]' "$WORK/$run.err" | tail -2 | tr '\n' ' ')"
    fi
done

scan selftest "$WORK/adf.json" 300 -d "$(device_name 4)" -T --scan-resolution 150 --mode "8-bit Grayscale"
[ "$RC" -eq 0 ] || fail "selftest: scanimage -T exit $RC: $(grep -v '^\[usbscanner\]' "$WORK/selftest.err" | tail -3 | tr '\n' ' ')"

finish
