// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Image buffers and the stages between the transport and the front end.
#include "backend/ScanSettings.h"
#include "backend/config/FlatFileReader.h"
#include "backend/image/DataBuffer.h"
#include "backend/image/DeCompHandler.h"
#include "backend/image/DecompDozezo.h"
#include "backend/image/ImageData.h"
#include "backend/image/RawDataHandler.h"
#include "backend/image/StandardImagePipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the characters with no terminator.
Bytes bytes(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// Takes up to n processed bytes from the front of the buffer. The string is trimmed to the count
// actually returned, so its length shows how many were available.
std::string take(DataBuffer &b, int n)
{
    std::string out(n, '\0');
    int got = b.GetProcessedData(reinterpret_cast<unsigned char *>(&out[0]), n);
    out.resize(got);
    return out;
}

// A buffer with no raw part gives a null pointer, which becomes the empty string here.
std::string rawOf(DataBuffer &b)
{
    unsigned char *p = b.GetRawDataPtr();
    return p ? std::string(reinterpret_cast<char *>(p), b.GetRawDataSize()) : std::string();
}

std::string rawOf(ImageData &img)
{
    return rawOf(img.m_buffer);
}

}  // namespace

// Processed bytes sit in front of raw bytes in one block. SetRawData appends and returns 1, and
// returns 0 for a zero length or a null source.
TEST(DataBuffer, ProcessedFrontAndRawBack)
{
    DataBuffer b;
    Bytes abc = bytes("abcdef");
    EXPECT_EQ(b.SetRawData(abc.data(), 0), 0);
    EXPECT_EQ(b.SetRawData(nullptr, 3), 0);
    ASSERT_EQ(b.SetRawData(abc.data(), 6), 1);
    EXPECT_EQ(b.GetRawDataSize(), 6);
    // A negative processed size is refused with 0.
    EXPECT_EQ(b.SetProcessedDataSize(-1), 0);
    b.SetProcessedDataSize(2);
    // Asking for more than is processed gives only the processed bytes.
    EXPECT_EQ(take(b, 100), "ab");
    // Only the raw "cdef" remains after the two processed bytes were taken.
    EXPECT_EQ(b.GetAllDataSize(), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b.GetRawDataPtr()), 4), "cdef");
    // Marking more than the raw part stops at the total.
    b.SetProcessedDataSize(100);
    EXPECT_EQ(b.GetProcessedDataSize(), 4);
    // With every byte marked processed there is no raw part, and the pointer is null.
    EXPECT_EQ(b.GetRawDataPtr(), nullptr);

    DataBuffer dest;
    // Moving processed bytes into another buffer appends them there as raw data.
    EXPECT_EQ(b.GetProcessedData(&dest, 3), 3);
    EXPECT_EQ(dest.GetRawDataSize(), 3);
    unsigned char all[8];
    // A 2-byte destination cannot hold the 3 bytes present, so nothing is returned.
    EXPECT_EQ(dest.GetAllData(all, 2), 0);
    EXPECT_EQ(dest.GetAllData(all, 8), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(all), 3), "cde");
    // Reset drops the processed "f" that was still held.
    b.Reset();
    EXPECT_EQ(b.GetAllDataSize(), 0);
    EXPECT_EQ(b.GetRawDataPtr(), nullptr);
}

// Moving every byte into an empty buffer hands the block over; into a buffer
// that holds data it appends. Either way the bytes arrive as raw data in
// order and the source is left empty and usable.
TEST(DataBuffer, MovingAllProcessedBytes)
{
    // The first round has an empty destination, where the block is handed over; the second has one
    // holding "xy", where the bytes are appended.
    for (const std::string &already : {std::string(), std::string("xy")}) {
        DataBuffer src, dest;
        Bytes abc = bytes("abc");
        if (!already.empty()) {
            Bytes a = bytes(already);
            dest.SetRawData(a.data(), static_cast<int>(a.size()));
        }
        src.SetRawData(abc.data(), 3);
        src.SetProcessedDataSize(3);
        // Returns the 3 bytes present, not the 10 asked for.
        EXPECT_EQ(src.GetProcessedData(&dest, 10), 3);
        EXPECT_EQ(rawOf(dest), already + "abc");
        EXPECT_EQ(dest.GetProcessedDataSize(), 0);
        EXPECT_EQ(src.GetAllDataSize(), 0);
        EXPECT_EQ(src.GetProcessedDataSize(), 0);
        EXPECT_EQ(src.GetRawDataPtr(), nullptr);
        // The source can be filled again after its block was moved away.
        ASSERT_EQ(src.SetRawData(abc.data(), 2), 1);
        EXPECT_EQ(rawOf(src), "ab");
    }
}

