#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Supply warnings and supply names through a real, private cupsd: a
# "ReportLevels" job against the simulated printer's NPA service must
# - set the marker attributes, a name with quotes, a backslash and a comma
#   kept exactly as the printer sent it, levels held to 0..100 and -1 for a
#   supply of unknown capacity;
# - raise the printer-state-reasons that desktop panels show for low toner,
#   a worn drum and a nearly full waste bottle;
# - and clear them again once the printer reports fresh supplies.

if [ -z "${CUPS_E2E_IN_NS:-}" ]; then
    exec unshare --net --mount -- env CUPS_E2E_IN_NS=1 bash "$0" "$@"
fi
. "$(dirname "$0")/cups_common.sh"
need_root_and_filter
ip link set lo up

NPA_SIM="$SIM/npa_printer"
NPA_PID=
start_npa_printer() {
    /usr/bin/python3 "$NPA_SIM/npa_udp_printer.py" --port 9300 --bind 127.0.0.1 --config "$1" \
        > "$WORK/npa.out" 2> "$WORK/npa.err" &
    NPA_PID=$!
    PEER_PIDS+=("$NPA_PID")
    for _ in $(seq 1 200); do
        grep -q ready "$WORK/npa.out" 2>/dev/null && return 0
        kill -0 "$NPA_PID" 2>/dev/null || break
        sleep 0.05
    done
    echo "NPA printer did not start: $(cat "$WORK/npa.err")" >&2
    exit 1
}
stop_npa_printer() {
    kill -TERM "$NPA_PID" 2>/dev/null
    wait "$NPA_PID" 2>/dev/null
}

# supply_state QUEUE : state reasons (sorted) and marker values, one per line.
supply_state() {
    local plist
    plist=$(ipptool -X "ipp://$CUPS_SERVER/printers/$1" "$SIM/private_cupsd/printer-state.test")
    echo "$plist" | /usr/bin/python3 "$SIM/private_cupsd/ipp_values.py" printer-state-reasons | LC_ALL=C sort
    echo "$plist" | /usr/bin/python3 "$SIM/private_cupsd/ipp_values.py" marker-names marker-levels marker-types
}

# Worn supplies: black toner at 3 %, cyan at 1 % (empty), a drum at its end,
# a waste bottle with 2 % space left, a fuser of unknown capacity and a
# toner that reports more than its capacity.
cat > "$WORK/worn.json" <<'JSON'
{"supplies": [
  {"fixed_id": 1, "name": "Tom's \"Best\" Toner, C:\\black", "type": 2, "max": 100, "level": 3},
  {"fixed_id": 2, "name": "Cyan Toner", "type": 2, "max": 300, "level": 3},
  {"fixed_id": 16, "name": "Imaging Drum", "type": 4, "max": 60000, "level": 0},
  {"fixed_id": 112, "name": "Waste Toner Bottle", "type": 7, "max": 100, "level": 2},
  {"fixed_id": 255, "name": "Fuser 'Unit'", "type": 5, "max": 0, "level": 50},
  {"fixed_id": 3, "name": "Magenta Toner", "type": 2, "max": 100, "level": 108}
 ]}
JSON
# The same printer after a service: everything replaced.
cat > "$WORK/fresh.json" <<'JSON'
{"supplies": [
  {"fixed_id": 1, "name": "Tom's \"Best\" Toner, C:\\black", "type": 2, "max": 100, "level": 100},
  {"fixed_id": 2, "name": "Cyan Toner", "type": 2, "max": 300, "level": 300},
  {"fixed_id": 16, "name": "Imaging Drum", "type": 4, "max": 60000, "level": 60000},
  {"fixed_id": 112, "name": "Waste Toner Bottle", "type": 7, "max": 100, "level": 100},
  {"fixed_id": 255, "name": "Fuser 'Unit'", "type": 5, "max": 0, "level": 50},
  {"fixed_id": 3, "name": "Magenta Toner", "type": 2, "max": 100, "level": 90}
 ]}
JSON

printer_snmp_start "$WORK/snmp" || exit 1
start_raw_sink
start_npa_printer "$WORK/worn.json"
private_cupsd_start "$CUPS_DIR" "$CUPS_PORT" "$FILTER" || exit 1
add_queue net "socket://127.0.0.1:$RAW_PORT/" || finish

expect_text "ReportLevels job state (worn supplies)" completed "$(submit net ReportLevels)"
expect_text "queue state with worn supplies" \
'printer-state-reasons=opc-life-over-warning
printer-state-reasons=opc-near-eol-report
printer-state-reasons=toner-empty-warning
printer-state-reasons=toner-low-report
printer-state-reasons=waste-receptacle-almost-full-report
marker-names=Tom'"'"'s "Best" Toner, C:\black
marker-names=Cyan Toner
marker-names=Imaging Drum
marker-names=Waste Toner Bottle
marker-names=Fuser '"'"'Unit'"'"'
marker-names=Magenta Toner
marker-levels=3
marker-levels=1
marker-levels=0
marker-levels=98
marker-levels=-1
marker-levels=100
marker-types=toner
marker-types=toner
marker-types=opc
marker-types=wasteToner
marker-types=fuser
marker-types=toner' "$(supply_state net)"

# Fresh supplies: every warning goes, the names stay.
stop_npa_printer
start_npa_printer "$WORK/fresh.json"
expect_text "ReportLevels job state (fresh supplies)" completed "$(submit net ReportLevels)"
fresh=$(supply_state net)
expect_text "state reasons with fresh supplies" "printer-state-reasons=none" \
    "$(echo "$fresh" | grep '^printer-state-reasons=')"
expect_text "levels with fresh supplies" \
"marker-levels=100
marker-levels=100
marker-levels=100
marker-levels=0
marker-levels=-1
marker-levels=90" "$(echo "$fresh" | grep '^marker-levels=')"
expect_text "names kept with fresh supplies" 6 "$(echo "$fresh" | grep -c '^marker-names=')"

finish
