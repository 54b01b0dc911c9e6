// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/snmp/SNMPParser.h"

#include "filter/log/Logger.h"
#include "filter/snmp/SNMPConstants.h"
#include "filter/snmp/SNMPParserBase.h"
#include "filter/snmp/SNMPParserFactory.h"

// status starts as no data, so every question returns it without asking a table parser until
// parseData has taken in a reply.
SNMPParser::SNMPParser() : status(SNMP_PARSE_STATUS_NO_DATA)
{
    // Each name maps to the device ID that getTrays hands, with this map, to the tray table
    // parser's getFixedIDOptionMap.
    trayNameMap["Tray 2"] = TRAY2_DEVICE_ID;
    trayNameMap["Tray 3"] = TRAY3_DEVICE_ID;
    trayNameMap["Tray 4"] = TRAY4_DEVICE_ID;
    trayNameMap["Tray 5"] = TRAY5_DEVICE_ID;
    trayNameMap["MP Tray"] = MPFEEDER_DEVICE_ID;
    trayNameMap["Manual Paper"] = MANUAL_PAPER_DEVICE_ID;
    trayNameMap["Manual Envelope"] = MANUAL_ENVELOP_DEVICE_ID;
    trayNameMap["Feeder"] = MANUAL_FEEDER_ID;

    // Bin n maps to n + 1, so "Bin 1" is 2 and "Bin 12" is 13; the optional bins use the same
    // numbering, "Optional Bin 2" being 3.
    for (int bin = 1; bin <= 12; ++bin) {
        binNameMap["Bin " + std::to_string(bin)] = bin + 1;
    }
    for (int bin = 1; bin <= 4; ++bin) {
        binNameMap["Optional Bin " + std::to_string(bin)] = bin + 1;
    }

    finisherNameMap["Staple"] = STAPPLE_DEVICE_ID;
    finisherNameMap["Fold"] = FOLD_DEVICE_ID;
    finisherNameMap["Punch"] = HOLEPUNCH_DEVICE_ID;
    finisherNameMap["Offset"] = OFFSET_DEVICE_ID;
}

// parserMap owns its table parsers; putSNMPParser already deleted any it replaced, so each is
// deleted once here.
SNMPParser::~SNMPParser()
{
    for (auto &entry : parserMap) {
        delete entry.second;
    }
}

SNMPParserBase *SNMPParser::getSNMPParser(CommandID id)
{
    // Null until parseData or putSNMPParser has registered a table parser for id.
    auto it = parserMap.find(id);
    return it == parserMap.end() ? nullptr : it->second;
}

int SNMPParser::putSNMPParser(CommandID id, SNMPParserBase *parser)
{
    if (parser == nullptr) {
        return -1;
    }
    auto it = parserMap.find(id);
    // Registering the same pointer again keeps it alive; a different one deletes the old, so a
    // replaced parser must not be used afterwards.
    if (it != parserMap.end() && it->second != parser) {
        delete it->second;
    }
    parserMap[id] = parser;
    return 0;
}

int SNMPParser::parseData(Data *reply, CommandID id)
{
    Logger logger("SNMPParser", "parseData");
    if (reply == nullptr) {
        return -1;
    }
    try {
        // status is cleared first, then replaced by the table parser's result, which every later
        // question returns.
        status = 0;
        SNMPParserBase *table = getSNMPParser(id);
        // The first reply for an id creates its table parser through the factory; later replies
        // for that id reuse it.
        if (table == nullptr) {
            table = SNMPParserFactory::createParser(id, this);
            if (table == nullptr) {
                logger.Log("No table parser for CommandID [%d]", static_cast<int>(id));
                return -1;
            }
            putSNMPParser(id, table);
        }
        status = table->parseData(reply, id);
    } catch (...) {
    }
    // The return value carries nothing; the outcome is read through status and the questions.
    return -1;
}

int SNMPParser::askMap(CommandID id, const std::map<std::string, int> &names, const char *function,
                       std::map<int, std::string> &out)
{
    Logger logger("SNMPParser", function);
    // A nonzero status from the last parseData is returned as is, and out stays untouched.
    if (status != 0) {
        return status;
    }
    try {
        SNMPParserBase *table = getSNMPParser(id);
        if (table != nullptr) {
            table->getFixedIDOptionMap(names, out);
        }
    } catch (...) {
        return -1;
    }
    return status;
}

