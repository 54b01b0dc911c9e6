// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_SNMP_SNMPWALKCMD_H
#define FILTER_SNMP_SNMPWALKCMD_H

#include <map>
#include <string>

#include "filter/DevCommand.h"

// Common part of the SNMP device commands: a table of base OIDs keyed by the
// CommandID under which each walked table goes to the parser.
class SNMPWalkCmd : public DevCommand {
public:
    ~SNMPWalkCmd() override {}

    // A new walk request for the base OID of `id` (the previous request is
    // deleted), or the current request when `id` is not in the table.
    Data *getCommand(int id) override;
    // Walks every table in ascending CommandID order; a failing table does
    // not stop the others. Result: that of the last table, -1 for missing
    // arguments or an empty table.
    int Execute(Protocol *protocol, Parser *parser) override;

    const std::map<CommandID, std::string> &getOIDTable() const { return oidTable; }

protected:
    SNMPWalkCmd(CommandID id, const char *moduleName, const char *failureFormat);

    std::map<CommandID, std::string> oidTable;

private:
    const char *moduleName;
    const char *failureFormat;
};

#endif
