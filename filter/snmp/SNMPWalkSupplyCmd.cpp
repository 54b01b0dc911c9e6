// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/snmp/SNMPWalkSupplyCmd.h"

#include "filter/snmp/SNMPConstants.h"

SNMPWalkSupplyCmd::SNMPWalkSupplyCmd()
    : SNMPWalkCmd(CMD_SUPPLY, "SNMPWalkSupplyCmd",
                  "FAIL : To get SNMP Information for requestID [%d]")
{
    // Execute walks these entries in CommandID order, not in the order written here. Each key is
    // the CommandID handed to the parser together with that table's text.
    oidTable[CMD_SNMP_SUPPLIES_TABLE] = SNMP_PRT_MARKER_SUPPLIES_TABLE_OID;
    oidTable[CMD_SNMP_LOCALIZATION_TABLE] = SNMP_PRT_LOCALIZATION_TABLE_OID;
    oidTable[CMD_SNMP_GENERAL_TABLE] = SNMP_PRT_GENERAL_TABLE_OID;
    oidTable[CMD_SNMP_COLORANT_TABLE] = SNMP_PRT_MARKER_COLORANT_TABLE_OID;
}
