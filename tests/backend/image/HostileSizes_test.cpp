// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Sizes taken from the device that would overflow or allocate far beyond the
// page: band headers and the interleave block of a page start record.
#include <gtest/gtest.h>

#include <vector>

#include "backend/ScanSettings.h"
#include "backend/config/FlatFileReader.h"
#include "backend/image/DataBuffer.h"
#include "backend/image/DeCompHandler.h"
#include "backend/image/DecompDozezo.h"
#include "backend/image/ImageData.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Chunk header (size, height, width, quality; big-endian) and `extra` bytes.
Bytes chunk(unsigned size, unsigned height, unsigned width, size_t extra)
{
    Bytes b;
    for (unsigned v : {size, height, width, 50u})
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<unsigned char>(v >> s));
    b.resize(b.size() + extra, 0x55);
    return b;
}

}  // namespace

// A 42-byte input whose header declares 4287680920 x 3607101440 pixels: the
// size of the area for it must not be computed, let alone allocated.
TEST(HostileSizes, DecompressionStageRefusesAChunkOutsideThePage)
{
    struct Case {
        const char *name;
        unsigned height, width;
    } cases[] = {
        {"both huge", 3607101440u, 4287680920u},
        {"taller than the page", 65536, 16},
        {"wider than the page", 8, 65536},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlatFileReader o;
        o.SetIntOption("COMPRESSION", 1);
        o.SetIntOption("COMPRESSIONTECH", 2);
        o.SetIntOption("PIXELS_PER_LINE", 16);
        o.SetIntOption("LINES", 64);
        o.SetIntOption("COLORDEPTH", 2);
        o.SetIntOption("BYTES_PER_LINE", 48);
        DeCompHandler h;
        h.Initialize(&o, settingsFromOptions(o));
        ImageData img;
        img.SetAttributes(16, 64, 48, TRIPLET_RGB, FLIP_NONE, COMPRESSION_ON, 50);
        Bytes in = chunk(42, c.height, c.width, 26);
        DataBuffer buf;
        buf.SetRawData(in.data(), static_cast<int>(in.size()));
        EXPECT_EQ(h.Decompress(&buf, &img), 0);
        // Nothing is delivered for it, and nothing of it is waited for.
        EXPECT_EQ(buf.GetProcessedDataSize(), 0);
        EXPECT_EQ(buf.GetRawDataSize(), 0);
    }
}

// The band decompressor reports page lines for each chunk: a chunk that
// does not lie inside the page is an error before anything is multiplied.
TEST(HostileSizes, BandDecompressorRefusesABandOutsideThePage)
{
    struct Case {
        const char *name;
        int pageWidth, pageLines;
        unsigned height, width;
    } cases[] = {
        {"65536 wide page, band of 42096 lines", 65536, 100, 42096, 8},
        {"page lines times width past 2^31", 65536, 65536, 42096, 8},
        {"band wider than the page", 64, 64, 8, 4096},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CDecompDozezo d(1);
        d.SetQualityFactor(50);
        d.StartDecomp(c.pageWidth, c.pageLines, 3, 24);
        // A header alone (size 0: nothing to decode) still declares lines.
        Bytes in = chunk(0, c.height, c.width, 0);
        Bytes out(64);
        int consumed = -1, produced = -1;
        EXPECT_EQ(d.Decomp(in.data(), static_cast<int>(in.size()), &consumed, out.data(),
                           static_cast<int>(out.size()), &produced),
                  CDecomp::DECOMP_ERROR);
        EXPECT_EQ(produced, 0);
    }
    // A band inside the page reports its lines of page width.
    CDecompDozezo d(1);
    d.StartDecomp(20, 16, 3, 24);
    Bytes in = chunk(16, 8, 0, 0);  // no pixels to decode
    Bytes out(64);
    int consumed = 0, produced = 0;
    d.Decomp(in.data(), static_cast<int>(in.size()), &consumed, out.data(),
             static_cast<int>(out.size()), &produced);
    EXPECT_EQ(produced, 20 * 3 * 8);
}

// A page start record's interleave block: the page's lines must lie inside
// the merged line, which itself has a sane width.
TEST(HostileSizes, InterleaveBlockOutsideThePageIsRefused)
{
    struct Case {
        const char *name;
        bool colour;
        int width, offsetX, trim;
        bool accepted;
    } cases[] = {
        {"offset of 0x7fffff39, gray", false, 200, 0x7fffff39, 0, false},
        {"offset of 0x7fffff39, colour", true, 200, 0x7fffff39, 0, false},
        {"full width 715827883, colour", true, 715827883, 0, 0, false},
        {"negative offset", false, 200, -1, 0, false},
        {"negative trim", false, 200, 0, -3, false},
        {"window past the line end", false, 200, 101, 0, false},
        {"window at the line end", false, 200, 100, 0, true},
        {"colour window at the line end", true, 200, 100, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageData img;
        img.SetAttributes(100, 10, c.colour ? 300 : 100, c.colour ? TRIPLET_RGB : TRIPLET_GRAY,
                          FLIP_NONE, COMPRESSION_NONE, 0);
        EXPECT_EQ(img.SetInterleaveInfo(c.width, 10, c.offsetX, 0, c.trim), c.accepted);
        EXPECT_EQ(img.GetInterleave(), c.accepted ? 1 : 0);
    }
}
