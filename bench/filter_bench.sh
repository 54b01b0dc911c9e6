#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# printer-autoconfig against the simulated network printer on loopback: wall
# time of "AutoConfigure" (SNMP walks on port 161, real snmpd) and of
# "ReportLevels" (NPA on UDP port 9300), each next to snmpbulkwalk of
# comparable subtrees measured in the same run, plus the waits the filter is
# built to make: every read that ends in a time-out (the end of an SNMP get,
# a walk retry) is counted with strace and its select time-out summed.
#
# Budget per command: 2 x reference walk + those waits.
#
# Two more rows: "AutoConfigure" with Debian's stock snmp.conf (Address
# @LOCAL, Community public: a community this printer ignores, next to the
# factory default) against no snmp.conf at all (target: within 2x), and a
# switched-off printer (a black hole on both ports) for "AutoConfigure" and
# "ReportLevels" in one command file (target: under 20 s).
#
# A slow printer: the same simulated printer behind a UDP relay that hands
# every reply back 1 s late (tests/sim/slow_link). Each request must wait for
# its own reply, so the time per delayed reply should stay close to the
# delay (and the report must be the prompt printer's).
#
# A silent USB printer through a private cupsd: the back end takes the
# requests and never answers; AutoConfigure and ReportLevels as two jobs,
# from submission to the end of the job (target: both under 20 s).
#
# Usage: bench/filter_bench.sh BUILD_DIR [REPETITIONS]
# Needs root (runs itself in a private network namespace so that port 161 and
# 9300 on loopback are its own). Prints markdown table rows on stdout.

if [ -z "${FILTER_BENCH_IN_NS:-}" ]; then
    exec unshare --net --mount -- env FILTER_BENCH_IN_NS=1 bash "$0" "$@"
fi
set -u
BUILD=${1:?usage: filter_bench.sh BUILD_DIR [REPETITIONS]}
REPS=${2:-5}
SRC=$(cd "$(dirname "$0")/.." && pwd)
FILTER="$BUILD/filter/printer-autoconfig"
[ -x "$FILTER" ] || { echo "printer-autoconfig not built at $FILTER" >&2; exit 1; }
for prog in snmpd snmpbulkwalk strace /usr/bin/python3; do
    command -v "$prog" > /dev/null || { echo "$prog is not installed" >&2; exit 1; }
done

ip link set lo up
WORK=$(mktemp -d "${TMPDIR:-/tmp}/filter-bench.XXXXXX")
NPA_PID=
HOLE_PID=
RELAY_PID=
CUPS_BENCH_DIR=
cleanup() {
    [ -n "$RELAY_PID" ] && kill -TERM "$RELAY_PID" 2>/dev/null && wait "$RELAY_PID" 2>/dev/null
    [ -n "$CUPS_BENCH_DIR" ] && declare -F private_cupsd_stop > /dev/null && private_cupsd_stop "$CUPS_BENCH_DIR"
    [ -n "$NPA_PID" ] && kill -TERM "$NPA_PID" 2>/dev/null && wait "$NPA_PID" 2>/dev/null
    [ -n "$HOLE_PID" ] && kill -TERM "$HOLE_PID" 2>/dev/null && wait "$HOLE_PID" 2>/dev/null
    printer_snmp_stop "$WORK/snmp" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

. "$SRC/tests/sim/printer_snmp/printer_snmp.sh"
mkdir -p "$WORK/snmp"
printer_snmp_start "$WORK/snmp" || exit 1

/usr/bin/python3 "$SRC/tests/sim/npa_printer/npa_udp_printer.py" --bind 127.0.0.1 --port 9300 \
    > "$WORK/npa.out" 2> "$WORK/npa.err" &
NPA_PID=$!
for _ in $(seq 1 100); do
    grep -q ready "$WORK/npa.out" 2>/dev/null && break
    sleep 0.05
done
grep -q ready "$WORK/npa.out" || { echo "NPA simulator did not start" >&2; cat "$WORK/npa.err" >&2; exit 1; }

export CUPS_SERVERROOT="$WORK/cups"
mkdir -p "$CUPS_SERVERROOT"
echo "Community gazebo" > "$CUPS_SERVERROOT/snmp.conf"

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }
min() { printf '%s\n' "$@" | sort -g | head -1; }

