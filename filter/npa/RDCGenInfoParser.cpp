// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/RDCGenInfoParser.h"

#include "filter/log/Logger.h"

RDCGenInfoParser::RDCGenInfoParser() : codePage(0) {}

RDCGenInfoParser::~RDCGenInfoParser() {}

int RDCGenInfoParser::parseData(Data *reply, CommandID id)
{
    Logger log("RDCGenInfoParser", "parseData");
    // When the base parse fails, clearData is skipped, so the code page of the last good reply is
    // kept.
    const int result = NPAContainerParser::parseData(reply, id);
    if (result != NPA_PARSE_OK) {
        return result;
    }
    clearData();
    // The walk starts at the root path "1", and finishWalk turns its result into the return value.
    return finishWalk(ParseRDCforGenInfo("1", treeStart()));
}

int RDCGenInfoParser::ParseRDCforGenInfo(std::string path, const unsigned char *cursor)
{
    return walkTree(
        path, cursor, "RDCGenInfoParser", "ParseRDCforGenInfo",
        [](const std::string &childPath) {
            // Only "1.1" and paths containing "1.1.1" are entered.
            return childPath == "1.1" || childPath.find("1.1.1") != std::string::npos;
        },
        [this](const std::string &childPath, int value) {
            // Only the exact path is taken, and if it appears twice the later value wins.
            if (childPath == "1.1.1.1") {
                codePage = value;
            }
        },
        StringRule());
}

int RDCGenInfoParser::getSNMPCodePage(int &out)
{
    Logger log("RDCGenInfoParser", "getSNMPCodePage");
    // Gives 0 when no code page was found; RDCSupplyParser calls this to convert supply names.
    out = codePage;
    log.Log("Code Page =%d", codePage);
    return status;
}

int RDCGenInfoParser::clearData()
{
    codePage = 0;
    return 0;
}
