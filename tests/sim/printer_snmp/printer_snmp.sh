#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The simulated printer's SNMP agent (net-snmp snmpd) on 127.0.0.1:161, read
# community "gazebo", serving only the rows of snmpd.conf next to this file.
#
# Sourced by a test (preferred: snmpd is then the test shell's child, so the
# test can wait for it after stopping it):
#   . printer_snmp.sh
#   printer_snmp_start STATE_DIR [CONF]   start; returns once the agent answers
#   printer_snmp_stop STATE_DIR           stop it by its PID and reap it
# Run directly: printer_snmp.sh start|stop STATE_DIR [CONF]
#
# STATE_DIR is private to the caller (mktemp -d): snmpd's persistent
# directory, the client configuration, the PID files and the log go there.
# Port 161 needs root; tests run this inside a network namespace of their own.

PRINTER_SNMP_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Environment for snmpd and the net-snmp clients: a private persistent
# directory (not /var/lib/snmp) and a client configuration that loads no MIBs.
printer_snmp_env() {
    export SNMP_PERSISTENT_DIR="$1/persist"
    export SNMPCONFPATH="$1/clientconf"
}

printer_snmp_start() {
    local state=$1 conf=${2:-} pid
    [ -n "$conf" ] || conf=$PRINTER_SNMP_DIR/snmpd.conf
    printer_snmp_env "$state"
    mkdir -p "$SNMP_PERSISTENT_DIR" "$SNMPCONFPATH"
    echo 'mibs :' > "$SNMPCONFPATH/snmp.conf"
    # -I vacm_conf,override: none of snmpd's own MIB modules, only our rows
    snmpd -C -c "$conf" -f -Lo -m '' -I vacm_conf,override -p "$state/snmpd.pid" \
        > "$state/snmpd.log" 2>&1 < /dev/null &
    pid=$!
    echo "$pid" > "$state/snmpd.bgpid"
    for _ in $(seq 1 200); do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "snmpd exited; its log:" >&2
            cat "$state/snmpd.log" >&2
            return 1
        fi
        # any answer, even noSuchObject, means the agent is up
        if snmpget -v2c -c gazebo -On -t 0.05 -r 0 127.0.0.1 .1.3.6.1.2.1.43.5.1.1.2.1 > /dev/null 2>&1; then
            return 0
        fi
        sleep 0.05
    done
    echo "snmpd did not answer in time" >&2
    printer_snmp_stop "$state"
    return 1
}

printer_snmp_stop() {
    local state=$1 pid
    [ -f "$state/snmpd.bgpid" ] || return 0
    pid=$(cat "$state/snmpd.bgpid")
    kill -TERM "$pid" 2>/dev/null
    # reap it when it is our child; otherwise wait until it is gone
    if ! wait "$pid" 2>/dev/null; then
        for _ in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || break
            [ "$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)" = Z ] && break
            sleep 0.05
        done
    fi
    rm -f "$state/snmpd.bgpid"
    return 0
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -u
    if [ $# -lt 2 ] || [ ! -d "$2" ]; then
        echo "usage: $0 start|stop STATE_DIR [CONF]" >&2
        exit 2
    fi
    case $1 in
    start) printer_snmp_start "$2" "${3:-}" ;;
    stop) printer_snmp_stop "$2" ;;
    *) echo "usage: $0 start|stop STATE_DIR [CONF]" >&2; exit 2 ;;
    esac
fi
