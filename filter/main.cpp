// SPDX-License-Identifier: GPL-2.0-or-later
// printer-autoconfig: CUPS command filter. Reads a CUPS command file, asks the
// printer for its installed options or supply levels and reports them to CUPS.

#include <cups/file.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

#include "filter/CommandManager.h"
#include "filter/DevCommand.h"
#include "filter/Factories.h"
#include "filter/Types.h"
#include "filter/log/LogSettings.h"
#include "filter/log/Logger.h"
#include "filter/log/Utility.h"
#include "filter/npa/Protocol.h"
#include "filter/ppd/Parser.h"
#include "filter/ppd/Writer.h"
#include "filter/ppd/WriterFactory.h"
#include "filter/transport/DeviceURI.h"
#include "filter/transport/PrinterReachability.h"
#include "filter/transport/URLResolver.h"

namespace {

const int COMMAND_LINE_SIZE = 1024;

// Loop-back packet for the back end of a non-IPP queue. An IPP queue gets
// nothing: an IPP printer would hold any bytes as a print job of its own.
const unsigned char NPA_LOOPBACK[9] = {0xA5, 0x00, 0x06, 0x40, 0x03, 0x04, 0x20, 0x20, 0x20};

}  // namespace

std::string getDevURI()
{
    Logger logger("CommandFileFilter", "getDevURI");
    const char *value = std::getenv("DEVICE_URI");
    std::string uri = value != nullptr ? value : "";
    logger.Log("Device URI=%s", Utility::hideURIPassword(uri).c_str());
    return uri;
}

int process(std::string uri, RequestType requestType)
{
    Logger logger("CommandFileFilter", "process");
    if (uri.empty()) {
        return -1;
    }
    // A printer that has let a request go unanswered in this run is not
    // asked again; its earlier answers (if any) stay as CUPS has them.
    if (PrinterReachability::isSilent()) {
        logger.Log("%s", "Printer did not answer earlier in this run: request skipped");
        return 0;
    }
    PrinterReachability::announceQuery(requestType, stderr);

    ProtocolFactory protocols;
    Protocol *protocol = protocols.CreateProtocol(requestType, EXECUTION_CUPS, uri);
    WriterFactory writers;
    IWriter *writer = writers.createWriter("");

    if (protocol != nullptr) {
        CommandManager *manager = new CommandManager();
        ParserFactory parsers;
        Parser *parser = parsers.createParser(protocol->getProtocolType());
        std::list<DevCommand *> commands =
            manager->getCommand(requestType, protocol->getProtocolType());
        for (DevCommand *command : commands) {
            if (command != nullptr) {
                command->Execute(protocol, parser);
            }
        }
        // Nothing is reported from a printer that stopped answering part way:
        // what is missing would read as "not installed" or "empty".
        PrinterReachability::reportOutcome(stderr);
        if (writer != nullptr && !PrinterReachability::isSilent() &&
            writer->writeData(requestType, parser) == 0) {
            delete writer;
            writer = nullptr;
        }
        deleteCommands(commands);
        delete parser;
        delete manager;
        delete protocol;
    }
    delete writer;
    return 0;
}

int main(int argc, char **argv)
{
    LogSettings::initialize(true, "CommandFileFilter", "");
    Logger *logger = new Logger("CommandFileFilter", "main()...latest one");

    cups_file_t *file = argc == 7 ? cupsFileOpen(argv[6], "r") : cupsFileStdin();
    if (file == nullptr) {
        logger->Log("ERROR = %s", "Unable to open command file");
        delete logger;
        return 0;
    }

    char line[COMMAND_LINE_SIZE];
    std::memset(line, 0, sizeof(line));
    char *value = nullptr;
    int lineNumber = 0;
    int lastResult = 0;
    bool endOfFile = false;

    for (;;) {
        if (cupsFileGetConf(file, line, sizeof(line), &value, &lineNumber) == nullptr) {
            endOfFile = true;
            break;
        }
        if (strcasecmp(line, "ReportLevels") == 0) {
            logger->Log("Command =%s", "ReportLevels");
            lastResult = process(getDevURI(), REQUEST_SUPPLY);
        } else if (strcasecmp(line, "AutoConfigure") == 0) {
            logger->Log("Command =%s", "AutoConfigure");
            lastResult = process(getDevURI(), REQUEST_INSTALLABLE_OPTIONS);
        } else if (strcasecmp(line, "PrintSelfTestPage") == 0) {
            continue;
        } else {
            logger->Log("Unknown printer Command =%s", line);
            break;
        }
    }

    if (endOfFile) {
        SysOSType osType = OS_OTHER;
        int major = 0;
        int minor = 0;
        Utility::getCurrentOSDetails(osType, major, minor);
        if (PrinterReachability::isSilent()) {
            // The back end connects to the printer only once it has data to
            // send; CUPS's socket back end keeps trying while the printer is
            // off, and the job (and every job behind it) would wait. A
            // printer that did not answer gets no loop-back bytes, so the
            // job ends with the filter.
            logger->Log("COMMAND_LOOPBACK FOR =%s", "none: the printer did not answer");
        } else if (!(osType == OS_DARWIN && major > 6)) {
            fflush(stdout);
            if (isIPPDeviceURI(getDevURI())) {
                logger->Log("COMMAND_LOOPBACK FOR =%s", "IPP");
            } else {
                logger->Log("COMMAND_LOOPBACK FOR =%s", "NON-IPP");
                fwrite(NPA_LOOPBACK, 1, sizeof(NPA_LOOPBACK), stdout);
            }
            fflush(stdout);
        }
        logger->Log("CommandFileFilter : %s", "cupsFileClose");
        cupsFileClose(file);
        logger->Log("Return Value from process() =%d", lastResult);
        logger->LogReturn();
        LogSettings::deleteInstance();
    } else {
        // An unknown command ends the run without the end-of-file steps; the
        // file is still given back so that nothing is left open.
        cupsFileClose(file);
    }

    delete logger;
    return 0;
}
