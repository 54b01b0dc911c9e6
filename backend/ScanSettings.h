// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// What one scan is asked to do: the front end's choices (resolution, area,
// mode, source, imaging values, names), read once from the handle's option
// values when the scan starts and handed down to the command sets, the
// network job and the image stages. Below the option code nothing reads a
// scan setting by its store key; the store keeps what the feature file and
// the configuration say about the model, and the device's lists.
#ifndef TESSEL_BACKEND_SCANSETTINGS_H
#define TESSEL_BACKEND_SCANSETTINGS_H

#include <optional>
#include <string>

class ConfigReader;

// The scan area in millimetres from the top left corner of the glass.
struct ScanArea {
    double tlx = 0.0;
    double tly = 0.0;
    double brx = 0.0;
    double bry = 0.0;
};

// The area in pixels at the scan's resolution, as the commands carry it.
struct ScanGeometry {
    int offsetX = 0;
    int offsetY = 0;
    int pixelsPerLine = 0;  // the width from the left corner, within the source's width limit
    int lines = 0;
    int width = 0;   // the width from the glass's left edge
    int height = 0;  // the height from the glass's top edge
    int bytesPerLine = 0;
};

// What a model says about the area a USB scan may cover.
struct GeometryLimits {
    bool floorBox = false;           // box kind 1 cuts partial pixels off, others round them
    double flatbedWidthLimit = 0.0;  // inches
    double adfWidthLimit = 0.0;      // inches
};

struct ScanSettings {
    bool usb = false;
    int dpi = 0;
    ScanArea area;
    ScanGeometry geometry;
    int colorDepth = 0;  // 0 line art, 1 grey, 2 colour
    int source = 0;      // 0 flatbed, 1 feeder
    int exSource = 0;    // the Quor scan source code
    int documentSource = 0;
    int originalSize = 0;  // index into the page list of the source
    int orientation = 0;
    int duplex = 0;  // 1: both sides
    int compression = 0;
    int compressionLevel = 0;
    int contentType = 0;
    bool preview = false;
    int brightness = 0;
    int contrast = 0;
    int sharpness = 0;
    int backgroundRemoval = 0;
    int mirrorImage = 0;
    int negativeImage = 0;
    int colorDropout = 0;
    int colorDropoutThreshold = 0;
    int blankPageRemoval = 0;
    int scanNow = 0;
    std::string profileName;
    std::string userName;
    std::string address;  // a network scanner's address as the options give it ("": as found)
};

// Settings the scanner's panel chose (the 500 set's scan-parameters reply):
// they become the option values of the next scan.
struct PanelSettings {
    int dpi = 0;
    int originalSize = 0;
    int colorDepth = 0;  // 1 grey, 2 colour
};

// A geometry value as an int: non-finite values (a zero resolution) give 0,
// everything else is clamped to the int range; the rounded and the floored
// value the same way. Shared by the session's geometry and the store's
// computed keys, so that both round alike.
int geometryToInt(double v);
int roundToInt(double v);
int floorToInt(double v);

// The pixel geometry of a USB scan of `area` at `dpi`. colorDepth decides
// the bytes per line (0 line art: 8 pixels a byte; 2 colour: 3 bytes a
// pixel), source the width limit (0 flatbed, 1 feeder, others none).
ScanGeometry usbGeometry(const ScanArea &area, int dpi, int colorDepth, int source,
                         const GeometryLimits &limits);

// The settings of a scan from the option values in the session's store;
// called by the option code at sane_start only. Values never set read 0.
ScanSettings settingsFromOptions(ConfigReader &options);

#endif
