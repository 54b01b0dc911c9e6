// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// The Dozezo decoder against libjpeg-turbo's accurate integer decode of the
// same entropy-coded data and against a plain symbol-by-symbol decoder, plus
// hand-made streams for the error paths.
#include "backend/image/DecompDozezo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// A page-like test image: smooth colour, hard gray edges (text-like strokes)
// and noise, in the tonal range of a scanned page.
std::vector<unsigned char> makeImage(int w, int h, int channels, unsigned seed)
{
    std::vector<unsigned char> img(static_cast<size_t>(w) * h * channels);
    unsigned s = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                s = s * 1103515245u + 12345u;
                int t = (x * 2 + y + c * 40) % 300;
                int v = 50 + (t < 150 ? t : 300 - t);  // smooth colour
                if (((x / 5) + (y / 7)) % 9 == 0)
                    v = 30;  // dark strokes
                if ((x + y) % 37 < 2)
                    v = 225;                               // thin light lines
                v += static_cast<int>((s >> 16) % 9) - 4;  // noise
                img[(static_cast<size_t>(y) * w + x) * channels + c] =
                    static_cast<unsigned char>(v < 0     ? 0
                                               : v > 255 ? 255
                                                         : v);
            }
    return img;
}

// Baseline JPEG with the standard tables, no subsampling, no restarts.
std::vector<unsigned char> encodeJpeg(const std::vector<unsigned char> &img, int w, int h,
                                      int channels, int quality)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = channels;
    cinfo.in_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = FALSE;
    cinfo.dct_method = JDCT_ISLOW;
    for (int i = 0; i < cinfo.num_components; ++i) {
        cinfo.comp_info[i].h_samp_factor = 1;
        cinfo.comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char *>(
            &img[static_cast<size_t>(cinfo.next_scanline) * w * channels]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<unsigned char> out(mem, mem + memSize);
    jpeg_destroy_compress(&cinfo);
    free(mem);
    return out;
}

std::vector<unsigned char> decodeJpegIslow(const std::vector<unsigned char> &jpg, int channels)
{
    jpeg_decompress_struct dinfo;
    jpeg_error_mgr jerr;
    dinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&dinfo);
    jpeg_mem_src(&dinfo, jpg.data(), jpg.size());
    jpeg_read_header(&dinfo, TRUE);
    dinfo.dct_method = JDCT_ISLOW;
    dinfo.out_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_start_decompress(&dinfo);
    std::vector<unsigned char> out(static_cast<size_t>(dinfo.output_width) * dinfo.output_height *
                                   channels);
    while (dinfo.output_scanline < dinfo.output_height) {
        JSAMPROW row =
            &out[static_cast<size_t>(dinfo.output_scanline) * dinfo.output_width * channels];
        jpeg_read_scanlines(&dinfo, &row, 1);
    }
    jpeg_finish_decompress(&dinfo);
    jpeg_destroy_decompress(&dinfo);
    return out;
}

// The entropy-coded segment between the SOS header and EOI.
std::vector<unsigned char> scanData(const std::vector<unsigned char> &jpg)
{
    size_t i = 2;
    while (i + 4 <= jpg.size()) {
        if (jpg[i] != 0xFF)
            return {};
        unsigned marker = jpg[i + 1];
        size_t len = (static_cast<size_t>(jpg[i + 2]) << 8) | jpg[i + 3];
        if (marker == 0xDA) {
            size_t start = i + 2 + len;
            size_t end = jpg.size() - 2;  // EOI
            return std::vector<unsigned char>(jpg.begin() + start, jpg.begin() + end);
        }
        i += 2 + len;
    }
    return {};
}

void putBe32(std::vector<unsigned char> &v, unsigned x)
{
    v.push_back(x >> 24);
    v.push_back((x >> 16) & 0xFF);
    v.push_back((x >> 8) & 0xFF);
    v.push_back(x & 0xFF);
}

