#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Ctrl-C in scanimage scanning through saned (SANE's net backend on the
# client side, the built backend behind saned), on every simulated USB model:
# scanimage's SIGINT handler calls sane_cancel, which the net backend hands to
# saned; saned carries it out between the backend's reads (saned reads every
# page poll-driven, in non-blocking mode, through the session's read pump). scanimage must end (60 s is only a guard against a hang, the time is
# printed and measured by the benchmarks), the page must have been aborted
# and neither program may crash.
. "$(dirname "$0")/usb_scan_common.sh"
command -v saned > /dev/null || { echo "saned is not installed" >&2; exit 1; }

HELPER="$TESSEL_SOURCE_DIR/tests/sim/sane_frontend/saned-interrupt.sh"
for model in mx3260 mx4010 office4020 mx5000 quor6000; do
    bash "$HELPER" "$TESSEL_BUILD_DIR" "$WORK" "$model" > "$WORK/$model.result" 2> "$WORK/$model.helper"
    rc=$?
    cat "$WORK/$model.result"
    case $rc in
    0) ;;
    1) fail "$model: scanimage did not end after SIGINT" ;;
    *) fail "$model: set-up failed: $(tail -2 "$WORK/$model.helper" | tr '\n' ' ')"; continue ;;
    esac
    grep -q 'exit 0,' "$WORK/$model.result" && fail "$model: the scan ran to its end after SIGINT"
    grep -q 'received signal 2' "$WORK/$model.err" || fail "$model: scanimage did not see the signal"
    grep -q '^cmd abort' "$WORK/$model.log" || fail "$model: the page was not aborted"
    if grep -q "Segmentation fault\|Aborted\|AddressSanitizer" "$WORK/$model.err" "$WORK/$model.saned.err"; then
        fail "$model: crash reported"
    fi
done
finish
