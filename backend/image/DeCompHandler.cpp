// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/image/DeCompHandler.h"

#include "backend/ScanSettings.h"
#include "backend/config/ConfigReader.h"
#include "backend/image/DataBuffer.h"
#include "backend/image/DecompDozezo.h"
#include "backend/image/ImageData.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "backend/config/OptionKeys.h"

namespace {
const int TECHNIQUE_DOZEZO = 2;
}

DeCompHandler::DeCompHandler()
    : m_technique(0), m_width(0), m_lines(0), m_channels(0), m_level(0), m_bitsPerChannel(8),
      m_bytesPerLine(0)
{}

DeCompHandler::~DeCompHandler() {}

int DeCompHandler::Initialize(ConfigReader *model, const ScanSettings &scan)
{
    log_debug(CLOG_PREFIX "DeCompHandler Initialize called", CLOG_ARGS);
    m_technique = model->GetIntOption(key::COMPRESSIONTECH);
    if (scan.compression == 1) {
        log_debug(CLOG_PREFIX "Compression is on", CLOG_ARGS);
        if (m_technique == TECHNIQUE_DOZEZO) {
            m_decomp.reset(new CDecompDozezo(1));
            log_debug(CLOG_PREFIX "Type is Dozezo4", CLOG_ARGS);
        }
    }
    if (!m_decomp)
        return 1;
    m_width = scan.geometry.pixelsPerLine;
    m_lines = scan.geometry.lines;
    // The mode is a colour code (0 line art, 1 gray, 2 colour), not a
    // channel count: colour pages have three channels.
    m_channels = scan.colorDepth == 2 ? 3 : 1;
    m_level = scan.compressionLevel;
    m_bytesPerLine = scan.geometry.bytesPerLine;
    log_debug(CLOG_PREFIX "width = %d", CLOG_ARGS, m_width);
    log_debug(CLOG_PREFIX "height = %d", CLOG_ARGS, m_lines);
    log_debug(CLOG_PREFIX "channels = %d", CLOG_ARGS, m_channels);
    m_decomp->SetQualityFactor(m_level);
    m_decomp->StartDecomp(m_width, m_lines, m_channels, m_channels * m_bitsPerChannel);
    return 1;
}

bool DeCompHandler::chunkFitsPage(unsigned long long width, unsigned long long height) const
{
    if (width == 0 || height == 0)
        return true;  // nothing to decode
    if (m_width <= 0 || m_lines <= 0)
        return false;
    // Chunks are coded in whole 8x8 blocks and may be padded up to them.
    const unsigned long long pageWidth = (static_cast<unsigned long long>(m_width) + 63) / 64 * 64;
    const unsigned long long pageLines = (static_cast<unsigned long long>(m_lines) + 7) / 8 * 8;
    return width <= pageWidth && height <= pageLines && width <= 65536 && height <= 65536;
}

