// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/image/Image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

Image::Image()
    : m_type(0), m_bytesPerPixel(0), m_width(0), m_height(0), m_size(0), m_orientation(0),
      m_mirror(0), m_buffer(nullptr)
{}

// Bytes per pixel are fixed by the type here. Type 0 gets 0, which makes the byte-wise turns
// refuse it, so 1-bit pages have to go through rotate1BitImage.
Image::Image(int width, int height, int type, int orientation, int mirror)
    : m_type(type), m_bytesPerPixel(getBytesPerPixel(type)), m_width(width), m_height(height),
      m_size(0), m_orientation(orientation), m_mirror(mirror), m_buffer(nullptr)
{
    if (width > 0 && height > 0) {
        // The product is taken in 64 bits and kept only if it fits the unsigned size field. For
        // example, type 0 with width 10 and height 5 gives 2 bytes per line and a 10-byte buffer.
        // On any failure the buffer stays NULL and the size stays 0.
        unsigned long long size =
            static_cast<unsigned long long>(getBytesPerLine(type, width)) * height;
        if (size > 0 && size <= 0xFFFFFFFFull) {
            m_buffer = static_cast<unsigned char *>(calloc(size, 1));
            if (m_buffer)
                m_size = static_cast<unsigned>(size);
        }
    }
}

Image::~Image()
{
    // The buffer only ever comes from calloc, here or in rotate1BitImage, so free matches it.
    free(m_buffer);
}

int Image::getBytesPerPixel(int type)
{
    // Only gray (1) and colour (2) have whole-byte pixels. 1-bit and unknown types give 0.
    switch (type) {
    case 1: return 1;
    case 2: return 3;
    default: return 0;
    }
}

int Image::getBytesPerLine(int type, int width)
{
    switch (type) {
    // 1-bit lines are padded to whole bytes: width 10 needs (10 + 7) / 8 = 2 bytes.
    case 0: return (width + 7) / 8;
    case 1: return width;
    case 2: return 3 * width;
    default: return 0;
    }
}

// ROTATE= gives degrees: 90 is a clockwise quarter turn and 270 the
// counter-clockwise one; orientation 1 (landscape) or mirror 1 reverses the
// direction of both.  The same rule holds for every colour type.
bool Image::counterClockwise(int angle) const
{
    // The flags are or-ed, so setting both reverses the direction only once. Angle 90 with
    // orientation 1 gives (false != true) = true, a counter-clockwise turn. Angle 270 with both
    // flags set gives (true != true) = false, which turns clockwise.
    const bool reversed = m_orientation == 1 || m_mirror == 1;
    return (angle == 270) != reversed;
}

unsigned char *Image::rotateImageFromFile(FILE *file, int angle)
{
    // Nothing is done without a file or an allocated page. 1-bit pages take their own path, which
    // also handles 180.
    if (!file || m_size == 0)
        return nullptr;
    if (m_type == 0)
        return rotate1BitImage(file, angle);
    // A clockwise turn of 270 degrees is a counter-clockwise quarter turn, which is why the
    // counter-clockwise case calls rotateImage_Clock_270.
    if (angle == 90 || angle == 270)
        return counterClockwise(angle) ? rotateImage_Clock_270(file)
                                       : rotateImage_AntiClock_270(file);
    if (angle == 180)
        return rotateImage_180(file);
    // Any other angle, 0 included, leaves the buffer untouched and returns NULL.
    return nullptr;
}

unsigned char *Image::rotateImage_Clock_270(FILE *file)
{
    return quarterTurn(file, true);
}

unsigned char *Image::rotateImage_AntiClock_270(FILE *file)
{
    return quarterTurn(file, false);
}

