// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/ScanSettings.h"

#include <climits>
#include <cmath>

#include "backend/config/ConfigReader.h"
#include "backend/config/OptionKeys.h"

namespace {

// Turns a null C string from the store into an empty std::string, so a string option that was
// never set reads "" and no null pointer reaches the std::string constructor.
std::string text(const char *value)
{
    return value != nullptr ? value : "";
}

}  // namespace

// The finiteness test comes first because NaN compares false with both bounds and would otherwise
// reach the cast. The cast truncates toward zero: 3.7 gives 3 and -3.7 gives -3, while 1e12 is
// clamped to INT_MAX.
int geometryToInt(double v)
{
    if (!std::isfinite(v))
        return 0;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

// std::round takes halves away from zero (2.5 gives 3, -2.5 gives -3) before the clamp.
int roundToInt(double v)
{
    return geometryToInt(std::round(v));
}

// std::floor moves toward negative infinity, so 2.9 gives 2 and -0.5 gives -1.
int floorToInt(double v)
{
    return geometryToInt(std::floor(v));
}

ScanGeometry usbGeometry(const ScanArea &area, int dpi, int colorDepth, int source,
                         const GeometryLimits &limits)
{
    // Millimetres are turned into inches first, then into pixels: the
    // order decides where a half pixel rounds to.
    const double d = dpi;
    // With 25.4 mm to the inch at 300 dpi, 110 mm gives 1299.21 pixels and 10 mm gives 118.11.
    auto pixels = [d](double mm) { return mm / MM_PER_INCH * d; };
    ScanGeometry g;
    g.offsetX = roundToInt(pixels(area.tlx));
    g.offsetY = roundToInt(pixels(area.tly));
    // width and height take the bottom-right corner itself, measured from the glass edge, so they
    // include the offset. With tlx 10 and brx 110 at 300 dpi, width is 1299 and offsetX is 118.
    g.width = roundToInt(pixels(area.brx));
    g.height = roundToInt(pixels(area.bry));

    // The span is converted as one difference and not as width minus offset, so it is rounded only
    // once: 100 mm at 300 dpi is 1181.10 pixels.
    const double across = pixels(area.brx - area.tlx);
    const double down = pixels(area.bry - area.tly);
    // A span of 1181.6 pixels gives 1181 with floorBox and 1182 without it.
    g.pixelsPerLine = limits.floorBox ? floorToInt(across) : roundToInt(across);
    if (source == 0 || source == 1) {
        // The limit is in inches. With 8.5 inches at 300 dpi, floor(2550.0) makes 2550 the largest
        // pixelsPerLine, and a 2600-pixel span is cut to that. Any source other than 0 or 1 has no
        // limit, and lines are never limited.
        const double limit = source == 0 ? limits.flatbedWidthLimit : limits.adfWidthLimit;
        const int max = floorToInt(d * limit);
        if (max < g.pixelsPerLine)
            g.pixelsPerLine = max;
    }
    g.lines = limits.floorBox ? floorToInt(down) : roundToInt(down);

    // Bytes come from the raw span `across`, before any rounding. For 1181.10 pixels, colour gives
    // 3543.3 and rounds to 3543, line art gives 147.64 and rounds to 148, and grey (1) keeps the
    // pixel count, 1181.
    double bytes = across;
    if (colorDepth == 2)
        bytes *= 3;
    else if (colorDepth == 0)
        bytes /= 8;
    g.bytesPerLine = roundToInt(bytes);
    return g;
}

ScanSettings settingsFromOptions(ConfigReader &options)
{
    // Each value is read once from the store. A key that was never set leaves its field at 0, or
    // at "" for the two names.
    ScanSettings s;
    // Only a CONNECTION value of exactly 1 counts as USB; any other value is treated as a network
    // scanner.
    s.usb = options.GetIntOption(key::CONNECTION) == 1;
    s.dpi = options.GetIntOption(key::CURRENTDPI);
    s.area.tlx = options.GetDoubleOption(key::CURRENTTLX);
    s.area.tly = options.GetDoubleOption(key::CURRENTTLY);
    s.area.brx = options.GetDoubleOption(key::CURRENTBRX);
    s.area.bry = options.GetDoubleOption(key::CURRENTBRY);
    // The store computes these from the values above (for USB; a network
    // page's size comes with the page).
    s.geometry.offsetX = options.GetIntOption(key::SCANOFFSETX);
    s.geometry.offsetY = options.GetIntOption(key::SCANOFFSETY);
    s.geometry.pixelsPerLine = options.GetIntOption(key::PIXELS_PER_LINE);
    s.geometry.lines = options.GetIntOption(key::LINES);
    s.geometry.width = options.GetIntOption(key::SCANWIDTH);
    s.geometry.height = options.GetIntOption(key::SCANHEIGHT);
    s.geometry.bytesPerLine = options.GetIntOption(key::BYTES_PER_LINE);
    s.colorDepth = options.GetIntOption(key::COLORDEPTH);
    s.source = options.GetIntOption(key::SCAN_SOURCE);
    s.exSource = options.GetIntOption(key::EXSCANSOURCE);
    s.documentSource = options.GetIntOption(key::DOCUMENTSOURCE);
    s.originalSize = options.GetIntOption(key::ORIGINALSIZE);
    s.orientation = options.GetIntOption(key::ORIENTATION);
    s.duplex = options.GetIntOption(key::SCANBOTHSIDES);
    s.compression = options.GetIntOption(key::COMPRESSION);
    s.compressionLevel = options.GetIntOption(key::COMPRESSIONLEVEL);
    s.contentType = options.GetIntOption(key::CONTENTTYPE);
    // Any nonzero store value turns preview on, not just 1.
    s.preview = options.GetIntOption(key::PREVIEW) != 0;
    s.brightness = options.GetIntOption(key::BRIGHTNESS);
    s.contrast = options.GetIntOption(key::CONTRAST);
    s.sharpness = options.GetIntOption(key::SHARPNESS);
    s.backgroundRemoval = options.GetIntOption(key::BKGREMOVAL);
    s.mirrorImage = options.GetIntOption(key::MIRRORIMAGE);
    s.negativeImage = options.GetIntOption(key::NEGATIVEIMAGE);
    s.colorDropout = options.GetIntOption(key::COLORDROPOUT);
    s.colorDropoutThreshold = options.GetIntOption(key::COLORDROPOUTTHRESHOLD);
    s.blankPageRemoval = options.GetIntOption(key::BLANKPAGEREMOVAL);
    s.scanNow = options.GetIntOption(key::SCAN_NOW);
    // Both names go through text() because the store can hand back null for a string that was
    // never set.
    s.profileName = text(options.GetStringOption(key::PROFILENAME));
    s.userName = text(options.GetStringOption(key::USERNAME));
    return s;
}
