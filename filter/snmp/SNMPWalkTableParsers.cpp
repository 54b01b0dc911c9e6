// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/snmp/SNMPWalkTableParsers.h"

#include "filter/log/Logger.h"
#include "filter/snmp/SNMPConstants.h"
#include "filter/snmp/SNMPParser.h"

// ---- media path types ----------------------------------------------------

SNMPWalkMediaPathTypeTableParser::SNMPWalkMediaPathTypeTableParser(SNMPParser *parser)
    : SNMPWalkParserBase(parser), duplexInstalled(0)
{
    setSnmpCmdOID(SNMP_PRT_MEDIAPATH_TYPE_TABLE_OID);
}

int SNMPWalkMediaPathTypeTableParser::derive()
{
    if (derived) {
        return 0;
    }
    // The flag is reset before scanning, so only these rows decide it.
    duplexInstalled = 0;
    for (const auto &row : rows) {
        // Every value of every row is checked, so a 3 or 4 in any column counts, not only in the
        // path type column.
        for (const std::string &v : row.second) {
            int type = toInt(v);
            // longEdgeBindingDuplex (3), shortEdgeBindingDuplex (4)
            if (type == 3 || type == 4) {
                duplexInstalled = 1;
            }
        }
    }
    return SNMPWalkParserBase::derive();
}

int SNMPWalkMediaPathTypeTableParser::isDuplexerInstalled()
{
    // The table is derived lazily, and the answer is 1 or 0, never the base class's -1.
    derive();
    return duplexInstalled;
}

// ---- input and output names ----------------------------------------------

int SNMPWalkNameListTableParser::derive()
{
    if (derived) {
        return 0;
    }
    for (const auto &row : rows) {
        for (const std::string &v : row.second) {
            // Each name ends at its first NUL character. Every value of every row becomes one
            // name, in row-key order and then column order.
            names.push_back(v.substr(0, v.find('\0')));
        }
    }
    return SNMPWalkParserBase::derive();
}

int SNMPWalkNameListTableParser::getFixedIDOptionMap(const std::map<std::string, int> &nameMap,
                                                     std::map<int, std::string> &out)
{
    Logger logger("SNMPWalkNameListTableParser", "getFixedIDOptionMap");
    // The try block turns any exception thrown by derive or by the map insertions into -1.
    try {
        derive();
        int matched = 0;
        for (const std::string &name : names) {
            logger.Log("Processing Option Value =%s", name.c_str());
            auto it = nameMap.find(name);
            if (it != nameMap.end()) {
                // A name listed twice writes the same entry again but still raises `matched`, so
                // the count can exceed the number of entries added to `out`.
                out[it->second] = name;
                ++matched;
                logger.Log("Available Option Value =%s, Device ID =0x%x", name.c_str(),
                           static_cast<unsigned>(it->second));
            }
        }
        // The result is the number of matched names, 0 when none matched; -1 comes only from an
        // exception.
        return matched;
    } catch (...) {
        return -1;
    }
}

SNMPWalkOutputNameTableParser::SNMPWalkOutputNameTableParser(SNMPParser *parser)
    : SNMPWalkNameListTableParser(parser)
{
    setSnmpCmdOID(SNMP_PRT_OUTPUT_NAME_TABLE_OID);
}

SNMPWalkInputMediaNameTableParser::SNMPWalkInputMediaNameTableParser(SNMPParser *parser)
    : SNMPWalkNameListTableParser(parser)
{
    setSnmpCmdOID(SNMP_PRT_INPUT_MEDIANAME_TABLE_OID);
}

// ---- hardware inventory ----------------------------------------------------

SNMPWalkHWInventoryTableParser::SNMPWalkHWInventoryTableParser(SNMPParser *parser)
    : SNMPWalkParserBase(parser)
{
    setSnmpCmdOID(SNMP_HW_INVENTORY_TABLE_OID);
}

