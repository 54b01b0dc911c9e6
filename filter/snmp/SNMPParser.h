// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_SNMP_SNMPPARSER_H
#define FILTER_SNMP_SNMPPARSER_H

#include <list>
#include <map>
#include <memory>
#include <vector>
#include <string>

#include "filter/ppd/Parser.h"

class SNMPParserBase;

// The Parser of the SNMP protocol: keeps one table parser per walked table
// (CommandID) and answers the device-fact questions from them.
//
// Every question returns the status of the last table taken in (14 before
// any); it asks its table parser only when that status is 0.
class SNMPParser : public Parser {
public:
    SNMPParser();
    ~SNMPParser() override;

    // Always -1; the status of the table parse is kept for the questions.
    int parseData(Data *reply, CommandID id) override;
    int getSupplyInfo(std::list<supplyInfo_ *> &out) override;
    int getTrays(std::map<int, std::string> &out) override;
    int getBins(std::map<int, std::string> &out) override;
    int getDuplex(int &out) override;
    int getFLash(int &out) override;
    int getUnit(int &out) override;
    int getFeedLength(int &out) override;
    int getDeviceType(int &out) override;
    int getColorDevice(int &out) override;
    int getDataStream(int &out) override;
    int getFinishers(std::map<int, std::string> &out) override;
    // colorDevice: 1 for a colour device; dataStream: the PostScript
    // interpreter position whose resolution counts.
    int getResolutions(std::map<int, std::string> &out, int colorDevice, int dataStream) override;

    SNMPParserBase *getSNMPParser(CommandID id);
    // Registers (or replaces, deleting the old one) a table parser; -1 for null.
    int putSNMPParser(CommandID id, SNMPParserBase *parser);

    int getStatus() const { return status; }
    const std::map<std::string, int> &getTrayNameMap() const { return trayNameMap; }
    const std::map<std::string, int> &getBinNameMap() const { return binNameMap; }
    const std::map<std::string, int> &getFinisherNameMap() const { return finisherNameMap; }

    SNMPParser(const SNMPParser &) = delete;
    SNMPParser &operator=(const SNMPParser &) = delete;

private:
    int askInt(CommandID id, int (SNMPParserBase::*question)(), const char *logFormat,
               const char *function, int &out);
    int askMap(CommandID id, const std::map<std::string, int> &names, const char *function,
               std::map<int, std::string> &out);

    std::map<std::string, int> trayNameMap;
    std::map<std::string, int> binNameMap;
    std::map<std::string, int> finisherNameMap;
    int status;
    std::map<CommandID, SNMPParserBase *> parserMap;
    // Supply records handed out by getSupplyInfo stay ours, as the NPA
    // parser's do: callers borrow them for the parser's lifetime.
    std::vector<std::unique_ptr<supplyInfo_>> supplies;
};

#endif
