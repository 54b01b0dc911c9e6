#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A printer that does not answer: the filter exits 0, reports nothing to CUPS
# (no "PPD: " or "ATTR: " line), writes nothing to standard output (no
# loop-back packet: the back end would wait for a printer that is off), and
# tells CUPS what happened: an INFO line while it asks, "STATE: +offline-report"
# with "STATE: +timed-out-report", and one WARNING line. Once a request has gone without any datagram from the
# printer, nothing more is asked in the run.
# - nothing listens: the host says so (ICMP port unreachable);
# - a switched-off printer: the datagrams vanish without a trace;
# - a printer whose agent knows none of the communities tried.
# Runs in a network namespace of its own with only loopback up.

if [ -z "${FILTER_E2E_IN_NS:-}" ]; then
    exec unshare --net --mount -- env FILTER_E2E_IN_NS=1 bash "$0" "$@"
fi
. "$(dirname "$0")/filter_common.sh"
need_filter
ip link set lo up
SIM="$TESSEL_SOURCE_DIR/tests/sim/printer_snmp"

# A bound against hangs, not a speed check (bench/filter_bench.sh measures
# the time): the silent case waits out one request, three reads of about
# 5.25 s, for both commands together; plus slack for a loaded machine.
LIMIT=25

write_commands "$WORK/both.cmd" "AutoConfigure" "ReportLevels"
write_commands "$WORK/levels-first.cmd" "ReportLevels" "AutoConfigure"

# expect_offline NAME : what CUPS is told about a printer that does not answer.
expect_offline() {
    local name=$1 err="$WORK/$1.err"
    expect_exit_zero "$name"
    expect_lines "$name"
    expect_stdout_hex "$name" ""
    [ "$(grep -ac '^STATE: +offline-report$' "$err")" = 1 ] || fail "$name: not one STATE: +offline-report line"
    [ "$(grep -ac '^STATE: +timed-out-report$' "$err")" = 1 ] || fail "$name: not one STATE: +timed-out-report line"
    [ "$(grep -ac '^WARNING: ' "$err")" = 1 ] || fail "$name: not one WARNING line"
    grep -aq '^INFO: Asking the printer' "$err" || fail "$name: no INFO line while asking"
    ! grep -aq '^STATE: -offline-report' "$err" || fail "$name: reported online"
}

# --- nothing listens on 161 or 9300
run_filter refused socket://127.0.0.1:9100/ "$LIMIT" 7 "$WORK/both.cmd" > /dev/null
expect_offline refused

# --- a printer that drops everything: one request is waited out, the rest of
# the run asks nothing
start_blackhole() {
    : > "$WORK/$1.seen"
    start_peer /usr/bin/python3 "$SIM/udp_blackhole.py" 127.0.0.1 "$WORK/$1.seen" 161 9300 > "$WORK/$1.ready"
    for _ in $(seq 1 100); do
        grep -q ready "$WORK/$1.ready" && return 0
        sleep 0.05
    done
    echo "black hole did not start" >&2
    exit 1
}
start_blackhole off
run_filter off socket://127.0.0.1:9100/ "$LIMIT" 7 "$WORK/both.cmd" > /dev/null
expect_offline off
# AutoConfigure's first request goes out once per community (snmp.conf names
# gazebo, the default is gazebo too): one datagram to 161, none to 9300.
[ "$(cat "$WORK/off.seen")" = "161 $(awk '$1 == 161 { print $2; exit }' "$WORK/off.seen")" ] ||
    fail "off: the silent printer got more than one request: $(tr '\n' ' ' < "$WORK/off.seen")"

# ReportLevels first (NPA on 9300), then AutoConfigure is not asked at all.
: > "$WORK/off.seen"
run_filter off-levels socket://127.0.0.1:9100/ "$LIMIT" 7 "$WORK/levels-first.cmd" > /dev/null
expect_offline off-levels
[ "$(cut -d' ' -f1 "$WORK/off.seen" | sort -u | tr '\n' ' ')" = "9300 " ] ||
    fail "off-levels: datagrams seen: $(tr '\n' ' ' < "$WORK/off.seen")"
kill -TERM "${PEER_PIDS[-1]}"
wait "${PEER_PIDS[-1]}" 2>/dev/null
unset 'PEER_PIDS[-1]'

# --- an agent that knows none of the communities tried (stock snmp.conf:
# "public", and the factory default "gazebo")
export SNMP_PERSISTENT_DIR="$WORK/snmp-persist"
export SNMPCONFPATH="$WORK/snmp-client"
mkdir -p "$SNMP_PERSISTENT_DIR" "$SNMPCONFPATH"
echo 'mibs :' > "$SNMPCONFPATH/snmp.conf"
sed 's/^rocommunity gazebo /rocommunity n0t-tried /' "$SIM/snmpd.conf" > "$WORK/snmpd.conf"
start_peer snmpd -C -c "$WORK/snmpd.conf" -f -Lo -m '' -I vacm_conf,override -p "$WORK/snmpd.pid" > "$WORK/snmpd.log" 2>&1
up=0
for _ in $(seq 1 200); do
    if snmpget -v2c -c n0t-tried -On -t 0.05 -r 0 127.0.0.1 .1.3.6.1.2.1.43.5.1.1.2.1 > /dev/null 2>&1; then
        up=1
        break
    fi
    sleep 0.05
done
[ "$up" = 1 ] || { echo "snmpd did not come up" >&2; exit 1; }
printf 'Address @LOCAL\nCommunity public\n' > "$CUPS_SERVERROOT/snmp.conf"
write_commands "$WORK/auto.cmd" "AutoConfigure"
run_filter deaf socket://127.0.0.1:9100/ "$LIMIT" 7 "$WORK/auto.cmd" > /dev/null
expect_offline deaf

finish