std::vector<unsigned char> makeChunk(const std::vector<unsigned char> &data, int w, int h, int q)
{
    std::vector<unsigned char> c;
    putBe32(c, static_cast<unsigned>(data.size() + 16));
    putBe32(c, h);
    putBe32(c, w);
    putBe32(c, q);
    c.insert(c.end(), data.begin(), data.end());
    return c;
}

int maxDiff(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b)
{
    int m = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

// Bit writer for hand-made streams (MSB first, 0xFF stuffed, padded with 1s).
struct Bits {
    std::vector<unsigned char> bytes;
    unsigned cur = 0;
    int n = 0;
    void put(unsigned code, int len)
    {
        for (int i = len - 1; i >= 0; --i) {
            cur = (cur << 1) | ((code >> i) & 1);
            if (++n == 8)
                flushByte();
        }
    }
    void put(const char *bitString)
    {
        for (const char *p = bitString; *p; ++p)
            put(*p == '1', 1);
    }
    void flushByte()
    {
        bytes.push_back(static_cast<unsigned char>(cur));
        if (cur == 0xFF)
            bytes.push_back(0);
        cur = 0;
        n = 0;
    }
    std::vector<unsigned char> finish()
    {
        while (n != 0)
            put(1, 1);
        return bytes;
    }
};

}  // namespace

// Largest per-sample difference to libjpeg-turbo's islow decode, measured on
// the page-like image above. Gray: 1 at every quality (the transform runs rows
// first and rounds between the passes differently). Colour: 3 from quality 80
// up, the range scanners use (the colour conversion works in 1/1024 units,
// libjpeg in 1/65536). At lower qualities ringing pushes Y/Cb/Cr samples out
// of 0..255; libjpeg clamps them before the colour conversion and this codec
// converts them as they are, so strong edges differ more (5 at quality 50).
constexpr int kGrayBound = 1;
constexpr int kColourBound = 3;

struct AgreementCase {
    int channels;
    int quality;
    int bound;
};

class DozezoAgreement : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(DozezoAgreement, MatchesLibjpegIslowWithinBound)
{
    const AgreementCase c = GetParam();
    const int w = 96, h = 64;
    auto img = makeImage(w, h, c.channels, 7u + c.quality);
    auto jpg = encodeJpeg(img, w, h, c.channels, c.quality);
    auto reference = decodeJpegIslow(jpg, c.channels);
    auto data = scanData(jpg);
    ASSERT_FALSE(data.empty());

    Dozezo dz(1);
    dz.QualityFactor(c.quality);
    std::vector<unsigned char> out(static_cast<size_t>(w) * h * c.channels, 0xAA);
    int produced = 0, consumed = 0;
    int rc = c.channels == 3 ? dz.DecompressThreePlanes(data.data(), data.size(), out.data(), w, h,
                                                        &produced, &consumed)
                             : dz.DecompressOnePlane(data.data(), data.size(), out.data(), w, h,
                                                     &produced, &consumed);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(produced, w * h * c.channels);
    EXPECT_LE(maxDiff(out, reference), c.bound);
}

INSTANTIATE_TEST_SUITE_P(
    GrayAndColour, DozezoAgreement,
    ::testing::Values(AgreementCase{1, 25, kGrayBound}, AgreementCase{1, 50, kGrayBound},
                      AgreementCase{1, 80, kGrayBound}, AgreementCase{1, 95, kGrayBound},
                      AgreementCase{1, 100, kGrayBound}, AgreementCase{3, 50, 5},
                      AgreementCase{3, 80, kColourBound}, AgreementCase{3, 95, kColourBound},
                      AgreementCase{3, 100, kColourBound}),
    [](const ::testing::TestParamInfo<AgreementCase> &testCase) {
        return std::string(testCase.param.channels == 3 ? "colour" : "gray") + "_q" +
               std::to_string(testCase.param.quality);
    });

