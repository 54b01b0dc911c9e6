#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Network discovery as a user sees it: wall time of "scanimage -L" with
# network discovery on, against three simulated scanners that answer at once,
# next to the same front end with network discovery off (the front end's and
# the backend's own start-up, measured in the same run). Discovery time is
# the difference; the target is 1 s. A run with nobody answering is shown
# too: discovery then listens for its whole 5 s window.
#
# Usage: bench/discovery_bench.sh BUILD_DIR [REPETITIONS]
# Needs root: the scanners live in a network namespace of their own, joined
# to the scanning namespace by a veth pair (192.0.2.0/24); both are removed
# on exit. Prints markdown table rows on stdout.
set -u
BUILD=${1:?usage: discovery_bench.sh BUILD_DIR [REPETITIONS]}
REPS=${2:-5}
export TESSEL_SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
export TESSEL_BUILD_DIR=$(cd "$BUILD" && pwd)
. "$TESSEL_SOURCE_DIR/tests/integration/net_common.sh" > /dev/null

netns_up 192.0.2.2 192.0.2.3 192.0.2.4
{
    echo "{\"log\": \"$WORK/sim.log\", \"scanners\": ["
    sep=""
    for i in 2 3 4; do
        printf '%s{"ip": "192.0.2.%d", "txt": {"IPADDRESS": "192.0.2.%d", "MACUAA": "0123456789A%d", "ADAPTERNAME": "Norvale MX4010", "NPA_FAMILYID": "1 107", "OEMBYTE": "0"}}\n' \
            "$sep" "$i" "$i" "$i"
        sep=","
    done
    echo "]}"
} > "$WORK/sim.json"
sim_start "$WORK/sim.json"

sane_config on mx4010.cfg 401
sane_config off mx4010.cfg 401
sed -i 's/^DISCOVER_NET_FLAG=1$/DISCOVER_NET_FLAG=0/' "$WORK/off/tessel.conf"

now() { date +%s.%N; }
min() { printf '%s\n' "$@" | sort -g | head -1; }

# list CONFIG : one "scanimage -L" in the scanning namespace; prints seconds.
list() {
    local t0 t1
    t0=$(now)
    ip netns exec "$NS_SCAN" env SANE_CONFIG_DIR="$WORK/$1" \
        LD_LIBRARY_PATH="$TESSEL_BUILD_DIR/backend${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
        timeout -k 5 30 scanimage -L > "$WORK/list.out" 2> "$WORK/list.err"
    t1=$(now)
    echo "$t1 - $t0" | bc -l
}

list on > /dev/null
found=$(grep -c "^device \`tessel:libnet/" "$WORK/list.out")
if [ "$found" -ne 3 ]; then
    echo "discovery bench: expected 3 scanners, found $found:" >&2
    cat "$WORK/list.out" "$WORK/list.err" >&2
    exit 1
fi
on=(); off=()
for _ in $(seq 1 "$REPS"); do
    on+=("$(list on)")
    off+=("$(list off)")
done
best_on=$(min "${on[@]}")
best_off=$(min "${off[@]}")
discovery=$(echo "$best_on - $best_off" | bc -l)
verdict=$( [ "$(echo "$discovery <= 1.0" | bc -l)" = 1 ] && echo meets || echo MISSES)
printf '| Discovery, scanimage -L, 3 scanners answering at once | %.3f s | discovery off %.3f s | %.3f s of discovery (target <= 1 s), %s |\n' \
    "$best_on" "$best_off" "$discovery" "$verdict"

# Nobody answers: the whole window is used.
kill -TERM "$SIM_PID" 2>/dev/null
wait "$SIM_PID" 2>/dev/null
SIM_PID=""
silent=$(list on)
printf '| Discovery, scanimage -L, nobody answering | %.3f s | discovery off %.3f s | %.3f s (the 5 s window, by design) |\n' \
    "$silent" "$best_off" "$(echo "$silent - $best_off" | bc -l)"
