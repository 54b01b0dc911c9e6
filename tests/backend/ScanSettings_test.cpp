// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/ScanSettings.h"

#include <gtest/gtest.h>

#include "backend/config/FlatFileReader.h"
#include "backend/config/ScannerModel.h"

namespace {

// Each case converts a millimetre area to pixels at the given dpi; 25.4 mm is one inch, so the
// letter area is 8.5 by 11 in, which is 2550 by 3300 px at 300 dpi.
TEST(UsbGeometry, AreaBecomesPixelsRoundedOrCutByBoxKindAndLimitedBySource)
{
    const ScanArea letter{0.0, 0.0, 215.9, 279.4};
    const ScanArea wide{0.0, 0.0, 216.0, 279.4};  // 1700.79 px at 200 dpi
    const ScanArea shifted{25.4, 12.7, 241.3, 292.1};
    struct Case {
        const char *what;
        ScanArea area;
        // Depth picks the bytes per pixel: 2550 px give 7650 bytes per line at depth 2, 2550 at
        // depth 1, and 319 at depth 0, which is eight pixels to a byte rounded up.
        int dpi, depth, source;
        // The limits read as cut instead of round, then a width in inches for source 0 and one for
        // source 1; source 2 takes neither.
        GeometryLimits limits;
        ScanGeometry expected;  // offsetX, offsetY, pixelsPerLine, lines, width, height, bytes
    };
    // The wide area's 1700.79 px rounds to 1701 or cuts to 1700. An 8.5 in limit at 200 dpi caps
    // it at 1700 and an 8 in limit caps it at 1600, while width and bytesPerLine keep 1701. With
    // offsets of 1 and 0.5 in, width and height are the bottom-right corner (2850, 3450), and
    // pixelsPerLine and lines are the span between the corners.
    const Case cases[] = {
        {"letter colour",
         letter,
         300,
         2,
         0,
         {false, 8.5, 8.5},
         {0, 0, 2550, 3300, 2550, 3300, 7650}},
        {"rounded", wide, 200, 1, 0, {false, 10.0, 10.0}, {0, 0, 1701, 2200, 1701, 2200, 1701}},
        {"cut", wide, 200, 1, 0, {true, 10.0, 10.0}, {0, 0, 1700, 2200, 1701, 2200, 1701}},
        {"flatbed limit", wide, 200, 1, 0, {false, 8.5, 8.0}, {0, 0, 1700, 2200, 1701, 2200, 1701}},
        {"feeder limit", wide, 200, 1, 1, {false, 8.5, 8.0}, {0, 0, 1600, 2200, 1701, 2200, 1701}},
        {"no limit", wide, 200, 1, 2, {false, 8.5, 8.0}, {0, 0, 1701, 2200, 1701, 2200, 1701}},
        {"line art", letter, 300, 0, 0, {false, 8.5, 8.5}, {0, 0, 2550, 3300, 2550, 3300, 319}},
        {"offsets",
         shifted,
         300,
         1,
         0,
         {false, 8.5, 8.5},
         {300, 150, 2550, 3300, 2850, 3450, 2550}},
        {"no resolution", letter, 0, 1, 0, {false, 8.5, 8.5}, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // SCOPED_TRACE names the failing case, since all cases share one set of expectations.
        SCOPED_TRACE(c.what);
        const ScanGeometry g = usbGeometry(c.area, c.dpi, c.depth, c.source, c.limits);
        EXPECT_EQ(c.expected.offsetX, g.offsetX);
        EXPECT_EQ(c.expected.offsetY, g.offsetY);
        EXPECT_EQ(c.expected.pixelsPerLine, g.pixelsPerLine);
        EXPECT_EQ(c.expected.lines, g.lines);
        EXPECT_EQ(c.expected.width, g.width);
        EXPECT_EQ(c.expected.height, g.height);
        EXPECT_EQ(c.expected.bytesPerLine, g.bytesPerLine);
    }
}

// Options go into the store and are read into a ScanSettings value whose geometry agrees with the
// store's PIXELS_PER_LINE.
TEST(SettingsFromOptions, TakesTheOptionValuesAndTheStoresGeometryOnce)
{
    FlatFileReader store;
    store.SetIntOption("CONNECTION", 1);
    store.SetIntOption("CURRENTDPI", 300);
    store.SetIntOption("COLORDEPTH", 1);
    store.SetIntOption("SCAN_SOURCE", 1);
    store.SetIntOption("EXSCANSOURCE", 2);
    store.SetIntOption("BOXKIND", 1);
    const ScannerModel model = ScannerModel::fromFeatureFile(store, false);
    store.setModel(&model);
    store.SetDoubleOption("ADFWIDTHLIMIT", 8.0);
    store.SetDoubleOption("CURRENTTLX", 25.4);
    store.SetDoubleOption("CURRENTBRX", 241.3);
    store.SetDoubleOption("CURRENTBRY", 279.4);
    store.SetIntOption("SCANBOTHSIDES", 1);
    store.SetIntOption("PREVIEW", 1);
    store.SetIntOption("BRIGHTNESS", -2);
    store.SetIntOption("BKGREMOVAL", 3);
    store.SetIntOption("COLORDROPOUT", 2);
    store.SetIntOption("COLORDROPOUTTHRESHOLD", 128);
    store.SetStringOption("USERNAME", "scan");
    store.SetStringOption("PROFILENAME", "docs");

    const ScanSettings s = settingsFromOptions(store);
    // CONNECTION 1 makes usb true; the empty store below lacks it and reads false.
    EXPECT_TRUE(s.usb);
    EXPECT_EQ(300, s.dpi);
    EXPECT_DOUBLE_EQ(25.4, s.area.tlx);
    EXPECT_DOUBLE_EQ(241.3, s.area.brx);
    EXPECT_EQ(1, s.colorDepth);
    EXPECT_EQ(1, s.source);
    EXPECT_EQ(2, s.exSource);
    EXPECT_EQ(1, s.duplex);
    EXPECT_TRUE(s.preview);
    EXPECT_EQ(-2, s.brightness);
    EXPECT_EQ(3, s.backgroundRemoval);
    EXPECT_EQ(2, s.colorDropout);
    EXPECT_EQ(128, s.colorDropoutThreshold);
    EXPECT_EQ("scan", s.userName);
    EXPECT_EQ("docs", s.profileName);
    // The geometry is the store's for the same values: the feeder's 8 in
    // cut the 8.5 in wide area.
    EXPECT_EQ(store.GetIntOption("PIXELS_PER_LINE"), s.geometry.pixelsPerLine);
    // At 300 dpi, 8 in is 2400 px. The 25.4 mm left edge is 300 px, and 0 to 279.4 mm, with the
    // top never set, is 3300 lines.
    EXPECT_EQ(2400, s.geometry.pixelsPerLine);
    EXPECT_EQ(300, s.geometry.offsetX);
    EXPECT_EQ(3300, s.geometry.lines);

    // A value of its own: later option changes are the next scan's.
    store.SetIntOption("CURRENTDPI", 600);
    store.SetStringOption("USERNAME", "other");
    EXPECT_EQ(300, s.dpi);
    EXPECT_EQ("scan", s.userName);

    // Values never set read as nothing.
    FlatFileReader empty;
    const ScanSettings none = settingsFromOptions(empty);
    EXPECT_FALSE(none.usb);
    EXPECT_EQ(0, none.dpi);
    EXPECT_EQ("", none.userName);
    // With no dpi, the geometry falls to the all-zero result of the no-resolution case above.
    EXPECT_EQ(0, none.geometry.pixelsPerLine);
}

}  // namespace
