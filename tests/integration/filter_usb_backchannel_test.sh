#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# printer-autoconfig on a USB queue, with the CUPS back-channel as cupsd makes
# it: a pipe on fd 3 (tests/sim/npa_printer/usb_backend.py). A USB back end
# writes what each device read gave it, so the filter must find the NPA
# packets in a byte stream. The same printer answers with its reply packets
# one per write, all in one write, cut in two at every byte offset, as one
# packet longer than a 512-byte read, and behind bytes that belong to no
# packet; every way must give the same "PPD: " and "ATTR: " lines.

. "$(dirname "$0")/filter_common.sh"
need_filter
BACKEND="$TESSEL_SOURCE_DIR/tests/sim/npa_printer/usb_backend.py"
PY=/usr/bin/python3

# Colour printer, four supplies; 200 data bytes per packet, so the supply
# reply comes as 205 + 205 + 75 bytes and the options reply as 205 + 143.
cat > "$WORK/printer.json" <<'JSON'
{"supplies": [
  {"fixed_id": 1, "name": "Black Toner", "type": 2, "max": 100, "level": 80},
  {"fixed_id": 2, "name": "Cyan Toner", "type": 2, "max": 300, "level": 200},
  {"fixed_id": 16, "name": "Imaging Drum", "type": 4, "max": 60000, "level": 30000},
  {"fixed_id": 112, "name": "Waste Toner Bottle", "type": 7, "max": 100, "level": 30}
 ],
 "color_type": 1, "packet_data": 200}