# run_filter COMMAND [PREFIX...]: one filter run, output in $WORK/run.err
# (COMMAND may hold several lines)
run_filter() {
    local cmd=$1
    shift
    printf '#CUPS-COMMAND\n%s\n' "$cmd" > "$WORK/cmd"
    DEVICE_URI=${BENCH_URI:-socket://127.0.0.1} "$@" "$FILTER" 17 lp bench 1 "" "$WORK/cmd" \
        > "$WORK/run.out" 2> "$WORK/run.err" < /dev/null
}

# reference_walk OID...: one snmpbulkwalk per subtree, as the filter does one
# walk per table.
reference_walk() {
    local oid
    for oid in "$@"; do
        snmpbulkwalk -v2c -c gazebo -On -t 5 -r 0 127.0.0.1 "$oid" > /dev/null 2>&1
    done
}

# Sum of the select time-outs that expired in a traced run, and their count.
traced_waits() {
    awk '/select6?\(/ && /= 0 \(Timeout\)/ {
            if (match($0, /tv_sec=[0-9]+, tv_[un]sec=[0-9]+/)) {
                split(substr($0, RSTART, RLENGTH), p, /[=,]/)
                s += p[2] + p[4] / (index($0, "tv_nsec") ? 1e9 : 1e6); n++
            }
         } END { printf "%.3f %d\n", s, n }' "$1"
}

CONFIG_OIDS=(.1.3.6.1.2.1.43.13.4.1.9.1 .1.3.6.1.2.1.43.9.2.1.7.1 .1.3.6.1.2.1.43.8.2.1.13.1
    .1.3.6.1.4.1.641.6.3.1 .1.3.6.1.2.1.25.2.3 .1.3.6.1.2.1.43.13.4.1.6.1.1 .1.3.6.1.2.1.43.11.1.1.6
    .1.3.6.1.2.1.43.15.1.1.8 .1.3.6.1.2.1.43.15.1.1.5)
SUPPLY_OIDS=(.1.3.6.1.2.1.43.11.1 .1.3.6.1.2.1.43.7.1 .1.3.6.1.2.1.43.5.1 .1.3.6.1.2.1.43.12.1)

bench_command() {
    local cmd=$1 expect=$2 refname=$3
    shift 3
    local t0 t1 f=() r=()
    run_filter "$cmd"   # warm-up, and a check that the run is a real one
    if ! grep -q "^$expect: " "$WORK/run.err"; then
        echo "$cmd: no \"$expect: \" line; stderr:" >&2
        cat "$WORK/run.err" >&2
        exit 1
    fi
    for _ in $(seq 1 "$REPS"); do
        t0=$(now); run_filter "$cmd"; t1=$(now)
        f+=("$(elapsed "$t0" "$t1")")
        t0=$(now); reference_walk "$@"; t1=$(now)
        r+=("$(elapsed "$t0" "$t1")")
    done
    run_filter "$cmd" strace -f -e trace=select,pselect6 -o "$WORK/trace"
    local waits count
    read -r waits count < <(traced_waits "$WORK/trace")
    local fb rb budget verdict
    fb=$(min "${f[@]}")
    rb=$(min "${r[@]}")
    budget=$(echo "2 * $rb + $waits" | bc -l)
    verdict=$(echo "$fb <= $budget" | bc -l)
    [ "$verdict" = 1 ] && verdict=meets || verdict=MISSES
    printf '| filter %-13s | %6.3f s | %s x%d: %6.3f s | waits %d x = %5.3f s | budget %6.3f s | %.2f of budget, %s |\n' \
        "$cmd" "$fb" "$refname" "$#" "$rb" "$count" "$waits" "$budget" "$(echo "$fb / $budget" | bc -l)" "$verdict"
}

