// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_SNMP_SNMPWALKCONFIGCMD_H
#define FILTER_SNMP_SNMPWALKCONFIGCMD_H

#include "filter/snmp/SNMPWalkCmd.h"

// Walks the tables from which the installed options are derived.
class SNMPWalkConfigCmd : public SNMPWalkCmd {
public:
    SNMPWalkConfigCmd();
    ~SNMPWalkConfigCmd() override {}
};

#endif
