#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
# Mistakes in the model feature files: a file that is a FIFO, a resolution of
# 2147483647 and a colour depth of 99 make only their own model unusable
# (with a log line); scanimage neither hangs nor dies, and the other models
# scan as before.
. "$(dirname "$0")/usb_scan_common.sh"

rm -f "$WORK/models/mx3260.cfg"
mkfifo "$WORK/models/mx3260.cfg"
sed -i 's/^CURRENTDPI=.*/CURRENTDPI=2147483647/' "$WORK/models/mx4010.cfg"
sed -i 's/^COLORDEPTH=.*/COLORDEPTH=99/' "$WORK/models/mx5000.cfg"

sim_config "$WORK/all.json" '{"model": "mx3260"}' '{"model": "mx4010"}' '{"model": "mx5000"}' \
    '{"model": "office4020"}'

scan list "$WORK/all.json" 60 -L
[ "$RC" -eq 0 ] || fail "list: scanimage -L exit $RC: $(tail -2 "$WORK/list.err")"

# name | device index | log text
broken=(
  "fifo|1|mx3260.cfg is not a regular file"
  "huge_resolution|2|CURRENTDPI=2147483647 is outside"
  "bad_depth|3|COLORDEPTH=99 is outside"
)
for b in "${broken[@]}"; do
    IFS='|' read -r name index text <<< "$b"
    ENABLE_SL_LOG=1 scan "$name" "$WORK/all.json" 60 -d "$(device_name "$index")" --format=pnm \
        -o "$WORK/$name.pnm"
    [ "$RC" -ne 0 ] || fail "$name: scanimage reported success"
    grep -q "$text" "$WORK/$name.err" || fail "$name: no log line \"$text\""
    grep -q "this model cannot be used\|not a regular file" "$WORK/$name.err" ||
        fail "$name: the log does not say why"
done

# The other model still scans.
scan good "$WORK/all.json" 120 -d "$(device_name 4)" --format=pnm --source Flatbed \
    --scan-resolution 150 --mode "8-bit Grayscale" --original-size "Business Card" -o "$WORK/good.pnm"
[ "$RC" -eq 0 ] && check_image good "$WORK/good.pnm" 1 || fail "good: exit $RC: $(tail -2 "$WORK/good.err")"

finish
