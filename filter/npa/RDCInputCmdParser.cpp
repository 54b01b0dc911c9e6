// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/RDCInputCmdParser.h"

#include "filter/log/Logger.h"
#include "filter/npa/NPAConstants.h"

RDCInputCmdParser::RDCInputCmdParser() : feedLength(-1) {}

RDCInputCmdParser::~RDCInputCmdParser() {}

int RDCInputCmdParser::parseData(Data *reply, CommandID id)
{
    Logger log("RDCInputCmdParser", "parseData");
    // Replies shorter than NPA_INPUT_MIN_REPLY are rejected before any byte is read, so the fixed
    // offset below lies inside the reply.
    const int result = checkReply(log, reply, id, NPA_INPUT_MIN_REPLY);
    if (result != NPA_PARSE_OK) {
        return result;
    }
    clearData();
    // The value is a big-endian word, e.g. bytes 01 2C give 1 * 256 + 44 = 300.
    feedLength = readWord(log, reply->get(), NPA_INPUT_FEEDLEN_OFFSET, "FEEDLEN");
    status = NPA_PARSE_OK;
    return status;
}

int RDCInputCmdParser::clearData()
{
    feedLength = -1;
    return 0;
}

int RDCInputCmdParser::getFeedLength(int &out)
{
    out = feedLength;
    // Gives -1 until a reply has been parsed.
    return status;
}
