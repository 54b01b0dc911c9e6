// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>

#include "filter/npa/NPAContainerParser.h"
#include "filter/npa/RDCDuplexParser.h"
#include "filter/npa/RDCInputParser.h"
#include "filter/npa/RDCOutputParser.h"
#include "tests/filter/npa/NPAReplyBuilder.h"

using namespace npatest;

namespace {

struct HeaderCase {
    const char *text;
    bool ok;
    int id, type, count, containerLength, itemLength;
};

TEST(NPAContainerParserHeader, ReadsWidthsOrRejects)
{
    const HeaderCase cases[] = {
        {"P{ID:1,DT:1}..{NE:2,LD:2}..{LD:2}", true, 1, 1, 2, 2, 2},
        {"P{ID:2,DT:1}xx{NE:1,LD:4}yy{LD:3}", true, 2, 1, 1, 4, 3},
        // Absent keys keep a width of 0.
        {"P{DT:1}..{LD:2}..{}", true, 0, 1, 0, 2, 0},
        // The group-2 LD must not be taken from group 3.
        {"P{ID:1,DT:1}..{NE:2}..{LD:4}", true, 1, 1, 2, 0, 4},
        {"X{ID:1,DT:1}..{NE:2,LD:2}..{LD:2}", false, 0, 0, 0, 0, 0},
        {"P{ID:1,DT:1..{NE:2,LD:2..{LD:2", false, 0, 0, 0, 0, 0},
        {"P{ID:1,DT:1}..{NE:2,LD:2}..{LD:2", false, 0, 0, 0, 0, 0},
        {"P{ID:1,DT:1}", false, 0, 0, 0, 0, 0},
        // A width no packet could hold.
        {"P{ID:99999999999,DT:1}..{NE:2,LD:2}..{LD:2}", false, 0, 0, 0, 0, 0},
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.text);
        NPAContainerParser parser;
        const bool ok = parser.ParseHeaderStringInfo(
            reinterpret_cast<const unsigned char *>(c.text), static_cast<int>(std::strlen(c.text)));
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(parser.getIdWidth(), c.id);
            EXPECT_EQ(parser.getTypeWidth(), c.type);
            EXPECT_EQ(parser.getCountWidth(), c.count);
            EXPECT_EQ(parser.getContainerLengthWidth(), c.containerLength);
            EXPECT_EQ(parser.getItemLengthWidth(), c.itemLength);
        }
    }
}

TEST(NPAContainerParserHeader, StopsAtTheGivenLengthWithoutTerminator)
{
    // The closing brace of group 3 lies just beyond the length handed over.
    const std::string text = "P{ID:1,DT:1}..{NE:2,LD:2}..{LD:2}";
    NPAContainerParser parser;
    EXPECT_FALSE(parser.ParseHeaderStringInfo(reinterpret_cast<const unsigned char *>(text.data()),
                                              static_cast<int>(text.size() - 1)));
}

TEST(NPAContainerParserFrame, StatusCodesOfRejectedReplies)
{
    RDCDuplexParser parser;
    Bytes good = rdcReply(C(1, {C(2, {C(4, {I(1, 1)})})}));
    ASSERT_GT(good.size(), 47u);

    Bytes short46(good.begin(), good.begin() + 46);
    fixLength(short46);
    Data d46 = toData(short46);
    EXPECT_EQ(parser.parseData(&d46, CMD_RDC), INSUFFICIENT_NPA_DATA_ERROR);
    EXPECT_EQ(parser.getStatus(), NPA_NOT_PARSED) << "a short reply keeps the status";
    EXPECT_EQ(parser.parseData(nullptr, CMD_RDC), NPA_DATA_RESPONSE_ERROR);

    Bytes wrongLength = good;
    wrongLength[2] ^= 0x01;
    Data dLen = toData(wrongLength);
    EXPECT_EQ(parser.parseData(&dLen, CMD_RDC), INVALID_RESPONSE_DATA_ERROR);

    Bytes noSop = good;
    noSop[0] = 0xA4;
    Data dSop = toData(noSop);
    EXPECT_EQ(parser.parseData(&dSop, CMD_RDC), INVALID_RESPONSE_DATA_ERROR);

    // A good parse, then one with an unreadable header: 5, status and facts kept.
    Data dGood = toData(good);
    ASSERT_EQ(parser.parseData(&dGood, CMD_RDC), 0);
    Bytes badHeader = good;
    badHeader[12] = 'X';
    Data dHeader = toData(badHeader);
    EXPECT_EQ(parser.parseData(&dHeader, CMD_RDC), INVALID_HEADER_INFO_ERROR);
    int duplex = -5;
    EXPECT_EQ(parser.getDuplex(duplex), 0);
    EXPECT_EQ(duplex, 1);
}

