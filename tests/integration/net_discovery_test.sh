#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Network scanner discovery end to end: scanimage -L inside a private network
# namespace finds the simulated scanners of the peer namespace by the mDNS
# broadcast, lists them by their "libnet/" names, drops a device of another
# make, adds the placeholder when configured, and tells a classic from a
# Quor scanner by the family ID (the Quor one is asked for its capabilities
# over its web service when opened, the classic one is not).
. "$(dirname "$0")/net_common.sh"

netns_up 192.0.2.2 192.0.2.3 192.0.2.4 192.0.2.5 192.0.2.6 192.0.2.7
CLASSIC_MAC=$(mac_of 0123456789AB)
QUOR_MAC=$(mac_of 00A1B2C3D4E5)
OTHER_MAC=$(mac_of 665544332211)
STEAL_MAC=$(mac_of 0000000000A1)
SLASH_MAC=$(mac_of 0000000000A2)
ELSEWHERE_MAC=$(mac_of 0000000000A3)
[ "$CLASSIC_MAC" = 80C4A2E691D5 ] || fail "MAC helper: $CLASSIC_MAC"

cat > "$WORK/sim.json" <<JSON
{"log": "$WORK/sim.log",
 "scanners": [
  {"ip": "192.0.2.2",
   "txt": {"IPADDRESS": "192.0.2.2", "IPNETMASK": "255.255.255.0", "MACUAA": "0123456789AB",
           "ADAPTERNAME": "Norvale MX4010", "PRINTERVIDPID": "043D0227",
           "NPA_FAMILYID": "\"1 107\"", "OEMBYTE": "0", "MDNSNAME": "mx4010.local"}},
  {"ip": "192.0.2.3",
   "txt": {"IPADDRESS": "192.0.2.3", "MACUAA": "00A1B2C3D4E5", "ADAPTERNAME": "Norvale Quor 6000",
           "PRINTERVIDPID": "043D0600", "NPA_FAMILYID": "1 170", "OEMBYTE": "0"},
   "web": {"http": true,
           "status": {"status": {"ready": true, "busy": false, "warming": false, "powersaver": false,
                                 "irPresent": false, "flatbedCoverOpen": false},
                      "adfStatus": {"installed": true, "adfCoverOpen": false, "jamPresent": false,
                                    "adfPaperLoaded": true}},
           "support": $(cat "$SIM_DIR/quor_support.json")}},
  {"ip": "192.0.2.4",
   "txt": {"IPADDRESS": "192.0.2.4", "MACUAA": "665544332211", "ADAPTERNAME": "Acme Copier 9",
           "PRINTERVIDPID": "12340001", "NPA_FAMILYID": "20", "OEMBYTE": "7"}},
  {"ip": "192.0.2.5",
   "txt": {"IPADDRESS": "192.0.2.2:8081/steal#", "MACUAA": "0000000000A1",
           "ADAPTERNAME": "Norvale Quor 6000", "NPA_FAMILYID": "1 170", "OEMBYTE": "0"}},
  {"ip": "192.0.2.6",
   "txt": {"IPADDRESS": "192.0.2.6", "MACUAA": "0000000000A2",
           "ADAPTERNAME": "Norvale MX4010/libusb:001:002/x/200", "NPA_FAMILYID": "1 107"}},
  {"ip": "192.0.2.7",
   "txt": {"IPADDRESS": "192.0.2.3", "MACUAA": "0000000000A3", "ADAPTERNAME": "Norvale Quor 6000",
           "PRINTERVIDPID": "043D0600", "NPA_FAMILYID": "1 170", "OEMBYTE": "0"},
   "web": {"http": true,
           "status": {"status": {"ready": true, "busy": false, "warming": false, "powersaver": false,
                                 "irPresent": false, "flatbedCoverOpen": false},
                      "adfStatus": {"installed": true, "adfCoverOpen": false, "jamPresent": false,
                                    "adfPaperLoaded": true}},
           "support": $(cat "$SIM_DIR/quor_support.json")}}
 ]}
JSON
sim_start "$WORK/sim.json"

sane_config plain mx4010.cfg 401
sane_config pseudo mx4010.cfg 401 SHOW_PSEUDO_NETWORK_FLAG=1

