// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/snmp/SNMPWalkTableParsers.h"

#include <gtest/gtest.h>

#include <memory>

#include "filter/snmp/SNMPParser.h"

namespace {

// Feeds a walk text to a fresh table parser of type T.
template <typename T>
std::unique_ptr<T> parsed(const std::string &walk, SNMPParser *owner = nullptr)
{
    std::unique_ptr<T> p(new T(owner));
    Data d(walk);
    // Each table type gets the same command, CMD_SNMP_WALK_CONFIG, and every call through this
    // helper expects parseData to return 0, including for an empty walk text.
    EXPECT_EQ(0, p->parseData(&d, CMD_SNMP_WALK_CONFIG));
    return p;
}

}  // namespace

TEST(SNMPWalkParserBaseRows, LinesBecomeRowsByLastArc)
{
    // A line becomes a row entry keyed by the arc after its last dot, with the text after the
    // first '=' as the value. Lines with no '=', a blank line, and the line with no dot at all add
    // nothing.
    const std::string walk = ".1.3.6.1.2.1.43.8.2.1.13.1.1=Tray 1\n"
                             ".1.3.6.1.2.1.43.8.2.1.13.1.2=a=b=c\n"  // only the first '=' splits
                             "no equals sign here\n"
                             "nodot=ignored\n"
                             "\n"
                             ".1.3.6.1.2.1.43.8.2.1.14.1.1=second column\n"
                             ".1.3.6.1.2.1.43.8.2.1.14.1.x=key 0\n"  // no digits: key 0
                             ".1.3.6.1.2.1.43.8.2.1.14.1.99999999999=out of range\n"
                             ".1.3.6.1.2.1.43.8.2.1.14.1.2=last line without newline";
    auto p = parsed<SNMPWalkMediaPathTypeTableParser>(walk);
    const auto &rows = p->getsnmpOIDResponse();
    // Only keys 0, 1 and 2 exist. The arc 99999999999 does not fit an int and adds no row, while
    // the digit-free arc "x" falls to key 0.
    ASSERT_EQ(3u, rows.size());
    // A key collects values in line order across columns. Key 1 gets column 13's "Tray 1" first,
    // then column 14's "second column".
    EXPECT_EQ((SNMPWalkParserBase::Values{"Tray 1", "second column"}), rows.at(1));
    EXPECT_EQ((SNMPWalkParserBase::Values{"a=b=c", "last line without newline"}), rows.at(2));
    EXPECT_EQ((SNMPWalkParserBase::Values{"key 0"}), rows.at(0));
    EXPECT_EQ(0, p->getParseStatus());

    // A parser that has parsed nothing reports status 14 rather than 0, and a null Data pointer
    // makes parseData fail with -1.
    SNMPWalkMediaPathTypeTableParser fresh(nullptr);
    EXPECT_EQ(14, fresh.getParseStatus());
    EXPECT_EQ(-1, fresh.parseData(nullptr, CMD_SNMP_MEDIAPATH_TYPE_TABLE));
    EXPECT_EQ(-1, fresh.isFlashInstalled());  // not this table's question
}

