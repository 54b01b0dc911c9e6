// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "backend/config/FlatFileReader.h"
#include "backend/config/USBNetworkQuorProfileMaker.h"

namespace {

// Builds the settings from the same store, runs the maker, checks its return code and returns the
// text, or an empty string when no text came out.
std::string makeProfile(ConfigReader &store, bool network, int expectedResult = 0)
{
    USBNetworkQuorProfileMaker maker;
    char *out = nullptr;
    EXPECT_EQ(maker.MakeProfile(&store, settingsFromOptions(store), network, &out), expectedResult);
    // The result can stay null on failure, so it is checked before the copy. The copy is taken
    // before free releases the buffer.
    std::string text = out ? out : "";
    free(out);
    return text;
}

// Each word is duplicated with strdup, so the stored pointers do not refer to the literals. The
// vector itself only lives for this call.
void setList(ConfigReader &store, const char *name, std::initializer_list<const char *> words)
{
    std::vector<void *> values;
    for (const char *w : words)
        values.push_back(strdup(w));
    store.SetListOptions(name, values.data(), static_cast<int>(values.size()));
}

// A range as the properties reply leaves it in the store: SANE fixed point.
void setRange(ConfigReader &store, const char *name, int min, int max)
{
    // 65536 is 1.0 in SANE fixed point, so min 1 and max 5 become 65536 and 327680, with a step of
    // 1.0.
    int range[] = {min * 65536, max * 65536, 65536};
    void *values[] = {range};
    store.SetListOptions(name, values, 3);
}

// With EXSCANSOURCE 1, mediaSize is taken from FBORGPAGELIST: index 1 gives "Photo 4x6".
// DOCUMENTSOURCE index 1 gives "InkJet". COLORDEPTH 1 becomes "GRAY8BIT".
TEST(ProfileMaker, NetworkProfileText)
{
    FlatFileReader s;
    s.SetIntOption("CURRENTDPI", 300);
    s.SetIntOption("COLORDEPTH", 1);
    s.SetStringOption("USERNAME", "scan");
    s.SetStringOption("PROFILENAME", "docs");
    s.SetStringOption("IPADDRESS", "192.0.2.7");
    s.SetIntOption("PSSDBRIGHTNESS", 1);
    s.SetIntOption("BRIGHTNESS", 1);
    setRange(s, "BRIGHTNESS", 1, 5);
    s.SetIntOption("DUPLEX_SUPPORT", 1);
    s.SetIntOption("SCANBOTHSIDES", 1);
    s.SetIntOption("EXSCANSOURCE", 1);
    s.SetIntOption("CONTENTSOURCESUPPORT", 1);
    s.SetIntOption("DOCUMENTSOURCE", 1);
    setList(s, "DOCUMENTSOURCE", {"BWLaser", "InkJet"});
    setList(s, "FBORGPAGELIST", {"Letter", "Photo 4x6"});
    setList(s, "ADFORGPAGELIST", {"A4", "Legal"});
    s.SetIntOption("ORIGINALSIZE", 1);
    s.SetIntOption("CONTRAST", 4);
    s.SetIntOption("COLORDROPOUTSUPPORT", 1);
    s.SetIntOption("COLORDROPOUT", 2);
    s.SetIntOption("COLORDROPOUTTHRESHOLD", 128);
    s.SetIntOption("NEGATIVEIMAGESUPPORT", 1);  // no member while a dropout colour is set

    // Brightness 1 in the range 1..5 gives darkness 5, and brightness 3 gives darkness 3 later on.
    // Both fit min + max − brightness. Dropout colour 2 puts 255 in the green member, which comes
    // first.
    EXPECT_EQ(makeProfile(s, true), "{\n"
                                    "    \"shortcutId\": \"NextAvailable\",\n"
                                    "    \"name\": \"scan:docs\",\n"
                                    "    \"ipAddress\": \"192.0.2.7\",\n"
                                    "    \"tcpPort\": 11111,\n"
                                    "    \"fileFormat\": \"PXM\",\n"
                                    "    \"imageComposition\": \"GRAY8BIT\",\n"
                                    "    \"compression\": \"ZLIB\",\n"
                                    "    \"resolution\": 300,\n"
                                    "    \"darkness\": 5,\n"
                                    "    \"scanDuplex\": 2,\n"
                                    "    \"scanSource\": 1,\n"
                                    "    \"documentSource\": \"InkJet\",\n"
                                    "    \"mediaSize\": \"Photo 4x6\",\n"
                                    "    \"orientation\": 0,\n"
                                    "    \"contrast\": 4,\n"
                                    "    \"colorDropoutGreen\": 255,\n"
                                    "    \"colorDropoutBlue\": 0,\n"
                                    "    \"colorDropoutRed\": 0,\n"
                                    "    \"colorDropoutThreshold\": 128\n"
                                    "}\n"
                                    "\n");

    // Optional members follow their capability flags; the ADF takes its own page list.
    s.SetIntOption("EXSCANSOURCE", 0);
    // EXSCANSOURCE 0 turns scanSource to 0, and ADFORGPAGELIST index 1 gives "Legal". COLORDEPTH 2
    // becomes "RGB24BIT".
    s.SetIntOption("BRIGHTNESS", 3);
    s.SetIntOption("COLORDROPOUT", 0);
    s.SetIntOption("BACKGROUNDREMOVAl", 1);
    s.SetIntOption("BKGREMOVAL", 2);
    s.SetIntOption("MIRRORIMAGESUPPORT", 1);
    s.SetIntOption("MIRRORIMAGE", 3);
    s.SetIntOption("BLANKPAGEREMOVALSUPPORT", 1);
    s.SetIntOption("BLANKPAGEREMOVAL", 1);
    s.SetIntOption("DUPLEX_SUPPORT", 0);
    s.SetIntOption("CONTENTSOURCESUPPORT", 0);
    s.SetIntOption("COLORDEPTH", 2);
    // With COLORDROPOUT 0 the dropout members are gone and negativeImage comes back as false,
    // because NEGATIVEIMAGE is unset.
    EXPECT_EQ(makeProfile(s, true), "{\n"
                                    "    \"shortcutId\": \"NextAvailable\",\n"
                                    "    \"name\": \"scan:docs\",\n"
                                    "    \"ipAddress\": \"192.0.2.7\",\n"
                                    "    \"tcpPort\": 11111,\n"
                                    "    \"fileFormat\": \"PXM\",\n"
                                    "    \"imageComposition\": \"RGB24BIT\",\n"
                                    "    \"compression\": \"ZLIB\",\n"
                                    "    \"resolution\": 300,\n"
                                    "    \"darkness\": 3,\n"
                                    "    \"scanSource\": 0,\n"
                                    "    \"mediaSize\": \"Legal\",\n"
                                    "    \"orientation\": 0,\n"
                                    "    \"contrast\": 4,\n"
                                    "    \"backgroundRemoval\": 2,\n"
                                    "    \"mirrorImage\": 3,\n"
                                    "    \"blankpagesuppress\": 1,\n"
                                    "    \"negativeImage\": false\n"
                                    "}\n"
                                    "\n");
}

// A USB profile has a fixed name and no ipAddress, tcpPort, compression or mediaSize. It gives the
// scan area as pixel offsets and sizes at the current dpi.
TEST(ProfileMaker, UsbProfileText)
{
    FlatFileReader s;
    s.SetIntOption("CONNECTION", 1);
    s.SetIntOption("CURRENTDPI", 300);
    s.SetIntOption("COLORDEPTH", 1);
    s.SetDoubleOption("CURRENTTLX", 25.4);
    s.SetDoubleOption("CURRENTTLY", 12.7);
    s.SetDoubleOption("CURRENTBRX", 215.9);
    s.SetDoubleOption("CURRENTBRY", 279.4);
    s.SetDoubleOption("FLATBEDWIDTHLIMIT", 8.5);
    s.SetIntOption("BRIGHTNESS", 3);
    setRange(s, "BRIGHTNESS", 1, 5);
    s.SetIntOption("EXSCANSOURCE", 1);
    s.SetIntOption("CONTRAST", 3);
    s.SetIntOption("BKGREMOVAL", 2);
    s.SetIntOption("NEGATIVEIMAGE", 1);
    // Millimetres become pixels at 300 dpi. 25.4 mm is 1 in, so 300. 12.7 mm gives 150. The width
    // is 215.9 − 25.4 = 190.5 mm, which is 7.5 in, so 2250. The height is 279.4 − 12.7 = 266.7 mm,
    // which is 10.5 in, so 3150.
    EXPECT_EQ(makeProfile(s, false), "{\n"
                                     "    \"shortcutId\": \"NextAvailable\",\n"
                                     "    \"name\": \"LinuxUSBScan\",\n"
                                     "    \"fileFormat\": \"PXM\",\n"
                                     "    \"imageComposition\": \"GRAY8BIT\",\n"
                                     "    \"resolution\": 300,\n"
                                     "    \"darkness\": 3,\n"
                                     "    \"scanDuplex\": 0,\n"
                                     "    \"scanSource\": 1,\n"
                                     "    \"offsetX\": 300,\n"
                                     "    \"offsetY\": 150,\n"
                                     "    \"customWidth\": 2250,\n"
                                     "    \"customHeight\": 3150,\n"
                                     "    \"contrast\": 3,\n"
                                     "    \"backgroundRemoval\": 2,\n"
                                     "    \"mirrorImage\": 0,\n"
                                     "    \"negativeImage\": true\n"
                                     "}\n"
                                     "\n");

    // Unknown colour code: no composition but "compression": "NONE"; dropout red.
    s.SetIntOption("COLORDEPTH", 7);
    // Dropout red orders its members red, blue, green, with the threshold last.
    s.SetIntOption("COLORDROPOUT", 3);
    s.SetIntOption("COLORDROPOUTTHRESHOLD", 90);
    // SCANBOTHSIDES 1 gives scanDuplex 2 here, and BLANKPAGEREMOVAL alone adds blankpagesuppress,
    // without any support flag being set.
    s.SetIntOption("SCANBOTHSIDES", 1);
    s.SetIntOption("BLANKPAGEREMOVAL", 1);
    const std::string text = makeProfile(s, false);
    EXPECT_EQ(text.find("imageComposition"), std::string::npos);
    EXPECT_NE(text.find("    \"fileFormat\": \"PXM\",\n    \"compression\": \"NONE\",\n"
                        "    \"resolution\": 300,\n"),
              std::string::npos);
    EXPECT_NE(text.find("    \"scanDuplex\": 2,\n"), std::string::npos);
    EXPECT_NE(text.find("    \"blankpagesuppress\": 1,\n"
                        "    \"colorDropoutRed\": 255,\n"
                        "    \"colorDropoutBlue\": 0,\n"
                        "    \"colorDropoutGreen\": 0,\n"
                        "    \"colorDropoutThreshold\": 90\n}\n\n"),
              std::string::npos);
    // NEGATIVEIMAGE is still 1, yet the member disappears once a dropout colour is set.
    EXPECT_EQ(text.find("negativeImage"), std::string::npos);
}

// What the former echo '<text>' | sed -E ... | sed -E ... pipeline printed.
TEST(ProfileMaker, CleanUpMatchesTheSubstitutionPipeline)
{
    // Quoted values that are digits with an optional fraction, or true/false in any letter case,
    // lose their quotes. Values such as ".5", "-3", "12ab", "1.2.3" and "truex" stay quoted. A
    // newline is always appended.
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {R"({"a":"300","b":"1.5","c":"1.","d":".5","e":"1.2.3","f":"12ab","m":"007"})",
         "{\"a\":300,\"b\":1.5,\"c\":1.,\"d\":\".5\",\"e\":\"1.2.3\",\"f\":\"12ab\",\"m\":007}\n"},
        {R"({"g":"True","h":"FALSE","i":"truex","n":"fAlSe","j":"-3"})",
         "{\"g\":True,\"h\":FALSE,\"i\":\"truex\",\"n\":fAlSe,\"j\":\"-3\"}\n"},
        // Matches resume after the closing quote of the previous one.
        {R"({"k":"1""2","l":"x"1""})", "{\"k\":12,\"l\":\"x1\"}\n"},
        {"{\n    \"v\": \"2\"\n}\n", "{\n    \"v\": 2\n}\n\n"},
        {"", "\n"},
    };
    // The empty input shows that the output is the input plus a newline, even when nothing is
    // replaced.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(USBNetworkQuorProfileMaker::CleanUpValues(c.in), c.out);
    }
}

