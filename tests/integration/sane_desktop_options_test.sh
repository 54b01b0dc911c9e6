#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The option values that desktop front ends and scripts meet, through
# python3-sane (SANE's dll backend) against the simulated scanners: one
# table across the five USB models and the two kinds of network scanner.
#  - mode offers SANE's Lineart/Gray/Color; the earlier spellings still select
#    the same mode;
#  - source offers Flatbed/ADF (and "ADF Duplex" where the feeder scans both
#    sides); the network's earlier "Single Page"/"Multiple Pages" still work;
#  - br-x/br-y range up to what the current source takes, and asking for the
#    most reads back as that area;
#  - scan-both-sides is active only where the source scans both sides, and
#    setting it elsewhere answers INVAL;
#  - a feeder batch gives its sheets' pages (both sides: twice as many) and
#    then "out of documents", on the network as on USB;
#  - sane_read without a start answers INVAL at once;
#  - network scanners list with the vendor once.
here=$(dirname "$0")
CHECK="$TESSEL_SOURCE_DIR/tests/sim/sane_frontend/desktop_check.py"
/usr/bin/python3 -c 'import sane' 2> /dev/null || { echo "python3-sane is not installed" >&2; exit 1; }

MODES='["Lineart", "Gray", "Color"]'
GLASS='[215.9, 296.9]'   # 8.5 x 11.69 in, as the scanners report their glass
FEEDER='[215.9, 355.6]'  # 8.5 x 14 in
# Quor scanners take their listed sizes only (Letter, A4): the most they
# give is A4, cut to the glass.
QUOR_MOST='{"Flatbed": [210.0, 296.9], "ADF": [210.0, 297.0]}'
# Classic network scanners report no glass: their range is the largest
# listed size, not checked here.
# The table: name, then the row the checker gets.
ROWS=(
    "mx3260|{\"modes\": $MODES, \"old_modes\": true, \"sources\": [\"Flatbed\"],
             \"area\": {\"Flatbed\": $GLASS}, \"both_sides\": []}"
    "mx4010|{\"modes\": $MODES, \"old_modes\": true, \"sources\": [\"Flatbed\"],
             \"area\": {\"Flatbed\": $GLASS}, \"both_sides\": []}"
    "office4020|{\"modes\": $MODES, \"old_modes\": true, \"sources\": [\"Flatbed\", \"ADF\"],
                 \"area\": {\"Flatbed\": $GLASS, \"ADF\": $FEEDER}, \"both_sides\": [],
                 \"batches\": [[\"ADF\", 3]]}"
    "mx5000|{\"modes\": $MODES, \"old_modes\": true, \"sources\": [\"Flatbed\", \"ADF\"],
             \"area\": {\"Flatbed\": $GLASS, \"ADF\": $FEEDER}, \"both_sides\": [],
             \"batches\": [[\"ADF\", 3]]}"
    "quor6000|{\"modes\": $MODES, \"old_modes\": true, \"sources\": [\"ADF\", \"Flatbed\", \"ADF Duplex\"],
               \"area\": {\"Flatbed\": $GLASS, \"ADF\": [215.9, 297.0]}, \"most\": $QUOR_MOST,
               \"both_sides\": [\"ADF\", \"ADF Duplex\"], \"batches\": [[\"ADF\", 3]]}"
    "net-classic|{\"vendor\": \"Norvale\", \"model\": \"MX4010\", \"modes\": $MODES, \"old_modes\": true,
                  \"sources\": [\"Flatbed\", \"ADF\", \"ADF Duplex\"], \"old_sources\": true,
                  \"both_sides\": [\"ADF\", \"ADF Duplex\"]}"
    "net-quor|{\"vendor\": \"Norvale\", \"model\": \"Quor 6000\", \"modes\": $MODES, \"old_modes\": true,
               \"sources\": [\"ADF\", \"Flatbed\", \"ADF Duplex\"],
               \"area\": {\"Flatbed\": $GLASS, \"ADF\": [215.9, 297.0]}, \"most\": $QUOR_MOST,
               \"both_sides\": [\"ADF\", \"ADF Duplex\"]}"
)
row() {
    local r
    for r in "${ROWS[@]}"; do
        [ "${r%%|*}" = "$1" ] && { echo "${r#*|}"; return; }
    done
    echo "no row $1" >&2
    exit 1
}

# The checker's verdict of run NAME (its output in $WORK/NAME.out).
verdict() {
    local name=$1 rc=$2
    if ! grep -q '^[0-9]* check(s), 0 fault(s)$' "$WORK/$name.out" || [ "$rc" -ne 0 ]; then
        fail "$name (exit $rc): $(grep '^FAULT' "$WORK/$name.out" | head -8 | tr '\n' ' ') $(tail -2 "$WORK/$name.err" | tr '\n' ' ')"
    fi
}

