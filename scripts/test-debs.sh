#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the two Debian packages on this machine, runs them as installed
# (the system's own paths: /etc/sane.d, SANE's dll loader, CUPS's ServerBin
# and model directory; no SANE_CONFIG_DIR, no build tree), then removes and
# purges them and checks that nothing is left behind.
#   scripts/test-debs.sh [DEB_DIR]     (default: build-deb/, from build-debs.sh)
# Needs root. The simulated peers come from tests/sim; the USB simulator's
# page generator from TESSEL_BUILD_DIR (default build/, from scripts/test.sh).
#   - a scanimage scan from the simulated USB scanner (umockdev), with the
#     page checked pixel for pixel;
#   - AutoConfigure and ReportLevels through a private cupsd whose ServerBin
#     and model directory are the system's, against the simulated printer.
# The packages are purged again in every case, also after a failure.
set -uo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD
DEBS=$(cd "${1:-build-deb}" && pwd) || exit 1
BUILD=${TESSEL_BUILD_DIR:-$SRC/build}
SIM=$SRC/tests/sim
SCANPAGE=$BUILD/tests/sim/usb_scanner/scanpage
PKGS=(printer-driver-tessel libsane-tessel)
MULTIARCH=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

[ "$(id -u)" = 0 ] || { echo "needs root" >&2; exit 1; }
debs=()
for p in "${PKGS[@]}"; do
    f=$(ls "$DEBS/${p}_"*.deb 2>/dev/null | head -n 1)
    [ -n "$f" ] || { echo "no ${p}_*.deb in $DEBS (run scripts/build-debs.sh)" >&2; exit 1; }
    debs+=("$f")
done
[ -x "$SCANPAGE" ] || { echo "not built: $SCANPAGE (run scripts/test.sh or build target scanpage)" >&2; exit 1; }
for p in "${PKGS[@]}"; do
    if dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qv '^not-installed$'; then
        echo "$p is already on this machine; purge it first" >&2
        exit 1
    fi
done

WORK=$(mktemp -d /tmp/test-debs.XXXXXX)
chmod 755 "$WORK"
FAILURES=0
fail() { echo "FAIL: $*" >&2; FAILURES=$((FAILURES + 1)); }
INSTALLED=0
OWN_POLICY=0

# Every place the packages write to, and what is there before.
WATCHED=(/etc/sane.d /usr/lib/cups/filter /usr/share/cups/model "/usr/lib/$MULTIARCH/sane"
         /usr/share/sane /lib/udev/rules.d /usr/lib/udev/rules.d /usr/share/man/man5
         /usr/share/man/man8 /usr/share/doc)
snapshot() {
    local d
    for d in "${WATCHED[@]}"; do
        [ -e "$d" ] && find "$d" -xdev \( -type f -o -type l -o -type d \) -printf '%p %y %m\n' 2>/dev/null
    done | LC_ALL=C sort
}

# Purges what dpkg still knows of the packages (installed, or removed with
# their conffiles left); apt no longer finds a package that only came from a
# local .deb once it is removed, dpkg does.
purge_all() {
    local p known=()
    [ "$INSTALLED" = 1 ] || return 0
    for p in "${PKGS[@]}"; do
        dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qv '^not-installed$' &&
            known+=("$p")
    done
    if [ "${#known[@]}" -gt 0 ]; then
        dpkg --purge "${known[@]}" > "$WORK/purge.log" 2>&1 ||
            fail "dpkg --purge failed: $(tail -n 5 "$WORK/purge.log")"
    fi
    INSTALLED=0
}
cleanup() {
    purge_all
    [ "$OWN_POLICY" = 1 ] && rm -f /usr/sbin/policy-rc.d
    rm -rf "$WORK"
}
trap cleanup EXIT

snapshot > "$WORK/before.files"
"$SRC/scripts/test-ports.sh" snapshot "$WORK/before.ports"
sha256sum /etc/sane.d/dll.conf > "$WORK/dll.conf.sum" 2>/dev/null || : > "$WORK/dll.conf.sum"

# --- install -------------------------------------------------------------
# No package script may start a daemon (the tests run their own peers); the
# packages have none, and their dependencies are held to that as well.
if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
    chmod 755 /usr/sbin/policy-rc.d
    OWN_POLICY=1
