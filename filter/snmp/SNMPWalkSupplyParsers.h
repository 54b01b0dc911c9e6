// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_SNMP_SNMPWALKSUPPLYPARSERS_H
#define FILTER_SNMP_SNMPWALKSUPPLYPARSERS_H

#include <list>
#include <map>
#include <string>

#include "filter/snmp/SNMPWalkParserBase.h"

// Values 1 to 8 of a prtMarkerSuppliesTable row (columns 2 to 9).
struct SNMPMarkerSuppliesInfo_ {
    std::string markerIndex;
    std::string colorantIndex;
    std::string supplyClass;
    std::string type;
    std::string description;
    std::string unit;
    std::string maxCapacity;
    std::string level;
};

// Values 1 to 4 of a prtMarkerColorantTable row (columns 2 to 5).
struct SNMPMarkerColorantInfo_ {
    std::string markerIndex;
    std::string role;
    std::string value;
    std::string tonality;
};

class SNMPWalkColorantTableParser : public SNMPWalkParserBase {
public:
    explicit SNMPWalkColorantTableParser(SNMPParser *parser);
    int derive();
    const std::map<int, SNMPMarkerColorantInfo_> &getColorantMap() const { return colorantMap; }

private:
    std::map<int, SNMPMarkerColorantInfo_> colorantMap;
};

// Turns the supplies table into supply records in the NPA numbering.
class SNMPWalkSuppliesTableParser : public SNMPWalkParserBase {
public:
    explicit SNMPWalkSuppliesTableParser(SNMPParser *parser);
    // Appends one new record per supply; the records belong to the list's owner.
    int getSupplyInfo(std::list<supplyInfo_ *> &out) override;
    int deriveDependancies();
    int derive();

    static int mapSNMPtoNPASuppType(int snmpType);
    // Character code of the colour's CMYK initial ('C', 'M', 'Y', else 'K').
    int isCMYK(const std::string &colorantIndex);
    int mapSNMPtoNPAFixedID(const std::string &colorantIndex, int snmpType,
                            const std::string &description);

    int getCharacterSet() const { return characterSet; }
    const std::map<int, SNMPMarkerSuppliesInfo_> &getSupplyMap() const { return supplyMap; }

private:
    std::map<int, SNMPMarkerSuppliesInfo_> supplyMap;
    const std::map<int, SNMPMarkerColorantInfo_> *colorantMap;
    int characterSet;
};

#endif