# --- USB --------------------------------------------------------------------
(
    . "$here/usb_scan_common.sh"
    # Quor 6000 with a feeder that scans both sides; idle reads fail at once.
    sim_config "$WORK/usb.json" '{"model": "mx3260", "idle": "empty"}' '{"model": "mx4010", "idle": "empty"}' \
        '{"model": "office4020", "idle": "empty"}' '{"model": "mx5000", "idle": "empty"}' \
        '{"model": "quor6000", "idle": "empty", "quor": {"duplex": true}}'
    i=0
    for model in mx3260 mx4010 office4020 mx5000 quor6000; do
        i=$((i + 1))
        dev=$(device_name $i)
        : > "$WORK/$model.log"
        (cd "$WORK" && exec env TMPDIR="$WORK/scantmp" timeout -k 5 120 \
            "$SIM_DIR/run-scanner.sh" "$WORK/usb.json" --log "$WORK/$model.log" -- \
            /usr/bin/python3 "$CHECK" "$dev" "$(row $model)" > "$WORK/$model.out" 2> "$WORK/$model.err") &
        pid=$!
        RUN_PIDS+=("$pid")
        wait "$pid"
        verdict "$model" $?
        if [ "$model" = quor6000 ]; then
            # Both sides of the three sheets: six pages, then out of documents.
            (cd "$WORK" && exec env TMPDIR="$WORK/scantmp" timeout -k 5 120 \
                "$SIM_DIR/run-scanner.sh" "$WORK/usb.json" --log "$WORK/duplex.log" -- \
                /usr/bin/python3 "$CHECK" "$dev" '{"batches": [["ADF Duplex", 6]]}' \
                > "$WORK/duplex.out" 2> "$WORK/duplex.err") &
            pid=$!
            RUN_PIDS+=("$pid")
            wait "$pid"
            verdict duplex $?
            grep -q '"scanDuplex": 2' "$WORK/duplex.log" \
                || fail "duplex: the profile did not ask for both sides: $(grep -m1 '^profile' "$WORK/duplex.log")"
        fi

        # A read before any start: refused at once, nothing sent to the device
        # after the open's own exchange.
        : > "$WORK/read-$model.log"
        (cd "$WORK" && exec env TMPDIR="$WORK/scantmp" timeout -k 5 60 \
            "$SIM_DIR/run-scanner.sh" "$WORK/usb.json" --log "$WORK/read-$model.log" -- \
            /usr/bin/python3 "$CHECK" --read-first "$BACKEND_LIB" "${dev#tessel:}" \
            > "$WORK/read-$model.out" 2> "$WORK/read-$model.err") &
        pid=$!
        RUN_PIDS+=("$pid")
        wait "$pid"
        verdict "read-$model" $?
        grep -q '^cmd abort\|^scan ' "$WORK/read-$model.log" \
            && fail "read-$model: the read before a start reached the device: $(grep '^cmd' "$WORK/read-$model.log" | tail -3 | tr '\n' ' ')"
    done
    [ "$FAILURES" -eq 0 ]
) || USB_FAILED=1

# --- network ------------------------------------------------------------------
. "$here/net_common.sh"
[ -n "${USB_FAILED:-}" ] && fail "USB part (see above)"
net_classic_and_quor

# feeder IP SHEETS : the scanner at IP holds SHEETS sheets in its feeder.
feeder() {
    printf '{"%s": {"sheets": %d, "pages": [{"width": 64, "height": 48}, {"width": 48, "height": 40}]}}\n' \
        "$1" "$2" > "$WORK/plan.json"
    rm -f "$WORK/imgfetch.log"
}

# check NAME CONFIG ARGS... : the checker in the scanning namespace.
check() {
    local name=$1 conf=$2
    shift 2
    mkdir -p "$WORK/tmp"
    (cd "$WORK" && exec ip netns exec "$NS_SCAN" env SANE_CONFIG_DIR="$WORK/$conf" \
        LD_LIBRARY_PATH="$TESSEL_BUILD_DIR/backend${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
        IMGFETCH_PLAN="$WORK/plan.json" IMGFETCH_LOG="$WORK/imgfetch.log" \
        IMGFETCH_SCANPAGE="$SCANPAGE" TMPDIR="$WORK/tmp" \
        timeout -k 5 120 "$PY" "$CHECK" "$@" > "$WORK/$name.out" 2> "$WORK/$name.err") &
    local pid=$!
    RUN_PIDS+=("$pid")
    wait "$pid"
    verdict "$name" $?
    local left
    left=$(find "$WORK/pages" -mindepth 1 2>/dev/null | head -5)
    [ -z "$left" ] || fail "$name: files left in the page directory: $left"
}

feeder 192.0.2.2 2
check net-classic classic "$CLASSIC" "$(row net-classic)"
feeder 192.0.2.3 2
check net-quor quor "$QUOR" "$(row net-quor)"

# Feeder batches: every sheet's page(s), then out of documents. The tool ran
# once per batch.
for case in "net-classic classic $CLASSIC 192.0.2.2" "net-quor quor $QUOR 192.0.2.3"; do
    set -- $case
    for batch in "ADF 3 3" "ADF Duplex 2 4"; do
        source=${batch% * *}
        counts=${batch#"$source" }
        sheets=${counts% *}
        pages=${counts#* }
        name="$1-batch-${source// /-}"
        feeder "$4" "$sheets"
        check "$name" "$2" "$3" "{\"batches\": [[\"$source\", $pages]]}"
        [ "$(tool_runs)" = 1 ] || fail "$name: the tool ran $(tool_runs) times for one batch"
    done
done

# A read before any start: INVAL, and the tool never ran.
feeder 192.0.2.2 1
check read-net-classic classic --read-first "$BACKEND_LIB" "${CLASSIC#tessel:}"
[ "$(tool_runs)" = 0 ] || fail "read-net-classic: the read before a start ran the scan tool"
finish
