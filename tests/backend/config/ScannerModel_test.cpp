// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "backend/config/FlatFileReader.h"
#include "backend/config/SaneConfReader.h"
#include "backend/config/ScannerModel.h"

namespace {

const std::string kData = std::string(TESSEL_SOURCE_DIR) + "/backend/config/data";

std::vector<SANE_Word> words(const SANE_Word *list)
{
    if (list == nullptr)
        return {};
    return std::vector<SANE_Word>(list, list + list[0] + 1);
}

std::vector<std::string> names(const ScannerModel::PageNames &p)
{
    return std::vector<std::string>(p.names, p.names + p.count);
}

ScannerModel modelOf(const std::string &file, bool quor)
{
    FlatFileReader store;
    EXPECT_EQ(store.LoadConfig((kData + "/" + file).c_str()), 1) << file;
    return ScannerModel::fromFeatureFile(store, quor);
}

// A feature file of one test, written to a private temporary file.
ScannerModel modelFromText(const std::string &text)
{
    char path[] = "/tmp/tessel-test-model-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    FlatFileReader store;
    EXPECT_EQ(store.LoadConfig(path), 1);
    unlink(path);
    return ScannerModel::fromFeatureFile(store, false);
}

// Every shipped model, read the way a USB session reads it: its feature file
// and the Quor flag of its usb line.
TEST(ScannerModel, ShippedModelsReadFromTheirFeatureFiles)
{
    struct Case {
        const char *file;
        ScannerGeneration generation;
        int familyId;
        int boxKind;
        int commandSet;
        bool npa;
        bool cachesFeederJobs;
        bool consumesPendingData;
        bool wakes;
        bool locks;
        int compression;
        size_t feederPages;
        size_t flatbedPages;
    };
    const Case cases[] = {
        {"mx3260.cfg", ScannerGeneration::CLASSIC, 16, 1, 326, false, false, true, false, true, 0,
         10, 25},
        {"mx4010.cfg", ScannerGeneration::CLASSIC, 14, 0, 401, false, false, true, false, true, 1,
         20, 20},
        {"office4020.cfg", ScannerGeneration::CLASSIC, 14, 0, 402, false, true, true, true, true, 1,
         20, 20},
        {"mx5000.cfg", ScannerGeneration::CLASSIC, 20, 0, 500, true, true, true, true, true, 1, 20,
         20},
        {"quor6000.cfg", ScannerGeneration::QUOR, 170, 0, 600, false, true, false, false, false, 0,
         20, 20},
    };

    SaneConfReader conf;
    ASSERT_EQ(conf.LoadConf((kData + "/tessel.conf.in").c_str()), 1);
    std::map<std::string, bool> quorLine;
    for (const ScannerInfo &s : conf.Scanners())
        quorLine[s.featureFile.substr(s.featureFile.rfind('/') + 1)] = s.quor != 0;
    ASSERT_EQ(quorLine.size(), sizeof(cases) / sizeof(cases[0]));

    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(quorLine.count(c.file), 1u);
        const ScannerModel m = modelOf(c.file, quorLine[c.file]);
        EXPECT_EQ(m.generation(), c.generation);
        // The usb line's flag and the family in the feature file agree.
        EXPECT_EQ(ScannerModel::isQuorFamily(m.familyId()), m.isQuor());
        EXPECT_EQ(m.familyId(), c.familyId);
        EXPECT_EQ(m.boxKind(), c.boxKind);
        EXPECT_EQ(m.commandSet(), c.commandSet);
        EXPECT_EQ(m.npaFraming(), c.npa);
        EXPECT_EQ(m.cachesFeederJobs(), c.cachesFeederJobs);
        EXPECT_EQ(m.consumesPendingData(), c.consumesPendingData);
        EXPECT_EQ(m.hasWakeCommand(), c.wakes);
        EXPECT_EQ(m.locksScanner(), c.locks);
        EXPECT_EQ(m.compression(), c.compression);
        EXPECT_DOUBLE_EQ(m.flatbedLimit().width, 8.5);
        EXPECT_DOUBLE_EQ(m.flatbedLimit().height, 11.69);
        EXPECT_EQ(m.feederLimit().width, 0.0);
        EXPECT_EQ(m.usbPageNames(true).count, static_cast<int>(c.feederPages));
        EXPECT_EQ(m.usbPageNames(false).count, static_cast<int>(c.flatbedPages));
        EXPECT_EQ(m.usbPageNames(true).widerA4, c.boxKind == 1);
        // No shipped USB model has a fixed resolution list: the scanner's
        // own list (or a Quor scanner's) is offered.
        EXPECT_EQ(m.fixedResolutions(true), nullptr);
    }
}

