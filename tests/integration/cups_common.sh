# SPDX-License-Identifier: GPL-2.0-or-later
# Shared helpers of the end-to-end tests that drive printer-autoconfig through
# a real, private CUPS scheduler (sourced, not run). Runs inside a network
# namespace of its own (see cups_enter_netns), so cupsd, the SNMP agent and the
# simulated printer's ports cannot collide with anything on the host.

set -u

: "${TESSEL_SOURCE_DIR:?TESSEL_SOURCE_DIR must be set}"
: "${TESSEL_BUILD_DIR:?TESSEL_BUILD_DIR must be set}"
FILTER="$TESSEL_BUILD_DIR/filter/printer-autoconfig"
PPD="$TESSEL_SOURCE_DIR/filter/ppd/data/tessel-laser.ppd"
SIM="$TESSEL_SOURCE_DIR/tests/sim"
CUPS_PORT=8631
RAW_PORT=9100

. "$SIM/private_cupsd/private_cupsd.sh"
. "$SIM/printer_snmp/printer_snmp.sh"

# The scheduler runs filters as lp, which must reach the tree: keep it in /tmp.
WORK=$(mktemp -d /tmp/cups-e2e.XXXXXX)
chmod 755 "$WORK"
CUPS_DIR="$WORK/cups"
PEER_PIDS=()
FAILURES=0

cups_cleanup() {
    local pid
    private_cupsd_stop "$CUPS_DIR"
    printer_snmp_stop "$WORK/snmp"
    for pid in "${PEER_PIDS[@]}"; do
        kill -TERM "$pid" 2>/dev/null
    done
    for pid in "${PEER_PIDS[@]}"; do
        wait "$pid" 2>/dev/null
    done
    if [ "$FAILURES" -ne 0 ] && [ -f "$CUPS_DIR/log/error_log" ]; then
        echo "--- scheduler log (filter and back end lines) ---" >&2
        grep -aE '\[Job [0-9]+\]' "$CUPS_DIR/log/error_log" | grep -avE 'cupsd(Mark|Set)|Loading|Saving' | tail -n 80 >&2
    fi
    rm -rf "$WORK"
}
trap cups_cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    FAILURES=$((FAILURES + 1))
}

finish() {
    if [ "$FAILURES" -ne 0 ]; then
        echo "$FAILURES check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}

need_root_and_filter() {
    if [ "$(id -u)" != 0 ]; then
        echo "needs root (private cupsd, port 161)" >&2
        exit 1
    fi
    if [ ! -x "$FILTER" ]; then
        echo "printer-autoconfig not built at $FILTER" >&2
        exit 1
    fi
}

# Starts a peer in the background and remembers its PID for the EXIT trap.
start_peer() {
    "$@" &
    PEER_PIDS+=($!)
}

# The raw print port of the simulated printer: takes the loop-back bytes
# that the socket back end forwards. Returns once it listens.
start_raw_sink() {
    start_peer /usr/bin/python3 "$SIM/private_cupsd/tcp_sink.py" "$RAW_PORT" "$WORK/raw-port.bin"
    for _ in $(seq 1 100); do
        [ -f "$WORK/raw-port.bin" ] && return 0
        sleep 0.05
    done
    echo "raw port sink did not start" >&2
    exit 1
}

# add_queue NAME URI : a queue with the printer family's PPD.
add_queue() {
    if ! lpadmin -p "$1" -E -v "$2" -P "$PPD" 2> "$WORK/lpadmin.err"; then
        fail "lpadmin for $1 failed: $(cat "$WORK/lpadmin.err")"
        return 1
    fi
}

# submit QUEUE COMMAND... : prints the final job state.
submit() {
    local queue=$1 out id
    shift
    out=$({ echo "#CUPS-COMMAND"; printf '%s\n' "$@"; } | lp -d "$queue" -t command 2>&1)
    id=$(echo "$out" | sed -n 's/^request id is [^ ]*-\([0-9][0-9]*\) .*/\1/p')
    if [ -z "$id" ]; then
        echo "lp failed: $out" >&2
        echo failed
        return
    fi
    private_cupsd_wait_job "$CUPS_DIR" "$id" 120
}

# submit_id QUEUE COMMAND... : like submit, but prints "JOB-ID STATE".
submit_id() {
    local queue=$1 out id
    shift
    out=$({ echo "#CUPS-COMMAND"; printf '%s\n' "$@"; } | lp -d "$queue" -t command 2>&1)
    id=$(echo "$out" | sed -n 's/^request id is [^ ]*-\([0-9][0-9]*\) .*/\1/p')
    [ -n "$id" ] || { echo "0 failed"; return; }
    echo "$id $(private_cupsd_wait_job "$CUPS_DIR" "$id" 300)"
}
# job_messages JOB-ID KIND : the KIND ("ATTR", "PPD", "STATE") lines the scheduler
# took from the job's filter, counted by content.
job_messages() {
    grep -a "\[Job $1\] $2: " "$CUPS_DIR/log/error_log" | sed "s/.*\[Job $1\] //" | sort | uniq -c | sed 's/^ *//'
}
# installed_defaults QUEUE : "Option=Default" for every installable option
# of the queue, as lpoptions shows them, sorted.
installed_defaults() {
    lpoptions -p "$1" -l | awk -F'[/:]' '/^Opt/ {
        n = split($0, w, " "); for (i = 1; i <= n; i++) if (w[i] ~ /^\*/) print $1 "=" substr(w[i], 2) }' | LC_ALL=C sort -t= -k1,1
}

# markers QUEUE : the four marker attributes, one "name=value" line each.
markers() {
    ipptool -t "ipp://$CUPS_SERVER/printers/$1" "$SIM/private_cupsd/markers.test" 2>&1 |
        sed -n 's/^ *\(marker-[a-z]*\) (.*) = \(.*\)$/\1=\2/p'
}

# expect_text WHAT EXPECTED ACTUAL
expect_text() {
    if [ "$2" != "$3" ]; then
        fail "$1 differs"
        echo "  expected: [$2]" >&2
        echo "  actual:   [$3]" >&2
    fi
}

# usb_sim_setup : the directory the simulated USB back end (run as lp) takes
# its NPA replies and configuration from, in USB_SIM.
usb_sim_setup() {
    USB_SIM="$WORK/usb-sim"
    mkdir -p "$USB_SIM"
    cp "$SIM/npa_printer/npa_replies.py" "$USB_SIM/"
    chown lp "$USB_SIM"
}
