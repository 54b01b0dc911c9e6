#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Walks the simulated printer's SNMP agent (tests/sim/printer_snmp) through the
# filter's own SNMP stack (SNMPProtocol, real NetworkConnection, UDP 161) with
# both device commands, and checks the facts, PPD keywords and marker
# attributes derived from the walked tables. Runs in a private network
# namespace so the agent has 127.0.0.1:161 to itself.
set -u

if [ -z "${SNMP_WALK_IN_NS:-}" ]; then
    exec unshare --net -- env SNMP_WALK_IN_NS=1 bash "$0" "$@"
fi

: "${TESSEL_SOURCE_DIR:?TESSEL_SOURCE_DIR must be set}"
: "${TESSEL_BUILD_DIR:?TESSEL_BUILD_DIR must be set}"
PROBE="$TESSEL_BUILD_DIR/tests/sim/printer_snmp/snmp_walk_probe"
[ -x "$PROBE" ] || { echo "snmp_walk_probe not built at $PROBE" >&2; exit 1; }

. "$TESSEL_SOURCE_DIR/tests/sim/printer_snmp/printer_snmp.sh"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/snmp-walk.XXXXXX")
cleanup() {
    printer_snmp_stop "$WORK"
    rm -rf "$WORK"
}
trap cleanup EXIT

ip link set lo up
# the read community comes from CUPS' snmp.conf; a private server root without
# one gives the default community
export CUPS_SERVERROOT="$WORK/cups"
mkdir -p "$CUPS_SERVERROOT"

printer_snmp_start "$WORK" || exit 1

FAILURES=0
# expect NAME FILE LINE...: every LINE must be a whole line of FILE
expect() {
    local name=$1 file=$2 line
    shift 2
    for line in "$@"; do
        if ! grep -qxF -- "$line" "$file"; then
            echo "FAIL [$name]: missing line: $line" >&2
            FAILURES=$((FAILURES + 1))
        fi
    done
}

# --- installed options --------------------------------------------------------
timeout -k 5 120 "$PROBE" config "socket://127.0.0.1:9100/" > "$WORK/config.out" 2> "$WORK/config.err"
echo "probe config exit $?"
cat "$WORK/config.out"
expect config "$WORK/config.out" \
    "status=0" \
    "trays=2:Tray 2,3:Tray 3,131:MP Tray" \
    "bins=2:Bin 1,3:Bin 2" \
    "finishers=1:Staple,3:Punch,4:Offset" \
    "duplex=1" "flash=1" "a3=1" "color=1" "datastream=2" \
    "resolutions=3:Opt1200DPI,4:Opt600DPI" \
    "ppd=0" \
    "DefaultOptTray2=True" "DefaultOptTray3=True" "DefaultOptTray4=False" "DefaultOptTray5=False" \
    "DefaultOptMultipurposeFeeder=True" "DefaultOptEnvFeeder=False" "DefaultOptManualEnvelope=False" \
    "DefaultOptBin1=True" "DefaultOptBin2=True" "DefaultOptBin3=False" "DefaultOptBin15=False" \
    "DefaultOptStapler=True" "DefaultOptFold=False" "DefaultOptHolePunch=True" "DefaultOptOffset=True" \
    "DefaultOptDuplex=True" "DefaultOptFlash=True" "DefaultOptPageSize=True" "DefaultOptColor=True" \
    "DefaultOpt1200DPI=True" "DefaultOpt600DPI=True" "DefaultOpt1200IQ=False" "DefaultOpt2400IQ=False" \
    "DefaultOpt4800CQ=False"
# the next column of the input and output tables is not part of the walk
if grep -q Vendor "$WORK/config.out"; then
    echo "FAIL [config]: a row outside the walked column was taken in" >&2
    FAILURES=$((FAILURES + 1))
fi

# --- supplies -------------------------------------------------------------------
timeout -k 5 120 "$PROBE" supply "socket://127.0.0.1:9100/" > "$WORK/supply.out" 2> "$WORK/supply.err"
echo "probe supply exit $?"
cat "$WORK/supply.out"
expect supply "$WORK/supply.out" \
    "supply=1|Black Toner|3|10000|8000" \
    "supply=2|Cyan Toner|3|10000|5000" \
    "supply=3|Magenta Toner|3|10000|2500" \
    "supply=4|Yellow Toner|3|10000|0" \
    "supply=16|Imaging Unit|4|60000|30000" \
    "supply=112|Waste Toner Bottle|7|100|30" \
    "supply=255|Fuser|5|100000|90000" \
    "supply=114|Hole Punch Box|7|100|25" \
    "ppd=0" \
    "marker-levels=80,50,25,0,50,70,90,75" \
    "marker-types=toner,toner,toner,toner,opc,wasteToner,fuser,other" \
    "marker-colors=#000000,#00FFFF,#FF00FF,#FFFF00,#000000,#000000,#000000,#000000"
[ "$(grep -c '^supply=' "$WORK/supply.out")" = 8 ] || {
    echo "FAIL [supply]: expected exactly 8 supplies" >&2
    FAILURES=$((FAILURES + 1))
}

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed" >&2
    exit 1
fi
echo "all SNMP walk checks passed"
