// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "filter/npa/RDCInputCmdParser.h"
#include "filter/npa/RDCSummaryParser.h"
#include "filter/npa/ROCParser.h"
#include "tests/filter/npa/NPAReplyBuilder.h"

using namespace npatest;

namespace {

// Summary replies carry the unit at bytes 19-20, input replies the feed
// length at bytes 21-22; both read through one table.
struct NumberCase {
    // Label shown through SCOPED_TRACE, so a failing case names itself.
    const char *name;
    Bytes reply;
    // Status that parseData must return for this reply.
    int result;
    int value;  // after a previous good parse that gave 600
};

// Each case gets a fresh parser that first parses a good reply holding 02 58 (600) at the offset.
// Rejected cases then check that the earlier value survives, and good ones that a new reply
// replaces it. `minimum` is the smallest reply size the parser accepts.
template <typename P>
void checkNumberCases(int (P::*getter)(int &), size_t offset, size_t minimum)
{
    // Ten bytes beyond the minimum, holding 03 00 (768): trailing bytes after the field must not
    // stop the read.
    Bytes longer = fixedReply(minimum + 10, {{offset, {0x03, 0x00}}});
    // One byte under the minimum. For the summary (offset 19, minimum 22) that is 21 bytes, so the
    // field at 19-20 still fits and only the size check can reject it.
    Bytes shortOne = fixedReply(minimum - 1, {});
    Bytes lying = fixedReply(minimum, {{offset, {0x01, 0x00}}});
    // fixedReply set bytes 1-2 to size - 3, e.g. 19 for a 22-byte reply. Adding one gives 20 with
    // no carry into byte 1, since these sizes stay far below 259.
    lying[2] += 1;  // length field one more than the packet holds
    Bytes noSop = fixedReply(minimum, {{offset, {0x01, 0x00}}});
    // Byte 0 no longer holds the 0xA5 start byte.
    noSop[0] = 0x5A;
    const NumberCase cases[] = {
        {"04 B0", fixedReply(minimum, {{offset, {0x04, 0xB0}}}), 0, 1200},
        {"03 00 in a longer reply", longer, 0, 768},
        {"FF FF", fixedReply(minimum, {{offset, {0xFF, 0xFF}}}), 0, 65535},
        {"one byte short", shortOne, INSUFFICIENT_NPA_DATA_ERROR, 600},
        {"lying length field", lying, INVALID_RESPONSE_DATA_ERROR, 600},
        {"no start byte", noSop, INVALID_RESPONSE_DATA_ERROR, 600},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(c.name);
        P parser;
        // 02 58 big-endian is 600, the value every rejected case expects to be kept.
        Data previous = toData(fixedReply(minimum, {{offset, {0x02, 0x58}}}));
        // Both parsers are given CMD_RDC_SUMMARY here. An ASSERT in this helper returns from it,
        // so a failed baseline ends all remaining cases.
        ASSERT_EQ(parser.parseData(&previous, CMD_RDC_SUMMARY), 0);
        Data reply = toData(c.reply);
        EXPECT_EQ(parser.parseData(&reply, CMD_RDC_SUMMARY), c.result);
        // Starts at 0, so the expected value can only come from the getter.
        int value = 0;
        (parser.*getter)(value);
        EXPECT_EQ(value, c.value);
    }
}

TEST(RDCSummaryParser, ReadsTheUnit)
{
    // Unit at bytes 19-20 of a reply of at least 22 bytes.
    checkNumberCases<RDCSummaryParser>(&RDCSummaryParser::getUnit, 19, 22);
}

TEST(RDCInputCmdParser, ReadsTheFeedLength)
{
    // Feed length at bytes 21-22 of a reply of at least 24 bytes.
    checkNumberCases<RDCInputCmdParser>(&RDCInputCmdParser::getFeedLength, 21, 24);
}

// Before any good parse, both getters return NPA_NOT_PARSED and overwrite the out value with -1. A
// null reply and an empty one give different statuses.
TEST(RDCFixedLayoutParsers, NothingParsedYet)
{
    RDCSummaryParser summary;
    RDCInputCmdParser input;
    int unit = 5, feed = 5;
    EXPECT_EQ(summary.getUnit(unit), NPA_NOT_PARSED);
    EXPECT_EQ(input.getFeedLength(feed), NPA_NOT_PARSED);
    EXPECT_EQ(unit, -1);
    EXPECT_EQ(feed, -1);
    EXPECT_EQ(summary.parseData(nullptr, CMD_RDC_SUMMARY), NPA_DATA_RESPONSE_ERROR);
    Data empty;
    EXPECT_EQ(input.parseData(&empty, CMD_RDC_INPUT), INSUFFICIENT_NPA_DATA_ERROR);
}

// A ROC reply: byte 6 count, byte 7 text length, text from byte 8.
Bytes rocReply(int count, const std::string &text, int announcedLength = -1, size_t pad = 0)
{
    // Bytes 1-2 start at zero and fixLength fills them. Byte 7 takes announcedLength when it is
    // given, else text.size(), and keeps only the low 8 bits either way.
    Bytes packet = {
        0xA5,
        0,
        0,
        0x00,
        0x04,
        0x00,
        static_cast<unsigned char>(count),
        static_cast<unsigned char>(announcedLength < 0 ? text.size() : announcedLength)};
    packet.reserve(packet.size() + text.size() + pad);
    for (char c : text)
        packet.push_back(static_cast<unsigned char>(c));
    // Zero bytes after the text count in the packet length but not in the announced text length.
    packet.resize(packet.size() + pad, 0);
    fixLength(packet);
    return packet;
}

using OptionMap = std::map<std::string, long>;

// flash is 1 whenever the text names FLASH, whatever its value, and -9 when getFLash returns 0 but
// leaves the out value alone. With count 2 and one text, the same text is expected twice.
TEST(ROCParser, ParsesOptionTexts)
{
    struct Case {
        const char *name;
        Bytes reply;
        std::vector<OptionMap> options;
        int flash;  // -9: getFLash leaves the value alone
    };
    const Case cases[] = {
        {"one pair", rocReply(1, "FLASH:1;"), {{{"FLASH", 1}}}, 1},
        {"presence counts, not the value",
         rocReply(1, "FLASH: 0; DISK:2;"),
         {{{"FLASH", 0}, {"DISK", 2}}},
         1},
        {"no flash", rocReply(1, "DISK:1;TRAY:3;"), {{{"DISK", 1}, {"TRAY", 3}}}, -9},
        {"last pair without ;", rocReply(1, "DISK:12"), {{{"DISK", 12}}}, -9},
        {"NUL padding inside the text",
         rocReply(1, std::string("A:1;\0\0\0B:2;", 11)),
         {{{"A", 1}, {"B", 2}}},
         -9},
        {"non-numeric value", rocReply(1, "FLASH:yes;"), {{{"FLASH", 0}}}, 1},
        {"empty name", rocReply(1, ":5;"), {{{"", 5}}}, -9},
        {"two texts, both read from byte 8",
         rocReply(2, "FLASH:1;"),
         {{{"FLASH", 1}}, {{"FLASH", 1}}},
         1},
        {"no texts", rocReply(0, ""), {}, -9},
        // L stops the parse even though the reply goes on.
        {"text ends at L", rocReply(1, "DISK:1;FLASH:1;", 7), {{{"DISK", 1}}}, -9},
        {"padding after the text", rocReply(1, "FLASH:1;", -1, 6), {{{"FLASH", 1}}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ROCParser parser;
        Data reply = toData(c.reply);
        EXPECT_EQ(parser.parseData(&reply, CMD_ROC), 0);
        // Copies the parser's options, one map per option text, into a vector so order and content
        // compare in one check.
        std::vector<OptionMap> got(parser.getOptions().begin(), parser.getOptions().end());
        EXPECT_EQ(got, c.options);
        int flash = -9;
        EXPECT_EQ(parser.getFLash(flash), 0);
        EXPECT_EQ(flash, c.flash);
    }
}

// Every reply here announces more than it holds. The parser must keep no options and leave flash
// untouched.
TEST(ROCParser, OptionTextsThatDoNotFitAreRejected)
{
    Bytes sevenBytes = {0xA5, 0x00, 0x04, 0x00, 0x04, 0x00, 0x01};  // count 1, no length byte
    struct Case {
        const char *name;
        Bytes reply;
        int result;
    };
    // For the 9 case, an 8-byte text starting at byte 8 ends the 16-byte packet, and 9 would need
    // a 17th byte. The six-byte reply stops before the count byte.
    const Case cases[] = {
        {"count without a length byte", sevenBytes, INSUFFICIENT_NPA_DATA_ERROR},
        {"length past the end", rocReply(1, "FLASH:1;", 200), INSUFFICIENT_NPA_DATA_ERROR},
        {"length one past the end", rocReply(1, "FLASH:1;", 9), INSUFFICIENT_NPA_DATA_ERROR},
        {"six bytes", Bytes{0xA5, 0x00, 0x03, 0x00, 0x04, 0x00}, INSUFFICIENT_NPA_DATA_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ROCParser parser;
        Data reply = toData(c.reply);
        EXPECT_EQ(parser.parseData(&reply, CMD_ROC), c.result);
        EXPECT_TRUE(parser.getOptions().empty());
        int flash = -9;
        parser.getFLash(flash);
        EXPECT_EQ(flash, -9);
    }
}

// A parser fed two replies keeps the options of both, and FLASH from the second still gives flash
// 1.
TEST(ROCParser, OptionsAccumulateOverReplies)
{
    ROCParser parser;
    Data first = toData(rocReply(1, "DISK:1;"));
    Data second = toData(rocReply(1, "FLASH:2;"));
    ASSERT_EQ(parser.parseData(&first, CMD_ROC), 0);
    ASSERT_EQ(parser.parseData(&second, CMD_ROC), 0);
    EXPECT_EQ(parser.getOptions().size(), 2u);
    int flash = 0;
    parser.getFLash(flash);
    EXPECT_EQ(flash, 1);
}

}  // namespace
