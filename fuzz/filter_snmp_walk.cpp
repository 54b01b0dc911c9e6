// SPDX-License-Identifier: GPL-2.0-or-later
// Walk text of the SNMP tables ("OID=value" lines from the walk tool), read
// by the table parsers and then asked every question.
//
// Input: records of [table selector][16-bit length][walk text]; the selector
// picks one of the walked tables.
#include <cstddef>
#include <cstdint>
#include <string>

#include "filter/Data.h"
#include "filter/Types.h"
#include "filter/snmp/SNMPParser.h"
#include "fuzz/FilterParserQuestions.h"
#include "fuzz/FuzzInput.h"

namespace {
const CommandID kTables[] = {
    CMD_SNMP_SUPPLIES_TABLE,
    CMD_SNMP_LOCALIZATION_TABLE,
    CMD_SNMP_GENERAL_TABLE,
    CMD_SNMP_COLORANT_TABLE,
    CMD_SNMP_MEDIAPATH_TYPE_TABLE,
    CMD_SNMP_OUTPUT_NAME_TABLE,
    CMD_SNMP_INPUT_MEDIANAME_TABLE,
    CMD_SNMP_HW_INVENTORY_TABLE,
    CMD_SNMP_HR_STORAGE_TABLE,
    CMD_SNMP_A3_DEVICE_TABLE,
    CMD_SNMP_COLOR_DEVICE_TABLE,
    CMD_SNMP_SUPPORTED_RESOLUTION_TABLE,
    CMD_SNMP_SUPPORTED_DATASTREAM_TABLE,
    CMD_SNMP_WALK_CONFIG,
};
const size_t kTableCount = sizeof(kTables) / sizeof(kTables[0]);
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzFilterLoggingOff();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    SNMPParser parser;
    int tables = 0;
    while (!in.empty() && tables++ < 32) {
        CommandID id = kTables[in.byte() % kTableCount];
        std::vector<unsigned char> text = in.piece16();
        Data reply(text.data(), static_cast<int>(text.size()));
        parser.parseData(&reply, id);
    }
    askEveryQuestion(parser);
    return 0;
}
