// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/snmp/SNMPWalkSupplyParsers.h"

#include "filter/log/Logger.h"
#include "filter/log/Utility.h"
#include "filter/snmp/SNMPConstants.h"
#include "filter/snmp/SNMPParser.h"
#include "filter/snmp/SNMPWalkTableParsers.h"

// ---- colorants -------------------------------------------------------------

SNMPWalkColorantTableParser::SNMPWalkColorantTableParser(SNMPParser *parser)
    : SNMPWalkParserBase(parser)
{
    setSnmpCmdOID(SNMP_PRT_MARKER_COLORANT_TABLE_OID);
}

int SNMPWalkColorantTableParser::derive()
{
    // The guard makes derive run once, so rows inserted after the first call are not reflected in
    // colorantMap.
    if (derived) {
        return 0;
    }
    for (const auto &row : rows) {
        SNMPMarkerColorantInfo_ info;
        // Fields are taken by position among the columns present, so a row that lacks a column
        // shifts the later fields down by one.
        info.markerIndex = value(row.second, 1);
        info.role = value(row.second, 2);
        info.value = value(row.second, 3);
        info.tonality = value(row.second, 4);
        // The map is keyed by the row key, the OID's last arc, which isCMYK later looks up by
        // colorant index.
        colorantMap[row.first] = info;
    }
    return SNMPWalkParserBase::derive();
}

// ---- supplies ----------------------------------------------------------------

SNMPWalkSuppliesTableParser::SNMPWalkSuppliesTableParser(SNMPParser *parser)
    : SNMPWalkParserBase(parser), colorantMap(nullptr), characterSet(-1)
{
    setSnmpCmdOID(SNMP_PRT_MARKER_SUPPLIES_TABLE_OID);
}

int SNMPWalkSuppliesTableParser::deriveDependancies()
{
    Logger logger("SNMPWalkSuppliesTableParser", "deriveDependancies");
    SNMPWalkGeneralTableParser *general = nullptr;
    SNMPWalkColorantTableParser *colorants = nullptr;
    // Sibling parsers are found through owner by CommandID. A missing parser, or one of another
    // class, leaves the defaults: characterSet -1 and a null colorantMap.
    if (owner != nullptr) {
        general = dynamic_cast<SNMPWalkGeneralTableParser *>(
            owner->getSNMPParser(CMD_SNMP_GENERAL_TABLE));
        colorants = dynamic_cast<SNMPWalkColorantTableParser *>(
            owner->getSNMPParser(CMD_SNMP_COLORANT_TABLE));
    }
    if (general != nullptr) {
        // The sibling's derive is forced here, so the result does not depend on which parser
        // derived first.
        general->derive();
        characterSet = general->getCurrentLocalization();
    } else {
        logger.Log("SNMPWalkGeneralTableParser is %s", "NULL");
    }
    if (colorants != nullptr) {
        colorants->derive();
        // This holds a pointer into the colorant parser's own map and is valid only while that
        // parser exists.
        colorantMap = &colorants->getColorantMap();
    }
    return 0;
}

int SNMPWalkSuppliesTableParser::derive()
{
    if (derived) {
        return 0;
    }
    // Dependencies come first, so characterSet and colorantMap are set before the rows are turned
    // into records.
    deriveDependancies();
    for (const auto &row : rows) {
        SNMPMarkerSuppliesInfo_ info;
        info.markerIndex = value(row.second, 1);
        info.colorantIndex = value(row.second, 2);
        info.supplyClass = value(row.second, 3);
        info.type = value(row.second, 4);
        info.description = value(row.second, 5);
        info.unit = value(row.second, 6);
        info.maxCapacity = value(row.second, 7);
        info.level = value(row.second, 8);
        // The Printer MIB's -2 (unknown) and -3 (some remaining) count as empty.
        if (info.level.find('-') != std::string::npos) {
            info.level = "0";
        }
        supplyMap[row.first] = info;
    }
    return SNMPWalkParserBase::derive();
}

