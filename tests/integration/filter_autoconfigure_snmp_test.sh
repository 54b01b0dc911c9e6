#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# "AutoConfigure" on a network queue against a real snmpd that plays an A3
# colour printer with duplex unit, flash, two extra trays, feeders, extra bins
# and finishers. The filter must print the one "PPD: " line these facts give
# and the NPA loop-back packet on standard output.
# Runs in a private network namespace, so the agent has 127.0.0.1:161 to itself.

if [ -z "${FILTER_E2E_IN_NS:-}" ]; then
    exec unshare --net --mount -- env FILTER_E2E_IN_NS=1 bash "$0" "$@"
fi
. "$(dirname "$0")/filter_common.sh"
need_filter
ip link set lo up

export SNMP_PERSISTENT_DIR="$WORK/snmp-persist"
export SNMPCONFPATH="$WORK/snmp-client"
mkdir -p "$SNMP_PERSISTENT_DIR" "$SNMPCONFPATH"
echo 'mibs :' > "$SNMPCONFPATH/snmp.conf"

cat > "$WORK/snmpd.conf" <<'CONF'
agentaddress udp:127.0.0.1:161
rocommunity gazebo 127.0.0.1
# Media paths: simplex, long-edge duplex -> duplex unit installed.
override .1.3.6.1.2.1.43.13.4.1.9.1.1 integer 5
override .1.3.6.1.2.1.43.13.4.1.9.1.2 integer 3
# Maximum cross-feed size of path 1 in 1/10000 inch: 11.69 in -> A3.
override .1.3.6.1.2.1.43.13.4.1.6.1.1 integer 116929
# Output names: an unknown name, bin 2 (ID 3), optional bin 3 (ID 4).
override .1.3.6.1.2.1.43.9.2.1.7.1.1 octet_str "Standard Bin"
override .1.3.6.1.2.1.43.9.2.1.7.1.2 octet_str "Bin 2"
override .1.3.6.1.2.1.43.9.2.1.7.1.3 octet_str "Optional Bin 3"
# Input names: tray 1 has no option; tray 2, tray 3, MP tray, envelope feeder.
override .1.3.6.1.2.1.43.8.2.1.13.1.1 octet_str "Tray 1"
override .1.3.6.1.2.1.43.8.2.1.13.1.2 octet_str "Tray 2"
override .1.3.6.1.2.1.43.8.2.1.13.1.3 octet_str "Tray 3"
override .1.3.6.1.2.1.43.8.2.1.13.1.4 octet_str "MP Tray"
override .1.3.6.1.2.1.43.8.2.1.13.1.5 octet_str "Feeder"
# Supply descriptions: one begins with "Cyan" -> colour device.
override .1.3.6.1.2.1.43.11.1.1.6.1.1 octet_str "Black Toner"
override .1.3.6.1.2.1.43.11.1.1.6.1.2 octet_str "Cyan Toner"
# Interpreters: PostScript is the second, whose addressability is 1200.
override .1.3.6.1.2.1.43.15.1.1.5.1.1 octet_str "PCL 6"
override .1.3.6.1.2.1.43.15.1.1.5.1.2 octet_str "PostScript 3"
override .1.3.6.1.2.1.43.15.1.1.8.1.1 integer 600
override .1.3.6.1.2.1.43.15.1.1.8.1.2 integer 1200
# Storage: the flash module.
override .1.3.6.1.2.1.25.2.3.1.1.1 integer 1
override .1.3.6.1.2.1.25.2.3.1.2.1 object_id .1.3.6.1.2.1.25.2.1.9
override .1.3.6.1.2.1.25.2.3.1.3.1 octet_str "%flash%"
# Hardware inventory: a finisher (type 7) with stapler, punch and offset.
override .1.3.6.1.4.1.641.6.3.1.1.1 integer 1
override .1.3.6.1.4.1.641.6.3.1.2.1 integer 7
override .1.3.6.1.4.1.641.6.3.1.3.1 integer 0
override .1.3.6.1.4.1.641.6.3.1.4.1 integer 0
override .1.3.6.1.4.1.641.6.3.1.5.1 integer 0
override .1.3.6.1.4.1.641.6.3.1.6.1 integer 0
override .1.3.6.1.4.1.641.6.3.1.7.1 integer 0
override .1.3.6.1.4.1.641.6.3.1.8.1 octet_str "Staple=Y;Fold=N;Punch=3;Offset=Y"
CONF

