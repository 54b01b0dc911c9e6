// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/snmp/SNMPParser.h"

#include <gtest/gtest.h>

#include <memory>

#include "filter/npa/Protocol.h"
#include "filter/snmp/SNMPParserFactory.h"
#include "filter/snmp/SNMPWalkConfigCmd.h"
#include "filter/snmp/SNMPWalkSupplyCmd.h"
#include "filter/snmp/SNMPWalkSupplyParsers.h"
#include "filter/snmp/SNMPWalkTableParsers.h"

namespace {

typedef std::map<int, std::string> IdMap;

// Success is judged afterwards through the parser's getters, never through this return value.
void feed(SNMPParser &parser, CommandID id, const std::string &walk)
{
    Data d(walk);
    EXPECT_EQ(-1, parser.parseData(&d, id));  // the result is always -1
}

// The records stay the parser's (the sanitizer pass catches a leak or a
// double release).
struct SupplyList {
    // Filled by getSupplyInfo, in the order of the supplies table rows.
    std::list<supplyInfo_ *> items;
    const supplyInfo_ &at(size_t i) const
    {
        auto it = items.begin();
        // std::advance walks the list one node at a time and does no bounds check, so the tests
        // assert the list size before calling at().
        std::advance(it, static_cast<long>(i));
        return **it;
    }
};

// One prtMarkerSuppliesTable row, columns 2 to 9, as a walk returns them
// (the real walk is column by column; the row parser does not care).
std::string supplyRow(int index, int colorant, int type, const std::string &description, int max,
                      const std::string &level)
{
    // For example, supplyRow(2, 2, 3, "Magenta Toner", 10000, "-3") yields
    // ".1.3.6.1.2.1.43.11.1.1.3.1.2=2" (colorant), "...5.1.2=3" (type) and "...9.1.2=-3" (level).
    // Columns 2, 4 and 7 are fixed at 1, 3 and 13. The level is taken as text so that non-numbers
    // such as "abc" can be fed.
    const std::string base = ".1.3.6.1.2.1.43.11.1.1.";
    // The first index arc is always 1 and the second is the row, so row 10 ends in ".1.10".
    const std::string k = ".1." + std::to_string(index);
    return base + "2" + k + "=1\n" + base + "3" + k + "=" + std::to_string(colorant) + "\n" + base +
           "4" + k + "=3\n" + base + "5" + k + "=" + std::to_string(type) + "\n" + base + "6" + k +
           "=" + description + "\n" + base + "7" + k + "=13\n" + base + "8" + k + "=" +
           std::to_string(max) + "\n" + base + "9" + k + "=" + level + "\n";
}

std::string colorantRow(int index, const std::string &name)
{
    // Column 4 carries the colorant name that the supplies parser matches, e.g. colorantRow(3,
    // "Cyan") gives ".1.3.6.1.2.1.43.12.1.1.4.1.3=Cyan". The other three columns are fixed.
    const std::string base = ".1.3.6.1.2.1.43.12.1.1.";
    const std::string k = ".1." + std::to_string(index);
    return base + "2" + k + "=1\n" + base + "3" + k + "=3\n" + base + "4" + k + "=" + name + "\n" +
           base + "5" + k + "=256\n";
}

}  // namespace

