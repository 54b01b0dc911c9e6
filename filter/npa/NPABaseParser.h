// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_NPABASEPARSER_H
#define FILTER_NPA_NPABASEPARSER_H

#include <list>
#include <map>
#include <string>

#include "filter/Data.h"
#include "filter/Types.h"

class Logger;

// Base of every NPA reply sub-parser.
//
// Every reply handed to a sub-parser is one joined NPA packet:
//
//   byte 0      A5 (start of packet)
//   bytes 1-2   big-endian length of the rest of the packet (= total size - 3)
//   byte 3      flags
//   byte 4      command byte echoed from the request
//   byte 5...   command data
//
// parseData here only checks that frame; the subclasses read the data.

// Status codes of the NPA sub-parsers (parseData results and getter results).
enum NPAParseStatus {
    NPA_PARSE_OK = 0,
    NPA_DATA_RESPONSE_ERROR = 1,      // no reply buffer, or no parser group
    NPA_DATA_BUFFER_ERROR = 2,        // reply has no bytes
    INSUFFICIENT_NPA_DATA_ERROR = 3,  // reply shorter than its layout needs
    INVALID_RESPONSE_DATA_ERROR = 4,  // not A5, or length field != size - 3
    INVALID_HEADER_INFO_ERROR = 5,    // container header string not recognised
    NPA_CONTAINER_NO_DATA = 7,        // container walk started without data
    NPA_NOT_PARSED = 14,              // nothing parsed yet
    NPA_CONTAINER_WALK_ERROR = 255,   // container walk failed (malformed tree)
    NO_NPA_PARSER_AVAILABLE = -1      // fact not provided / no such sub-parser
};

class NPABaseParser {
public:
    NPABaseParser();
    virtual ~NPABaseParser();

    // Checks the NPA frame: 0, or NPA_DATA_RESPONSE_ERROR, NPA_DATA_BUFFER_ERROR,
    // INVALID_RESPONSE_DATA_ERROR. Sets status on failure.
    virtual int parseData(Data *reply, CommandID id);

    // The facts a sub-parser may provide. A sub-parser overrides the ones it
    // reads; the others answer NO_NPA_PARSER_AVAILABLE and leave `out` alone.
    virtual int getSupplyInfo(std::list<supplyInfo_ *> &out);
    virtual int getTrays(std::map<int, std::string> &out);
    virtual int getBins(std::map<int, std::string> &out);
    virtual int getDuplex(int &out);
    virtual int getFLash(int &out);
    virtual int getDeviceType(int &out);
    virtual int getColorDevice(int &out);
    virtual int getDataStream(int &out);
    virtual int getFinishers(std::map<int, std::string> &out);
    virtual int getResolutions(std::map<int, std::string> &out, int first, int second);
    virtual int getSNMPCodePage(int &out);
    virtual int getUnit(int &out);
    virtual int getFeedLength(int &out);

    // Big-endian unsigned number of `count` bytes at bytes + offset, as an int
    // (0 when count is 0). The caller guarantees the bytes exist.
    static int HexStrToLong(const unsigned char *bytes, int offset, int count);

    int getStatus() const { return status; }

    NPABaseParser(const NPABaseParser &) = delete;
    NPABaseParser &operator=(const NPABaseParser &) = delete;

protected:
    // parseData's frame check, after a check that the reply holds at least
    // `minSize` bytes (INSUFFICIENT_NPA_DATA_ERROR otherwise, logged).
    int checkReply(Logger &log, Data *reply, CommandID id, int minSize);
    // The big-endian 16-bit field at `offset` of a checked reply, logged as
    // "Hex Val - <hex>, <name> - <value>".
    static int readWord(Logger &log, const unsigned char *bytes, int offset, const char *name);

    int status;
};

#endif
