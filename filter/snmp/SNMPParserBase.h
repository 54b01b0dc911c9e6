// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_SNMP_SNMPPARSERBASE_H
#define FILTER_SNMP_SNMPPARSERBASE_H

#include <list>
#include <map>
#include <string>

#include "filter/Data.h"
#include "filter/Types.h"

class SNMPParser;

// Base of the per-table parsers that SNMPParser keeps, one per CommandID.
class SNMPParserBase {
public:
    // getParseStatus reports 14 until a subclass changes parseStatus; owner is borrowed and never
    // deleted here.
    explicit SNMPParserBase(SNMPParser *parser) : parseStatus(14), owner(parser) {}
    virtual ~SNMPParserBase() {}

    virtual int parseData(Data *response, CommandID id) = 0;
    virtual int getFixedIDOptionMap(const std::map<std::string, int> &nameMap,
                                    std::map<int, std::string> &out) = 0;
    virtual int getResolutions(std::map<int, std::string> &out, int colorDevice,
                               int dataStream) = 0;
    // SNMPParser::askInt calls these through a member pointer and hands the returned int to its
    // caller as out.
    virtual int isFlashInstalled() = 0;
    virtual int isA3Printer() = 0;
    virtual int isColorDevice() = 0;
    virtual int getPostScriptPosition() = 0;
    virtual int isDuplexerInstalled() = 0;
    // SNMPParser::getSupplyInfo wraps each record in a unique_ptr, so every record must be a
    // single object made with new.
    virtual int getSupplyInfo(std::list<supplyInfo_ *> &out) = 0;

    int getParseStatus() const { return parseStatus; }

    SNMPParserBase(const SNMPParserBase &) = delete;
    SNMPParserBase &operator=(const SNMPParserBase &) = delete;

protected:
    int parseStatus;
    SNMPParser *owner;  // borrowed; lets table parsers reach each other
};

#endif
