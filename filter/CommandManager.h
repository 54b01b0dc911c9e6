// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_COMMANDMANAGER_H
#define FILTER_COMMANDMANAGER_H

#include <list>

#include "filter/DevCommand.h"
#include "filter/Types.h"

// Builds the device commands of one request.
class CommandManager {
public:
    CommandManager() {}
    ~CommandManager() {}
    // A new list of new commands, all owned by the caller.
    std::list<DevCommand *> getCommand(RequestType requestType, ProtocolType protocolType);
};

// Destroys every command of the list and empties it.
void deleteCommands(std::list<DevCommand *> &commands);

#endif
