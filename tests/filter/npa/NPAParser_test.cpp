// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "filter/npa/NPAParser.h"
#include "tests/filter/npa/NPAReplyBuilder.h"

using namespace npatest;
using IdMap = std::map<int, std::string>;

namespace {

// 22-byte summary reply with the unit big-endian at bytes 19-20, e.g. 1200 as 04 B0.
Bytes summaryReply(uint16_t unit)
{
    return fixedReply(
        22, {{19, {static_cast<unsigned char>(unit >> 8), static_cast<unsigned char>(unit)}}});
}

// 24-byte input reply with the feed length big-endian at bytes 21-22.
Bytes inputReply(uint16_t feedLength)
{
    return fixedReply(24, {{21,
                            {static_cast<unsigned char>(feedLength >> 8),
                             static_cast<unsigned char>(feedLength)}}});
}

// Wraps the bytes in a Data and returns parseData's status for the given command.
int parse(NPAParser &parser, const Bytes &bytes, CommandID id)
{
    Data reply = toData(bytes);
    return parser.parseData(&reply, id);
}

// One CMD_RDC parse of the sample tree must fill trays, bins, finishers, duplex, colour and
// resolutions. The summary, option, supply and data-stream getters must still report nothing
// parsed.
TEST(NPAParser, RoutesAnRdcReplyToEveryConfigurationParser)
{
    NPAParser parser;
    ASSERT_EQ(parse(parser, rdcReply(sampleRdcTree()), CMD_RDC), 0);

    IdMap trays, bins, finishers, resolutions;
    int duplex = -5, color = -5;
    EXPECT_EQ(parser.getTrays(trays), 0);
    EXPECT_EQ(parser.getBins(bins), 0);
    EXPECT_EQ(parser.getFinishers(finishers), 0);
    EXPECT_EQ(parser.getDuplex(duplex), 0);
    EXPECT_EQ(parser.getColorDevice(color), 0);
    // color here holds the colour value just read.
    EXPECT_EQ(parser.getResolutions(resolutions, color, 7), 0);
    // The sample tree holds three tray entries: Tray 2, MP Feeder and Tray 3.
    EXPECT_EQ(trays.size(), 3u);
    EXPECT_EQ(bins, (IdMap{{2, "Standard Bin"}}));
    EXPECT_EQ(finishers.size(), 2u);
    EXPECT_EQ(duplex, 1);
    EXPECT_EQ(color, 1);
    EXPECT_EQ(resolutions, (IdMap{{3, "Opt1200DPI"}, {4, "Opt600DPI"}}));

    // The other groups saw nothing.
    int unit = 0, flash = 0;
    std::list<supplyInfo_ *> supplies;
    EXPECT_EQ(parser.getUnit(unit), NPA_NOT_PARSED);
    EXPECT_EQ(parser.getFLash(flash), NPA_NOT_PARSED);
    EXPECT_EQ(parser.getSupplyInfo(supplies), NPA_NOT_PARSED);
    // getDataStream reports -1 rather than NPA_NOT_PARSED.
    EXPECT_EQ(parser.getDataStream(unit), -1);
}

// A command outside the parser's groups and a null reply both give NPA_DATA_RESPONSE_ERROR.
// getParser returns nullptr for a parser the command's group does not hold.
TEST(NPAParser, UnknownCommandAndMissingReply)
{
    NPAParser parser;
    EXPECT_EQ(parse(parser, rdcReply(sampleRdcTree()), CMD_SNMP_WALK_CONFIG),
              NPA_DATA_RESPONSE_ERROR);
    EXPECT_EQ(parser.parseData(nullptr, CMD_RDC), NPA_DATA_RESPONSE_ERROR);
    EXPECT_EQ(parser.getParser(CMD_ROC, PARSER_RDC_INPUT), nullptr);
    EXPECT_NE(parser.getParser(CMD_ROC, PARSER_ROC), nullptr);
}

TEST(NPAParser, GeneralInformationGroupRunsOnlyItsParser)
{
    NPAParser parser;
    ASSERT_EQ(parse(parser, rdcReply(sampleRdcTree()), CMD_RDC_GENINFO), 0);
    int codePage = 0;
    EXPECT_EQ(parser.getParser(CMD_RDC_GENINFO, PARSER_RDC_GENINFO)->getSNMPCodePage(codePage), 0);
    EXPECT_EQ(codePage, 2009);
    IdMap trays;
    EXPECT_EQ(parser.getTrays(trays), NPA_NOT_PARSED);
}

TEST(NPAParser, ColourValuesAboveOneAreReportedAsColour)
{
    struct Case {
        unsigned reported;
        int expected;
    };
    for (const Case &c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{300, 1}}) {
        SCOPED_TRACE(c.reported);
        NPAParser parser;
        ASSERT_EQ(parse(parser, rdcReply(C(1, {C(1, {C(3, {I(5, c.reported)})})})), CMD_RDC), 0);
        int color = -5;
        EXPECT_EQ(parser.getColorDevice(color), 0);
        EXPECT_EQ(color, c.expected);
    }
    // Nothing parsed: status 14 and the unknown value (-1) as it is.
    NPAParser fresh;
    int color = 0;
    EXPECT_EQ(fresh.getColorDevice(color), NPA_NOT_PARSED);
    EXPECT_EQ(color, -1);
}

