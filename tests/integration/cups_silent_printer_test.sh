#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Printers that say nothing, through a real, private cupsd:
# - a USB-style queue whose printer takes every request and never answers on
#   the back-channel: AutoConfigure and ReportLevels must report nothing (no
#   "PPD: " line, no "ATTR: " line, the queue's options unchanged), each job
#   must end with one warning, and the queue must keep saying so after the
#   job (printer-state-reasons timed-out-report, which lpstat shows);
# - a network queue whose printer does not answer NPA: the same sign after
#   the job, although cupsd drops offline-report at the end of every job on
#   a network queue;
# - a switched-off network printer (nothing answers, not even on its raw
#   print port): the job must end with the filter instead of waiting behind
#   CUPS's socket back end, which connects only when it has data to send;
# - once the printer answers again, the next run clears the sign.
# How long the silent USB jobs take is measured by bench/filter_bench.sh.

if [ -z "${CUPS_E2E_IN_NS:-}" ]; then
    exec unshare --net --mount -- env CUPS_E2E_IN_NS=1 bash "$0" "$@"
fi
. "$TESSEL_SOURCE_DIR/tests/integration/cups_common.sh"
need_root_and_filter
ip link set lo up

NPA_SIM="$SIM/npa_printer"
usb_sim_setup
usb_printer() {
    echo "$1" > "$USB_SIM/config.json"
    chmod 644 "$USB_SIM/config.json"
}

# reasons QUEUE : the queue's printer-state-reasons, as ipptool gives them.
reasons() {
    ipptool -tv "ipp://$CUPS_SERVER/printers/$1" "$SIM/private_cupsd/printer-state.test" 2>&1 |
        sed -n 's/^ *printer-state-reasons (.*) = //p'
}
# has_reason QUEUE KEYWORD
has_reason() {
    reasons "$1" | tr ',' '\n' | grep -qx "$2"
}
# job_log JOB-ID : the scheduler's lines about the job.
job_log() {
    grep -a "\[Job $1\]" "$CUPS_DIR/log/error_log"
}
# expect_silent_job QUEUE COMMAND : one job against a printer that does not
# answer; prints nothing (results are counted in FAILURES).
expect_silent_job() {
    local queue=$1 command=$2 id state
    read -r id state < <(submit_id "$queue" "$command")
    expect_text "$queue $command job state" completed "$state"
    [ -z "$(job_messages "$id" PPD)" ] || fail "$queue $command: a PPD line reached cupsd: $(job_messages "$id" PPD)"
    [ -z "$(job_messages "$id" ATTR)" ] || fail "$queue $command: an ATTR line reached cupsd: $(job_messages "$id" ATTR)"
    [ "$(job_log "$id" | grep -ac 'The printer does not answer')" -ge 1 ] ||
        fail "$queue $command: no warning that the printer does not answer"
    job_log "$id" | grep -aq 'STATE: +timed-out-report' || fail "$queue $command: the sign was not set"
    # After the job: lpstat and IPP clients see the sign.
    has_reason "$queue" timed-out-report ||
        fail "$queue $command: timed-out-report gone after the job (reasons: $(reasons "$queue"))"
    lpstat -l -p "$queue" | grep -q 'Alerts:.*timed-out-report' ||
        fail "$queue $command: lpstat -l -p does not show timed-out-report"
}

start_raw_sink
PRIVATE_CUPSD_FILES_CONF="SetEnv TESSEL_USB_SIM $USB_SIM" \
    private_cupsd_start "$CUPS_DIR" "$CUPS_PORT" "$FILTER" "$SIM/private_cupsd/tesselusb_backend.py" || exit 1
mv "$CUPS_DIR/lib/backend/tesselusb_backend.py" "$CUPS_DIR/lib/backend/tesselusb"
add_queue usb "tesselusb://Tessel/Laser" || finish
add_queue net "socket://127.0.0.1:$RAW_PORT/" || finish

# --- USB printer that never answers
usb_printer '{"fault": "silent"}'
before=$(installed_defaults usb)
[ -n "$before" ] || fail "no installable options before the jobs"
expect_silent_job usb AutoConfigure
expect_silent_job usb ReportLevels
expect_text "USB queue options after the silent jobs" "$before" "$(installed_defaults usb)"
expect_text "USB queue markers after the silent jobs" "" "$(markers usb)"
# The printer took the requests (the first one of each run, nothing after
# it) and, last, the loop-back packet.
sent=$(od -An -v -tx1 "$USB_SIM/data.bin" | tr -d ' \n')
[ "$(echo "$sent" | grep -o 'a5000750e021' | wc -l)" = 1 ] ||
    fail "AutoConfigure did not stop after its first unanswered request"
[ "$(echo "$sent" | grep -o 'a5000850e021' | wc -l)" = 1 ] ||
    fail "the silent USB printer was not sent exactly one supply request"

# --- the USB printer answers again: the next run reports and clears the sign
usb_printer '{}'
read -r id state < <(submit_id usb ReportLevels)
expect_text "USB ReportLevels job state (answering)" completed "$state"
[ -n "$(markers usb)" ] || fail "no markers from the answering USB printer"
! has_reason usb timed-out-report || fail "USB: timed-out-report stays after an answered run"
! has_reason usb offline-report || fail "USB: offline-report stays after an answered run"

# --- network queue, nothing answers NPA on 9300 (the host refuses)
expect_silent_job net ReportLevels
! has_reason net offline-report || fail "net: cupsd kept offline-report (the test's premise changed)"

# --- a network printer that is off: nothing on 161, 9300 or its print port.
# The socket back end would retry the connection for as long as the job
# lasts; the filter sends it nothing, so it never connects.
add_queue off "socket://127.0.0.1:$((RAW_PORT + 1))/" || finish
for command in AutoConfigure ReportLevels; do
    read -r id state < <(submit_id off "$command")
    expect_text "switched-off printer $command job state" completed "$state"
    ! job_log "$id" | grep -aq 'unreachable' || fail "off $command: the socket back end tried to connect"
done
has_reason off timed-out-report || fail "off: no timed-out-report after the jobs"
[ -z "$(lpstat -o off)" ] || fail "off: jobs left in the queue: $(lpstat -o off)"

# --- the network printer answers again
/usr/bin/python3 "$NPA_SIM/npa_udp_printer.py" --port 9300 --bind 127.0.0.1 > "$WORK/npa.out" 2> "$WORK/npa.err" &
PEER_PIDS+=($!)
for _ in $(seq 1 200); do
    grep -q ready "$WORK/npa.out" 2>/dev/null && break
    sleep 0.05
done
read -r id state < <(submit_id net ReportLevels)
expect_text "network ReportLevels job state (answering)" completed "$state"
[ -n "$(job_messages "$id" ATTR)" ] || fail "no ATTR line from the answering network printer"
! has_reason net timed-out-report || fail "net: timed-out-report stays after an answered run"

finish
