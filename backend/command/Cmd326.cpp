// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/command/Cmd326.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "backend/command/ByteOrder.h"

namespace {
// Every command starts with this 8-byte header, and the lock command is 34 bytes in all.
const int HEADER_LEN = 8;
const int LOCK_LEN = 34;

// Headers of ids 0..7.
const unsigned char HEADERS[8][HEADER_LEN] = {
    {0x1B, 0x53, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00},  // abort
    {0x1B, 0x53, 0x04, 0x00, 0x00, 0x00, 0x80, 0x00},  // status
    {0x1B, 0x53, 0x03, 0x00, 0x00, 0x00, 0x80, 0x00},  // properties
    {0x1B, 0x53, 0x05, 0x00, 0x18, 0x00, 0x80, 0x00},  // lock
    {0x1B, 0x53, 0x01, 0x00, 0x18, 0x00, 0x80, 0x00},  // start scan
    {0x1B, 0x53, 0x06, 0x00, 0x00, 0x00, 0x80, 0x00},  // unlock
    {0x1B, 0x44, 0x04, 0x00, 0x00, 0x00, 0x80, 0x00},  // wake
    {0x1B, 0x53, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00},  // image data
};

// Custom-sizes query (id 9) of the sets that have one.
const unsigned char SIZE_QUERY[HEADER_LEN] = {0x1B, 0x53, 0x0A, 0x00, 0x00, 0x00, 0x80, 0x00};

// Buffers handed out are malloc'ed, so they are freed with free on every early return.
typedef std::unique_ptr<unsigned char, decltype(&free)> MallocBytes;
}  // namespace

// The default start length of 32 covers the header plus the settings block that appendData writes
// at bytes 8 to 31.
Cmd326::Cmd326() : m_cmdLen(32)
{
    setVersion(326);
    setStripSize(9);
    setStripMin(1);
}

Cmd326::~Cmd326() {}

void Cmd326::setCmdLen(int length)
{
    m_cmdLen = length;
    log_debug(CLOG_PREFIX "length is %d", CLOG_ARGS, length);
}

int Cmd326::getCommandId()
{
    return ICommand::getCommandId();
}

int Cmd326::finishCommand(unsigned char *buffer, int length, unsigned char **out, int *len)
{
    int ret = 0;
    // finishCommand owns buffer. With NPA on, the plain buffer is freed on return, and *out is
    // what addNPA built, with the length it set; on failure *out is NULL and the length 0.
    if (getNpa()) {
        MallocBytes plain(buffer, &free);
        ret = addNPA(out, plain.get(), &length);
        if (ret != 0) {
            *out = nullptr;
            length = 0;
        }
    } else {
        *out = buffer;
    }
    *len = length;
    log_debug(CLOG_PREFIX "return now %d", CLOG_ARGS, length);
    return ret;
}

int Cmd326::getCommandOrSizeQuery(unsigned char **out, int *len)
{
    // Ids other than 9 go to Cmd326::getCommand by qualified name, so an override in a derived
    // class is not used.
    if (getCommandId() != 9)
        return Cmd326::getCommand(out, len);
    if (out == nullptr || len == nullptr)
        return 2;
    *out = nullptr;
    *len = 0;
    // Handed out through finishCommand; the caller of getCommand frees it.
    MallocBytes buffer(static_cast<unsigned char *>(malloc(sizeof(SIZE_QUERY))), &free);
    if (!buffer)
        return 2;
    memcpy(buffer.get(), SIZE_QUERY, sizeof(SIZE_QUERY));
    return finishCommand(buffer.release(), sizeof(SIZE_QUERY), out, len);
}

