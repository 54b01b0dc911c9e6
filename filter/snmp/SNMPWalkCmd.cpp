// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/snmp/SNMPWalkCmd.h"

#include <cstdio>

#include "filter/log/Logger.h"
#include "filter/npa/Protocol.h"
#include "filter/ppd/Parser.h"
#include "filter/transport/PrinterReachability.h"

SNMPWalkCmd::SNMPWalkCmd(CommandID id, const char *module, const char *failure)
    : DevCommand(id), moduleName(module), failureFormat(failure)
{}

Data *SNMPWalkCmd::getCommand(int id)
{
    // An id that is not in the table leaves the current request untouched, so the caller gets back
    // the request built by the last successful lookup.
    auto it = oidTable.find(static_cast<CommandID>(id));
    if (it == oidTable.end()) {
        return command;
    }
    // Each lookup replaces the owned request, so a pointer returned by an earlier call is no
    // longer valid.
    delete command;
    command = new Data(it->second);
    command->setCommandDataType(CMD_DATA_SNMP_WALK);
    return command;
}

int SNMPWalkCmd::Execute(Protocol *protocol, Parser *parser)
{
    Logger logger(moduleName, "Execute");
    if (protocol == nullptr || parser == nullptr || oidTable.empty()) {
        return -1;
    }
    int result = -1;
    // std::map iterates in ascending CommandID order. The response buffer is renewed for each
    // table, so each parse sees only that table's walk text.
    for (const auto &entry : oidTable) {
        delete response;
        response = new Data();
        PrinterReachability::announceStep(entry.first, stderr);
        result = protocol->doRequest(getCommand(entry.first), *response);
        // A failed request skips the parser, and its error code becomes the result unless a later
        // table overwrites it.
        if (result != 0) {
            logger.Log(failureFormat, static_cast<int>(entry.first));
            continue;
        }
        result = parser->parseData(response, entry.first);
    }
    return result;
}
