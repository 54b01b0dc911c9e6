// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_TYPES_H
#define FILTER_TYPES_H

#include <string>

// What one request of the filter asks the printer for.
enum RequestType : int {
    REQUEST_SUPPLY = 0,
    REQUEST_INSTALLABLE_OPTIONS = 1,
    REQUEST_DUPLEX_OPTIONS = 2
};

// Reported by every protocol handler through Protocol::getProtocolType.
enum ProtocolType : int { PROTOCOL_NPA = 0, PROTOCOL_SNMP = 1, PROTOCOL_NONE = 3 };

// How the program was started.
enum ExecutionType : int { EXECUTION_CUPS = 0 };

// Result of ConnectionFactory::getConnectionType.
enum ConnectionType { CONNECTION_USB = 1, CONNECTION_NETWORK = 2 };

// Carried by each device command and passed to Parser::parseData.
enum CommandID : int {
    CMD_SUPPLY = 1,
    CMD_RDC = 2,
    CMD_RDC_SUMMARY = 3,
    CMD_RDC_INPUT = 4,
    CMD_ROC = 5,
    CMD_RDC_GENINFO = 7,
    CMD_SNMP_WALK_CONFIG = 8,
    CMD_SNMP_SUPPLIES_TABLE = 9,
    CMD_SNMP_LOCALIZATION_TABLE = 10,
    CMD_SNMP_GENERAL_TABLE = 11,
    CMD_SNMP_COLORANT_TABLE = 12,
    CMD_SNMP_MEDIAPATH_TYPE_TABLE = 13,
    CMD_SNMP_OUTPUT_NAME_TABLE = 14,
    CMD_SNMP_INPUT_MEDIANAME_TABLE = 15,
    CMD_SNMP_HW_INVENTORY_TABLE = 16,
    CMD_SNMP_HR_STORAGE_TABLE = 17,
    CMD_SNMP_A3_DEVICE_TABLE = 18,
    CMD_SNMP_COLOR_DEVICE_TABLE = 19,
    CMD_SNMP_SUPPORTED_RESOLUTION_TABLE = 20,
    CMD_SNMP_SUPPORTED_DATASTREAM_TABLE = 21
};

// Key of an NPA sub-parser inside NPAParser.
enum ParserID : int {
    PARSER_RDC_INPUT = 2,
    PARSER_RDC_OUTPUT = 3,
    PARSER_RDC_DUPLEX = 4,
    PARSER_RDC_COLORTYPE = 5,
    PARSER_RDC_SUPPLY = 6,
    PARSER_RDC_GENINFO = 7,
    PARSER_ROC = 8,
    PARSER_RDC_RESOLUTION = 9,
    PARSER_RDC_SUMMARY = 10,
    PARSER_RDC_INPUTCMD = 11
};

// Tag on a Data buffer telling the SNMP handler what kind of request it holds.
enum CmdDataType : int { CMD_DATA_SNMP_GET = 1, CMD_DATA_SNMP_WALK = 3, CMD_DATA_RAW = 4 };

// Filled by Utility::getCurrentOSDetails.
enum SysOSType : int { OS_OTHER = 0, OS_DARWIN = 1 };

// One supply of the printer. Value-initialise (supplyInfo_ s{} or new supplyInfo_())
// to get the zero-filled record.
struct supplyInfo_ {
    int fixedID = 0;
    std::string name;
    std::string item5Text;
    int item6 = 0;
    int supplyType = 0;
    int item14 = 0;
    int maxCapacity = 0;
    int currentLevel = 0;
    int item12 = 0;
    int item13 = 0;
};

#endif
