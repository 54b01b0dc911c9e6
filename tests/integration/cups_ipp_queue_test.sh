#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# An IPP queue of the printer family on a real, private cupsd, in front of a
# generic IPP printer (ippeveprinter). A command job ("ReportLevels") must
# set the queue's marker attributes and leave no job on the printer: every
# byte the filter writes would reach the printer as a document of its own.

if [ -z "${CUPS_E2E_IN_NS:-}" ]; then
    exec unshare --net --mount -- env CUPS_E2E_IN_NS=1 bash "$0" "$@"
fi
. "$(dirname "$0")/cups_common.sh"
need_root_and_filter
command -v ippeveprinter > /dev/null || { echo "ippeveprinter is not installed (cups-ipp-utils)" >&2; exit 1; }
# ippeveprinter announces itself over DNS-SD and will not start without it.
. "$SIM/private_avahi/private_avahi.sh"
private_avahi_start "$WORK/avahi" || exit 1

IPP_PORT=8632
PRINTER_URI="ipp://127.0.0.1:$IPP_PORT/ipp/print"

# printer_jobs : the job ids the IPP printer holds, one per line.
printer_jobs() {
    ipptool -X "$PRINTER_URI" "$SIM/private_cupsd/printer-jobs.test" |
        /usr/bin/python3 "$SIM/private_cupsd/ipp_values.py" job-id
}

mkdir -p "$WORK/ippeve"
start_peer ippeveprinter -n localhost -p "$IPP_PORT" -k -d "$WORK/ippeve" \
    -f application/octet-stream,application/pdf "Tessel IPP" > "$WORK/ippeve.log" 2>&1
for _ in $(seq 1 200); do
    ipptool -q -T 2 "$PRINTER_URI" get-printer-attributes.test 2>/dev/null && break
    sleep 0.05
done
ipptool -q -T 2 "$PRINTER_URI" get-printer-attributes.test || { echo "ippeveprinter did not start" >&2; exit 1; }

start_peer /usr/bin/python3 "$SIM/npa_printer/npa_udp_printer.py" --port 9300 --bind 127.0.0.1 \
    > "$WORK/npa.out" 2> "$WORK/npa.err"
for _ in $(seq 1 200); do
    grep -q ready "$WORK/npa.out" 2>/dev/null && break
    sleep 0.05
done

private_cupsd_start "$CUPS_DIR" "$CUPS_PORT" "$FILTER" || exit 1
# CUPS's own IPP back end drives the queue.
ln -sf /usr/lib/cups/backend/ipp "$CUPS_DIR/lib/backend/ipp"
add_queue ippq "$PRINTER_URI" || finish

expect_text "jobs on the printer before" "" "$(printer_jobs)"
expect_text "ReportLevels job state" completed "$(submit ippq ReportLevels)"
expect_text "AutoConfigure-free queue got its markers" 4 "$(markers ippq | grep -c '^marker-')"
expect_text "jobs on the printer after the command job" "" "$(printer_jobs)"

# The check sees jobs when there are some: a real document reaches the printer
# (ippeveprinter looks at the bytes of an octet-stream; these are a PDF's).
printf '%%PDF-1.4\n%%%%EOF\n' > "$WORK/doc.bin"
if ! ipptool -t -f "$WORK/doc.bin" "$PRINTER_URI" "$SIM/private_cupsd/print-octet-stream.test" \
        > "$WORK/print-job.out" 2>&1; then
    fail "could not print a document to the IPP printer directly"
    cat "$WORK/print-job.out" >&2
fi
expect_text "jobs on the printer after a real document" 1 "$(printer_jobs | grep -c '^job-id=')"

finish
