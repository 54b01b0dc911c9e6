#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A printer behind a slow link gives the same report as a prompt one. A UDP
# relay in front of the simulated printer hands back every datagram 0.2, 1.0
# or 2.0 s late (a busy printer, one waking up, one on Wi-Fi); each request
# of the run must get its own full wait, not just the first one:
# - AutoConfigure against the real snmpd (one GetNext per row, each delayed);
# - ReportLevels against the NPA simulator, which refuses the first supply
#   request (language) so that the filter asks again, and sends each further
#   datagram of a reply only after the filter's acknowledgement.
# Standard output and standard error of every slow run must equal, byte for
# byte, those of the same command against the printer without the relay.
# The six slow runs go in parallel, each with its own relay (and NPA
# simulator); runs in a network namespace of its own.

if [ -z "${FILTER_E2E_IN_NS:-}" ]; then
    exec unshare --net --mount -- env FILTER_E2E_IN_NS=1 bash "$0" "$@"
fi
. "$TESSEL_SOURCE_DIR/tests/integration/filter_common.sh"
need_filter
ip link set lo up
SIM="$TESSEL_SOURCE_DIR/tests/sim"
DELAYS=(0.2 1.0 2.0)
# A bound against hangs only: the slowest run (2 s per SNMP request, about 30
# requests) takes about a minute.
LIMIT=240

# wait_ready FILE WHAT : a peer prints "ready" once its sockets are bound.
wait_ready() {
    for _ in $(seq 1 200); do
        grep -q ready "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    echo "$2 did not start" >&2
    exit 1
}

# The printer's SNMP agent on 127.0.0.2, reachable from the relays' addresses.
export SNMP_PERSISTENT_DIR="$WORK/snmp-persist"
export SNMPCONFPATH="$WORK/snmp-client"
mkdir -p "$SNMP_PERSISTENT_DIR" "$SNMPCONFPATH"
echo 'mibs :' > "$SNMPCONFPATH/snmp.conf"
cat > "$WORK/snmpd.conf" <<'CONF'
agentaddress udp:127.0.0.2:161
rocommunity gazebo 127.0.0.0/8
override .1.3.6.1.2.1.43.13.4.1.9.1.1 integer 5
override .1.3.6.1.2.1.43.13.4.1.9.1.2 integer 3
override .1.3.6.1.2.1.43.13.4.1.6.1.1 integer 116929
override .1.3.6.1.2.1.43.9.2.1.7.1.1 octet_str "Standard Bin"
override .1.3.6.1.2.1.43.9.2.1.7.1.2 octet_str "Bin 2"
override .1.3.6.1.2.1.43.8.2.1.13.1.1 octet_str "Tray 1"
override .1.3.6.1.2.1.43.8.2.1.13.1.2 octet_str "Tray 2"
override .1.3.6.1.2.1.43.8.2.1.13.1.3 octet_str "MP Tray"
override .1.3.6.1.2.1.43.11.1.1.6.1.1 octet_str "Black Toner"
override .1.3.6.1.2.1.43.11.1.1.6.1.2 octet_str "Cyan Toner"
override .1.3.6.1.2.1.43.15.1.1.5.1.1 octet_str "PostScript 3"
override .1.3.6.1.2.1.43.15.1.1.8.1.1 integer 1200
override .1.3.6.1.2.1.25.2.3.1.2.1 object_id .1.3.6.1.2.1.25.2.1.9
override .1.3.6.1.2.1.25.2.3.1.3.1 octet_str "%flash%"
override .1.3.6.1.4.1.641.6.3.1.2.1 integer 7
override .1.3.6.1.4.1.641.6.3.1.8.1 octet_str "Staple=Y;Fold=N;Punch=3;Offset=Y"
CONF
start_peer snmpd -C -c "$WORK/snmpd.conf" -f -Lo -m '' -I vacm_conf,override \
    -p "$WORK/snmpd.pid" > "$WORK/snmpd.log" 2>&1
up=0
for _ in $(seq 1 200); do
    if snmpget -v2c -c gazebo -On -t 0.05 -r 0 127.0.0.2 .1.3.6.1.2.1.43.5.1.1.2.1 > /dev/null 2>&1; then
        up=1
        break
    fi
    sleep 0.05
