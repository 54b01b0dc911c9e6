#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# dnssd:// queues while no Avahi daemon can answer: the service resolution
# must give up by itself (no hang), the filter exits 0 and reports nothing.
# A private mount namespace hides any D-Bus system bus and Avahi socket of the
# host; a private network namespace keeps name look-ups off the network.

if [ -z "${FILTER_E2E_IN_NS:-}" ]; then
    exec unshare --net --mount -- env FILTER_E2E_IN_NS=1 bash "$0" "$@"
fi
. "$(dirname "$0")/filter_common.sh"
need_filter
ip link set lo up
for dir in /run/dbus /run/avahi-daemon /var/run/dbus /var/run/avahi-daemon; do
    if [ -d "$dir" ]; then mount -t tmpfs none "$dir"; fi
done

# Generous: the resolution itself must not wait at all without a daemon; the
# bound only turns a hang into a failure.
LIMIT=120

# URI and the loop-back bytes expected at the end: an IPP service type gets
# nothing (an IPP printer would print any bytes), any other the NPA
# loop-back packet.
URIS=(
    "dnssd://Office%20Laser._pdl-datastream._tcp.local./?uuid=4e0c3a6c-0000-1000-8000-000000000001"
    "dnssd://Office%20Laser._ipp._tcp.local/"
)
LOOPBACK=("$LOOPBACK_NON_IPP" "")
for i in 0 1; do
    for cmd in AutoConfigure ReportLevels; do
        name="dnssd$i-$cmd"
        write_commands "$WORK/$name.cmd" "$cmd"
        run_filter "$name" "${URIS[$i]}" "$LIMIT" 6 "$WORK/$name.cmd" > /dev/null
        expect_exit_zero "$name"
        expect_lines "$name"
        expect_stdout_hex "$name" "${LOOPBACK[$i]}"
    done
done

finish