TEST(ImageData, AllowanceDropsBytesBeyondThePage)
{
    ImageData img;
    // Allowance is stride times lines: 2 * 2 = 4 bytes.
    img.SetAttributes(2, 2, 2, TRIPLET_GRAY, FLIP_NONE, COMPRESSION_NONE, 0);
    Bytes five = bytes("12345");
    // The fifth byte lies beyond the page and is dropped. The second call below adds nothing,
    // since the page is already full.
    img.SetRawData(five.data(), 5);
    EXPECT_EQ(rawOf(img), "1234");
    img.SetRawData(five.data(), 5);
    EXPECT_EQ(rawOf(img), "1234");
    EXPECT_EQ(img.GetNumOfChannels(), 1);
}

TEST(ImageData, AttributesFromOptions)
{
    struct {
        int colordepth, bgr, feeder, adfFlip, fbFlip;
        TripletTypeEnum triplet;
        FlipEnum flip;
        int channels;
    } cases[] = {
        {2, 1, 1, 1, 0, TRIPLET_BGR, FLIP_MIRROR, 3},
        {2, 0, 0, 1, 0, TRIPLET_RGB, FLIP_NONE, 3},
        {1, 1, 0, 0, 1, TRIPLET_GRAY, FLIP_MIRROR, 1},
        {0, 0, 1, 0, 1, TRIPLET_GRAY, FLIP_NONE, 1},
    };
    for (const auto &c : cases) {
        FlatFileReader o;
        o.SetIntOption("PIXELS_PER_LINE", 10);
        o.SetIntOption("LINES", 4);
        o.SetIntOption("BYTES_PER_LINE", 30);
        o.SetIntOption("COLORDEPTH", c.colordepth);
        o.SetIntOption("BGRTORGB", c.bgr);
        o.SetIntOption("ADFSIDEFLIP", c.adfFlip);
        o.SetIntOption("FLATBEDSIDEFLIP", c.fbFlip);
        o.SetIntOption("COMPRESSION", 1);
        o.SetIntOption("COMPRESSIONLEVEL", 7);
        ImageData img;
        img.SetAttributes(&o, settingsFromOptions(o), c.feeder);
        EXPECT_EQ(img.GetTripletType(), c.triplet);
        EXPECT_EQ(img.GetSideFlip(), c.flip);
        EXPECT_EQ(img.GetNumOfChannels(), c.channels);
        EXPECT_EQ(img.GetCompressionLevel(), 7);
        // 30 bytes per line times 4 lines.
        EXPECT_EQ(img.GetAllowance(), 120);
    }
}

TEST(ImageData, UsbStrideIsTheLineTheScannerSends)
{
    // A Letter-wide area (215.9 mm) at 75 dpi is 637.5 pixels: the scanner
    // sends lines of 637 pixels, while BYTES_PER_LINE rounds 3 x 637.5.
    const struct {
        int colordepth, stride;
    } cases[] = {{2, 3 * 637}, {1, 637}, {0, 80}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.colordepth);
        FlatFileReader o;
        o.SetIntOption("CONNECTION", 1);
        o.SetIntOption("CURRENTDPI", 75);
        o.SetIntOption("COLORDEPTH", c.colordepth);
        o.SetDoubleOption("CURRENTTLX", 0.0);
        o.SetDoubleOption("CURRENTBRX", 215.9);
        o.SetDoubleOption("CURRENTTLY", 0.0);
        o.SetDoubleOption("CURRENTBRY", 279.4);
        o.SetDoubleOption("FLATBEDWIDTHLIMIT", 8.5);
        // 215.9 mm is 8.5 inches, and at 75 dpi that is 637.5 pixels, held here as 637.
        ASSERT_EQ(o.GetIntOption("PIXELS_PER_LINE"), 637);
        ImageData img;
        img.SetAttributes(&o, settingsFromOptions(o), 0);
        EXPECT_EQ(img.GetStride(), c.stride);
    }
}