TEST(SNMPParserStatus, NoDataUntilATableIsTakenIn)
{
    SNMPParser parser;
    IdMap trays;
    int value = 7;
    std::list<supplyInfo_ *> supplies;
    // Until some table is taken in, each getter here answers 14 and leaves its output untouched.
    EXPECT_EQ(14, parser.getTrays(trays));
    EXPECT_TRUE(trays.empty());
    EXPECT_EQ(14, parser.getDuplex(value));
    EXPECT_EQ(14, parser.getSupplyInfo(supplies));
    EXPECT_TRUE(supplies.empty());
    // A null reply is rejected with -1 and does not count as taken in, so the status stays 14.
    EXPECT_EQ(-1, parser.parseData(nullptr, CMD_SNMP_MEDIAPATH_TYPE_TABLE));
    EXPECT_EQ(14, parser.getStatus());

    // a table without parser class is dropped, but counts as taken in
    feed(parser, CMD_SNMP_WALK_CONFIG, ".1.3.6.1.2.1.1.1.0=x\n");
    // Any fed table moves the status to 0, even one for which the factory has no parser.
    EXPECT_EQ(0, parser.getStatus());
    EXPECT_EQ(nullptr, parser.getSNMPParser(CMD_SNMP_WALK_CONFIG));
    // A getter whose table parser is missing still returns 0 but writes -1 as the unknown value.
    // Presetting 7 proves that the -1 was written by the getter.
    EXPECT_EQ(0, parser.getDuplex(value));
    EXPECT_EQ(-1, value);  // the table was never walked
    value = 7;
    EXPECT_EQ(0, parser.getUnit(value));
    EXPECT_EQ(-1, value);
    value = 7;
    EXPECT_EQ(0, parser.getFeedLength(value));
    EXPECT_EQ(-1, value);
    // Registering a null parser is refused, and nothing is stored under that id.
    EXPECT_EQ(-1, parser.putSNMPParser(CMD_SNMP_HR_STORAGE_TABLE, nullptr));
    EXPECT_EQ(nullptr, parser.getSNMPParser(CMD_SNMP_HR_STORAGE_TABLE));
}

TEST(SNMPParserFactoryTable, OneParserClassPerTable)
{
    SNMPParser owner;
    // Ids 0 to 25 are tried: only 9 to 21 produce a parser, and every other id gives null. Each
    // parser is deleted by its unique_ptr at the end of the loop body.
    for (int id = 0; id <= 25; ++id) {
        std::unique_ptr<SNMPParserBase> p(
            SNMPParserFactory::createParser(static_cast<CommandID>(id), &owner));
        EXPECT_EQ(id >= 9 && id <= 21, p != nullptr) << id;
    }
    std::unique_ptr<SNMPParserBase> supplies(
        SNMPParserFactory::createParser(CMD_SNMP_SUPPLIES_TABLE, &owner));
    // The dynamic_casts pin the concrete parser class that the factory picks for three of the ids.
    EXPECT_NE(nullptr, dynamic_cast<SNMPWalkSuppliesTableParser *>(supplies.get()));
    std::unique_ptr<SNMPParserBase> a3(
        SNMPParserFactory::createParser(CMD_SNMP_A3_DEVICE_TABLE, &owner));
    EXPECT_NE(nullptr, dynamic_cast<SNMPWalkA3OrA4DeviceTableParser *>(a3.get()));
    std::unique_ptr<SNMPParserBase> bins(
        SNMPParserFactory::createParser(CMD_SNMP_OUTPUT_NAME_TABLE, &owner));
    EXPECT_NE(nullptr, dynamic_cast<SNMPWalkOutputNameTableParser *>(bins.get()));
}

