// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// The Dozezo decoder over any chunk data: the plane decoders with an output
// buffer of exactly the size they are told, and the band decompressor the
// image pipeline uses, over a circular input.
//
// Input: [mode][channels][width/8][height/8][quality][band lines][band width],
// then chunks (16-byte header + entropy-coded data). The plane decoders get
// the data after the first header with the width and height of the input's
// own bytes, the band decompressor gets the chunks.
//
// Bit 1 of the mode byte asks for full-size bands: the plane width takes
// bits 1-7 of the channels byte as its high part (up to 16376 pixels, a
// 12-inch line at 1200 dpi, and 248 lines), the band decompressor's width
// bits 2-7 of the mode byte (up to 16383 pixels) and up to 255 lines. The
// memory of one input stays below 13 MB (16376 x 248 x 3 bytes).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "backend/image/DecompDozezo.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const unsigned modeByte = in.byte();
    const unsigned colourByte = in.byte();
    const int mode = modeByte & 1;
    const bool full = (modeByte & 2) != 0;
    const bool colour = (colourByte & 1) != 0;
    // The plane decoders check the width themselves.
    const unsigned widthLow = in.byte();
    const int width = full ? static_cast<int>((((colourByte >> 1) << 8) | widthLow) % 2048) * 8
                           : static_cast<int>(widthLow % 32) * 8;
    const int height = full ? (in.byte() % 32) * 8 : (in.byte() % 16) * 8;
    const int quality = in.byte();
    const int bandLines = full ? in.byte() : in.byte() % 40;
    const unsigned bandLow = in.byte();
    const int bandWidth =
        full ? static_cast<int>((((modeByte >> 2) << 8) | bandLow) % 16384) : bandLow % 200;
    std::vector<unsigned char> body = in.rest();

    // Building the code tables is costly; the decoders are reused (every
    // decode starts from a fresh state, quality and geometry are set anew).
    static Dozezo *decoders[2] = {new Dozezo(0), new Dozezo(1)};
    static CDecompDozezo *bands[2] = {new CDecompDozezo(0), new CDecompDozezo(1)};
    {
        Dozezo &dz = *decoders[mode];
        dz.QualityFactor(quality);
        const int channels = colour ? 3 : 1;
        // Exactly the size the decoder is told (not zeroed: a full-size
        // band costs only the pages the decoder writes).
        const size_t outSize = static_cast<size_t>(width) * height * channels;
        std::unique_ptr<unsigned char[]> out(outSize > 0 ? new unsigned char[outSize] : nullptr);
        std::vector<unsigned char> input(body.begin() + (body.size() >= 16 ? 16 : 0), body.end());
        int produced = 0, consumed = 0;
        unsigned char *outPtr = out.get();
        int rc = colour ? dz.DecompressThreePlanes(input.data(), static_cast<int>(input.size()),
                                                   outPtr, width, height, &produced, &consumed)
                        : dz.DecompressOnePlane(input.data(), static_cast<int>(input.size()),
                                                outPtr, width, height, &produced, &consumed);
        if (rc == 0 && static_cast<size_t>(produced) > outSize)
            __builtin_trap();
    }
    {
        // The pipeline hands the decompressor the raw bytes of one chunk (as
        // its header declares) and an area it sized from that header.
        CDecompDozezo &decomp = *bands[mode];
        const int channels = colour ? 3 : 1;
        decomp.SetQualityFactor(quality);
        decomp.StartDecomp(bandWidth, bandLines, channels, 8 * channels);
        std::vector<unsigned char> area(static_cast<size_t>(body.size()) * 4 + 64);
        int offset = 0;
        for (int round = 0; round < 8 && body.size() >= 16; ++round) {
            int consumed = 0, produced = 0;
            int rc = decomp.Decomp(body.data(), static_cast<int>(body.size()), &consumed,
                                   area.data(), static_cast<int>(area.size()), &produced);
            if (rc == CDecomp::DECOMP_ERROR || rc == CDecomp::DECOMP_ERROR_MORE_DATA ||
                consumed <= 0)
                break;
            offset += consumed;
        }
        (void)offset;
    }
    return 0;
}