bench_command AutoConfigure PPD "snmpbulkwalk config subtrees" "${CONFIG_OIDS[@]}"
bench_command ReportLevels ATTR "snmpbulkwalk supply subtrees" "${SUPPLY_OIDS[@]}"

# AutoConfigure: stock snmp.conf against none.
# best_auto: best wall time of REPS AutoConfigure runs with the current
# snmp.conf; every run must give its "PPD: " line.
best_auto() {
    local t0 t1 times=()
    for _ in $(seq 1 "$REPS"); do
        t0=$(now); run_filter AutoConfigure; t1=$(now)
        grep -q '^PPD: ' "$WORK/run.err" || { echo "AutoConfigure ($1): no PPD line" >&2; cat "$WORK/run.err" >&2; exit 1; }
        times+=("$(elapsed "$t0" "$t1")")
    done
    min "${times[@]}"
}
rm -f "$CUPS_SERVERROOT/snmp.conf"
t_none=$(best_auto "no snmp.conf")
printf '#\n# SNMP configuration file for CUPS.\n#\n\nAddress @LOCAL\nCommunity public\n' > "$CUPS_SERVERROOT/snmp.conf"
t_stock=$(best_auto "stock snmp.conf")
ratio=$(echo "$t_stock / $t_none" | bc -l)
verdict=$(echo "$ratio <= 2" | bc -l)
[ "$verdict" = 1 ] && verdict=meets || verdict=MISSES
printf '| filter AutoConfigure, stock snmp.conf (Address @LOCAL, Community public) | %.3f s | no snmp.conf %.3f s | %.2fx (target <= 2x), %s |\n' \
    "$t_stock" "$t_none" "$ratio" "$verdict"

# A printer that answers every request 1 s late, behind the relay on
# 127.0.0.3: one run of each command (a run of AutoConfigure is one delayed
# reply per SNMP request, about a minute); the report must equal the prompt
# printer's.
SLOW_DELAY=1.0
/usr/bin/python3 "$SRC/tests/sim/slow_link/udp_delay_relay.py" --listen 127.0.0.3 \
    --upstream 127.0.0.1 --delay "$SLOW_DELAY" --log "$WORK/relay.log" > "$WORK/relay.out" &
RELAY_PID=$!
for _ in $(seq 1 100); do
    grep -q ready "$WORK/relay.out" 2>/dev/null && break
    sleep 0.05
done
echo "Community gazebo" > "$CUPS_SERVERROOT/snmp.conf"
for cmd in AutoConfigure ReportLevels; do
    [ "$cmd" = AutoConfigure ] && expect=PPD || expect=ATTR
    run_filter "$cmd"
    grep -a "^$expect: " "$WORK/run.err" > "$WORK/prompt.lines"
    : > "$WORK/relay.log"
    t0=$(now); BENCH_URI=socket://127.0.0.3 run_filter "$cmd"; t1=$(now)
    t_slow=$(elapsed "$t0" "$t1")
    replies=$(grep -c ' reply ' "$WORK/relay.log")
    if ! grep -a "^$expect: " "$WORK/run.err" | cmp -s - "$WORK/prompt.lines" || [ "$replies" = 0 ]; then
        verdict=MISSES
    else
        verdict=meets
    fi
    per=$(echo "$t_slow / ($replies + ($replies == 0))" | bc -l)
    printf '| filter %s, printer answering in %s s per request | %.2f s for %d delayed replies | delay %s s | %.3f s per reply, %.2fx the delay; report as the prompt printer'"'"'s: %s |\n' \
        "$cmd" "$SLOW_DELAY" "$t_slow" "$replies" "$SLOW_DELAY" "$per" "$(echo "$per / $SLOW_DELAY" | bc -l)" "$verdict"