// What the PPD side asks after a configuration walk of a colour A3 device.
TEST(SNMPParserConfig, WriterFacingGetters)
{
    SNMPParser parser;
    feed(parser, CMD_SNMP_OUTPUT_NAME_TABLE,
         ".1.3.6.1.2.1.43.9.2.1.7.1.1=Standard Bin\n.1.3.6.1.2.1.43.9.2.1.7.1.2=Bin 2\n");
    feed(parser, CMD_SNMP_INPUT_MEDIANAME_TABLE,
         ".1.3.6.1.2.1.43.8.2.1.13.1.1=Tray 1\n.1.3.6.1.2.1.43.8.2.1.13.1.2=Tray 2\n"
         ".1.3.6.1.2.1.43.8.2.1.13.1.3=Feeder\n.1.3.6.1.2.1.43.8.2.1.13.1.4=Manual Envelope\n");
    feed(parser, CMD_SNMP_HW_INVENTORY_TABLE,
         ".1.3.6.1.4.1.641.6.3.1.1.1.4=4\n.1.3.6.1.4.1.641.6.3.1.1.2.4=7\n.1.3.6.1.4.1.641.6.3.1.1."
         "3.4=a\n"
         ".1.3.6.1.4.1.641.6.3.1.1.4.4=b\n.1.3.6.1.4.1.641.6.3.1.1.5.4=c\n.1.3.6.1.4.1.641.6.3.1.1."
         "6.4=d\n"
         ".1.3.6.1.4.1.641.6.3.1.1.7.4=e\n.1.3.6.1.4.1.641.6.3.1.1.8.4=Staple=Y;Punch=4\n");
    feed(parser, CMD_SNMP_HR_STORAGE_TABLE,
         ".1.3.6.1.2.1.25.2.3.1.1.1=1\n.1.3.6.1.2.1.25.2.3.1.2.1=.1.3.6.1.2.1.25.2.1.9\n"
         ".1.3.6.1.2.1.25.2.3.1.3.1=%flash%\n");
    feed(parser, CMD_SNMP_A3_DEVICE_TABLE, ".1.3.6.1.2.1.43.13.4.1.6.1.1=116929\n");
    feed(parser, CMD_SNMP_COLOR_DEVICE_TABLE, ".1.3.6.1.2.1.43.11.1.1.6.1.1=Cyan Cartridge\n");
    feed(parser, CMD_SNMP_SUPPORTED_RESOLUTION_TABLE,
         ".1.3.6.1.2.1.43.15.1.1.8.1.1=600\n.1.3.6.1.2.1.43.15.1.1.8.1.2=1200\n");
    feed(parser, CMD_SNMP_SUPPORTED_DATASTREAM_TABLE,
         ".1.3.6.1.2.1.43.15.1.1.5.1.1=PCL 6\n.1.3.6.1.2.1.43.15.1.1.5.1.2=PostScript 3\n");
    // no media path table: the duplex question has no table parser

    IdMap trays, bins, finishers, resolutions;
    EXPECT_EQ(0, parser.getTrays(trays));
    // Worked result: Tray 1 (row 1) is left out, Tray 2 keeps key 2, and Feeder (row 3) and Manual
    // Envelope (row 4) come out under 130 and 129 respectively.
    EXPECT_EQ((IdMap{{2, "Tray 2"}, {129, "Manual Envelope"}, {130, "Feeder"}}), trays);
    EXPECT_EQ(0, parser.getBins(bins));
    // The first bin, Standard Bin, is not listed; Bin 2 from row 2 appears under key 3.
    EXPECT_EQ((IdMap{{3, "Bin 2"}}), bins);
    EXPECT_EQ(0, parser.getFinishers(finishers));
    // Only column 8 of the inventory row matters here: its "Staple=Y;Punch=4" text yields Staple
    // as 1 and Punch as 3.
    EXPECT_EQ((IdMap{{1, "Staple"}, {3, "Punch"}}), finishers);

    int duplex = 0, flash = 0, a3 = 0, colour = 0, stream = 0;
    EXPECT_EQ(0, parser.getDuplex(duplex));
    EXPECT_EQ(-1, duplex);
    // The hrStorage row whose description is %flash% makes the flash answer 1.
    EXPECT_EQ(0, parser.getFLash(flash));
    EXPECT_EQ(1, flash);
    EXPECT_EQ(0, parser.getDeviceType(a3));
    EXPECT_EQ(1, a3);
    EXPECT_EQ(0, parser.getColorDevice(colour));
    EXPECT_EQ(1, colour);
    // With the two data-stream rows (PCL 6 and PostScript 3) fed, the answer here is 2.
    EXPECT_EQ(0, parser.getDataStream(stream));
    EXPECT_EQ(2, stream);
    // Colour and stream from the getters above are passed in. The 600 and 1200 rows come back as
    // keys 4 and 3 with option names.
    EXPECT_EQ(0, parser.getResolutions(resolutions, colour, stream));
    EXPECT_EQ((IdMap{{3, "Opt1200DPI"}, {4, "Opt600DPI"}}), resolutions);

    // A table can arrive after the getters have already run: feeding the media path table now
    // turns the earlier -1 into 1.
    feed(parser, CMD_SNMP_MEDIAPATH_TYPE_TABLE, ".1.3.6.1.2.1.43.13.4.1.9.1.1=4\n");
    EXPECT_EQ(0, parser.getDuplex(duplex));
    EXPECT_EQ(1, duplex);
}

// ---- supplies ----------------------------------------------------------------

