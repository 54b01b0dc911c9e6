#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Shows printer-autoconfig at work under a real CUPS scheduler, against the
# simulated printer that the tests use. Needs root and a built tree:
#
#   scripts/demo-printer.sh [BUILD_DIR]      (default: build)
#
# It starts, inside a private network namespace (so nothing on this machine
# is touched or has to be free): the simulated printer's SNMP agent on
# 127.0.0.1:161, its NPA service on 127.0.0.1:9300 and its raw print port on
# 127.0.0.1:9100, and a private cupsd on 127.0.0.1:8631 whose queue "tessel"
# uses the printer family's PPD. Then it sends the queue the commands
# "AutoConfigure" and "ReportLevels", the way CUPS clients do, and prints the
# installable options and supply levels that CUPS holds afterwards. All of it
# is stopped and removed at the end.
set -u

ROOT_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-$ROOT_DIR/build}
BUILD_DIR=$(cd "$BUILD_DIR" 2>/dev/null && pwd) || { echo "no build directory ${1:-build}; build first (cmake -S . -B build && cmake --build build)" >&2; exit 1; }

if [ "$(id -u)" != 0 ]; then
    echo "demo-printer.sh needs root (private cupsd and SNMP agent on port 161)" >&2
    exit 1
fi
if [ -z "${TESSEL_DEMO_IN_NS:-}" ]; then
    exec unshare --net --mount -- env TESSEL_DEMO_IN_NS=1 bash "$0" "$BUILD_DIR"
fi
ip link set lo up

FILTER=$BUILD_DIR/filter/printer-autoconfig
PPD=$ROOT_DIR/filter/ppd/data/tessel-laser.ppd
SIM=$ROOT_DIR/tests/sim
[ -x "$FILTER" ] || { echo "printer-autoconfig is not built in $BUILD_DIR" >&2; exit 1; }

. "$SIM/private_cupsd/private_cupsd.sh"
. "$SIM/printer_snmp/printer_snmp.sh"

