// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/transport/PxmHeader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::optional<PxmHeader> parse(const std::string &bytes)
{
    // A buffer of exactly the given size, so that a read past it is caught
    // under the address sanitizer.
    std::vector<unsigned char> copy(bytes.begin(), bytes.end());
    // The empty string becomes a null pointer with size 0, so that case goes through the same call
    // as the rest.
    return parsePxmHeader(copy.empty() ? nullptr : copy.data(), copy.size());
}

}  // namespace

TEST(PxmHeader, ReadsTheHeadersPagesCarry)
{
    // length is the count of header bytes including the single whitespace byte after the last
    // field, the offset of the first pixel: "P5\n4 4\n255\n" gives 11.
    struct Case {
        const char *name;
        std::string bytes;
        char encoding;
        int bits;
        const char *comment;
        long width, height, maxValue;
        std::size_t length;
    };
    // P4 gives 1 bit and no maximum, P5 8 bits, P6 and Z6 24; a comment before the magic is
    // skipped but not kept, while a later one keeps its leading blank and loses the CR LF.
    const Case cases[] = {
        {"page file, grey", "P5\n# imgfetch page 1 resolution 300\n4 2\n255\n\x11", 'P', 8,
         " imgfetch page 1 resolution 300", 4, 2, 255, 44},
        {"stream, zlib colour", "Z6\n# X 300 Y 600\n2 1\n255\nxyz", 'Z', 24, " X 300 Y 600", 2, 1,
         255, 25},
        {"bitmap has no maximum", "P4\n# a\n16 3\n\x33", 'P', 1, " a", 16, 3, 0, 12},
        {"no comment", "P5\n4 4\n255\n", 'P', 8, "", 4, 4, 255, 11},
        {"comment before the magic", "# lead\nZ5\n4 4\n255\n", 'Z', 8, "", 4, 4, 255, 18},
        {"comment between the numbers", "P5 4\n# mid\n4 65535\n", 'P', 8, " mid", 4, 4, 65535, 19},
        {"comment line ending in CR LF", "P6\n# X 150\r\n1 1\n255\n", 'P', 24, " X 150", 1, 1, 255,
         20},
        {"several blanks between fields", "P5  \n\n 7\t 9  1\n", 'P', 8, "", 7, 9, 1, 15},
        {"zero size is left to the caller", "P5\n0 0\n255\n", 'P', 8, "", 0, 0, 255, 11},
        {"seven digits", "P5\n9999999 1\n255\n", 'P', 8, "", 9999999, 1, 255, 17},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PxmHeader> h = parse(c.bytes);
        ASSERT_TRUE(h.has_value());
        EXPECT_EQ(h->encoding, c.encoding);
        EXPECT_EQ(h->bitsPerPixel, c.bits);
        EXPECT_EQ(h->comment, c.comment);
        EXPECT_EQ(h->width, c.width);
        EXPECT_EQ(h->height, c.height);
        EXPECT_EQ(h->maxValue, c.maxValue);
        EXPECT_EQ(h->length, c.length);
    }
}

TEST(PxmHeader, OnlyOneWhitespaceByteEndsTheHeader)
{
    // The first pixels of a dark page are line feeds and blanks: they stay
    // pixels.
    const std::optional<PxmHeader> grey = parse("P5\n2 1\n255\n\n ");
    ASSERT_TRUE(grey.has_value());
    EXPECT_EQ(grey->length, 11u);
    const std::optional<PxmHeader> bitmap = parse("P4\n8 1\n\n");
    ASSERT_TRUE(bitmap.has_value());
    // A bitmap has no maximum field, so its header ends one byte after the height: "P4\n8 1\n" is
    // 7 bytes.
    EXPECT_EQ(bitmap->length, 7u);
}

TEST(PxmHeader, RefusesWhatIsNoWholeHeader)
{
    struct Case {
        const char *name;
        std::string bytes;
    };
    // Each case lacks a part or breaks a limit: numbers have at most seven digits and no sign, the
    // maximum is 1 to 65535, the comment is at most MAX_COMMENT bytes and the whole header fits
    // within MAX_BYTES.
    const Case cases[] = {
        {"empty", ""},
        {"magic only", "P5"},
        {"magic and line feed", "P5\n"},
        {"unknown encoding", "Q5\n1 1\n255\n"},
        {"unknown kind", "P7\n1 1\n255\n"},
        {"plain-text netpbm", "P2\n1 1\n255\n"},
        {"no blank after the magic", "P51 1\n255\n"},
        {"comment without its line end", "P5\n# X 300"},
        {"comment too long",
         "P5\n#" + std::string(PxmHeader::MAX_COMMENT + 1, 'c') + "\n1 1\n255\n"},
        {"cut in the width", "P5\n12"},
        {"cut in the height", "P5\n12 3"},
        {"cut in the maximum", "P5\n12 3\n25"},
        {"no maximum", "P6\n12 3\n"},
        {"letter in the width", "P5\n1x 3\n255\n"},
        {"sign in the height", "P5\n1 -3\n255\n"},
        {"eight digits", "P5\n12345678 3\n255\n"},
        {"maximum 0", "P5\n1 1\n0\n"},
        {"maximum past 16 bits", "P5\n1 1\n65536\n"},
        {"header longer than the limit",
         "P5" + std::string(PxmHeader::MAX_BYTES, ' ') + "1 1\n255\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parse(c.bytes).has_value());
    }
    // A null pointer is refused even with a nonzero size.
    EXPECT_FALSE(parsePxmHeader(nullptr, 10).has_value());
}

TEST(PxmHeader, NoPartOfAHeaderIsTakenForAWholeOne)
{
    // However the data is cut before the first pixel, the reader stays in
    // what it was given and finds no header.
    const std::string whole = "# lead\nZ6\n# X 300 Y 600\n2 1\n255\n";
    ASSERT_TRUE(parse(whole).has_value());
    // Every prefix, up to the one missing only the final line feed, is refused.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(parse(whole.substr(0, n)).has_value());
    }
}
