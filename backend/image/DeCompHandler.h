// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef BACKEND_IMAGE_DECOMPHANDLER_H
#define BACKEND_IMAGE_DECOMPHANDLER_H

#include "backend/config/CLogger.h"

#include <memory>

class CDecomp;
class ConfigReader;
struct ScanSettings;
class DataBuffer;
class ImageData;

// Decompression stage: decodes at most one compressed chunk of the input
// buffer per call and puts the decoded lines in its place as processed bytes.
class DeCompHandler : private CLogger {
public:
    DeCompHandler();
    ~DeCompHandler();

    // Prepares the decoder of the model's technique when the scan's
    // settings ask for compression. 1 when no decoder is needed or known.
    int Initialize(ConfigReader *model, const ScanSettings &scan);
    int Decompress(DataBuffer *input, ImageData *image);

private:
    // Does a chunk of the given size lie inside the page being scanned?
    bool chunkFitsPage(unsigned long long width, unsigned long long height) const;

    std::unique_ptr<CDecomp> m_decomp;
    int m_technique;
    int m_width;
    int m_lines;
    int m_channels;
    int m_level;
    int m_bitsPerChannel;
    int m_bytesPerLine;
};

// Interleave stage: moves finished lines into the image's output buffer,
// merging the two halves of a split scan bar line when the page asks for it.
class InterleaveHandler : private CLogger {
public:
    int DoInterleave(DataBuffer *input, ImageData *image);

private:
    void InterleaveLine(DataBuffer *input, ImageData *image);
};

#endif
