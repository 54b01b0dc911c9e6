#include "filter/transport/PrinterReachability.h"

#include "filter/log/Logger.h"

PrinterReachability::State PrinterReachability::state = PrinterReachability::UNKNOWN;
bool PrinterReachability::offlineReported = false;
bool PrinterReachability::onlineReported = false;

void PrinterReachability::noteAnswer()
{
    if (state == UNKNOWN)
        state = ANSWERING;
}

void PrinterReachability::noteSilence()
{
    if (state != SILENT) {
        Logger logger("PrinterReachability", "noteSilence");
        logger.Log("%s", "Printer did not answer; it is not asked again in this run");
    }
    state = SILENT;
}

void PrinterReachability::announceQuery(RequestType request, FILE *out)
{
    if (!out)
        return;
    fprintf(out, "INFO: %s\n",
            request == REQUEST_SUPPLY ? "Asking the printer for its supply levels"
                                      : "Asking the printer for its installed options");
    fflush(out);
}

void PrinterReachability::reportOutcome(FILE *out)
{
    if (!out)
        return;
    if (state == SILENT && !offlineReported) {
        offlineReported = true;
        fputs("STATE: +offline-report\n", out);
        fputs("WARNING: The printer does not answer; its installed options and supply levels were "
              "not "
              "updated\n",
              out);
        fflush(out);
    } else if (state == ANSWERING && !onlineReported) {
        onlineReported = true;
        fputs("STATE: -offline-report\n", out);
        fflush(out);
    }
}

void PrinterReachability::reset()
{
    state = UNKNOWN;
    offlineReported = false;
    onlineReported = false;
}