JSON
# The same printer answering every supply request at the first attempt, so
# that each "ReportLevels" of a command file brings the same reply once.
"$PY" -c 'import json, sys
c = json.load(open(sys.argv[1])); c["unsupported_languages"] = []
json.dump(c, open(sys.argv[2], "w"))' "$WORK/printer.json" "$WORK/direct.json"
# Reply lengths for the cut runs (all packets of one reply).
read -r SUPPLY_LEN RDC_LEN < <("$PY" -c 'import json, sys
sys.path.insert(0, sys.argv[1])
import npa_replies as n
c = n.load_config(sys.argv[2])
d = n.Device(c)
s = d.answer(bytes.fromhex("a5000850e02101000001080000"))
r = d.answer(bytes.fromhex("a5000750e02101000000"))
print(sum(map(len, n.split_packet(s, 200))), sum(map(len, n.split_packet(r, 200))))' \
    "$(dirname "$BACKEND")" "$WORK/direct.json")

EXPECTED_ATTR="ATTR: marker-colors=#000000,#00FFFF,#000000,#000000 marker-levels=80,66,50,70 marker-names='\"Black Toner\"','\"Cyan Toner\"','\"Imaging Drum\"','\"Waste Toner Bottle\"' marker-types=toner,toner,opc,wasteToner "
EXPECTED_PPD="PPD: DefaultOpt1200DPI=True DefaultOpt1200IQ=False DefaultOpt2400IQ=False DefaultOpt4800CQ=False DefaultOpt600DPI=True DefaultOptBin1=True DefaultOptBin10=False DefaultOptBin11=False DefaultOptBin12=False DefaultOptBin13=False DefaultOptBin14=False DefaultOptBin15=False DefaultOptBin2=True DefaultOptBin3=False DefaultOptBin4=False DefaultOptBin5=False DefaultOptBin6=False DefaultOptBin7=False DefaultOptBin8=False DefaultOptBin9=False DefaultOptColor=True DefaultOptDuplex=True DefaultOptEnvFeeder=False DefaultOptFlash=True DefaultOptFold=False DefaultOptHolePunch=True DefaultOptManualEnvelope=False DefaultOptMultipurposeFeeder=True DefaultOptOffset=False DefaultOptPageSize=True DefaultOptStapler=True DefaultOptTray2=True DefaultOptTray3=False DefaultOptTray4=False DefaultOptTray5=False "

# run_usb NAME COMMAND-FILE BACKEND-OPTION... : one filter run behind the
# stand-in back end; NAME.err, NAME.rc and NAME.data (what the printer got).
run_usb() {
    local name=$1 cmdfile=$2
    shift 2
    DEVICE_URI=usb://Tessel/Laser timeout -k 5 300 "$PY" "$BACKEND" --data "$WORK/$name.data" "$@" -- \
        "$FILTER" 17 lp "job title" 1 "" "$cmdfile" > "$WORK/$name.out" 2> "$WORK/$name.err" < /dev/null
    echo $? > "$WORK/$name.rc"
}

# expect_repeated NAME COUNT LINE : the CUPS message lines are LINE, COUNT times.
expect_repeated() {
    local name=$1 count=$2 line=$3 expected
    expected=$(for _ in $(seq 1 "$count"); do printf '%s\n' "$line"; done)
    if [ "$(message_lines "$name")" != "$expected" ]; then
        fail "$name: expected $count x [$line]; got $(message_lines "$name" | sort | uniq -c | head -5)"
    fi
}

write_commands "$WORK/both.cmd" "AutoConfigure" "ReportLevels"

# --- one packet per write, all packets of a reply in one write
for mode in packet joined; do
    run_usb "$mode" "$WORK/both.cmd" --config "$WORK/printer.json" --writes "$mode"
    expect_exit_zero "$mode"
    expect_lines "$mode" "$EXPECTED_PPD" "$EXPECTED_ATTR"
done

# --- every reply cut in two, at every byte offset: a command file that asks
# the same question once per offset
cmds=()
for _ in $(seq 1 $((SUPPLY_LEN - 1))); do cmds+=(ReportLevels); done
write_commands "$WORK/levels.cmd" "${cmds[@]}"
run_usb cut-supply "$WORK/levels.cmd" --config "$WORK/direct.json" --writes cut
expect_exit_zero cut-supply
expect_repeated cut-supply $((SUPPLY_LEN - 1)) "$EXPECTED_ATTR"

cmds=()
for _ in $(seq 1 $((RDC_LEN - 1))); do cmds+=(AutoConfigure); done
write_commands "$WORK/options.cmd" "${cmds[@]}"
run_usb cut-options "$WORK/options.cmd" --config "$WORK/direct.json" --writes cut
expect_exit_zero cut-options
expect_repeated cut-options $((RDC_LEN - 1)) "$EXPECTED_PPD"

# --- one packet longer than a back-channel read (the whole reply in one packet)
"$PY" -c 'import json, sys
c = json.load(open(sys.argv[1])); c["packet_data"] = 60000
# Part numbers in an item the reports do not use make the reply longer.
for number, supply in enumerate(c["supplies"]):
    supply["item5"] = "TESSEL-PART-%02d-" % number + "X" * 40
json.dump(c, open(sys.argv[2], "w"))' "$WORK/printer.json" "$WORK/bigpacket.json"
for mode in packet joined cut; do
    run_usb "big-$mode" "$WORK/both.cmd" --config "$WORK/bigpacket.json" --writes "$mode" --cut-start 300
    expect_exit_zero "big-$mode"
    expect_lines "big-$mode" "$EXPECTED_PPD" "$EXPECTED_ATTR"
done
# The supply reply was one packet of more than 512 bytes.
"$PY" -c 'import json, sys
sys.path.insert(0, sys.argv[1])
import npa_replies as n
c = n.load_config(sys.argv[2]); c["unsupported_languages"] = []
s = n.Device(c).answer(bytes.fromhex("a5000850e02101000001080000"))
sys.exit(0 if len(n.split_packet(s, c["packet_data"])) == 1 and len(s) > 512 else 1)' \
    "$(dirname "$BACKEND")" "$WORK/bigpacket.json" || fail "the big-packet printer does not send a packet over 512 bytes"

# --- bytes that belong to no packet (with a stray start byte) before each reply
for mode in packet joined; do
    run_usb "noise-$mode" "$WORK/both.cmd" --config "$WORK/printer.json" --writes "$mode" --fault noise
    expect_exit_zero "noise-$mode"
    expect_lines "noise-$mode" "$EXPECTED_PPD" "$EXPECTED_ATTR"
done

# The loop-back packet still ends every data stream.
tail_hex=$(od -An -v -tx1 "$WORK/joined.data" | tr -d ' \n' | tail -c 18)
[ "$tail_hex" = "$LOOPBACK_NON_IPP" ] || fail "last bytes to the printer: $tail_hex"

finish