TEST(Manipulations, SideFlipGrayAndColour)
{
    ImageData gray;
    gray.SetAttributes(4, 2, 4, TRIPLET_GRAY, FLIP_MIRROR, COMPRESSION_NONE, 0);
    Bytes g = bytes("ABCDEFGH");
    gray.SetRawData(g.data(), 8);
    IMSideFlip flip;
    EXPECT_EQ(flip.Perform(&gray, 8), 1);
    // Mirroring reverses pixels within each line: ABCD and EFGH become DCBA and HGFE.
    EXPECT_EQ(rawOf(gray), "DCBAHGFE");

    ImageData rgb;  // 3 pixels + 1 padding byte per line
    rgb.SetAttributes(3, 1, 10, TRIPLET_RGB, FLIP_MIRROR, COMPRESSION_NONE, 0);
    Bytes c = bytes("123456789p");
    rgb.SetRawData(c.data(), 10);
    flip.Perform(&rgb, 10);
    // Colour pixels move as whole triplets, their byte order kept, and the padding byte stays at
    // the line end.
    EXPECT_EQ(rawOf(rgb), "789456123p");

    ImageData off;
    off.SetAttributes(4, 1, 4, TRIPLET_GRAY, FLIP_NONE, COMPRESSION_NONE, 0);
    off.SetRawData(g.data(), 4);
    // With FLIP_NONE, Perform returns 0 and leaves the bytes as they were.
    EXPECT_EQ(flip.Perform(&off, 4), 0);
    EXPECT_EQ(rawOf(off), "ABCD");
}

TEST(Manipulations, BgrToRgbLeavesLinePaddingAlone)
{
    // 6004 = 3 * 2000 + 4, so each line has 4 padding bytes.
    const int width = 2000, stride = 6004, lines = 2;
    ImageData img;
    img.SetAttributes(width, lines, stride, TRIPLET_BGR, FLIP_NONE, COMPRESSION_NONE, 0);
    Bytes data(stride * lines);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i % 251);
    img.SetRawData(data.data(), data.size());
    IMBGRtoRGB swap;
    ASSERT_EQ(swap.Perform(&img, stride * lines), 1);
    const unsigned char *out = img.m_buffer.GetRawDataPtr();
    for (int l = 0; l < lines; ++l) {
        const unsigned char *in = data.data() + l * stride, *o = out + l * stride;
        for (int p = 0; p < width; ++p) {
            EXPECT_EQ(o[3 * p], in[3 * p + 2]);
            EXPECT_EQ(o[3 * p + 1], in[3 * p + 1]);
            EXPECT_EQ(o[3 * p + 2], in[3 * p]);
        }
        for (int k = width * 3; k < stride; ++k)
            EXPECT_EQ(o[k], in[k]) << "padding byte " << k;
    }
}

TEST(RawDataHandler, ProcessesWholeLinesOnly)
{
    FlatFileReader o;
    o.SetIntOption("FLATBEDSIDEFLIP", 1);
    RawDataHandler h;
    h.SetUp(&o);
    // Only the flatbed flip is configured, so the chain has one step.
    ASSERT_EQ(h.ChainLength(), 1u);
    ImageData img;
    img.SetAttributes(4, 4, 4, TRIPLET_GRAY, FLIP_MIRROR, COMPRESSION_NONE, 0);
    Bytes d = bytes("ABCDEF");  // one and a half lines
    img.SetRawData(d.data(), 3);
    // Three bytes are less than one 4-byte line, so nothing is processed yet.
    EXPECT_EQ(h.Perform(&img), 0);
    EXPECT_EQ(img.m_buffer.GetProcessedDataSize(), 0);
    img.SetRawData(d.data() + 3, 3);
    EXPECT_EQ(h.Perform(&img), 1);
    EXPECT_EQ(take(img.m_buffer, 10), "DCBA");
    // One whole line is processed and mirrored, and the half line stays raw for the next call.
    EXPECT_EQ(rawOf(img), "EF");
}

