// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/NPAParser.h"

#include "filter/log/Logger.h"
#include "filter/npa/RDCColorTypeParser.h"
#include "filter/npa/RDCDuplexParser.h"
#include "filter/npa/RDCGenInfoParser.h"
#include "filter/npa/RDCInputCmdParser.h"
#include "filter/npa/RDCInputParser.h"
#include "filter/npa/RDCOutputParser.h"
#include "filter/npa/RDCResolutionParser.h"
#include "filter/npa/RDCSummaryParser.h"
#include "filter/npa/RDCSupplyParser.h"
#include "filter/npa/ROCParser.h"

NPAParser::NPAParser()
{
    createCommandParserMap();
}

// Each sub-parser pointer is stored in exactly one slot, so this deletes each one once. The supply
// parser only borrows the general-info parser and does not own it.
NPAParser::~NPAParser()
{
    for (auto &group : commandParserMap) {
        for (auto &entry : group.second) {
            delete entry.second;
        }
    }
}

void NPAParser::createCommandParserMap()
{
    // The general-info parser is created first because the supply parser is built with its
    // pointer.
    RDCGenInfoParser *genInfo = new RDCGenInfoParser();
    commandParserMap[CMD_RDC_GENINFO][PARSER_RDC_GENINFO] = genInfo;
    commandParserMap[CMD_SUPPLY][PARSER_RDC_SUPPLY] = new RDCSupplyParser(genInfo);

    // This operator[] creates the CMD_RDC group, and the reference then fills it in place.
    auto &rdc = commandParserMap[CMD_RDC];
    rdc[PARSER_RDC_INPUT] = new RDCInputParser();
    rdc[PARSER_RDC_OUTPUT] = new RDCOutputParser();
    rdc[PARSER_RDC_DUPLEX] = new RDCDuplexParser();
    rdc[PARSER_RDC_COLORTYPE] = new RDCColorTypeParser();
    rdc[PARSER_RDC_RESOLUTION] = new RDCResolutionParser();

    commandParserMap[CMD_RDC_SUMMARY][PARSER_RDC_SUMMARY] = new RDCSummaryParser();
    commandParserMap[CMD_RDC_INPUT][PARSER_RDC_INPUTCMD] = new RDCInputCmdParser();
    commandParserMap[CMD_ROC][PARSER_ROC] = new ROCParser();
}

int NPAParser::parseData(Data *reply, CommandID id)
{
    Logger log("NPAParser", "parseData");
    // A null reply is still passed to the sub-parsers; only the logging is skipped.
    if (reply != nullptr) {
        log.LogData(reply->get(), reply->size());
    }
    auto group = commandParserMap.find(id);
    if (group == commandParserMap.end()) {
        log.Log("error =%s", "NPA_DATA_RESPONSE_ERROR");
        return NPA_DATA_RESPONSE_ERROR;
    }
    int result = NPA_DATA_RESPONSE_ERROR;
    // Every sub-parser in the group reads the same reply, and each result overwrites the previous
    // one. An earlier failure is therefore hidden when a later sub-parser succeeds.
    for (auto &entry : group->second) {
        result = entry.second->parseData(reply, id);
    }
    return result;
}

NPABaseParser *NPAParser::getParser(CommandID commandID, ParserID parserID)
{
    Logger log("NPAParser", "getParser");
    // find is used instead of operator[], so looking up a missing command adds no empty group to
    // the map.
    auto group = commandParserMap.find(commandID);
    if (group != commandParserMap.end()) {
        auto entry = group->second.find(parserID);
        if (entry != group->second.end() && entry->second != nullptr) {
            return entry->second;
        }
    }
    log.Log("error = %s", "NO_NPA_PARSER_AVAILABLE");
    return nullptr;
}

int NPAParser::getSupplyInfo(std::list<supplyInfo_ *> &out)
{
    NPABaseParser *parser = getParser(CMD_SUPPLY, PARSER_RDC_SUPPLY);
    return parser != nullptr ? parser->getSupplyInfo(out) : NO_NPA_PARSER_AVAILABLE;
}

int NPAParser::getTrays(std::map<int, std::string> &out)
{
    NPABaseParser *parser = getParser(CMD_RDC, PARSER_RDC_INPUT);
    return parser != nullptr ? parser->getTrays(out) : NO_NPA_PARSER_AVAILABLE;
}

