// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/config/FlatFileReader.h"
#include "backend/config/SaneConfReader.h"
#include "backend/config/ScannerModel.h"

namespace {

struct GeometryCase {
    const char *name;
    int connection;  // 1 USB, 0 network
    int dpi;
    double tlx, tly, brx, bry;  // USB scan area, mm
    int boxKind, colorDepth, scanSource;
    double flatbedLimit, adfLimit;  // inches
    int offsetX, offsetY, scanWidth, pixelsPerLine, lines, bytesPerLine;
};

const GeometryCase kGeometry[] = {
    // Letter at 300 dpi in colour, fits the 8.5 in flatbed.
    {"letter300colour", 1, 300, 0, 0, 215.9, 279.4, 0, 2, 0, 8.5, 8.5, 0, 0, 2550, 2550, 3300,
     7650},
    // 600 dpi grey: the 8.0 in limit caps the pixels per line, not the bytes.
    {"letter600greyCapped", 1, 600, 0, 0, 215.9, 279.4, 0, 1, 0, 8.0, 8.5, 0, 0, 5100, 4800, 6600,
     5100},
    // 2549.7 pixels wide: floor with box kind 1, rounding otherwise.
    {"boxKind1Floors", 1, 300, 0, 0, 2549.7 * 25.4 / 300, 279.4, 1, 2, 0, 8.5, 8.5, 0, 0, 2550,
     2549, 3300, 7649},
    {"boxKind0Rounds", 1, 300, 0, 0, 2549.7 * 25.4 / 300, 279.4, 0, 2, 0, 8.5, 8.5, 0, 0, 2550,
     2550, 3300, 7649},
    // Black and white: 2551 pixels make round(318.875) bytes.
    {"blackWhite2551", 1, 300, 0, 0, 2551 * 25.4 / 300, 279.4, 0, 0, 0, 9.0, 9.0, 0, 0, 2551, 2551,
     3300, 319},
    // The ADF takes its own limit.
    {"adfLimit", 1, 300, 0, 0, 215.9, 279.4, 0, 1, 1, 8.5, 8.0, 0, 0, 2550, 2400, 3300, 2550},
    // Offsets; width and lines measured from the corner, SCANWIDTH from the edge.
    {"offsetArea", 1, 254, 10, 20, 110, 220, 0, 1, 0, 8.5, 8.5, 100, 200, 1100, 1000, 2000, 1000},
    // Network: nothing is computed, whatever the area (a network page's size
    // comes with the page, not from the store).
    {"network", 0, 300, 0, 0, 215.9, 279.4, 0, 2, 0, 8.5, 8.5, 0, 0, 0, 0, 0, 0},
};

class GeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(GeometryTest, ComputedKeys)
{
    const GeometryCase &c = GetParam();
    FlatFileReader store;
    store.SetIntOption("CONNECTION", c.connection);
    store.SetIntOption("CURRENTDPI", c.dpi);
    store.SetIntOption("BOXKIND", c.boxKind);
    const ScannerModel model = ScannerModel::fromFeatureFile(store, false);
    store.setModel(&model);
    store.SetIntOption("COLORDEPTH", c.colorDepth);
    store.SetIntOption("SCAN_SOURCE", c.scanSource);
    store.SetDoubleOption("FLATBEDWIDTHLIMIT", c.flatbedLimit);
    store.SetDoubleOption("ADFWIDTHLIMIT", c.adfLimit);
    store.SetDoubleOption("CURRENTTLX", c.tlx);
    store.SetDoubleOption("CURRENTTLY", c.tly);
    store.SetDoubleOption("CURRENTBRX", c.brx);
    store.SetDoubleOption("CURRENTBRY", c.bry);
    EXPECT_EQ(store.GetIntOption("SCANOFFSETX"), c.offsetX);
    EXPECT_EQ(store.GetIntOption("SCANOFFSETY"), c.offsetY);
    EXPECT_EQ(store.GetIntOption("SCANWIDTH"), c.scanWidth);
    EXPECT_EQ(store.GetIntOption("PIXELS_PER_LINE"), c.pixelsPerLine);
    EXPECT_EQ(store.GetIntOption("LINES"), c.lines);
    EXPECT_EQ(store.GetIntOption("BYTES_PER_LINE"), c.bytesPerLine);
    EXPECT_EQ(store.GetComputedOption("CURRENTDPI"), 0);  // not a computed key
}

INSTANTIATE_TEST_SUITE_P(Table, GeometryTest, ::testing::ValuesIn(kGeometry),
                         [](const ::testing::TestParamInfo<GeometryCase> &i) {
                             return std::string(i.param.name);
                         });

// Each shipped model as a session loads it: the five feature files for USB,
// and the two network scanners (a classic one and a Quor one, whose feature
// files are made from the MX4010 and Quor 6000 samples). The USB area is
// 2549.7 pixels wide: box kind 1 floors the
// pixels per line where the others round. The network tool's size and source
// codes follow the box kind too (size index 3, source index 5).
struct ShippedCase {
    const char *file;
    bool usb;
    bool quor;
    int scanWidth, pixelsPerLine, lines, bytesPerLine;
    int sizeCode, sourceCode;
};

const ShippedCase kShipped[] = {
    {"mx3260.cfg", true, false, 2550, 2549, 3300, 7649, 4, 6},
    {"mx4010.cfg", true, false, 2550, 2550, 3300, 7649, 3, 5},
    {"office4020.cfg", true, false, 2550, 2550, 3300, 7649, 3, 5},
    {"mx5000.cfg", true, false, 2550, 2550, 3300, 7649, 3, 5},
    {"quor6000.cfg", true, true, 2550, 2550, 3300, 7649, 3, 5},
    // A network page's size comes up with the page, not from the store.
    {"mx4010.cfg", false, false, 0, 0, 0, 0, 3, 5},
    {"quor6000.cfg", false, true, 0, 0, 0, 0, 3, 5},
};

class ShippedModelTest : public ::testing::TestWithParam<ShippedCase> {};

TEST_P(ShippedModelTest, ComputedKeysAndNetworkCodes)
{
    const ShippedCase &c = GetParam();
    FlatFileReader store;
    const std::string path = std::string(TESSEL_SOURCE_DIR) + "/backend/config/data/" + c.file;
    ASSERT_EQ(store.LoadConfig(path.c_str()), 1) << path;
    const ScannerModel model = ScannerModel::fromFeatureFile(store, c.quor);
    store.setModel(&model);
    store.SetIntOption("CONNECTION", c.usb ? 1 : 0);
    store.SetIntOption("CURRENTDPI", 300);
    store.SetIntOption("COLORDEPTH", 2);
    store.SetIntOption("SCAN_SOURCE", 0);
    if (c.usb) {
        store.SetDoubleOption("CURRENTTLX", 0.0);
        store.SetDoubleOption("CURRENTTLY", 0.0);
        store.SetDoubleOption("CURRENTBRX", 2549.7 * 25.4 / 300);
        store.SetDoubleOption("CURRENTBRY", 279.4);
    }
    EXPECT_EQ(store.GetIntOption("SCANOFFSETX"), 0);
    EXPECT_EQ(store.GetIntOption("SCANOFFSETY"), 0);
    EXPECT_EQ(store.GetIntOption("SCANWIDTH"), c.scanWidth);
    EXPECT_EQ(store.GetIntOption("PIXELS_PER_LINE"), c.pixelsPerLine);
    EXPECT_EQ(store.GetIntOption("LINES"), c.lines);
    EXPECT_EQ(store.GetIntOption("BYTES_PER_LINE"), c.bytesPerLine);

    EXPECT_EQ(store.model().networkSizeCode(3), c.sizeCode);
    EXPECT_EQ(store.model().networkSourceCode(5), c.sourceCode);
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedModelTest, ::testing::ValuesIn(kShipped),
                         [](const ::testing::TestParamInfo<ShippedCase> &i) {
                             std::string name = i.param.file;
                             name = name.substr(0, name.find('.'));
                             return name + (i.param.usb ? "Usb" : "Network");
                         });

// The table above has a USB row for every model of the shipped
// configuration, with the Quor flag of its usb line.
TEST(ShippedModels, EveryUsbLineHasARow)
{
    SaneConfReader conf;
    const std::string path = std::string(TESSEL_SOURCE_DIR) + "/backend/config/data/tessel.conf.in";
    ASSERT_EQ(conf.LoadConf(path.c_str()), 1);
    std::map<std::string, bool> lines;
    for (const ScannerInfo &s : conf.Scanners())
        lines[s.featureFile.substr(s.featureFile.rfind('/') + 1)] = s.quor != 0;
    std::map<std::string, bool> rows;
    for (const ShippedCase &c : kShipped) {
        if (c.usb)
            rows[c.file] = c.quor;
    }
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(rows, lines);
}

// The box kind of the computed keys is the model record's: a BOXKIND key
// set after the record was read does not change them, and a store without a
// record computes as box kind 0.
TEST(ConfigReaderGeometry, BoxKindComesFromTheModelRecord)
{
    FlatFileReader store;
    store.SetIntOption("CONNECTION", 1);
    store.SetIntOption("CURRENTDPI", 300);
    store.SetIntOption("COLORDEPTH", 2);
    store.SetDoubleOption("FLATBEDWIDTHLIMIT", 8.5);
    store.SetDoubleOption("CURRENTBRX", 2549.7 * 25.4 / 300);
    store.SetDoubleOption("CURRENTBRY", 279.4);
    store.SetIntOption("BOXKIND", 1);
    EXPECT_EQ(store.model().boxKind(), 0);
    EXPECT_EQ(store.GetIntOption("PIXELS_PER_LINE"), 2550);

    const ScannerModel boxKind1 = ScannerModel::fromFeatureFile(store, false);
    store.setModel(&boxKind1);
    store.SetIntOption("BOXKIND", 0);
    EXPECT_EQ(&store.model(), &boxKind1);
    EXPECT_EQ(store.GetIntOption("PIXELS_PER_LINE"), 2549);
}

TEST(ConfigReaderGeometry, WidthFollowsTheAreaWithoutOtherQueriesFirst)
{
    FlatFileReader store;
    store.SetIntOption("CONNECTION", 1);
    store.SetIntOption("CURRENTDPI", 100);
    store.SetDoubleOption("CURRENTBRX", 254.0);
    EXPECT_EQ(store.GetIntOption("SCANWIDTH"), 1000);
    store.SetDoubleOption("CURRENTBRX", 127.0);
    EXPECT_EQ(store.GetIntOption("SCANWIDTH"), 500);
}

TEST(ConfigReaderGeometry, StoredValueUnderComputedKeyOnlySeenWhileComputationIsZero)
{
    FlatFileReader store;
    store.SetIntOption("CONNECTION", 1);
    store.SetIntOption("LINES", 7);
    EXPECT_EQ(store.GetIntOption("LINES"), 7);  // no area yet: computed 0
    store.SetIntOption("CURRENTDPI", 300);
    store.SetDoubleOption("CURRENTBRY", 279.4);
    EXPECT_EQ(store.GetIntOption("LINES"), 3300);
}

TEST(ConfigReaderGeometry, NetworkSessionComputesNothingAndShowsStoredValues)
{
    FlatFileReader store;
    store.SetIntOption("CONNECTION", 0);
    store.SetIntOption("CURRENTDPI", 300);
    store.SetDoubleOption("CURRENTBRX", 215.9);
    store.SetDoubleOption("CURRENTBRY", 279.4);
    store.SetIntOption("PIXELS_PER_LINE", 16);
    EXPECT_EQ(store.GetComputedOption("PIXELS_PER_LINE"), 0);
    EXPECT_EQ(store.GetIntOption("PIXELS_PER_LINE"), 16);
    EXPECT_EQ(store.GetIntOption("SCANWIDTH"), 0);
    EXPECT_EQ(store.GetIntOption("LINES"), 0);
    // The same store on USB computes the area's geometry.
    store.SetIntOption("CONNECTION", 1);
    EXPECT_EQ(store.GetIntOption("SCANWIDTH"), 2550);
    EXPECT_EQ(store.GetIntOption("LINES"), 3300);
}

TEST(ConfigReaderStore, SetReportsNewOrReplacedAndGetsAbsentDefaults)
{
    FlatFileReader store;
    EXPECT_EQ(store.SetIntOption("BRIGHTNESS", 3), 1);
    EXPECT_EQ(store.SetIntOption("BRIGHTNESS", 4), 2);
    EXPECT_EQ(store.GetIntOption("BRIGHTNESS"), 4);
    EXPECT_EQ(store.GetIntOption("brightness"), 0);  // keys are case-sensitive

    EXPECT_EQ(store.SetDoubleOption("ADFHEIGHTLIMIT", 14.0), 1);
    EXPECT_EQ(store.SetDoubleOption("ADFHEIGHTLIMIT", 11.69), 2);
    EXPECT_DOUBLE_EQ(store.GetDoubleOption("ADFHEIGHTLIMIT"), 11.69);
    EXPECT_DOUBLE_EQ(store.GetDoubleOption("ADFWIDTHLIMIT"), 0.0);

    EXPECT_EQ(store.GetStringOption("USERNAME"), nullptr);
    std::string name = "scan";
    EXPECT_EQ(store.SetStringOption("USERNAME", name), 1);
    name = "changed";  // the store keeps its own copy
    EXPECT_STREQ(store.GetStringOption("USERNAME"), "scan");
    EXPECT_EQ(store.SetStringOption("USERNAME", static_cast<const char *>(nullptr)), 2);
    EXPECT_STREQ(store.GetStringOption("USERNAME"), "");
}

TEST(ConfigReaderStore, NamedMapListsAreCopiedInAndOut)
{
    FlatFileReader store;
    std::map<std::string, int> out{{"keep", 1}};
    EXPECT_EQ(store.GetIntListOption("RESOLUTIONS_LIST", out), 0);
    EXPECT_EQ(out, (std::map<std::string, int>{{"keep", 1}}));

    std::map<std::string, int> res{{"0", 150}, {"1", 300}};
    EXPECT_EQ(store.SetIntListOption("RESOLUTIONS_LIST", res), 1);
    res["2"] = 600;
    EXPECT_EQ(store.SetIntListOption("RESOLUTIONS_LIST", res), 2);
    EXPECT_EQ(store.GetIntListOption("RESOLUTIONS_LIST", out), 1);
    EXPECT_EQ(out, res);

    std::map<std::string, double> widths{{"Letter", 8.5}};
    EXPECT_EQ(store.SetDoubleListOption("PAPERWIDTH_LIST", widths), 1);
    std::map<std::string, double> dout;
    EXPECT_EQ(store.GetDoubleListOption("PAPERWIDTH_LIST", dout), 1);
    EXPECT_EQ(dout, widths);

    std::map<std::string, std::string> names{{"0", "Letter"}};
    EXPECT_EQ(store.SetStringListOption("PAPERSIZENAME_LIST", names), 1);
    std::map<std::string, std::string> sout;
    EXPECT_EQ(store.GetStringListOption("PAPERSIZENAME_LIST", sout), 1);
    EXPECT_EQ(sout, names);
    EXPECT_EQ(store.GetStringListOption("OTHER", sout), 0);
}

// Heap copies of device words, as the reply decoder hands them over.
std::vector<void *> heapWords(const std::vector<std::string> &words)
{
    std::vector<void *> v;
    for (const std::string &w : words)
        v.push_back(strdup(w.c_str()));
    return v;
}

std::vector<std::string> stringList(void *list)
{
    std::vector<std::string> out;
    for (const char *const *p = static_cast<const char *const *>(list); *p; ++p)
        out.emplace_back(*p);
    return out;
}

TEST(ConfigReaderLists, StringListsTranslateDeviceWordsAndTerminate)
{
    FlatFileReader store;
    auto sizes = heapWords({"Letter", "Photo 4x6", "letter"});
    EXPECT_EQ(store.SetListOptions("FBORGPAGELIST", sizes.data(), 3), 1);
    EXPECT_EQ(stringList(store.GetListOptions("FBORGPAGELIST")),
              (std::vector<std::string>{"Letter", "4x6 Photo", "letter"}));

    auto dropout = heapWords({"red", "blue"});
    EXPECT_EQ(store.SetListOptions("COLORDROPOUT", dropout.data(), 2), 1);
    EXPECT_EQ(stringList(store.GetListOptions("COLORDROPOUT")),
              (std::vector<std::string>{"None", "Red", "Blue"}));

    // A shorter list replaces a longer one completely.
    auto sources = heapWords({"adf", "flatbed1pageonly"});
    store.SetListOptions("SCAN_SOURCE", sources.data(), 2);
    auto fewer = heapWords({"flatbed"});
    store.SetListOptions("SCAN_SOURCE", fewer.data(), 1);
    EXPECT_EQ(stringList(store.GetListOptions("SCAN_SOURCE")),
              (std::vector<std::string>{"Flatbed"}));

    auto other = heapWords({"x"});
    EXPECT_EQ(store.SetListOptions("NOSUCHLIST", other.data(), 1), 0);
    free(other[0]);
    // Unknown names hand out the content type list.
    EXPECT_EQ(store.GetListOptions("NOSUCHLIST"), store.GetListOptions("CONTENTTYPE"));
}

// Every string list has a place of its own: filling one leaves the others
// as they were, and each name hands out its own list. The words are no
// device words of any vocabulary, so they pass through untranslated.
TEST(ConfigReaderLists, EachNameFillsItsOwnList)
{
    const char *const names[] = {"CONTENTTYPE",    "MIRRORIMAGE",   "SCAN_SOURCE",
                                 "DOCUMENTSOURCE", "ADFPAGELIST",   "FBPAGELIST",
                                 "ADFORGPAGELIST", "FBORGPAGELIST", "COLORDROPOUT"};
    FlatFileReader store;
    for (const char *name : names) {
        auto words = heapWords({std::string("own-") + name});
        EXPECT_EQ(store.SetListOptions(name, words.data(), 1), 1) << name;
    }
    for (const char *name : names) {
        std::vector<std::string> expected{std::string("own-") + name};
        if (strcmp(name, "COLORDROPOUT") == 0)
            expected.insert(expected.begin(), "None");
        EXPECT_EQ(stringList(store.GetListOptions(name)), expected) << name;
    }
}

TEST(ConfigReaderLists, ExcessEntriesAreDroppedNotWrittenPastTheList)
{
    FlatFileReader store;
    struct Cap {
        const char *name;
        std::size_t capacity;
        std::size_t leading;
    } caps[] = {{"CONTENTTYPE", ConfigReader::kContentTypeCap, 0},
                {"FBORGPAGELIST", ConfigReader::kFbOrgPageCap, 0},
                {"COLORDROPOUT", ConfigReader::kColorDropoutCap, 1}};
    for (const Cap &c : caps) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words;
        for (std::size_t i = 0; i < c.capacity + 20; ++i)
            words.push_back("w" + std::to_string(i));
        auto values = heapWords(words);
        EXPECT_EQ(store.SetListOptions(c.name, values.data(), static_cast<int>(values.size())), 1);
        std::vector<std::string> got = stringList(store.GetListOptions(c.name));
        ASSERT_EQ(got.size(), c.capacity - 1);
        EXPECT_EQ(got.back(), "w" + std::to_string(c.capacity - 2 - c.leading));
    }

