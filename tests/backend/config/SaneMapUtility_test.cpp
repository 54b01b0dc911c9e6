// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include <string>

#include <gtest/gtest.h>

#include "backend/config/SaneMapUtility.h"

namespace {

// One sample row: a table key, the SANE-side text, the device-side text, and the identifier that
// both texts map to.
struct Word {
    const char *key;
    const char *sane;
    const char *device;
    int id;
};

// A sample of every table, including the entries whose texts differ.
const Word kWords[] = {
    {"FILEFORMAT", "PXM", "PXM", 4},
    {"COMPRESSION", "CCITTG4", "CCITT G.4", 0},
    {"COMPRESSION", "CCITTG32", "CCITT G3.2", 7},
    {"COMPRESSION", "DOZEZO", "DOZEZO", 11},
    {"COLORDEPTH", "8-bit Grayscale", "GRAY8BIT", 2},
    {"COLORDEPTH", "1-bit Black & White", "BW1BIT", 1},
    {"CONTENTTYPE", "Graphics", "Graphic", 8},
    {"SCAN_SOURCE", "ADF", "adf", 0},
    {"SCAN_SOURCE", "Flatbed 1 Page Only", "flatbed1pageonly", 7},
    {"SCAN_SOURCE", "Automatic Document Feeder 1 Sheet Only", "adf1sheetonly", 6},
    {"DOCUMENTSOURCE", "Inkjet Plain", "InkJet", 2},
    {"DOCUMENTSOURCE", "Auto", "Auto", 9},
    {"ORIGINALSIZE", "4x6 Photo", "Photo 4x6", 12},
    {"ORIGINALSIZE", "Tabloid", "Tabloid", 8},
    {"ORIGINALSIZE", "Auto Size", "Auto", 14},
    {"ORIGINALSIZE", "Oficio M\xC3\xA9xico", "Oficio", 17},
    {"ORIGINALSIZE", "Custom Scan 6", "Custom 6", 24},
    {"ORIGINALSIZE", "Hagaki", "Hagaki", 35},
    {"ORIENTATION", "Landscape", "landscape", 1},
    {"DUPLEX_SUPPORT", "Long Edge", "longedge", 2},
    {"MIRRORIMAGE", "Both", "both", 3},
    {"PDFVERSION", "A-1B", "A-1b", 6},
    {"PDFVERSION", "1-7", "1.7", 7},
};

// Every row is checked in all four directions. A row whose two texts differ, such as "CCITTG4" and
// "CCITT G.4", fails if either table loses or swaps its entry.
TEST(SaneMapUtility, TranslatesInEveryDirection)
{
    for (const Word &w : kWords) {
        // Without the trace, a failure inside the loop would not say which row broke.
        SCOPED_TRACE(std::string(w.key) + " / " + w.sane);
        EXPECT_EQ(SaneMapUtility::GetDeviceStringFromSaneString(w.key, w.sane), w.device);
        EXPECT_EQ(SaneMapUtility::GetSaneStringFromDeviceString(w.key, w.device), w.sane);
        EXPECT_EQ(SaneMapUtility::GetIDFromDeviceString(w.key, w.device), w.id);
        EXPECT_EQ(SaneMapUtility::GetIDFromSaneString(w.key, w.sane), w.id);
    }
}

TEST(SaneMapUtility, MissingEntriesAndKeys)
{
    // Words the table does not know pass through both ways, so a device's
    // own key ("letter", "a4") comes back unchanged; unknown texts give id 0.
    EXPECT_EQ(SaneMapUtility::GetSaneStringFromDeviceString("ORIGINALSIZE", "letter"), "letter");
    EXPECT_EQ(SaneMapUtility::GetDeviceStringFromSaneString("ORIGINALSIZE", "letter"), "letter");
    // A device name must survive the trip device→SANE→device. This holds for names with a table
    // entry ("Photo 4x6", "Tabloid") and for names that only pass through ("letter", "a4").
    for (const char *key : {"letter", "a4", "legal", "Photo 4x6", "A4", "Tabloid"})
        EXPECT_EQ(
            SaneMapUtility::GetDeviceStringFromSaneString(
                "ORIGINALSIZE", SaneMapUtility::GetSaneStringFromDeviceString("ORIGINALSIZE", key)),
            key);
    // Under a known key, an unknown text gives id 0, not -1. The value -1 is kept for keys without
    // identifiers and for unknown keys.
    EXPECT_EQ(SaneMapUtility::GetIDFromSaneString("SCAN_SOURCE", "Nowhere"), 0);
    EXPECT_EQ(SaneMapUtility::GetIDFromDeviceString("SCAN_SOURCE", "nowhere"), 0);

    // Colour dropout has words but no identifiers.
    EXPECT_EQ(SaneMapUtility::GetDeviceStringFromSaneString("COLORDROPOUT", "Red"), "red");
    EXPECT_EQ(SaneMapUtility::GetSaneStringFromDeviceString("COLORDROPOUT", "green"), "Green");
    // For COLORDROPOUT both id lookups give -1, the same value an unknown key gives below.
    EXPECT_EQ(SaneMapUtility::GetIDFromSaneString("COLORDROPOUT", "Red"), -1);
    EXPECT_EQ(SaneMapUtility::GetIDFromDeviceString("COLORDROPOUT", "red"), -1);

    // An unknown key gives the text "-1" from both string lookups and -1 from both id lookups.
    EXPECT_EQ(SaneMapUtility::GetDeviceStringFromSaneString("NOSUCHKEY", "x"), "-1");
    EXPECT_EQ(SaneMapUtility::GetSaneStringFromDeviceString("NOSUCHKEY", "x"), "-1");
    EXPECT_EQ(SaneMapUtility::GetIDFromSaneString("NOSUCHKEY", "x"), -1);
    EXPECT_EQ(SaneMapUtility::GetIDFromDeviceString("NOSUCHKEY", "x"), -1);
    // The test expects the flag to be true once the lookups above have run.
    EXPECT_TRUE(SaneMapUtility::initialized);
}

}  // namespace
