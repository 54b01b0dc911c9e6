#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A network queue of the printer family on a real, private cupsd: the
# scheduler runs printer-autoconfig for command jobs. "AutoConfigure" asks the
# simulated printer's SNMP agent and must turn the queue's installable options
# into what the printer has; the loop-back bytes must reach the printer's raw
# port through the socket back end. A printer that does not answer leaves the
# queue's options alone and marks it "offline-report" until it answers again.

if [ -z "${CUPS_E2E_IN_NS:-}" ]; then
    exec unshare --net --mount -- env CUPS_E2E_IN_NS=1 bash "$0" "$@"
fi
. "$(dirname "$0")/cups_common.sh"
need_root_and_filter
ip link set lo up

printer_snmp_start "$WORK/snmp" || exit 1
start_raw_sink
private_cupsd_start "$CUPS_DIR" "$CUPS_PORT" "$FILTER" || exit 1
add_queue net "socket://127.0.0.1:$RAW_PORT/" || finish

# What the queue starts with: the PPD's defaults (duplex unit and 600 dpi).
before=$(installed_defaults net)
expect_text "defaults before AutoConfigure" \
"Opt1200DPI=False
Opt1200IQ=False
Opt2400IQ=False
Opt4800CQ=False
Opt600DPI=True
OptBin1=False
OptBin10=False
OptBin11=False
OptBin12=False
OptBin13=False
OptBin14=False
OptBin15=False
OptBin2=False
OptBin3=False
OptBin4=False
OptBin5=False
OptBin6=False
OptBin7=False
OptBin8=False
OptBin9=False
OptColor=False
OptDuplex=True
OptEnvFeeder=False
OptFlash=False
OptFold=False
OptHolePunch=False
OptManualEnvelope=False
OptMultipurposeFeeder=False
OptOffset=False
OptPageSize=False
OptStapler=False
OptTray2=False
OptTray3=False
OptTray4=False
OptTray5=False" "$before"

# The simulated printer: trays 2, 3 and the MP tray, bins 1 and 2 (bin 1 must
# not touch bins 10 to 15, whose keywords start alike), stapler, hole punch,
# offset, duplex, flash, A3, colour, 600 and 1200 dpi.
state=$(submit net AutoConfigure)
expect_text "AutoConfigure job state" completed "$state"
after=$(installed_defaults net)
expect_text "defaults after AutoConfigure" \
"Opt1200DPI=True
Opt1200IQ=False
Opt2400IQ=False
Opt4800CQ=False
Opt600DPI=True
OptBin1=True
OptBin10=False
OptBin11=False
OptBin12=False
OptBin13=False
OptBin14=False
OptBin15=False
OptBin2=True
OptBin3=False
OptBin4=False
OptBin5=False
OptBin6=False
OptBin7=False
OptBin8=False
OptBin9=False
OptColor=True
OptDuplex=True
OptEnvFeeder=False
OptFlash=True
OptFold=False
OptHolePunch=True
OptManualEnvelope=False
OptMultipurposeFeeder=True
OptOffset=True
OptPageSize=True
OptStapler=True
OptTray2=True
OptTray3=True
OptTray4=False
OptTray5=False" "$after"

# The socket back end passed the filter's loop-back packet to the printer.
expect_text "bytes at the raw port" a50006400304202020 \
    "$(od -An -v -tx1 "$WORK/raw-port.bin" | tr -d ' \n')"

# --- a printer that does not answer (its raw port takes the loop-back bytes,
# but nothing listens for SNMP or NPA): the job completes, leaves the queue's
# options alone and tells the scheduler: an INFO message while asking,
# "offline-report" in the printer's state reasons and one warning. Once the
# printer answers again, "-offline-report" clears the reason.
start_peer /usr/bin/python3 "$SIM/private_cupsd/tcp_sink.py" "$RAW_PORT" "$WORK/raw-port-2.bin" 127.0.0.2
for _ in $(seq 1 100); do
    [ -f "$WORK/raw-port-2.bin" ] && break
    sleep 0.05
done
add_queue off "socket://127.0.0.2:$RAW_PORT/" || finish
off_before=$(installed_defaults off)
read -r job state < <(submit_id off AutoConfigure)
expect_text "AutoConfigure job state, silent printer" completed "$state"
expect_text "state changes of the silent printer's job" "1 STATE: +offline-report" \
    "$(job_messages "$job" STATE | grep -a offline-report)"
expect_text "warnings of the silent printer's job" \
    "The printer does not answer; its installed options and supply levels were not updated" \
    "$(grep -a "^W .*\[Job $job\] " "$CUPS_DIR/log/error_log" | sed "s/.*\[Job $job\] //")"
grep -aq "\[Job $job\] Set job-printer-state-message to \"Asking the printer for its installed options\"" \
    "$CUPS_DIR/log/error_log" || fail "silent printer: no INFO message while asking"
expect_text "defaults after AutoConfigure of a silent printer" "$off_before" "$(installed_defaults off)"
lpadmin -p off -v "socket://127.0.0.1:$RAW_PORT/"
read -r job state < <(submit_id off AutoConfigure)
expect_text "AutoConfigure job state, printer back" completed "$state"
job_messages "$job" STATE | grep -aq 'STATE: -offline-report' || fail "printer back: no STATE: -offline-report"
expect_text "defaults after AutoConfigure, printer back" "$after" "$(installed_defaults off)"

# The scheduler accepted the filter as installed (root, 755) and kept no
# warning about it on the queue.
reasons=$(lpstat -l -p net | grep -ai 'insecure' || true)
expect_text "insecure filter warning" "" "$reasons"

finish
