#!/bin/bash
# No printer answers at all: the filter gives up after its read time-outs,
# exits 0, reports nothing to CUPS and still writes the loop-back packet.
# Runs in a network namespace of its own with only loopback up, so nothing
# listens on the SNMP (161) or NPA (9300) ports.

if [ -z "${FILTER_E2E_IN_NS:-}" ]; then
    exec unshare --net --mount -- env FILTER_E2E_IN_NS=1 bash "$0" "$@"
fi
. "$(dirname "$0")/filter_common.sh"
need_filter
ip link set lo up

# Upper bound from the time-outs: nine SNMP tables, each up to three failed
# reads plus a get fallback of 5.25 s each, then one NPA supply request that
# may be retried once; plus slack for a loaded machine.
LIMIT=$((9 * 4 * 6 + 2 * 6 + 40))

write_commands "$WORK/both.cmd" "AutoConfigure" "ReportLevels"
run_filter silent socket://127.0.0.1:9100/ "$LIMIT" 7 "$WORK/both.cmd" > /dev/null
expect_exit_zero silent
expect_lines silent
expect_stdout_hex silent "$LOOPBACK_NON_IPP"

finish