WORK=$(mktemp -d /tmp/tessel-demo.XXXXXX)
chmod 755 "$WORK"
PIDS=()
STATUS=0
cleanup() {
    local pid
    private_cupsd_stop "$WORK/cups"
    printer_snmp_stop "$WORK/snmp"
    for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT

step() { printf '\n== %s\n' "$*"; }

step "Starting the simulated printer (SNMP agent, NPA service, raw print port) and a private cupsd"
printer_snmp_start "$WORK/snmp" || exit 1
/usr/bin/python3 "$SIM/private_cupsd/tcp_sink.py" 9100 "$WORK/raw-port.bin" &
PIDS+=($!)
# The NPA side answers the supply query; these are its supplies.
cat > "$WORK/printer.json" <<'JSON'
{"supplies": [
  {"fixed_id": 1, "name": "Black Toner", "type": 2, "max": 10000, "level": 8200},
  {"fixed_id": 2, "name": "Cyan Toner", "type": 2, "max": 6000, "level": 4500},
  {"fixed_id": 3, "name": "Magenta Toner", "type": 2, "max": 6000, "level": 1200},
  {"fixed_id": 4, "name": "Yellow Toner", "type": 2, "max": 6000, "level": 300},
  {"fixed_id": 16, "name": "Imaging Drum", "type": 4, "max": 60000, "level": 42000},
  {"fixed_id": 112, "name": "Waste Toner Bottle", "type": 7, "max": 100, "level": 35}
 ],
 "color_type": 1}
JSON
/usr/bin/python3 "$SIM/npa_printer/npa_udp_printer.py" --port 9300 --bind 127.0.0.1 \
    --config "$WORK/printer.json" > "$WORK/npa.out" 2> "$WORK/npa.err" &
PIDS+=($!)
for _ in $(seq 1 200); do grep -q ready "$WORK/npa.out" 2>/dev/null && break; sleep 0.05; done
grep -q ready "$WORK/npa.out" || { echo "the NPA simulator did not start: $(cat "$WORK/npa.err")" >&2; exit 1; }
private_cupsd_start "$WORK/cups" 8631 "$FILTER" || exit 1
# (lpadmin warns that PPD drivers are deprecated; CUPS 2.4 still uses them)
lpadmin -p tessel -E -v socket://127.0.0.1:9100/ -P "$PPD" 2> "$WORK/lpadmin.err" || { cat "$WORK/lpadmin.err" >&2; exit 1; }
echo "queue tessel -> socket://127.0.0.1:9100/ (scheduler at $CUPS_SERVER)"

# "Label<TAB>value" for every installable option, from the queue's PPD.
options() {
    lpoptions -p tessel -l | awk '/^Opt/ {
        split($0, parts, ": "); label = parts[1]; sub(/^[^\/]*\//, "", label)
        value = "?"; n = split(parts[2], w, " ")
        for (i = 1; i <= n; i++) if (w[i] ~ /^\*/) value = substr(w[i], 2)
        print label "\t" (value == "True" ? "installed" : "-") }'
}

# run_command COMMAND : sends a CUPS command file to the queue and waits.
run_command() {
    local out id state
    out=$(printf '#CUPS-COMMAND\n%s\n' "$1" | lp -d tessel -t "$1" 2>&1)
    id=$(echo "$out" | sed -n 's/^request id is [^ ]*-\([0-9][0-9]*\) .*/\1/p')
    [ -n "$id" ] || { echo "lp failed: $out" >&2; return 1; }
    state=$(private_cupsd_wait_job "$WORK/cups" "$id" 120)
    echo "job $id ($1): $state"
    [ "$state" = completed ] || STATUS=1
    # what the filter told the scheduler
    grep -a "\[Job $id\] \(PPD\|ATTR\): " "$WORK/cups/log/error_log" | sed -e 's/^.*\] /  filter said: /' -e 's/\\//g' | cut -c1-160
}

options > "$WORK/options.before"
step "AutoConfigure"
run_command AutoConfigure
options > "$WORK/options.after"
step "Installable options of the queue: PPD defaults before, and after AutoConfigure"
printf '  %-22s %-11s %s\n' "option" "before" "after (what the printer has)"
paste "$WORK/options.before" "$WORK/options.after" |
    awk -F'\t' '{ printf "  %-22s %-11s %s%s\n", $1, $2, $4, ($2 != $4 ? "   <- changed" : "") }'

step "ReportLevels"
run_command ReportLevels
step "Supply levels CUPS now shows for the queue"
ipptool -t "ipp://$CUPS_SERVER/printers/tessel" "$SIM/private_cupsd/markers.test" > "$WORK/markers.out" 2>&1
/usr/bin/python3 - "$WORK/markers.out" <<'PY'
import re, sys
attrs = {}
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    m = re.match(r"\s*(marker-[a-z]+) \([^)]*\) = (.*)$", line)
    if m:
        attrs[m.group(1)] = m.group(2).strip()
if "marker-levels" not in attrs:
    print("  (no supply levels reported)")
    sys.exit(0)
def split(v):
    # names may contain commas inside their quotes
    return [x.strip().strip("'\"") for x in re.findall(r"(?:'[^']*'|\"[^\"]*\"|[^,])+", v)]
names, levels = split(attrs.get("marker-names", "")), split(attrs["marker-levels"])
types, colors = split(attrs.get("marker-types", "")), split(attrs.get("marker-colors", ""))
print("  %-24s %-11s %-8s %5s" % ("supply", "type", "colour", "level"))
for i, level in enumerate(levels):
    lv = int(level) if level.lstrip("-").isdigit() else 0
    bar = "#" * max(0, min(lv, 100) // 5)
    print("  %-24s %-11s %-8s %4s%%  %s" % (names[i] if i < len(names) else "?",
          types[i] if i < len(types) else "?", colors[i] if i < len(colors) else "?", level, bar))
PY

step "Bytes that reached the printer's raw port (the loop-back packet)"
od -An -tx1 "$WORK/raw-port.bin" | sed 's/^/ /'

step "Done; stopping the printer simulation and cupsd"
exit "$STATUS"
