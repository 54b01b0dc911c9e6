#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The options of network scanners as front ends use them, through the real
# scanimage (and the dlopen checker for two handles at once) against the
# simulated network scanners:
#  - a classic scanner's brightness starts inside its range 1..9 and is sent
#    so to the scan tool;
#  - a page size set through -x/-y reaches the tool's arguments;
#  - the Quor profile carries the darkness in the device's range;
#  - a classic and a Quor scanner open at once, and two scanners of each
#    kind, keep their own options and scan what each scans alone (also
#    with their reads taken in turn, a thread each, and beside the other's
#    cancel);
#  - a network page read poll-driven (non-blocking, after poll() on the
#    select descriptor, as saned and xsane read) gives the bytes of the same
#    page read with blocking reads, classic and Quor; so does each page of a
#    Quor feeder job of two pages of different shapes, whose blocking reads
#    take one more read after each page's end (it must stay at the end).
. "$(dirname "$0")/net_common.sh"

CHECKER="$TESSEL_BUILD_DIR/tests/sim/sane_frontend/sane-conformance"
[ -x "$CHECKER" ] || { echo "not built: $CHECKER" >&2; exit 1; }

netns_up 192.0.2.2 192.0.2.3 192.0.2.5 192.0.2.6
CLASSIC_NAME="libnet/$(mac_of 0123456789AB)"
CLASSIC2_NAME="libnet/$(mac_of 0123456789AC)"
QUOR_NAME="libnet/$(mac_of 00A1B2C3D4E7)"
QUOR2_NAME="libnet/$(mac_of 00A1B2C3D4E8)"
CLASSIC="tessel:$CLASSIC_NAME"
QUOR="tessel:$QUOR_NAME"
STATUS='{"status": {"ready": true, "busy": false, "warming": false, "powersaver": false,
                    "irPresent": false, "flatbedCoverOpen": false},
         "adfStatus": {"installed": true, "adfCoverOpen": false, "jamPresent": false,
                       "adfPaperLoaded": true}}'
SUPPORT=$(cat "$SIM_DIR/quor_support.json")
cat > "$WORK/sim.json" <<JSON
{"log": "$WORK/sim.log",
 "scanners": [
  {"ip": "192.0.2.2",
   "txt": {"IPADDRESS": "192.0.2.2", "MACUAA": "0123456789AB", "ADAPTERNAME": "Norvale MX4010",
           "PRINTERVIDPID": "043D0227", "NPA_FAMILYID": "1 107", "OEMBYTE": "0"}},
  {"ip": "192.0.2.3",
   "txt": {"IPADDRESS": "192.0.2.3", "MACUAA": "0123456789AC", "ADAPTERNAME": "Norvale MX4010",
           "PRINTERVIDPID": "043D0227", "NPA_FAMILYID": "1 107", "OEMBYTE": "0"}},
  {"ip": "192.0.2.5",
   "txt": {"IPADDRESS": "192.0.2.5", "MACUAA": "00A1B2C3D4E7", "ADAPTERNAME": "Norvale Quor 6000",
           "PRINTERVIDPID": "043D0600", "NPA_FAMILYID": "1 170", "OEMBYTE": "0"},
   "web": {"http": true, "status": $STATUS, "support": $SUPPORT}},
  {"ip": "192.0.2.6",
   "txt": {"IPADDRESS": "192.0.2.6", "MACUAA": "00A1B2C3D4E8", "ADAPTERNAME": "Norvale Quor 6000",
           "PRINTERVIDPID": "043D0600", "NPA_FAMILYID": "1 170", "OEMBYTE": "0"},
   "web": {"http": true, "status": $STATUS, "support": $SUPPORT}}
 ]}
JSON
sim_start "$WORK/sim.json"
sane_config classic mx4010.cfg 401
sane_config quor quor6000.cfg 600

# Any scanner: one 64 x 48 page per scan; the tool's credentials.
printf '{"*": {"credentials": "webuser:plainpw", "credentials_secure": "webuser:plainpw"}}\n' \
    > "$WORK/plan.json"

# --- two scanners open at once: a classic and a Quor one, two of each ----------------
for pair in "classic-quor $CLASSIC_NAME $QUOR_NAME" "classics $CLASSIC_NAME $CLASSIC2_NAME" \
            "quors $QUOR_NAME $QUOR2_NAME"; do
    set -- $pair
    name="pair-$1"
    mkdir -p "$WORK/$name.dir"
    (cd "$WORK/$name.dir" && exec ip netns exec "$NS_SCAN" env SANE_CONFIG_DIR="$WORK/quor" \
        IMGFETCH_PLAN="$WORK/plan.json" IMGFETCH_LOG="$WORK/imgfetch.log" TMPDIR="$WORK/tmp" \
        timeout -k 5 ${PAIR_LIMIT:-120} "$CHECKER" "$BACKEND_LIB" --pair "$2" "$3" \
        > "$WORK/$name.out" 2> "$WORK/$name.err") &
    pid=$!
    RUN_PIDS+=("$pid")
    wait "$pid"
    RC=$?
    grep -q '^2 device(s) checked, 0 fault(s)$' "$WORK/$name.out" && [ "$RC" -eq 0 ] \
        || fail "$name: $(grep '^FAULT' "$WORK/$name.out" | head -4 | tr '\n' ' ') (exit $RC) $(grep -i 'ThreadSanitizer\|AddressSanitizer' "$WORK/$name.err" | head -2 | tr '\n' ' ') $(tail -2 "$WORK/$name.err")"
