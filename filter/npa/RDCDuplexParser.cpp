// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/RDCDuplexParser.h"

#include "filter/log/Logger.h"

RDCDuplexParser::RDCDuplexParser() : duplex(-1) {}

RDCDuplexParser::~RDCDuplexParser() {}

int RDCDuplexParser::parseData(Data *reply, CommandID id)
{
    Logger log("RDCDuplexParser", "parseData");
    // When the base parse fails, clearData is skipped and the duplex value of the last good reply
    // is kept.
    const int result = NPAContainerParser::parseData(reply, id);
    if (result != NPA_PARSE_OK) {
        return result;
    }
    clearData();
    // The walk starts at the root path "1", and finishWalk turns its result into the return value.
    return finishWalk(ParseRDCforDuplex("1", treeStart()));
}

int RDCDuplexParser::ParseRDCforDuplex(std::string path, const unsigned char *cursor)
{
    return walkTree(
        path, cursor, "RDCDuplexParser", "ParseRDCforDuplex",
        [](const std::string &childPath) {
            // Only "1.2" and paths containing "1.2.4" are entered; "1.1" and its children are not
            // entered.
            return childPath == "1.2" || childPath.find("1.2.4") != std::string::npos;
        },
        [this](const std::string &childPath, int value) {
            // Only the exact path is taken, and if it appears twice the later value wins.
            if (childPath == "1.2.4.1") {
                duplex = value;
            }
        },
        StringRule());
}

int RDCDuplexParser::getDuplex(int &out)
{
    // Gives -1 when the last parsed reply had no item 1.2.4.1.
    out = duplex;
    return status;
}

int RDCDuplexParser::clearData()
{
    duplex = -1;
    return 0;
}