TEST(DozezoTables, QualityScaling)
{
    struct {
        int quality;
        int lum0, lumLast, chrom0;
    } cases[] = {
        {50, 16, 99, 17},                        // tables unchanged
        {100, 1, 1, 1},                          // every entry 1
        {0, 255, 255, 255},                      // scale 10000, limited to 255
        {-5, 255, 255, 255}, {25, 32, 198, 34},  // scale 200
        {80, 6, 40, 7},                          // the default
    };
    for (const auto &c : cases) {
        Dozezo dz(1);
        dz.QualityFactor(c.quality);
        EXPECT_EQ(dz.LuminanceTable()[0], c.lum0) << c.quality;
        EXPECT_EQ(dz.LuminanceTable()[63], c.lumLast) << c.quality;
        EXPECT_EQ(dz.ChrominanceTable()[0], c.chrom0) << c.quality;
    }
    Dozezo dz(1);
    dz.QualityFactor(50, 100);
    EXPECT_EQ(dz.LuminanceTable()[0], 16);
    EXPECT_EQ(dz.ChrominanceTable()[0], 1);
}

TEST(DozezoTables, AcIndexRoundTrip)
{
    for (int i = 0; i < 162; ++i)
        EXPECT_EQ(HuffCodec::acIndex(HuffCodec::rsFromIndex(i)), i);
    EXPECT_EQ(HuffCodec::acIndex(0x0B), -1);  // size 11 is not a baseline AC size
    EXPECT_EQ(HuffCodec::acIndex(0x10), -1);  // run without size, not ZRL
}

TEST(DozezoErrors, GeometryChecks)
{
    Dozezo dz(1);
    unsigned char in[4] = {0}, out[64 * 24 * 3];
    int p, c;
    EXPECT_EQ(dz.DecompressOnePlane(in, 4, out, 20, 8, &p, &c), 769);
    EXPECT_EQ(dz.DecompressThreePlanes(in, 4, out, 16, 12, &p, &c), 770);
    Dozezo mode0(0);
    EXPECT_EQ(mode0.DecompressThreePlanes(in, 4, out, 24, 8, &p, &c), 769);  // needs 16
    EXPECT_EQ(mode0.DecompressOnePlane(in, 4, out, 16, 8, &p, &c), 769);     // needs 48
}

// Luminance codes used below: DC category 0 "00"; AC 0x01 "00"+1 bit,
// end of block "1010", sixteen zeros (0xF0) "11111111001".
TEST(DozezoErrors, RunPastTheBlockGives771)
{
    Bits b;
    b.put("00");
    for (int i = 0; i < 4; ++i)
        b.put("11111111001");  // 64 zeros > 63 positions
    auto data = b.finish();
    Dozezo dz(1);
    unsigned char out[64];
    int p, c;
    EXPECT_EQ(dz.DecompressOnePlane(data.data(), data.size(), out, 8, 8, &p, &c), 771);
}

TEST(DozezoBlocks, BlockEndingAtPosition63WithoutEndOfBlock)
{
    // 63 coefficients of +1 fill the block; the next block follows directly.
    Bits b;
    b.put("00");
    for (int i = 0; i < 63; ++i)
        b.put("001");
    b.put("00");
    b.put("1010");
    auto data = b.finish();
    Dozezo dz(1);
    unsigned char out[16 * 8];
    int p = 0, c = 0;
    ASSERT_EQ(dz.DecompressOnePlane(data.data(), data.size(), out, 16, 8, &p, &c), 0);
    EXPECT_EQ(p, 128);
    for (int j = 8; j < 16; ++j)
        EXPECT_EQ(out[j], 128) << "second block is flat";
}

TEST(DozezoBlocks, SixteenZeroRunReachingPosition63)
{
    // DC, then 47 coefficients of +1 (positions 1..47), then a ZRL to 63.
    Bits b;
    b.put("00");
    for (int i = 0; i < 47; ++i)
        b.put("001");
    b.put("11111111001");
    auto data = b.finish();
    Dozezo dz(1);
    unsigned char out[64];
    int p = 0, c = 0;
    EXPECT_EQ(dz.DecompressOnePlane(data.data(), data.size(), out, 8, 8, &p, &c), 0);
    EXPECT_EQ(p, 64);
}