// Reads the file row by row and places each pixel in a zeroed copy at its turned position, where
// the turned page is H pixels wide. The copy then replaces the buffer, and width and height swap.
// Example with W 3, H 2, P 1: input (0,0) goes counter-clockwise to offset 2*2+0 = 4, which is row
// 2, column 0. Clockwise it goes to offset 0*2+1 = 1, which is row 0, column 1.
unsigned char *Image::quarterTurn(FILE *file, bool counterClockwise)
{
    if (!file || !m_buffer || m_bytesPerPixel == 0)
        return nullptr;
    // Reading restarts at the beginning of the file, whatever the caller's position was.
    if (fseek(file, 0, SEEK_SET) != 0) {
        perror("rotateImageDataFromFile:: Error in fseek");
        return nullptr;
    }
    const int W = m_width, H = m_height, P = m_bytesPerPixel;
    const size_t rowBytes = static_cast<size_t>(W) * P;
    std::vector<unsigned char> row(rowBytes);
    // A turn cannot be done in place row by row, so a separate output is needed. It is zeroed so
    // that pixels a short file never supplies come out as 0.
    std::vector<unsigned char> out(m_size, 0);
    size_t total = 0;
    // Stops at end of file or after m_size bytes. A partial last row still places its whole
    // pixels, and then the loop ends.
    for (int r = 0; r < H && total < m_size; ++r) {
        size_t got = fread(row.data(), 1, rowBytes, file);
        if (got == 0)
            break;
        total += got;
        const int pixels = static_cast<int>(got / P);
        for (int c = 0; c < pixels; ++c) {
            size_t dst = counterClockwise ? (static_cast<size_t>(W - 1 - c) * H + r) * P
                                          : (static_cast<size_t>(c) * H + (H - 1 - r)) * P;
            std::memcpy(&out[dst], &row[static_cast<size_t>(c) * P], P);
        }
        if (got < rowBytes)
            break;
    }
    // Copying back into the owned buffer keeps the returned pointer the same one the destructor
    // frees.
    std::memcpy(m_buffer, out.data(), m_size);
    m_width = H;
    m_height = W;
    return m_buffer;
}

// The k-th pixel read from the file is written k-th from the end, which reverses pixel order and
// so makes a half turn. For example, m_size 6 with P 3 puts the first pixel at offset 3 and the
// second at 0. Width and height stay the same. On a short read the loop stops, and the front of
// the buffer keeps what it held.
unsigned char *Image::rotateImage_180(FILE *file)
{
    if (!file || !m_buffer || m_bytesPerPixel == 0)
        return nullptr;
    if (fseek(file, 0, SEEK_SET) != 0) {
        perror("rotateImageDataFromFile:: Error in fseek");
        return nullptr;
    }
    const unsigned P = static_cast<unsigned>(m_bytesPerPixel);
    // Three bytes hold the largest pixel, a colour one.
    unsigned char pixel[3];
    for (unsigned k = 0; (k + 1) * P <= m_size; ++k) {
        if (fread(pixel, 1, P, file) != P)
            break;
        std::memcpy(m_buffer + m_size - (k + 1) * P, pixel, P);
    }
    return m_buffer;
}

