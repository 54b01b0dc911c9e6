#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Ctrl-C during a USB scan: scanimage calls sane_cancel from its SIGINT
# handler. For every simulated model, SIGINT arrives at several moments of a
# scan (while sane_start checks the scanner, as the scan starts, while the
# page is read); scanimage must end without a crash, within a bound, and the scanner
# must be usable by the next scan.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/usb_scan_common.sh"

# interrupt NAME CONFIG WHEN : runs a scan and sends SIGINT to scanimage when
# WHEN is reached: "status" (sane_start asks for the scanner's state; scanimage
# has its handler by then), "start" (the scanner was asked to scan),
# "data" (image bytes have reached the output). For "data" the output is a
# pipe that the test stops reading after the first bytes, so scanimage is
# held inside the page when the signal comes, also where a compressed page
# is read whole inside sane_start and handed out from memory. (A SIGINT that
# came after sane_close would meet scanimage's own handler, which calls
# sane_cancel on the closed handle whatever the backend does.)
interrupt() {
    local name=$1 config=$2 when=$3
    mkdir -p "$WORK/$name.dir"
    : > "$WORK/$name.log"
    rm -f "$WORK/$name.pid" "$WORK/$name.pipe"
    local out="$WORK/$name.out"
    if [ "$when" = data ]; then
        mkfifo "$WORK/$name.pipe"
        out="$WORK/$name.pipe"
    fi
    (cd "$WORK/$name.dir" && exec env TMPDIR="$WORK/scantmp" timeout -k 5 120 \
        "$SIM_DIR/run-scanner.sh" "$config" --log "$WORK/$name.log" -- \
        sh -c 'echo $$ > "$0"; exec scanimage "$@"' "$WORK/$name.pid" \
        -d "$(device_name 1)" --format=pnm --source Flatbed --scan-resolution 300 \
        --mode "24-bit Color" --original-size Letter \
        > "$out" 2> "$WORK/$name.err") &
    local runner=$!
    RUN_PIDS+=("$runner")
    local i pid="" reader=""
    if [ "$when" = data ]; then
        # The first bytes of the page, then nothing more until the signal
        # has been sent: scanimage waits in its write, inside the page.
        exec {reader}< "$WORK/$name.pipe"
        head -c 65 <&"$reader" > "$WORK/$name.out"
    fi
    for i in $(seq 1 600); do
        [ -s "$WORK/$name.pid" ] && pid=$(cat "$WORK/$name.pid")
        case "$when" in
        status) grep -q '^cmd status' "$WORK/$name.log" && break ;;
        start) grep -q '^cmd start' "$WORK/$name.log" && break ;;
        data) [ "$(stat -c %s "$WORK/$name.out" 2>/dev/null || echo 0)" -gt 64 ] && break ;;
        esac
        kill -0 "$runner" 2>/dev/null || break
        sleep 0.02
    done
    [ -s "$WORK/$name.pid" ] && pid=$(cat "$WORK/$name.pid")
    local sent=$SECONDS
    if [ -n "$pid" ] && kill -0 "$runner" 2>/dev/null; then
        kill -INT "$pid" 2>/dev/null
    else
        echo "note: $name ended before SIGINT ($when)"
    fi
    if [ -n "$reader" ]; then
        # Let scanimage write what it still has, then let the pipe go.
        cat <&"$reader" > /dev/null
        exec {reader}<&-
    fi
    wait "$runner"
    RC=$?
    local took=$((SECONDS - sent))
    echo "$name: exit $RC, ${took}s after SIGINT; $(grep -c '^cmd abort' "$WORK/$name.log") abort(s)"
    if [ "$RC" -eq 124 ] || [ "$RC" -eq 137 ]; then
        fail "$name: scanimage did not end after SIGINT"
    elif [ "$RC" -gt 128 ]; then
        fail "$name: scanimage died with signal $((RC - 128))"
    fi
    if [ "$took" -gt 20 ]; then
        fail "$name: scanimage took ${took}s to end after SIGINT"
    fi
    if grep -q "Segmentation fault\|Aborted\|AddressSanitizer\|Assertion" "$WORK/$name.err"; then
        fail "$name: crash reported: $(grep -m1 "Segmentation fault\|Aborted\|AddressSanitizer\|Assertion" "$WORK/$name.err")"
    fi
    # A scan that had begun is aborted, and the last command is never left
    # half done: after the abort the scanner is unlocked (Quor has no lock).
    # Inside the page the signal always ends the scan early.
    if [ "$when" = data ] && [ "$RC" -eq 0 ]; then
        fail "$name: the scan ran to its end after SIGINT"
    fi
    if grep -q '^scan ' "$WORK/$name.log" && [ "$when" = data ] && [ "$RC" -ne 0 ]; then
        grep -q '^cmd abort' "$WORK/$name.log" || fail "$name: the scan was not aborted"
    fi
}

for model in mx3260 mx4010 office4020 mx5000 quor6000; do
    sim_config "$WORK/$model.json" "{\"model\": \"$model\", \"adf\": \"none\", \"sources\": [{\"type\": 1, \"width\": 10200, \"height\": 14028, \"resolutions\": [75, 150, 200, 300, 600]}]}"
    for when in status start data; do
        interrupt "$model-$when" "$WORK/$model.json" "$when"
    done
    # The scanner is not left locked or mid-job: a new scan works.
    scan "$model-after" "$WORK/$model.json" 120 -d "$(device_name 1)" --format=pnm \
        --source Flatbed --scan-resolution 75 --mode "8-bit Grayscale" -o "$WORK/$model-after.pnm"
    [ "$RC" -eq 0 ] || fail "$model-after: scan after the interrupted ones failed (exit $RC): $(grep -v '^\[usbscanner\]' "$WORK/$model-after.err" | tail -2 | tr '\n' ' ')"
done
finish