TEST(RawDataHandler, ScanBarIdPicksTheTableFiles)
{
    FlatFileReader o;
    o.SetIntOption("SCANBARID", 2);
    o.SetStringOption("COLORLUT", "/usr/share/x/color0.bin");
    o.SetStringOption("GRAYLUT", "/usr/share/x/gray0.bin");
    // With SCANBARID 2, the 0 before ".bin" in each table path becomes 2.
    RawDataHandler::CheckForMultipleScanbars(&o);
    EXPECT_STREQ(o.GetStringOption("COLORLUT"), "/usr/share/x/color2.bin");
    EXPECT_STREQ(o.GetStringOption("GRAYLUT"), "/usr/share/x/gray2.bin");
}

TEST(RawDataHandler, MissingCorrectionLibraryPassesTheImageUncorrected)
{
    FlatFileReader o;
    o.SetIntOption("COLORCORRECT", 1);
    o.SetStringOption("SCLIB", "/nonexistent/libcorrect.so");
    o.SetStringOption("SCFUNC", "Correct");
    o.SetStringOption("COLORLUT", "/nonexistent/c.bin");
    o.SetStringOption("GRAYLUT", "/nonexistent/g.bin");
    RawDataHandler h;
    h.SetUp(&o);
    ImageData img;
    img.SetAttributes(2, 1, 2, TRIPLET_GRAY, FLIP_NONE, COMPRESSION_NONE, 0);
    Bytes d = bytes("xy");
    img.SetRawData(d.data(), 2);
    // Colour correction is requested but the library path does not exist; the handler still
    // returns 1 and passes the bytes unchanged.
    EXPECT_EQ(h.Perform(&img), 1);
    EXPECT_EQ(take(img.m_buffer, 2), "xy");
}

TEST(InterleaveHandler, MergesTheTwoHalves)
{
    struct {
        int channels, trim, offsetX, stride;
        std::string line, expected;
    } cases[] = {
        {1, 0, 0, 4, "abAB", "aAbB"},  // a0 b0 a1 b1
        {1, 1, 0, 4, "abAB",
         std::string("bB\0\0", 4)},   // trim: the last pixels of each half are beyond it
        {1, 0, 1, 3, "abAB", "AbB"},  // horizontal offset
        {3, 0, 0, 12, "111222333444", "111333222444"},
    };
    for (const auto &c : cases) {
        ImageData img;
        const int width = static_cast<int>(c.line.size()) / c.channels;
        img.SetAttributes(width, 1, c.stride, c.channels == 1 ? TRIPLET_GRAY : TRIPLET_RGB,
                          FLIP_NONE, COMPRESSION_NONE, 0);
        // Gives the merged width and one line, with this case's horizontal offset and trim.
        img.SetInterleaveInfo(width, 1, c.offsetX, 0, c.trim);
        DataBuffer in;
        Bytes d = bytes(c.line);
        in.SetRawData(d.data(), d.size());
        // DoInterleave reads processed bytes, so the whole line is marked processed.
        in.SetProcessedDataSize(d.size());
        InterleaveHandler h;
        EXPECT_EQ(h.DoInterleave(&in, &img), 1);
        EXPECT_EQ(rawOf(img), c.expected) << c.line;
    }
}

TEST(InterleaveHandler, WithoutInterleaveMovesProcessedBytes)
{
    ImageData img;
    img.SetAttributes(2, 2, 2, TRIPLET_GRAY, FLIP_NONE, COMPRESSION_NONE, 0);
    DataBuffer in;
    Bytes d = bytes("abcdef");
    in.SetRawData(d.data(), 6);
    in.SetProcessedDataSize(4);
    InterleaveHandler h;
    // Without interleave info it returns 0 and only moves the 4 processed bytes to the image,
    // leaving the 2 raw bytes in `in`.
    EXPECT_EQ(h.DoInterleave(&in, &img), 0);
    EXPECT_EQ(rawOf(img), "abcd");
    EXPECT_EQ(in.GetAllDataSize(), 2);
}