// The expected values show that a result over 900 gives 1 and exactly 900 gives 0. A zero unit, or
// a missing or rejected summary or input reply, leaves the out value at 42.
TEST(NPAParser, DeviceTypeFromUnitAndFeedLength)
{
    struct Case {
        const char *name;
        int unit;        // -1: no summary reply; -2: rejected summary reply
        int feedLength;  // -1: no input reply
        int expected;    // out after the call, which starts at 42
    };
    const Case cases[] = {
        {"A3 class: 13800 at 1200 is 1150", 1200, 13800, 1},
        {"A4 class: 10800 at 1200 is 900", 1200, 10800, 0},
        {"just above 900", 1200, 10812, 1},
        {"2400 is taken as a third: 800", 100, 2400, 0},
        {"unit 0 gives no type", 0, 13800, 42},
        {"no summary reply", -1, 13800, 42},
        {"no input reply", 1200, -1, 42},
        {"rejected summary reply", -2, 13800, 42},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NPAParser parser;
        // Negative unit values choose which summary reply, if any, is parsed.
        if (c.unit >= 0) {
            ASSERT_EQ(parse(parser, summaryReply(static_cast<uint16_t>(c.unit)), CMD_RDC_SUMMARY),
                      0);
        } else if (c.unit == -2) {
            // Clearing the 0xA5 start byte makes the parser reject this reply; its status is
            // deliberately not checked.
            Bytes bad = summaryReply(1200);
            bad[0] = 0;
            parse(parser, bad, CMD_RDC_SUMMARY);
        }
        if (c.feedLength >= 0) {
            ASSERT_EQ(parse(parser, inputReply(static_cast<uint16_t>(c.feedLength)), CMD_RDC_INPUT),
                      0);
        }
        int type = 42;
        // A type is a fact only when it was worked out from both replies.
        EXPECT_EQ(parser.getDeviceType(type), c.expected == 42 ? NPA_NOT_PARSED : NPA_PARSE_OK);
        // 42 means the getter did not touch the out value.
        EXPECT_EQ(type, c.expected);
    }
}

// Hand-built ROC reply with count 1, text length 8 and the text FLASH:1;. fixLength sets bytes 1-2
// to 16 - 3 = 13.
TEST(NPAParser, FlashFromTheOptionReply)
{
    NPAParser parser;
    Bytes roc = {0xA5, 0, 0, 0x00, 0x04, 0x00, 0x01, 0x08, 'F', 'L', 'A', 'S', 'H', ':', '1', ';'};
    fixLength(roc);
    ASSERT_EQ(parse(parser, roc, CMD_ROC), 0);
    int flash = 0;
    EXPECT_EQ(parser.getFLash(flash), 0);
    EXPECT_EQ(flash, 1);
}

}  // namespace