int SNMPWalkHWInventoryTableParser::derive()
{
    if (derived) {
        return 0;
    }
    for (const auto &row : rows) {
        SNMPHwInventoryInfo_ info;
        // Value 2 is read as the type and value 8 as the description, by position among the
        // columns present in the row.
        info.type = toInt(value(row.second, 2));
        info.description = value(row.second, 8);
        inventory[row.first] = info;
    }
    // Only rows whose type is one of the two finisher types feed setFinishingFeature. Their
    // results accumulate in one finisherMap, so several finishers merge.
    for (const auto &entry : inventory) {
        if (entry.second.type == HW_INVENTORY_FINISHER_TYPE ||
            entry.second.type == HW_INVENTORY_FINISHER_TYPE_EXT) {
            setFinishingFeature(entry.second.description);
        }
    }
    return SNMPWalkParserBase::derive();
}

void SNMPWalkHWInventoryTableParser::setFinishingFeature(const std::string &description)
{
    Logger logger("SNMPWalkHWInventoryTableParser", "setFinishingFeature");
    std::string::size_type start = 0;
    // The test uses <= so that a description not ending in ';' still yields its last item. After
    // the final item, start moves past size and the loop stops; an empty description runs once
    // with an empty item.
    while (start <= description.size()) {
        std::string::size_type semi = description.find(';', start);
        if (semi == std::string::npos) {
            semi = description.size();
        }
        const std::string item = description.substr(start, semi - start);
        start = semi + 1;
        if (item.empty()) {
            continue;
        }
        // An item "K=V" splits into key K and value V. An item without '=' uses the whole item as
        // the key, with an empty value.
        std::string::size_type eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string val = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        logger.Log("SNMPWalkHWInventoryTableParser key : =%s, value : =%s", key.c_str(),
                   val.c_str());
        // Staple and punch entries are added whatever their value, while fold and offset are added
        // only when the value is exactly "Y".
        if (key == HW_INVENTORY_DATA_KEY_STAPLE_NAME ||
            key == HW_INVENTORY_DATA_KEY_BOOKSTAPLE_NAME) {
            finisherMap[STAPPLE_DEVICE_ID] = "Staple";
        } else if (key == HW_INVENTORY_DATA_KEY_FOLD_NAME) {
            if (val == "Y") {
                finisherMap[FOLD_DEVICE_ID] = "Fold";
            }
        } else if (key == HW_INVENTORY_DATA_KEY_PUNCH_NAME) {
            finisherMap[HOLEPUNCH_DEVICE_ID] = "Punch";
        } else if (key == HW_INVENTORY_DATA_KEY_OFFSET_NAME) {
            if (val == "Y") {
                finisherMap[OFFSET_DEVICE_ID] = "Offset";
            }
        }
    }
}

int SNMPWalkHWInventoryTableParser::getFixedIDOptionMap(
    const std::map<std::string, int> & /*nameMap*/, std::map<int, std::string> &out)
{
    derive();
    // When any finisher was found, `out` is replaced whole, which drops entries the caller had put
    // in. Otherwise `out` is left as it was, and the result is 0 either way.
    if (!finisherMap.empty()) {
        out = finisherMap;
    }
    return 0;
}

// ---- host resources storage ----------------------------------------------

SNMPWalkHRStorageTableParser::SNMPWalkHRStorageTableParser(SNMPParser *parser)
    : SNMPWalkParserBase(parser), flashInstalled(0)
{
    setSnmpCmdOID(SNMP_HR_STORAGE_TABLE_OID);
}

int SNMPWalkHRStorageTableParser::derive()
{
    if (derived) {
        return 0;
    }
    flashInstalled = 0;
    for (const auto &row : rows) {
        // Only value 3 of each row is compared, and it must equal the flash string exactly, not
        // just contain it.
        if (value(row.second, 3) == FLASH_SNMP_RESPONSE_STRING) {
            flashInstalled = 1;
        }
    }
    return SNMPWalkParserBase::derive();
}

int SNMPWalkHRStorageTableParser::isFlashInstalled()
{
    derive();
    return flashInstalled;
}

// ---- A3 paper path ---------------------------------------------------------

SNMPWalkA3OrA4DeviceTableParser::SNMPWalkA3OrA4DeviceTableParser(SNMPParser *parser)
    : SNMPWalkParserBase(parser), a3Capable(0)
{
    setSnmpCmdOID(SNMP_A3_DEVICE_TABLE_OID);
}