done
[ "$up" = 1 ] || { echo "snmpd did not come up" >&2; cat "$WORK/snmpd.log" >&2; exit 1; }

# NPA simulators: 127.0.0.20 for the prompt run, 127.0.0.2N for delay N.
start_npa() {
    start_peer /usr/bin/python3 "$SIM/npa_printer/npa_udp_printer.py" --bind "$1" --port 9300 \
        --transcript "$WORK/npa-$1.log" > "$WORK/npa-$1.ready" 2> "$WORK/npa-$1.err"
    wait_ready "$WORK/npa-$1.ready" "NPA simulator on $1"
}
# start_relay NAME LISTEN UPSTREAM PORT DELAY
start_relay() {
    start_peer /usr/bin/python3 "$SIM/slow_link/udp_delay_relay.py" --listen "$2" --upstream "$3" \
        --port "$4" --delay "$5" --log "$WORK/relay-$1.log" > "$WORK/relay-$1.ready"
    wait_ready "$WORK/relay-$1.ready" "relay $1"
}

write_commands "$WORK/auto.cmd" AutoConfigure
write_commands "$WORK/levels.cmd" ReportLevels

# The prompt printer: what every slow run must print.
start_npa 127.0.0.20
run_filter prompt-auto socket://127.0.0.2:9100/ "$LIMIT" 7 "$WORK/auto.cmd" > /dev/null
run_filter prompt-levels socket://127.0.0.20:9100/ "$LIMIT" 7 "$WORK/levels.cmd" > /dev/null
for name in prompt-auto prompt-levels; do
    expect_exit_zero "$name"
    ! grep -aq '^WARNING: ' "$WORK/$name.err" || fail "$name: the prompt printer drew a warning"
done
grep -aq '^PPD: .*DefaultOptDuplex=True' "$WORK/prompt-auto.err" ||
    fail "prompt-auto: no PPD line with the duplex unit"
grep -aq '^ATTR: .*marker-names=' "$WORK/prompt-levels.err" || fail "prompt-levels: no ATTR line"
# The supply request was refused once and asked again.
[ "$(grep -c '^request a5000850e021' "$WORK/npa-127.0.0.20.log")" = 2 ] ||
    fail "prompt-levels: the language retry did not happen"

# The slow runs, all at once.
pids=()
for i in "${!DELAYS[@]}"; do
    delay=${DELAYS[$i]}
    start_relay "snmp-$delay" "127.0.0.1$i" 127.0.0.2 161 "$delay"
    start_npa "127.0.0.2$((i + 1))"
    start_relay "npa-$delay" "127.0.0.3$i" "127.0.0.2$((i + 1))" 9300 "$delay"
    run_filter "auto-$delay" "socket://127.0.0.1$i:9100/" "$LIMIT" 7 "$WORK/auto.cmd" > /dev/null &
    pids+=($!)
    run_filter "levels-$delay" "socket://127.0.0.3$i:9100/" "$LIMIT" 7 "$WORK/levels.cmd" > /dev/null &
    pids+=($!)
done
for pid in "${pids[@]}"; do
    wait "$pid"
done

# same_bytes NAME REFERENCE : standard output and error equal, byte for byte.
same_bytes() {
    local stream
    expect_exit_zero "$1"
    for stream in out err; do
        if ! cmp -s "$WORK/$2.$stream" "$WORK/$1.$stream"; then
            fail "$1: standard $stream differs from the prompt printer's"
            diff -a "$WORK/$2.$stream" "$WORK/$1.$stream" | sed 's/^/    /' >&2
        fi
    done
}

for delay in "${DELAYS[@]}"; do
    same_bytes "auto-$delay" prompt-auto
    same_bytes "levels-$delay" prompt-levels
    # The replies really went through the slow link.
    for kind in snmp npa; do
        [ "$(grep -c ' reply ' "$WORK/relay-$kind-$delay.log")" -ge 2 ] ||
            fail "$kind-$delay: the relay passed on fewer than two replies"
    done
done

finish