TEST(DozezoErrors, TruncatedInputGives513)
{
    auto img = makeImage(64, 16, 1, 3);
    auto data = scanData(encodeJpeg(img, 64, 16, 1, 80));
    ASSERT_GT(data.size(), 40u);
    Dozezo dz(1);
    std::vector<unsigned char> out(64 * 16);
    int p, c;
    EXPECT_EQ(dz.DecompressOnePlane(data.data(), data.size() / 2, out.data(), 64, 16, &p, &c), 513);
    EXPECT_LT(p, 64 * 16);
}

TEST(DozezoErrors, GarbageNeverReadsOutsideTheInput)
{
    // Random bytes: whatever code the decoder reports, it must stay inside
    // the buffer (checked by the sanitizer build) and report a failure code
    // or a full decode.
    unsigned s = 99;
    for (int round = 0; round < 50; ++round) {
        std::vector<unsigned char> junk(1 + round * 7);
        for (auto &x : junk)
            x = static_cast<unsigned char>((s = s * 1103515245u + 12345u) >> 16);
        Dozezo dz(1);
        std::vector<unsigned char> out(32 * 32 * 3);
        int p, c;
        int rc = dz.DecompressThreePlanes(junk.data(), junk.size(), out.data(), 32, 32, &p, &c);
        EXPECT_TRUE(rc == 0 || rc == 261 || rc == 513 || rc == 771) << rc;
    }
}

// Decoding into lines narrower than the band's whole blocks: every visible
// pixel equals the plain decode, and nothing outside the visible lines and
// pixels is written (the bytes there keep their sentinel).
TEST(DozezoLines, VisiblePartOnlyEqualsThePlainDecode)
{
    struct Case {
        int channels, width, height, visibleWidth, visibleLines;
    } cases[] = {
        {3, 48, 24, 45, 24}, {3, 48, 24, 48, 19}, {1, 64, 16, 61, 13}, {1, 64, 16, 64, 16}};
    for (const Case &k : cases) {
        auto img = makeImage(k.width, k.height, k.channels, 11);
        auto data = scanData(encodeJpeg(img, k.width, k.height, k.channels, 85));
        Dozezo plain(1), lines(1);
        plain.QualityFactor(85);
        lines.QualityFactor(85);
        std::vector<unsigned char> whole(static_cast<size_t>(k.width) * k.height * k.channels);
        int p1, c1, p2, c2;
        ASSERT_EQ(plain.DecompressToLines(
                      k.channels, data.data(), data.size(), whole.data(), k.width, k.height,
                      static_cast<size_t>(k.width) * k.channels, k.width, k.height, &p1, &c1),
                  0);
        // Lines of the page are the visible width plus a gap, all 0xA5.
        const size_t lineBytes = static_cast<size_t>(k.visibleWidth) * k.channels + 5;
        std::vector<unsigned char> page(lineBytes * k.height, 0xA5);
        ASSERT_EQ(lines.DecompressToLines(k.channels, data.data(), data.size(), page.data(),
                                          k.width, k.height, lineBytes, k.visibleWidth,
                                          k.visibleLines, &p2, &c2),
                  0);
        EXPECT_EQ(p1, p2);
        for (int y = 0; y < k.height; ++y)
            for (size_t x = 0; x < lineBytes; ++x) {
                const unsigned char got = page[y * lineBytes + x];
                const bool visible =
                    y < k.visibleLines && x < static_cast<size_t>(k.visibleWidth) * k.channels;
                const unsigned char want =
                    visible ? whole[static_cast<size_t>(y) * k.width * k.channels + x] : 0xA5;
                ASSERT_EQ(got, want) << k.channels << " channels, line " << y << " byte " << x;
            }
    }
}