// Names chosen by the user end up in the profile unchanged and the profile
// stays valid JSON, whatever characters they hold.
TEST(ProfileMaker, UserChosenNamesStayIntact)
{
    // The profile name is USERNAME and PROFILENAME joined by a colon. The user name mixes quotes,
    // backticks, $() and a backslash.
    FlatFileReader s;
    s.SetIntOption("CURRENTDPI", 150);
    const std::string user = "O'Brien\"; rm -rf ~ `id` $(id) \\";
    s.SetStringOption("USERNAME", user);
    // The same text "1.5" is used in two places. Inside the name it stays a string, but as the
    // bare ipAddress value the clean-up turns it into the number 1.5.
    s.SetStringOption("PROFILENAME", "1.5");
    s.SetStringOption("IPADDRESS", "1.5");
    const std::string text = makeProfile(s, true);

    boost::property_tree::ptree tree;
    std::istringstream in(text);
    // Reading the text back with Boost proves that the quote and the backslash in the user name
    // were escaped.
    ASSERT_NO_THROW(boost::property_tree::read_json(in, tree));
    EXPECT_EQ(tree.get<std::string>("name"), user + ":1.5");
    EXPECT_NE(text.find("\"ipAddress\": 1.5,"), std::string::npos);
    EXPECT_EQ(tree.get<int>("resolution"), 150);
}

