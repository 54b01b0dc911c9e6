// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Page files the scan tool writes: the page description (".conf"), the PXM
// header, zlib PXM pixels and Dozezo bands, each checked against the sheet a
// scanner can take and the size of its file before anything is decoded; and
// the page in hand (its open file and its decoded pixels).
#include "backend/transport/NetComm.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>
#include <zlib.h>

#include "backend/image/DecompDozezo.h"
#include "backend/image/Image.h"
#include "backend/transport/NetPageResult.h"
#include "backend/transport/PxmHeader.h"

namespace {

// Largest page accepted from a page file (width x height x 3 of an A3 page
// at 1200 dpi is about 600 MB).
const unsigned long long kMaxImageBytes = 1ULL << 31;
const int kMaxDimension = 1 << 16;

// A page can be no larger than the largest sheet a scanner of this family
// takes (A3 / Tabloid: 11.7 x 17 in) at the resolution of its pixels, plus
// a small slack.
const double kSheetShortInches = 12.0;
const double kSheetLongInches = 17.0;
const double kSheetSlack = 1.1;
const int kSheetSlackPixels = 64;
// The file resolution may differ from the one asked for by this factor at
// most, either way (a page is enlarged by at most this much).
const int kMaxResolutionFactor = static_cast<int>(ImageUtil::kMaxEnlargement);
// deflate packs at most 1032 bytes of output into one byte of input.
const unsigned long long kMaxInflateRatio = 1040;
// Fewest coded bits of one 8x8 area of a Dozezo band: a zero DC difference
// and an end of block per block (gray: 2 + 4; colour: 6 + 4 + 4).
const int kMinBitsPerBlockGray = 6;
const int kMinBitsPerBlockColour = 14;

}  // namespace

// ---------------------------------------------------------------------------
// The page in hand: its open file and its decoded pixels
// ---------------------------------------------------------------------------

void NetComm::releaseImage()
{
    free(m_image);
    m_image = nullptr;
    m_readPos = nullptr;
    m_imageSize = 0;
}

void NetComm::closePageFile()
{
    if (m_pageFile != nullptr) {
        fclose(m_pageFile);
        m_pageFile = nullptr;
    }
}

void NetComm::adoptImage(unsigned char *image, unsigned long long size)
{
    releaseImage();
    m_image = image;
    m_readPos = image;
    m_imageSize = size;
}

// ---------------------------------------------------------------------------
// Reading page files
// ---------------------------------------------------------------------------

bool NetComm::pageFits(long long width, long long height, int dpi)
{
    if (width < 1 || height < 1 || dpi < 1)
        return false;
    const double shortSide = kSheetShortInches * dpi * kSheetSlack + kSheetSlackPixels;
    const double longSide = kSheetLongInches * dpi * kSheetSlack + kSheetSlackPixels;
    const long long small = width < height ? width : height;
    const long long large = width < height ? height : width;
    return small <= shortSide && large <= longSide;
}

std::string NetComm::confPathFor(const std::string &pagePath)
{
    std::string path = pagePath;
    const std::size_t at = path.rfind(".pxm");
    if (at != std::string::npos)
        path.replace(at, 4, ".conf");
    return path;
}

int NetComm::readPageConf(const char *path, int *rotation, int *familyId)
{
    FILE *f = path != nullptr ? fopen(path, "r") : nullptr;
    if (f == nullptr)
        return 1;
    char line[512];
    while (fgets(line, sizeof(line), f) != nullptr) {
        if (line[0] == '#' || line[0] == '\n' || line[0] == '\r' || line[0] == '\0')
            continue;
        const std::size_t len = strlen(line);
        if (strstr(line, "ROTATE=") != nullptr && rotation != nullptr)
            *rotation = len > 7 ? atoi(line + 7) : 0;
        if (strstr(line, "FAMILYID=") != nullptr && familyId != nullptr)
            *familyId = len > 9 ? atoi(line + 9) : 0;
    }
    fclose(f);
    return 0;
}

