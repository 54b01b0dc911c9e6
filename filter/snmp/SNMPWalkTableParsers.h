// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_SNMP_SNMPWALKTABLEPARSERS_H
#define FILTER_SNMP_SNMPWALKTABLEPARSERS_H

#include <map>
#include <string>
#include <vector>

#include "filter/snmp/SNMPWalkParserBase.h"

// The configuration table parsers. Each derives its fact from its rows at
// the first question and keeps it; an empty table gives 0 (not -1).

// prtMediaPathType of device 1: duplex unit installed.
class SNMPWalkMediaPathTypeTableParser : public SNMPWalkParserBase {
public:
    explicit SNMPWalkMediaPathTypeTableParser(SNMPParser *parser);
    int isDuplexerInstalled() override;
    int derive();

private:
    int duplexInstalled;
};

// Input and output names: a list of names matched against a name map.
class SNMPWalkNameListTableParser : public SNMPWalkParserBase {
public:
    // Adds out[ID] = name for every listed name found in `nameMap`; result:
    // the number of names matched, -1 on an exception.
    int getFixedIDOptionMap(const std::map<std::string, int> &nameMap,
                            std::map<int, std::string> &out) override;
    int derive();
    const std::vector<std::string> &getNames() const { return names; }

protected:
    explicit SNMPWalkNameListTableParser(SNMPParser *parser) : SNMPWalkParserBase(parser) {}

private:
    std::vector<std::string> names;
};

class SNMPWalkOutputNameTableParser : public SNMPWalkNameListTableParser {
public:
    explicit SNMPWalkOutputNameTableParser(SNMPParser *parser);
};

class SNMPWalkInputMediaNameTableParser : public SNMPWalkNameListTableParser {
public:
    explicit SNMPWalkInputMediaNameTableParser(SNMPParser *parser);
};

struct SNMPHwInventoryInfo_ {
    int type = 0;
    std::string description;
};

// The maker's private hardware inventory: finishers.
class SNMPWalkHWInventoryTableParser : public SNMPWalkParserBase {
public:
    explicit SNMPWalkHWInventoryTableParser(SNMPParser *parser);
    // Replaces `out` by the finishers found (when there are any); 0.
    int getFixedIDOptionMap(const std::map<std::string, int> &nameMap,
                            std::map<int, std::string> &out) override;
    int derive();
    void setFinishingFeature(const std::string &description);
    const std::map<int, std::string> &getFinisherMap() const { return finisherMap; }

private:
    std::map<int, SNMPHwInventoryInfo_> inventory;
    std::map<int, std::string> finisherMap;
};

// hrStorageTable: flash memory installed.
class SNMPWalkHRStorageTableParser : public SNMPWalkParserBase {
public:
    explicit SNMPWalkHRStorageTableParser(SNMPParser *parser);
    int isFlashInstalled() override;
    int derive();

private:
    int flashInstalled;
};

// Maximum cross-feed size of paper path 1: A3 capable.
class SNMPWalkA3OrA4DeviceTableParser : public SNMPWalkParserBase {
public:
    explicit SNMPWalkA3OrA4DeviceTableParser(SNMPParser *parser);
    int isA3Printer() override;
    int derive();

private:
    int a3Capable;
};

// Supply descriptions: colour device.
class SNMPWalkColorDeviceTableParser : public SNMPWalkParserBase {
public:
    explicit SNMPWalkColorDeviceTableParser(SNMPParser *parser);
    int isColorDevice() override;
    int derive();

private:
    int colorDevice;
};

// Interpreter descriptions: position of the PostScript interpreter.
class SNMPWalkSupportedDataStreamListTableParser : public SNMPWalkParserBase {
public:
    explicit SNMPWalkSupportedDataStreamListTableParser(SNMPParser *parser);
    int getPostScriptPosition() override;
    int derive();

private:
    int postScriptPosition;
};

// Interpreter feed addressability: the resolutions of the PostScript interpreter.
class SNMPWalkSupportedResolutionListTableParser : public SNMPWalkParserBase {
public:
    explicit SNMPWalkSupportedResolutionListTableParser(SNMPParser *parser);
    int getResolutions(std::map<int, std::string> &out, int colorDevice, int dataStream) override;
    int derive(int position);
    int getMaxResolution() const { return maxResolution; }

private:
    int maxResolution;
};

struct SNMPLocalizationInfo_ {
    std::string language;
    std::string country;
    int characterSet = 0;
};

// prtLocalizationTable.
class SNMPWalkLocalizationTableParser : public SNMPWalkParserBase {
public:
    explicit SNMPWalkLocalizationTableParser(SNMPParser *parser);
    int derive();
    std::map<int, SNMPLocalizationInfo_> mapSNMPLocalizationInfo;
};

// prtGeneralTable: character set of the current localization.
class SNMPWalkGeneralTableParser : public SNMPWalkParserBase {
public:
    explicit SNMPWalkGeneralTableParser(SNMPParser *parser);
    int deriveDependancies();
    int derive();
    int getCurrentLocalization() const { return m_currentLocalization; }

private:
    int m_currentLocalization;
    const std::map<int, SNMPLocalizationInfo_> *localizationMap;
};

#endif