// A network scanner's generation is its announced family; a classic one
// offers the fixed network list, a Quor one the list it reports.
TEST(ScannerModel, NetworkGenerationFollowsTheFamilyId)
{
    const struct {
        int familyId;
        bool quor;
    } cases[] = {{14, false}, {163, false}, {164, true}, {170, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.familyId);
        EXPECT_EQ(ScannerModel::isQuorFamily(c.familyId), c.quor);
        const ScannerModel m = modelOf("mx5000.cfg", ScannerModel::isQuorFamily(c.familyId));
        EXPECT_EQ(m.isQuor(), c.quor);
        EXPECT_EQ(m.locksScanner(), !c.quor);
        if (c.quor) {
            EXPECT_EQ(m.fixedResolutions(false), nullptr);
        } else {
            EXPECT_EQ(words(m.fixedResolutions(false)),
                      (std::vector<SANE_Word>{7, 75, 150, 200, 300, 400, 600, 1200}));
        }
    }
}

// Only an old laser model of a box kind other than 1 and a family other
// than 16 is held to its short USB list.
TEST(ScannerModel, OldLaserResolutionList)
{
    const struct {
        const char *text;
        bool shortList;
    } cases[] = {
        {"[INTEGERS]\nBOXKIND=0\nFAMILYID=14\nUSB_OLD_LASER_FLAG=1\n", true},
        {"[INTEGERS]\nBOXKIND=0\nFAMILYID=16\nUSB_OLD_LASER_FLAG=1\n", false},
        {"[INTEGERS]\nBOXKIND=1\nFAMILYID=14\nUSB_OLD_LASER_FLAG=1\n", false},
        {"[INTEGERS]\nBOXKIND=0\nFAMILYID=14\nUSB_OLD_LASER_FLAG=0\n", false},
        {"[INTEGERS]\nBOXKIND=0\nFAMILYID=14\nUSB_OLD_LASER_FLAG=2\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const ScannerModel m = modelFromText(c.text);
        if (c.shortList)
            EXPECT_EQ(words(m.fixedResolutions(true)), (std::vector<SANE_Word>{3, 150, 200, 300}));
        else
            EXPECT_EQ(m.fixedResolutions(true), nullptr);
    }
}

TEST(ScannerModel, PageTables)
{
    // Box kind 1: a short feeder list and a long flatbed one, neither with
    // the sizes larger than the glass; the other kinds share one list.
    const std::vector<std::string> feeder = names(ScannerModel::usbPageNames(1, true));
    EXPECT_EQ(feeder,
              (std::vector<std::string>{"Letter", "Executive", "Legal", "A4", "A5", "B5", "Folio",
                                        "8x10 in", "20x25 cm", "Oficio M\xc3\xa9xico"}));
    const std::vector<std::string> flatbed = names(ScannerModel::usbPageNames(1, false));
    ASSERT_EQ(flatbed.size(), 25u);
    EXPECT_EQ(flatbed[5], "A6");
    EXPECT_EQ(flatbed[24], "Oficio M\xc3\xa9xico");
    for (const std::string &n : flatbed)
        EXPECT_TRUE(n != "A3" && n != "B4" && n != "Tabloid") << n;
    for (int kind : {0, 2}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(names(ScannerModel::usbPageNames(kind, true)),
                  names(ScannerModel::usbPageNames(kind, false)));
        const std::vector<std::string> one = names(ScannerModel::usbPageNames(kind, true));
        ASSERT_EQ(one.size(), 20u);
        EXPECT_EQ(one[3], "A3");
        EXPECT_EQ(one[15], "Book Original");
        EXPECT_FALSE(ScannerModel::usbPageNames(kind, true).widerA4);
    }

    const SANE_String_Const *net = ScannerModel::networkPageNames();
    int n = 0;
    while (net[n] != nullptr)
        ++n;
    EXPECT_EQ(n, ScannerModel::NETWORK_PAGE_SIZES);
    EXPECT_STREQ(net[0], "Letter");
    EXPECT_STREQ(net[31], "Oficio M\xc3\xa9xico");
    EXPECT_STREQ(net[37], "Custom Scan 6");

    // Every fixed name of every list has a size, except the network list's
    // names that are no paper size.
    double w = 0, h = 0;
    for (int kind : {0, 1})
        for (bool f : {true, false}) {
            const ScannerModel::PageNames p = ScannerModel::usbPageNames(kind, f);
            for (int i = 0; i < p.count; ++i) {
                const std::string name = p.names[i];
                const bool paper = name != "Book Original" && name != "Auto Size" &&
                                   name != "Mixed Size" && name != "Universal";
                EXPECT_EQ(ScannerModel::pageSize(p.names[i], p.widerA4, &w, &h), paper) << name;
            }
        }

    EXPECT_TRUE(ScannerModel::pageSize("A4", false, &w, &h));
    EXPECT_DOUBLE_EQ(w, 210.0);
    EXPECT_DOUBLE_EQ(h, 297.0);
    EXPECT_TRUE(ScannerModel::pageSize("A4", true, &w, &h));
    EXPECT_DOUBLE_EQ(w, 210.3);
    EXPECT_TRUE(ScannerModel::pageSize("Letter", true, &w, &h));
    EXPECT_DOUBLE_EQ(w, 215.9);
    EXPECT_DOUBLE_EQ(h, 279.4);
    EXPECT_FALSE(ScannerModel::pageSize("Custom Scan 1", false, &w, &h));
    EXPECT_EQ(w, 0.0);
    EXPECT_EQ(h, 0.0);
    EXPECT_FALSE(ScannerModel::pageSize(nullptr, false, &w, &h));
}

// A session before open is a classic model with every flag off.
TEST(ScannerModel, DefaultIsAClassicModelWithoutFlags)
{
    ScannerModel m;
    EXPECT_FALSE(m.isQuor());
    EXPECT_EQ(m.boxKind(), 0);
    EXPECT_EQ(m.commandSet(), 0);
    EXPECT_FALSE(m.consumesPendingData());
    EXPECT_FALSE(m.hasWakeCommand());
    m.setGeneration(ScannerGeneration::QUOR);
    EXPECT_TRUE(m.isQuor());
    EXPECT_FALSE(m.locksScanner());
}

// The outside network tool's size and source codes by the store's index:
// box kind 0 has tables of its own, every other box kind shares the second.
TEST(ScannerModel, NetworkToolCodes)
{
    struct Code {
        int index, boxKind, code;
    };
    std::map<int, ScannerModel> byBoxKind;
    for (int boxKind : {0, 1, 2})
        byBoxKind.emplace(boxKind,
                          modelFromText("[INTEGERS]\nBOXKIND=" + std::to_string(boxKind) + "\n"));
    const Code sizes[] = {{0, 0, 0},   {13, 0, 13}, {14, 0, 27}, {25, 0, 38}, {26, 0, 14},
                          {27, 0, 15}, {31, 0, 20}, {37, 0, 26}, {38, 0, -1}, {-1, 0, -1},
                          {3, 1, 4},   {5, 1, 6},   {7, 1, 10},  {11, 1, 27}, {22, 1, 38},
                          {23, 1, 14}, {24, 1, 18}, {25, 1, 20}, {31, 1, 26}, {32, 1, -1},
                          {3, 2, 4},   {32, 2, -1}};
    for (const Code &c : sizes) {
        SCOPED_TRACE(testing::Message() << "size index " << c.index << " box " << c.boxKind);
        EXPECT_EQ(byBoxKind.at(c.boxKind).networkSizeCode(c.index), c.code);
    }
    const Code sources[] = {{0, 0, 0},   {5, 0, 5},   {8, 0, 8}, {9, 0, 10},
                            {10, 0, -1}, {4, 1, 4},   {5, 1, 6}, {8, 1, 10},
                            {9, 1, -1},  {-1, 1, -1}, {5, 2, 6}, {9, 2, -1}};
    for (const Code &c : sources) {
        SCOPED_TRACE(testing::Message() << "source index " << c.index << " box " << c.boxKind);
        EXPECT_EQ(byBoxKind.at(c.boxKind).networkSourceCode(c.index), c.code);
    }
}

}  // namespace
