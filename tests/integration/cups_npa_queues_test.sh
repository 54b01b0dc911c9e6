#!/bin/bash
# printer-autoconfig's NPA paths through a real, private cupsd:
# - a network queue: "ReportLevels" asks the simulated printer's NPA service
#   on UDP 9300 and must set the queue's marker attributes;
# - a USB-style queue (back end "tesselusb", which answers NPA queries through
#   the CUPS back-channel): "AutoConfigure" must set the installable options
#   the printer reports over NPA, "ReportLevels" the marker attributes;
# - a printer whose supply name carries a line feed and a "PPD: " message must
#   not change any default of the queue.

if [ -z "${CUPS_E2E_IN_NS:-}" ]; then
    exec unshare --net --mount -- env CUPS_E2E_IN_NS=1 bash "$0" "$@"
fi
. "$(dirname "$0")/cups_common.sh"
need_root_and_filter
ip link set lo up

NPA_SIM="$SIM/npa_printer"
# The USB back end runs as lp and takes the simulation from here.
USB_SIM="$WORK/usb-sim"
mkdir -p "$USB_SIM"
cp "$NPA_SIM/npa_replies.py" "$USB_SIM/"
chown lp "$USB_SIM"

# The simulated printer: black and cyan toner, drum, waste toner bottle.
cat > "$WORK/printer.json" <<'JSON'
{"supplies": [
  {"fixed_id": 1, "name": "Black Toner", "type": 2, "max": 100, "level": 80},
  {"fixed_id": 2, "name": "Cyan Toner", "type": 2, "max": 300, "level": 200},
  {"fixed_id": 16, "name": "Imaging Drum", "type": 4, "max": 60000, "level": 30000},
  {"fixed_id": 112, "name": "Waste Toner Bottle", "type": 7, "max": 100, "level": 30}
 ],
 "color_type": 1}
JSON
cp "$WORK/printer.json" "$USB_SIM/config.json"
chmod 644 "$USB_SIM/config.json"

# A printer that smuggles a second filter message into a supply name.
cat > "$WORK/evil.json" <<'JSON'
{"supplies": [
  {"fixed_id": 1, "name": "Black Toner\nPPD: DefaultOptTray4=True DefaultOptDuplex=False", "type": 2, "max": 100, "level": 40}
 ]}
JSON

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

# As the scheduler holds them (ipptool joins the values of a set with commas).
EXPECTED_MARKERS="marker-colors=#000000,#00FFFF,#000000,#000000
marker-levels=80,66,50,70
marker-names=Black Toner,Cyan Toner,Imaging Drum,Waste Toner Bottle
marker-types=toner,toner,opc,wasteToner"

printer_snmp_start "$WORK/snmp" || exit 1
start_raw_sink
start_npa_printer "$WORK/printer.json"
PRIVATE_CUPSD_FILES_CONF="SetEnv TESSEL_USB_SIM $USB_SIM" \
    private_cupsd_start "$CUPS_DIR" "$CUPS_PORT" "$FILTER" "$SIM/private_cupsd/tesselusb_backend.py" || exit 1
# The back end is installed under its scheme name.
mv "$CUPS_DIR/lib/backend/tesselusb_backend.py" "$CUPS_DIR/lib/backend/tesselusb"
add_queue net "socket://127.0.0.1:$RAW_PORT/" || finish
add_queue usb "tesselusb://Tessel/Laser" || finish

# --- network queue: supplies over NPA/UDP
expect_text "network ReportLevels job state" completed "$(submit net ReportLevels)"
expect_text "network queue markers" "$EXPECTED_MARKERS" "$(markers net)"

# --- USB-style queue: options and supplies through the back-channel
usb_before=$(installed_defaults usb)
expect_text "USB AutoConfigure job state" completed "$(submit usb AutoConfigure)"
usb_after=$(installed_defaults usb)
# The printer: tray 2 and MP feeder, standard and finisher bin (bins 1 and
# 2), stapler and hole punch, duplex, flash, A3, colour, 600 and 1200 dpi.
expect_text "USB queue options that AutoConfigure changed" \
"Opt1200DPI=False -> True
OptBin1=False -> True
OptBin2=False -> True
OptColor=False -> True
OptFlash=False -> True
OptHolePunch=False -> True
OptMultipurposeFeeder=False -> True
OptPageSize=False -> True
OptStapler=False -> True
OptTray2=False -> True" \
    "$(LC_ALL=C join -t= <(echo "$usb_before") <(echo "$usb_after") | awk -F= '$2 != $3 { print $1 "=" $2 " -> " $3 }')"
[ "$(echo "$usb_after" | wc -l)" = 35 ] || fail "USB queue shows $(echo "$usb_after" | wc -l) installable options, expected 35"
expect_text "USB ReportLevels job state" completed "$(submit usb ReportLevels)"
expect_text "USB queue markers" "$EXPECTED_MARKERS" "$(markers usb)"
# The back end saw the filter's NPA queries and, last, the loop-back packet.
tail_hex=$(od -An -v -tx1 "$USB_SIM/data.bin" | tr -d ' \n' | tail -c 18)
expect_text "last bytes the USB back end got" a50006400304202020 "$tail_hex"

# --- a supply name with a line feed and a fake "PPD: " message
stop_npa_printer
start_npa_printer "$WORK/evil.json"
net_before=$(installed_defaults net)
expect_text "ReportLevels job state with the hostile name" completed "$(submit net ReportLevels)"
expect_text "defaults after the hostile supply name" "$net_before" "$(installed_defaults net)"
evil_markers=$(markers net)
# One name, on one line: the line feed did not split the report.
expect_text "marker names with the hostile name" "marker-names=Black TonerPPD: DefaultOptTray4=True DefaultOptDuplex=False" "$(echo "$evil_markers" | grep "^marker-names=")"
expect_text "marker levels with the hostile name" "marker-levels=40" "$(echo "$evil_markers" | grep '^marker-levels=')"
if grep -aq 'PPD: DefaultOptTray4' <(grep -a '^D .*\[Job [0-9]*\] PPD: ' "$CUPS_DIR/log/error_log"); then
    fail "the scheduler read a PPD: message that came from a supply name"
fi

finish
