// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/ROCParser.h"

#include <cctype>
#include <cstdlib>

#include "filter/log/Logger.h"
#include "filter/npa/NPAConstants.h"

ROCParser::ROCParser() {}

ROCParser::~ROCParser() {}

int ROCParser::parseData(Data *reply, CommandID id)
{
    Logger log("ROCParser", "parseData");
    // Replies shorter than NPA_ROC_MIN_REPLY are rejected before the count byte is read.
    const int result = checkReply(log, reply, id, NPA_ROC_MIN_REPLY);
    if (result != NPA_PARSE_OK) {
        return result;
    }
    clearData();
    const unsigned char *bytes = reply->get();
    const int size = reply->size();
    const int announced = bytes[NPA_ROC_COUNT_OFFSET];
    log.Log("Number Of option =%d", announced);
    // A reply that announces no options succeeds with nothing added.
    if (announced == 0) {
        status = NPA_PARSE_OK;
        return status;
    }
    // The length byte and the text it announces must both lie in the reply.
    const int length = size > NPA_ROC_LENGTH_OFFSET ? bytes[NPA_ROC_LENGTH_OFFSET] : -1;
    // For example, a length byte of 10 needs NPA_ROC_TEXT_OFFSET + 10 bytes in the reply; a
    // shorter reply fails with INSUFFICIENT_NPA_DATA_ERROR.
    if (length < 0 || NPA_ROC_TEXT_OFFSET + length > size) {
        log.Log("Option text of %d bytes does not fit in a reply of %d bytes", length, size);
        log.Log("error =%s", "INSUFFICIENT_NPA_DATA_ERROR");
        status = INSUFFICIENT_NPA_DATA_ERROR;
        return status;
    }
    try {
        for (int i = 0; i < announced; ++i) {
            log.Log("Length of String =%d", length);
            std::map<std::string, long> option;
            parseOptionText(bytes + NPA_ROC_TEXT_OFFSET, length, option);
            options.push_back(option);
        }
        status = NPA_PARSE_OK;
    } catch (const std::exception &) {
        // Any exception raised while parsing is reported as status -1.
        status = -1;
    }
    return status;
}

void ROCParser::parseOptionText(const unsigned char *text, int length,
                                std::map<std::string, long> &option)
{
    Logger log("ROCParser", "parseOptionText");
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    int pos = 0;
    // The text has the form NAME:VALUE;NAME:VALUE. For example, "A: 5; B:7" gives A = 5 and B = 7.
    while (pos < length) {
        // NAME up to ":"; a text without one more pair ends here.
        int colon = pos;
        while (colon < length && text[colon] != ':') {
            ++colon;
        }
        // A trailing fragment with no colon is ignored and ends the loop.
        if (colon >= length) {
            break;
        }
        // The name is taken exactly as written, so "A :1" is stored under "A " with its space.
        const std::string name(reinterpret_cast<const char *>(text + pos), colon - pos);
        pos = colon + 1;
        while (pos < length && isSpace(text[pos])) {
            ++pos;
        }
        // VALUE up to ";" or the end of the text.
        int end = pos;
        while (end < length && text[end] != ';') {
            ++end;
        }
        const std::string valueText(reinterpret_cast<const char *>(text + pos), end - pos);
        // strtol stops at the first character that is not a digit, so a value with no digits
        // becomes 0.
        const long value = std::strtol(valueText.c_str(), nullptr, 10);
        // When a name repeats, the later value replaces the earlier one.
        option[name] = value;
        log.Log("Key String =%s and Value=%ld", name.c_str(), value);
        pos = end + 1;
        // Spaces and NUL padding after each ";" are skipped before the next name.
        while (pos < length && (isSpace(text[pos]) || text[pos] == '\0')) {
            ++pos;
        }
    }
}

int ROCParser::clearData()
{
    return 0;
}

int ROCParser::getFLash(int &out)
{
    // out is set to 1 only when some option carries the flash key; otherwise it keeps the caller's
    // value, so the caller must preset it.
    for (const auto &option : options) {
        if (option.count(FLASH_OPTION_KEY) != 0) {
            out = 1;
            break;
        }
    }
    return status;
}
