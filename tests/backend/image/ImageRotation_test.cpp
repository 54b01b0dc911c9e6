// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Rotation of network pages held in raw files, and nearest-neighbour enlargement.
#include "backend/image/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct TempFile {
    FILE *f;
    explicit TempFile(const Bytes &content) : f(tmpfile())
    {
        fwrite(content.data(), 1, content.size(), f);
        fseek(f, 5, SEEK_SET);  // rotations seek to the start themselves
    }
    ~TempFile() { fclose(f); }
};

Bytes rotate(const Bytes &page, int w, int h, int type, int orientation, int mirror, int angle,
             int *nw = nullptr, int *nh = nullptr)
{
    Image img(w, h, type, orientation, mirror);
    TempFile file(page);
    unsigned char *out = img.rotateImageFromFile(file.f, angle);
    if (!out)
        return {};
    if (nw)
        *nw = img.getWidth();
    if (nh)
        *nh = img.getHeight();
    return Bytes(out, out + img.getSize());
}

}  // namespace

TEST(ImageRotation, GrayQuarterTurns)
{
    // 3 x 2 page:  a b c
    //              d e f
    const Bytes page = {'a', 'b', 'c', 'd', 'e', 'f'};
    int w = 0, h = 0;
    // Clockwise: first row is the first input column from the bottom up.
    EXPECT_EQ(rotate(page, 3, 2, 1, 0, 0, 90, &w, &h), (Bytes{'d', 'a', 'e', 'b', 'f', 'c'}));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 3);
    // 270 is the opposite quarter turn: the last column top down.
    EXPECT_EQ(rotate(page, 3, 2, 1, 0, 0, 270), (Bytes{'c', 'f', 'b', 'e', 'a', 'd'}));
    // Orientation 1 or mirror 1 reverses both directions.
    EXPECT_EQ(rotate(page, 3, 2, 1, 1, 0, 90), (Bytes{'c', 'f', 'b', 'e', 'a', 'd'}));
    EXPECT_EQ(rotate(page, 3, 2, 1, 0, 1, 90), (Bytes{'c', 'f', 'b', 'e', 'a', 'd'}));
    EXPECT_EQ(rotate(page, 3, 2, 1, 0, 1, 270), (Bytes{'d', 'a', 'e', 'b', 'f', 'c'}));
    EXPECT_EQ(rotate(page, 3, 2, 1, 1, 1, 270), (Bytes{'d', 'a', 'e', 'b', 'f', 'c'}));
}

