// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// The USB image stages over device bytes: a compressed page through the
// transport's band decompression, then the pipeline's stages (chunk
// decompression, interleave with a page start record's block, BGR to RGB
// swap, side flip) over the data the device sent.
//
// Input: [flags][width/4][height/4][interleave block: 5 x 32-bit big-endian
// values (width, height, offset x, offset y, trim)][page bytes...]. flags: bit 0 colour, bit 1
// compressed page (the transport's path), bit 2 Dozezo chunks in the pipeline, bit 3 interleave,
// bit 4 BGR, bit 5 flip, bits 6-7 how the bytes are cut into reads.
//
// Without the interleave bit the block's first two values, when not zero,
// give a full-size page instead: width 1 + (w mod 16384) pixels (a 12-inch
// line at 1200 dpi fits), height 1 + (h mod 16384) lines, cut to 32 MiB of
// page (so the compressed path's bands can be as wide as a real page).
//
// The page geometry is the user's (bounded here as by the option ranges);
// everything else comes from the device. Run with a memory limit: a stage
// that sizes memory from the device's numbers shows as a finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "backend/ScanSettings.h"
#include "backend/config/FlatFileReader.h"
#include "backend/config/ScannerModel.h"
#include "backend/image/DataBuffer.h"
#include "backend/image/DeCompHandler.h"
#include "backend/image/ImageData.h"
#include "backend/image/RawDataHandler.h"
#include "backend/transport/IOComm.h"
#include "fuzz/FuzzInput.h"
#include "backend/config/OptionKeys.h"

namespace {
const char *const kNoLibrary[] = {"/nonexistent/libusb-1.0.so.0"};

// A 32-bit value as the record carries it (two's complement).
int value32(FuzzInput &in)
{
    const uint32_t hi = in.word();
    return static_cast<int32_t>((hi << 16) | in.word());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const unsigned flags = in.byte();
    const bool colour = flags & 1;
    int width = 1 + in.byte() * 4;
    int height = 1 + in.byte() * 4;
    const int ilWidth = value32(in), ilHeight = value32(in), ilX = value32(in), ilY = value32(in),
              ilTrim = value32(in);
    const std::vector<unsigned char> page = in.rest();
    const int channels = colour ? 3 : 1;
    if (!(flags & 8) && (ilWidth != 0 || ilHeight != 0)) {
        const long long pageLimit = 32LL << 20;
        width = 1 + static_cast<int>(static_cast<uint32_t>(ilWidth) % 16384);
        height = 1 + static_cast<int>(static_cast<uint32_t>(ilHeight) % 16384);
        const long long most = pageLimit / (static_cast<long long>(width) * channels);
        if (height > most)
            height = static_cast<int>(most);
    }

    FlatFileReader options;
    options.SetIntOption(key::PIXELS_PER_LINE, width);
    options.SetIntOption(key::SCANHEIGHT, height);
    options.SetIntOption(key::LINES, height);
    options.SetIntOption(key::COLORDEPTH, colour ? 2 : 1);
    options.SetIntOption(key::BYTES_PER_LINE, width * channels);
    options.SetIntOption(key::COMPRESSION, (flags & 4) ? 1 : 0);
    options.SetIntOption(key::COMPRESSIONTECH, 2);
    options.SetIntOption(key::COMPRESSIONLEVEL, 50);
    options.SetIntOption(key::BGRTORGB, (flags & 16) ? 1 : 0);
    options.SetIntOption(key::FLATBEDSIDEFLIP, (flags & 32) ? 1 : 0);

    // The transport's decompression of a whole compressed page.
    std::vector<unsigned char> image;
    if (flags & 2) {
        static IOComm *io = new IOComm(new UsbWrapper(kNoLibrary, 1));
        io->setModel(ScannerModel::fromFeatureFile(options, false), &options);
        std::vector<unsigned char> copy(page);
        io->decompressDozezoPage(copy.empty() ? nullptr : copy.data(),
                                 static_cast<unsigned>(copy.size()));
        DataBuffer out;
        ImageData attrs;
        int n = 0;
        // The transport hands the decoded page out in pieces until it is done.
        for (int i = 0; i < 1 << 16 && io->readBand(&n, &out, &attrs) == 0; ++i) {
        }
        io->setModel(ScannerModel(), nullptr);
    }

    // The pipeline's stages over the page bytes as the device sent them.
    DeCompHandler decompression;
    decompression.Initialize(&options, settingsFromOptions(options));
    InterleaveHandler interleave;
    RawDataHandler manipulations;
    manipulations.SetUp(&options);
    ImageData img;
    img.SetAttributes(width, height, width * channels,
                      colour ? ((flags & 16) ? TRIPLET_BGR : TRIPLET_RGB) : TRIPLET_GRAY,
                      (flags & 32) ? FLIP_MIRROR : FLIP_NONE,
                      (flags & 4) ? COMPRESSION_ON : COMPRESSION_NONE, 50);
    if (flags & 8)
        img.SetInterleaveInfo(ilWidth, ilHeight, ilX, ilY, ilTrim);
    DataBuffer raw;
    const size_t cut = 1 + ((flags >> 6) & 3) * 3000;
    for (size_t p = 0; p < page.size(); p += cut) {
        const size_t n = page.size() - p < cut ? page.size() - p : cut;
        raw.SetRawData(page.data() + p, static_cast<int>(n));
        for (int round = 0; round < 64 && raw.GetRawDataSize() > 0; ++round) {
            const int before = raw.GetRawDataSize();
            if (decompression.Decompress(&raw, &img) != 1 || raw.GetRawDataSize() >= before)
                break;
        }
        interleave.DoInterleave(&raw, &img);
        manipulations.Perform(&img);
        unsigned char sink[4096];
        while (img.m_buffer.GetProcessedData(sink, sizeof(sink)) > 0) {
        }
    }
    return 0;
}
