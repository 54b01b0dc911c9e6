#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# scanimage -L lists every simulated scanner of the configured models (and
# nothing else), with the vendor and product strings the device reports;
# scanimage -A shows the backend's option table for each command set.
. "$(dirname "$0")/usb_scan_common.sh"

sim_config "$WORK/all.json" '{"model": "mx3260"}' '{"model": "mx4010"}' '{"model": "office4020"}' \
    '{"model": "mx5000"}' '{"model": "quor6000"}' \
    '{"command_set": 326, "vid": "0x1234", "pid": "0x5678", "manufacturer": "Other", "product": "Not ours"}'

scan list "$WORK/all.json" 120 -L
[ "$RC" -eq 0 ] || fail "list: scanimage -L exit $RC"
# vendor "Norvale International" is shortened to "Norvale"
expected=("Norvale.*MX3260" "Norvale.*MX4010" "Kest.*Office 4020" "Norvale.*MX5000" "Norvale.*Quor 6000")
for i in 1 2 3 4 5; do
    name=$(device_name "$i")
    if ! grep -q "device \`$name' is a ${expected[$((i - 1))]}" "$WORK/list.out"; then
        fail "list: no line for $name as ${expected[$((i - 1))]}"
    fi
done
[ "$(grep -c '^device ' "$WORK/list.out")" -eq 5 ] || fail "list: expected 5 devices: $(cat "$WORK/list.out")"
grep -q "Not ours\|$(device_name 6)" "$WORK/list.out" && fail "list: a device of an unknown model was listed"

groups=("Scanner" "Profile Information" "Image Settings" "Advanced Settings" "Advance Imaging" "Standard")
# the interface option has no capabilities, so scanimage does not show it
options=(--ip-address --user-name --profile-name --content-type --scan-resolution --mode
         --content-source --original-size --orientation --scan-both-sides --scan-now --source
         --brightness --contrast --mirrorimage --negativeimage --blankpageremoval --colordropout
         --colordropoutthreshold --bkgremoval --reset --resolution -l -t -x -y --preview)
for i in 1 2 3 4 5; do
    name=$(device_name "$i")
    scan "options$i" "$WORK/all.json" 120 -d "$name" -A
    [ "$RC" -eq 0 ] || { fail "options$i: scanimage -A exit $RC: $(tail -2 "$WORK/options$i.err")"; continue; }
    for g in "${groups[@]}"; do
        grep -q "^  $g:" "$WORK/options$i.out" || fail "options$i: group \"$g\" missing"
    done
    for o in "${options[@]}"; do
        grep -q -- "^    $o\b" "$WORK/options$i.out" || fail "options$i: option $o missing"
    done
    shown=$(grep -c -- '^    -' "$WORK/options$i.out")
    [ "$shown" -eq "${#options[@]}" ] || fail "options$i: $shown options shown, expected ${#options[@]}"
    # the resolutions the scanner reported are offered
    grep -- '--scan-resolution' "$WORK/options$i.out" | grep -q '75.*150.*300.*600' ||
        fail "options$i: resolutions: $(grep -- '--scan-resolution' "$WORK/options$i.out")"
done

finish