// The buffer carries no terminator: reading stops at its size, or at a NUL.
TEST(SNMPWalkParserBaseRows, ReadsStayInsideTheBuffer)
{
    // Each line here is 11 bytes, so dropping 3 from 22 leaves 19 bytes, which end at ".1.3.2=d".
    // Key 2 therefore holds just "d".
    const std::string walk = ".1.3.1=abc\n.1.3.2=def\n";
    // a buffer that ends in the middle of the second value
    Data cut(reinterpret_cast<const unsigned char *>(walk.data()),
             static_cast<int>(walk.size()) - 3);
    SNMPWalkColorDeviceTableParser p(nullptr);
    ASSERT_EQ(0, p.parseData(&cut, CMD_SNMP_COLOR_DEVICE_TABLE));
    EXPECT_EQ("d", p.getsnmpOIDResponse().at(2).at(0));

    // The NUL after the first line ends parsing, so the ".1.6" line never becomes a row and only
    // key 5 remains.
    const unsigned char withNul[] = {'.', '1', '.', '5', '=', 'x', '\n', 0,
                                     '.', '1', '.', '6', '=', 'y', '\n'};
    Data nul(withNul, sizeof(withNul));
    SNMPWalkColorDeviceTableParser q(nullptr);
    ASSERT_EQ(0, q.parseData(&nul, CMD_SNMP_COLOR_DEVICE_TABLE));
    EXPECT_EQ(1u, q.getsnmpOIDResponse().size());

    // An empty buffer still parses successfully, and with no rows the colour question answers 0.
    Data empty;
    SNMPWalkColorDeviceTableParser r(nullptr);
    EXPECT_EQ(0, r.parseData(&empty, CMD_SNMP_COLOR_DEVICE_TABLE));
    EXPECT_EQ(0, r.isColorDevice());
}

TEST(SNMPWalkTableFacts, DuplexFromMediaPathTypes)
{
    // A row holding 3 or 4 anywhere in the table yields 1. Rows holding only 5, 2 or 33 yield 0,
    // so 33 does not count as 3.
    const std::pair<std::string, int> cases[] = {
        {".1.3.6.1.2.1.43.13.4.1.9.1.1=5\n.1.3.6.1.2.1.43.13.4.1.9.1.2=3\n", 1},
        {".1.3.6.1.2.1.43.13.4.1.9.1.1=4\n", 1},
        {".1.3.6.1.2.1.43.13.4.1.9.1.1=5\n", 0},
        {".1.3.6.1.2.1.43.13.4.1.9.1.1=2\n.1.3.6.1.2.1.43.13.4.1.9.1.2=33\n", 0},
        {"", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.second,
                  parsed<SNMPWalkMediaPathTypeTableParser>(c.first)->isDuplexerInstalled())
            << c.first;
    }
}

TEST(SNMPWalkTableFacts, FlashA3ColourAndPostScript)
{
    // Builds a two-row storage table in which only row 2's type OID and description vary. The
    // first row is always RAM.
    auto storage = [](const std::string &description) {
        return ".1.3.6.1.2.1.25.2.3.1.1.1=1\n.1.3.6.1.2.1.25.2.3.1.1.2=2\n"
               ".1.3.6.1.2.1.25.2.3.1.2.1=.1.3.6.1.2.1.25.2.1.2\n"
               ".1.3.6.1.2.1.25.2.3.1.2.2=.1.3.6.1.2.1.25.2.1.9\n"
               ".1.3.6.1.2.1.25.2.3.1.3.1=RAM\n"
               ".1.3.6.1.2.1.25.2.3.1.3.2=" +
               description + "\n";
    };
    // Only the exact, lower-case description "%flash%" counts. A bare word, a capitalised one, or
    // one with trailing text gives 0.
    const std::pair<std::string, int> flash[] = {
        {"%flash%", 1},
        {"flash", 0},
        {"%Flash%", 0},
        {"%flash% 64MB", 0},
    };
    for (const auto &c : flash) {
        EXPECT_EQ(c.second,
                  parsed<SNMPWalkHRStorageTableParser>(storage(c.first))->isFlashInstalled())
            << c.first;
    }

    // The boundary lies between 228600 and 228601, yet 116929 also yields 1 while 150000 and
    // 210000 do not. Non-numeric text yields 0.
    const std::pair<std::string, int> a3[] = {
        {"116929", 1}, {"82677", 0},  {"297000", 1}, {"210000", 0}, {"90000", 0},
        {"150000", 0}, {"228600", 0}, {"228601", 1}, {"junk", 0},
    };
    for (const auto &c : a3) {
        auto p = parsed<SNMPWalkA3OrA4DeviceTableParser>(".1.3.6.1.2.1.43.13.4.1.6.1.1=" + c.first +
                                                         "\n");
        EXPECT_EQ(c.second, p->isA3Printer()) << c.first;
    }

    // Only the exact capitalised phrase "Cyan Toner" marks a colour device. Lower case, reversed
    // word order, or black toner alone give 0.
    const std::pair<std::string, int> colour[] = {
        {".1.3.6.1.2.1.43.11.1.1.6.1.1=Black Toner\n.1.3.6.1.2.1.43.11.1.1.6.1.2=Cyan Toner\n", 1},
        {".1.3.6.1.2.1.43.11.1.1.6.1.1=cyan toner\n", 0},
        {".1.3.6.1.2.1.43.11.1.1.6.1.1=Toner Cyan\n", 0},
        {".1.3.6.1.2.1.43.11.1.1.6.1.1=Black Toner\n", 0},
    };
    for (const auto &c : colour) {
        EXPECT_EQ(c.second, parsed<SNMPWalkColorDeviceTableParser>(c.first)->isColorDevice())
            << c.first;
    }

    // The result is the 1-based order of the first row starting "PostScript", not its key. In the
    // second case the match at key 3 is the first row, so the answer is 1. Lower-case "postscript"
    // or no rows give 0.
    const std::pair<std::string, int> ps[] = {
        {".1.3.6.1.2.1.43.15.1.1.5.1.1=PCL 6\n.1.3.6.1.2.1.43.15.1.1.5.1.2=PostScript 3\n", 2},
        {".1.3.6.1.2.1.43.15.1.1.5.1.3=PostScript 3\n.1.3.6.1.2.1.43.15.1.1.5.1.7=PostScript\n", 1},
        {".1.3.6.1.2.1.43.15.1.1.5.1.1=PCL 6\n.1.3.6.1.2.1.43.15.1.1.5.1.2=postscript\n", 0},
        {"", 0},
    };
    for (const auto &c : ps) {
        EXPECT_EQ(
            c.second,
            parsed<SNMPWalkSupportedDataStreamListTableParser>(c.first)->getPostScriptPosition())
            << c.first;
    }
}