TEST(SNMPParserSupplies, RecordsInNpaNumbering)
{
    SNMPParser parser;
    feed(parser, CMD_SNMP_SUPPLIES_TABLE,
         supplyRow(1, 1, 3, "Black Toner", 10000, "8000") +
             supplyRow(2, 2, 3, "Magenta Toner", 10000, "-3") +
             supplyRow(3, 3, 3, "Cyan Toner", 10000, "5000") +
             supplyRow(4, 4, 9, "Imaging Unit", 60000, "-2") +
             supplyRow(5, 0, 4, "Waste Toner Bottle", 100, "30") +
             supplyRow(6, 0, 1, "Hole Punch Box", 100, "25") +
             supplyRow(7, 0, 1, "Staple Cartridge", 100, "50") +
             supplyRow(8, 0, 15, "Fuser", 100000, "90000") +
             supplyRow(9, 1, 21, "Toner Cartridge", 100, "10") +
             supplyRow(10, 5, 6, "Yellow Ink", 100, "abc"));
    feed(parser, CMD_SNMP_COLORANT_TABLE,
         colorantRow(1, "black") + colorantRow(2, "magenta") + colorantRow(3, "Cyan") +
             colorantRow(4, "cyan") + colorantRow(5, "yellow"));

    SupplyList list;
    ASSERT_EQ(0, parser.getSupplyInfo(list.items));
    ASSERT_EQ(10u, list.items.size());
    struct Expected {
        const char *name;
        int fixedID;
        int supplyType;
        int maxCapacity;
        int currentLevel;
    };
    // supplyType follows mapSNMPtoNPASuppType (9 becomes 4; 1 and 4 both become 7). fixedID does
    // not follow the type alone: Hole Punch Box and Staple Cartridge share type 1 yet get 114 and
    // 255. Colorant indexes resolve through the colorant table's name, so colorant 5 ("yellow")
    // gives 67. Negative or non-numeric levels ("abc") come out as 0.
    const Expected expected[] = {
        {"Black Toner", 1, 3, 10000, 8000},
        {"Magenta Toner", 3, 3, 10000, 0},  // negative level stored as 0
        {"Cyan Toner", 1, 3, 10000, 5000},  // colorant "Cyan" is not "cyan": black
        {"Imaging Unit", 17, 4, 60000, 0},  // opc of colorant 4 (cyan)
        {"Waste Toner Bottle", 112, 7, 100, 30},
        {"Hole Punch Box", 114, 7, 100, 25},
        {"Staple Cartridge", 255, 7, 100, 50},
        {"Fuser", 255, 5, 100000, 90000},
        {"Toner Cartridge", 255, 0, 100, 10},  // tonerCartridge has no NPA type
        {"Yellow Ink", 67, 6, 100, 0},
    };
    // Records come back in the order of the table rows, so position i matches expected[i].
    for (size_t i = 0; i < 10; ++i) {
        const supplyInfo_ &s = list.at(i);
        EXPECT_EQ(expected[i].name, s.name) << i;
        EXPECT_EQ(expected[i].fixedID, s.fixedID) << expected[i].name;
        EXPECT_EQ(expected[i].supplyType, s.supplyType) << expected[i].name;
        EXPECT_EQ(expected[i].maxCapacity, s.maxCapacity) << expected[i].name;
        EXPECT_EQ(expected[i].currentLevel, s.currentLevel) << expected[i].name;
    }

    // every call makes a new set of records
    SupplyList again;
    // Each call hands out fresh records with new addresses, so pointers from an earlier call must
    // not be compared with or stand in for later ones.
    parser.getSupplyInfo(again.items);
    EXPECT_EQ(10u, again.items.size());
    EXPECT_NE(list.items.front(), again.items.front());
}

