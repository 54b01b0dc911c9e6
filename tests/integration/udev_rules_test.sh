#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The generated udev rules as udev itself reads them: "udevadm test" runs the
# system's rules and ours (from /run/udev/rules.d of a private mount
# namespace) for simulated USB devices (umockdev). Every configured model is
# marked as a scanner (libsane_matched, and so the local seat's uaccess tag
# and, where libsane1's rules are installed, the scanner group's ACL),
# other devices and the device's interfaces are not, and udev has nothing to
# say about our file.
set -u
: "${TESSEL_SOURCE_DIR:?TESSEL_SOURCE_DIR must be set}"
: "${TESSEL_BUILD_DIR:?TESSEL_BUILD_DIR must be set}"
RULES="$TESSEL_BUILD_DIR/backend/config/55-libsane-tessel.rules"
CONF="$TESSEL_BUILD_DIR/backend/config/tessel.conf"

if [ -z "${UDEV_TEST_IN_NS:-}" ]; then
    [ "$(id -u)" = 0 ] || { echo "needs root (private mount namespace)" >&2; exit 1; }
    for prog in udevadm umockdev-wrapper; do
        command -v "$prog" > /dev/null || { echo "$prog is not installed" >&2; exit 1; }
    done
    [ -f "$RULES" ] || { echo "rules not generated: $RULES" >&2; exit 1; }
    exec unshare --mount -- env UDEV_TEST_IN_NS=1 bash "$0" "$@"
fi

# udevadm test writes its database under /run/udev: keep all of /run private.
mount -t tmpfs -o mode=755 tmpfs /run || exit 1
mkdir -p /run/udev/rules.d
cp "$RULES" /run/udev/rules.d/
WORK=$(mktemp -d /run/udev-test.XXXXXX)
FAILURES=0
fail() { echo "FAIL: $*" >&2; FAILURES=$((FAILURES + 1)); }

# The models the configuration lists (vendor and product as udev shows them).
models=()
while read -r _ vid pid _; do
    vid=${vid#0[xX]} pid=${pid#0[xX]}
    models+=("$(printf '%04x:%04x' $((16#$vid)) $((16#$pid)))")
done < <(awk '$1 !~ /^#/ && !/=/ && NF >= 5' "$CONF")
[ "${#models[@]}" -ge 1 ] || fail "no USB model in $CONF"

# libsane1's ACL rule for the group scanner, when that package is here.
ACL=no
grep -qs 'g:scanner:rw' /lib/udev/rules.d/*libsane*.rules /usr/lib/udev/rules.d/*libsane*.rules && ACL=yes

devices=()
for m in "${models[@]}"; do devices+=("$m:usb_device"); done
# Not ours: an unlisted product of the same vendor, and the interface of a
# listed model (only the device node is opened by libusb).
devices+=("3a7e:0999:usb_device" "${models[0]}:usb_interface")

TMPDIR=$WORK umockdev-wrapper /usr/bin/python3 "$TESSEL_SOURCE_DIR/tests/integration/udev_probe.py" \
    "${devices[@]}" > "$WORK/result" 2> "$WORK/complaints"
rc=$?
[ $rc -eq 0 ] || fail "udev_probe.py exited with $rc: $(tail -n 5 "$WORK/complaints")"

for m in "${models[@]}"; do
    grep -qx "$m:usb_device matched=yes uaccess=yes acl=$ACL" "$WORK/result" ||
        fail "model $m not marked: $(grep "^$m:usb_device" "$WORK/result")"
done
grep -qx "3a7e:0999:usb_device matched=no uaccess=no acl=no" "$WORK/result" ||
    fail "unlisted device marked: $(grep '^3a7e:0999' "$WORK/result")"
grep -qx "${models[0]}:usb_interface matched=no uaccess=no acl=no" "$WORK/result" ||
    fail "interface marked: $(grep ":usb_interface" "$WORK/result")"
if grep -q '55-libsane-tessel.rules' "$WORK/complaints"; then
    fail "udev complains about the rules:"
    grep '55-libsane-tessel.rules' "$WORK/complaints" >&2
fi

if [ "$FAILURES" -ne 0 ]; then
    cat "$WORK/result" >&2
    echo "$FAILURES check(s) failed" >&2
    exit 1
fi
echo "all checks passed ($(wc -l < "$WORK/result") devices)"