// Asking before any rows fixes the answer at 0. The later row of 3, which would mean a duplexer,
// does not change it, and the parser then reports itself derived.
TEST(SNMPWalkTableFacts, FactsAreComputedOnceAtTheFirstQuestion)
{
    SNMPWalkMediaPathTypeTableParser p(nullptr);
    EXPECT_EQ(0, p.isDuplexerInstalled());  // asked before any rows
    Data later(std::string(".1.3.6.1.2.1.43.13.4.1.9.1.2=3\n"));
    p.parseData(&later, CMD_SNMP_MEDIAPATH_TYPE_TABLE);
    EXPECT_EQ(0, p.isDuplexerInstalled());
    EXPECT_TRUE(p.isDerived());
}

TEST(SNMPWalkTableFacts, ResolutionsByPositionAndColour)
{
    // Key 1 holds 600 and key 2 holds 1200. The position argument picks which row's resolution
    // applies.
    const std::string feed =
        ".1.3.6.1.2.1.43.15.1.1.8.1.1=600\n.1.3.6.1.2.1.43.15.1.1.8.1.2=1200\n";
    typedef std::map<int, std::string> M;
    struct Case {
        int position;
        int colour;
        M expected;
    };
    // Colour 1 gives only DPI options, up to the chosen row's resolution. Any other colour,
    // including -1, also adds the two IQ options. Position 0, or position 3 past the rows, still
    // yields Opt600DPI.
    const Case cases[] = {
        {2, 1, M{{3, "Opt1200DPI"}, {4, "Opt600DPI"}}},
        {2, 0, M{{1, "Opt2400IQ"}, {3, "Opt1200DPI"}, {4, "Opt600DPI"}, {5, "Opt1200IQ"}}},
        {1, 1, M{{4, "Opt600DPI"}}},
        {1, 0, M{{1, "Opt2400IQ"}, {4, "Opt600DPI"}, {5, "Opt1200IQ"}}},
        {0, 0, M{{1, "Opt2400IQ"}, {4, "Opt600DPI"}, {5, "Opt1200IQ"}}},   // no PostScript
        {3, -1, M{{1, "Opt2400IQ"}, {4, "Opt600DPI"}, {5, "Opt1200IQ"}}},  // beyond the rows
    };
    for (const Case &c : cases) {
        auto p = parsed<SNMPWalkSupportedResolutionListTableParser>(feed);
        // The pre-filled key 2 shows getResolutions merges into the map rather than clearing it.
        M out{{2, "kept"}};
        EXPECT_EQ(0, p->getResolutions(out, c.colour, c.position));
        M expected = c.expected;
        expected[2] = "kept";
        EXPECT_EQ(expected, out) << "position " << c.position << " colour " << c.colour;
        // The maximum is the chosen row's value: 1200 for position 2, 600 for position 1, and 0
        // when no row matches.
        EXPECT_EQ(c.position == 2 ? 1200 : c.position == 1 ? 600 : 0, p->getMaxResolution());
    }
}