TEST(SNMPParserSupplies, TypeAndColourMaps)
{
    // Only SNMP types 1, 3, 4, 5, 6, 9, 15 and 32 map to a non-zero NPA type. Any other value from
    // -1 to 40, including 0, maps to 0.
    for (int type = -1; type <= 40; ++type) {
        int expected = 0;
        switch (type) {
        case 1:
        case 4:
        case 32: expected = 7; break;
        case 3: expected = 3; break;
        case 5:
        case 6: expected = 6; break;
        case 9: expected = 4; break;
        case 15: expected = 5; break;
        default: break;
        }
        EXPECT_EQ(expected, SNMPWalkSuppliesTableParser::mapSNMPtoNPASuppType(type)) << type;
    }
    // without a colorant table every coloured supply is black
    SNMPParser parser;
    // Colorant 2 with no colorant table fed: isCMYK, which takes the colorant index as text,
    // answers 'K', and the record gets the black id 1.
    feed(parser, CMD_SNMP_SUPPLIES_TABLE, supplyRow(1, 2, 3, "Toner", 100, "50"));
    auto *p =
        dynamic_cast<SNMPWalkSuppliesTableParser *>(parser.getSNMPParser(CMD_SNMP_SUPPLIES_TABLE));
    ASSERT_NE(nullptr, p);
    SupplyList list;
    parser.getSupplyInfo(list.items);
    EXPECT_EQ('K', p->isCMYK("2"));
    EXPECT_EQ(1, list.at(0).fixedID);
    // The character set is -1 until a general table has been taken in.
    EXPECT_EQ(-1, p->getCharacterSet());  // no general table
}

TEST(SNMPParserSupplies, DescriptionsConvertedFromTheDeviceCharacterSet)
{
    SNMPParser parser;
    // the current localization (index 1) uses code page 850, where 0x82 is é
    feed(parser, CMD_SNMP_SUPPLIES_TABLE,
         supplyRow(1, 1, 3, std::string("Toner noir \x82", 12), 100, "50"));
    // The supplies table is fed before the localization and general tables, yet the name still
    // converts, so the conversion happens when getSupplyInfo runs, not when the supplies table is
    // parsed.
    feed(parser, CMD_SNMP_LOCALIZATION_TABLE,
         ".1.3.6.1.2.1.43.7.1.1.2.1.1=fr\n.1.3.6.1.2.1.43.7.1.1.3.1.1=FR\n.1.3.6.1.2.1.43.7.1.1.4."
         "1.1=2009\n");
    feed(parser, CMD_SNMP_GENERAL_TABLE,
         ".1.3.6.1.2.1.43.5.1.1.1.1=3\n.1.3.6.1.2.1.43.5.1.1.2.1=1\n");
    SupplyList list;
    ASSERT_EQ(0, parser.getSupplyInfo(list.items));
    ASSERT_EQ(1u, list.items.size());
    // The single byte 0x82 comes out as the two-byte UTF-8 sequence C3 A9.
    EXPECT_EQ("Toner noir \xC3\xA9", list.at(0).name);
}

// ---- commands ------------------------------------------------------------------

namespace {

// Answers every walk with a line built from its base OID, except the ones
// listed as failing.
class ScriptedProtocol : public Protocol {
public:
    // There is no connection behind this protocol, and doRequest never touches one.
    ScriptedProtocol() : Protocol(nullptr) { protocolType = PROTOCOL_SNMP; }
    std::vector<std::string> asked;
    std::map<std::string, int> failures;
    int doRequest(Data *request, Data &out) override
    {
        std::string base(reinterpret_cast<const char *>(request->get()),
                         static_cast<size_t>(request->size()));
        // Every request the walk commands send must be marked as a walk.
        EXPECT_EQ(CMD_DATA_SNMP_WALK, request->getCommandDataType());
        asked.push_back(base);
        // A listed base returns its code without filling out, and that reply is never handed to
        // the parser.
        auto f = failures.find(base);
        if (f != failures.end()) {
            return f->second;
        }
        // The request count makes each reply unique and shows its position: the first walk answers
        // "<base>.1=1", the fifth "<base>.1=5". Failed walks still advance the count.
        std::string line = base + ".1=" + std::to_string(asked.size()) + "\n";
        out.assign(reinterpret_cast<const unsigned char *>(line.data()),
                   static_cast<int>(line.size()));
        return 0;
    }
};

class RecordingParser : public SNMPParser {
public:
    std::vector<std::pair<CommandID, std::string>> seen;
    // Replaces the real parsing, so only the table id and the raw reply text of each call are
    // kept.
    int parseData(Data *reply, CommandID id) override
    {
        seen.emplace_back(id, std::string(reinterpret_cast<const char *>(reply->get()),
                                          static_cast<size_t>(reply->size())));
        return 0;
    }
};

}  // namespace

