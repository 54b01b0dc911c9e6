// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/DevCommand.h"

#include <cstdio>

#include "filter/npa/Protocol.h"
#include "filter/ppd/Parser.h"
#include "filter/transport/PrinterReachability.h"

// Runs one query. Execute replaces any earlier reply with a fresh buffer, announces the step, and
// sends the bytes from getCommand(0). It passes the reply to the parser only when the status is
// zero. The destructor frees both the request and the reply.
DevCommand::DevCommand(CommandID id)
    : command(nullptr), response(nullptr), respHeaderSize(0), commandID(id)
{}

DevCommand::~DevCommand()
{
    delete command;
    delete response;
}

Data *DevCommand::getCommand(int)
{
    return command;
}

int DevCommand::Execute(Protocol *protocol, Parser *parser)
{
    if (protocol == nullptr || parser == nullptr) {
        return -1;
    }
    delete response;
    response = new Data();
    PrinterReachability::announceStep(commandID, stderr);
    int status = protocol->doRequest(getCommand(0), *response);
    if (status == 0) {
        parser->parseData(response, commandID);
    }
    return status;
}
