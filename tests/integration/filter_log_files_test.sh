#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The log marker "/tmp/startlog" and the log file are in places every user
# can write to. Whatever stands there, the filter must finish its job: a FIFO
# must not block it, and it must write neither through a hard link nor into
# a file of another user. A root-made marker turns logging on for the filter
# running as lp, and the password of a device URI never reaches the log.
# Runs in a private mount namespace with its own /tmp (other tests use the
# same names) and a private network namespace for the simulated printer.
# The checkout and the build tree may themselves live under /tmp: they are
# reached through descriptors opened before the new /tmp hides them.

if [ -z "${FILTER_E2E_IN_NS:-}" ]; then
    exec unshare --net --mount -- env FILTER_E2E_IN_NS=1 bash "$0" "$@"
fi
if [ "$(id -u)" != 0 ]; then
    echo "needs root (private /tmp, running the filter as lp)" >&2
    exit 1
fi
: "${TESSEL_SOURCE_DIR:?TESSEL_SOURCE_DIR must be set}"
: "${TESSEL_BUILD_DIR:?TESSEL_BUILD_DIR must be set}"
exec {SOURCE_FD}< "$TESSEL_SOURCE_DIR" {BUILD_FD}< "$TESSEL_BUILD_DIR" || exit 1
mount -t tmpfs -o mode=1777 none /tmp
TESSEL_SOURCE_DIR=/proc/$$/fd/$SOURCE_FD
TESSEL_BUILD_DIR=/proc/$$/fd/$BUILD_FD
. "$TESSEL_SOURCE_DIR/tests/integration/filter_common.sh"
need_filter
ip link set lo up
chmod 755 "$WORK"
# The filter is run from a copy that lp can reach.
cp "$FILTER" "$WORK/printer-autoconfig"
chmod 755 "$WORK/printer-autoconfig"
FILTER="$WORK/printer-autoconfig"

# Generous: the runs must not wait at all; the bound only turns a hang into
# a failure (LOG_TEST_LIMIT shortens it when trying the test on old builds).
LIMIT=${LOG_TEST_LIMIT:-60}
URI="socket://127.0.0.1:9100/"

start_peer /usr/bin/python3 "$TESSEL_SOURCE_DIR/tests/sim/npa_printer/npa_udp_printer.py" \
    --port 9300 --bind 127.0.0.1 > "$WORK/npa.out" 2> "$WORK/npa.err"
for _ in $(seq 1 200); do
    grep -q ready "$WORK/npa.out" 2>/dev/null && break
    sleep 0.05
done
write_commands "$WORK/levels.cmd" ReportLevels
chmod 644 "$WORK/levels.cmd"

# The report without any marker: what every run below must still print.
rm -f /tmp/startlog
run_filter plain "$URI" "$LIMIT" 7 "$WORK/levels.cmd" > /dev/null
expected=$(message_lines plain)
[ -n "$expected" ] || fail "no ATTR line from the simulated printer"

LOGDIR="$WORK/logs"
mkdir -m 0777 "$LOGDIR"
export TMPDIR=$LOGDIR

# expect_text WHAT EXPECTED ACTUAL
expect_text() {
    if [ "$2" != "$3" ]; then
        fail "$1 differs"
        echo "  expected: [$2]" >&2
        echo "  actual:   [$3]" >&2
    fi
}

# check_run NAME : finished in time, exit 0, the same report.
check_run() {
    expect_exit_zero "$1"
    expect_lines "$1" "$expected"
}

# 1. A FIFO as the marker: no writer will ever open it.
mkfifo -m 0666 /tmp/startlog
run_filter fifo-marker "$URI" "$LIMIT" 7 "$WORK/levels.cmd" > /dev/null
check_run fifo-marker
[ -e "$LOGDIR/CommandFileFilter" ] && fail "a FIFO marker turned logging on"
rm -f /tmp/startlog

# 2. A FIFO as the log file, with a real marker.
printf 'CommandFileFilter=%s' "$LOGDIR/CommandFileFilter" > /tmp/startlog
mkfifo -m 0600 "$LOGDIR/CommandFileFilter"
run_filter fifo-log "$URI" "$LIMIT" 7 "$WORK/levels.cmd" > /dev/null
check_run fifo-log
[ -p "$LOGDIR/CommandFileFilter" ] || fail "the FIFO at the log path was replaced"
rm -f /tmp/startlog "$LOGDIR/CommandFileFilter"

# 3. The marker as a hard link to a file it must not rewrite (no entry for
#    the module, so a plain marker would be rewritten).
printf 'Other=/x/Other' > "$WORK/victim"
ln "$WORK/victim" /tmp/startlog
run_filter hardlink-marker "$URI" "$LIMIT" 7 "$WORK/levels.cmd" > /dev/null
check_run hardlink-marker
expect_text "file behind a hard-linked marker" "Other=/x/Other" "$(cat "$WORK/victim")"
rm -f /tmp/startlog

# 4. The log as a hard link to a file it must not append to.
printf 'CommandFileFilter=%s' "$LOGDIR/CommandFileFilter" > /tmp/startlog
printf 'keep' > "$WORK/victim"
ln "$WORK/victim" "$LOGDIR/CommandFileFilter"
run_filter hardlink-log "$URI" "$LIMIT" 7 "$WORK/levels.cmd" > /dev/null
check_run hardlink-log
expect_text "file behind a hard-linked log" "keep" "$(cat "$WORK/victim")"
rm -f /tmp/startlog "$LOGDIR/CommandFileFilter"

# 5. A marker that another user (lp) made, for the filter running as root:
#    neither rewritten nor taken as an order to log.
printf 'Other=/x/Other' > /tmp/startlog
chown lp /tmp/startlog
run_filter foreign-marker "$URI" "$LIMIT" 7 "$WORK/levels.cmd" > /dev/null
check_run foreign-marker
expect_text "marker of another user" "Other=/x/Other" "$(cat /tmp/startlog)"
[ -e "$LOGDIR/CommandFileFilter" ] && fail "a marker of another user turned logging on"
rm -f /tmp/startlog

# 6. The filter as CUPS runs it (user lp) with a marker root made: logging
#    is on, the marker stays as root wrote it, and a password in the device
#    URI is neither used as the host nor written to the log.
: > /tmp/startlog
chmod 644 /tmp/startlog
rm -f "$LOGDIR/CommandFileFilter"
DEVICE_URI="socket://alice:Sup3rS3cret@127.0.0.1:9100/" timeout -k 5 "$LIMIT" \
    setpriv --reuid=lp --regid=lp --clear-groups "$FILTER" 17 lp "job title" 1 "" "$WORK/levels.cmd" \
    > "$WORK/as-lp.out" 2> "$WORK/as-lp.err" < /dev/null
echo $? > "$WORK/as-lp.rc"
check_run as-lp
[ -s "$LOGDIR/CommandFileFilter" ] || fail "a marker made by root did not turn logging on for lp"
[ "$(stat -c %U "$LOGDIR/CommandFileFilter" 2>/dev/null)" = lp ] || fail "the log does not belong to lp"
expect_text "root's marker after the lp run" "" "$(cat /tmp/startlog)"
if grep -aq 'Sup3rS3cret' "$LOGDIR/CommandFileFilter" "$WORK/as-lp.err"; then
    fail "the device URI's password was logged"
fi
grep -aq 'alice:\*\*\*@127.0.0.1' "$LOGDIR/CommandFileFilter" || fail "the masked device URI is not in the log"

finish
