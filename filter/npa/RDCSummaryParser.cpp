// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/RDCSummaryParser.h"

#include "filter/log/Logger.h"
#include "filter/npa/NPAConstants.h"

RDCSummaryParser::RDCSummaryParser() : unit(-1) {}

RDCSummaryParser::~RDCSummaryParser() {}

int RDCSummaryParser::parseData(Data *reply, CommandID id)
{
    Logger log("RDCSummaryParser", "parseData");
    // Replies shorter than NPA_SUMMARY_MIN_REPLY are rejected before the fixed offset is read, and
    // the earlier unit is kept.
    const int result = checkReply(log, reply, id, NPA_SUMMARY_MIN_REPLY);
    if (result != NPA_PARSE_OK) {
        return result;
    }
    clearData();
    // The value is a big-endian word, so bytes 04 B0 give 4 * 256 + 176 = 1200.
    unit = readWord(log, reply->get(), NPA_SUMMARY_UNIT_OFFSET, "UNIT");
    status = NPA_PARSE_OK;
    return status;
}

int RDCSummaryParser::clearData()
{
    unit = -1;
    return 0;
}

int RDCSummaryParser::getUnit(int &out)
{
    out = unit;
    // Gives -1 until a reply has been parsed.
    return status;
}
