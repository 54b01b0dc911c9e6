#include "filter/npa/RDCInputCmdParser.h"

#include <cstdio>

#include "filter/log/Logger.h"
#include "filter/npa/NPAConstants.h"

RDCInputCmdParser::RDCInputCmdParser() : feedLength(-1) {}

RDCInputCmdParser::~RDCInputCmdParser() {}

int RDCInputCmdParser::parseData(Data* reply, CommandID id)
{
    Logger log("RDCInputCmdParser", "parseData");
    if (reply != nullptr && reply->size() < NPA_INPUT_MIN_REPLY) {
        log.Log("error =%s", "INSUFFICIENT_NPA_DATA_ERROR");
        return INSUFFICIENT_NPA_DATA_ERROR;
    }
    const int result = NPABaseParser::parseData(reply, id);
    if (result != NPA_PARSE_OK) {
        return result;
    }
    clearData();
    const unsigned char* bytes = reply->get();
    feedLength = HexStrToLong(bytes, NPA_INPUT_FEEDLEN_OFFSET, 2);
    char hex[5];
    std::snprintf(hex, sizeof(hex), "%02X%02X", bytes[NPA_INPUT_FEEDLEN_OFFSET], bytes[NPA_INPUT_FEEDLEN_OFFSET + 1]);
    log.Log("Hex Val - %s, FEEDLEN - %d", hex, feedLength);
    status = NPA_PARSE_OK;
    return status;
}

int RDCInputCmdParser::clearData()
{
    feedLength = -1;
    return 0;
}

int RDCInputCmdParser::getFeedLength(int& out)
{
    out = feedLength;
    return status;
}
