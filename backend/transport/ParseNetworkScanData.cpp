// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/transport/ParseNetworkScanData.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "backend/config/OptionKeys.h"
#include "backend/transport/PxmHeader.h"

namespace {

// Largest information record accepted; the record is a short list of
// name=value pairs, a larger size means the stream is not what we expect.
const int kMaxInfoSize = 1 << 20;
// Bytes of a page's first block gathered before its image header is read.
const long long kHeaderWindow = 1024;

// Compares only the first strlen(text) bytes, and gives false when fewer than that many bytes are
// given, so no read goes past length.
bool startsWith(const unsigned char *data, size_t length, const char *text)
{
    size_t n = strlen(text);
    return length >= n && memcmp(data, text, n) == 0;
}

// The same six bytes that isspace accepts in the C locale, whatever locale is current.
bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

ParseNetworkScanData::ParseNetworkScanData()
{
    ResetParser();
}

ParseNetworkScanData::~ParseNetworkScanData() {}

// Returns to the state before a job's start packet, so the next chunk is expected to begin with
// the 2-byte start packet. The options in m_options are not cleared here.
void ParseNetworkScanData::ResetParser()
{
    m_newPage = 1;
    m_header.clear();
    m_continuation = 0;
    m_remaining = 0;
    m_startReceived = 0;
    m_infoSizeReceived = 0;
    m_infoReceived = 0;
    m_blockSizeReceived = 0;
    m_firstBlockSeen = 0;
    m_jobDone = 0;
    m_skipLineFeed = 0;
    m_infoSize = 0;
    m_skipBytes = 0;
    m_partial.clear();
    m_carry.clear();
}

// Used at a page end. Unlike ResetParser it keeps m_startReceived, m_jobDone, m_carry and
// m_skipBytes, so the next page is expected to begin at its LINFO token rather than with a start
// packet.
void ParseNetworkScanData::clearPageFlags()
{
    m_infoSizeReceived = 0;
    m_infoReceived = 0;
    m_blockSizeReceived = 0;
    m_firstBlockSeen = 0;
    m_continuation = 0;
    m_remaining = 0;
    m_skipLineFeed = 0;
    m_infoSize = 0;
    m_header.clear();
    m_partial.clear();
}

const char *ParseNetworkScanData::GetStringOption(const std::string &name) const
{
    auto it = m_options.find(name);
    return it == m_options.end() ? nullptr : it->second.c_str();
}

int ParseNetworkScanData::SetStringOption(const std::string &name, const std::string &value)
{
    auto it = m_options.find(name);
    if (it != m_options.end()) {
        it->second = value;
        return 2;
    }
    m_options[name] = value;
    return 1;
}

// Looks for the 9 letters at every offset. The bound i + n <= length keeps memcmp inside the text,
// and any length below 9 gives false.
bool ParseNetworkScanData::isJobCanceled(const unsigned char *text, int length)
{
    static const char kCancel[] = "JOBCANCEL";
    const int n = static_cast<int>(sizeof(kCancel) - 1);
    if (text == nullptr)
        return false;
    for (int i = 0; i + n <= length; ++i)
        if (memcmp(text + i, kCancel, n) == 0)
            return true;
    return false;
}

// *consumed is min(length, TOKEN_LEN), never negative, and is set before any check. For example, a
// chunk that ends 10 bytes into "NEWFILE..." gives 10, and the caller then skips the other 8 bytes
// of the word in the next chunk.
int ParseNetworkScanData::verifyBlockStatus(const unsigned char *data, int length, int *consumed)
{
    int used = length < TOKEN_LEN ? length : TOKEN_LEN;
    if (used < 0)
        used = 0;
    if (consumed != nullptr)
        *consumed = used;
    if (data == nullptr || length <= 0)
        return BS_NO_DATA;
    // Seven bytes are needed for "JOBDONE" or "NEWFILE". With 7 or 8 bytes, "JOBCANCEL" cannot
    // match yet either.
    if (length <= 6)
        return BS_OTHER;
    if (startsWith(data, used, "JOBDONE"))
        return BS_JOBDONE;
    if (startsWith(data, used, "NEWFILE"))
        return BS_NEWFILE;
    if (isJobCanceled(data, used))
        return BS_CANCELLED;
    return BS_OTHER;
}

void ParseNetworkScanData::clear(std::vector<unsigned char> &data, int count, int offset)
{
    // The sum is taken as size_t, so offset plus count cannot overflow int before the range check.
    if (count <= 0 || offset < 0 || static_cast<size_t>(offset) + count > data.size())
        return;
    data.erase(data.begin() + offset, data.begin() + offset + count);
}

bool ParseNetworkScanData::readSizeToken(const unsigned char *token, const char *tag, int *value)
{
    // The token is copied into a NUL-terminated buffer, so strncmp and the digit loop stop at the
    // token's end even when "BYTES" is missing. For example, "BLOCK=4096BYTES" plus 3 more bytes
    // gives 4096.
    char text[TOKEN_LEN + 1];
    memcpy(text, token, TOKEN_LEN);
    text[TOKEN_LEN] = '\0';
    size_t tagLen = strlen(tag);
    if (strncmp(text, tag, tagLen) != 0 || text[tagLen] != '=')
        return false;
    const char *p = text + tagLen + 1;
    if (!isdigit(static_cast<unsigned char>(*p)))
        return false;
    long long v = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p - '0');
        // Checked after every digit, so v stays far inside long long and any value above INT_MAX
        // is refused.
        if (v > 0x7FFFFFFF)
            return false;
        ++p;
    }
    if (strncmp(p, "BYTES", 5) != 0)
        return false;
    *value = static_cast<int>(v);
    return true;
}