namespace {
// A gray chunk of 8x8 blocks that are all flat (DC only): category 0 DC and
// end of block, so every sample is 128.
Bytes flatChunk(int width, int height, bool colour)
{
    // Only whole 8x8 blocks are counted; a partial block at the edge gets no bits.
    const int blocks = width / 8 * (height / 8);
    // Luminance block: "00" (DC 0) + "1010" (EOB) = 6 bits; a chrominance
    // block: "00" (DC 0) + "00" (EOB).
    std::string bits;
    for (int i = 0; i < blocks; ++i)
        bits += colour ? "00101000000000" : "001010";
    // Fills the last byte with 1 bits.
    while (bits.size() % 8)
        bits += '1';
    Bytes data;
    for (size_t i = 0; i < bits.size(); i += 8) {
        unsigned v = 0;
        for (int k = 0; k < 8; ++k)
            v = (v << 1) | (bits[i + k] == '1');
        data.push_back(static_cast<unsigned char>(v));
        // A 0xFF data byte is followed by a stuffed 0, so it is not read as a marker.
        if (v == 0xFF)
            data.push_back(0);
    }
    Bytes chunk;
    // Four big-endian 32-bit header words follow. The size is the coded data plus the 16 header
    // bytes, then come height, width and quality 80, which matches the quality given to the images
    // below.
    for (unsigned x : {static_cast<unsigned>(data.size() + 16), static_cast<unsigned>(height),
                       static_cast<unsigned>(width), 80u})
        for (int s = 24; s >= 0; s -= 8)
            chunk.push_back(static_cast<unsigned char>(x >> s));
    chunk.insert(chunk.end(), data.begin(), data.end());
    return chunk;
}

Bytes flatGrayChunk(int width, int height)
{
    return flatChunk(width, height, false);
}
}  // namespace

TEST(DeCompHandler, DecodesOneChunkPerCallAndKeepsTheRestRaw)
{
    FlatFileReader o;
    o.SetIntOption("COMPRESSION", 1);
    o.SetIntOption("COMPRESSIONTECH", 2);
    // A 16-pixel-wide chunk is cut to the 12-pixel page line.
    o.SetIntOption("PIXELS_PER_LINE", 12);  // decoded 16 wide: 4 pad bytes per line
    o.SetIntOption("LINES", 16);
    o.SetIntOption("COLORDEPTH", 1);
    o.SetIntOption("BYTES_PER_LINE", 12);
    DeCompHandler h;
    h.Initialize(&o, settingsFromOptions(o));
    ImageData img;
    img.SetAttributes(12, 16, 12, TRIPLET_GRAY, FLIP_NONE, COMPRESSION_ON, 80);

    Bytes chunk = flatGrayChunk(16, 8);
    DataBuffer in;
    in.SetRawData(chunk.data(), chunk.size() - 1);
    // One byte short of a chunk: nothing is consumed or produced.
    EXPECT_EQ(h.Decompress(&in, &img), 0) << "not enough data yet";
    EXPECT_EQ(in.GetRawDataSize(), static_cast<int>(chunk.size() - 1));
    EXPECT_EQ(in.GetProcessedDataSize(), 0);

    in.SetRawData(&chunk.back(), 1);
    // A second whole chunk now sits behind the first.
    in.SetRawData(chunk.data(), chunk.size());  // a second chunk behind the first
    ASSERT_EQ(h.Decompress(&in, &img), 1);
    EXPECT_EQ(in.GetProcessedDataSize(), 12 * 8);
    // One call decodes one chunk. The second stays raw in full.
    EXPECT_EQ(in.GetRawDataSize(), static_cast<int>(chunk.size()));
    Bytes lines(12 * 8);
    in.GetProcessedData(lines.data(), lines.size());
    // Flat blocks decode to 128 in every byte.
    for (unsigned char v : lines)
        EXPECT_EQ(v, 128);

    // The next call decodes the chunk left behind and empties the raw part. The 96 processed bytes
    // are its own, since the first 96 were taken above.
    ASSERT_EQ(h.Decompress(&in, &img), 1);
    EXPECT_EQ(in.GetProcessedDataSize(), 12 * 8);
    EXPECT_EQ(in.GetRawDataSize(), 0);
}

TEST(DeCompHandler, ColourCodeMeansThreeChannels)
{
    FlatFileReader o;
    o.SetIntOption("COMPRESSION", 1);
    o.SetIntOption("COMPRESSIONTECH", 2);
    o.SetIntOption("PIXELS_PER_LINE", 16);
    o.SetIntOption("LINES", 8);
    o.SetIntOption("COLORDEPTH", 2);  // colour
    o.SetIntOption("BYTES_PER_LINE", 48);
    DeCompHandler h;
    h.Initialize(&o, settingsFromOptions(o));
    ImageData img;
    img.SetAttributes(16, 8, 48, TRIPLET_RGB, FLIP_NONE, COMPRESSION_ON, 80);
    Bytes chunk = flatChunk(16, 8, true);
    DataBuffer in;
    in.SetRawData(chunk.data(), chunk.size());
    ASSERT_EQ(h.Decompress(&in, &img), 1);
    // 16 pixels * 3 bytes * 8 lines.
    ASSERT_EQ(in.GetProcessedDataSize(), 48 * 8) << "8 lines of 16 RGB pixels";
    Bytes lines(48 * 8);
    in.GetProcessedData(lines.data(), lines.size());
    for (unsigned char v : lines)
        EXPECT_EQ(v, 128);
}