// Reads the whole file into memory and replaces the buffer with a zeroed one sized for the result.
// It then sets each output bit from the input bit that the turn maps onto it. Unlike the byte-wise
// turns, it sizes the page from the file rather than from the constructor.
unsigned char *Image::rotate1BitImage(FILE *file, int angle)
{
    log_debug(CLOG_PREFIX "Image::rotate1BitImage", CLOG_ARGS);
    if (!file || (angle != 90 && angle != 180 && angle != 270))
        return nullptr;
    if (fseek(file, 0, SEEK_SET) != 0) {
        log_debug(CLOG_PREFIX "rotate1BitImage:: Error in fseek", CLOG_ARGS);
        return nullptr;
    }
    const int W = m_width, H = m_height;
    if (W <= 0 || H <= 0)
        return nullptr;
    int inBpl = (W + 7) / 8;
    const int outBpl = (H + 7) / 8;
    log_debug(CLOG_PREFIX "inBytesPerline=%d, outBytesPerline=%d", CLOG_ARGS, inBpl, outBpl);
    if (fseek(file, 0, SEEK_END) != 0) {
        log_debug(CLOG_PREFIX "rotate1BitImage:: Error in fseek", CLOG_ARGS);
        return nullptr;
    }
    long fileSize = ftell(file);
    if (fileSize < 0) {
        log_debug(CLOG_PREFIX "rotate1BitImage:: Error in ftell", CLOG_ARGS);
        return nullptr;
    }
    log_debug(CLOG_PREFIX "filesize=%ld", CLOG_ARGS, fileSize);
    if (fseek(file, 0, SEEK_SET) != 0) {
        log_debug(CLOG_PREFIX "rotate1BitImage:: Error in fseek", CLOG_ARGS);
        return nullptr;
    }
    // The file's line length is its size divided by the line count. For W 10 (2 bytes) and H 10, a
    // 30-byte file gives 3-byte lines, and reading uses those.
    const long fileBpl = fileSize / H;
    log_debug(CLOG_PREFIX "bytesperline=%d", CLOG_ARGS, static_cast<int>(fileBpl));
    if (fileBpl != inBpl)
        inBpl = static_cast<int>(fileBpl);  // the file's real line length wins

    std::unique_ptr<unsigned char[]> inBuffer(
        new (std::nothrow) unsigned char[fileSize > 0 ? fileSize : 1]);
    unsigned char *in = inBuffer.get();
    if (!in) {
        log_debug(CLOG_PREFIX "Allocation failed - inBuffer", CLOG_ARGS);
        return nullptr;
    }
    // A quarter turn needs W lines of outBpl bytes, which may be more than the file.
    const size_t rotatedSize = static_cast<size_t>(W) * outBpl;
    // Example with W 10 and H 12: a quarter turn needs 10 lines of 2 bytes = 20, and a half turn
    // needs 12 lines of 2 = 24. The larger of that figure and the file size is allocated.
    const size_t halfSize = static_cast<size_t>(H) * ((W + 7) / 8);
    const size_t outSize =
        std::max(static_cast<size_t>(fileSize), angle == 180 ? halfSize : rotatedSize);
    // Becomes the image's buffer (freed with it).
    unsigned char *out = static_cast<unsigned char *>(calloc(outSize > 0 ? outSize : 1, 1));
    if (!out) {
        log_debug(CLOG_PREFIX "Allocation failed - outBuffer", CLOG_ARGS);
        return nullptr;
    }
    // The old buffer is released before the read, so from here on a failure leaves the image
    // without a page.
    free(m_buffer);
    m_buffer = out;
    m_size = static_cast<unsigned>(outSize);

    // A failed or short read frees the new buffer too. The image ends with a NULL buffer and size
    // 0, so later rotate calls return NULL.
    if (fileSize > 0 && fread(in, 1, fileSize, file) != static_cast<size_t>(fileSize)) {
        perror("Read failed");
        free(m_buffer);
        m_buffer = nullptr;
        m_size = 0;
        return nullptr;
    }
    log_debug(CLOG_PREFIX "Image::rotate1BitImage Read successfully %ld bytes", CLOG_ARGS,
              fileSize);

    // Pixel (row, column) of the input; columns beyond the file's line are white.
    auto bit = [&](int row, int col) -> bool {
        const int byte = col / 8;
        // Bytes past the line length count as white, so a file with lines shorter than the width
        // reads as padded.
        if (byte >= inBpl)
            return false;
        return (in[static_cast<size_t>(row) * inBpl + byte] >> (7 - (col % 8))) & 1;
    };
    if (angle == 180) {
        // Same lines as the input (a line of the turned page has the
        // padding of an input line).
        const int bpl = (W + 7) / 8;
        // Output bits start at 0 from calloc, so only black pixels are set. Output bit (r, c)
        // takes input (H-1-r, W-1-c).
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c)
                if (bit(H - 1 - r, W - 1 - c))
                    out[static_cast<size_t>(r) * bpl + c / 8] |=
                        static_cast<unsigned char>(0x80 >> (c % 8));
        // The size reported is the page's size, not the allocation, which may be larger.
        m_size = static_cast<unsigned>(halfSize);
        return m_buffer;
    }
    const bool ccw = counterClockwise(angle);
    // The turned page has W lines of H pixels each, with outBpl bytes per line, MSB first.
    for (int i = 0; i < W; ++i) {
        unsigned char *outRow = out + static_cast<size_t>(i) * outBpl;
        for (int j = 0; j < H; ++j) {
            // clockwise: output (i, j) <- input (H-1-j, i);
            // counter-clockwise: output (i, j) <- input (j, W-1-i)
            const bool set = ccw ? bit(j, W - 1 - i) : bit(H - 1 - j, i);
            if (set)
                outRow[j / 8] |= static_cast<unsigned char>(1 << (7 - (j % 8)));
        }
    }
    // Width and height swap, and the size becomes the byte count of the turned page.
    m_size = static_cast<unsigned>(rotatedSize);
    m_width = H;
    m_height = W;
    return m_buffer;
}