int SNMPWalkA3OrA4DeviceTableParser::derive()
{
    if (derived) {
        return 0;
    }
    Logger logger("SNMPWalkA3OrA4DeviceTableParser", "derive");
    a3Capable = 0;
    for (const auto &row : rows) {
        const std::string text = value(row.second, 1);
        // toInt gives 0 for empty or non-numeric text, and 0 never counts as A3.
        int v = toInt(text);
        logger.Log("String value = %s", text.c_str());
        logger.Log("Integer value = %d", v);
        // More than 9 inches across: in ten-thousandths of an inch below
        // 150000, in micrometres above 228600 (A4 width and less is not A3).
        if ((v > 90000 && v < 150000) || v > 228600) {
            a3Capable = 1;
        }
    }
    return SNMPWalkParserBase::derive();
}

int SNMPWalkA3OrA4DeviceTableParser::isA3Printer()
{
    derive();
    return a3Capable;
}

// ---- colour ------------------------------------------------------------------

SNMPWalkColorDeviceTableParser::SNMPWalkColorDeviceTableParser(SNMPParser *parser)
    : SNMPWalkParserBase(parser), colorDevice(0)
{
    setSnmpCmdOID(SNMP_COLOR_DEVICE_TABLE_OID);
}

int SNMPWalkColorDeviceTableParser::derive()
{
    if (derived) {
        return 0;
    }
    colorDevice = 0;
    const std::string prefix = COLOR_SNMP_RESPONSE_STRING;
    for (const auto &row : rows) {
        for (const std::string &v : row.second) {
            // This is a prefix match: any value that starts with the colour string counts,
            // whatever follows it.
            if (v.compare(0, prefix.size(), prefix) == 0) {
                colorDevice = 1;
            }
        }
    }
    return SNMPWalkParserBase::derive();
}

int SNMPWalkColorDeviceTableParser::isColorDevice()
{
    derive();
    return colorDevice;
}

// ---- interpreters --------------------------------------------------------------

SNMPWalkSupportedDataStreamListTableParser::SNMPWalkSupportedDataStreamListTableParser(
    SNMPParser *parser)
    : SNMPWalkParserBase(parser), postScriptPosition(0)
{
    setSnmpCmdOID(SNMP_SUPPORTED_DATASTREAM_TABLE_OID);
}

int SNMPWalkSupportedDataStreamListTableParser::derive()
{
    if (derived) {
        return 0;
    }
    postScriptPosition = 0;
    int count = 0;
    // count is the 1-based position of the row in row-key order, not the row key. For example,
    // rows keyed 2, 5 and 9 with the match in row 9 give 3; 0 means no row matched.
    for (const auto &row : rows) {
        ++count;
        bool found = false;
        for (const std::string &v : row.second) {
            if (v.find(DATASTREAM_SNMP_RESPONSE_STRING) != std::string::npos) {
                found = true;
            }
        }
        if (found) {
            postScriptPosition = count;
            break;
        }
    }
    return SNMPWalkParserBase::derive();
}

int SNMPWalkSupportedDataStreamListTableParser::getPostScriptPosition()
{
    derive();
    return postScriptPosition;
}

SNMPWalkSupportedResolutionListTableParser::SNMPWalkSupportedResolutionListTableParser(
    SNMPParser *parser)
    : SNMPWalkParserBase(parser), maxResolution(0)
{
    setSnmpCmdOID(SNMP_MAX_SUPPORTED_RESOLUTION_OID);
}

// position is a 1-based row position. A position of 0 or past the last row leaves maxResolution at
// 0.
int SNMPWalkSupportedResolutionListTableParser::derive(int position)
{
    // Once derived, later calls ignore position, so the first position passed decides
    // maxResolution.
    if (derived) {
        return 0;
    }
    Logger logger("SNMPWalkSupportedResolutionListTableParser", "derive");
    maxResolution = 0;
    int count = 0;
    for (const auto &row : rows) {
        ++count;
        if (count == position) {
            const std::string text = value(row.second, 1);
            maxResolution = toInt(text);
            logger.Log("RES - %s, i - %d, maxRes - %d", text.c_str(), count, maxResolution);
            break;
        }
    }
    return SNMPWalkParserBase::derive();
}

