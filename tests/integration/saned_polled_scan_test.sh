#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A whole page scanned through saned on every simulated USB model: saned
# reads the backend non-blocking, each read after select() on the backend's
# descriptor (the session's read pump), and hands the bytes to scanimage
# over SANE's network protocol (loopback in a network namespace of its own).
# The page must be exactly the page the scanner sent.
. "$(dirname "$0")/usb_scan_common.sh"
command -v saned > /dev/null || { echo "saned is not installed" >&2; exit 1; }

HELPER="$TESSEL_SOURCE_DIR/tests/sim/sane_frontend/saned-interrupt.sh"
for model in mx3260 mx4010 office4020 mx5000 quor6000; do
    bash "$HELPER" "$TESSEL_BUILD_DIR" "$WORK" "$model" page > "$WORK/$model.result" 2> "$WORK/$model.helper"
    rc=$?
    cat "$WORK/$model.result"
    case $rc in
    0) ;;
    1) fail "$model: the scan through saned did not end"; continue ;;
    *) fail "$model: set-up failed: $(tail -2 "$WORK/$model.helper" | tr '\n' ' ')"; continue ;;
    esac
    grep -q "^$model: exit 0, " "$WORK/$model.result" ||
        fail "$model: scanimage failed: $(tail -2 "$WORK/$model.err" | tr '\n' ' ')"
    check_image "$model" "$WORK/$model.pnm" 1
    if grep -q "Segmentation fault\|Aborted\|AddressSanitizer" "$WORK/$model.err" "$WORK/$model.saned.err"; then
        fail "$model: crash reported"
    fi
done
finish
