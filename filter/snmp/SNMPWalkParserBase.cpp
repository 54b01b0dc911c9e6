// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/snmp/SNMPWalkParserBase.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "filter/log/Logger.h"

int SNMPWalkParserBase::parseData(Data *response, CommandID /*id*/)
{
    Logger logger("SNMPWalkParserBase", "parseData");
    if (response == nullptr) {
        return -1;
    }
    std::string text;
    if (response->get() != nullptr && response->size() > 0) {
        const char *bytes = reinterpret_cast<const char *>(response->get());
        size_t size = static_cast<size_t>(response->size());
        // The text ends at the first NUL byte, so any bytes after one are ignored.
        const void *nul = std::memchr(bytes, 0, size);
        text.assign(bytes,
                    nul ? static_cast<size_t>(static_cast<const char *>(nul) - bytes) : size);
    }
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type nl = text.find('\n', start);
        if (nl == std::string::npos) {
            nl = text.size();
        }
        const std::string line = text.substr(start, nl - start);
        start = nl + 1;

        std::string::size_type eq = line.find('=');
        // Lines without '=' are dropped without a log, and so are lines whose OID part has no dot.
        if (line.empty() || eq == std::string::npos) {
            continue;
        }
        const std::string oid = line.substr(0, eq);
        std::string::size_type dot = oid.rfind('.');
        if (dot == std::string::npos) {
            continue;
        }
        const std::string arc = oid.substr(dot + 1);
        errno = 0;
        // A last arc with no digits reads as 0 and lands in row 0, because strtol returns 0
        // without setting errno.
        long key = std::strtol(arc.c_str(), nullptr, 10);
        if (errno == ERANGE || key > INT_MAX || key < INT_MIN) {
            logger.Log("Row key out of range in %s", oid.c_str());
            continue;
        }
        insertSNMPResponse(static_cast<int>(key), line.substr(eq + 1));
    }
    // The result is success even when no line was usable; only a null buffer fails.
    parseStatus = 0;
    return 0;
}

int SNMPWalkParserBase::insertSNMPResponse(int key, const std::string &text)
{
    // A repeated key appends, so each column of a walk adds one value to its row in arrival order.
    rows[key].push_back(text);
    return 0;
}

int SNMPWalkParserBase::getFixedIDOptionMap(const std::map<std::string, int> &,
                                            std::map<int, std::string> &)
{
    return -1;
}

int SNMPWalkParserBase::getResolutions(std::map<int, std::string> &, int, int)
{
    return -1;
}

int SNMPWalkParserBase::getSupplyInfo(std::list<supplyInfo_ *> &)
{
    return -1;
}

int SNMPWalkParserBase::derive()
{
    derived = true;
    return 0;
}

std::string SNMPWalkParserBase::value(const Values &row, size_t n)
{
    // n is 1-based: n of 0 or beyond the row's size gives empty text instead of an index error.
    if (n == 0 || n > row.size()) {
        return std::string();
    }
    return row[n - 1];
}

int SNMPWalkParserBase::toInt(const std::string &text)
{
    errno = 0;
    long v = std::strtol(text.c_str(), nullptr, 10);
    // On overflow strtol already returns LONG_MAX or LONG_MIN, and these clamp to INT_MAX or
    // INT_MIN here.
    if (v > INT_MAX) {
        return INT_MAX;
    }
    if (v < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(v);
}
