// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/ppd/PPDParser.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "filter/npa/NPAParser.h"
#include "tests/filter/ppd/FakeParser.h"

namespace {

// Keyword-to-value table that createData fills; as a std::map it keeps keys sorted, so comparing
// with a literal Table checks the content whatever order the keys were written in.
typedef std::map<std::string, std::string> Table;

// Reports a chosen operating system instead of asking the running one.
class PPDParserOnOS : public PPDParser {
public:
    // Holds the platform and major version that currentOSDetails hands back, so platform-dependent
    // supply rules can be run on any host.
    PPDParserOnOS(SysOSType type, int major) : type_(type), major_(major) {}

protected:
    // Reports the stored type and major version with minor always 0, and returns 0 on every call.
    int currentOSDetails(SysOSType &osType, int &major, int &minor) override
    {
        osType = type_;
        major = major_;
        minor = 0;
        return 0;
    }

private:
    // Values handed back by currentOSDetails; both are fixed at construction.
    SysOSType type_;
    int major_;
};

// Tray IDs 2 to 5 map to DefaultOptTray2..5, and 129 to 131 map to the three feeders. All seven
// tray keywords are written, as False when their ID is absent, while IDs 1 and 6 give no keyword
// at all.
TEST(PPDParserOptions, TraysSetEveryInputKeywordAndIgnoreUnknownIDs)
{
    FakeParser parser = FakeParser::answeringNothing();
    // Each group is a {status, list} pair, where status 0 means answered. The names are ignored:
    // "x" and "y" still turn Tray2 and Tray3 on.
    parser.trays = {0, {{1, "Tray 1"}, {2, "x"}, {3, "y"}, {6, "Tray 6"}, {131, "MP"}}};
    PPDParser ppd;
    Table out;

    // The result is 0 because a list group, the trays, answered; the other groups stay silent and
    // add no keys.
    EXPECT_EQ(0, ppd.createData(REQUEST_INSTALLABLE_OPTIONS, &parser, out));
    EXPECT_EQ((Table{{"DefaultOptTray2", "True"},
                     {"DefaultOptTray3", "True"},
                     {"DefaultOptTray4", "False"},
                     {"DefaultOptTray5", "False"},
                     {"DefaultOptManualEnvelope", "False"},
                     {"DefaultOptEnvFeeder", "False"},
                     {"DefaultOptMultipurposeFeeder", "True"}}),
              out);
}

TEST(PPDParserOptions, EnvelopeIDsMapToTheirOwnKeywords)
{
    // 129 is the manual envelope slot, 130 the envelope feeder.
    FakeParser parser = FakeParser::answeringNothing();
    // With only ID 130 installed, the envelope feeder is True while 129's keyword is still
    // written, as False.
    parser.trays = {0, {{130, ""}}};
    PPDParser ppd;
    Table out;
    ppd.createData(REQUEST_INSTALLABLE_OPTIONS, &parser, out);
    EXPECT_EQ("True", out["DefaultOptEnvFeeder"]);
    EXPECT_EQ("False", out["DefaultOptManualEnvelope"]);
}

// Bin IDs 2 to 16 map to DefaultOptBin1..15 (ID minus one): 2 gives Bin1 and 16 gives Bin15, while
// 1 and 17 match no keyword. Finisher ID 3 sets HolePunch, and the other three finisher keys are
// written False.
TEST(PPDParserOptions, BinAndFinisherIDs)
{
    FakeParser parser = FakeParser::answeringNothing();
    parser.bins = {0, {{1, ""}, {2, ""}, {16, ""}, {17, ""}}};
    parser.finishers = {0, {{3, ""}}};
    PPDParser ppd;
    Table out;
    EXPECT_EQ(0, ppd.createData(REQUEST_INSTALLABLE_OPTIONS, &parser, out));

    EXPECT_EQ(19u, out.size());                 // 15 bins + 4 finishers
    EXPECT_EQ("True", out["DefaultOptBin1"]);   // device ID 2
    EXPECT_EQ("True", out["DefaultOptBin15"]);  // device ID 16
    EXPECT_EQ("False", out["DefaultOptBin2"]);
    EXPECT_EQ("True", out["DefaultOptHolePunch"]);
    EXPECT_EQ("False", out["DefaultOptStapler"]);
    // ID 17 would be Bin16, which is never written: all fifteen bin keys appear and no more.
    EXPECT_EQ(0u, out.count("DefaultOptBin16"));
}

// Duplex, flash, device type and colour are single values. Only 1 writes True, 0 and 2 both write
// False, and -1 writes no keyword.
TEST(PPDParserOptions, BooleanFacts)
{
    struct Case {
        int value;
        const char *duplex;
        const char *others;  // flash, page size, colour
    };
    const Case cases[] = {
        {1, "True", "True"},
        {0, "False", "False"},
        {-1, nullptr, nullptr},  // unknown: no keyword, nothing is assumed
        {2, "False", "False"},   // only 1 means present
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        FakeParser parser = FakeParser::answeringNothing();
        // One {status, value} pair serves all four facts; deviceType is the fact behind
        // DefaultOptPageSize.
        parser.duplex = parser.flash = parser.deviceType = parser.color = {0, c.value};
        PPDParser ppd;
        Table out;
        ppd.createData(REQUEST_INSTALLABLE_OPTIONS, &parser, out);
        // For -1 the whole table must stay empty, since no list group answered either.
        if (c.duplex == nullptr) {
            EXPECT_EQ(Table{}, out);
            continue;
        }
        EXPECT_EQ((Table{{"DefaultOptDuplex", c.duplex},
                         {"DefaultOptFlash", c.others},
                         {"DefaultOptPageSize", c.others},
                         {"DefaultOptColor", c.others}}),
                  out);
    }
}

// A printer whose replies never came, or came broken, has named nothing:
// no keyword may come out, not even the resolutions a mono device would
// have or a device type worked out from nothing.
TEST(PPDParserOptions, NoKeywordWithoutAReplyThatNamesIt)
{
    // Each case is raw reply bytes for a real NPAParser rather than the fake; the labels say what
    // is wrong with them.
    const std::vector<std::pair<const char *, std::vector<unsigned char>>> cases = {
        {"no reply at all", {}},
        {"a configuration reply that is not NPA", {0x00, 0x00, 0x03, 0x00, 0xE0, 0x00}},
        {"a configuration reply cut short", {0xA5, 0x00, 0x40, 0x00, 0xE0, 0x21}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        NPAParser parser;
        // The no-reply case never calls parseData, so the parser holds no data at all.
        if (!c.second.empty()) {
            // Data is built from a pointer and an explicit byte count; CMD_RDC tells parseData
            // which reply the bytes are.
            Data reply(c.second.data(), static_cast<int>(c.second.size()));
            parser.parseData(&reply, CMD_RDC);
        }
        PPDParser ppd;
        Table out;
        // Both the -1 and the empty table are required: a reply that was refused or only partly
        // read must not leave defaults behind.
        EXPECT_EQ(-1, ppd.createData(REQUEST_INSTALLABLE_OPTIONS, &parser, out));
        EXPECT_EQ(Table{}, out);
    }
}

// The return value tracks only the list groups, here trays and bins. A boolean answer writes keys
// but never turns -1 into 0.
TEST(PPDParserOptions, ResultComesFromTheMapGroupsOnly)
{
    PPDParser ppd;
    {
        // Nothing answered: empty table, -1.
        FakeParser parser = FakeParser::answeringNothing();
        Table out;
        EXPECT_EQ(-1, ppd.createData(REQUEST_INSTALLABLE_OPTIONS, &parser, out));
        EXPECT_TRUE(out.empty());
    }
    {
        // Only booleans answered: keywords written, result still -1.
        FakeParser parser = FakeParser::answeringNothing();
        // Duplex alone writes one key, yet the result stays -1, so a caller cannot read -1 as
        // meaning an empty table.
        parser.duplex = {0, 1};
        Table out;
        EXPECT_EQ(-1, ppd.createData(REQUEST_INSTALLABLE_OPTIONS, &parser, out));
        EXPECT_EQ(1u, out.size());
    }
    {
        // Trays silent but bins answered (even with none installed): 0.
        FakeParser parser = FakeParser::answeringNothing();
        // An answered but empty bin list counts: the result is 0 and all fifteen Bin keys are
        // written as False, while the silent trays add no Tray keys.
        parser.bins = {0, {}};
        Table out;
        EXPECT_EQ(0, ppd.createData(REQUEST_INSTALLABLE_OPTIONS, &parser, out));
        EXPECT_EQ(0u, out.count("DefaultOptTray2"));
        EXPECT_EQ("False", out["DefaultOptBin1"]);
    }
}

// The resolution query receives the colour fact and the data stream. The data stream is kept by
// the PPDParser from one call to the next.
TEST(PPDParserOptions, ResolutionsAreAskedWithColourAndRememberedDataStream)
{
    PPDParser ppd;
    FakeParser parser = FakeParser::answeringNothing();
    parser.color = {0, 1};
    parser.dataStream = {0, 1};
    // Resolution IDs 3 and 5 end up as 1200DPI and 1200IQ, as the second table below shows.
    parser.resolutions = {0, {{3, ""}, {5, ""}}};
    Table out;
    ppd.createData(REQUEST_INSTALLABLE_OPTIONS, &parser, out);

    // Second request on the same object: colour and data stream unanswered.
    parser.color.status = 14;
    parser.dataStream.status = 14;
    Table second;
    ppd.createData(REQUEST_INSTALLABLE_OPTIONS, &parser, second);

    // FakeParser logs one (colour, data stream) pair per resolution query; there have been two
    // calls so far.
    ASSERT_EQ(2u, parser.resolutionArgs.size());
    // First call: colour 1 and data stream 1, both answered.
    EXPECT_EQ(std::make_pair(1, 1), parser.resolutionArgs[0]);
    // An unanswered colour goes out as 0, while the data stream 1 is the one remembered from the
    // first call on the same object.
    EXPECT_EQ(std::make_pair(0, 1), parser.resolutionArgs[1]);
    // With colour and data stream silent, only the five resolution keys remain, each written True
    // or False.
    EXPECT_EQ((Table{{"DefaultOpt2400IQ", "False"},
                     {"DefaultOpt4800CQ", "False"},
                     {"DefaultOpt1200DPI", "True"},
                     {"DefaultOpt600DPI", "False"},
                     {"DefaultOpt1200IQ", "True"}}),
              second);

    // A fresh object knows no data stream yet.
    PPDParser fresh;
    Table third;
    fresh.createData(REQUEST_INSTALLABLE_OPTIONS, &parser, third);
    // A new PPDParser with a silent data stream has nothing remembered and sends -1.
    EXPECT_EQ(-1, parser.resolutionArgs.back().second);
}

// Unknown request types and a null parser give -1 and leave the caller's table as it was; the
// duplex group returns 0 without adding keys.
TEST(PPDParserRequests, UnknownTypeNullParserAndDuplexGroup)
{
    PPDParser ppd;
    FakeParser parser;
    parser.trays = {0, {{2, ""}}};
    Table out{{"kept", "1"}};

    // 7 is not a request type createData handles, so the request is refused with -1.
    EXPECT_EQ(-1, ppd.createData(static_cast<RequestType>(7), &parser, out));
    // The duplex group answers 0 even though it writes nothing, unlike the installable-options
    // group.
    EXPECT_EQ(0, ppd.createData(REQUEST_DUPLEX_OPTIONS, &parser, out));
    // A null parser is refused for both groups before any key is written.
    EXPECT_EQ(-1, ppd.createData(REQUEST_INSTALLABLE_OPTIONS, nullptr, out));
    EXPECT_EQ(-1, ppd.createData(REQUEST_SUPPLY, nullptr, out));
    // The pre-existing entry survives, and none of the four calls added one.
    EXPECT_EQ((Table{{"kept", "1"}}), out);
}

// Six supplies become four comma-separated lists in input order, with entry i of each list
// describing the same supply. The levels trace as 80/100 = 80, the waste box's 30/100 written as
// 70, 5/10 = 50, 10/10 = 100, 100/100 = 100, and 999/1000 truncated to 99.
TEST(PPDParserSupplies, MarkerListsKeepOrderAndAlignment)
{
    FakeParser parser;
    parser.supplies = {
        makeSupply(1, "Black Toner", 2, 100, 80),  makeSupply(112, "Waste Toner Box", 7, 100, 30),
        makeSupply(69, "Photo Magenta", 6, 10, 5), makeSupply(70, "Photo Cyan", 6, 10, 10),
        makeSupply(40, "Fuser", 5, 100, 100),      makeSupply(17, "Cyan Drum", 4, 1000, 999)};
    // OS_OTHER keeps the Darwin 8 waste rule out of play.
    PPDParserOnOS ppd(OS_OTHER, 6);
    Table out;
    EXPECT_EQ(0, ppd.createData(REQUEST_SUPPLY, &parser, out));
    // Each name is wrapped in double quotes inside single quotes, and the entries are joined by
    // bare commas.
    EXPECT_EQ(
        (Table{{"marker-names",
                "'\"Black Toner\"','\"Waste Toner Box\"','\"Photo Magenta\"','\"Photo Cyan\"',"
                "'\"Fuser\"','\"Cyan Drum\"'"},
               {"marker-levels", "80,70,50,100,100,99"},
               {"marker-types", "toner,wasteToner,ink,ink,fuser,opc"},
               {"marker-colors", "#000000,#000000,#FF00FF,#00FFFF,#000000,#00FFFF"}}),
        out);
}

// The level is current * 100 / capacity, truncated and held within 0..100; a capacity of 0 or less
// gives -1. For IDs 112 and 114 the held value is then subtracted from 100, so 114 at 130 of 100
// is held at 100 and written as 0, and 112 at -20 is held at 0 and written as 100.
TEST(PPDParserSupplies, Levels)
{
    struct Case {
        int fixedID;
        int maxCapacity;
        int currentLevel;
        const char *level;
    };
    // The last case needs 50000000 * 100, which is beyond a 32-bit int, yet the result must still
    // be 50.
    const Case cases[] = {
        {1, 3, 2, "66"},       // truncated
        {1, 100, -3, "0"},     // a negative level is held at 0
        {1, 100, 108, "100"},  // above the capacity: held at 100
        {1, 0, 50, "-1"},      // no capacity: unknown, not empty
        {1, -7, 50, "-1"},
        {114, 100, 25, "75"},  // hole-punch box fills up
        {114, -5, 25, "-1"},   // no capacity: unknown, not 0 or 100
        {114, 100, 130, "0"},  // inverted after holding: never negative
        {112, 0, 30, "-1"},
        {112, 100, -20, "100"},
        {112, 100, 30, "70"},            // waste toner fills up
        {2, 100000000, 50000000, "50"},  // large units do not overflow
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.fixedID << " " << c.currentLevel << "/" << c.maxCapacity);
        FakeParser parser;
        // Type 7 is used in every case, so the inversion for 112 and 114, but not for 1 or 2,
        // follows the fixed ID alone.
        parser.supplies = {makeSupply(c.fixedID, "S", 7, c.maxCapacity, c.currentLevel)};
        PPDParserOnOS ppd(OS_OTHER, 6);
        Table out;
        ASSERT_EQ(0, ppd.createData(REQUEST_SUPPLY, &parser, out));
        EXPECT_EQ(c.level, out["marker-levels"]);
    }
}

// Only Darwin with major 8 writes the raw waste level of 30. Darwin 9, and another OS with major
// 8, write 100 - 30 = 70, so both the OS type and the version must match.
TEST(PPDParserSupplies, WasteTonerIsNotInvertedOnlyOnDarwin8)
{
    struct Case {
        SysOSType os;
        int major;
        const char *level;
    };
    const Case cases[] = {{OS_DARWIN, 8, "30"}, {OS_DARWIN, 9, "70"}, {OS_OTHER, 8, "70"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.major);
        FakeParser parser;
        parser.supplies = {makeSupply(112, "Waste", 7, 100, 30)};
        PPDParserOnOS ppd(c.os, c.major);
        Table out;
        ppd.createData(REQUEST_SUPPLY, &parser, out);
        EXPECT_EQ(c.level, out["marker-levels"]);
    }
}

// Supplies with fixed ID 42, type 0 or type 8 are left out. When none remain, or none were given,
// the result is -1 and no attribute is written, not even an empty list.
TEST(PPDParserSupplies, FilteredOrMissingSuppliesGiveNoAttributes)
{
    PPDParserOnOS ppd(OS_OTHER, 6);
    {
        FakeParser parser;
        parser.supplies = {makeSupply(42, "Hidden", 2, 100, 50),
                           makeSupply(1, "No type", 0, 100, 50),
                           makeSupply(1, "Bad type", 8, 100, 50)};
        Table out;
        // All three supplies are left out, so this matches the empty-list case below.
        EXPECT_EQ(-1, ppd.createData(REQUEST_SUPPLY, &parser, out));
        EXPECT_TRUE(out.empty());
    }
    {
        FakeParser parser;
        Table out;
        EXPECT_EQ(-1, ppd.createData(REQUEST_SUPPLY, &parser, out));
        EXPECT_TRUE(out.empty());
    }
    {
        FakeParser parser;
        parser.supplies = {makeSupply(42, "Hidden", 2, 100, 50),
                           makeSupply(3, "Magenta", 2, 100, 40)};
        Table out;
        // Dropping the hidden supply leaves a single entry in each list, all of them taken from
        // Magenta.
        EXPECT_EQ(0, ppd.createData(REQUEST_SUPPLY, &parser, out));
        EXPECT_EQ("'\"Magenta\"'", out["marker-names"]);
        EXPECT_EQ("40", out["marker-levels"]);
        EXPECT_EQ("#FF00FF", out["marker-colors"]);
    }
}

// Newline, CR and other control bytes (here 0x01 and 0x7f) are removed, so a name cannot begin a
// second line. A name with no double quote is wrapped in double quotes, and each ' or backslash in
// it gets one backslash. A name with a double quote is wrapped in single quotes only; a double
// quote or comma then gets two backslashes before it, a single quote three, and each backslash
// becomes four.
TEST(PPDParserSupplies, DeviceNamesCannotLeaveTheirQuotesOrLine)
{
    struct Case {
        std::string name;
        std::string written;
    };
    const Case cases[] = {
        {"Toner, Black", "'\"Toner, Black\"'"},  // comma stays inside the quotes
        {"Black\nPPD: DefaultOptDuplex=True", "'\"BlackPPD: DefaultOptDuplex=True\"'"},
        {"A\r\x01\x7f"
         "B",
         "'\"AB\"'"},
        // Quotes and backslashes are kept, escaped for cupsd's two passes.
        {"Tom's Toner", "'\"Tom\\'s Toner\"'"},
        {"back\\slash", "'\"back\\\\slash\"'"},
        {"X\"' printer-alert=Y", "'X\\\\\"\\\\\\' printer-alert=Y'"},
        {"12\" Drum, new", "'12\\\\\" Drum\\\\, new'"},
        {"a\\\"b", "'a\\\\\\\\\\\\\"b'"},
        {"Schwarz \xc3\xa4", "'\"Schwarz \xc3\xa4\"'"},  // UTF-8 kept
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeParser parser;
        parser.supplies = {makeSupply(1, c.name, 2, 100, 10)};
        PPDParserOnOS ppd(OS_OTHER, 6);
        Table out;
        ASSERT_EQ(0, ppd.createData(REQUEST_SUPPLY, &parser, out));
        EXPECT_EQ(c.written, out["marker-names"]);
    }
}

TEST(PPDParserSupplies, EmbeddedNulIsDropped)
{
    FakeParser parser;
    // The explicit length of 6 keeps the NUL inside the name; the NUL is removed rather than
    // ending the name, so "ack" survives.
    parser.supplies = {makeSupply(1, std::string("Bl\0ack", 6), 2, 100, 10)};
    PPDParserOnOS ppd(OS_OTHER, 6);
    Table out;
    ppd.createData(REQUEST_SUPPLY, &parser, out);
    EXPECT_EQ("'\"Black\"'", out["marker-names"]);
}

// States come in +/- pairs per kind, in this order: toner, opc, marker supply (ink, fuser and
// other supplies), then waste receptacle. A pair appears only for kinds that have a supply with a
// known level, and the lowest such level decides. Toner at 5 % sets low and 6 % clears it; 1 %
// sets empty and 2 % does not.
TEST(PPDParserSupplies, SupplyWarningsFollowTheLowestLevelOfEachKind)
{
    typedef std::vector<std::string> States;
    struct Case {
        const char *what;
        std::vector<supplyInfo_> supplies;
        States states;
    };
    // Waste kinds go by the space left, before any inversion: 3 left sets almost-full, 1 left also
    // sets full, and 97 left clears both.
    const Case cases[] = {
        {"plenty of everything",
         {makeSupply(1, "K", 2, 100, 80), makeSupply(16, "Drum", 4, 1000, 900),
          makeSupply(64, "Ink", 6, 100, 50), makeSupply(112, "Waste", 7, 100, 90)},
         {"-toner-low-report", "-toner-empty-warning", "-opc-near-eol-report",
          "-opc-life-over-warning", "-marker-supply-low-report", "-marker-supply-empty-warning",
          "-waste-receptacle-almost-full-report", "-waste-receptacle-full-warning"}},
        // One low toner among several sets the warning; the full ones do not clear it.
        {"one toner at 5 %",
         {makeSupply(1, "K", 2, 100, 80), makeSupply(2, "C", 2, 200, 10)},
         {"+toner-low-report", "-toner-empty-warning"}},
        {"toner at 6 %",
         {makeSupply(1, "K", 1, 100, 6)},
         {"-toner-low-report", "-toner-empty-warning"}},
        {"toner at 1 %",
         {makeSupply(1, "K", 3, 100, 1)},
         {"+toner-low-report", "+toner-empty-warning"}},
        {"toner at 2 %",
         {makeSupply(1, "K", 2, 100, 2)},
         {"+toner-low-report", "-toner-empty-warning"}},
        {"drum worn out",
         {makeSupply(16, "Drum", 4, 60000, 0)},
         {"+opc-near-eol-report", "+opc-life-over-warning"}},
        {"ink, fuser and other supplies",
         {makeSupply(64, "Ink", 6, 100, 40), makeSupply(40, "Fuser", 5, 100, 4),
          makeSupply(255, "Kit", 7, 100, 90)},
         {"+marker-supply-low-report", "-marker-supply-empty-warning"}},
        // Waste containers warn by the space left: 3 of 100 left is 97 % full.
        {"waste bottle nearly full",
         {makeSupply(112, "Waste", 7, 100, 3)},
         {"+waste-receptacle-almost-full-report", "-waste-receptacle-full-warning"}},
        {"hole-punch box full",
         {makeSupply(114, "Punch", 7, 100, 1)},
         {"+waste-receptacle-almost-full-report", "+waste-receptacle-full-warning"}},
        {"waste bottle emptied",
         {makeSupply(112, "Waste", 7, 100, 97)},
         {"-waste-receptacle-almost-full-report", "-waste-receptacle-full-warning"}},
        // An unknown level neither sets nor clears anything.
        {"toner of unknown capacity", {makeSupply(1, "K", 2, 0, 0)}, {}},
        {"unknown beside known",
         {makeSupply(1, "K", 2, 0, 0), makeSupply(2, "C", 2, 100, 50)},
         {"-toner-low-report", "-toner-empty-warning"}},
        // Levels above the capacity are held at 100; below 0 at 0.
        {"level above capacity",
         {makeSupply(1, "K", 2, 100, 108)},
         {"-toner-low-report", "-toner-empty-warning"}},
        {"negative level",
         {makeSupply(1, "K", 2, 100, -3)},
         {"+toner-low-report", "+toner-empty-warning"}},
        // Supplies left out of the report say nothing either.
        {"hidden or untyped",
         {makeSupply(42, "Hidden", 2, 100, 0), makeSupply(1, "Bad", 8, 100, 0)},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeParser parser;
        parser.supplies = c.supplies;
        PPDParserOnOS ppd(OS_OTHER, 6);
        Table out;
        ppd.createData(REQUEST_SUPPLY, &parser, out);
        // getSupplyStates lists each state with + to set it or - to clear it, in kind order.
        EXPECT_EQ(c.states, ppd.getSupplyStates());
    }
}

// On Darwin 8 the waste level is written raw as 3, yet the warning still reads 3 left as almost
// full, the same as on any other OS.
TEST(PPDParserSupplies, WasteWarningDoesNotDependOnTheDarwinLevelRule)
{
    FakeParser parser;
    parser.supplies = {makeSupply(112, "Waste", 7, 100, 3)};
    PPDParserOnOS ppd(OS_DARWIN, 8);
    Table out;
    ppd.createData(REQUEST_SUPPLY, &parser, out);
    EXPECT_EQ("3", out["marker-levels"]);
    EXPECT_EQ((std::vector<std::string>{"+waste-receptacle-almost-full-report",
                                        "-waste-receptacle-full-warning"}),
              ppd.getSupplyStates());
}

// A supply report leaves states behind, and the next request for installable options empties that
// list.
TEST(PPDParserSupplies, OtherRequestsLeaveNoSupplyStates)
{
    FakeParser parser;
    parser.supplies = {makeSupply(1, "K", 2, 100, 1)};
    PPDParserOnOS ppd(OS_OTHER, 6);
    Table out;
    ppd.createData(REQUEST_SUPPLY, &parser, out);
    // ASSERT here proves the emptiness below comes from the second request, not from a report that
    // set nothing.
    ASSERT_FALSE(ppd.getSupplyStates().empty());
    Table options;
    ppd.createData(REQUEST_INSTALLABLE_OPTIONS, &parser, options);
    EXPECT_TRUE(ppd.getSupplyStates().empty());
}

}  // namespace