// Replies whose tree does not fit in the packet. Each is well framed (A5 and
// a correct length field), so only the walk can notice. The duplex item comes
// first, so a parser that kept partial facts would report it.
struct MalformedCase {
    const char *name;
    Bytes reply;
};

std::vector<MalformedCase> malformedReplies()
{
    const Node duplexFirst = C(1, {C(2, {C(4, {I(1, 1)}), C(5, {S(1, "abcdef")})})});
    const Bytes good = rdcReply(duplexFirst);
    const size_t tree = 46;
    std::vector<MalformedCase> cases;

    // Root announces more elements than it holds.
    Bytes moreElements = good;
    moreElements[tree + 3] = 0x05;
    cases.push_back({"root element count too high", moreElements});

    // Container "1.2.5" claims more content than the reply has.
    Bytes longContainer = good;
    // Layout: ... C(5) header (6 bytes) then S(1, "abcdef") (10 bytes) at the end.
    const size_t c125 = good.size() - 16;
    EXPECT_EQ(good[c125], 5) << "fixture layout";
    longContainer[c125 + 4] = 0x7F;
    cases.push_back({"container length past the end", longContainer});

    // A string item of an entered container (the last 10 bytes) claims 0xFFFF bytes.
    Bytes longItem = rdcReply(C(1, {C(2, {C(4, {I(1, 1), S(2, "abcdef")})})}));
    longItem[longItem.size() - 8] = 0xFF;
    longItem[longItem.size() - 7] = 0xFF;
    cases.push_back({"item length past the end", longItem});

    // The last bytes are cut off (length field corrected).
    Bytes truncated(good.begin(), good.end() - 3);
    fixLength(truncated);
    cases.push_back({"truncated string value", truncated});

    // Widths larger than the whole tree.
    cases.push_back({"identifier wider than the reply",
                     rdcReply(duplexFirst, Widths(), "P{ID:4000,DT:1}.{NE:2,LD:2}.{LD:2}")});

    // Containers nested far deeper than any printer nests them, all on the
    // entered path 1.2.4.4.4...
    Node deep = I(1, 1);
    for (int i = 0; i < 200; ++i) {
        deep = C(4, {deep});
    }
    cases.push_back({"nesting too deep", rdcReply(C(1, {C(2, {C(4, {I(1, 1)}), deep})}))});
    return cases;
}

TEST(NPAContainerParserWalk, MalformedTreesAreRejectedAndForgotten)
{
    for (const MalformedCase &c : malformedReplies()) {
        SCOPED_TRACE(c.name);
        RDCDuplexParser parser;
        Data reply = toData(c.reply);
        EXPECT_EQ(parser.parseData(&reply, CMD_RDC), NPA_CONTAINER_WALK_ERROR);
        int duplex = 7;
        EXPECT_EQ(parser.getDuplex(duplex), NPA_CONTAINER_WALK_ERROR);
        EXPECT_EQ(duplex, -1);
    }
}

