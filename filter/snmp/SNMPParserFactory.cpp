// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/snmp/SNMPParserFactory.h"

#include "filter/snmp/SNMPWalkSupplyParsers.h"
#include "filter/snmp/SNMPWalkTableParsers.h"

// Each walked-table CommandID gets a fresh parser; SNMPParser::parseData calls this the first time
// a reply for that id arrives and registers the result, and SNMPParser then deletes it in its
// destructor.
SNMPParserBase *SNMPParserFactory::createParser(CommandID id, SNMPParser *owner)
{
    switch (id) {
    case CMD_SNMP_SUPPLIES_TABLE: return new SNMPWalkSuppliesTableParser(owner);
    case CMD_SNMP_LOCALIZATION_TABLE: return new SNMPWalkLocalizationTableParser(owner);
    case CMD_SNMP_GENERAL_TABLE: return new SNMPWalkGeneralTableParser(owner);
    case CMD_SNMP_COLORANT_TABLE: return new SNMPWalkColorantTableParser(owner);
    case CMD_SNMP_MEDIAPATH_TYPE_TABLE: return new SNMPWalkMediaPathTypeTableParser(owner);
    case CMD_SNMP_OUTPUT_NAME_TABLE: return new SNMPWalkOutputNameTableParser(owner);
    case CMD_SNMP_INPUT_MEDIANAME_TABLE: return new SNMPWalkInputMediaNameTableParser(owner);
    case CMD_SNMP_HW_INVENTORY_TABLE: return new SNMPWalkHWInventoryTableParser(owner);
    case CMD_SNMP_HR_STORAGE_TABLE: return new SNMPWalkHRStorageTableParser(owner);
    case CMD_SNMP_A3_DEVICE_TABLE: return new SNMPWalkA3OrA4DeviceTableParser(owner);
    case CMD_SNMP_COLOR_DEVICE_TABLE: return new SNMPWalkColorDeviceTableParser(owner);
    case CMD_SNMP_SUPPORTED_RESOLUTION_TABLE:
        return new SNMPWalkSupportedResolutionListTableParser(owner);
    case CMD_SNMP_SUPPORTED_DATASTREAM_TABLE:
        return new SNMPWalkSupportedDataStreamListTableParser(owner);
    // Any other ID gets null, which parseData logs and answers with -1 without registering
    // anything.
    default: return nullptr;
    }
}