int SNMPWalkSupportedResolutionListTableParser::getResolutions(std::map<int, std::string> &out,
                                                               int colorDevice, int dataStream)
{
    // dataStream is used as the row position, so its value must count rows the same way the
    // resolution table's rows are ordered.
    derive(dataStream);
    // Only 1 counts as colour, so -1 from a question no parser answered is treated as monochrome.
    const bool color = colorDevice == 1;
    // Only a maximum of exactly 1200 adds the 1200 dpi entry. Any other value, 0 included, gets
    // the smaller set.
    if (maxResolution == 1200) {
        if (color) {
            out[RES_600DPI_DEVICE_ID] = RES_600DPI_PPD_NAME;
            out[RES_1200DPI_DEVICE_ID] = RES_1200DPI_PPD_NAME;
        } else {
            out[RES_1200IQ_DEVICE_ID] = RES_1200IQ_PPD_NAME;
            out[RES_2400IQ_DEVICE_ID] = RES_2400IQ_PPD_NAME;
            out[RES_1200DPI_DEVICE_ID] = RES_1200DPI_PPD_NAME;
            out[RES_600DPI_DEVICE_ID] = RES_600DPI_PPD_NAME;
        }
    } else {
        if (color) {
            out[RES_600DPI_DEVICE_ID] = RES_600DPI_PPD_NAME;
        } else {
            out[RES_1200IQ_DEVICE_ID] = RES_1200IQ_PPD_NAME;
            out[RES_2400IQ_DEVICE_ID] = RES_2400IQ_PPD_NAME;
            out[RES_600DPI_DEVICE_ID] = RES_600DPI_PPD_NAME;
        }
    }
    return 0;
}

// ---- localization and general tables ----------------------------------------

SNMPWalkLocalizationTableParser::SNMPWalkLocalizationTableParser(SNMPParser *parser)
    : SNMPWalkParserBase(parser)
{
    setSnmpCmdOID(SNMP_PRT_LOCALIZATION_TABLE_OID);
}

int SNMPWalkLocalizationTableParser::derive()
{
    if (derived) {
        return 0;
    }
    for (const auto &row : rows) {
        SNMPLocalizationInfo_ info;
        info.language = value(row.second, 1);
        info.country = value(row.second, 2);
        // Value 3 of a localization row is read as its character set number, and toInt gives 0
        // when it is missing.
        info.characterSet = toInt(value(row.second, 3));
        mapSNMPLocalizationInfo[row.first] = info;
    }
    return SNMPWalkParserBase::derive();
}

SNMPWalkGeneralTableParser::SNMPWalkGeneralTableParser(SNMPParser *parser)
    : SNMPWalkParserBase(parser), m_currentLocalization(0), localizationMap(nullptr)
{
    setSnmpCmdOID(SNMP_PRT_GENERAL_TABLE_OID);
}

int SNMPWalkGeneralTableParser::deriveDependancies()
{
    Logger logger("SNMPWalkGeneralTableParser", "deriveDependancies");
    SNMPWalkLocalizationTableParser *localization = nullptr;
    if (owner != nullptr) {
        localization = dynamic_cast<SNMPWalkLocalizationTableParser *>(
            owner->getSNMPParser(CMD_SNMP_LOCALIZATION_TABLE));
    }
    if (localization == nullptr) {
        logger.Log("SNMPWalkLocalizationTableParser is %s", "NULL");
        return 0;
    }
    localization->derive();
    // This points into the localization parser's map, so it is valid only while that parser
    // exists.
    localizationMap = &localization->mapSNMPLocalizationInfo;
    return 0;
}

int SNMPWalkGeneralTableParser::derive()
{
    if (derived) {
        return 0;
    }
    Logger logger("SNMPWalkGeneralTableParser", "derive");
    // Dependencies come first so that localizationMap is set. A missing localization parser leaves
    // it null, and the only effect is a log line.
    deriveDependancies();
    if (!rows.empty()) {
        if (localizationMap == nullptr) {
            logger.Log("ERROR : mapSNMPLocalizationInfo is %s", "NULL");
        } else {
            for (const auto &row : rows) {
                // Value 2 of a general row is used as a localization row key. The first row with a
                // known key sets the character set, so m_currentLocalization stays 0 when no row
                // matches.
                int index = toInt(value(row.second, 2));
                auto it = localizationMap->find(index);
                if (it != localizationMap->end()) {
                    m_currentLocalization = it->second.characterSet;
                    logger.Log("iSNMPCurrentLocalization_ = %d", m_currentLocalization);
                    break;
                }
            }
        }
    }
    return SNMPWalkParserBase::derive();
}
