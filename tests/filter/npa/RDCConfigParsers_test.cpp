// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "filter/npa/RDCColorTypeParser.h"
#include "filter/npa/RDCDuplexParser.h"
#include "filter/npa/RDCGenInfoParser.h"
#include "filter/npa/RDCInputParser.h"
#include "filter/npa/RDCOutputParser.h"
#include "filter/npa/RDCResolutionParser.h"
#include "tests/filter/npa/NPAReplyBuilder.h"

using namespace npatest;
using IdMap = std::map<int, std::string>;

namespace {

// Serialises the node tree into an RDC reply and requires a status of 0. The ASSERT returns only
// from this helper, so the calling test keeps running after a failure.
template <typename P>
void parseOk(P &parser, const Node &tree)
{
    Data reply = toData(rdcReply(tree));
    ASSERT_EQ(parser.parseData(&reply, CMD_RDC), 0);
}

// Every parser reads the same sample reply on its own and keeps only the facts of its own branch.
TEST(RDCConfigParsers, ReadTheFactsOfOnePrinterReply)
{
    const Node tree = sampleRdcTree();

    RDCInputParser inputs;
    parseOk(inputs, tree);
    IdMap trays;
    EXPECT_EQ(inputs.getTrays(trays), 0);
    EXPECT_EQ(trays, (IdMap{{2, "Tray 2"}, {3, "Tray 3"}, {131, "MP Feeder"}}));

    RDCOutputParser outputs;
    parseOk(outputs, tree);
    IdMap bins, finishers;
    EXPECT_EQ(outputs.getBins(bins), 0);
    EXPECT_EQ(bins, (IdMap{{2, "Standard Bin"}}));
    EXPECT_EQ(outputs.getFinishers(finishers), 0);
    // Staple 1 and offset 5 reported; fold (.3.8) and hole punch (.3.10) are 0.
    EXPECT_EQ(finishers, (IdMap{{1, "1"}, {4, "5"}}));

    RDCDuplexParser duplex;
    parseOk(duplex, tree);
    // The value is preset to -7 so the check proves the getter wrote it.
    int value = -7;
    EXPECT_EQ(duplex.getDuplex(value), 0);
    EXPECT_EQ(value, 1);

    RDCColorTypeParser color;
    parseOk(color, tree);
    value = -7;
    EXPECT_EQ(color.getColorDevice(value), 0);
    EXPECT_EQ(value, 1);

    RDCGenInfoParser genInfo;
    parseOk(genInfo, tree);
    value = -7;
    EXPECT_EQ(genInfo.getSNMPCodePage(value), 0);
    EXPECT_EQ(value, 2009);
}

// Each getter below is checked for what it reports when its branch is absent.
TEST(RDCConfigParsers, FactsNotInTheReplyStayUnknown)
{
    // Only a duplex branch: no trays, bins, colour, code page or 1200 dpi.
    const Node tree = C(1, {C(2, {C(4, {I(1, 0)})})});

    RDCInputParser inputs;
    parseOk(inputs, tree);
    IdMap callers{{99, "kept"}};
    // Finding no trays still returns 0, but the map is not touched.
    EXPECT_EQ(inputs.getTrays(callers), 0);
    EXPECT_EQ(callers, (IdMap{{99, "kept"}})) << "an empty result leaves the caller's map";

    RDCColorTypeParser color;
    parseOk(color, tree);
    int value = 5;
    color.getColorDevice(value);
    // An unknown colour capability comes back as -1 and an unknown code page as 0 (the next
    // check); duplex reads the 0 held in the only branch present.
    EXPECT_EQ(value, -1);

    RDCGenInfoParser genInfo;
    parseOk(genInfo, tree);
    value = 5;
    genInfo.getSNMPCodePage(value);
    EXPECT_EQ(value, 0);

    RDCDuplexParser duplex;
    parseOk(duplex, tree);
    duplex.getDuplex(value);
    EXPECT_EQ(value, 0);
}

// Before any parse the getters return NPA_NOT_PARSED. The map keeps its entry, while the duplex
// integer is still set to -1.
TEST(RDCConfigParsers, GettersBeforeAnyParseReportNothingParsed)
{
    RDCInputParser inputs;
    RDCDuplexParser duplex;
    IdMap trays{{1, "x"}};
    int value = 3;
    EXPECT_EQ(inputs.getTrays(trays), NPA_NOT_PARSED);
    EXPECT_EQ(trays.size(), 1u);
    EXPECT_EQ(duplex.getDuplex(value), NPA_NOT_PARSED);
    EXPECT_EQ(value, -1);
}

TEST(RDCInputParser, TraysAreRecognisedOnlyWhileNumberedWithoutGaps)
{
    // Tray containers 1, 2, 4: the fourth is entered but its paths never match.
    const Node tree = C(1, {C(2, {C(1, {
                                           C(1, {C(5, {trayEntry(1, 2, "Tray 2")})}),
                                           C(2, {C(5, {trayEntry(1, 3, "Tray 3")})}),
                                           C(4, {C(5, {trayEntry(1, 4, "Tray 4")})}),
                                       })})});
    RDCInputParser parser;
    parseOk(parser, tree);
    IdMap trays;
    parser.getTrays(trays);
    EXPECT_EQ(trays, (IdMap{{2, "Tray 2"}, {3, "Tray 3"}}));
}

// The cases probe both ends of the two accepted ranges, 1 to 5 and 128 to 132, with 0, 6, 127 and
// 133 just outside them.
TEST(RDCInputParser, OnlyKnownTrayIdsAreAccepted)
{
    struct Case {
        unsigned id;
        bool accepted;
    };
    const Case cases[] = {{0, false},   {1, true},   {5, true},   {6, false},
                          {127, false}, {128, true}, {132, true}, {133, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // The single tray sits at position 1 of every level, so the no-gaps numbering rule cannot
        // be what rejects it.
        const Node tree = C(1, {C(2, {C(1, {C(1, {C(5, {C(1, {C(1, {I(1, c.id)})})})})})})});
        RDCInputParser parser;
        parseOk(parser, tree);
        IdMap trays;
        parser.getTrays(trays);
        EXPECT_EQ(trays.count(static_cast<int>(c.id)), c.accepted ? 1u : 0u);
    }
}

// From the "all four" case, finisher keys map from the .3 items as .9 to 1, .8 to 2, .10 to 3 and
// .11 to 4. The reported value is each item's number as text, and a value of 0 yields no entry.
TEST(RDCOutputParser, FinisherRules)
{
    struct Case {
        const char *name;
        std::vector<Node> entry;  // children of the bin entry 1.2.2.1.5.1
        IdMap finishers;
    };
    const Case cases[] = {
        {"fold from .1 = 22", {I(1, 22)}, {{2, "22"}}},
        {"no fold from .1 = 21", {I(1, 21)}, {}},
        {"staple 0 is no stapler", {C(3, {I(9, 0)})}, {}},
        {"all four",
         {C(3, {I(8, 3), I(9, 1), I(10, 2), I(11, 4)})},
         {{1, "1"}, {2, "3"}, {3, "2"}, {4, "4"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Node tree = C(1, {C(2, {C(2, {C(1, {C(5, {C(1, c.entry)})})})})});
        RDCOutputParser parser;
        parseOk(parser, tree);
        IdMap finishers;
        parser.getFinishers(finishers);
        EXPECT_EQ(finishers, c.finishers);
    }
}

// Containers 1 and 2 are numbered without a gap, so only the ID range decides here: 16 passes and
// 17 does not.
TEST(RDCOutputParser, BinIdsUpToSixteenAreAccepted)
{
    const Node tree = C(1, {C(2, {C(2, {
                                           C(1, {C(5, {C(1, {C(1, {I(1, 16), S(3, "Bin 15")})})})}),
                                           C(2, {C(5, {C(1, {C(1, {I(1, 17), S(3, "Bin 16")})})})}),
                                       })})});
    RDCOutputParser parser;
    parseOk(parser, tree);
    IdMap bins;
    parser.getBins(bins);
    // 17 is refused; its name lands under the default ID 0 of that container.
    EXPECT_EQ(bins, (IdMap{{0, "Bin 16"}, {16, "Bin 15"}}));
}

// The table shows colour device 1 dropping both IQ options, while 0 and -1 keep them. The 1200
// value under the .9.3 branch adds Opt1200DPI, and Opt600DPI is always present.
TEST(RDCResolutionParser, OptionsByColourAnd1200Dpi)
{
    const Node with1200 = C(1, {C(2, {C(9, {C(3, {I(9, 1200)})})})});
    const Node without = C(1, {C(2, {C(9, {C(3, {I(9, 600)})})})});
    struct Case {
        bool has1200;
        int colorDevice;
        IdMap expected;
    };
    const Case cases[] = {
        {false, 1, {{4, "Opt600DPI"}}},
        {false, 0, {{1, "Opt2400IQ"}, {4, "Opt600DPI"}, {5, "Opt1200IQ"}}},
        {true, 1, {{3, "Opt1200DPI"}, {4, "Opt600DPI"}}},
        {true, -1, {{1, "Opt2400IQ"}, {3, "Opt1200DPI"}, {4, "Opt600DPI"}, {5, "Opt1200IQ"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.has1200 << "/" << c.colorDevice);
        RDCResolutionParser parser;
        parseOk(parser, c.has1200 ? with1200 : without);
        IdMap out;
        // The colour capability is passed in by the caller rather than read from the parsed tree.
        EXPECT_EQ(parser.getResolutions(out, c.colorDevice, 0), 0);
        EXPECT_EQ(out, c.expected);
    }
}

// The second parse's trays replace the first parse's trays rather than joining them.
TEST(RDCConfigParsers, ASecondParseReplacesTheFacts)
{
    RDCInputParser parser;
    parseOk(parser, sampleRdcTree());
    parseOk(parser, C(1, {C(2, {C(1, {C(1, {C(5, {trayEntry(1, 4, "Tray 4")})})})})}));
    IdMap trays;
    parser.getTrays(trays);
    EXPECT_EQ(trays, (IdMap{{4, "Tray 4"}}));
}

}  // namespace