    std::vector<int> pairs;
    for (int i = 1; i <= 80; ++i) {
        pairs.push_back(i * 10);
        pairs.push_back(i * 10);
    }
    void *values[] = {pairs.data()};
    store.SetListOptions("SCANRESOLUTION", values, static_cast<int>(pairs.size()));
    const int *words = *static_cast<int **>(store.GetListOptions("SCANRESOLUTION"));
    ASSERT_EQ(words[0], static_cast<int>(ConfigReader::kResolutionCap) - 1);
    EXPECT_EQ(words[words[0]], words[0] * 10);
}

TEST(ConfigReaderLists, ResolutionPairsAndRanges)
{
    FlatFileReader store;
    int pairs[] = {300, 300, 600, 300, 600, 600, 1200};  // odd tail has no partner
    void *values[] = {pairs};
    EXPECT_EQ(store.SetListOptions("SCANRESOLUTION", values, 7), 1);
    const int *words = *static_cast<int **>(store.GetListOptions("SCANRESOLUTION"));
    EXPECT_EQ(std::vector<int>(words, words + 3), (std::vector<int>{2, 300, 600}));

    const char *ranges[] = {"BRIGHTNESS", "CONTRAST", "COLORDROPOUTTHRESHOLD", "BKGREMOVAL"};
    int base = 0;
    for (const char *name : ranges) {
        int r[] = {base + 1, base + 5, 1};
        void *v[] = {r};
        EXPECT_EQ(store.SetListOptions(name, v, 3), 1);
        base += 10;
    }
    base = 0;
    for (const char *name : ranges) {
        SCOPED_TRACE(name);
        const int *range = *static_cast<int **>(store.GetListOptions(name));
        EXPECT_EQ(std::vector<int>(range, range + 3), (std::vector<int>{base + 1, base + 5, 1}));
        base += 10;
    }
}

}  // namespace
