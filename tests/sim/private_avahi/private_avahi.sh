#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A private D-Bus system bus and Avahi daemon for tests, on the loopback
# interface of the test's own network namespace. Must run inside a private
# mount namespace: /run/dbus and /run/avahi-daemon get tmpfs mounts of their
# own, so the host's bus and daemon are neither seen nor touched. Needs root.
#
# Source it (after a file that defines start_peer, which keeps the PIDs for
# the caller's EXIT trap), then:
#   private_avahi_start DIR   starts both daemons, returns once Avahi serves

private_avahi_start() {
    local dir=$1 d
    mkdir -p "$dir"
    ip link set lo up
    ip link set lo multicast on
    for d in /run/dbus /run/avahi-daemon; do
        mkdir -p "$d"
        mount -t tmpfs none "$d" || return 1
    done

    start_peer dbus-daemon --system --nofork --nopidfile > "$dir/dbus.log" 2>&1
    for _ in $(seq 1 200); do
        [ -S /run/dbus/system_bus_socket ] && break
        sleep 0.05
    done
    [ -S /run/dbus/system_bus_socket ] || { echo "the D-Bus system bus did not come up" >&2; return 1; }

    cat > "$dir/avahi.conf" <<'CONF'
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF
    start_peer avahi-daemon -f "$dir/avahi.conf" --no-drop-root --no-chroot --no-rlimits > "$dir/avahi.log" 2>&1
    for _ in $(seq 1 200); do
        grep -q 'Server startup complete' "$dir/avahi.log" 2>/dev/null && return 0
        sleep 0.05
    done
    echo "avahi-daemon did not come up: $(cat "$dir/avahi.log")" >&2
    return 1
}