// The decoder's fast paths (table-driven block decoding, the unchecked
// stretch far from the end of the input, the vector transform and colour
// conversion) against a plain decoder written here from the codec's rules:
// one symbol at a time through the Huffman class, the scalar transform and
// the colour formulas in 64-bit arithmetic. Both must give the same bytes,
// the same result code and the same produced count, for valid, damaged and
// cut streams alike.
namespace {

typedef std::vector<unsigned char> Bytes;

// Coding order -> row-order index, walked diagonal by diagonal.
struct ZigZag {
    int index[64];
    ZigZag()
    {
        int i = 0;
        for (int s = 0; s < 15; ++s) {
            const int lo = s > 7 ? s - 7 : 0, hi = s < 7 ? s : 7;
            if (s % 2 == 0)
                for (int r = hi; r >= lo; --r)
                    index[i++] = r * 8 + (s - r);
            else
                for (int r = lo; r <= hi; ++r)
                    index[i++] = r * 8 + (s - r);
        }
    }
};

unsigned char clampByte(long long v)
{
    return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
}

int referenceBlock(Huffman &huff, int table, int &pred, const int *quant, int *samples)
{
    static const ZigZag zz;
    int diff = 0;
    int rc = huff.DecodeDC(table, diff);
    if (rc != 0)
        return rc;
    long long p = static_cast<long long>(pred) + diff;
    pred = static_cast<int>(p > 32767 ? 32767 : p < -32768 ? -32768 : p);
    int coef[64] = {0};
    coef[0] = pred * quant[0];
    int k = 1;
    while (k < 64) {
        int rs = 0, value = 0;
        if ((rc = huff.DecodeAC(table, rs, value)) != 0)
            return rc;
        if (rs == 0x00)
            break;
        if (rs == 0xF0) {
            k += 16;
            if (k > 64)
                return DOZEZO_ERR_AC_OVERRUN;
            continue;
        }
        k += rs >> 4;
        if (k > 63)
            return DOZEZO_ERR_AC_OVERRUN;
        const int at = zz.index[k++];
        coef[at] = value * quant[at];
    }
    jpeg_idct(coef, samples);
    return 0;
}

// Decodes width x height (whole blocks) like DecompressThreePlanes or
// DecompressOnePlane: every finished 8x8 area is stored, an error stops.
int referenceDecode(int mode, int channels, int quality, const Bytes &data, int width, int height,
                    Bytes &out, int &produced)
{
    Dozezo tables(mode);
    tables.QualityFactor(quality);
    Huffman huff(mode);
    if (huff.Initialize() != 0)
        return -1;
    huff.Start(data.data(), static_cast<int>(data.size()));
    int pred[3] = {0, 0, 0};
    int s[3][64];
    produced = 0;
    for (int row = 0; row < height; row += 8)
        for (int col = 0; col < width; col += 8) {
            for (int c = 0; c < channels; ++c) {
                const int rc = referenceBlock(
                    huff, c == 0 ? 0 : 1, pred[c],
                    c == 0 ? tables.LuminanceTable() : tables.ChrominanceTable(), s[c]);
                if (rc != 0)
                    return rc;
            }
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 8; ++j) {
                    const int n = i * 8 + j;
                    unsigned char *px =
                        &out[(static_cast<size_t>(row + i) * width + col + j) * channels];
                    if (channels == 1) {
                        px[0] = clampByte(static_cast<long long>(s[0][n]) + 128);
                        continue;
                    }
                    const long long y = s[0][n], cb = s[1][n], cr = s[2][n];
                    const long long base = 1024 * y + (128LL << 10);
                    px[0] = clampByte((base + 1436 * cr + 128) >> 10);
                    px[1] = clampByte((base - 352 * cb - 731 * cr + 128) >> 10);
                    px[2] = clampByte((base + 1815 * cb + 128) >> 10);
                }
            produced += 64 * channels;
        }
    return 0;
}

}  // namespace