TEST(SNMPWalkTableNames, InputAndOutputNamesMatchTheNameMaps)
{
    SNMPParser owner;
    auto inputs =
        parsed<SNMPWalkInputMediaNameTableParser>(".1.3.6.1.2.1.43.8.2.1.13.1.1=Tray 2\n"
                                                  ".1.3.6.1.2.1.43.8.2.1.13.1.2=MP Tray\n"
                                                  ".1.3.6.1.2.1.43.8.2.1.13.1.3=Tray 6\n"
                                                  ".1.3.6.1.2.1.43.8.2.1.13.1.4=tray 3\n");
    std::map<int, std::string> trays{{5, "Tray 5"}};
    // The return value counts entries added. "Tray 6" and lower-case "tray 3" match nothing in the
    // tray name map, and the existing key 5 survives.
    EXPECT_EQ(2, inputs->getFixedIDOptionMap(owner.getTrayNameMap(), trays));
    EXPECT_EQ((std::map<int, std::string>{{2, "Tray 2"}, {5, "Tray 5"}, {131, "MP Tray"}}), trays);

    auto outputs =
        parsed<SNMPWalkOutputNameTableParser>(".1.3.6.1.2.1.43.9.2.1.7.1.1=Bin 1\n"
                                              ".1.3.6.1.2.1.43.9.2.1.7.1.2=Optional Bin 2\n"
                                              ".1.3.6.1.2.1.43.9.2.1.7.1.3=Bin 12\n"
                                              ".1.3.6.1.2.1.43.9.2.1.7.1.4=Standard Bin\n");
    std::map<int, std::string> bins;
    // "Standard Bin" matches nothing, so 3 of the 4 names are added, with ids 2, 3 and 13.
    EXPECT_EQ(3, outputs->getFixedIDOptionMap(owner.getBinNameMap(), bins));
    EXPECT_EQ((std::map<int, std::string>{{2, "Bin 1"}, {3, "Optional Bin 2"}, {13, "Bin 12"}}),
              bins);
}