start_peer snmpd -C -c "$WORK/snmpd.conf" -f -Lo -m '' -I vacm_conf,override -p "$WORK/snmpd.pid" > "$WORK/snmpd.log" 2>&1
up=0
for _ in $(seq 1 200); do
    if snmpget -v2c -c gazebo -On -t 0.05 -r 0 127.0.0.1 .1.3.6.1.2.1.43.15.1.1.8.1.2 > /dev/null 2>&1; then
        up=1
        break
    fi
    sleep 0.05
done
[ "$up" = 1 ] || { echo "snmpd did not come up" >&2; exit 1; }

write_commands "$WORK/auto.cmd" "AutoConfigure"
EXPECTED_PPD="PPD: DefaultOpt1200DPI=True DefaultOpt1200IQ=False DefaultOpt2400IQ=False DefaultOpt4800CQ=False DefaultOpt600DPI=True DefaultOptBin1=False DefaultOptBin10=False DefaultOptBin11=False DefaultOptBin12=False DefaultOptBin13=False DefaultOptBin14=False DefaultOptBin15=False DefaultOptBin2=True DefaultOptBin3=True DefaultOptBin4=False DefaultOptBin5=False DefaultOptBin6=False DefaultOptBin7=False DefaultOptBin8=False DefaultOptBin9=False DefaultOptColor=True DefaultOptDuplex=True DefaultOptEnvFeeder=True DefaultOptFlash=True DefaultOptFold=False DefaultOptHolePunch=True DefaultOptManualEnvelope=False DefaultOptMultipurposeFeeder=True DefaultOptOffset=True DefaultOptPageSize=True DefaultOptStapler=True DefaultOptTray2=True DefaultOptTray3=True DefaultOptTray4=False DefaultOptTray5=False "

# snmp.conf as the test suite writes it ("Community gazebo"), as Debian ships
# it ("Community public", which this printer ignores; the factory default is
# probed at the same time), the same two in the other order, and none at all.
for conf in gazebo stock reversed none; do
    case $conf in
        gazebo) printf 'Community gazebo\n' > "$CUPS_SERVERROOT/snmp.conf" ;;
        stock) printf '#\n# SNMP configuration file for CUPS.\n#\n\nAddress @LOCAL\nCommunity public\n' > "$CUPS_SERVERROOT/snmp.conf" ;;
        reversed) printf 'Community gazebo\nCommunity public\n' > "$CUPS_SERVERROOT/snmp.conf" ;;
        none) rm -f "$CUPS_SERVERROOT/snmp.conf" ;;
    esac
    run_filter "auto-$conf" socket://127.0.0.1:9100/ 120 6 "$WORK/auto.cmd" > /dev/null
    expect_exit_zero "auto-$conf"
    expect_lines "auto-$conf" "$EXPECTED_PPD"
    expect_stdout_hex "auto-$conf" "$LOOPBACK_NON_IPP"
    # The printer answered: CUPS clears an offline state left from before.
    [ "$(grep -ac '^STATE: -offline-report$' "$WORK/auto-$conf.err")" = 1 ] ||
        fail "auto-$conf: not one STATE: -offline-report line"
    grep -aq '^INFO: Asking the printer for its installed options$' "$WORK/auto-$conf.err" ||
        fail "auto-$conf: no INFO line while asking"
    ! grep -aqE '^(WARNING|STATE: \+)' "$WORK/auto-$conf.err" || fail "auto-$conf: printer reported offline"
done

# A Community line without a name (or with an empty quoted one) turns SNMP
# off (cups-snmp.conf(5)): no datagram to the agent, no report, no offline
# state.
for conf in bare quoted; do
    case $conf in
        bare) printf 'Address @LOCAL\nCommunity\n' > "$CUPS_SERVERROOT/snmp.conf" ;;
        quoted) printf 'Address @LOCAL\nCommunity ""\n' > "$CUPS_SERVERROOT/snmp.conf" ;;
    esac
    # LeakSanitizer cannot run under ptrace: a sanitized filter keeps its
    # leak check for the runs above and skips it under strace.
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
        run_filter "off-$conf" socket://127.0.0.1:9100/ 120 6 "$WORK/auto.cmd" strace -f -e trace=connect,sendto,sendmsg,sendmmsg -o "$WORK/off-$conf.trace" > /dev/null
    expect_exit_zero "off-$conf"
    expect_lines "off-$conf"
    expect_stdout_hex "off-$conf" "$LOOPBACK_NON_IPP"
    ! grep -q 'htons(161)' "$WORK/off-$conf.trace" || fail "off-$conf: the filter sent to the SNMP port"
    ! grep -aq '^STATE: ' "$WORK/off-$conf.err" || fail "off-$conf: an offline state for a printer never asked"
done

finish
