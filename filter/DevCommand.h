// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_DEVCOMMAND_H
#define FILTER_DEVCOMMAND_H

#include "filter/Data.h"
#include "filter/Types.h"

class Protocol;
class Parser;

// Base of every device query: owns its request bytes, runs them through a
// protocol handler and hands the reply to a parser.
class DevCommand {
public:
    explicit DevCommand(CommandID id);
    virtual ~DevCommand();

    // The argument is not used here; SNMP queries pick a request by it.
    virtual Data *getCommand(int index);
    virtual int Execute(Protocol *protocol, Parser *parser);

    CommandID getCommandID() { return commandID; }
    Data *getResponse() { return response; }
    int getRespHeaderSize() { return respHeaderSize; }

    DevCommand(const DevCommand &) = delete;
    DevCommand &operator=(const DevCommand &) = delete;

protected:
    Data *command;
    Data *response;
    int respHeaderSize;
    CommandID commandID;
};

#endif