done
kill -TERM "$RELAY_PID" 2>/dev/null
wait "$RELAY_PID" 2>/dev/null
RELAY_PID=

# A switched-off printer: the printer's ports swallow every datagram.
[ -n "$NPA_PID" ] && kill -TERM "$NPA_PID" 2>/dev/null && wait "$NPA_PID" 2>/dev/null
NPA_PID=
printer_snmp_stop "$WORK/snmp"
/usr/bin/python3 "$SRC/tests/sim/printer_snmp/udp_blackhole.py" 127.0.0.1 "$WORK/hole.seen" 161 9300 > "$WORK/hole.out" &
HOLE_PID=$!
for _ in $(seq 1 100); do
    grep -q ready "$WORK/hole.out" 2>/dev/null && break
    sleep 0.05
done
t0=$(now); run_filter "$(printf 'AutoConfigure\nReportLevels')"; t1=$(now)
t_off=$(elapsed "$t0" "$t1")
grep -q '^STATE: +offline-report' "$WORK/run.err" || { echo "switched-off printer: no offline state" >&2; cat "$WORK/run.err" >&2; exit 1; }
verdict=$(echo "$t_off < 20" | bc -l)
[ "$verdict" = 1 ] && verdict=meets || verdict=MISSES
printf '| filter AutoConfigure + ReportLevels, switched-off printer | %.3f s | target 20 s | %.2f of target, %s |\n' \
    "$t_off" "$(echo "$t_off / 20" | bc -l)" "$verdict"

# A USB printer that never answers, through a private cupsd.
. "$SRC/tests/sim/private_cupsd/private_cupsd.sh"
chmod 755 "$WORK"
USB_SIM="$WORK/usb-sim"
mkdir -p "$USB_SIM"
cp "$SRC/tests/sim/npa_printer/npa_replies.py" "$USB_SIM/"
echo '{"fault": "silent"}' > "$USB_SIM/config.json"
chmod 644 "$USB_SIM/config.json"
chown lp "$USB_SIM"
CUPS_BENCH_DIR="$WORK/cupsd"
if PRIVATE_CUPSD_FILES_CONF="SetEnv TESSEL_USB_SIM $USB_SIM" \
    private_cupsd_start "$CUPS_BENCH_DIR" 8631 "$FILTER" "$SRC/tests/sim/private_cupsd/tesselusb_backend.py"; then
    mv "$CUPS_BENCH_DIR/lib/backend/tesselusb_backend.py" "$CUPS_BENCH_DIR/lib/backend/tesselusb"
    lpadmin -p usb -E -v tesselusb://Tessel/Laser -P "$SRC/filter/ppd/data/tessel-laser.ppd" 2> /dev/null
    t_usb=0
    states=
    for cmd in AutoConfigure ReportLevels; do
        t0=$(now)
        id=$(printf '#CUPS-COMMAND\n%s\n' "$cmd" | lp -d usb -t "$cmd" | sed -n 's/^request id is usb-\([0-9]*\) .*/\1/p')
        state=$(private_cupsd_wait_job "$CUPS_BENCH_DIR" "$id" 120)
        t1=$(now)
        states="$states $cmd=$state"
        t_usb=$(echo "$t_usb + $(elapsed "$t0" "$t1")" | bc -l)
    done
    verdict=$(echo "$t_usb < 20" | bc -l)
    [ "$verdict" = 1 ] && verdict=meets || verdict=MISSES
    case $states in *timeout* | *aborted* | *canceled*) verdict="MISSES ($states)" ;; esac
    printf '| filter AutoConfigure + ReportLevels, silent USB printer, two jobs through cupsd | %.2f s | target 20 s | %.2f of target, %s |\n' \
        "$t_usb" "$(echo "$t_usb / 20" | bc -l)" "$verdict"
    private_cupsd_stop "$CUPS_BENCH_DIR"
else
    echo "| filter silent USB printer | cupsd did not start | | |"
fi