void ParseNetworkScanData::parseLINFO(const unsigned char *text, int length)
{
    if (text == nullptr || length <= 1)
        return;
    // Pairs are split at '&', and a name runs to its first '='. Leading whitespace and NUL bytes
    // are trimmed from names, trailing ones from values. For example, "\nA=1&B=2\r\n" stores A="1"
    // and B="2".
    int p = 1;  // the line feed that ends the size line
    while (p < length) {
        int eq = p;
        while (eq < length && text[eq] != '=')
            ++eq;
        // A trailing piece with no '=' ends the walk; it is not stored.
        if (eq >= length)
            break;
        int end = eq + 1;
        while (end < length && text[end] != '&')
            ++end;
        std::string name(reinterpret_cast<const char *>(text + p), eq - p);
        std::string value(reinterpret_cast<const char *>(text + eq + 1), end - eq - 1);
        while (!name.empty() && (isSpace(name[0]) || name[0] == '\0'))
            name.erase(0, 1);
        while (!value.empty() && (isSpace(value.back()) || value.back() == '\0'))
            value.pop_back();
        // An empty name is dropped. A repeated name replaces the earlier value.
        if (!name.empty()) {
            log_debug(CLOG_PREFIX "NAME=%s and VALUE=%s", CLOG_ARGS, name.c_str(), value.c_str());
            SetStringOption(name, value);
        }
        p = end + 1;
    }
}

int ParseNetworkScanData::readPXMHeader(const unsigned char *d, int len)
{
    const std::optional<PxmHeader> header =
        parsePxmHeader(d, len > 0 ? static_cast<std::size_t>(len) : 0);
    if (!header)
        return 0;
    // Only the encoding letter decides compression: 'Z' sets COMPRESSION to "1" and
    // COMPRESSIONTYPE to "ZLIB", while 'P' sets COMPRESSION to "0".
    if (header->encoding == 'Z') {
        SetStringOption(key::COMPRESSION, "1");
        SetStringOption(key::COMPRESSIONTYPE, "ZLIB");
    } else {
        SetStringOption(key::COMPRESSION, "0");
    }
    SetStringOption(key::BPP, std::to_string(header->bitsPerPixel));
    // The scanner names its resolutions in the comment: "X <dpi> Y <dpi>".
    const std::string &comment = header->comment;
    // Every "X " or "Y " pair in the comment sets its option, and a later match replaces an
    // earlier one. For "X 300 Y 600": i=0 finds the space at 5, giving substr(2, 3) = "300"; i=6
    // gives the rest, "600".
    for (std::size_t i = 0; i + 1 < comment.size(); ++i) {
        if (comment[i] == 'X' && comment[i + 1] == ' ') {
            const std::size_t end = comment.find(' ', i + 2);
            SetStringOption(
                key::HORIZONTALDPI,
                comment.substr(i + 2, end == std::string::npos ? std::string::npos : end - i - 2));
        } else if (comment[i] == 'Y' && comment[i + 1] == ' ') {
            SetStringOption(key::VERTICALDPI, comment.substr(i + 2));
        }
    }
    SetStringOption(key::BEGINPAGEWIDTH, std::to_string(header->width));
    SetStringOption(key::BEGINPAGEHEIGHT, std::to_string(header->height));
    // The header length never exceeds len, because readNumber leaves the cursor before the data's
    // end and only one byte follows.
    return static_cast<int>(header->length);
}