int DeCompHandler::Decompress(DataBuffer *input, ImageData *image)
{
    if (!m_decomp) {
        log_debug(CLOG_PREFIX "Decompression is not needed.", CLOG_ARGS);
        input->SetProcessedDataSize(input->GetRawDataSize());
        return 1;
    }
    if (image->GetInterleave()) {
        log_debug(CLOG_PREFIX "Data needs interleaving so no decompression needed.", CLOG_ARGS);
        input->SetProcessedDataSize(input->GetRawDataSize());
        return 1;
    }
    const int n = input->GetRawDataSize();
    if (n <= 0) {
        log_debug(CLOG_PREFIX "There's nothing to decompress.", CLOG_ARGS);
        return 0;
    }
    unsigned char *raw = input->GetRawDataPtr();
    long long chunkSize = n;
    if (m_technique == TECHNIQUE_DOZEZO) {
        if (n < 16) {
            log_debug(CLOG_PREFIX "cannot decompress %d bytes, not enough data", CLOG_ARGS, n);
            return 0;
        }
        chunkSize = CDecompDozezo::GetChunkSize(raw);
        if (chunkSize > 0x7FFFFFFF)
            chunkSize = -1;
    }
    if (chunkSize < 0) {
        log_debug(CLOG_PREFIX "CHUNKSIZE = %d", CLOG_ARGS, static_cast<int>(chunkSize));
        return 0;
    }
    if (m_technique == TECHNIQUE_DOZEZO && chunkSize < 16) {
        // A chunk cannot be shorter than its header: the stream is corrupt and
        // waiting for more data would never end. Drop what is pending.
        log_debug(CLOG_PREFIX "CHUNKSIZE = %d, dropping %d corrupt bytes", CLOG_ARGS,
                  static_cast<int>(chunkSize), n);
        input->DropRawData();
        return 0;
    }
    if (n < chunkSize) {
        log_debug(CLOG_PREFIX "cannot decompress %d bytes, not enough data for a chunk of %d",
                  CLOG_ARGS, n, static_cast<int>(chunkSize));
        return 0;
    }

    const int pad = m_decomp->GetNumPadBytesPerLine();
    long long areaSize =
        (static_cast<long long>(pad) + chunkSize) * m_decomp->GetMaxLinesPerBand() * 5;
    if (m_technique == TECHNIQUE_DOZEZO) {
        // The estimate above is not enough for very well compressed chunks;
        // make room for what the header declares, once the chunk is known to
        // lie inside the page (the products below then stay small).
        const unsigned long long w = CDecompDozezo::GetChunkWidth(raw);
        const unsigned long long h = CDecompDozezo::GetChunkHeight(raw);
        if (!chunkFitsPage(w, h)) {
            log_error(CLOG_PREFIX "[ERROR] chunk of %llu x %llu does not fit the page of %d x %d; "
                                  "dropping %d bytes",
                      CLOG_ARGS, w, h, m_width, m_lines, n);
            input->DropRawData();
            return 0;
        }
        const long long needed = static_cast<long long>((w + 7) / 8 * 8) *
                                 static_cast<long long>((h + 7) / 8 * 8) *
                                 (m_channels == 1 ? 1 : 3);
        if (needed > areaSize)
            areaSize = needed;
    }
    if (areaSize > 0x7FFFFFFF)
        areaSize = 0x7FFFFFFF;
    // calloc: a large area is zeroed by the system, page by page as it is used.
    std::unique_ptr<unsigned char, decltype(&free)> owned(
        static_cast<unsigned char *>(calloc(static_cast<size_t>(areaSize), 1)), &free);
    unsigned char *area = owned.get();
    if (!area) {
        log_debug(CLOG_PREFIX "malloc failed", CLOG_ARGS);
        return 0;
    }
    int converted = 0, generated = 0;
    m_decomp->Decomp(raw, static_cast<int>(chunkSize), &converted, area, static_cast<int>(areaSize),
                     &generated);
    log_debug(CLOG_PREFIX "BytesGen = %d", CLOG_ARGS, generated);
    log_debug(CLOG_PREFIX "BytesConverted = %d", CLOG_ARGS, converted);
    log_debug(CLOG_PREFIX "%02x %02x %02x %02x %02x %02x %02x %02x %02x %02x", CLOG_ARGS, area[0],
              area[1], area[2], area[3], area[4], area[5], area[6], area[7], area[8], area[9]);
    if (converted <= 0)
        converted = static_cast<int>(chunkSize);  // never decode the same bytes twice

    // Rebuild: processed bytes, decoded lines (processed), raw bytes after the chunk.
    const int before = input->GetProcessedDataSize();
    const int all = input->GetAllDataSize();
    const int bpl = m_bytesPerLine > 0 ? m_bytesPerLine : 1;
    int lines = generated > 0 ? generated / bpl : 0;
    const long long pitch = static_cast<long long>(bpl) + pad;
    while (lines > 0 && (lines - 1) * pitch + bpl > areaSize)
        --lines;  // stay inside the area
    const int decoded = lines * bpl;
    const int after = all - before - converted;
    std::vector<unsigned char> whole(all);
    input->GetAllData(whole.data(), all);
    // Adopted by the buffer, which frees it.
    unsigned char *block = static_cast<unsigned char *>(
        malloc(static_cast<size_t>(before) + decoded + (after > 0 ? after : 0) + 1));
    if (!block) {
        log_debug(CLOG_PREFIX "malloc failed", CLOG_ARGS);
        return 0;
    }
    std::memcpy(block, whole.data(), before);
    for (int i = 0; i < lines; ++i) {
        log_debug(CLOG_PREFIX "LinesPerBand = %d", CLOG_ARGS, i);
        std::memcpy(block + before + static_cast<size_t>(i) * bpl, area + i * pitch, bpl);
    }
    if (after > 0)
        std::memcpy(block + before + decoded, whole.data() + before + converted, after);
    input->Adopt(block, before + decoded + (after > 0 ? after : 0), before + decoded);
    log_debug(CLOG_PREFIX "Decompression successful!", CLOG_ARGS);
    return 1;
}