int SNMPWalkSuppliesTableParser::mapSNMPtoNPASuppType(int snmpType)
{
    // Printer MIB supply types not listed here map to 0.
    switch (snmpType) {
    case 1: return NPA_OTHER_SUPPLYTYPE;          // other
    case 3: return NPA_TONER_SPECIAL_SUPPLYTYPE;  // toner
    case 4: return NPA_OTHER_SUPPLYTYPE;          // wasteToner
    case 5: return NPA_INK_SUPPLYTYPE;            // ink
    case 6: return NPA_INK_SUPPLYTYPE;            // inkCartridge
    case 9: return NPA_PC_DRUM_SUPPLYTYPE;        // opc
    case 15: return NPA_FUSER_SUPPLYTYPE;         // fuser
    case 32: return NPA_OTHER_SUPPLYTYPE;         // staples
    default: return 0;
    }
}

int SNMPWalkSuppliesTableParser::isCMYK(const std::string &colorantIndex)
{
    Logger logger("SNMPWalkSuppliesTableParser", "isCMYK");
    if (colorantMap == nullptr) {
        // Without colorant data, every supply counts as black.
        return 'K';
    }
    // The supply's colorant index text is read as a number and matched against the colorant row
    // key.
    auto it = colorantMap->find(toInt(colorantIndex));
    if (it == colorantMap->end()) {
        return 'K';
    }
    const std::string &color = it->second.value;
    logger.Log("colorValue = %s", color.c_str());
    if (color == PRT_MARKER_COLORANT_VALUE_CYAN) {
        return 'C';
    }
    if (color == PRT_MARKER_COLORANT_VALUE_MAGENTA) {
        return 'M';
    }
    if (color == PRT_MARKER_COLORANT_VALUE_YELLOW) {
        return 'Y';
    }
    return 'K';
}

int SNMPWalkSuppliesTableParser::mapSNMPtoNPAFixedID(const std::string &colorantIndex, int snmpType,
                                                     const std::string &description)
{
    int black = 0;
    // Only toner, ink, ink cartridge and drum get colour variants. For example, toner with a cyan
    // colorant gives NPA_TONER_BLACK_FIXEDID + 1 and magenta gives + 2.
    switch (snmpType) {
    case 3: black = NPA_TONER_BLACK_FIXEDID; break;
    case 5:
    case 6: black = NPA_INK_MONO_BLACK_FIXEDID; break;
    case 9: black = NPA_DRUM_BLACK_FIXEDID; break;
    case 4: return NPA_WASTE_TONER_FIXEDID;
    case 1:
        return description == HOLE_PUNCH_BOX_SNMP_DESCRIPTION ? NPA_HOLEPUNCH_BOX_FIXEDID
                                                              : NPA_UNKNOWN_FIXEDID;
    default: return NPA_UNKNOWN_FIXEDID;
    }
    // Black, cyan, magenta and yellow follow each other in every kind.
    switch (isCMYK(colorantIndex)) {
    case 'C': return black + 1;
    case 'M': return black + 2;
    case 'Y': return black + 3;
    default: return black;
    }
}

int SNMPWalkSuppliesTableParser::getSupplyInfo(std::list<supplyInfo_ *> &out)
{
    Logger logger("SNMPWalkSuppliesTableParser", "getSupplyInfo");
    // derive runs first, so calling this alone fills supplyMap; records come out in ascending
    // row-key order.
    derive();
    for (const auto &entry : supplyMap) {
        const SNMPMarkerSuppliesInfo_ &s = entry.second;
        supplyInfo_ *info = new supplyInfo_();
        // The name is converted with the character set found by deriveDependancies, which is -1
        // when no general table parser was found.
        Utility::convertStringToUTF8(characterSet, s.description, info->name);
        int snmpType = toInt(s.type);
        info->supplyType = mapSNMPtoNPASuppType(snmpType);
        info->fixedID = mapSNMPtoNPAFixedID(s.colorantIndex, snmpType, s.description);
        info->maxCapacity = toInt(s.maxCapacity);
        // A negative level was already rewritten to "0" by derive, so currentLevel is never below
        // 0 here.
        info->currentLevel = toInt(s.level);
        out.push_back(info);
    }
    return 0;
}
