#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A second sender on the printer's network (here: another local process)
# reads the filter's UDP port from /proc/net/udp and sends forged SNMP
# GetResponse messages from a port of its own while "AutoConfigure" walks the
# real agent (snmpd). Only the printer's own address and port may count: the
# "PPD: " line must be the one the printer alone gives, and the forger must
# never receive a request (it would carry the read community).
# Runs in a network namespace of its own.

if [ -z "${FILTER_E2E_IN_NS:-}" ]; then
    exec unshare --net --mount -- env FILTER_E2E_IN_NS=1 bash "$0" "$@"
fi
. "$(dirname "$0")/filter_common.sh"
need_filter
ip link set lo up
SIM="$TESSEL_SOURCE_DIR/tests/sim/printer_snmp"
. "$SIM/printer_snmp.sh"
mkdir -p "$WORK/snmp"
printer_snmp_start "$WORK/snmp" || exit 1
stop_snmp() { printer_snmp_stop "$WORK/snmp"; }
trap 'stop_snmp; cleanup' EXIT

write_commands "$WORK/auto.cmd" "AutoConfigure"

# What the printer alone gives.
run_filter alone socket://127.0.0.1:9100/ 60 7 "$WORK/auto.cmd" > /dev/null
expect_exit_zero alone
baseline=$(message_lines alone)
[ -n "$baseline" ] || fail "no PPD line from the printer alone"

# The same with the forger at work.
start_peer /usr/bin/python3 "$SIM/udp_forger.py" "$WORK/forger.report" 161 > "$WORK/forger.out"
for _ in $(seq 1 100); do
    grep -q ready "$WORK/forger.out" && break
    sleep 0.05
done
grep -q ready "$WORK/forger.out" || { echo "forger did not start" >&2; exit 1; }
for round in 1 2 3; do
    run_filter "forged-$round" socket://127.0.0.1:9100/ 60 7 "$WORK/auto.cmd" > /dev/null
    expect_exit_zero "forged-$round"
    expect_lines "forged-$round" "$baseline"
done
kill -TERM "${PEER_PIDS[-1]}"
wait "${PEER_PIDS[-1]}" 2>/dev/null
sent=$(sed -n 's/^sent //p' "$WORK/forger.report")
received=$(sed -n 's/^received //p' "$WORK/forger.report")
# The forger did find the filter's sockets and sent to them.
[ "${sent:-0}" -gt 0 ] || fail "the forger sent nothing; the test proves nothing"
[ "${received:-x}" = 0 ] || fail "the forger received $received request(s): $(grep community "$WORK/forger.report" | sort | uniq -c | tr '\n' ' ')"

finish