bool ParseNetworkScanData::needsImageHeader() const
{
    // True while no format option is known, as well as for every format other than "DOZEZO".
    const char *format = GetStringOption(key::FORMAT);
    return format == nullptr || strcmp(format, "DOZEZO") != 0;
}

int ParseNetworkScanData::parseBLOCK(const unsigned char *data, int length)
{
    int used = 0;
    if (m_newPage && needsImageHeader())
        used = readPXMHeader(data, length);
    // Cleared whether or not a header was found, so only a page's first block is searched. If the
    // header is not whole, 0 is used and those bytes go out as image data.
    m_newPage = 0;
    return used;
}

// Walks block data and block boundaries from pos to the end of buf, copying
// image bytes to out.
int ParseNetworkScanData::parseBlocks(std::vector<unsigned char> &buf, size_t pos,
                                      std::vector<unsigned char> &out)
{
    // Marks that the last step consumed a block header with nothing after it, so the result can be
    // NSD_TOKEN_DONE rather than an empty NSD_DATA.
    bool tokenOnly = false;
    for (;;) {
        // The previous chunk ended right after a block token. Its line feed, if it is the first
        // byte here, is not block data.
        if (m_skipLineFeed && pos < buf.size()) {
            if (buf[pos] == '\n')
                ++pos;
            m_skipLineFeed = 0;
        }
        size_t left = buf.size() - pos;
        if (m_continuation) {
            if (left == 0)
                return NSD_DATA;
            tokenOnly = false;
            if (m_newPage && needsImageHeader()) {
                // The image header is read in one piece: wait until the
                // block's first bytes (or the whole block) are here.
                const long long window = m_remaining < kHeaderWindow ? m_remaining : kHeaderWindow;
                if (static_cast<long long>(left) < window) {
                    m_partial.assign(buf.begin() + pos, buf.end());
                    return NSD_DATA;
                }
            }
            if (m_newPage) {
                log_debug(CLOG_PREFIX "BLOCK SIZE RECEIVED, EXPECTING BLOCK", CLOG_ARGS);
                // Clamped to the block's remaining bytes, so the header parser never reads into
                // the next token.
                int inBlock = static_cast<int>(
                    static_cast<long long>(left) < m_remaining ? left : m_remaining);
                int used = parseBLOCK(buf.data() + pos, inBlock);
                pos += used;
                m_remaining -= used;
                left -= used;
            }
            // Everything left belongs to the current block. When the block ends exactly at the
            // chunk's end, the next chunk starts with a token.
            if (m_remaining >= static_cast<long long>(left)) {
                out.insert(out.end(), buf.begin() + pos, buf.end());
                m_remaining -= left;
                if (m_remaining == 0) {
                    log_debug(CLOG_PREFIX "CURRENT BLOCK COMPLETE, NEXT BLOCK IN NEXT PACKET",
                              CLOG_ARGS);
                    m_continuation = 0;
                    m_blockSizeReceived = 0;
                } else {
                    log_debug(CLOG_PREFIX "SOME MORE DATA REMAINING", CLOG_ARGS);
                }
                return NSD_DATA;
            }
            log_debug(CLOG_PREFIX "PACKET CONTAINS ANOTHER BLOCK", CLOG_ARGS);
            // The block ends inside this buffer. Its last bytes are copied, and the loop goes on
            // to read the status word or token that follows.
            out.insert(out.end(), buf.begin() + pos, buf.begin() + pos + m_remaining);
            pos += m_remaining;
            left -= m_remaining;
            m_remaining = 0;
            m_continuation = 0;
            m_blockSizeReceived = 0;
        }
        if (left == 0)
            return (tokenOnly && out.empty()) ? NSD_TOKEN_DONE : NSD_DATA;

        int consumed = 0;
        int status = verifyBlockStatus(buf.data() + pos, static_cast<int>(left), &consumed);
        if (status == BS_NEWFILE) {
            log_debug(CLOG_PREFIX "Got NEWFILE", CLOG_ARGS);
            clearPageFlags();
            m_newPage = 1;
            // The bytes after the status word wait in m_carry, which hasPendingData reports, so
            // the caller can parse them without new input. m_skipBytes is 0 when the whole word
            // was here.
            m_carry.assign(buf.begin() + pos + consumed, buf.end());
            m_skipBytes = TOKEN_LEN - consumed;
            return NSD_PAGE_END;
        }
        if (status == BS_CANCELLED) {
            ResetParser();
            // Image bytes already gathered from this chunk are discarded.
            out.clear();
            return NSD_CANCELLED;
        }
        if (status == BS_JOBDONE) {
            // This chunk's output is returned now. NSD_JOB_DONE is given by the next doParse call.
            m_jobDone = 1;
            return NSD_DATA;
        }
        // The start of a cut header waits in m_partial until the rest arrives.
        if (left < static_cast<size_t>(TOKEN_LEN)) {
            log_debug(CLOG_PREFIX "Incomplete Block Header in the current packet", CLOG_ARGS);
            m_partial.assign(buf.begin() + pos, buf.end());
            return NSD_DATA;
        }
        int blockSize = 0;
        if (!readSizeToken(buf.data() + pos, "BLOCK", &blockSize)) {
            // Not a block header: left to the caller as image data.
            out.insert(out.end(), buf.begin() + pos, buf.end());
            return NSD_DATA;
        }
        log_debug(CLOG_PREFIX "BLOCKSIZE=%d", CLOG_ARGS, blockSize);
        size_t headerLen = TOKEN_LEN;
        // A line feed among the first 19 bytes ends the header there. One at index 18 gives 19
        // header bytes, and one inside the token makes the header shorter than 18. With none
        // found, 18 bytes are taken and a line feed opening the next data is dropped.
        size_t searchEnd = left < static_cast<size_t>(TOKEN_LEN + 1) ? left : TOKEN_LEN + 1;
        bool lineFeed = false;
        for (size_t i = 0; i < searchEnd; ++i) {
            if (buf[pos + i] == '\n') {
                headerLen = i + 1;
                lineFeed = true;
                break;
            }
        }
        if (!lineFeed)
            m_skipLineFeed = 1;
        pos += headerLen;
        m_blockSizeReceived = 1;
        m_firstBlockSeen = 1;
        m_remaining = blockSize;
        // A zero-size block leaves no continuation, so the loop reads the next token at once.
        m_continuation = blockSize > 0 ? 1 : 0;
        if (!m_continuation)
            m_blockSizeReceived = 0;
        tokenOnly = true;
    }
}

