#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# dnssd:// queues against a real, private Avahi daemon: the printer is
# announced under names that CUPS writes percent-encoded in UTF-8 ("Büro
# Laser") and that hold a dot ("Laser 2.OG"). The filter must resolve each
# to the simulated printer on loopback and report its supplies; an _ipp._tcp
# service is an IPP queue and gets no loop-back bytes.
# A private mount namespace gives the test its own D-Bus system bus and Avahi
# socket; a private network namespace keeps mDNS on its loopback.

if [ -z "${FILTER_E2E_IN_NS:-}" ]; then
    exec unshare --net --mount -- env FILTER_E2E_IN_NS=1 bash "$0" "$@"
fi
. "$(dirname "$0")/filter_common.sh"
need_filter
for tool in dbus-daemon avahi-daemon avahi-publish avahi-browse; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

SIM="$TESSEL_SOURCE_DIR/tests/sim"
. "$SIM/private_avahi/private_avahi.sh"
# Generous: a bound that only turns a hang into a failure.
LIMIT=120

wait_for() {
    local what=$1 check=$2
    for _ in $(seq 1 200); do
        eval "$check" && return 0
        sleep 0.05
    done
    echo "$what did not come up" >&2
    exit 1
}

private_avahi_start "$WORK/avahi" || exit 1

start_peer /usr/bin/python3 "$SIM/npa_printer/npa_udp_printer.py" --port 9300 --bind 127.0.0.1 > "$WORK/npa.out" 2> "$WORK/npa.err"
wait_for "the simulated printer" "grep -q ready '$WORK/npa.out'"

# Each service is announced until the test ends.
publish() {
    start_peer avahi-publish -s "$1" "$2" 9100 >> "$WORK/publish.log" 2>&1
}
publish "Büro Laser" _pdl-datastream._tcp
publish "Laser 2.OG" _pdl-datastream._tcp
publish "Büro Laser" _ipp._tcp
wait_for "the announcements" \
    "[ \"\$(avahi-browse -ptr _pdl-datastream._tcp 2>/dev/null | grep -c '^=')\" -ge 2 ] && avahi-browse -ptr _ipp._tcp 2>/dev/null | grep -q '^='"

# The supply report of the simulated printer's default configuration.
write_commands "$WORK/levels.cmd" ReportLevels
run_filter reference "socket://127.0.0.1:9100" "$LIMIT" 6 "$WORK/levels.cmd" > /dev/null
expected=$(message_lines reference)
[ -n "$expected" ] || fail "no ATTR line from the simulated printer by address"

URIS=(
    "dnssd://B%C3%BCro%20Laser._pdl-datastream._tcp.local./?uuid=4e0c3a6c-0000-1000-8000-000000000001"
    "dnssd://Laser%202.OG._pdl-datastream._tcp.local/"
    "dnssd://B%C3%BCro%20Laser._ipp._tcp.local/"
)
LOOPBACK=("$LOOPBACK_NON_IPP" "$LOOPBACK_NON_IPP" "")
for i in 0 1 2; do
    name="dnssd$i"
    run_filter "$name" "${URIS[$i]}" "$LIMIT" 6 "$WORK/levels.cmd" > /dev/null
    expect_exit_zero "$name"
    expect_lines "$name" "$expected"
    expect_stdout_hex "$name" "${LOOPBACK[$i]}"
done

finish
