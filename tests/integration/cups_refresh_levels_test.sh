#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The README's line for refreshing the supply levels of every queue of this
# driver periodically (a crontab entry), run as cron would run it, against a
# private cupsd: every queue with the driver's PPD gets a ReportLevels job
# and its marker levels, a queue of another driver gets no job.

if [ -z "${CUPS_E2E_IN_NS:-}" ]; then
    exec unshare --net --mount -- env CUPS_E2E_IN_NS=1 bash "$0" "$@"
fi
. "$TESSEL_SOURCE_DIR/tests/integration/cups_common.sh"
need_root_and_filter
ip link set lo up

# The crontab line: the command after the five time fields, with the
# scheduler's PPD directory in place of /etc/cups/ppd.
line=$(sed -n '/<!-- refresh-line -->/{n;p;q}' "$TESSEL_SOURCE_DIR/README.md")
[ -n "$line" ] || { echo "no refresh line in README.md" >&2; exit 1; }
command=$(echo "$line" | sed 's/^ *//' | cut -d' ' -f6-)
case $line in
    *'*/30 * * * * '*) ;;
    *) fail "the README line is not a crontab entry: $line" ;;
esac

start_raw_sink
/usr/bin/python3 "$SIM/npa_printer/npa_udp_printer.py" --port 9300 --bind 127.0.0.1 \
    > "$WORK/npa.out" 2> "$WORK/npa.err" &
PEER_PIDS+=($!)
for _ in $(seq 1 200); do
    grep -q ready "$WORK/npa.out" 2>/dev/null && break
    sleep 0.05
done
private_cupsd_start "$CUPS_DIR" "$CUPS_PORT" "$FILTER" || exit 1
add_queue laser "socket://127.0.0.1:$RAW_PORT/" || finish
add_queue laser2 "socket://127.0.0.1:$RAW_PORT/" || finish
# A queue of another driver: the same PPD without the command filter.
grep -v 'printer-autoconfig' "$PPD" > "$WORK/other.ppd"
lpadmin -p other -E -v "socket://127.0.0.1:$RAW_PORT/" -P "$WORK/other.ppd" 2> /dev/null ||
    fail "lpadmin for the other queue failed"

expect_text "markers before the refresh" "" "$(markers laser)"
# As cron runs it: /bin/sh, a minimal environment (the private scheduler's
# address is what a real one would not need).
env -i PATH=/usr/bin:/bin CUPS_SERVER="$CUPS_SERVER" \
    /bin/sh -c "$(echo "$command" | sed "s#/etc/cups/ppd#$CUPS_DIR/etc/ppd#g")" > "$WORK/cron.out" 2>&1 ||
    fail "the refresh line failed: $(cat "$WORK/cron.out")"
[ ! -s "$WORK/cron.out" ] || fail "the refresh line printed (cron would mail it): $(cat "$WORK/cron.out")"

for queue in laser laser2; do
    id=$(lpstat -W all -o "$queue" | awk 'NR == 1 { sub(/.*-/, "", $1); print $1 }')
    [ -n "$id" ] || { fail "$queue: no job from the refresh line"; continue; }
    expect_text "$queue refresh job state" completed "$(private_cupsd_wait_job "$CUPS_DIR" "$id" 60)"
    markers "$queue" | grep -q '^marker-names=Black Toner,Imaging Drum,Waste Toner Bottle$' ||
        fail "$queue: no marker levels after the refresh: $(markers "$queue")"
done
[ -z "$(lpstat -W all -o other)" ] || fail "the other driver's queue got a job: $(lpstat -W all -o other)"

finish