int Cmd326::getTableCommand(const unsigned char *headers, int headerLen, int lengthBytes,
                            const DataAppender &appender, unsigned char **out, int *len)
{
    if (out == nullptr || len == nullptr)
        return 2;
    *out = nullptr;
    *len = 0;
    const int id = getCommandId();
    log_debug(CLOG_PREFIX "id: %d", CLOG_ARGS, id);
    // The headers table must hold id+1 rows of headerLen bytes for every id up to 9.
    if (id < 0 || id > 9)
        return 2;
    int length = headerLen;
    // Grown by the appender and handed out through finishCommand; the
    // caller of getCommand frees it.
    MallocBytes buffer(static_cast<unsigned char *>(malloc(length)), &free);
    if (!buffer)
        return 2;
    memcpy(buffer.get(), headers + id * headerLen, headerLen);
    // The buffer is released while the appender may reallocate it and taken back afterwards, so it
    // is freed on the failure return too. Only a result of 2 counts as failure.
    unsigned char *raw = buffer.release();
    const int appended = appender(&raw, &length);
    buffer.reset(raw);
    if (appended == 2)
        return 2;
    // The length field at byte 4 counts the bytes after the header: a buffer grown from 8 to 32
    // bytes gets 24.
    if (lengthBytes == 4)
        byteorder::putLE32(buffer.get() + 4, static_cast<unsigned>(length - headerLen));
    else
        byteorder::putLE16(buffer.get() + 4, static_cast<unsigned>(length - headerLen));
    int ret = finishCommand(buffer.release(), length, out, len);
    log_debug(CLOG_PREFIX "ret: %d; data size: %d", CLOG_ARGS, ret, *len);
    return ret;
}

int Cmd326::getCommand(unsigned char **out, int *len)
{
    if (out == nullptr || len == nullptr)
        return 2;
    *out = nullptr;
    *len = 0;
    const int id = getCommandId();
    // Only ids 0 to 7 have a header here, and the size query, id 9, goes through
    // getCommandOrSizeQuery.
    if (id < 0 || id > 7)
        return 2;

    int length = HEADER_LEN;
    // Only start (id 4) and lock (id 3) carry the settings block. Start uses the length set by
    // setCmdLen and lock uses the fixed 34, and both reset m_remaining.
    if (id == 4 || id == 3) {
        length = (id == 4) ? m_cmdLen : LOCK_LEN;
        m_remaining = 0;
    }
    if (length < HEADER_LEN)
        length = HEADER_LEN;
    // Handed out through finishCommand; the caller of getCommand frees it.
    MallocBytes buffer(static_cast<unsigned char *>(calloc(length, 1)), &free);
    if (!buffer)
        return 2;
    memcpy(buffer.get(), HEADERS[id], HEADER_LEN);
    if (length > HEADER_LEN) {
        unsigned char *raw = buffer.release();
        appendData(&raw);
        buffer.reset(raw);
    }
    return finishCommand(buffer.release(), length, out, len);
}

// Scan settings block, bytes 8..31 of the lock and start commands.
int Cmd326::appendData(unsigned char **buf)
{
    if (buf == nullptr || *buf == nullptr)
        return 2;
    unsigned char *p = *buf;
    const int colorDepth = getColorDepth();
    int pixels = getPixelPerLine();
    // At 1 bit per pixel the line is padded to a whole byte, so 1001 pixels become 1008.
    if (colorDepth == 1) {
        log_debug(CLOG_PREFIX "1bit scan initiated. Chekc for padding required", CLOG_ARGS);
        if (pixels % 8 != 0)
            pixels += 8 - (pixels % 8);
    }
    const int dpi = getCurrentDPI();
    p[8] = static_cast<unsigned char>(colorDepth);
    p[9] = static_cast<unsigned char>(getCompression());
    p[10] = static_cast<unsigned char>(getCompressionLevel());
    p[11] = static_cast<unsigned char>(getFilter());
    // Pixels, lines and the X and Y offsets are little-endian 32-bit fields at bytes 12 to 27, and
    // the same DPI is written to both 16-bit fields at 28 and 30.
    byteorder::putLE32(p + 12, static_cast<unsigned>(pixels));
    byteorder::putLE32(p + 16, static_cast<unsigned>(getLines()));
    byteorder::putLE32(p + 20, static_cast<unsigned>(getScanOffsetX()));
    byteorder::putLE32(p + 24, static_cast<unsigned>(getScanOffsetY()));
    byteorder::putLE16(p + 28, static_cast<unsigned>(dpi));
    byteorder::putLE16(p + 30, static_cast<unsigned>(dpi));
    log_debug(CLOG_PREFIX "PixelsPerLine = %d", CLOG_ARGS, pixels);
    return 0;
}
