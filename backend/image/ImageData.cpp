// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/image/ImageData.h"

#include "backend/ScanSettings.h"
#include "backend/config/ConfigReader.h"
#include "backend/config/OptionKeys.h"

// Until SetAttributes runs, the allowance is the largest int, so SetRawData accepts data before
// any page size is known. The colour order starts unset.
ImageData::ImageData()
    : m_allowance(0x7FFFFFFF), m_width(0), m_height(0), m_channels(0), m_stride(0),
      m_triplet(TRIPLET_UNSET), m_flip(FLIP_NONE), m_compression(COMPRESSION_NONE), m_level(0),
      m_interleave(0), m_ilWidth(0), m_ilHeight(0), m_ilOffsetX(0), m_ilOffsetY(0), m_ilTrim(0)
{}

int ImageData::SetAttributes(ConfigReader *model, const ScanSettings &scan, int feeder)
{
    ConfigReader *options = model;
    int width = scan.geometry.pixelsPerLine;
    int height = scan.geometry.lines;
    int stride = scan.geometry.bytesPerLine;
    if (scan.usb && width > 0) {
        // A USB scanner sends lines of PIXELS_PER_LINE pixels, the line the
        // front end is told about; BYTES_PER_LINE rounds the exact width and
        // can be longer (637.5 pixels -> 1913 colour bytes for lines of
        // 1911), which would misplace every line and drop the page's end.
        switch (scan.colorDepth) {
        // These are the same per-type line lengths as Image::getBytesPerLine. Any other depth
        // keeps the stride given by the geometry.
        case 0: stride = (width + 7) / 8; break;
        case 1: stride = width; break;
        case 2: stride = 3 * width; break;
        default: break;
        }
    }
    TripletTypeEnum triplet = TRIPLET_GRAY;
    // Only colour depth 2 has a channel order. The model's BGRTORGB option marks its data as BGR,
    // which IMBGRtoRGB later swaps.
    if (scan.colorDepth == 2)
        triplet = options->GetIntOption(key::BGRTORGB) != 0 ? TRIPLET_BGR : TRIPLET_RGB;
    FlipEnum flip = FLIP_NONE;
    // The flip option of the side in use decides: the feeder's when feeder is nonzero, the
    // flatbed's otherwise.
    if ((feeder != 0 && options->GetIntOption(key::ADFSIDEFLIP) != 0) ||
        (feeder == 0 && options->GetIntOption(key::FLATBEDSIDEFLIP) != 0))
        flip = FLIP_MIRROR;
    CompressionModeEnum mode = scan.compression != 0 ? COMPRESSION_ON : COMPRESSION_NONE;
    int level = scan.compressionLevel;
    log_debug(CLOG_PREFIX
              "ScanWidth=%d, ScanHeight=%d, Stride=%d, Ttype=%d, flip=%d, Comp=%d, CompLevel=%d",
              CLOG_ARGS, width, height, stride, triplet, flip, mode, level);
    return SetAttributes(width, height, stride, triplet, flip, mode, level);
}

int ImageData::SetAttributes(int width, int height, int stride, TripletTypeEnum triplet,
                             FlipEnum flip, CompressionModeEnum mode, int level)
{
    m_width = width;
    m_height = height;
    m_stride = stride;
    m_triplet = triplet;
    m_flip = flip;
    m_compression = mode;
    m_level = level;
    m_channels = triplet == TRIPLET_GRAY ? 1 : 3;
    // Starting a new page empties the buffer and turns interleaving off, so SetInterleaveInfo must
    // be called after this.
    m_buffer.Reset();
    // The allowance caps the page at stride times height bytes, computed in 64 bits. For example,
    // stride 1911 and 100 lines allow 191100 bytes. A negative product becomes 0, which makes
    // SetRawData drop everything.
    m_allowance = static_cast<long long>(stride) * height;
    if (m_allowance < 0)
        m_allowance = 0;
    m_interleave = 0;
    m_ilWidth = m_ilHeight = m_ilOffsetX = m_ilOffsetY = m_ilTrim = 0;
    return 1;
}

int ImageData::SetRawData(const unsigned char *data, int n)
{
    if (m_allowance <= 0 || n <= 0)
        return 1;
    // Data beyond the allowance is dropped: with 100 bytes left, a 150-byte call stores 100 and
    // later calls store nothing. The allowance only shrinks when the buffer accepts the data, and
    // the result is 1 either way.
    int take = n < m_allowance ? n : static_cast<int>(m_allowance);
    if (m_buffer.SetRawData(data, take))
        m_allowance -= take;
    return 1;
}

bool ImageData::SetInterleaveInfo(int width, int height, int offsetX, int offsetY, int trim)
{
    const int channels = m_channels > 0 ? m_channels : 1;
    // A block of more lines than the page has claims a page its data cannot
    // fill: refused like a window outside the merged line.
    if (width <= 0 || width > MAX_INTERLEAVE_WIDTH || height < 0 ||
        (m_height > 0 && height > m_height) || offsetX < 0 || offsetY < 0 || trim < 0 ||
        trim > width / 2 ||
        static_cast<long long>(offsetX) * channels + (m_stride > 0 ? m_stride : 0) >
            static_cast<long long>(width) * channels) {
        log_error(CLOG_PREFIX "[ERROR] interleave block %d x %d at %d,%d trim %d does not fit the "
                              "page of %d x %d pixels",
                  CLOG_ARGS, width, height, offsetX, offsetY, trim, m_width, m_height);
        return false;
    }
    m_ilWidth = width;
    m_ilHeight = height;
    m_ilOffsetX = offsetX;
    m_ilOffsetY = offsetY;
    m_ilTrim = trim;
    m_interleave = 1;
    return true;
}