TEST(NPAContainerParserWalk, WellFormedTwinOfTheMalformedFixtureParses)
{
    const Node duplexFirst = C(1, {C(2, {C(4, {I(1, 1)}), C(5, {S(1, "abcdef")})})});
    RDCDuplexParser parser;
    Data reply = toData(rdcReply(duplexFirst));
    EXPECT_EQ(parser.parseData(&reply, CMD_RDC), 0);
    int duplex = 0;
    EXPECT_EQ(parser.getDuplex(duplex), 0);
    EXPECT_EQ(duplex, 1);
}

// Every prefix of a real reply and every single-byte corruption of its tree
// must be either parsed or rejected, never read past the buffer (run under
// the sanitizer build to see overruns).
TEST(NPAContainerParserWalk, EveryTruncationAndByteCorruptionStaysInsideTheReply)
{
    const Bytes good = rdcReply(sampleRdcTree());
    for (size_t cut = 47; cut < good.size(); ++cut) {
        Bytes prefix(good.begin(), good.begin() + cut);
        fixLength(prefix);
        Data reply = toData(prefix);
        RDCInputParser inputs;
        RDCOutputParser outputs;
        const int a = inputs.parseData(&reply, CMD_RDC);
        const int b = outputs.parseData(&reply, CMD_RDC);
        EXPECT_TRUE(a == 0 || a == NPA_CONTAINER_WALK_ERROR) << "cut " << cut << " gave " << a;
        EXPECT_TRUE(b == 0 || b == NPA_CONTAINER_WALK_ERROR) << "cut " << cut << " gave " << b;
    }
    for (size_t pos = 46; pos < good.size(); ++pos) {
        for (unsigned char value : {0x00, 0x7F, 0xFF}) {
            Bytes corrupt = good;
            corrupt[pos] = value;
            Data reply = toData(corrupt);
            RDCInputParser inputs;
            const int a = inputs.parseData(&reply, CMD_RDC);
            EXPECT_TRUE(a == 0 || a == NPA_CONTAINER_WALK_ERROR) << "byte " << pos << " gave " << a;
        }
    }
}

TEST(NPAContainerParserWalk, UnknownDataTypesAreSkippedByLength)
{
    const Node tree =
        C(1, {C(2, {Opaque(1, 9, {1, 2, 3, 4, 5}), C(4, {Opaque(3, 7, {}), I(1, 1)})})});
    RDCDuplexParser parser;
    Data reply = toData(rdcReply(tree));
    ASSERT_EQ(parser.parseData(&reply, CMD_RDC), 0);
    int duplex = 0;
    parser.getDuplex(duplex);
    EXPECT_EQ(duplex, 1);
}

TEST(NPAContainerParserWalk, OtherWidthsAreHonoured)
{
    Widths w;
    w.id = 2;
    w.count = 1;
    w.containerLength = 4;
    w.itemLength = 1;
    const Node tree = C(1, {C(2, {C(4, {I(1, 0x01, 4)})})});
    RDCDuplexParser parser;
    Data reply = toData(rdcReply(tree, w));
    ASSERT_EQ(parser.parseData(&reply, CMD_RDC), 0);
    EXPECT_EQ(parser.getIdWidth(), 2);
    int duplex = 0;
    parser.getDuplex(duplex);
    EXPECT_EQ(duplex, 1);
}

TEST(NPAContainerParserPrimitives, HexStrToLongIsBigEndianUnsigned)
{
    const unsigned char bytes[] = {0x00, 0x04, 0xB0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(NPABaseParser::HexStrToLong(bytes, 1, 2), 1200);
    EXPECT_EQ(NPABaseParser::HexStrToLong(bytes, 1, 0), 0);
    EXPECT_EQ(NPABaseParser::HexStrToLong(bytes, 2, 1), 0xB0);
    EXPECT_EQ(NPABaseParser::HexStrToLong(bytes, 3, 4), -1);
}

}  // namespace