int SNMPParser::askInt(CommandID id, int (SNMPParserBase::*question)(), const char *logFormat,
                       const char *function, int &out)
{
    Logger logger("SNMPParser", function);
    // out stays -1 when status is nonzero, no table parser exists for id, or the question throws;
    // the log line then records -1.
    out = -1;
    if (status != 0) {
        return status;
    }
    try {
        SNMPParserBase *table = getSNMPParser(id);
        if (table != nullptr) {
            // question is a member pointer, so one helper serves getDuplex, getFLash,
            // getDeviceType, getColorDevice and getDataStream, each with its own table.
            out = (table->*question)();
        }
        logger.Log(logFormat, out);
    } catch (...) {
        return -1;
    }
    return status;
}

int SNMPParser::getTrays(std::map<int, std::string> &out)
{
    return askMap(CMD_SNMP_INPUT_MEDIANAME_TABLE, trayNameMap, "getTrays", out);
}

int SNMPParser::getBins(std::map<int, std::string> &out)
{
    return askMap(CMD_SNMP_OUTPUT_NAME_TABLE, binNameMap, "getBins", out);
}

int SNMPParser::getFinishers(std::map<int, std::string> &out)
{
    return askMap(CMD_SNMP_HW_INVENTORY_TABLE, finisherNameMap, "getFinishers", out);
}

int SNMPParser::getDuplex(int &out)
{
    return askInt(CMD_SNMP_MEDIAPATH_TYPE_TABLE, &SNMPParserBase::isDuplexerInstalled,
                  "Duplexer Installed = %d", "getDuplex", out);
}

int SNMPParser::getFLash(int &out)
{
    return askInt(CMD_SNMP_HR_STORAGE_TABLE, &SNMPParserBase::isFlashInstalled,
                  "Flash Installed = %d", "getFLash", out);
}

int SNMPParser::getDeviceType(int &out)
{
    return askInt(CMD_SNMP_A3_DEVICE_TABLE, &SNMPParserBase::isA3Printer, "A3 Installed = %d",
                  "getDeviceType", out);
}

int SNMPParser::getColorDevice(int &out)
{
    return askInt(CMD_SNMP_COLOR_DEVICE_TABLE, &SNMPParserBase::isColorDevice,
                  "Color Installed = %d", "getColorDevice", out);
}

int SNMPParser::getDataStream(int &out)
{
    return askInt(CMD_SNMP_SUPPORTED_DATASTREAM_TABLE, &SNMPParserBase::getPostScriptPosition,
                  "PS stream Index = %d", "getDataStream", out);
}

// No table is asked: out is always -1 and only the status is reported.
int SNMPParser::getUnit(int &out)
{
    Logger logger("SNMPParser", "getUnit");
    out = -1;
    return status;
}

int SNMPParser::getFeedLength(int &out)
{
    Logger logger("SNMPParser", "getFeedLength");
    out = -1;
    return status;
}

int SNMPParser::getResolutions(std::map<int, std::string> &out, int colorDevice, int dataStream)
{
    Logger logger("SNMPParser", "getResolutions");
    if (status != 0) {
        return status;
    }
    try {
        SNMPParserBase *table = getSNMPParser(CMD_SNMP_SUPPORTED_RESOLUTION_TABLE);
        if (table != nullptr) {
            table->getResolutions(out, colorDevice, dataStream);
        }
    } catch (...) {
        return -1;
    }
    return status;
}

int SNMPParser::getSupplyInfo(std::list<supplyInfo_ *> &out)
{
    Logger logger("SNMPParser", "getSupplyInfo");
    if (status != 0) {
        return status;
    }
    try {
        SNMPParserBase *table = getSNMPParser(CMD_SNMP_SUPPLIES_TABLE);
        if (table != nullptr) {
            std::list<supplyInfo_ *> made;
            // The table parser's records move into supplies, which deletes them with this
            // SNMPParser; out only borrows the pointers, so callers must not delete them or use
            // them after the parser is gone.
            table->getSupplyInfo(made);
            for (supplyInfo_ *info : made) {
                supplies.emplace_back(info);
                out.push_back(info);
            }
        }
    } catch (...) {
        return -1;
    }
    return status;
}
