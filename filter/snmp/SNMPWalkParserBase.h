// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_SNMP_SNMPWALKPARSERBASE_H
#define FILTER_SNMP_SNMPWALKPARSERBASE_H

#include <map>
#include <string>
#include <vector>

#include "filter/snmp/SNMPParserBase.h"

// Turns walk text ("OID=value" lines) into rows: the row key is the last arc
// of the OID, and a row's values are the values of all its lines in walk
// order (so value n of a row is its n-th present column).
// Every question a subclass does not answer gives -1.
class SNMPWalkParserBase : public SNMPParserBase {
public:
    typedef std::vector<std::string> Values;
    typedef std::map<int, Values> Rows;

    explicit SNMPWalkParserBase(SNMPParser *parser) : SNMPParserBase(parser), derived(false) {}
    ~SNMPWalkParserBase() override {}

    // 0 after taking the text in (also when it held no usable line); -1 for
    // a null buffer.
    int parseData(Data *response, CommandID id) override;
    int getFixedIDOptionMap(const std::map<std::string, int> &nameMap,
                            std::map<int, std::string> &out) override;
    int getResolutions(std::map<int, std::string> &out, int colorDevice, int dataStream) override;
    int isFlashInstalled() override { return -1; }
    int isA3Printer() override { return -1; }
    int isColorDevice() override { return -1; }
    int getPostScriptPosition() override { return -1; }
    int isDuplexerInstalled() override { return -1; }
    int getSupplyInfo(std::list<supplyInfo_ *> &out) override;

    int insertSNMPResponse(int key, const std::string &value);
    const Rows &getsnmpOIDResponse() const { return rows; }
    const std::string &getSnmpCmdOID() const { return snmpCmdOID; }
    bool isDerived() const { return derived; }

    // Marks the facts as computed.
    int derive();

    // Value n (1-based) of a row, or an empty text when the row has fewer.
    static std::string value(const Values &row, size_t n);
    // A text read as a decimal number the way strtol does (leading blanks,
    // sign, digits; 0 when there are none), clamped to the int range.
    static int toInt(const std::string &text);

protected:
    void setSnmpCmdOID(const std::string &oid) { snmpCmdOID = oid; }

    std::string snmpCmdOID;
    Rows rows;
    bool derived;
};

#endif
