#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# printer-autoconfig's NPA paths through a real, private cupsd:
# - a network queue: "ReportLevels" asks the simulated printer's NPA service
#   on UDP 9300 and must set the queue's marker attributes;
# - a USB-style queue (back end "tesselusb", which answers NPA queries through
#   the CUPS back-channel): "AutoConfigure" must set the installable options
#   the printer reports over NPA, "ReportLevels" the marker attributes, also
#   when the back end writes the reply packets into cupsd's back-channel pipe
#   joined, cut at every byte offset, longer than a read or behind noise;
# - a printer whose supply name carries a line feed and a "PPD: " message must
#   not change any default of the queue.

if [ -z "${CUPS_E2E_IN_NS:-}" ]; then
    exec unshare --net --mount -- env CUPS_E2E_IN_NS=1 bash "$0" "$@"
fi
. "$(dirname "$0")/cups_common.sh"
need_root_and_filter
ip link set lo up

NPA_SIM="$SIM/npa_printer"
usb_sim_setup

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

# --- the back-channel is cupsd's pipe: the back end's writes need not match
# the reply packets. The printer replies with 200 data bytes per packet (the
# supply reply: 205 + 205 + 75 bytes), written in other ways.
# usb_config KEY=JSON... : the printer above with these settings changed.
usb_config() {
    /usr/bin/python3 -c 'import json, sys
c = json.load(open(sys.argv[1]))
for kv in sys.argv[3:]:
    k, v = kv.split("=", 1)
    c[k] = json.loads(v)
if c.pop("part_numbers", False):
    for n, supply in enumerate(c["supplies"]):
        supply["item5"] = "TESSEL-PART-%02d-" % n + "X" * 40
json.dump(c, open(sys.argv[2], "w"))' "$WORK/printer.json" "$USB_SIM/config.json" "$@"
    chmod 644 "$USB_SIM/config.json"
}
SUPPLY_REPLY_LEN=$(/usr/bin/python3 -c 'import sys
sys.path.insert(0, sys.argv[1])
import npa_replies as n
c = n.load_config(sys.argv[2]); c["unsupported_languages"] = []
s = n.Device(c).answer(bytes.fromhex("a5000850e02101000001080000"))
print(sum(map(len, n.split_packet(s, 200))))' "$NPA_SIM" "$WORK/printer.json")

for mode in packet joined; do
    usb_config packet_data=200 "writes=\"$mode\""
    expect_text "USB AutoConfigure job state, $mode writes" completed "$(submit usb AutoConfigure)"
    expect_text "USB queue defaults, $mode writes" "$usb_after" "$(installed_defaults usb)"
    expect_text "USB ReportLevels job state, $mode writes" completed "$(submit usb ReportLevels)"
    expect_text "USB queue markers, $mode writes" "$EXPECTED_MARKERS" "$(markers usb)"
done

# Cut in two at every byte offset of the supply reply: one job asks once per
# offset, and every answer must give the same report.
usb_config packet_data=200 'writes="cut"' 'unsupported_languages=[]'
levels=()
for _ in $(seq 1 $((SUPPLY_REPLY_LEN - 1))); do levels+=(ReportLevels); done
read -r job state < <(submit_id usb "${levels[@]}")
expect_text "USB ReportLevels job cut at every offset" completed "$state"
attr_lines=$(job_messages "$job" ATTR)
[ "$(echo "$attr_lines" | wc -l)" = 1 ] && [ "${attr_lines%% *}" = $((SUPPLY_REPLY_LEN - 1)) ] ||
    fail "USB job cut at every offset: expected $((SUPPLY_REPLY_LEN - 1)) equal ATTR lines, got: $(echo "$attr_lines" | cut -c1-160)"
expect_text "USB queue markers, cut writes" "$EXPECTED_MARKERS" "$(markers usb)"
# Options, cut around the packet boundaries of the reply (205 + 143 bytes).
options=()
for _ in $(seq 1 24); do options+=(AutoConfigure); done
usb_config packet_data=200 'writes="cut"' 'cut_start=195'
read -r job state < <(submit_id usb "${options[@]}")
expect_text "USB AutoConfigure job, cut writes" completed "$state"
ppd_lines=$(job_messages "$job" PPD)
[ "$(echo "$ppd_lines" | wc -l)" = 1 ] && [ "${ppd_lines%% *}" = 24 ] ||
    fail "USB AutoConfigure job, cut writes: expected 24 equal PPD lines, got: $(echo "$ppd_lines" | cut -c1-160)"
expect_text "USB queue defaults, cut writes" "$usb_after" "$(installed_defaults usb)"

# One packet longer than a back-channel read, behind bytes that belong to no
# packet.
usb_config packet_data=60000 part_numbers=true noise=true
expect_text "USB AutoConfigure job state, long packets" completed "$(submit usb AutoConfigure)"
expect_text "USB queue defaults, long packets" "$usb_after" "$(installed_defaults usb)"
expect_text "USB ReportLevels job state, long packets" completed "$(submit usb ReportLevels)"
expect_text "USB queue markers, long packets" "$EXPECTED_MARKERS" "$(markers usb)"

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
