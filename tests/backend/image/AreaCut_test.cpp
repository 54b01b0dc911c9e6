// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/image/AreaCut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Depth = AreaCut::Depth;

int bitsOf(Depth d)
{
    return d == Depth::LineArt ? 1 : d == Depth::Gray ? 8 : 24;
}

size_t strideFor(int pixels, Depth d)
{
    return (static_cast<size_t>(pixels) * bitsOf(d) + 7) / 8;
}

// A page whose every byte differs from its neighbours, so that a cut one
// pixel (or one bit) off shows.
std::vector<uint8_t> makePage(int pixels, int lines, Depth d)
{
    const size_t stride = strideFor(pixels, d);
    std::vector<uint8_t> page(stride * lines);
    uint32_t x = 0x2545F491u;
    for (auto &b : page) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    // Pad bits of line art stay 0, as a scanner sends them.
    if (d == Depth::LineArt && pixels % 8 != 0) {
        for (int y = 0; y < lines; ++y)
            page[y * stride + stride - 1] &= static_cast<uint8_t>(0xFFu << (8 - pixels % 8));
    }
    return page;
}

// The area cut pixel by pixel: the expected output.
std::vector<uint8_t> cutByPixel(const std::vector<uint8_t> &page, int pixels, Depth d, int left,
                                int top, int width, int height)
{
    const size_t stride = strideFor(pixels, d);
    const size_t outStride = strideFor(width, d);
    std::vector<uint8_t> out(outStride * height, 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t *src = page.data() + (top + y) * stride;
        uint8_t *dst = out.data() + y * outStride;
        for (int x = 0; x < width; ++x) {
            const int sx = left + x;
            if (d == Depth::LineArt) {
                const int bit = (src[sx / 8] >> (7 - sx % 8)) & 1;
                dst[x / 8] |= static_cast<uint8_t>(bit << (7 - x % 8));
            } else {
                const int n = bitsOf(d) / 8;
                for (int c = 0; c < n; ++c)
                    dst[x * n + c] = src[sx * n + c];
            }
        }
    }
    return out;
}

struct CutCase {
    std::string name;
    Depth depth;
    int pixels, lines;
    int left, top, width, height;
    size_t piece;  // bytes handed in at a time (0: the whole page at once)
};

class AreaCutTable : public ::testing::TestWithParam<CutCase> {};

TEST_P(AreaCutTable, GivesExactlyTheAreaOfThePage)
{
    const CutCase &c = GetParam();
    const std::vector<uint8_t> page = makePage(c.pixels, c.lines, c.depth);
    AreaCut cut(c.pixels, c.depth, {c.left, c.top, c.width, c.height});
    EXPECT_EQ(cut.bytesPerLine(), strideFor(c.width, c.depth));
    EXPECT_EQ(cut.pageBytesPerLine(), strideFor(c.pixels, c.depth));

    std::vector<uint8_t> got;
    const size_t piece = c.piece == 0 ? page.size() : c.piece;
    uint8_t small[5];
    for (size_t at = 0; at < page.size(); at += piece) {
        cut.put(page.data() + at, std::min(piece, page.size() - at));
        // Taken in small helpings: pending bytes wait for the next take.
        size_t n;
        while ((n = cut.take(small, sizeof small)) > 0)
            got.insert(got.end(), small, small + n);
    }
    EXPECT_EQ(got, cutByPixel(page, c.pixels, c.depth, c.left, c.top, c.width, c.height));
    EXPECT_TRUE(cut.complete());
    EXPECT_EQ(cut.pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AreaCutTable,
    ::testing::Values(
        // The whole page: a no-op.
        CutCase{"GrayWholePage", Depth::Gray, 37, 9, 0, 0, 37, 9, 0},
        CutCase{"ColorWholePage", Depth::Color, 37, 9, 0, 0, 37, 9, 7},
        CutCase{"LineArtWholePage", Depth::LineArt, 37, 9, 0, 0, 37, 9, 3},
        // Inside, lines handed in odd pieces (smaller and larger than a line).
        CutCase{"GrayMiddleOddPieces", Depth::Gray, 37, 9, 5, 2, 20, 4, 11},
        CutCase{"ColorMiddleBytewise", Depth::Color, 37, 9, 5, 2, 20, 4, 1},
        CutCase{"ColorMiddleLongPieces", Depth::Color, 37, 9, 5, 2, 20, 4, 150},
        // At the edges: the right and bottom ends of the page, one pixel.
        CutCase{"GrayRightBottomEdge", Depth::Gray, 37, 9, 30, 6, 7, 3, 13},
        CutCase{"ColorTopLeftCorner", Depth::Color, 37, 9, 0, 0, 1, 1, 0},
        CutCase{"ColorBottomRightPixel", Depth::Color, 37, 9, 36, 8, 1, 1, 5},
        // Line art: every bit offset, widths not a whole byte, the page's
        // partly used last byte.
        CutCase{"LineArtOffset1", Depth::LineArt, 37, 9, 1, 1, 20, 5, 3},
        CutCase{"LineArtOffset3Width9", Depth::LineArt, 37, 9, 3, 0, 9, 9, 2},
        CutCase{"LineArtOffset7", Depth::LineArt, 37, 9, 7, 4, 17, 5, 0},
        CutCase{"LineArtByteAligned", Depth::LineArt, 37, 9, 8, 2, 16, 3, 1},
        CutCase{"LineArtToRightEdge", Depth::LineArt, 37, 9, 13, 0, 24, 9, 4},
        CutCase{"LineArtLastPixel", Depth::LineArt, 37, 9, 36, 8, 1, 1, 1},
        CutCase{"LineArtWideOddPieces", Depth::LineArt, 203, 11, 45, 3, 101, 6, 19}),
    [](const ::testing::TestParamInfo<CutCase> &p) { return p.param.name; });

TEST(AreaCut, ClampsAnAreaPastThePageToIt)
{
    // 10 pixels from 30 on a 37-pixel page: the 7 that are there.
    AreaCut cut(37, Depth::Gray, {30, 0, 10, 2});
    EXPECT_EQ(cut.area().width, 7);
    EXPECT_EQ(cut.bytesPerLine(), 7u);
    AreaCut outside(37, Depth::Color, {50, 0, 10, 2});
    EXPECT_EQ(outside.area().left, 37);
    EXPECT_EQ(outside.bytesPerLine(), 0u);
    const std::vector<uint8_t> page = makePage(37, 2, Depth::Color);
    outside.put(page.data(), page.size());
    EXPECT_EQ(outside.pending(), 0u);
}

TEST(AreaCut, DropsLinesAfterTheAreaAndHoldsNoMoreThanItsLines)
{
    const std::vector<uint8_t> page = makePage(40, 100, Depth::Gray);
    AreaCut cut(40, Depth::Gray, {0, 10, 40, 2});
    cut.put(page.data(), 40 * 10);
    EXPECT_EQ(cut.pending(), 0u);
    EXPECT_FALSE(cut.complete());
    cut.put(page.data() + 400, page.size() - 400);
    EXPECT_TRUE(cut.complete());
    EXPECT_EQ(cut.pending(), 80u);
    std::vector<uint8_t> got(200);
    ASSERT_EQ(cut.take(got.data(), got.size()), 80u);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 80, page.begin() + 400));
}

}  // namespace
