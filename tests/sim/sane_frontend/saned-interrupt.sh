#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Ctrl-C in scanimage that scans through saned: saned (with the built
# libsane-tessel, behind the simulated USB scanners) and scanimage (SANE's
# net backend) talk over loopback inside a network namespace of their own.
# scanimage is held inside the page (its output is a pipe that is not read
# after the first bytes) when it gets SIGINT, whose handler calls sane_cancel,
# which the net backend sends to saned.
#
#   saned-interrupt.sh BUILD_DIR WORK_DIR MODEL [page]
# Prints "MODEL: exit RC, MS ms after SIGINT, ABORTS abort(s)" and leaves
# WORK_DIR/MODEL.{log,err,saned.err}. Exit status: 0 when scanimage ended
# (whatever its status), 1 when it hung (killed after 60 s), 2 on a set-up
# failure. Needs root (a network namespace) and umockdev.
# With "page", scanimage scans the whole page instead (150 dpi colour
# Letter) into WORK_DIR/MODEL.pnm and is not interrupted; prints
# "MODEL: exit RC, BYTES bytes".
set -u
BUILD=${1:?usage: saned-interrupt.sh BUILD_DIR WORK_DIR MODEL}
WORK=${2:?usage: saned-interrupt.sh BUILD_DIR WORK_DIR MODEL}
MODEL=${3:?usage: saned-interrupt.sh BUILD_DIR WORK_DIR MODEL}
WHOLE=${4:-}
SRC=$(cd "$(dirname "$0")/../../.." && pwd)

if [ "${SANED_INTERRUPT_NETNS:-}" != 1 ]; then
    # A private network namespace: port 6566 and the traffic stay in it.
    exec env SANED_INTERRUPT_NETNS=1 unshare --net bash "$0" "$@"
fi
ip link set lo up || exit 2

SIM="$SRC/tests/sim/usb_scanner"
SCANPAGE="$BUILD/tests/sim/usb_scanner/scanpage"
D="$WORK/$MODEL.saned"
rm -rf "$D"
mkdir -p "$D/server" "$D/client" "$D/models" "$D/scantmp" "$D/simtmp" "$D/out"
echo tessel > "$D/server/dll.conf"
echo 127.0.0.1 > "$D/server/saned.conf"
sed "s|@TESSEL_MODEL_DIR@|$D/models|" "$SRC/backend/config/data/tessel.conf.in" > "$D/server/tessel.conf"
cp "$SRC"/backend/config/data/*.cfg "$D/models/"
echo net > "$D/client/dll.conf"
printf 'connect_timeout = 10\n127.0.0.1\n' > "$D/client/net.conf"
printf '{"scanpage": "%s", "devices": [{"model": "%s", "adf": "none", "sources": [{"type": 1, "width": 10200, "height": 14028, "resolutions": [75, 150, 200, 300, 600]}]}]}\n' \
    "$SCANPAGE" "$MODEL" > "$D/sim.json"
unset SCAN_ENABLE_DEMON DISPLAY

pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
}
trap cleanup EXIT

: > "$WORK/$MODEL.log"
(cd "$D/out" && exec env SANE_CONFIG_DIR="$D/server" SIM_TMPDIR="$D/simtmp" TMPDIR="$D/scantmp" \
    LD_LIBRARY_PATH="$BUILD/backend" timeout -k 5 300 "$SIM/run-scanner.sh" "$D/sim.json" \
    --log "$WORK/$MODEL.log" -- saned -l -e -d 1 -b 127.0.0.1 -p 6566 2> "$WORK/$MODEL.saned.err") &
pids+=($!)
for i in $(seq 1 200); do
    (exec 3<> /dev/tcp/127.0.0.1/6566) 2> /dev/null && break
    sleep 0.05
done
(exec 3<> /dev/tcp/127.0.0.1/6566) 2> /dev/null || { echo "saned does not listen" >&2; exit 2; }

if [ "$WHOLE" = page ]; then
    (exec env SANE_CONFIG_DIR="$D/client" timeout -k 5 120 scanimage \
        -d net:127.0.0.1:tessel:libusb/001/002 --format=pnm --source Flatbed \
        --scan-resolution 150 --mode "24-bit Color" --original-size Letter \
        > "$WORK/$MODEL.pnm" 2> "$WORK/$MODEL.err") &
    runner=$!
    pids+=("$runner")
    wait "$runner"
    rc=$?
    echo "$MODEL: exit $rc, $(stat -c %s "$WORK/$MODEL.pnm") bytes"
    [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ] && exit 1
    exit 0
fi

mkfifo "$D/pipe"
(exec env SANE_CONFIG_DIR="$D/client" timeout -k 5 60 sh -c 'echo $$ > "$0"; exec scanimage "$@"' \
    "$D/scanimage.pid" -d net:127.0.0.1:tessel:libusb/001/002 --format=pnm --source Flatbed \
    --scan-resolution 300 --mode "24-bit Color" --original-size Letter \
    > "$D/pipe" 2> "$WORK/$MODEL.err") &
runner=$!
pids+=("$runner")
exec {reader}< "$D/pipe"
# The first bytes of the page, then nothing until the signal is sent.
head -c 65 <&"$reader" > "$D/first"
[ "$(stat -c %s "$D/first")" -gt 64 ] || { echo "no image bytes came" >&2; exit 2; }
pid=$(cat "$D/scanimage.pid")
t0=$(date +%s%N)
kill -INT "$pid"
cat <&"$reader" > /dev/null
exec {reader}<&-
wait "$runner"
rc=$?
ms=$(( ($(date +%s%N) - t0) / 1000000 ))
echo "$MODEL: exit $rc, $ms ms after SIGINT, $(grep -c '^cmd abort' "$WORK/$MODEL.log") abort(s)"
[ "$rc" -eq 124 ] || [ "$rc" -eq 137 ] && exit 1
exit 0
