#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The installed printer-autoconfig and PPD: "cmake --install" of filter/ (into
# a staging root) puts the filter where CUPS looks for filters, root-owned and
# writable by its owner only whatever the umask, and the PPD into the CUPS
# model directory; cupstestppd accepts the installed PPD with the installed
# filter; the PPD declares every keyword the filter can report as an
# installable Boolean option, and routes command files to the filter.

set -u
: "${TESSEL_SOURCE_DIR:?TESSEL_SOURCE_DIR must be set}"
: "${TESSEL_BUILD_DIR:?TESSEL_BUILD_DIR must be set}"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ppd-install.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
FAILURES=0
fail() {
    echo "FAIL: $*" >&2
    FAILURES=$((FAILURES + 1))
}

if [ ! -x "$TESSEL_BUILD_DIR/filter/printer-autoconfig" ]; then
    echo "printer-autoconfig not built" >&2
    exit 1
fi

ROOT="$WORK/root"
# A permissive umask must not leak into the installed modes.
if ! (umask 000 && DESTDIR="$ROOT" cmake --install "$TESSEL_BUILD_DIR/filter" > "$WORK/install.log" 2>&1); then
    cat "$WORK/install.log" >&2
    fail "cmake --install failed"
fi

cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$TESSEL_BUILD_DIR/CMakeCache.txt"
}
filter_dir=$(cache_value TESSEL_CUPS_FILTER_DIR)
model_dir=$(cache_value TESSEL_CUPS_MODEL_DIR)
# Configured from cups-config: the directories the installed CUPS searches.
[ "$filter_dir" = "$(cups-config --serverbin)/filter" ] || fail "filter directory is $filter_dir"
[ "$model_dir" = "$(cups-config --datadir)/model/tessel" ] || fail "model directory is $model_dir"

filter="$ROOT$filter_dir/printer-autoconfig"
ppd="$ROOT$model_dir/tessel-laser.ppd"
if [ -f "$filter" ]; then
    mode=$(stat -c %a "$filter")
    [ "$mode" = 755 ] || fail "filter mode is $mode, expected 755 (cupsd refuses group/world-writable filters)"
    if [ "$(id -u)" = 0 ]; then
        owner=$(stat -c %U:%G "$filter")
        [ "$owner" = root:root ] || fail "filter owned by $owner"
    fi
    cmp -s "$filter" "$TESSEL_BUILD_DIR/filter/printer-autoconfig" || fail "installed filter differs from the build"
else
    fail "filter not installed at $filter_dir"
fi
if [ -f "$ppd" ]; then
    mode=$(stat -c %a "$ppd")
    [ "$mode" = 644 ] || fail "PPD mode is $mode, expected 644"
else
    fail "PPD not installed at $model_dir"
    ppd="$TESSEL_SOURCE_DIR/filter/ppd/data/tessel-laser.ppd"
fi

# cupstestppd with the staging root: the PPD conforms and its *cupsFilter2
# programs exist in the staged filter directory.
if ! cupstestppd -R "$ROOT" "$ppd" > "$WORK/cupstestppd.out" 2>&1; then
    cat "$WORK/cupstestppd.out" >&2
    fail "cupstestppd rejects the installed PPD"
fi
# Without the filter installed the same check must fail (it looks for it).
rm -f "$filter"
if cupstestppd -R "$ROOT" "$ppd" > /dev/null 2>&1; then
    fail "cupstestppd passes without the filter: the PPD does not route to printer-autoconfig"
fi

# Every option keyword of the filter (the "Opt..." names of its constants)
# is an installable Boolean of the PPD, and the PPD has no other.
wanted=$(grep -oE '"Opt[A-Za-z0-9]+"' "$TESSEL_SOURCE_DIR/filter/ppd/PPDConstants.h" | tr -d '"' | LC_ALL=C sort -u)
[ "$(echo "$wanted" | wc -l)" = 35 ] || fail "expected 35 option keywords in PPDConstants.h, found $(echo "$wanted" | wc -l)"
declared=$(sed -n '/^\*OpenGroup: InstallableOptions/,/^\*CloseGroup: InstallableOptions/p' "$ppd" |
    sed -n 's/^\*OpenUI \*\([A-Za-z0-9]*\)\/[^:]*: Boolean$/\1/p' | LC_ALL=C sort -u)
if [ "$wanted" != "$declared" ]; then
    fail "installable options of the PPD differ from the filter's keywords"
    diff <(echo "$wanted") <(echo "$declared") >&2
fi
for opt in $wanted; do
    grep -q "^\*Default$opt: \(True\|False\)$" "$ppd" || fail "no True/False default for $opt"
    grep -q "^\*$opt True/" "$ppd" && grep -q "^\*$opt False/" "$ppd" || fail "$opt lacks a True or False choice"
done

# The filter prints no self-test page, so the queue must not offer one.
grep -qx '\*cupsCommands: "AutoConfigure ReportLevels"' "$ppd" || fail "cupsCommands"
grep -qx '\*cupsSNMPSupplies: False' "$ppd" || fail "cupsSNMPSupplies must be False (the filter reports supplies)"
grep -qx '\*cupsFilter2: "application/vnd.cups-command application/octet-stream 0 printer-autoconfig"' "$ppd" ||
    fail "no cupsFilter2 line routes command files to printer-autoconfig"

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed" >&2
    exit 1
fi
echo "all checks passed"