int NetComm::readPxmHeader(FILE *file, int colorDepth, int *width, int *height, int *dpi)
{
    if (file == nullptr || fseek(file, 0, SEEK_SET) != 0)
        return 1;
    std::vector<unsigned char> start(PxmHeader::MAX_BYTES);
    const std::size_t got = fread(start.data(), 1, start.size(), file);
    const std::optional<PxmHeader> header = parsePxmHeader(start.data(), got);
    // The page must be of the kind that was asked for: its pixels are
    // counted by the colour depth.
    const int expectedBits = colorDepth == 0 ? 1 : colorDepth == 1 ? 8 : colorDepth == 2 ? 24 : -1;
    if (!header || header->bitsPerPixel != expectedBits)
        return 1;
    // The scan tool writes the resolution after the comment's fifth space.
    long resolution = 0;
    int spaces = 0;
    for (const char c : header->comment) {
        if (c == ' ') {
            ++spaces;
        } else if (spaces >= 5) {
            if (!isdigit(static_cast<unsigned char>(c)) || resolution > 100000)
                return 1;
            resolution = resolution * 10 + (c - '0');
        }
    }
    const long w = header->width;
    const long h = header->height;
    if (w < 1 || h < 1 || w > kMaxDimension || h > kMaxDimension * 4)
        return 1;
    if (fseek(file, static_cast<long>(header->length), SEEK_SET) != 0)
        return 1;
    if (width != nullptr)
        *width = static_cast<int>(w);
    if (height != nullptr)
        *height = static_cast<int>(h);
    if (dpi != nullptr)
        *dpi = static_cast<int>(resolution);
    return 0;
}

int NetComm::dumpHeaders()
{
    const int depth = jobSettings().colorDepth;
    return readPxmHeader(m_pageFile, depth, &m_imageWidth, &m_imageHeight, &m_fileDpi);
}

