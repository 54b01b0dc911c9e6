// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/CommandManager.h"

#include "filter/NPACommands.h"
#include "filter/log/Logger.h"
#include "filter/snmp/SNMPWalkConfigCmd.h"
#include "filter/snmp/SNMPWalkSupplyCmd.h"

// Maps a request type and protocol to the device commands that serve it, and frees such lists
// afterwards. For NPA, a supply request gets one RDCSupply and any other request gets RDC,
// summary, input and ROC in that order. Any other protocol gets a single SNMP walk, either supply
// or config. deleteCommands is the matching release for these new'd commands.
std::list<DevCommand *> CommandManager::getCommand(RequestType requestType,
                                                   ProtocolType protocolType)
{
    Logger logger("CommandManager", "getCommand");
    std::list<DevCommand *> commands;
    // Only PROTOCOL_NPA takes this branch; PROTOCOL_SNMP and PROTOCOL_NONE both fall through to
    // the SNMP walks below.
    if (protocolType == PROTOCOL_NPA) {
        if (requestType == REQUEST_SUPPLY) {
            commands.push_back(new RDCSupply());
        } else {
            commands.push_back(new RDCCmd());
            commands.push_back(new RDCSummaryCmd(requestType));
            commands.push_back(new RDCInputCmd(requestType));
            commands.push_back(new ROCCmd(requestType));
        }
    } else if (requestType == REQUEST_SUPPLY) {
        commands.push_back(new SNMPWalkSupplyCmd());
    } else {
        commands.push_back(new SNMPWalkConfigCmd());
    }
    return commands;
}

void deleteCommands(std::list<DevCommand *> &commands)
{
    Logger logger("CommandFileFilter", "deleteCommands");
    if (commands.empty()) {
        return;
    }
    for (DevCommand *command : commands) {
        delete command;
    }
    // Clearing leaves no dangling pointers in the caller's list, so a second call returns at once.
    commands.clear();
}
