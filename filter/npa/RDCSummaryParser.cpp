#include "filter/npa/RDCSummaryParser.h"

#include <cstdio>

#include "filter/log/Logger.h"
#include "filter/npa/NPAConstants.h"

RDCSummaryParser::RDCSummaryParser() : unit(-1) {}

RDCSummaryParser::~RDCSummaryParser() {}

int RDCSummaryParser::parseData(Data* reply, CommandID id)
{
    Logger log("RDCSummaryParser", "parseData");
    if (reply != nullptr && reply->size() < NPA_SUMMARY_MIN_REPLY) {
        log.Log("error =%s", "INSUFFICIENT_NPA_DATA_ERROR");
        return INSUFFICIENT_NPA_DATA_ERROR;
    }
    const int result = NPABaseParser::parseData(reply, id);
    if (result != NPA_PARSE_OK) {
        return result;
    }
    clearData();
    const unsigned char* bytes = reply->get();
    unit = HexStrToLong(bytes, NPA_SUMMARY_UNIT_OFFSET, 2);
    char hex[5];
    std::snprintf(hex, sizeof(hex), "%02X%02X", bytes[NPA_SUMMARY_UNIT_OFFSET], bytes[NPA_SUMMARY_UNIT_OFFSET + 1]);
    log.Log("Hex Val - %s, UNIT - %d", hex, unit);
    status = NPA_PARSE_OK;
    return status;
}

int RDCSummaryParser::clearData()
{
    unit = -1;
    return 0;
}

int RDCSummaryParser::getUnit(int& out)
{
    out = unit;
    return status;
}
