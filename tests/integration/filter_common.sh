# SPDX-License-Identifier: GPL-2.0-or-later
# Shared helpers of the printer-autoconfig end-to-end tests (sourced, not run).
# The filter runs as CUPS starts a command filter: job-id user title copies
# options [command-file], DEVICE_URI in the environment.

set -u

: "${TESSEL_SOURCE_DIR:?TESSEL_SOURCE_DIR must be set}"
: "${TESSEL_BUILD_DIR:?TESSEL_BUILD_DIR must be set}"
FILTER="$TESSEL_BUILD_DIR/filter/printer-autoconfig"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/filter-e2e.XXXXXX")
PEER_PIDS=()

# CUPS passes its configuration directory to filters; the SNMP read community
# comes from its snmp.conf.
export CUPS_SERVERROOT="$WORK/cups"
mkdir -p "$CUPS_SERVERROOT"
echo "Community gazebo" > "$CUPS_SERVERROOT/snmp.conf"
FAILURES=0

cleanup() {
    local pid
    for pid in "${PEER_PIDS[@]}"; do
        kill -TERM "$pid" 2>/dev/null
    done
    for pid in "${PEER_PIDS[@]}"; do
        wait "$pid" 2>/dev/null
    done
    rm -rf "$WORK"
}
trap cleanup EXIT

# Starts a peer in the background and remembers its PID for the EXIT trap.
start_peer() {
    "$@" &
    PEER_PIDS+=($!)
}

fail() {
    echo "FAIL: $*" >&2
    FAILURES=$((FAILURES + 1))
}

need_filter() {
    if [ ! -x "$FILTER" ]; then
        echo "printer-autoconfig not built at $FILTER" >&2
        exit 1
    fi
}

# write_commands FILE COMMAND... : a CUPS command file.
write_commands() {
    local file=$1
    shift
    { echo "#CUPS-COMMAND"; printf '%s\n' "$@"; } > "$file"
}

# run_filter NAME URI LIMIT ARGC COMMAND-FILE [PREFIX...]
# Runs the filter with 7 arguments (command file named) or 6 (command file
# on standard input), bounded by LIMIT seconds, under the PREFIX command if
# one is given (e.g. strace). Leaves NAME.out, NAME.err, NAME.rc in $WORK and
# echoes the exit status.
run_filter() {
    local name=$1 uri=$2 limit=$3 argc=$4 cmdfile=$5
    shift 5
    local rc
    if [ "$argc" = 7 ]; then
        DEVICE_URI="$uri" timeout -k 5 "$limit" "$@" "$FILTER" 17 lp "job title" 1 "" "$cmdfile" \
            > "$WORK/$name.out" 2> "$WORK/$name.err" < /dev/null
        rc=$?
    else
        DEVICE_URI="$uri" timeout -k 5 "$limit" "$@" "$FILTER" 17 lp "job title" 1 "" \
            > "$WORK/$name.out" 2> "$WORK/$name.err" < "$cmdfile"
        rc=$?
    fi
    echo "$rc" > "$WORK/$name.rc"
    echo "$rc"
}

# Lines of a run's standard error that CUPS would act on.
message_lines() {
    grep -aE '^(PPD|ATTR): ' "$WORK/$1.err"
}

# expect_exit NAME : exit status 0 (124/137 means the time bound was hit).
expect_exit_zero() {
    local rc
    rc=$(cat "$WORK/$1.rc")
    [ "$rc" = 0 ] || fail "$1: exit status $rc (124 = did not finish in time)"
}

# expect_lines NAME EXPECTED-LINE... : the CUPS message lines, exactly.
expect_lines() {
    local name=$1
    shift
    local expected actual
    if [ $# -eq 0 ]; then expected=""; else expected=$(printf '%s\n' "$@"); fi
    actual=$(message_lines "$name")
    if [ "$actual" != "$expected" ]; then
        fail "$name: message lines differ"
        echo "  expected: [$expected]" >&2
        echo "  actual:   [$actual]" >&2
        echo "  stderr:" >&2
        sed 's/^/    /' "$WORK/$name.err" >&2
    fi
}

# expect_stdout_hex NAME HEX : standard output, byte for byte.
expect_stdout_hex() {
    local actual
    actual=$(od -An -v -tx1 "$WORK/$1.out" | tr -d ' \n')
    [ "$actual" = "$2" ] || fail "$1: standard output is [$actual], expected [$2]"
}

LOOPBACK_NON_IPP=a50006400304202020

finish() {
    if [ "$FAILURES" -ne 0 ]; then
        echo "$FAILURES check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}
