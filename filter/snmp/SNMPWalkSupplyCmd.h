// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_SNMP_SNMPWALKSUPPLYCMD_H
#define FILTER_SNMP_SNMPWALKSUPPLYCMD_H

#include "filter/snmp/SNMPWalkCmd.h"

// Walks the Printer MIB tables from which the supply report is made.
class SNMPWalkSupplyCmd : public SNMPWalkCmd {
public:
    SNMPWalkSupplyCmd();
    ~SNMPWalkSupplyCmd() override {}
};

#endif
