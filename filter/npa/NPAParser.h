// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_NPAPARSER_H
#define FILTER_NPA_NPAPARSER_H

#include <list>
#include <map>
#include <string>

#include "filter/npa/NPABaseParser.h"
#include "filter/ppd/Parser.h"

// The Parser of NPA replies: routes each reply, by its CommandID, to the
// group of sub-parsers that read it, and each question of the PPD side to the
// sub-parser that knows the answer. Owns every sub-parser.
//
//   CMD_SUPPLY       RDCSupplyParser (uses the RDCGenInfoParser for the code page)
//   CMD_RDC          RDCInputParser, RDCOutputParser, RDCDuplexParser,
//                    RDCColorTypeParser, RDCResolutionParser
//   CMD_RDC_SUMMARY  RDCSummaryParser
//   CMD_RDC_INPUT    RDCInputCmdParser
//   CMD_ROC          ROCParser
//   CMD_RDC_GENINFO  RDCGenInfoParser
class NPAParser : public Parser {
public:
    NPAParser();
    ~NPAParser() override;

    // Runs every sub-parser of the group of `id` in ascending ParserID order
    // and returns the last result; 1 when `id` has no group.
    int parseData(Data *reply, CommandID id) override;
    int getSupplyInfo(std::list<supplyInfo_ *> &out) override;
    int getTrays(std::map<int, std::string> &out) override;
    int getBins(std::map<int, std::string> &out) override;
    int getDuplex(int &out) override;
    int getFLash(int &out) override;
    int getUnit(int &out) override;
    int getFeedLength(int &out) override;
    // A3 class (1) or A4 class (0) from unit and feed length; always -1.
    int getDeviceType(int &out) override;
    int getColorDevice(int &out) override;
    int getDataStream(int &out) override;
    int getFinishers(std::map<int, std::string> &out) override;
    int getResolutions(std::map<int, std::string> &out, int first, int second) override;

    // The sub-parser, or null (logged) when there is none.
    NPABaseParser *getParser(CommandID commandID, ParserID parserID);

    NPAParser(const NPAParser &) = delete;
    NPAParser &operator=(const NPAParser &) = delete;

private:
    void createCommandParserMap();

    std::map<CommandID, std::map<ParserID, NPABaseParser *>> commandParserMap;
};

#endif