TEST(SNMPWalkCommands, WalkEveryTableInCommandIdOrder)
{
    SNMPWalkConfigCmd config;
    EXPECT_EQ(CMD_SNMP_WALK_CONFIG, config.getCommandID());
    ScriptedProtocol protocol;
    protocol.failures[".1.3.6.1.2.1.25.2.3"] = 10;       // HR storage: no answer
    protocol.failures[".1.3.6.1.2.1.43.15.1.1.5"] = 10;  // last table fails too
    RecordingParser parser;
    // A failing table does not stop the command; the remaining tables are still walked. The result
    // here is 10 because the last table fails.
    EXPECT_EQ(10, config.Execute(&protocol, &parser));  // result of the last table
    const std::vector<std::string> order = {
        ".1.3.6.1.2.1.43.13.4.1.9.1", ".1.3.6.1.2.1.43.9.2.1.7.1", ".1.3.6.1.2.1.43.8.2.1.13.1",
        ".1.3.6.1.4.1.641.6.3.1",     ".1.3.6.1.2.1.25.2.3",       ".1.3.6.1.2.1.43.13.4.1.6.1.1",
        ".1.3.6.1.2.1.43.11.1.1.6",   ".1.3.6.1.2.1.43.15.1.1.8",  ".1.3.6.1.2.1.43.15.1.1.5"};
    EXPECT_EQ(order, protocol.asked);
    ASSERT_EQ(7u, parser.seen.size());  // failing tables are not parsed
    EXPECT_EQ(CMD_SNMP_MEDIAPATH_TYPE_TABLE, parser.seen[0].first);
    EXPECT_EQ(".1.3.6.1.2.1.43.13.4.1.9.1.1=1\n", parser.seen[0].second);
    // Index 4 is the A3 table, not HR storage: the failed fifth walk left no entry, so each later
    // table moves up by one.
    EXPECT_EQ(CMD_SNMP_A3_DEVICE_TABLE, parser.seen[4].first);
    EXPECT_EQ(CMD_SNMP_SUPPORTED_RESOLUTION_TABLE, parser.seen[6].first);

    SNMPWalkSupplyCmd supply;
    EXPECT_EQ(CMD_SUPPLY, supply.getCommandID());
    ScriptedProtocol p2;
    RecordingParser r2;
    // Supplies come first and colorants last; all four answer, so the result is 0.
    EXPECT_EQ(0, supply.Execute(&p2, &r2));
    EXPECT_EQ((std::vector<std::string>{".1.3.6.1.2.1.43.11.1", ".1.3.6.1.2.1.43.7.1",
                                        ".1.3.6.1.2.1.43.5.1", ".1.3.6.1.2.1.43.12.1"}),
              p2.asked);
    ASSERT_EQ(4u, r2.seen.size());
    EXPECT_EQ(CMD_SNMP_SUPPLIES_TABLE, r2.seen[0].first);
    EXPECT_EQ(CMD_SNMP_COLORANT_TABLE, r2.seen[3].first);

    // A missing protocol or parser is refused with -1.
    EXPECT_EQ(-1, supply.Execute(nullptr, &r2));
    EXPECT_EQ(-1, supply.Execute(&p2, nullptr));
}

TEST(SNMPWalkCommands, GetCommandBuildsAWalkRequestPerTable)
{
    SNMPWalkSupplyCmd cmd;
    Data *first = cmd.getCommand(CMD_SNMP_GENERAL_TABLE);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(".1.3.6.1.2.1.43.5.1", std::string(reinterpret_cast<const char *>(first->get()),
                                                 static_cast<size_t>(first->size())));
    EXPECT_EQ(CMD_DATA_SNMP_WALK, first->getCommandDataType());
    // An id outside this command's tables leaves the request as it was and hands back the same
    // object.
    EXPECT_EQ(first, cmd.getCommand(CMD_SNMP_HR_STORAGE_TABLE));  // not a supply table: unchanged
    SNMPWalkConfigCmd none;
    // A config command asked for a supply table, with no request built yet, gives null.
    EXPECT_EQ(nullptr, none.getCommand(CMD_SNMP_SUPPLIES_TABLE));
}
