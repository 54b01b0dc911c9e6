// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_TRANSPORT_PRINTERREACHABILITY_H
#define FILTER_TRANSPORT_PRINTERREACHABILITY_H

#include <cstdio>

#include "filter/Types.h"

// What this run of the filter has learnt about whether the network printer
// answers. A printer that let one request go by without sending a single
// datagram back (switched off, unplugged, or deaf to every community tried)
// is not asked again in this run: each further table would only wait out
// the same time-outs while the job shows as printing.
//
// The protocol handlers note what they saw; the command driver tells CUPS
// (INFO while asking, STATE +/-offline-report and one WARNING) and skips
// requests and reports once the printer is known to be silent.
class PrinterReachability {
public:
    enum State { UNKNOWN = 0, ANSWERING = 1, SILENT = 2 };

    static State get() { return state; }
    static bool isSilent() { return state == SILENT; }
    // A datagram from the printer arrived. Does not undo SILENT: the run
    // does not go back to a printer that has dropped a request.
    static void noteAnswer();
    // A request went without any datagram from the printer.
    static void noteSilence();

    // Messages to CUPS on `out` (the filter's standard error).
    // Before a request: an INFO line saying what is being asked.
    static void announceQuery(RequestType request, FILE *out);
    // Before each request to the printer: an INFO line naming what this
    // request asks for, so that a slow printer's job shows what it waits on.
    // Nothing once the printer is known to be silent (nothing is asked).
    static void announceStep(CommandID command, FILE *out);
    static void announceStep(const char *what, FILE *out);
    // What a request asks for, as the INFO line names it.
    static const char *describe(CommandID command);
    // After a request: "STATE: +offline-report", "STATE: +timed-out-report"
    // and one WARNING line the first time the printer is found silent; both
    // reasons cleared ("-") the first time it answered. offline-report is
    // what cupsd shows while the job runs; timed-out-report outlasts the job
    // until a run in which the printer answers.
    static constexpr const char *TIMED_OUT_REASON = "timed-out-report";
    static void reportOutcome(FILE *out);

    // Forgets everything (a new run; used by tests).
    static void reset();

private:
    static State state;
    static bool offlineReported;
    static bool onlineReported;
};

#endif