TEST(DozezoReference, SameBytesAsThePlainDecoder)
{
    unsigned seed = 2024;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
    int compared = 0, failed = 0;
    for (int t = 0; t < 160; ++t) {
        const int mode = t % 4 == 3 ? 0 : 1;
        const int channels = t % 2 ? 3 : 1;
        const int unit = mode == 1 ? 8 : (channels == 3 ? 16 : 48);
        // Wide enough for runs of blocks far from the end of the input.
        const int width = unit * (1 + static_cast<int>(next() >> 16) % (mode == 1 ? 40 : 6));
        const int height = 8 * (1 + t % 5);
        const int quality = t % 7 == 0    ? 100
                            : t % 11 == 0 ? 5
                                          : 20 + static_cast<int>(next() >> 16) % 80;
        Bytes img(static_cast<size_t>(width) * height * channels);
        for (size_t i = 0; i < img.size(); ++i) {
            const int kind = t % 3;
            const int v = kind == 0   ? static_cast<int>(next() >> 24)  // noise: long codes
                          : kind == 1 ? ((i / (width * channels)) % 16 < 8 ? 250 : 5)  // hard edges
                                      : static_cast<int>((i * 37) >> 3) & 255;         // ramps
            img[i] = static_cast<unsigned char>(v);
        }
        Bytes data = scanData(encodeJpeg(img, width, height, channels, quality));
        switch (t % 6) {
        case 1:  // damaged bytes
            for (size_t k = t % 5; k < data.size(); k += 5 + t % 9)
                data[k] ^= static_cast<unsigned char>(next() >> 24);
            break;
        case 2:  // cut short
            data.resize(data.size() * (1 + t % 4) / 5);
            break;
        case 3:  // runs of 0xFF
            for (size_t k = t % 13; k + 1 < data.size(); k += 11)
                data[k] = data[k + 1] = 0xFF;
            break;
        case 4:  // no stuffing bytes at all
            for (size_t k = 0; k + 1 < data.size(); ++k)
                if (data[k] == 0xFF && data[k + 1] == 0)
                    data.erase(data.begin() + static_cast<long>(k) + 1);
            break;
        default: break;
        }
        Bytes want(static_cast<size_t>(width) * height * channels, 0x5A), got = want;
        int wantProduced = 0, gotProduced = 0, consumed = 0;
        const int wantRc =
            referenceDecode(mode, channels, quality, data, width, height, want, wantProduced);
        Dozezo dz(mode);
        dz.QualityFactor(quality);
        const int gotRc =
            channels == 3
                ? dz.DecompressThreePlanes(data.data(), static_cast<int>(data.size()), got.data(),
                                           width, height, &gotProduced, &consumed)
                : dz.DecompressOnePlane(data.data(), static_cast<int>(data.size()), got.data(),
                                        width, height, &gotProduced, &consumed);
        ++compared;
        const bool same = wantRc == gotRc && wantProduced == gotProduced && want == got;
        if (!same && ++failed <= 5)
            ADD_FAILURE() << "case " << t << " (mode " << mode << ", " << channels << " channels, "
                          << width << "x" << height << ", quality " << quality << ", "
                          << data.size() << " bytes): reference rc " << wantRc << " produced "
                          << wantProduced << ", decoder rc " << gotRc << " produced " << gotProduced
                          << (want == got ? ", same bytes" : ", different bytes");
    }
    EXPECT_EQ(failed, 0) << "of " << compared;
}

TEST(CDecompDozezo, PadBytesPerLine)
{
    CDecompDozezo d1(1);
    EXPECT_EQ(d1.StartDecomp(1700, 100, 3, 8), 12);
    EXPECT_EQ(d1.GetNumPadBytesPerLine(), 12);
    EXPECT_EQ(d1.StartDecomp(1696, 100, 1, 8), 0);
    CDecompDozezo d0(0);
    EXPECT_EQ(d0.StartDecomp(10, 100, 3, 8), 18);  // 30 bytes up to 48
    EXPECT_EQ(d1.GetMaxLinesPerBand(), 32);
}

