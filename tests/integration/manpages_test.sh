#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The manual pages render without a warning from man/groff, their NAME lines
# parse for whatis, and they cover what they must: every global key of the
# backend configuration, the environment, the options, and every installable
# option of the printer family's PPD.
set -u
: "${TESSEL_SOURCE_DIR:?TESSEL_SOURCE_DIR must be set}"
DOC="$TESSEL_SOURCE_DIR/doc"
FAILURES=0
fail() { echo "FAIL: $*" >&2; FAILURES=$((FAILURES + 1)); }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/manpages.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

for page in sane-tessel.5 printer-autoconfig.8; do
    if [ ! -s "$DOC/$page" ]; then
        fail "$page missing or empty"
        continue
    fi
    MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$DOC/$page" \
        > "$WORK/$page.txt" 2> "$WORK/$page.warn"
    [ -s "$WORK/$page.warn" ] && fail "$page: man --warnings: $(cat "$WORK/$page.warn")"
    lexgrog "$DOC/$page" > /dev/null 2>&1 || fail "$page: lexgrog cannot parse the NAME section"
done

# needs PAGE WORD... : each word appears in the rendered page (hyphens joined).
needs() {
    local page=$1 text w
    shift
    text=$(tr -d '\n' < "$WORK/$page.txt" | tr -s ' ' | sed 's/‐ //g; s/‐//g')
    for w in "$@"; do
        case $text in
            *"$w"*) ;;
            *) fail "$page does not mention $w" ;;
        esac
    done
}

if [ -s "$WORK/sane-tessel.5.txt" ]; then
    mapfile -t keys < <(sed -n 's/^\([A-Z_][A-Z_0-9]*\)=.*/\1/p' \
        "$TESSEL_SOURCE_DIR/backend/config/data/tessel.conf.in")
    [ "${#keys[@]}" -ge 5 ] || fail "no global keys found in tessel.conf.in"
    needs sane-tessel.5 "${keys[@]}" NET_TLS_VERIFY NET_TLS_CAFILE NET_HTTP_FALLBACK \
        SANE_CONFIG_DIR ENABLE_SL_LOG /etc/sane.d/tessel.conf /etc/sane.d/dll.d/tessel \
        /usr/share/sane/tessel 55-libsane-tessel.rules libsane_matched scanner uaccess \
        "at most 5 seconds" "0.5 seconds"
    # The 28 options (groups by title) and the standard names.
    needs sane-tessel.5 --ip-address --interface --user-name --profile-name --content-type \
        --scan-resolution --mode --content-source --original-size --orientation \
        --scan-both-sides --scan-now --source --brightness --contrast --mirrorimage \
        --negativeimage --blankpageremoval --colordropout --colordropoutthreshold \
        --bkgremoval --reset '"Scanner"' '"Profile Information"' '"Image Settings"' \
        'Advanced Settings' 'Advance Imaging' \
        --resolution --tl-x --tl-y --br-x --br-y --preview
fi

if [ -s "$WORK/printer-autoconfig.8.txt" ]; then
    # Every installable option of the PPD, numbered series by their ends.
    mapfile -t opts < <(sed -n 's/^\*OpenUI \*\(Opt[A-Za-z0-9]*\)\/.*/\1/p' \
        "$TESSEL_SOURCE_DIR/filter/ppd/data/tessel-laser.ppd" | grep -vE '^Opt(Tray[34]|Bin([2-9]|1[0-4]))$')
    [ "${#opts[@]}" -ge 10 ] || fail "no installable options found in the PPD"
    needs printer-autoconfig.8 "${opts[@]/#/Default}" AutoConfigure ReportLevels \
        PrintSelfTestPage marker-levels snmp.conf gazebo "Community public" /tmp/startlog \
        "20 seconds" timed-out-report cupsenable "EXIT STATUS" "status 0" \
        /usr/lib/cups/filter/printer-autoconfig \
        tessel/tessel-laser.ppd
fi

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed" >&2
    exit 1
fi
echo "all checks passed"
