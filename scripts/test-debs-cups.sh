#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Part of scripts/test-debs.sh, run in a network and mount namespace of its
# own: a private cupsd whose ServerBin is the system's /usr/lib/cups (so the
# installed printer-autoconfig is the filter it runs) and whose DataDir is
# /usr/share/cups (so the queue is made from the installed PPD by its model
# name), in front of the simulated printer (snmpd with the printer's tables,
# the NPA service on UDP 9300, a raw port). Checks AutoConfigure and
# ReportLevels as CUPS users see them.
#   test-debs-cups.sh DIR
set -uo pipefail
DIR=$1
SRC=$(cd "$(dirname "$0")/.." && pwd)
SIM=$SRC/tests/sim
PORT=8631
RAW_PORT=9100
FAILURES=0
PIDS=()
fail() { echo "FAIL: $*" >&2; FAILURES=$((FAILURES + 1)); }

. "$SIM/printer_snmp/printer_snmp.sh"
. "$SIM/private_cupsd/private_cupsd.sh"

mkdir -p "$DIR"/{etc/ppd,spool/tmp,log,cache,state,home,snmp}
chmod 755 "$DIR"
ip link set lo up

# The ports the peers need must be free in this namespace: nothing of the
# host can be here, so a busy port is a fault of this script.
for p in "$PORT" "$RAW_PORT" 161 9300; do
    if ss -Hlntu | awk '{print $5}' | grep -q ":$p\$"; then
        echo "port $p is taken in a new network namespace" >&2
        exit 1
    fi
done

cleanup() {
    local pid
    [ -f "$DIR/cupsd.pid" ] && kill -TERM "$(cat "$DIR/cupsd.pid")" 2>/dev/null
    printer_snmp_stop "$DIR/snmp"
    for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null; done
    [ -f "$DIR/cupsd.pid" ] && wait "$(cat "$DIR/cupsd.pid")" 2>/dev/null
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
    if [ "$FAILURES" -ne 0 ]; then
        echo "--- scheduler log (job lines) ---" >&2
        grep -aE '\[Job [0-9]+\]' "$DIR/log/error_log" 2>/dev/null | tail -n 40 >&2
    fi
}
trap cleanup EXIT

# The simulated printer.
printer_snmp_start "$DIR/snmp" || exit 1
/usr/bin/python3 "$SIM/private_cupsd/tcp_sink.py" "$RAW_PORT" "$DIR/raw-port.bin" &
PIDS+=($!)
/usr/bin/python3 "$SIM/npa_printer/npa_udp_printer.py" --port 9300 --bind 127.0.0.1 \
    > "$DIR/npa.out" 2> "$DIR/npa.err" &
PIDS+=($!)
for _ in $(seq 1 200); do
    [ -f "$DIR/raw-port.bin" ] && grep -q ready "$DIR/npa.out" 2>/dev/null && break
    sleep 0.05
done
grep -q ready "$DIR/npa.out" || { echo "NPA printer did not start: $(cat "$DIR/npa.err")" >&2; exit 1; }

private_cupsd_conf "$DIR" "$PORT"
cat > "$DIR/etc/cups-files.conf" <<CONF
ServerRoot $DIR/etc
ServerBin /usr/lib/cups
DataDir /usr/share/cups
DocumentRoot /usr/share/cups/doc-root
RequestRoot $DIR/spool
TempDir $DIR/spool/tmp
CacheDir $DIR/cache
StateDir $DIR/state
AccessLog $DIR/log/access_log
ErrorLog $DIR/log/error_log
PageLog $DIR/log/page_log
User lp
Group lp
SystemGroup root
FileDevice No
Printcap $DIR/state/printcap
CONF
echo "Community gazebo" > "$DIR/etc/snmp.conf"
chmod 644 "$DIR/etc/snmp.conf"
cupsd -f -c "$DIR/etc/cupsd.conf" -s "$DIR/etc/cups-files.conf" > "$DIR/log/cupsd.out" 2>&1 < /dev/null &
echo $! > "$DIR/cupsd.pid"
export CUPS_SERVER=127.0.0.1:$PORT HOME=$DIR/home
for _ in $(seq 1 250); do
    lpstat -r 2>/dev/null | grep -q 'is running' && break
    kill -0 "$(cat "$DIR/cupsd.pid")" 2>/dev/null || { cat "$DIR/log/cupsd.out" >&2; exit 1; }
    sleep 0.04
done

# The installed PPD, found by its model name as a user would pick it.
lpinfo -m 2>/dev/null | grep -q '^tessel/tessel-laser.ppd ' || fail "lpinfo -m does not list tessel/tessel-laser.ppd"
lpadmin -p laser -E -v "socket://127.0.0.1:$RAW_PORT/" -m tessel/tessel-laser.ppd 2> "$DIR/lpadmin.err" ||
    { fail "lpadmin -m tessel/tessel-laser.ppd: $(cat "$DIR/lpadmin.err")"; exit 1; }

submit() {
    local out id state
    out=$(printf '#CUPS-COMMAND\n%s\n' "$1" | lp -d laser -t command 2>&1)
    id=$(sed -n 's/^request id is [^ ]*-\([0-9][0-9]*\) .*/\1/p' <<< "$out")
    [ -n "$id" ] || { echo "lp: $out"; return; }
    for _ in $(seq 1 1200); do
        state=$(ipptool -c "ipp://$CUPS_SERVER/jobs/$id" "$SIM/private_cupsd/job-state.test" 2>/dev/null | tail -n 1)
        case $state in completed|aborted|canceled) echo "$state"; return ;; esac
        sleep 0.1
    done
    echo timeout
}
defaults() {
    lpoptions -p laser -l | sed -n 's/^\(Opt[A-Za-z0-9]*\)\/.*\*\([A-Za-z]*\).*/\1=\2/p' | LC_ALL=C sort
}

before=$(defaults)
grep -qx 'OptTray2=False' <<< "$before" || fail "the queue does not start with the PPD's defaults: $before"
state=$(submit AutoConfigure)
[ "$state" = completed ] || fail "AutoConfigure job: $state"
after=$(defaults)
# The simulated printer has trays 2 and 3, a stapler and a colour engine.
for want in OptTray2=True OptTray3=True OptStapler=True OptColor=True OptTray4=False; do
    grep -qx "$want" <<< "$after" || fail "after AutoConfigure: $want expected; the queue has: $(tr '\n' ' ' <<< "$after")"
done
[ "$(od -An -v -tx1 "$DIR/raw-port.bin" | tr -d ' \n')" = a50006400304202020 ] ||
    fail "the loop-back bytes did not reach the printer's raw port"

state=$(submit ReportLevels)
[ "$state" = completed ] || fail "ReportLevels job: $state"
markers=$(ipptool -t "ipp://$CUPS_SERVER/printers/laser" "$SIM/private_cupsd/markers.test" 2>&1 |
    sed -n 's/^ *\(marker-[a-z]*\) (.*) = \(.*\)$/\1=\2/p')
grep -q '^marker-names=.*Toner' <<< "$markers" || fail "no supply names after ReportLevels: $markers"
grep -qE '^marker-levels=[0-9]+(,[0-9]+)*$' <<< "$markers" || fail "no supply levels after ReportLevels: $markers"
grep -q 'cups-insecure-filter' "$DIR/log/error_log" && fail "cupsd calls the installed filter insecure"

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed" >&2
    exit 1
fi
echo "CUPS: AutoConfigure and ReportLevels with the installed filter and PPD passed"