TEST(SNMPWalkTableNames, FinishersFromTheHardwareInventory)
{
    // Writes the eight columns of one inventory row: column 1 the key, column 2 the type, columns
    // 3 to 7 filler, and column 8 a semicolon-separated description.
    auto row = [](int key, int type, const std::string &description) {
        std::string k = std::to_string(key);
        std::string w;
        w += ".1.3.6.1.4.1.641.6.3.1.1.1." + k + "=" + k + "\n";
        w += ".1.3.6.1.4.1.641.6.3.1.1.2." + k + "=" + std::to_string(type) + "\n";
        for (int col = 3; col <= 7; ++col) {
            w += ".1.3.6.1.4.1.641.6.3.1.1." + std::to_string(col) + "." + k + "=x\n";
        }
        w += ".1.3.6.1.4.1.641.6.3.1.1.8." + k + "=" + description + "\n";
        return w;
    };
    typedef std::map<int, std::string> M;
    struct Case {
        std::string walk;
        M expected;
    };
    // Types 7 and 263 are finisher rows and type 5 is not. A finisher is taken when its value is
    // "Y" or a digit, or when it has no '=' at all, and "BookStaple" maps to Staple. A "N" value,
    // lower-case "y", "YES" and "Staples" are all skipped. When anything is found the previous map
    // is replaced; otherwise it stays as it was.
    const Case cases[] = {
        {row(1, 7, "Staple=N;Fold=N;Punch=3;Offset=Y"),
         M{{1, "Staple"}, {3, "Punch"}, {4, "Offset"}}},
        {row(1, 263, "BookStaple=Y;Fold=Y"), M{{1, "Staple"}, {2, "Fold"}}},
        {row(1, 7, "Fold=y;Offset=YES;Staples=1"), M{{9, "previous"}}},  // nothing found: untouched
        {row(1, 5, "Staple=Y;Punch=2"), M{{9, "previous"}}},             // not a finisher row
        {row(1, 3, "Tray") + row(2, 7, "Punch"), M{{3, "Punch"}}},       // item without '='
        {"", M{{9, "previous"}}},
    };
    for (const Case &c : cases) {
        SNMPParser owner;
        auto p = parsed<SNMPWalkHWInventoryTableParser>(c.walk);
        M out{{9, "previous"}};
        // The call returns 0 in every case here, whether or not a finisher was found.
        EXPECT_EQ(0, p->getFixedIDOptionMap(owner.getFinisherNameMap(), out));
        EXPECT_EQ(c.expected, out) << c.walk;
    }
}

TEST(SNMPWalkTableLocalization, GeneralTablePicksTheCurrentCharacterSet)
{
    SNMPParser owner;
    Data localization(
        std::string(".1.3.6.1.2.1.43.7.1.1.2.1.1=en\n.1.3.6.1.2.1.43.7.1.1.2.1.2=de\n"
                    ".1.3.6.1.2.1.43.7.1.1.3.1.1=US\n.1.3.6.1.2.1.43.7.1.1.3.1.2=DE\n"
                    ".1.3.6.1.2.1.43.7.1.1.4.1.1=3\n.1.3.6.1.2.1.43.7.1.1.4.1.2=2009\n"));
    Data general(std::string(".1.3.6.1.2.1.43.5.1.1.1.1=7\n.1.3.6.1.2.1.43.5.1.1.2.1=2\n"));
    // Both tables go through the owner's parseData, which dispatches on the command. This lets the
    // general table's parser reach the localization table through its owner.
    owner.parseData(&localization, CMD_SNMP_LOCALIZATION_TABLE);
    owner.parseData(&general, CMD_SNMP_GENERAL_TABLE);
    auto *g =
        dynamic_cast<SNMPWalkGeneralTableParser *>(owner.getSNMPParser(CMD_SNMP_GENERAL_TABLE));
    ASSERT_NE(nullptr, g);
    // The general table's value 2 matches localization row 2, whose fourth column, 2009, becomes
    // the current character set.
    g->derive();
    EXPECT_EQ(2009, g->getCurrentLocalization());
    auto *l = dynamic_cast<SNMPWalkLocalizationTableParser *>(
        owner.getSNMPParser(CMD_SNMP_LOCALIZATION_TABLE));
    ASSERT_NE(nullptr, l);
    EXPECT_EQ("de", l->mapSNMPLocalizationInfo.at(2).language);
    EXPECT_EQ("DE", l->mapSNMPLocalizationInfo.at(2).country);

    // without a localization table the character set stays 0
    SNMPParser alone;
    // The same general Data is parsed again by an owner that never received a localization table.
    alone.parseData(&general, CMD_SNMP_GENERAL_TABLE);
    auto *g2 =
        dynamic_cast<SNMPWalkGeneralTableParser *>(alone.getSNMPParser(CMD_SNMP_GENERAL_TABLE));
    ASSERT_NE(nullptr, g2);
    g2->derive();
    EXPECT_EQ(0, g2->getCurrentLocalization());
}