int NPAParser::getBins(std::map<int, std::string> &out)
{
    NPABaseParser *parser = getParser(CMD_RDC, PARSER_RDC_OUTPUT);
    return parser != nullptr ? parser->getBins(out) : NO_NPA_PARSER_AVAILABLE;
}

// Finishers come from the same output sub-parser as the bins, because one CMD_RDC reply carries
// both.
int NPAParser::getFinishers(std::map<int, std::string> &out)
{
    NPABaseParser *parser = getParser(CMD_RDC, PARSER_RDC_OUTPUT);
    return parser != nullptr ? parser->getFinishers(out) : NO_NPA_PARSER_AVAILABLE;
}

int NPAParser::getDuplex(int &out)
{
    NPABaseParser *parser = getParser(CMD_RDC, PARSER_RDC_DUPLEX);
    return parser != nullptr ? parser->getDuplex(out) : NO_NPA_PARSER_AVAILABLE;
}

int NPAParser::getColorDevice(int &out)
{
    NPABaseParser *parser = getParser(CMD_RDC, PARSER_RDC_COLORTYPE);
    const int result = parser != nullptr ? parser->getColorDevice(out) : NO_NPA_PARSER_AVAILABLE;
    // Any colour value above 1 is clamped to 1, so 3 becomes 1 and callers only ever see 0 or 1.
    if (result != NPA_NOT_PARSED && out > 1) {
        out = 1;
    }
    return result;
}

int NPAParser::getResolutions(std::map<int, std::string> &out, int first, int /*second*/)
{
    NPABaseParser *parser = getParser(CMD_RDC, PARSER_RDC_RESOLUTION);
    // The second bound is ignored; the sub-parser always receives -1.
    return parser != nullptr ? parser->getResolutions(out, first, -1) : NO_NPA_PARSER_AVAILABLE;
}

int NPAParser::getFLash(int &out)
{
    NPABaseParser *parser = getParser(CMD_ROC, PARSER_ROC);
    return parser != nullptr ? parser->getFLash(out) : NO_NPA_PARSER_AVAILABLE;
}

int NPAParser::getUnit(int &out)
{
    NPABaseParser *parser = getParser(CMD_RDC_SUMMARY, PARSER_RDC_SUMMARY);
    return parser != nullptr ? parser->getUnit(out) : NO_NPA_PARSER_AVAILABLE;
}

int NPAParser::getFeedLength(int &out)
{
    Logger log("NPAParser", "getFeedLength");
    NPABaseParser *parser = getParser(CMD_RDC_INPUT, PARSER_RDC_INPUTCMD);
    const int result = parser != nullptr ? parser->getFeedLength(out) : NO_NPA_PARSER_AVAILABLE;
    // The log shows out whatever the result, so after a failure it prints the caller's earlier
    // value.
    log.Log("FEED LENGTH = %d", out);
    return result;
}

int NPAParser::getDataStream(int & /*out*/)
{
    // No sub-parser answers data-stream questions, so this always reports that none is available.
    return NO_NPA_PARSER_AVAILABLE;
}

int NPAParser::getDeviceType(int &out)
{
    Logger log("NPAParser", "getDeviceType");
    int unit = 0;
    int feedLength = 0;
    int result = NPA_NOT_PARSED;
    // The && short-circuits, so the feed length is not asked for when the unit query fails.
    if (getUnit(unit) == NPA_PARSE_OK && getFeedLength(feedLength) == NPA_PARSE_OK) {
        // A unit or feed length that is unknown (failed reply: -1) or zero
        // gives no device type rather than a made-up one.
        if (unit > 0 && feedLength >= 0) {
            // Integer arithmetic throughout. With unit 600 and feed length 2520, 252000 / 600
            // gives 420, which is at most 900, so the result is 0.
            int length = feedLength * 100 / unit;
            log.Log("RESULT DEVICE FLATBED LENGTH = %d", length);
            // A length above 2000 is divided by 3 before the threshold is applied; for example,
            // 2400 becomes 800 and so gives 0.
            if (length > 2000) {
                length /= 3;
            }
            out = length <= 900 ? 0 : 1;
            result = NPA_PARSE_OK;
        }
    }
    log.Log("UNIT IN DEVICE TYPE - %d", unit);
    // Only a type worked out from both replies is a fact to report.
    return result;
}
