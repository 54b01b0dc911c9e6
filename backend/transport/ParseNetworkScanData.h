// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_TRANSPORT_PARSENETWORKSCANDATA_H
#define TESSEL_BACKEND_TRANSPORT_PARSENETWORKSCANDATA_H

// Decoder of the tagged scan data stream of Quor scanners:
//
//   start packet (2 bytes)
//   "LINFO=<n>BYTES" (18 bytes) + n bytes: a line, then name=value&name=value...
//   "BLOCK=<b>BYTES" (18 bytes) + line feed + b bytes of block data; the first
//       block of a page starts with a netpbm-style image header unless the
//       format is "DOZEZO"
//   status words at block boundaries: "NEWFILE" (page ends, the next page
//       starts with another LINFO), "JOBDONE", or anything with "JOBCANCEL"
//
// doParse() is fed the stream in chunks of any size and removes all framing
// in place, so that only image bytes remain. Every read stays inside the
// given bytes; malformed framing is left in the buffer as image data.

#include <map>
#include <string>
#include <vector>

#include "backend/config/CLogger.h"

class ParseNetworkScanData : private CLogger {
public:
    // Results of doParse.
    enum {
        NSD_DATA = 0,  // the buffer holds image data (possibly none)
        NSD_JOB_DONE = 1,
        NSD_NO_DATA = 2,
        NSD_PAGE_END = 7,     // the buffer holds the page's last image bytes
        NSD_INFO_DONE = 9,    // the information record was consumed, nothing left
        NSD_START_DONE = 20,  // the start packet was consumed, nothing left
        NSD_CANCELLED = 144,
        NSD_TOKEN_DONE = 146  // a size token was consumed, nothing left
    };
    // Results of verifyBlockStatus.
    enum { BS_JOBDONE = 0, BS_NEWFILE = 1, BS_NO_DATA = 2, BS_CANCELLED = 3, BS_OTHER = 4 };

    static const int TOKEN_LEN = 18;

    ParseNetworkScanData();
    ~ParseNetworkScanData();

    // data must come from new[]; it may be replaced by a new new[] buffer
    // (the old one is released) and length changes accordingly.
    int doParse(unsigned char *&data, int &length);

    const char *GetStringOption(const std::string &name) const;
    int SetStringOption(const std::string &name, const std::string &value);  // 1 added, 2 replaced

    void ResetParser();
    void reset() { ResetParser(); }

    // Bytes already received that can be parsed without new input (what
    // followed a page end in the same chunk, or a job end still to report).
    bool hasPendingData() const { return !m_carry.empty() || m_jobDone; }

    static int verifyBlockStatus(const unsigned char *data, int length, int *consumed);
    static bool isJobCanceled(const unsigned char *text, int length);

    // Stores the name=value pairs of an information record; text starts at
    // the line feed that ends the size line.
    void parseLINFO(const unsigned char *text, int length);
    // Reads the image header (parsePxmHeader) at the start of a page's first
    // block into the page's options; returns the number of header bytes (0
    // when the block does not start with a whole header).
    int readPXMHeader(const unsigned char *data, int length);
    // Header handling of a page's first block; returns header bytes used.
    int parseBLOCK(const unsigned char *data, int length);
    // Removes count bytes at offset; nothing happens when count is 0 or the
    // range lies outside the data.
    static void clear(std::vector<unsigned char> &data, int count, int offset);

private:
    // Reads "<tag>=<n>BYTES" from the 18-byte token; false when malformed.
    static bool readSizeToken(const unsigned char *token, const char *tag, int *value);
    int parseBlocks(std::vector<unsigned char> &buf, size_t pos, std::vector<unsigned char> &out);
    void clearPageFlags();
    bool needsImageHeader() const;

    int m_newPage;
    std::vector<unsigned char> m_header;  // size token and information record while they arrive
    std::map<std::string, std::string> m_options;
    int m_continuation;
    long long m_remaining;  // bytes of the current block still to come
    int m_startReceived;
    int m_infoSizeReceived;
    int m_infoReceived;
    int m_blockSizeReceived;
    int m_firstBlockSeen;
    int m_jobDone;
    int m_skipLineFeed;  // a block header ended without its line feed
    int m_infoSize;
    int m_skipBytes;                       // rest of a status word cut by the chunk end
    std::vector<unsigned char> m_partial;  // start of a block header cut by the chunk end
    std::vector<unsigned char> m_carry;    // bytes that followed "NEWFILE"
};

#endif
