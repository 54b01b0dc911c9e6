#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Guards the ports of the tests' own peers instead of stopping daemons by
# name (which could end processes that are not ours on a shared machine).
#   scripts/test-ports.sh snapshot FILE   remember the listening sockets
#   scripts/test-ports.sh check FILE      report a socket that started listening
#                                         since the snapshot (a package step
#                                         started a daemon) and which program
#                                         holds a peer port
# The peers: snmpd (UDP 161), cupsd (TCP 631 and the tests' 8631), the raw
# print port (TCP 9100), NPA (UDP 9300), mDNS (UDP 5353). The tests run them
# in network namespaces of their own, so a system daemon on one of these
# ports is reported, and so is a new one; neither is fatal.
set -euo pipefail
PEER_PORTS="161 631 5353 8631 9100 9300"

# "PROTO PORT" of every listening TCP socket and bound UDP socket, read from
# /proc (ss may not be installed yet before install-deps.sh).
listeners() {
    local f proto hex
    for f in tcp tcp6 udp udp6; do
        [ -r "/proc/net/$f" ] || continue
        # TCP in state LISTEN; UDP bound and not connected (a server).
        awk -v proto="${f%6}" 'NR > 1 && ((proto == "tcp" && $4 == "0A") ||
                                          (proto == "udp" && $3 ~ /^0+:0000$/)) {
            split($2, a, ":"); print proto, a[2] }' "/proc/net/$f"
    done | while read -r proto hex; do
        # Short-lived client sockets of other programs use the ephemeral range.
        [ "$proto" = udp ] && [ $((16#$hex)) -ge 32768 ] && continue
        echo "$proto $((16#$hex))"
    done | LC_ALL=C sort -u
}
holder() {
    command -v ss > /dev/null || { echo "unknown program"; return; }
    ss -Hlntup "( sport = :$1 )" 2>/dev/null | sed -n 's/.*users:(\(.*\))$/\1/p' | head -n 1
}

case ${1:-} in
    snapshot)
        listeners > "$2"
        ;;
    check)
        new=$(listeners | LC_ALL=C comm -13 "$2" - || true)
        for p in $PEER_PORTS; do
            if listeners | awk '{print $2}' | grep -qx "$p"; then
                echo "note: port $p is in use on this machine ($(holder "$p")); the tests use it only inside their own network namespaces" >&2
            fi
        done
        if [ -n "$new" ]; then
            # Reported, not fatal: the tests run their peers in network
            # namespaces of their own and never meet a daemon of this
            # machine, and stopping it is not ours to do.
            echo "warning: sockets that started listening during the package steps:" >&2
            while read -r proto port; do
                echo "  $proto port $port ($(holder "$port"))" >&2
            done <<< "$new"
            exit 0
        fi
        echo "no daemon was started by the package steps"
        ;;
    *)
        echo "usage: $0 snapshot|check FILE" >&2
        exit 2
        ;;
esac