TEST(DeCompHandler, CorruptChunkSizeIsDroppedNotWaitedFor)
{
    FlatFileReader o;
    o.SetIntOption("COMPRESSION", 1);
    o.SetIntOption("COMPRESSIONTECH", 2);
    o.SetIntOption("PIXELS_PER_LINE", 16);
    o.SetIntOption("LINES", 8);
    o.SetIntOption("COLORDEPTH", 1);
    o.SetIntOption("BYTES_PER_LINE", 16);
    DeCompHandler h;
    h.Initialize(&o, settingsFromOptions(o));
    ImageData img;
    img.SetAttributes(16, 8, 16, TRIPLET_GRAY, FLIP_NONE, COMPRESSION_ON, 80);
    // Forty zero bytes make a header declaring size 0.
    Bytes junk(40, 0);  // chunk size 0
    DataBuffer in;
    in.SetRawData(junk.data(), junk.size());
    EXPECT_EQ(h.Decompress(&in, &img), 0);
    // The handler returns 0 and discards the raw bytes rather than wait for more.
    EXPECT_EQ(in.GetRawDataSize(), 0);
}

TEST(DeCompHandler, UncompressedOrInterleavedDataPassesThrough)
{
    FlatFileReader o;
    DeCompHandler h;
    // Default options mean no compression.
    h.Initialize(&o, settingsFromOptions(o));
    ImageData img;
    img.SetAttributes(4, 1, 4, TRIPLET_GRAY, FLIP_NONE, COMPRESSION_NONE, 0);
    DataBuffer in;
    Bytes d = bytes("abcd");
    in.SetRawData(d.data(), 4);
    EXPECT_EQ(h.Decompress(&in, &img), 1);
    // Uncompressed bytes are marked processed as they are.
    EXPECT_EQ(in.GetProcessedDataSize(), 4);
}

TEST(StandardImagePipeline, DecodesEveryArrivedChunkAndDrainsAtTheEnd)
{
    FlatFileReader o;
    o.SetIntOption("COMPRESSION", 1);
    o.SetIntOption("COMPRESSIONTECH", 2);
    o.SetIntOption("PIXELS_PER_LINE", 16);
    o.SetIntOption("LINES", 24);
    o.SetIntOption("COLORDEPTH", 1);
    o.SetIntOption("BYTES_PER_LINE", 16);
    o.SetIntOption("FLATBEDSIDEFLIP", 1);
    StandardImagePipeline p;
    p.SetUp(&o);
    p.BeginScan(&o, settingsFromOptions(o));
    p.SetAttributes(&o, settingsFromOptions(o), 0);
    // The stride follows BYTES_PER_LINE.
    ASSERT_EQ(p.GetStride(), 16);

    Bytes chunk = flatGrayChunk(16, 8);
    p.RawBuffer()->SetRawData(chunk.data(), chunk.size());
    p.RawBuffer()->SetRawData(chunk.data(), chunk.size());
    p.Process();
    // 16 lines of 16 gray bytes.
    EXPECT_EQ(p.GetRawBytes(), 16 * 16) << "both chunks decoded in one pass";

    // A chunk delivered with the end of the page reaches the output too.
    p.RawBuffer()->SetRawData(chunk.data(), chunk.size());
    // The page end also drains the chunk that arrived with it.
    p.Perform();
    EXPECT_EQ(p.GetProcessedBytes(), 16 * 24);
    Bytes out(16 * 24);
    EXPECT_EQ(p.GetProcessedData(out.data(), out.size()), 16 * 24);
    // Mirroring flat lines keeps every value, so 128 is still expected throughout.
    for (unsigned char v : out)
        EXPECT_EQ(v, 128);
}