TEST(CDecompDozezo, ChunksOfACircularInputIncludingOneSplitAcrossTheEnd)
{
    const int w = 32, h = 16;
    auto img0 = makeImage(64, h, 3, 0), img1 = makeImage(w, h, 3, 1), img2 = makeImage(w, h, 3, 2);
    auto jpg0 = encodeJpeg(img0, 64, h, 3, 95);
    auto jpg1 = encodeJpeg(img1, w, h, 3, 80), jpg2 = encodeJpeg(img2, w, h, 3, 90);
    auto c0 = makeChunk(scanData(jpg0), 64, h, 95);
    auto c1 = makeChunk(scanData(jpg1), w, h, 80);
    auto c2 = makeChunk(scanData(jpg2), w, h, 90);
    const size_t split = 10;  // chunk 2's header is split across the end
    ASSERT_LE(c2.size() - split, c0.size());

    // Ring: [c0][c1][first bytes of c2]; once c0 is consumed its space takes
    // the rest of c2, as the transport's circular buffer does.
    std::vector<unsigned char> ring(c0.begin(), c0.end());
    ring.insert(ring.end(), c1.begin(), c1.end());
    ring.insert(ring.end(), c2.begin(), c2.begin() + split);

    CDecompDozezo d(1);
    d.StartDecomp(w, 3 * h, 3, 8);
    std::vector<unsigned char> out(64 * h * 3);
    int consumed = 0, produced = 0;
    ASSERT_EQ(d.Decomp(ring.data(), ring.size(), &consumed, out.data(), out.size(), &produced),
              CDecomp::DECOMP_LINE_COMPLETED);
    EXPECT_EQ(consumed, static_cast<int>(c0.size()));
    std::memcpy(ring.data(), c2.data() + split, c2.size() - split);

    ASSERT_EQ(d.Decomp(ring.data(), ring.size(), &consumed, out.data(), out.size(), &produced),
              CDecomp::DECOMP_LINE_COMPLETED);
    EXPECT_EQ(consumed, static_cast<int>(c1.size()));
    EXPECT_EQ(produced, w * 3 * h);
    out.resize(w * h * 3);
    EXPECT_LE(maxDiff(out, decodeJpegIslow(jpg1, 3)), kColourBound);

    std::fill(out.begin(), out.end(), 0);
    ASSERT_EQ(d.Decomp(ring.data(), ring.size(), &consumed, out.data(), out.size(), &produced),
              CDecomp::DECOMP_LINE_COMPLETED);
    EXPECT_EQ(consumed, static_cast<int>(c2.size()));
    EXPECT_LE(maxDiff(out, decodeJpegIslow(jpg2, 3)), kColourBound)
        << "quality and DC prediction start afresh with every chunk";
}

TEST(CDecompDozezo, RejectsChunksThatDoNotFit)
{
    auto img = makeImage(32, 16, 1, 4);
    auto chunk = makeChunk(scanData(encodeJpeg(img, 32, 16, 1, 80)), 32, 16, 80);
    CDecompDozezo d(1);
    d.StartDecomp(32, 16, 1, 8);
    std::vector<unsigned char> small(32 * 8);
    int consumed, produced;
    EXPECT_EQ(
        d.Decomp(chunk.data(), chunk.size(), &consumed, small.data(), small.size(), &produced),
        CDecomp::DECOMP_ERROR);
    // A header claiming more bytes than the input holds.
    auto lying = chunk;
    lying[0] = 0x7F;
    std::vector<unsigned char> out(32 * 16);
    CDecompDozezo d2(1);
    d2.StartDecomp(32, 16, 1, 8);
    EXPECT_EQ(d2.Decomp(lying.data(), lying.size(), &consumed, out.data(), out.size(), &produced),
              CDecomp::DECOMP_ERROR);
}