int ParseNetworkScanData::doParse(unsigned char *&data, int &length)
{
    if ((length <= 0 || data == nullptr) && m_carry.empty()) {
        if (m_jobDone) {
            log_debug(CLOG_PREFIX "Already got JOBDONE in last packet", CLOG_ARGS);
            ResetParser();
            length = 0;
            return NSD_JOB_DONE;
        }
        log_debug(CLOG_PREFIX "NO DATA AVAILABLE", CLOG_ARGS);
        length = 0;
        return NSD_NO_DATA;
    }

    // At most one of m_carry and m_partial holds bytes here, because clearPageFlags empties
    // m_partial whenever m_carry is filled.
    std::vector<unsigned char> buf;
    buf.swap(m_carry);
    buf.insert(buf.end(), m_partial.begin(), m_partial.end());
    m_partial.clear();
    if (data != nullptr && length > 0)
        buf.insert(buf.end(), data, data + length);
    // The cut tail of a status word is dropped. With very small chunks, this can take several
    // calls.
    if (m_skipBytes > 0) {
        // A status word is 18 bytes; its tail came with this chunk.
        size_t n = static_cast<size_t>(m_skipBytes) < buf.size() ? m_skipBytes : buf.size();
        buf.erase(buf.begin(), buf.begin() + n);
        m_skipBytes -= static_cast<int>(n);
    }

    std::vector<unsigned char> out;
    auto finish = [&](int result) -> int {
        // data is always replaced by a new[] copy of out, with at least 1 byte allocated so it is
        // never null. On allocation failure data is left as it was, length becomes 0 and
        // NSD_NO_DATA is given.
        unsigned char *fresh = new (std::nothrow) unsigned char[out.empty() ? 1 : out.size()];
        if (fresh == nullptr) {
            length = 0;
            return NSD_NO_DATA;
        }
        if (!out.empty())
            memcpy(fresh, out.data(), out.size());
        delete[] data;
        data = fresh;
        length = static_cast<int>(out.size());
        return result;
    };

    if (m_jobDone) {
        // The JOBDONE seen in the last call is reported now, with an empty buffer.
        ResetParser();
        return finish(NSD_JOB_DONE);
    }

    const bool inInfoRecord = m_infoSizeReceived && !m_infoReceived;
    // Status words are only looked for at block boundaries, so block data or record text that
    // begins with these letters is not taken as status.
    if (!m_continuation && !inInfoRecord) {
        int consumed = 0;
        int status = verifyBlockStatus(buf.data(), static_cast<int>(buf.size()), &consumed);
        if (status == BS_NEWFILE) {
            clearPageFlags();
            m_newPage = 1;
            m_carry.assign(buf.begin() + consumed, buf.end());
            m_skipBytes = TOKEN_LEN - consumed;
            return finish(NSD_PAGE_END);
        }
        if (status == BS_CANCELLED) {
            ResetParser();
            return finish(NSD_CANCELLED);
        }
        if (status == BS_JOBDONE) {
            ResetParser();
            return finish(NSD_JOB_DONE);
        }
    }

    size_t pos = 0;
    if (!m_startReceived) {
        // The 2 start bytes are skipped unread. A single byte waits in m_partial.
        if (buf.size() < 2) {
            m_partial = buf;
            return finish(NSD_DATA);
        }
        log_debug(CLOG_PREFIX "SCANSTART PACKET, RETURN", CLOG_ARGS);
        m_startReceived = 1;
        pos = 2;
        if (pos == buf.size())
            return finish(NSD_START_DONE);
    }

    if (!m_infoSizeReceived) {
        size_t left = buf.size() - pos;
        if (left < static_cast<size_t>(TOKEN_LEN)) {
            m_partial.assign(buf.begin() + pos, buf.end());
            return finish(NSD_DATA);
        }
        int size = 0;
        // A malformed token or an oversized record leaves m_infoSizeReceived at 0. The bytes go
        // out as image data, and the next chunk is again searched for LINFO.
        if (!readSizeToken(buf.data() + pos, "LINFO", &size) || size > kMaxInfoSize) {
            out.assign(buf.begin() + pos, buf.end());
            return finish(NSD_DATA);
        }
        log_debug(CLOG_PREFIX "LINFO PACKET", CLOG_ARGS);
        m_infoSize = size;
        // m_header holds the token in front of the record, so its size, less TOKEN_LEN, counts the
        // record bytes gathered.
        m_header.assign(buf.begin() + pos, buf.begin() + pos + TOKEN_LEN);
        m_infoSizeReceived = 1;
        pos += TOKEN_LEN;
        if (pos == buf.size())
            return finish(NSD_TOKEN_DONE);
    }

    if (!m_infoReceived) {
        size_t have = m_header.size() - TOKEN_LEN;
        // For example, with m_infoSize 100 and 40 bytes gathered, need is 60. A 25-byte chunk then
        // adds 25 and the record waits for more.
        size_t need = static_cast<size_t>(m_infoSize) - have;
        size_t left = buf.size() - pos;
        size_t take = need < left ? need : left;
        m_header.insert(m_header.end(), buf.begin() + pos, buf.begin() + pos + take);
        pos += take;
        if (m_header.size() < static_cast<size_t>(TOKEN_LEN) + m_infoSize)
            return finish(NSD_DATA);  // the rest of the record comes with the next chunk
        log_debug(CLOG_PREFIX "Already Received Header", CLOG_ARGS);
        // A record containing "JOBCANCEL" anywhere sets no options, but the stream still goes on
        // to its blocks.
        if (!isJobCanceled(m_header.data(), static_cast<int>(m_header.size()))) {
            size_t lf = 0;
            while (lf < m_header.size() && m_header[lf] != '\n')
                ++lf;
            if (lf < m_header.size())
                parseLINFO(m_header.data() + lf, static_cast<int>(m_header.size() - lf));
        }
        m_header.clear();
        m_infoReceived = 1;
        if (pos == buf.size())
            return finish(NSD_INFO_DONE);
    }

    // From here on each chunk is block data or a block boundary, and its result passes through
    // finish.
    return finish(parseBlocks(buf, pos, out));
}