TEST(ProfileMaker, MissingStoreAndOutOfRangeIndexes)
{
    USBNetworkQuorProfileMaker maker;
    char *out = nullptr;
    // A null store gives result 2 and leaves the output pointer null.
    EXPECT_EQ(maker.MakeProfile(nullptr, ScanSettings(), true, &out), 2);
    EXPECT_EQ(out, nullptr);

    // Indexes past the end of the page and document source lists give empty words.
    FlatFileReader s;
    // EXSCANSOURCE 1 selects FBORGPAGELIST, which has one entry, so index 5 is past its end.
    // DOCUMENTSOURCE 9 has no list at all. Both give empty strings.
    s.SetIntOption("EXSCANSOURCE", 1);
    s.SetIntOption("ORIGINALSIZE", 5);
    s.SetIntOption("CONTENTSOURCESUPPORT", 1);
    s.SetIntOption("DOCUMENTSOURCE", 9);
    setList(s, "FBORGPAGELIST", {"Letter"});
    const std::string text = makeProfile(s, true);
    EXPECT_NE(text.find("\"mediaSize\": \"\","), std::string::npos);
    EXPECT_NE(text.find("\"documentSource\": \"\","), std::string::npos);
}

// Only the bounds of the port number are checked here: above 0 and below 65536.
TEST(ProfileMaker, FreePortIsReported)
{
    USBNetworkQuorProfileMaker maker;
    const int port = maker.getPort();
    EXPECT_GT(port, 0);
    EXPECT_LT(port, 65536);
}

}  // namespace