done
# --- poll-driven network pages --------------------------------------------------------
# name, blocking device, poll-driven device, mode, source, pages
for job in "classic $CLASSIC_NAME $CLASSIC2_NAME Gray Flatbed 1" \
           "quor $QUOR_NAME $QUOR2_NAME Color Flatbed 1" "quor-adf $QUOR_NAME $QUOR2_NAME Gray ADF 2"; do
    set -- $job
    name="polled-$1"
    if [ "$5" = ADF ]; then
        pages='[{"width": 64, "height": 48}, {"width": 40, "height": 72}]'
        printf '{"192.0.2.5": {"pages": %s}, "192.0.2.6": {"pages": %s}, "*": {"credentials": "webuser:plainpw", "credentials_secure": "webuser:plainpw"}}\n' \
            "$pages" "$pages" > "$WORK/plan.json"
    fi
    mkdir -p "$WORK/$name.dir"
    (cd "$WORK/$name.dir" && exec ip netns exec "$NS_SCAN" env SANE_CONFIG_DIR="$WORK/quor" \
        IMGFETCH_PLAN="$WORK/plan.json" IMGFETCH_LOG="$WORK/imgfetch.log" TMPDIR="$WORK/tmp" \
        timeout -k 5 ${PAIR_LIMIT:-120} "$CHECKER" "$BACKEND_LIB" --polled "$2" "$3" "$4" "$5" "$6" \
        > "$WORK/$name.out" 2> "$WORK/$name.err") &
    pid=$!
    RUN_PIDS+=("$pid")
    wait "$pid"
    RC=$?
    cat "$WORK/$name.out"
    [ "$RC" -eq 0 ] ||
        fail "$name: $(grep '^FAULT' "$WORK/$name.out" | head -4 | tr '\n' ' ') (exit $RC) $(grep -i 'ThreadSanitizer\|AddressSanitizer' "$WORK/$name.err" | head -2 | tr '\n' ' ') $(tail -2 "$WORK/$name.err")"
    for p in $(seq 1 "$6"); do
        grep -q "^$3 $4 $5 page $p: [1-9][0-9]* bytes poll-driven, the same as blocking$" "$WORK/$name.out" ||
            fail "$name: page $p not the same poll-driven"
    done
done
printf '{"*": {"credentials": "webuser:plainpw", "credentials_secure": "webuser:plainpw"}}\n' \
    > "$WORK/plan.json"

# The ThreadSanitizer pass runs only the checks above (scanimage is not
# built with it).
[ "${TESSEL_PAIRS_ONLY:-0}" = 1 ] && finish

# --- classic brightness -----------------------------------------------------------
run bright-list classic 60 -d "$CLASSIC" -A
grep -qE -- '--brightness 1\.\.9 \(in steps of 1\) \[5\]' "$WORK/bright-list.out" \
    || fail "bright-list: $(grep -- '--brightness' "$WORK/bright-list.out" | tr -s ' ')"
rm -f "$WORK/imgfetch.log"
run bright classic 60 -d "$CLASSIC" --format=pnm -o "$WORK/bright.pnm" --scan-resolution 75
[ "$RC" -eq 0 ] || fail "bright: exit $RC: $(tail -2 "$WORK/bright.err" | tr '\n' ' ')"
args=$(tool_args 0)
grep -qx -- "--brightness=5" <<< "$args" \
    || fail "bright: the tool got $(grep -- '--brightness' <<< "$args") without a brightness chosen"

# --- page size through the scan area ----------------------------------------------
# 100 x 150 mm is exactly "10x15 cm", entry 22 of the network list: size code 35.
rm -f "$WORK/imgfetch.log"
run area classic 60 -d "$CLASSIC" --format=pnm -o "$WORK/area.pnm" --scan-resolution 75 -x 100 -y 150
[ "$RC" -eq 0 ] || fail "area: exit $RC: $(tail -2 "$WORK/area.err" | tr '\n' ' ')"
args=$(tool_args 0)
grep -qx -- "--original-size=35" <<< "$args" \
    || fail "area: the tool got $(grep -- '--original-size' <<< "$args")"

# --- Quor darkness ----------------------------------------------------------------------
rm -f "$WORK/imgfetch.log"
run quor-bright quor 60 -d "$QUOR" --format=pnm -o "$WORK/quor.pnm" --scan-resolution 75 \
    --source Flatbed --brightness 3
[ "$RC" -eq 0 ] || fail "quor-bright: exit $RC: $(tail -2 "$WORK/quor-bright.err" | tr '\n' ' ')"
darkness=$("$PY" -c 'import json, sys; print(json.loads(sys.argv[1]).get("darkness"))' \
    "$(tool_arg 0 json-profile)" 2>&1)
[ "$darkness" = 7 ] || fail "quor-bright: brightness 3 of 1..9 sent as darkness $darkness"

finish