fi
INSTALLED=1
if ! DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${debs[@]}" \
        > "$WORK/install.log" 2>&1; then
    cat "$WORK/install.log" >&2
    fail "apt-get install failed"
    exit 1
fi
"$SRC/scripts/test-ports.sh" check "$WORK/before.ports" > /dev/null 2> "$WORK/ports.err" ||
    fail "installing the packages started a daemon: $(grep '^  ' "$WORK/ports.err" | tr '\n' ' ')"

# The backend is a plugin, not a library to link against: no shlibs file.
for deb in "${debs[@]}"; do
    if dpkg-deb --info "$deb" shlibs > /dev/null 2>&1; then
        fail "$(basename "$deb") has a shlibs file: $(dpkg-deb --info "$deb" shlibs | tr '\n' ' ')"
    fi
done

# What is installed, where the system looks for it.
conffiles=$(dpkg-query -W -f='${Conffiles}\n' libsane-tessel | awk 'NF {print $1}' | LC_ALL=C sort)
[ "$conffiles" = "$(printf '/etc/sane.d/dll.d/tessel\n/etc/sane.d/tessel.conf')" ] ||
    fail "conffiles of libsane-tessel: [$conffiles]"
for f in /etc/sane.d/tessel.conf /etc/sane.d/dll.d/tessel "/usr/lib/$MULTIARCH/sane/libsane-tessel.so.1" \
         /usr/share/sane/tessel/mx3260.cfg /lib/udev/rules.d/55-libsane-tessel.rules \
         /usr/share/man/man5/sane-tessel.5.gz /usr/share/man/man8/printer-autoconfig.8.gz \
         /usr/share/cups/model/tessel/tessel-laser.ppd; do
    [ -e "$f" ] || fail "not installed: $f"
done
[ "$(stat -c '%U:%G %a' /usr/lib/cups/filter/printer-autoconfig 2>/dev/null)" = "root:root 755" ] ||
    fail "filter not root-owned with mode 755: $(stat -c '%U:%G %a' /usr/lib/cups/filter/printer-autoconfig 2>&1)"
grep -q "^usb 0x3a7e 0x0326 /usr/share/sane/tessel/mx3260.cfg " /etc/sane.d/tessel.conf ||
    fail "installed tessel.conf does not name the installed feature files"
sha256sum -c --status "$WORK/dll.conf.sum" 2>/dev/null || fail "/etc/sane.d/dll.conf was changed"
for page in 5:sane-tessel 8:printer-autoconfig; do
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 "${page%%:*}" "${page#*:}" 2>&1 > /dev/null) ||
        fail "man cannot show ${page#*:}(${page%%:*}): $warnings"
    [ -z "$warnings" ] || fail "installed ${page#*:}(${page%%:*}): $warnings"
done

