// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/RDCColorTypeParser.h"

#include "filter/log/Logger.h"

RDCColorTypeParser::RDCColorTypeParser() : colorType(-1) {}

RDCColorTypeParser::~RDCColorTypeParser() {}

int RDCColorTypeParser::parseData(Data *reply, CommandID id)
{
    Logger log("RDCColorTypeParser", "parseData");
    // The base parse checks the reply and prepares the tree; when it fails, clearData is never
    // reached and the value from the last good reply stays.
    const int result = NPAContainerParser::parseData(reply, id);
    if (result != NPA_PARSE_OK) {
        return result;
    }
    clearData();
    // The walk starts at the root path "1", and finishWalk turns its result into the return value.
    return finishWalk(ParseRDCforColorType("1", treeStart()));
}

int RDCColorTypeParser::ParseRDCforColorType(std::string path, const unsigned char *cursor)
{
    return walkTree(
        path, cursor, "RDCColorTypeParser", "ParseRDCforColorType",
        [](const std::string &childPath) {
            // Only "1.1" and paths containing "1.1.3" are entered, e.g. "1.1.3" itself; a sibling
            // such as "1.2" is not entered.
            return childPath == "1.1" || childPath.find("1.1.3") != std::string::npos;
        },
        [this](const std::string &childPath, int value) {
            // Only the exact path is taken, and if it appears twice the later value wins.
            if (childPath == "1.1.3.5") {
                colorType = value;
            }
        },
        StringRule());
}

int RDCColorTypeParser::getColorDevice(int &out)
{
    // Gives -1 when the last parsed reply had no item 1.1.3.5.
    out = colorType;
    return status;
}

int RDCColorTypeParser::clearData()
{
    colorType = -1;
    return 0;
}