int InterleaveHandler::DoInterleave(DataBuffer *input, ImageData *image)
{
    if (!image->GetInterleave()) {
        input->GetProcessedData(&image->m_buffer, input->GetProcessedDataSize());
        return 0;
    }
    const long long line =
        static_cast<long long>(image->GetInterleaveWidth()) * image->GetNumOfChannels();
    if (line <= 0 || line > 0x7FFFFFFF || input->GetProcessedDataSize() < line)
        return -1;
    while (input->GetProcessedDataSize() >= line)
        InterleaveLine(input, image);
    return 1;
}

void InterleaveHandler::InterleaveLine(DataBuffer *input, ImageData *image)
{
    const int channels = image->GetNumOfChannels();
    const int fullWidth = image->GetInterleaveWidth();
    const int line =
        static_cast<int>(static_cast<long long>(fullWidth) * channels);  // checked by the caller
    const int trim = image->GetInterleaveTrim();
    const int offsetX = image->GetInterleaveOffsetX();
    const int stride = image->GetStride();
    log_debug(CLOG_PREFIX "fullWidth = %d", CLOG_ARGS, fullWidth);
    log_debug(CLOG_PREFIX "channel = %d", CLOG_ARGS, channels);
    log_debug(CLOG_PREFIX "croppedWidth = %d", CLOG_ARGS, image->GetScanWidth());
    log_debug(CLOG_PREFIX "horizontalOffset = %d", CLOG_ARGS, offsetX);
    log_debug(CLOG_PREFIX "trimmedPixel = %d", CLOG_ARGS, trim);

    std::vector<unsigned char> in(line);
    input->GetProcessedData(in.data(), line);
    // The window of the page inside the merged line; the page start record
    // was checked, but a window outside the line gives a blank line rather
    // than memory for the offset.
    if (offsetX < 0 || stride <= 0 || static_cast<long long>(offsetX) * channels + stride > line) {
        log_error(CLOG_PREFIX "[ERROR] page window at %d does not lie in the line of %d pixels",
                  CLOG_ARGS, offsetX, fullWidth);
        std::vector<unsigned char> blank(stride > 0 ? stride : 0, 0);
        if (stride > 0)
            image->SetRawData(blank.data(), stride);
        return;
    }
    const int half = line / 2;
    const unsigned char *a = in.data();
    const unsigned char *b = in.data() + half;

    // Output line, zero-filled past the merged pixels so that the window
    // [offsetX, offsetX + stride) never reads outside it.
    std::vector<unsigned char> out(static_cast<size_t>(line), 0);
    int readA = trim * channels, readB = trim * channels;
    for (int p = 0; p + channels <= line; p += channels) {
        const bool fromB = (p % 2) != 0;
        int &pos = fromB ? readB : readA;
        const unsigned char *src = fromB ? b : a;
        if (pos >= 0 && pos + channels <= half)
            std::memcpy(&out[p], src + pos, channels);
        pos += channels;
    }
    image->SetRawData(out.data() + static_cast<size_t>(offsetX) * channels, stride);
}