# --- a scan through SANE's dll loader -------------------------------------
# In namespaces of its own: no network (the network backends stay off the
# host's network), and dll.conf hidden behind an empty file, so that only
# the dll.d drop-ins name backends: the listing shows that SANE finds the
# backend through its drop-in (and umockdev's preload copes with one
# backend's descriptors, not with those of every backend of dll.conf).
# The scan itself names the device, for which the dll loader loads only
# this backend.
scan_test() {
    local cfg=$WORK/scanner.json log=$WORK/scan.log line rc
    mkdir -p "$WORK/scan" "$WORK/simtmp" "$WORK/scantmp"
    : > "$WORK/empty-dll.conf"
    printf '{"scanpage": "%s", "devices": [{"model": "mx3260"}]}\n' "$SCANPAGE" > "$cfg"
    : > "$log"
    (cd "$WORK/scan" && exec unshare --net --mount -- env -u SANE_CONFIG_DIR -u LD_LIBRARY_PATH \
        SIM_TMPDIR="$WORK/simtmp" TMPDIR="$WORK/scantmp" EMPTY="$WORK/empty-dll.conf" \
        SIM="$SIM" CFG="$cfg" LOG="$log" sh -c '
            timeout -k 5 300 "$SIM/usb_scanner/run-scanner.sh" "$CFG" -- sh -c "
                mount --bind \"\$0\" /etc/sane.d/dll.conf && scanimage -L" "$EMPTY" > list.out || exit
            timeout -k 5 300 "$SIM/usb_scanner/run-scanner.sh" "$CFG" --log "$LOG" -- \
                scanimage -d tessel:libusb/001/002 --format=pnm --source Flatbed \
                --scan-resolution 150 --mode "24-bit Color" --original-size Letter -o page.pnm') \
        > "$WORK/scan.out" 2> "$WORK/scan.err"
    rc=$?
    if [ $rc -ne 0 ]; then
        fail "scanimage with the installed backend exited with $rc: $(grep -v '^\[usbscanner\]' "$WORK/scan.err" | tail -n 5 | tr '\n' ' ')"
        return
    fi
    grep -q "device \`tessel:libusb/001/002' is a Norvale MX3260" "$WORK/scan/list.out" ||
        fail "scanimage -L did not list the scanner: $(cat "$WORK/scan/list.out")"
    line=$(grep -m1 '^scan ' "$log")
    if [ -z "$line" ]; then
        fail "the simulated scanner sent no page"
        return
    fi
    local f mode w h ox oy page
    for f in mode w h ox oy page; do
        printf -v "$f" '%s' "$(sed -n "s/.* $f=\([a-z0-9]*\).*/\1/p" <<< "$line")"
    done
    "$SCANPAGE" check "$WORK/scan/page.pnm" "$mode" "$w" "$h" "$ox" "$oy" "$page" > "$WORK/check.out" 2>&1 ||
        fail "scanned page differs from what the scanner sent: $(tail -n 1 "$WORK/check.out")"
    [ -z "$(find "$WORK/scantmp" -mindepth 1 | head -n 1)" ] || fail "the scan left files in TMPDIR"
}
scan_test

# --- the filter through a private cupsd with the system's ServerBin --------
cups_test() {
    unshare --net --mount -- env -u CUPS_SERVER bash "$SRC/scripts/test-debs-cups.sh" "$WORK/cups" \
        > "$WORK/cups.out" 2>&1
    local rc=$?
    [ $rc -eq 0 ] || fail "CUPS with the installed filter and PPD: $(tail -n 20 "$WORK/cups.out")"
}
cups_test

# --- removal and purge, as README.md tells ---------------------------------
# apt remove of both leaves libsane-tessel's two conffiles (dpkg state
# config-files); printer-driver-tessel has none, so dpkg forgets it right
# away. apt purge of libsane-tessel then removes the conffiles.
status_of() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || echo not-installed; }
DEBIAN_FRONTEND=noninteractive apt-get remove -y "${PKGS[@]}" > "$WORK/remove.log" 2>&1 ||
    fail "apt-get remove failed: $(tail -n 5 "$WORK/remove.log")"
snapshot > "$WORK/removed.files"
left=$(comm -13 "$WORK/before.files" "$WORK/removed.files" | awk '$2 == "f" {print $1}')
[ "$left" = "$(printf '/etc/sane.d/dll.d/tessel\n/etc/sane.d/tessel.conf')" ] ||
    fail "after removal, left besides the conffiles: [$left]"
[ "$(status_of printer-driver-tessel)" = not-installed ] ||
    fail "after removal, printer-driver-tessel is still known to dpkg as $(status_of printer-driver-tessel)"
[ "$(status_of libsane-tessel)" = config-files ] ||
    fail "after removal, libsane-tessel is $(status_of libsane-tessel), not config-files"
DEBIAN_FRONTEND=noninteractive apt-get purge -y libsane-tessel > "$WORK/purge-apt.log" 2>&1 ||
    fail "apt-get purge libsane-tessel failed: $(tail -n 5 "$WORK/purge-apt.log")"
# Whatever the steps above left is purged anyway, so that the machine is
# clean; the checks below see what the README's steps left.
snapshot > "$WORK/purged.files"
for p in "${PKGS[@]}"; do
    [ "$(status_of "$p")" = not-installed ] || fail "after purge, $p is still known to dpkg as $(status_of "$p")"
done
purge_all
if ! cmp -s "$WORK/before.files" "$WORK/purged.files"; then
    fail "purge left or changed files: $(diff "$WORK/before.files" "$WORK/purged.files" | grep '^[<>]' | head -n 10 | tr '\n' ' ')"
fi

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed" >&2
    exit 1
fi
echo "packages: installed, scanned, queried through CUPS, removed and purged: all checks passed"
