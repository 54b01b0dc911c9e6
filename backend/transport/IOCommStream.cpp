// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// The compressed pages of IOComm, streamed: a thread of the page stream reads
// the bands while the front end takes the decoded lines.

#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "backend/command/CResponse.h"
#include "backend/command/CResponseQuor.h"
#include "backend/image/BandStream.h"
#include "backend/image/DataBuffer.h"
#include "backend/transport/IOComm.h"

int IOComm::streamCompressedPage(PageStream &stream, int pixels, int lines, int depth, size_t limit)
{
    std::unique_ptr<CResponseBase> reply(
        m_quor ? static_cast<CResponseBase *>(new (std::nothrow) CResponseQuor())
               : static_cast<CResponseBase *>(new (std::nothrow) CResponse()));
    BandStream bands;
    if (!reply || !bands.begin(pixels, lines, depth))
        return TR_NO_MEMORY;
    size_t total = 0;
    unsigned char chunk[CHUNK_SIZE];
    for (;;) {
        if (stream.stopFlag().load() != 0 || cancelRequested()) {
            log_debug(CLOG_PREFIX "page read given up: the scan is being cancelled", CLOG_ARGS);
            return TR_READ_ERROR;
        }
        memset(chunk, 0, sizeof(chunk));
        int got = CHUNK_SIZE;
        const int r = Read(chunk, &got, m_deviceTimeoutMs);
        if (r != TR_SUCCESS) {
            log_error(CLOG_PREFIX " -> unable to read image %d", CLOG_ARGS, r);
            return r == TR_NO_MEMORY ? TR_NO_MEMORY : TR_READ_ERROR;
        }
        if (isScanRecord(chunk, got)) {
            reply->setHeader(chunk, got);
            const int status = reply->getRecordResponse();
            log_debug(CLOG_PREFIX "%s", CLOG_ARGS, recordStatusText(status));
            if (status == 1)
                break;
            if (status != 0 && status != 7 && status != 8 && status != 9) {
                log_error(CLOG_PREFIX "Read from USB returned an error %d", CLOG_ARGS, status);
                return TR_READ_ERROR;
            }
            continue;
        }
        if (total + got > limit) {
            // A page that never ends must not take the machine's memory.
            log_error(CLOG_PREFIX "[ERROR] compressed page goes past %zu bytes; ending it",
                      CLOG_ARGS, limit);
            return TR_READ_ERROR;
        }
        total += got;
        std::vector<unsigned char> decoded;
        if (!bands.feed(chunk, static_cast<size_t>(got), decoded)) {
            // The lines of the bands before the broken one are still handed
            // out; the page then ends with the failure.
            log_error(CLOG_PREFIX "[ERROR] a band of the page cannot be decoded", CLOG_ARGS);
            stream.put(std::move(decoded));
            return TR_READ_ERROR;
        }
        if (!stream.put(std::move(decoded)))
            return TR_READ_ERROR;
    }
    std::vector<unsigned char> rest;
    if (!bands.finish(rest)) {
        log_error(CLOG_PREFIX "[ERROR] the page ended inside a band", CLOG_ARGS);
        return TR_READ_ERROR;
    }
    if (!stream.put(std::move(rest)))
        return TR_READ_ERROR;
    log_debug(CLOG_PREFIX "compressed page read: %zu bytes from the device, %zu decoded", CLOG_ARGS,
              total, bands.pageBytes());
    return 0;
}

int IOComm::streamFeederJob(PageStream &stream, bool compressed, int pixels, int lines, int depth,
                            const JobSettings &settings)
{
    BandStream bands;
    if (compressed && !bands.begin(pixels, lines, depth))
        return TR_NO_MEMORY;
    bool firstWhole = false;
    FirstPageSink first;
    first.put = [&](const unsigned char *bytes, size_t n) {
        if (!compressed)
            return stream.put(std::vector<unsigned char>(bytes, bytes + n));
        std::vector<unsigned char> decoded;
        const bool ok = bands.feed(bytes, n, decoded);
        // The lines of the bands before a broken one are still handed out.
        const bool taken = stream.put(std::move(decoded));
        if (!ok)
            log_error(CLOG_PREFIX "[ERROR] a band of the page cannot be decoded", CLOG_ARGS);
        return ok && taken;
    };
    first.end = [&] {
        std::vector<unsigned char> rest;
        if (compressed && !bands.finish(rest)) {
            log_error(CLOG_PREFIX "[ERROR] the page ended inside a band", CLOG_ARGS);
            return false;
        }
        firstWhole = stream.put(std::move(rest));
        return firstWhole;
    };
    const int r = readJob(&first, settings);
    if (r != 0 && stream.stopFlag().load() == 0)
        log_error(CLOG_PREFIX "[ERROR] the feeder job broke off; its first page fails", CLOG_ARGS);
    // The first page is good only when the whole job was read: a job that
    // broke off fails its start (the pages before the break stay cached).
    return r == 0 && firstWhole ? 0 : TR_READ_ERROR;
}

int IOComm::handOutStreamedPiece(int *length, DataBuffer *out)
{
    unsigned char piece[IMAGE_PIECE_SIZE];
    size_t n = 0;
    const bool nonBlocking = m_nonBlocking.load();
    switch (
        m_stream->take(piece, sizeof(piece), &n, !nonBlocking, m_cancelWatch, READ_PATIENCE_MS)) {
    case PageStream::TAKE_DATA:
        if (!out->SetRawData(piece, static_cast<int>(n)))
            return TR_NO_MEMORY;
        *length = static_cast<int>(n);
        return TR_SUCCESS;
    case PageStream::TAKE_NOTHING:
        // A blocking wait ends for a cancel request, which the session
        // carries out when it sees no bytes, or after READ_PATIENCE_MS
        // without data (the stream's thread counts the device's time-out).
        return !nonBlocking && cancelRequested() ? TR_SUCCESS : TR_WOULD_BLOCK;
    case PageStream::TAKE_FAILED:
        return m_stream->failure() == TR_NO_MEMORY ? TR_NO_MEMORY : TR_READ_ERROR;
    case PageStream::TAKE_END:
    case PageStream::TAKE_IDLE: break;
    }
    return TR_NO_MORE_DATA;
}
