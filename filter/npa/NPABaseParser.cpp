// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/NPABaseParser.h"

#include <cstdio>

#include "filter/log/Logger.h"
#include "filter/npa/NPAConstants.h"

// status stays NPA_NOT_PARSED until a check fails. A successful parseData does not reset it, so an
// earlier error stays visible through getStatus.
NPABaseParser::NPABaseParser() : status(NPA_NOT_PARSED) {}

NPABaseParser::~NPABaseParser() {}

int NPABaseParser::parseData(Data *reply, CommandID /*id*/)
{
    Logger log("NPABaseParser", "parseData");
    if (reply == nullptr) {
        log.Log("error =%s", "NPA_DATA_RESPONSE_ERROR");
        status = NPA_DATA_RESPONSE_ERROR;
        return status;
    }
    const int size = reply->size();
    const unsigned char *bytes = reply->get();
    // A zero or negative size and a null byte pointer are both treated as an empty reply.
    if (size <= 0 || bytes == nullptr) {
        log.Log("error =%s", "NPA_DATA_BUFFER_ERROR");
        status = NPA_DATA_BUFFER_ERROR;
        return status;
    }
    // The length field needs bytes 1 and 2; a shorter reply cannot be a packet.
    if (size < NPA_MIN_PACKET_SIZE || bytes[0] != NPA_SOP_BYTE ||
        HexStrToLong(bytes, 1, 2) != size - 3) {
        // Example: a 10-byte reply passes only if it starts with A5 and bytes 1-2 read 00 07,
        // since 10 - 3 is 7.
        log.Log("error =%s", "INVALID_RESPONSE_DATA_ERROR");
        status = INVALID_RESPONSE_DATA_ERROR;
        return status;
    }
    return NPA_PARSE_OK;
}

int NPABaseParser::getSupplyInfo(std::list<supplyInfo_ *> &)
{
    return NO_NPA_PARSER_AVAILABLE;
}
int NPABaseParser::getTrays(std::map<int, std::string> &)
{
    return NO_NPA_PARSER_AVAILABLE;
}
int NPABaseParser::getBins(std::map<int, std::string> &)
{
    return NO_NPA_PARSER_AVAILABLE;
}
int NPABaseParser::getDuplex(int &)
{
    return NO_NPA_PARSER_AVAILABLE;
}
int NPABaseParser::getFLash(int &)
{
    return NO_NPA_PARSER_AVAILABLE;
}
int NPABaseParser::getDeviceType(int &)
{
    return NO_NPA_PARSER_AVAILABLE;
}
int NPABaseParser::getColorDevice(int &)
{
    return NO_NPA_PARSER_AVAILABLE;
}
int NPABaseParser::getDataStream(int &)
{
    return NO_NPA_PARSER_AVAILABLE;
}
int NPABaseParser::getFinishers(std::map<int, std::string> &)
{
    return NO_NPA_PARSER_AVAILABLE;
}
int NPABaseParser::getResolutions(std::map<int, std::string> &, int, int)
{
    return NO_NPA_PARSER_AVAILABLE;
}
int NPABaseParser::getSNMPCodePage(int &)
{
    return NO_NPA_PARSER_AVAILABLE;
}
int NPABaseParser::getUnit(int &)
{
    return NO_NPA_PARSER_AVAILABLE;
}
int NPABaseParser::getFeedLength(int &)
{
    return NO_NPA_PARSER_AVAILABLE;
}

int NPABaseParser::checkReply(Logger &log, Data *reply, CommandID id, int minSize)
{
    // A null reply skips the size check and reaches parseData, which reports
    // NPA_DATA_RESPONSE_ERROR. A too-short reply returns its error without setting status.
    if (reply != nullptr && reply->size() < minSize) {
        log.Log("error =%s", "INSUFFICIENT_NPA_DATA_ERROR");
        return INSUFFICIENT_NPA_DATA_ERROR;
    }
    // Called by qualified name, so a subclass's own parseData override is not run from here.
    return NPABaseParser::parseData(reply, id);
}

int NPABaseParser::readWord(Logger &log, const unsigned char *bytes, int offset, const char *name)
{
    const int value = HexStrToLong(bytes, offset, 2);
    char hex[5];
    // Four hex digits and a terminator fill hex[5]; bytes 01 2C log as "012C" and return 300.
    std::snprintf(hex, sizeof(hex), "%02X%02X", bytes[offset], bytes[offset + 1]);
    log.Log("Hex Val - %s, %s - %d", hex, name, value);
    return value;
}

int NPABaseParser::HexStrToLong(const unsigned char *bytes, int offset, int count)
{
    // Unsigned accumulation: widths above 4 bytes keep the low 32 bits instead
    // of overflowing a signed number.
    unsigned int value = 0;
    for (int i = 0; i < count; ++i) {
        // Each byte shifts the total up by 8 bits: bytes 00 07 at offset 1 with count 2 give 7.
        value = (value << 8) | bytes[offset + i];
    }
    return static_cast<int>(value);
}