// Each output pixel copies the source pixel that its position scales back to. Example: width 100
// going from 300 to 600 dpi gives ow 200 and hs 2, so output column 5 takes source column 2.
void ImageUtil::resizeNearest(const unsigned char *data, unsigned width, unsigned height,
                              unsigned char **out, unsigned *outWidth, unsigned *outHeight,
                              unsigned short fromDpi, unsigned short toDpi,
                              unsigned char bytesPerPixel)
{
    if (!out)
        return;
    *out = nullptr;
    // Zero dpi or an empty page leaves out NULL and the output sizes unwritten.
    if (!data || !outWidth || !outHeight || fromDpi == 0 || width == 0 || height == 0)
        return;
    // At 300 dpi the largest target is 1200. Asking for 1201 returns with out NULL and the sizes
    // unwritten.
    if (toDpi > kMaxEnlargement * fromDpi)
        return;
    const unsigned ow = static_cast<unsigned>((static_cast<double>(width) / fromDpi) * toDpi);
    const unsigned oh = height * (toDpi / fromDpi);
    *outWidth = ow;
    *outHeight = oh;
    const unsigned bpp = bytesPerPixel == 1 ? 1 : 3;
    const unsigned long long bytes = static_cast<unsigned long long>(ow) * oh * bytesPerPixel;
    // A block of zero bytes, or of more than 2^34 bytes, is refused after the sizes are written,
    // and out stays NULL.
    if (bytes == 0 || bytes > (1ull << 34))
        return;
    unsigned char *block = static_cast<unsigned char *>(malloc(bytes));  // the caller frees it
    if (!block)
        return;
    const double hs = static_cast<double>(ow) / width;
    const double vs = static_cast<double>(oh) / height;
    for (unsigned i = 0; i < oh; ++i) {
        unsigned sr = static_cast<unsigned>(i / vs);
        // Clamping keeps any rounding at the last row and column inside the source.
        if (sr >= height)
            sr = height - 1;
        for (unsigned j = 0; j < ow; ++j) {
            unsigned sc = static_cast<unsigned>(j / hs);
            if (sc >= width)
                sc = width - 1;
            std::memcpy(block + (static_cast<size_t>(i) * ow + j) * bytesPerPixel,
                        data + (static_cast<size_t>(sr) * width + sc) * bytesPerPixel,
                        bpp <= bytesPerPixel ? bpp : bytesPerPixel);
        }
    }
    *out = block;
}

int64_t utilGetBEIntValue(const unsigned char *bytes)
{
    // Bytes are joined high byte first in 64 bits, so a leading byte of 0x80 or more still gives a
    // positive value. For example, 00 00 01 02 gives 258.
    return (static_cast<int64_t>(bytes[0]) << 24) | (static_cast<int64_t>(bytes[1]) << 16) |
           (static_cast<int64_t>(bytes[2]) << 8) | static_cast<int64_t>(bytes[3]);
}
