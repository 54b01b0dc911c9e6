#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
# Hostile option values from remote clients: saned shares the backend's
# network placeholder device inside a private network namespace (loopback
# only), and two real remote clients set string options through it:
#  - tests/sim/sane_frontend/net_client.py speaks SANE's network protocol
#    and sends values byte for byte (no NUL inside the option's 50 bytes,
#    longer values, valid ones);
#  - scanimage with SANE's net backend (which cuts a text to the option's
#    size before sending it).
# Values that do not end inside the option are refused with INVAL (4), the
# good ones are taken, and saned keeps serving.
set -u
: "${TESSEL_SOURCE_DIR:?TESSEL_SOURCE_DIR must be set}"
: "${TESSEL_BUILD_DIR:?TESSEL_BUILD_DIR must be set}"
for prog in saned scanimage unshare ip; do
    command -v "$prog" > /dev/null || { echo "$prog is not installed" >&2; exit 1; }
done
if [ "$(id -u)" -ne 0 ]; then
    echo "a private network namespace needs root" >&2
    exit 1
fi
[ -e "$TESSEL_BUILD_DIR/backend/libsane-tessel.so.1" ] || { echo "backend not built" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/saned-options.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/server" "$WORK/client" "$WORK/pages"
echo tessel > "$WORK/server/dll.conf"
echo 127.0.0.1 > "$WORK/server/saned.conf"
{
    echo "VENDOR_NAMES=Norvale"
    echo "DISCOVER_USB_FLAG=0"
    echo "DISCOVER_NET_FLAG=0"
    echo "SHOW_PSEUDO_NETWORK_FLAG=1"
    echo "usb 0xffff 0xffff $WORK/server/network.cfg Network_Scanner 0"
} > "$WORK/server/tessel.conf"
sed -e "s|^TEMPDIRECTORY=.*|TEMPDIRECTORY=$WORK/pages|" -e "s|^COMMANDVERSION=.*|COMMANDVERSION=401|" \
    "$TESSEL_SOURCE_DIR/backend/config/data/mx4010.cfg" > "$WORK/server/network.cfg"
echo net > "$WORK/client/dll.conf"
echo 127.0.0.1 > "$WORK/client/net.conf"

# Everything below runs inside the namespace.
cat > "$WORK/inside.sh" <<'INSIDE'
set -u
WORK=$1
CLIENT="/usr/bin/python3 $TESSEL_SOURCE_DIR/tests/sim/sane_frontend/net_client.py"
DEVICE=tessel:libnet/SPECIFY_DEVICE
FAILURES=0
fail() { echo "FAIL: $*" >&2; FAILURES=$((FAILURES + 1)); }
hexof() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
repeat() { head -c "$2" /dev/zero | tr '\0' "$1"; }

ip link set lo up
SANE_CONFIG_DIR="$WORK/server" LD_LIBRARY_PATH="$TESSEL_BUILD_DIR/backend" \
    saned -l -e -d 1 -b 127.0.0.1 > "$WORK/saned.log" 2>&1 &
SANED=$!
for _ in $(seq 100); do
    (exec 3<> /dev/tcp/127.0.0.1/6566) 2> /dev/null && break
    sleep 0.05
done

# name | option number | value bytes | bytes sent | status
# (option 2 ip-address, 5 user-name, 6 profile-name, 10 mode; all of size 50)
cases=(
  "good user name|5|$(hexof scanuser)|50|0"
  "user name of 49 bytes|5|$(hexof "$(repeat u 49)")|50|0"
  "user name without NUL|5|$(hexof "$(repeat u 50)")|50|4"
  "profile name without NUL|6|$(hexof "$(repeat p 50)")|50|4"
  "address without NUL|2|$(hexof "$(repeat 1 50)")|50|4"
  "mode without NUL|10|$(hexof "$(repeat A 50)")|50|4"
  "user name of 60 bytes, no NUL|5|$(hexof "$(repeat u 60)")|60|4"
  "user name of 64 KiB, NUL at the end|5|$(hexof "$(repeat u 65535)")|65536|4"
  "short value with its NUL|5|$(hexof scanuser)|9|0"
  "bytes 0x80-0xff without NUL|5|$(head -c 50 /dev/zero | tr '\0' '\351' | od -An -v -tx1 | tr -d ' \n')|50|4"
  "good mode|10|$(hexof "24-bit Color")|50|0"
  "mode not in the list|10|$(hexof "48-bit Color")|50|4"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name option hex size expected <<< "$c"
    got=$(timeout 30 $CLIENT 127.0.0.1 6566 "$DEVICE" "$option" "$hex" "$size" 2>&1)
    [ "$got" = "status $expected" ] || fail "$name: expected status $expected, got: $got"
    kill -0 "$SANED" 2> /dev/null || { fail "$name: saned is gone"; break; }
done

# scanimage through SANE's net backend: it cuts texts to the option's size,
# so an overlong value arrives as 49 bytes; a bad name is refused.
export SANE_CONFIG_DIR="$WORK/client"
net=net:127.0.0.1:$DEVICE
long=$(repeat 1 100000)
timeout 60 scanimage -d "$net" --ip-address "$long" -A > "$WORK/long.out" 2> "$WORK/long.err" ||
    fail "scanimage with a 100000-byte address: $(tail -1 "$WORK/long.err")"
grep -q -- "--ip-address <string> \[$(repeat 1 49)\]" "$WORK/long.out" ||
    fail "the address as stored: $(grep -- --ip-address "$WORK/long.out")"
timeout 60 scanimage -d "$net" -n --user-name "scan user" > /dev/null 2> "$WORK/bad.err" &&
    fail "a user name with a space was accepted"
grep -q "Invalid argument" "$WORK/bad.err" || fail "bad user name: $(tail -1 "$WORK/bad.err")"
timeout 60 scanimage -d "$net" -n --user-name "$(repeat u 49)" > /dev/null 2> "$WORK/good.err" ||
    fail "a 49-byte user name was refused: $(tail -1 "$WORK/good.err")"

kill -0 "$SANED" 2> /dev/null || fail "saned did not survive the values"
kill -TERM "$SANED" 2> /dev/null
wait "$SANED" 2> /dev/null
grep -q "AddressSanitizer\|Segmentation" "$WORK/saned.log" && fail "saned: $(grep -m1 'AddressSanitizer\|Segmentation' "$WORK/saned.log")"
exit $((FAILURES > 0))
INSIDE

TESSEL_SOURCE_DIR="$TESSEL_SOURCE_DIR" TESSEL_BUILD_DIR="$TESSEL_BUILD_DIR" \
    timeout -k 5 300 unshare --net bash "$WORK/inside.sh" "$WORK"
rc=$?
[ "$rc" -eq 0 ] && echo "all checks passed" || echo "saned option values: failures (exit $rc)" >&2
exit "$rc"