# --- listing -------------------------------------------------------------
run list plain 60 -L
expect_rc0 list
for mac in "$CLASSIC_MAC" "$QUOR_MAC"; do
    grep -q "device \`tessel:libnet/$mac' is a Norvale" "$WORK/list.out" \
        || fail "list: libnet/$mac not listed: $(cat "$WORK/list.out")"
done
grep -q "$OTHER_MAC" "$WORK/list.out" && fail "list: the scanner of another make is listed"
grep -q "SPECIFY_DEVICE" "$WORK/list.out" && fail "list: placeholder listed although not configured"
grep -q "libnet/$CLASSIC_MAC' is a Norvale MX4010 " "$WORK/list.out" \
    || fail "list: vendor/model of the classic scanner: $(grep "$CLASSIC_MAC" "$WORK/list.out")"
[ "$(grep -c '^device ' "$WORK/list.out")" -eq 4 ] || fail "list: expected 4 devices: $(cat "$WORK/list.out")"
# An announced address that is no plain IPv4 literal drops the scanner; a
# model text cannot make up another transport's name.
grep -q "$STEAL_MAC" "$WORK/list.out" && fail "list: a reply announcing 192.0.2.2:8081/steal# is listed"
grep -q "tessel:libusb" "$WORK/list.out" && fail "list: a network reply produced a USB name: $(grep libusb "$WORK/list.out")"
grep -q "device \`tessel:libnet/$SLASH_MAC' is a Norvale MX4010_libusb_001_002_x_200 " "$WORK/list.out" \
    || fail "list: the scanner with a slash in its model: $(grep "$SLASH_MAC" "$WORK/list.out")"
grep -q "libnet/$ELSEWHERE_MAC'" "$WORK/list.out" || fail "list: the scanner announcing another address is not listed"
grep -q "query 192.0.2.1 kind=broadcast" "$WORK/sim.log" || fail "list: no broadcast query reached the scanners"

run pseudo pseudo 60 -L
expect_rc0 pseudo
grep -q "device \`tessel:libnet/SPECIFY_DEVICE' is a MFP Network Scanner" "$WORK/pseudo.out" \
    || fail "pseudo: placeholder not listed: $(cat "$WORK/pseudo.out")"
[ "$(grep -c '^device ' "$WORK/pseudo.out")" -eq 5 ] || fail "pseudo: expected 5 devices: $(cat "$WORK/pseudo.out")"

# --- classic or Quor, by family ID ------------------------------------------
: > "$WORK/sim.log"
run classic-opts plain 60 -d "tessel:libnet/$CLASSIC_MAC" -A
expect_rc0 classic-opts
grep -q "^http" "$WORK/sim.log" && fail "classic-opts: a classic scanner was asked over HTTP: $(grep '^http' "$WORK/sim.log")"
grep -q "resolution" "$WORK/classic-opts.out" || fail "classic-opts: no options shown"

: > "$WORK/sim.log"
run quor-opts plain 60 -d "tessel:libnet/$QUOR_MAC" -A
expect_rc0 quor-opts
grep -q "^http /webservices/netscan/v1/info/scannersupport auth=none status=200" "$WORK/sim.log" \
    || fail "quor-opts: capabilities not asked over HTTP: $(cat "$WORK/sim.log")"
grep -q "^http" "$WORK/sim.log" && ! grep -q "192.0.2.3\|scannersupport" "$WORK/sim.log" \
    && fail "quor-opts: unexpected requests"

# A scanner announcing another scanner's address is asked at its own.
: > "$WORK/sim.log"
run elsewhere-opts plain 60 -d "tessel:libnet/$ELSEWHERE_MAC" -A
expect_rc0 elsewhere-opts
grep -q "^http /webservices/netscan/v1/info/scannersupport auth=none status=200 host=192.0.2.7" "$WORK/sim.log" \
    || fail "elsewhere-opts: capabilities not asked at the sender's address: $(cat "$WORK/sim.log")"
grep -q "host=192.0.2.3" "$WORK/sim.log" && fail "elsewhere-opts: the announced address was asked"

# An unknown scanner name: no reply matches, the device cannot be used.
run unknown plain 60 -d "tessel:libnet/0000DEADBEEF" --format=pnm -o "$WORK/unknown.pnm"
[ "$RC" -ne 0 ] || fail "unknown: a scan of a device nobody answers for succeeded"
[ "$(tool_runs)" -eq 0 ] || fail "unknown: the scan tool wrote pages for an unknown device"

finish
