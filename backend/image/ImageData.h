// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef BACKEND_IMAGE_IMAGEDATA_H
#define BACKEND_IMAGE_IMAGEDATA_H

#include "backend/config/CLogger.h"
#include "backend/image/DataBuffer.h"

class ConfigReader;
struct ScanSettings;

enum TripletTypeEnum { TRIPLET_BGR = 0, TRIPLET_RGB = 1, TRIPLET_GRAY = 2, TRIPLET_UNSET = 3 };
enum FlipEnum { FLIP_NONE = 0, FLIP_MIRROR = 1 };
enum CompressionModeEnum { COMPRESSION_NONE = 0, COMPRESSION_ON = 1 };

// Attributes of the image being scanned and its output buffer.
class ImageData : private CLogger {
public:
    ImageData();

    // From the scan's settings (the page's geometry, mode, compression)
    // and what the model says about its data (colour order, side flips).
    int SetAttributes(ConfigReader *model, const ScanSettings &scan, int feeder);
    int SetAttributes(int width, int height, int stride, TripletTypeEnum triplet, FlipEnum flip,
                      CompressionModeEnum mode, int level);
    int SetRawData(const unsigned char *data, int n);
    // Takes the interleave block of a page start record. It is refused
    // (result false, interleaving stays off) unless the page's lines lie
    // inside the merged line: offset and trim not negative, the full width
    // at most MAX_INTERLEAVE_WIDTH pixels, offset + page width within it.
    bool SetInterleaveInfo(int width, int height, int offsetX, int offsetY, int trim);
    static const int MAX_INTERLEAVE_WIDTH = 65536;

    int GetScanWidth() const { return m_width; }
    int GetScanHeight() const { return m_height; }
    int GetNumOfChannels() const { return m_channels; }
    int GetStride() const { return m_stride; }
    TripletTypeEnum GetTripletType() const { return m_triplet; }
    FlipEnum GetSideFlip() const { return m_flip; }
    CompressionModeEnum GetCompressionMode() const { return m_compression; }
    int GetCompressionLevel() const { return m_compression == COMPRESSION_ON ? m_level : 0; }
    int GetInterleave() const { return m_interleave; }
    int GetInterleaveWidth() const { return m_ilWidth; }
    int GetInterleaveHeight() const { return m_ilHeight; }
    int GetInterleaveOffsetX() const { return m_ilOffsetX; }
    int GetInterleaveOffsetY() const { return m_ilOffsetY; }
    int GetInterleaveTrim() const { return m_ilTrim; }
    long long GetAllowance() const { return m_allowance; }

    DataBuffer m_buffer;  // the output buffer, used directly by the stages

private:
    long long m_allowance;
    int m_width;
    int m_height;
    int m_channels;
    int m_stride;
    TripletTypeEnum m_triplet;
    FlipEnum m_flip;
    CompressionModeEnum m_compression;
    int m_level;
    int m_interleave;
    int m_ilWidth;
    int m_ilHeight;
    int m_ilOffsetX;
    int m_ilOffsetY;
    int m_ilTrim;
};

#endif
