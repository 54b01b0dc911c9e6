#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The real simple-scan (blocking sane_read, Stop looked at between reads)
# under a private X server, scanning from a simulated MX4010 whose page
# stalls half way: Stop must end the scan at once (sane_cancel within 2 s of
# the click, the scanner aborted) and without "Failed to scan" (no read
# reported an error). The Scan button, which turns into Stop while
# scanning, is clicked in the window's own coordinates.
. "$(dirname "$0")/usb_scan_common.sh"

for prog in simple-scan Xvfb xdotool dbus-run-session; do
    command -v "$prog" > /dev/null || { echo "$prog is not installed" >&2; exit 1; }
done

# A display of its own: Xvfb picks a free number and tells it.
Xvfb -displayfd 1 -screen 0 1280x900x24 -nolisten tcp > "$WORK/display" 2> "$WORK/xvfb.err" &
RUN_PIDS+=($!)
for i in $(seq 1 200); do
    [ -s "$WORK/display" ] && break
    sleep 0.05
done
[ -s "$WORK/display" ] || { echo "Xvfb did not start: $(tail -2 "$WORK/xvfb.err")" >&2; exit 1; }
export DISPLAY=":$(head -1 "$WORK/display")"

mkdir -p "$WORK/home" "$WORK/run" "$WORK/ss.dir"
chmod 700 "$WORK/run"
sim_config "$WORK/ss.json" '{"model": "mx4010", "fault": {"kind": "timeout", "page": 0}}'
: > "$WORK/ss.log"
(cd "$WORK/ss.dir" && exec setsid env TMPDIR="$WORK/scantmp" timeout -k 5 120 \
    "$SIM_DIR/run-scanner.sh" "$WORK/ss.json" --log "$WORK/ss.log" -- \
    env HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
    dbus-run-session -- simple-scan -d > "$WORK/ss.out" 2>&1) &
runner=$!
RUN_PIDS+=("$runner")

# wait_for SECONDS PATTERN FILE : true once FILE holds a line matching.
wait_for() {
    local i
    for i in $(seq 1 $(($1 * 20))); do
        grep -q "$2" "$3" 2> /dev/null && return 0
        kill -0 "$runner" 2> /dev/null || return 1
        sleep 0.05
    done
    return 1
}

wait_for 30 'Device: name="tessel:' "$WORK/ss.out" || fail "simple-scan did not list the scanner"
win=$(xdotool search --sync --onlyvisible --name "Document Scanner" 2> /dev/null | head -1)
[ -n "$win" ] || fail "no simple-scan window"
if [ "$FAILURES" -eq 0 ]; then
    sleep 0.5  # the window's widgets settle after the listing
    xdotool mousemove --window "$win" 60 26 click 1
    wait_for 30 'fault timeout: device stops sending' "$WORK/ss.log" || fail "the page never stalled"
    # Reads come back empty while the scanner says nothing.
    wait_for 10 'sane_read (.*) -> (SANE_STATUS_GOOD, 0)' "$WORK/ss.out" ||
        fail "no read came back while the page stalled"
    t0=$(date +%s%N)
    xdotool mousemove --window "$win" 60 26 click 1
    if wait_for 10 'sane_cancel ()' "$WORK/ss.out"; then
        ms=$(( ($(date +%s%N) - t0) / 1000000 ))
        echo "simple-scan: sane_cancel $ms ms after Stop"
        [ "$ms" -le 2000 ] || fail "Stop took $ms ms"
    else
        fail "Stop did not cancel the scan"
    fi
    wait_for 10 '^cmd abort' "$WORK/ss.log" || fail "the scanner was not told to abort"
    sleep 1  # what simple-scan reports after the cancel
    grep -q 'sane_read (.*) -> (SANE_STATUS_IO_ERROR' "$WORK/ss.out" && fail "a read failed"
    grep -qi 'failed to scan' "$WORK/ss.out" && fail "simple-scan reported a failed scan"
fi
# simple-scan and its session bus end with their process group.
kill -TERM -- -"$runner" 2> /dev/null
for i in $(seq 1 40); do
    kill -0 "$runner" 2> /dev/null || break
    sleep 0.05
done
kill -KILL -- -"$runner" 2> /dev/null
wait "$runner" 2> /dev/null
finish