namespace {

// One band of a Dozezo page, as its 16-byte header describes it.
struct DozezoBand {
    long size, height, width, quality;
};

// The bands of a Dozezo page and the size of the page they make.
struct DozezoLayout {
    std::vector<DozezoBand> bands;
    unsigned long long bytes = 0;
    long height = 0;
};

// Reads the band headers of file.  false when a band does not fit the page,
// the sheet at dpi or the file, or the page would be too large; the bytes of
// a line go to *bytesPerLine as each band is read.
bool readDozezoLayout(CLogger &log, FILE *file, int channels, int dpi, DozezoLayout *layout,
                      int *bytesPerLine)
{
    const long long minBits = channels == 3 ? kMinBitsPerBlockColour : kMinBitsPerBlockGray;
    std::vector<DozezoBand> &bands = layout->bands;
    if (fseek(file, 0, SEEK_END) != 0)
        return false;
    const long fileSize = ftell(file);
    if (fileSize < 0 || fseek(file, 0, SEEK_SET) != 0)
        return false;
    long position = 0;
    for (;;) {
        unsigned char header[16];
        if (fread(header, 1, sizeof(header), file) != sizeof(header))
            break;
        DozezoBand c;
        c.size = static_cast<long>(utilGetBEIntValue(header));
        c.height = static_cast<long>(utilGetBEIntValue(header + 4));
        c.width = static_cast<long>(utilGetBEIntValue(header + 8));
        c.quality = static_cast<long>(utilGetBEIntValue(header + 12));
        if (c.size < 1)
            break;
        // A band lies inside the file, has the page's width, keeps the page
        // within the sheet at the asked resolution, and its coded data can
        // hold the blocks its header declares.
        const long long blocks = ((c.width + 7) / 8) * ((c.height + 7) / 8);
        if (c.size < 16 || c.size > fileSize - position || c.width < 1 || c.height < 0 ||
            c.width > kMaxDimension || c.height > kMaxDimension ||
            (!bands.empty() && c.width != bands.front().width) ||
            !NetComm::pageFits(c.width, layout->height + (c.height > 0 ? c.height : 1), dpi) ||
            blocks * minBits > (static_cast<long long>(c.size) - 16) * 8) {
            log.log_error(CLOG_PREFIX "[ERROR] Dozezo band %d does not fit the page or its file",
                          CLOG_ARGS, static_cast<int>(bands.size()));
            return false;
        }
        const int line = static_cast<int>(c.width) * channels;
        if (bytesPerLine != nullptr)
            *bytesPerLine = line;
        layout->bytes +=
            static_cast<unsigned long long>(line) * static_cast<unsigned long long>(c.height);
        layout->height += c.height;
        if (layout->bytes > kMaxImageBytes)
            return false;
        bands.push_back(c);
        position += c.size;
        if (fseek(file, position, SEEK_SET) != 0)
            break;
    }
    return !bands.empty() && layout->bytes != 0;
}

// Decodes the bands of file one after the other into image (layout.bytes
// long).  false when a band cannot be read or does not decode.
bool decodeDozezoBands(CLogger &log, FILE *file, const DozezoLayout &layout, int channels,
                       unsigned char *image)
{
    if (fseek(file, 0, SEEK_SET) != 0)
        return false;
    Dozezo decoder(1);
    unsigned long long at = 0;
    for (const DozezoBand &c : layout.bands) {
        unsigned char header[16];
        std::vector<unsigned char> data(static_cast<size_t>(c.size), 0);  // 16 bytes of slack
        if (fread(header, 1, 16, file) != 16 ||
            fread(data.data(), 1, static_cast<size_t>(c.size - 16), file) !=
                static_cast<size_t>(c.size - 16)) {
            log.log_debug(CLOG_PREFIX "Dozezo Error : %d", CLOG_ARGS, -1);
            return false;
        }
        decoder.QualityFactor(static_cast<int>(c.quality));
        const int w8 = static_cast<int>((c.width + 7) / 8 * 8);
        const int h8 = static_cast<int>((c.height + 7) / 8 * 8);
        std::vector<unsigned char> out(static_cast<size_t>(w8) * h8 * channels, 0);
        int produced = 0, consumed = 0;
        int rc = channels == 3
                     ? decoder.DecompressThreePlanes(data.data(), static_cast<int>(c.size),
                                                     out.data(), w8, h8, &produced, &consumed)
                     : decoder.DecompressOnePlane(data.data(), static_cast<int>(c.size), out.data(),
                                                  w8, h8, &produced, &consumed);
        if (rc != 0) {
            log.log_debug(CLOG_PREFIX "Dozezo Error : %d", CLOG_ARGS, rc);
            return false;
        }
        const size_t line = static_cast<size_t>(c.width) * channels;
        for (long r = 0; r < c.height; ++r) {
            memcpy(image + at, out.data() + static_cast<size_t>(r) * w8 * channels, line);
            at += line;
        }
    }
    return true;
}

}  // namespace

int NetComm::dozezo_decompress(int *bytesPerLine)
{
    const int depth = jobSettings().colorDepth;
    const int channels = depth == 2 ? 3 : 1;
    const int dpi = jobSettings().dpi;
    DozezoLayout layout;
    if (!readDozezoLayout(*this, m_pageFile, channels, dpi, &layout, bytesPerLine))
        return 1;
    // malloc'ed: ReadImage hands it out and releaseImage frees it.
    std::unique_ptr<unsigned char, decltype(&free)> image(
        static_cast<unsigned char *>(calloc(layout.bytes, 1)), &free);
    if (image == nullptr || !decodeDozezoBands(*this, m_pageFile, layout, channels, image.get()))
        return 1;
    adoptImage(image.release(), layout.bytes);
    m_imageWidth = static_cast<int>(layout.bands.back().width);
    m_imageHeight = static_cast<int>(layout.height);
    return 0;
}

