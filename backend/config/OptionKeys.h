// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_CONFIG_OPTIONKEYS_H
#define TESSEL_BACKEND_CONFIG_OPTIONKEYS_H

// The names of the values in the backend's stores (a session's ConfigReader,
// the page descriptions of ParseNetworkScanData): the feature files, the
// scanner's replies and the option layer all meet on these. Code names a
// value only through these constants, so that a misspelt name does not
// compile instead of silently reading 0. Each constant's text is its own
// name (scripts/check-option-keys.sh checks both rules).
namespace key {
// Each array is an inline constexpr variable: one object shared by every translation unit that
// includes this header, usable in constant expressions, and sized with its terminating NUL, so
// sizeof(ADFDPILIMIT) is 12. The constants stand in byte order of their texts, with an underscore
// sorting after the capitals, so SCAN_NOW follows SCANWIDTH.
inline constexpr char ADFDPILIMIT[] = "ADFDPILIMIT";
inline constexpr char ADFHEIGHTLIMIT[] = "ADFHEIGHTLIMIT";
inline constexpr char ADFHEIGHTMINLIMIT[] = "ADFHEIGHTMINLIMIT";
inline constexpr char ADFORGPAGELIST[] = "ADFORGPAGELIST";
inline constexpr char ADFPAGELIST[] = "ADFPAGELIST";
inline constexpr char ADFPREVIEW[] = "ADFPREVIEW";
inline constexpr char ADFSIDEFLIP[] = "ADFSIDEFLIP";
inline constexpr char ADFWIDTHLIMIT[] = "ADFWIDTHLIMIT";
inline constexpr char ADFWIDTHMINLIMIT[] = "ADFWIDTHMINLIMIT";
inline constexpr char ALIGNMENTCOLOR[] = "ALIGNMENTCOLOR";
inline constexpr char ALIGNMENTGRAY[] = "ALIGNMENTGRAY";
// The text ends in a lowercase l, as the name does. Store lookups compare bytes exactly, so a
// feature-file key BACKGROUNDREMOVAL in all capitals is a different key from this one.
inline constexpr char BACKGROUNDREMOVAl[] = "BACKGROUNDREMOVAl";
inline constexpr char BEGINPAGEHEIGHT[] = "BEGINPAGEHEIGHT";
inline constexpr char BEGINPAGEWIDTH[] = "BEGINPAGEWIDTH";
inline constexpr char BGRTORGB[] = "BGRTORGB";
inline constexpr char BINARY[] = "BINARY";
// As a SetListOptions name this takes three ints (min, max, quant), as BRIGHTNESS, CONTRAST and
// COLORDROPOUTTHRESHOLD do. GetListOptions returns the address of a slot holding that range's
// address.
inline constexpr char BKGREMOVAL[] = "BKGREMOVAL";
inline constexpr char BLANKPAGEREMOVAL[] = "BLANKPAGEREMOVAL";
inline constexpr char BLANKPAGEREMOVALSUPPORT[] = "BLANKPAGEREMOVALSUPPORT";
inline constexpr char BOXKIND[] = "BOXKIND";
inline constexpr char BPP[] = "BPP";
// An integer BRIGHTNESS from a model file must lie in -2..9, and CONTRAST in -2..5, or the file is
// refused. These bounds are separate from the range handed to SANE through SetListOptions.
inline constexpr char BRIGHTNESS[] = "BRIGHTNESS";
inline constexpr char BYTES_PER_LINE[] = "BYTES_PER_LINE";
inline constexpr char CODESET[] = "CODESET";
inline constexpr char COLORBALANCE[] = "COLORBALANCE";
inline constexpr char COLORCORRECT[] = "COLORCORRECT";
// A model file may give only 0, 1 or 2 here.
inline constexpr char COLORDEPTH[] = "COLORDEPTH";
inline constexpr char COLORDEPTH_LIST[] = "COLORDEPTH_LIST";
inline constexpr char COLORDROPOUT[] = "COLORDROPOUT";
inline constexpr char COLORDROPOUTSUPPORT[] = "COLORDROPOUTSUPPORT";
inline constexpr char COLORDROPOUTTHRESHOLD[] = "COLORDROPOUTTHRESHOLD";
inline constexpr char COLORLUT[] = "COLORLUT";
inline constexpr char COLORSATURATION[] = "COLORSATURATION";
// When a model file gives this key, it must be one of 326, 401, 402, 500 or 600.
inline constexpr char COMMANDVERSION[] = "COMMANDVERSION";
inline constexpr char COMPRESSION[] = "COMPRESSION";
// Checked against 0..100 when read from [INTEGERS]: 100 passes and 101 refuses the file.
inline constexpr char COMPRESSIONLEVEL[] = "COMPRESSIONLEVEL";
inline constexpr char COMPRESSIONTECH[] = "COMPRESSIONTECH";
inline constexpr char COMPRESSIONTYPE[] = "COMPRESSIONTYPE";
// The computed geometry keys answer only while this holds 1, a USB session; for any other value
// GetComputedOption gives 0.
inline constexpr char CONNECTION[] = "CONNECTION";
inline constexpr char CONTENTSOURCESUPPORT[] = "CONTENTSOURCESUPPORT";
inline constexpr char CONTENTTYPE[] = "CONTENTTYPE";
inline constexpr char CONTRAST[] = "CONTRAST";
// The four corner keys are millimetres, checked against 0..431.8, which is 17 in × 25.4.
inline constexpr char CURRENTBRX[] = "CURRENTBRX";
inline constexpr char CURRENTBRY[] = "CURRENTBRY";
// Refused outside 75..1200 when read as an integer from a model file, the same range as
// ADFDPILIMIT.
inline constexpr char CURRENTDPI[] = "CURRENTDPI";
inline constexpr char CURRENTTLX[] = "CURRENTTLX";
inline constexpr char CURRENTTLY[] = "CURRENTTLY";
inline constexpr char DESCREEN[] = "DESCREEN";
inline constexpr char DISPLAYBINARY[] = "DISPLAYBINARY";
inline constexpr char DOCUMENTSOURCE[] = "DOCUMENTSOURCE";
inline constexpr char DUPLEX_SUPPORT[] = "DUPLEX_SUPPORT";
inline constexpr char ENABLE_NPA[] = "ENABLE_NPA";
inline constexpr char EXSCANSOURCE[] = "EXSCANSOURCE";
inline constexpr char FAMILYID[] = "FAMILYID";
inline constexpr char FBORGPAGELIST[] = "FBORGPAGELIST";
inline constexpr char FBPAGELIST[] = "FBPAGELIST";
inline constexpr char FLATBEDHEIGHTLIMIT[] = "FLATBEDHEIGHTLIMIT";
inline constexpr char FLATBEDHEIGHTMINLIMIT[] = "FLATBEDHEIGHTMINLIMIT";
inline constexpr char FLATBEDSIDEFLIP[] = "FLATBEDSIDEFLIP";
inline constexpr char FLATBEDWIDTHLIMIT[] = "FLATBEDWIDTHLIMIT";
inline constexpr char FLATBEDWIDTHMINLIMIT[] = "FLATBEDWIDTHMINLIMIT";
inline constexpr char FORMAT[] = "FORMAT";
inline constexpr char GRAYLUT[] = "GRAYLUT";
inline constexpr char HORIZONTALDPI[] = "HORIZONTALDPI";
inline constexpr char IMAGEPROCESSINGSUPPORT[] = "IMAGEPROCESSINGSUPPORT";
inline constexpr char IPADDRESS[] = "IPADDRESS";
inline constexpr char ISDBRIGHTNESS[] = "ISDBRIGHTNESS";
inline constexpr char ISDCONTRAST[] = "ISDCONTRAST";
inline constexpr char LINES[] = "LINES";
inline constexpr char MAJORVERSION[] = "MAJORVERSION";
inline constexpr char MINORVERSION[] = "MINORVERSION";
inline constexpr char MIRRORIMAGE[] = "MIRRORIMAGE";
inline constexpr char MIRRORIMAGESUPPORT[] = "MIRRORIMAGESUPPORT";
inline constexpr char MODE_[] = "MODE_";
inline constexpr char NEGATIVEIMAGE[] = "NEGATIVEIMAGE";
inline constexpr char NEGATIVEIMAGESUPPORT[] = "NEGATIVEIMAGESUPPORT";
inline constexpr char NO_CUSTOM_SCANSIZES[] = "NO_CUSTOM_SCANSIZES";
inline constexpr char ORIENTATION[] = "ORIENTATION";
inline constexpr char ORIGINALDOCUMENTSUPPORT[] = "ORIGINALDOCUMENTSUPPORT";
inline constexpr char ORIGINALSIZE[] = "ORIGINALSIZE";
inline constexpr char ORIGINALTYPE_LIST[] = "ORIGINALTYPE_LIST";
inline constexpr char PAPERLENGTH_[] = "PAPERLENGTH_";
inline constexpr char PAPERLENGTH_LIST[] = "PAPERLENGTH_LIST";
inline constexpr char PAPERNAMELENGTH_[] = "PAPERNAMELENGTH_";
inline constexpr char PAPERNAMELENGTH_LIST[] = "PAPERNAMELENGTH_LIST";
inline constexpr char PAPERSIZENAME_[] = "PAPERSIZENAME_";
inline constexpr char PAPERSIZENAME_LIST[] = "PAPERSIZENAME_LIST";
inline constexpr char PAPERWIDTH_[] = "PAPERWIDTH_";
inline constexpr char PAPERWIDTH_LIST[] = "PAPERWIDTH_LIST";
inline constexpr char PIXELS_PER_LINE[] = "PIXELS_PER_LINE";
inline constexpr char PREVIEW[] = "PREVIEW";
// Like USERNAME, refused when longer than 49 bytes; a 49-byte name passes.
inline constexpr char PROFILENAME[] = "PROFILENAME";
inline constexpr char PSSDBRIGHTNESS[] = "PSSDBRIGHTNESS";
inline constexpr char PSSDCONTRAST[] = "PSSDCONTRAST";
inline constexpr char READ_STATUS_DISPLAY_FLAG[] = "READ_STATUS_DISPLAY_FLAG";
inline constexpr char RESOLUTIONS[] = "RESOLUTIONS";
inline constexpr char RESOLUTIONS_[] = "RESOLUTIONS_";
// Its text is RESOLUTIONS_ followed by the digit 0.
inline constexpr char RESOLUTIONS_0[] = "RESOLUTIONS_0";
inline constexpr char RESOLUTIONS_LIST[] = "RESOLUTIONS_LIST";
inline constexpr char SCANBARID[] = "SCANBARID";
inline constexpr char SCANBOTHSIDES[] = "SCANBOTHSIDES";
inline constexpr char SCANHEIGHT[] = "SCANHEIGHT";
inline constexpr char SCANNERTYPE[] = "SCANNERTYPE";
inline constexpr char SCANOFFSETX[] = "SCANOFFSETX";
inline constexpr char SCANOFFSETY[] = "SCANOFFSETY";
// As a SetListOptions name, values[0] points to count ints read as (horizontal, vertical) pairs.
// GetListOptions gives a slot that the caller dereferences once to reach the word list.
inline constexpr char SCANRESOLUTION[] = "SCANRESOLUTION";
inline constexpr char SCANWIDTH[] = "SCANWIDTH";
inline constexpr char SCAN_NOW[] = "SCAN_NOW";
inline constexpr char SCAN_SOURCE[] = "SCAN_SOURCE";
inline constexpr char SCFUNC[] = "SCFUNC";
inline constexpr char SCLIB[] = "SCLIB";
inline constexpr char SHARPNESS[] = "SHARPNESS";
inline constexpr char SOURCETYPE_[] = "SOURCETYPE_";
inline constexpr char SOURCETYPE_LIST[] = "SOURCETYPE_LIST";
// A path longer than 4095 bytes makes the model file unusable; exactly 4095 passes.
inline constexpr char TEMPDIRECTORY[] = "TEMPDIRECTORY";
inline constexpr char TEMPSUPPORT[] = "TEMPSUPPORT";
inline constexpr char USB_CONSUME_FLAG[] = "USB_CONSUME_FLAG";
inline constexpr char USB_MULTIPAGE_FLAG[] = "USB_MULTIPAGE_FLAG";
inline constexpr char USB_OLD_LASER_FLAG[] = "USB_OLD_LASER_FLAG";
inline constexpr char USB_RESET_FLAG[] = "USB_RESET_FLAG";
inline constexpr char USERNAME[] = "USERNAME";
inline constexpr char VERTICALDPI[] = "VERTICALDPI";
}  // namespace key

#endif
