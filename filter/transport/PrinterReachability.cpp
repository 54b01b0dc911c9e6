// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/transport/PrinterReachability.h"

#include "filter/log/Logger.h"

// Shared by every caller for the whole run, since all members are static; it starts as UNKNOWN,
// and only reset() puts it back there.
PrinterReachability::State PrinterReachability::state = PrinterReachability::UNKNOWN;
// These two flags are one-shot latches, so each group of STATE lines is written at most once per
// run even when reportOutcome is called after every request.
bool PrinterReachability::offlineReported = false;
bool PrinterReachability::onlineReported = false;

// This only moves UNKNOWN to ANSWERING: an answer after SILENT leaves the state SILENT, and an
// answer while already ANSWERING changes nothing.
void PrinterReachability::noteAnswer()
{
    if (state == UNKNOWN)
        state = ANSWERING;
}

void PrinterReachability::noteSilence()
{
    // The log line is written only on the first move into SILENT, so repeated silences log once,
    // while the state is set every time.
    if (state != SILENT) {
        Logger logger("PrinterReachability", "noteSilence");
        logger.Log("%s", "Printer did not answer; it is not asked again in this run");
    }
    state = SILENT;
}

// Unlike announceStep, this is written even when the printer is already silent, and any request
// other than REQUEST_SUPPLY is announced as a query for installed options.
void PrinterReachability::announceQuery(RequestType request, FILE *out)
{
    if (!out)
        return;
    fprintf(out, "INFO: %s\n",
            request == REQUEST_SUPPLY ? "Asking the printer for its supply levels"
                                      : "Asking the printer for its installed options");
    fflush(out);
}

const char *PrinterReachability::describe(CommandID command)
{
    // Commands not listed fall back to "its settings"; CMD_RDC_INPUT and
    // CMD_SNMP_INPUT_MEDIANAME_TABLE share the same text.
    switch (command) {
    case CMD_SUPPLY: return "its supply levels";
    case CMD_RDC: return "its configuration";
    case CMD_RDC_SUMMARY: return "its configuration summary";
    case CMD_RDC_INPUT: return "its paper inputs";
    case CMD_ROC: return "its output options";
    case CMD_SNMP_SUPPLIES_TABLE: return "its supplies";
    case CMD_SNMP_LOCALIZATION_TABLE: return "its language settings";
    case CMD_SNMP_GENERAL_TABLE: return "its general settings";
    case CMD_SNMP_COLORANT_TABLE: return "its colorants";
    case CMD_SNMP_MEDIAPATH_TYPE_TABLE: return "its paper paths";
    case CMD_SNMP_OUTPUT_NAME_TABLE: return "its output bins";
    case CMD_SNMP_INPUT_MEDIANAME_TABLE: return "its paper inputs";
    case CMD_SNMP_HW_INVENTORY_TABLE: return "its hardware inventory";
    case CMD_SNMP_HR_STORAGE_TABLE: return "its memory and storage";
    case CMD_SNMP_A3_DEVICE_TABLE: return "its largest paper size";
    case CMD_SNMP_COLOR_DEVICE_TABLE: return "its marker supplies";
    case CMD_SNMP_SUPPORTED_RESOLUTION_TABLE: return "its resolutions";
    case CMD_SNMP_SUPPORTED_DATASTREAM_TABLE: return "its printer languages";
    default: return "its settings";
    }
}

void PrinterReachability::announceStep(CommandID command, FILE *out)
{
    announceStep(describe(command), out);
}

void PrinterReachability::announceStep(const char *what, FILE *out)
{
    if (!out || !what || state == SILENT)
        return;
    fprintf(out, "INFO: Asking the printer for %s\n", what);
    fflush(out);
}

void PrinterReachability::reportOutcome(FILE *out)
{
    if (!out)
        return;
    // An UNKNOWN state writes nothing. The clearing branch can run before the setting branch in
    // one run (ANSWERING, then a later silence), but not after it, because SILENT is never left.
    if (state == SILENT && !offlineReported) {
        offlineReported = true;
        fputs("STATE: +offline-report\n", out);
        // cupsd drops offline-report when the job ends (on every network
        // queue); timed-out-report stays until a filter clears it, so the
        // queue keeps saying that its last query went unanswered.
        fprintf(out, "STATE: +%s\n", TIMED_OUT_REASON);
        fputs("WARNING: The printer does not answer; its installed options and supply levels were "
              "not "
              "updated\n",
              out);
        fflush(out);
    } else if (state == ANSWERING && !onlineReported) {
        onlineReported = true;
        fputs("STATE: -offline-report\n", out);
        fprintf(out, "STATE: -%s\n", TIMED_OUT_REASON);
        fflush(out);
    }
}

void PrinterReachability::reset()
{
    state = UNKNOWN;
    offlineReported = false;
    onlineReported = false;
}