int NetComm::readPxmPage(int depth, int dpi)
{
    log_debug(CLOG_PREFIX "taking zlib decompression path...", CLOG_ARGS);
    if (dumpHeaders() != 0) {
        log_error(CLOG_PREFIX "[ERROR] malformed page header", CLOG_ARGS);
        return 1;
    }
    const int width = m_imageWidth;
    const int height = m_imageHeight;
    // rows of a bitmap are padded to whole bytes
    const unsigned long long bytesPerLine =
        static_cast<unsigned long long>(netPageBytesPerLine(width, depth));
    // A grey or colour page below the asked resolution is enlarged to it;
    // a bitmap keeps the resolution of its file.
    if (depth != 0 && m_fileDpi > 0 && m_fileDpi < dpi) {
        log_debug(CLOG_PREFIX "interpolation needed", CLOG_ARGS);
        m_interpolate = 1;
    } else {
        log_debug(CLOG_PREFIX "interpolation not needed", CLOG_ARGS);
        m_interpolate = 0;
    }
    const unsigned long long expected = bytesPerLine * static_cast<unsigned long long>(height);
    if (expected == 0 || expected > kMaxImageBytes)
        return 1;
    // The page's pixels are at the file's resolution, which may differ
    // from the asked one by a bounded factor only; the page must fit the
    // sheet at that resolution.
    const int pageDpi = m_fileDpi > 0 ? m_fileDpi : dpi;
    if (dpi < 1 || pageDpi > kMaxResolutionFactor * dpi || pageDpi * kMaxResolutionFactor < dpi ||
        !pageFits(width, height, pageDpi)) {
        log_error(CLOG_PREFIX "[ERROR] page of %dx%d at %d dpi does not fit a %d dpi scan",
                  CLOG_ARGS, width, height, pageDpi, dpi);
        return 1;
    }
    return inflatePxmPixels(expected, width, height);
}

int NetComm::inflatePxmPixels(unsigned long long expected, int width, int height)
{
    const long start = ftell(m_pageFile);
    if (start < 0 || fseek(m_pageFile, 0, SEEK_END) != 0) {
        log_debug(CLOG_PREFIX "currentPos is negetive", CLOG_ARGS);
        return 1;
    }
    const long end = ftell(m_pageFile);
    if (end < start || fseek(m_pageFile, start, SEEK_SET) != 0) {
        log_debug(CLOG_PREFIX "currentPos is negetive", CLOG_ARGS);
        return 1;
    }
    const size_t stored = static_cast<size_t>(end - start);
    // Neither stored nor deflated data of this size can hold more.
    if (expected > static_cast<unsigned long long>(stored) * kMaxInflateRatio + 4096) {
        log_error(CLOG_PREFIX "[ERROR] page of %dx%d cannot come from %lu bytes", CLOG_ARGS, width,
                  height, static_cast<unsigned long>(stored));
        return 1;
    }
    // malloc'ed rather than a vector: a failed allocation of a page this
    // large is a failed page, not an exception.
    const std::unique_ptr<unsigned char, decltype(&free)> compressed(
        static_cast<unsigned char *>(malloc(stored > 0 ? stored : 1)), &free);
    if (compressed == nullptr) {
        log_debug(CLOG_PREFIX "comprData is NULL", CLOG_ARGS);
        return 1;
    }
    const size_t got = fread(compressed.get(), 1, stored, m_pageFile);
    // The buffer always holds a whole page so that the later stages read
    // inside it even when the file was short.  It becomes the image that
    // ReadImage hands out (releaseImage frees it).
    std::unique_ptr<unsigned char, decltype(&free)> image(
        static_cast<unsigned char *>(calloc(expected, 1)), &free);
    if (image == nullptr) {
        log_debug(CLOG_PREFIX "uncomprData is NULL", CLOG_ARGS);
        return 1;
    }
    uLongf produced = static_cast<uLongf>(expected);
    int status = uncompress(image.get(), &produced, compressed.get(), static_cast<uLong>(got));
    log_debug(CLOG_PREFIX "status of uncompress is %d", CLOG_ARGS, status);
    unsigned long long size = produced;
    if (status != Z_OK) {
        const size_t take = got < expected ? got : static_cast<size_t>(expected);
        memset(image.get(), 0, expected);
        memcpy(image.get(), compressed.get(), take);
        size = take;
    }
    adoptImage(image.release(), size);
    return 0;
}
