#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Every fault the simulated scanner can inject ends the scan with the SANE
# status the session maps it to, in bounded time, without a crash and without
# a file left in the page-cache directory.
. "$(dirname "$0")/usb_scan_common.sh"

# name | model | fault (JSON) | source | expected scanimage text | time limit (s)
# A device that stops sending mid-page is noticed after the transport's read
# time-out (75 s); the abort that follows makes it answer again. A page that
# never ends is cut at a bounded size, on the compressed, the raw-strip
# (MX3260) and the Quor paths alike; a page start record that would place
# the page outside its lines, or a merged line the page's data cannot fill,
# ends the page.
cases=(
  "busy|mx4010|{\"kind\": \"busy\"}|Flatbed|Device busy|120"
  "wrong_lock_reply|mx4010|{\"kind\": \"wrong_reply\", \"command\": \"lock\"}|Flatbed|Error during device I/O|120"
  "wrong_start_reply|mx3260|{\"kind\": \"wrong_reply\", \"command\": \"start\"}|Flatbed|Error during device I/O|120"
  "feeder_jam|office4020|{\"kind\": \"jam\"}|ADF|Document feeder jammed|120"
  "cover_open|office4020|{\"kind\": \"cover_open\"}|ADF|Scanner cover is open|120"
  "feeder_empty|office4020|{\"kind\": \"empty\"}|ADF|Document feeder out of documents|120"
  "jam_in_page|mx3260|{\"kind\": \"jam_in_page\", \"page\": 0}|Flatbed|Operation was canceled|120"
  "jam_while_caching|mx5000|{\"kind\": \"jam_in_page\", \"page\": 2}|ADF|Error during device I/O|200"
  "unplugged_in_page|mx3260|{\"kind\": \"disconnect\", \"page\": 0}|Flatbed|Error during device I/O|120"
  "silent_in_page|mx3260|{\"kind\": \"timeout\", \"page\": 0}|Flatbed|Error during device I/O|150"
  "endless_page|mx4010|{\"kind\": \"endless\", \"page\": 0}|Flatbed|Error during device I/O|120"
  "endless_raw_page|mx3260|{\"kind\": \"endless\", \"page\": 0}|Flatbed|Error during device I/O|120"
  "endless_quor_page|quor6000|{\"kind\": \"endless\", \"page\": 0}|Flatbed|Error during device I/O|120"
  "page_start_65536|mx3260|{\"kind\": \"page_start\", \"width\": 65536, \"height\": 65536}|Flatbed|Error during device I/O|120"
  "page_start_offset|mx3260|{\"kind\": \"page_start\", \"width\": 1275, \"height\": 1650, \"offset_x\": 2147483449}|Flatbed|Error during device I/O|120"
  "page_start_width|mx3260|{\"kind\": \"page_start\", \"width\": 715827883, \"height\": 1650}|Flatbed|Error during device I/O|120"
  "quor_busy|quor6000|{\"kind\": \"busy\"}|Flatbed|Device busy|120"
  "quor_jam|quor6000|{\"kind\": \"jam\"}|ADF|Document feeder jammed|120"
)

# FAULT_CASES=REGEX runs only the cases whose name matches (while working
# on one fault).
for c in "${cases[@]}"; do
    IFS='|' read -r name model fault source text limit <<< "$c"
    [[ "$name" =~ ${FAULT_CASES:-.} ]] || continue
    sim_config "$WORK/$name.json" "{\"model\": \"$model\", \"fault\": $fault}"
    started=$SECONDS
    scan "$name" "$WORK/$name.json" "$limit" -d "$(device_name 1)" --format=pnm --source "$source" \
        --scan-resolution 150 --mode "8-bit Grayscale" --original-size Letter -o "$WORK/$name.pnm"
    [ "$RC" -ne 0 ] || fail "$name: scanimage reported success"
    expect_status "$name" "$text"
    grep -q "^fault\|^cmd" "$WORK/$name.log" || fail "$name: the scanner saw no command"
    # A page that never ends is given up: the scanner is told to abort it.
    case "$name" in endless*)
        grep -q "abort received" "$WORK/$name.log" || fail "$name: the scanner got no abort" ;;
    esac
    # Reads come back empty while the device is quiet (front ends look at
    # their Stop button between reads), but the device's time-out is not
    # restarted by them: the page fails once it has run out, not before.
    case "$name" in silent*)
        [ $((SECONDS - started)) -ge 70 ] || fail "$name: failed after $((SECONDS - started)) s, before the device's time-out" ;;
    esac
done
[ -n "${FAULT_CASES:-}" ] && finish

# A page that ends before its data fills the page: an I/O error, never a
# short page reported as a good one.
sim_config "$WORK/short.json" '{"model": "mx3260", "fault": {"kind": "short_page", "page": 0}}'
scan short "$WORK/short.json" 120 -d "$(device_name 1)" --format=pnm --source Flatbed \
    --scan-resolution 150 --mode "8-bit Grayscale" --original-size "Business Card" -o "$WORK/short.pnm"
grep -q "^fault short_page" "$WORK/short.log" || fail "short: the fault was not injected"
[ "$RC" -ne 0 ] || fail "short: scanimage reported success"
expect_status short "Error during device I/O"

# After a fault the scanner is usable again in the next session.
sim_config "$WORK/again.json" '{"model": "mx3260"}'
scan again "$WORK/again.json" 120 -d "$(device_name 1)" --format=pnm --source Flatbed \
    --scan-resolution 150 --mode "8-bit Grayscale" --original-size "Business Card" -o "$WORK/again.pnm"
[ "$RC" -eq 0 ] && check_image again "$WORK/again.pnm" 1 || fail "again: exit $RC"

finish