TEST(ImageRotation, ColourHalfTurnKeepsPixelBytes)
{
    const Bytes page = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 x 2 colour
    int w = 0, h = 0;
    EXPECT_EQ(rotate(page, 2, 2, 2, 0, 0, 180, &w, &h),
              (Bytes{10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
}

TEST(ImageRotation, OneBitQuarterTurn)
{
    // 16 x 16 page with a single set pixel at (row 0, column 3) and a full
    // bottom row: after a clockwise turn, row i is input column i read from
    // the bottom up, MSB first.
    Bytes page(2 * 16, 0);
    page[0] = 0x10;              // row 0, column 3
    page[30] = page[31] = 0xFF;  // row 15
    int w = 0, h = 0;
    Bytes out = rotate(page, 16, 16, 0, 0, 0, 90, &w, &h);
    ASSERT_EQ(out.size(), 32u);
    for (int i = 0; i < 16; ++i) {
        unsigned expected = 0x8000;  // bottom row pixel comes first
        if (i == 3)
            expected |= 0x0001;  // row 0 is last
        unsigned got = (out[i * 2] << 8) | out[i * 2 + 1];
        EXPECT_EQ(got, expected) << "row " << i;
    }
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
}

TEST(ImageRotation, OneBitNonSquareTurnSizesTheResultForTheNewPadding)
{
    // 8 x 20 page (1 byte per line, 20 lines) turns into 20 x 8: 3 bytes per
    // line, 8 lines = 24 bytes, more than the 20-byte file.
    Bytes page(20, 0);
    page[19] = 0x80;  // bottom-left pixel
    int w = 0, h = 0;
    Bytes out = rotate(page, 8, 20, 0, 0, 0, 90, &w, &h);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 8);
    ASSERT_EQ(out.size(), 24u);
    EXPECT_EQ(out[0], 0x80);  // input column 0 from the bottom: first bit set
    for (size_t i = 1; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0) << i;
}

TEST(ImageRotation, HalfTurnOfOneBitPageTurnsItLikeGray)
{
    // 12 x 2: the padding bits of the last byte of each line stay clear
    Bytes page = {0xF0, 0x10, 0xA0, 0x50};
    int w = 0, h = 0;
    EXPECT_EQ(rotate(page, 12, 2, 0, 0, 0, 180, &w, &h), (Bytes{0xA0, 0x50, 0x80, 0xF0}));
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 2);
}

namespace {

// Pixel (x, y) of a page as 0/1 (1-bit) or its value (gray) or its first
// byte (colour).
int pixelAt(const Bytes &page, int type, int w, int x, int y)
{
    if (type == 0)
        return (page[y * ((w + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
    const int p = type == 1 ? 1 : 3;
    return page[(y * w + x) * p];
}

}  // namespace

// An asymmetric 11 x 5 page whose four corners are told apart in every
// depth: after each turn the corners must land where the angle in degrees
// says (90 clockwise, 270 counter-clockwise, reversed by orientation 1 or
// mirror 1; 180 a half turn).
TEST(ImageRotation, CornersLandWhereTheAngleSays)
{
    const int W = 11, H = 5;
    enum { TL, TR, BL, BR };
    for (int type = 0; type <= 2; ++type) {
        // gray/colour: corner values 10, 20, 30, 40 on a field of 1;
        // 1-bit: only the top-left and bottom-left corners and the pixel
        // right of the top-right corner are black.
        const int P = type == 0 ? 0 : (type == 1 ? 1 : 3);
        Bytes page(type == 0 ? H * ((W + 7) / 8) : W * H * P, type == 0 ? 0 : 1);
        auto set = [&](int x, int y, int v) {
            if (type == 0) {
                if (v)
                    page[y * ((W + 7) / 8) + x / 8] |= 0x80 >> (x % 8);
            } else {
                for (int c = 0; c < P; ++c)
                    page[(y * W + x) * P + c] = static_cast<unsigned char>(v + c);
            }
        };
        set(0, 0, type == 0 ? 1 : 10);
        set(W - 1, 0, type == 0 ? 0 : 20);
        set(W - 2, 0, type == 0 ? 1 : 1);
        set(0, H - 1, type == 0 ? 1 : 30);
        set(W - 1, H - 1, type == 0 ? 0 : 40);
        auto corner = [&](const Bytes &img, int w, int h, int which) {
            const int x = (which == TR || which == BR) ? w - 1 : 0;
            const int y = (which == BL || which == BR) ? h - 1 : 0;
            return pixelAt(img, type, w, x, y);
        };
        // what was at each corner before the turn
        const int before[4] = {corner(page, W, H, TL), corner(page, W, H, TR),
                               corner(page, W, H, BL), corner(page, W, H, BR)};
        const int nextToTr = pixelAt(page, type, W, W - 2, 0);
        for (int orientation = 0; orientation <= 1; ++orientation) {
            for (int mirror = 0; mirror <= 1; ++mirror) {
                for (int angle : {90, 180, 270}) {
                    SCOPED_TRACE("type " + std::to_string(type) + " orientation " +
                                 std::to_string(orientation) + " mirror " + std::to_string(mirror) +
                                 " angle " + std::to_string(angle));
                    int w = 0, h = 0;
                    const Bytes out = rotate(page, W, H, type, orientation, mirror, angle, &w, &h);
                    ASSERT_FALSE(out.empty());
                    const bool reversed = orientation == 1 || mirror == 1;
                    int from[4];  // input corner now at TL, TR, BL, BR
                    if (angle == 180) {
                        ASSERT_EQ(w, W);
                        ASSERT_EQ(h, H);
                        const int m[4] = {BR, BL, TR, TL};
                        std::copy(m, m + 4, from);
                    } else {
                        ASSERT_EQ(w, H);
                        ASSERT_EQ(h, W);
                        const bool clockwise = (angle == 90) != reversed;
                        // clockwise: the bottom-left corner comes to the top left
                        const int cw[4] = {BL, TL, BR, TR};
                        const int ccw[4] = {TR, BR, TL, BL};
                        std::copy(clockwise ? cw : ccw, (clockwise ? cw : ccw) + 4, from);
                    }
                    for (int k = 0; k < 4; ++k)
                        EXPECT_EQ(corner(out, w, h, k), before[from[k]]) << "corner " << k;
                    // the pixel next to the input's top-right corner tells a
                    // turn from a mirror image
                    int x = W - 2, y = 0;
                    if (angle == 180) {
                        x = W - 1 - x;
                        y = H - 1 - y;
                    } else if ((angle == 90) != reversed) {
                        const int nx = H - 1 - y, ny = x;
                        x = nx;
                        y = ny;
                    } else {
                        const int nx = y, ny = W - 1 - x;
                        x = nx;
                        y = ny;
                    }
                    EXPECT_EQ(pixelAt(out, type, w, x, y), nextToTr);
                }
            }
        }
    }
}

TEST(ImageRotation, UnsupportedAnglesAndEmptyImages)
{
    const Bytes page = {1, 2, 3, 4};
    EXPECT_TRUE(rotate(page, 2, 2, 1, 0, 0, 45).empty());
    EXPECT_TRUE(rotate(page, 2, 2, 0, 0, 0, 0).empty());
    Image empty;
    TempFile f(page);
    EXPECT_EQ(empty.rotateImageFromFile(f.f, 90), nullptr);
    Image img(2, 2, 1, 0, 0);
    EXPECT_EQ(img.rotateImageFromFile(nullptr, 90), nullptr);
}

TEST(ImageUtil, ResizeNearest)
{
    const Bytes src = {1, 2, 3, 4};  // 2 x 2 gray
    unsigned char *out = nullptr;
    unsigned ow = 0, oh = 0;
    ImageUtil::resizeNearest(src.data(), 2, 2, &out, &ow, &oh, 300, 600, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(ow, 4u);
    EXPECT_EQ(oh, 4u);
    EXPECT_EQ(Bytes(out, out + 16), (Bytes{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
    free(out);

    // 200 -> 300 dpi widens by 1.5 and keeps the height.
    const Bytes rgb = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};  // 4 x 1 colour
    ImageUtil::resizeNearest(rgb.data(), 4, 1, &out, &ow, &oh, 200, 300, 3);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(ow, 6u);
    EXPECT_EQ(oh, 1u);
    EXPECT_EQ(Bytes(out, out + 18), (Bytes{1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4}));
    free(out);

    ImageUtil::resizeNearest(src.data(), 2, 2, &out, &ow, &oh, 0, 600, 1);
    EXPECT_EQ(out, nullptr);
}

TEST(ImageUtil, BigEndianValue)
{
    const unsigned char b[] = {0x00, 0x00, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(utilGetBEIntValue(b), 258);
    EXPECT_EQ(utilGetBEIntValue(b + 4), 4294967295LL);
}
