// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/ppd/PPDParser.h"

#include <cstdint>
#include <exception>

#include "filter/log/Logger.h"
#include "filter/log/Utility.h"
#include "filter/ppd/PPDConstants.h"

namespace {

// Joins the entries of each marker list; the n-th entry of names, levels, types and colors always
// describes the same supply.
const char SUPPLY_SEPARATOR = ',';
// A marker name is wrapped as '"name"' so that CUPS keeps blanks and commas
// inside it.
const char *const SUPPLY_NAME_OPENER = "'\"";
const char *const SUPPLY_NAME_CLOSER = "\"'";

// Levels at or below which a supply warning is raised.
const long long SUPPLY_LOW_PERCENT = 5;
const long long SUPPLY_EMPTY_PERCENT = 1;

// Builds the PPD default keyword, e.g. "OptTray2" gives "DefaultOptTray2".
std::string keywordFor(const std::string &name)
{
    return std::string(PPD_DEFAULT_NAME) + name;
}

}  // namespace

// lastDataStream stays -1 until a parser reports a data stream; every lookup table is filled here,
// so any handler can run right after construction.
PPDParser::PPDParser() : lastDataStream(-1)
{
    createRequestTypeMap();
    createCupsSpecificInfoMap();
    createDeviceConfigurationMap();
}

PPDParser::~PPDParser() {}

// createData dispatches through this table; a request type not listed here makes createData return
// -1 without calling a parser.
void PPDParser::createRequestTypeMap()
{
    requestTypeMap[REQUEST_SUPPLY] = &PPDParser::getSupply;
    requestTypeMap[REQUEST_INSTALLABLE_OPTIONS] = &PPDParser::getInstallableOptions;
    requestTypeMap[REQUEST_DUPLEX_OPTIONS] = &PPDParser::getDuplexOptions;
}

void PPDParser::createCupsSpecificInfoMap()
{
    createCUPSSupplyTypeMap();
    createCUPSColorMap();
}

void PPDParser::createCUPSSupplyTypeMap()
{
    cupsSupplyTypeMap[NPA_TONER_MICR_SUPPLYTYPE] = CUPS_TONER_SUPPLY_MARKERTYPE;
    cupsSupplyTypeMap[NPA_TONER_REGULAR_SUPPLYTYPE] = CUPS_TONER_SUPPLY_MARKERTYPE;
    cupsSupplyTypeMap[NPA_TONER_SPECIAL_SUPPLYTYPE] = CUPS_TONER_SUPPLY_MARKERTYPE;
    cupsSupplyTypeMap[NPA_PC_DRUM_SUPPLYTYPE] = CUPS_PHOTOCONDUCTOR_SUPPLY_MARKERTYPE;
    cupsSupplyTypeMap[NPA_FUSER_SUPPLYTYPE] = CUPS_FUSER_SUPPLY_MARKERTYPE;
    cupsSupplyTypeMap[NPA_INK_SUPPLYTYPE] = CUPS_INK_SUPPLY_MARKERTYPE;
    cupsSupplyTypeMap[NPA_OTHER_SUPPLYTYPE] = CUPS_OTHER_SUPPLY_MARKERTYPE;
}

void PPDParser::createCUPSColorMap()
{
    cupsColorMap[NPA_TONER_BLACK_FIXEDID] = CUPS_SUPPLY_BLACK;
    cupsColorMap[NPA_TONER_CYAN_FIXEDID] = CUPS_SUPPLY_CYAN;
    cupsColorMap[NPA_TONER_MAGENTA_FIXEDID] = CUPS_SUPPLY_MAGENTA;
    cupsColorMap[NPA_TONER_YELLOW_FIXEDID] = CUPS_SUPPLY_YELLOW;
    cupsColorMap[NPA_DRUM_BLACK_FIXEDID] = CUPS_SUPPLY_BLACK;
    cupsColorMap[NPA_DRUM_CYAN_FIXEDID] = CUPS_SUPPLY_CYAN;
    cupsColorMap[NPA_DRUM_MAGENTA_FIXEDID] = CUPS_SUPPLY_MAGENTA;
    cupsColorMap[NPA_DRUM_YELLOW_FIXEDID] = CUPS_SUPPLY_YELLOW;
    cupsColorMap[NPA_INK_MONO_BLACK_FIXEDID] = CUPS_SUPPLY_BLACK;
    cupsColorMap[NPA_INK_COLOR_CYAN_FIXEDID] = CUPS_SUPPLY_CYAN;
    cupsColorMap[NPA_INK_COLOR_MAGENTA_FIXEDID] = CUPS_SUPPLY_MAGENTA;
    cupsColorMap[NPA_INK_COLOR_YELLOW_FIXEDID] = CUPS_SUPPLY_YELLOW;
    cupsColorMap[NPA_INK_PHOTO_BLACK_FIXEDID] = CUPS_SUPPLY_BLACK;
    cupsColorMap[NPA_INK_PHOTO_MAGENTA_FIXEDID] = CUPS_SUPPLY_MAGENTA;
    cupsColorMap[NPA_INK_PHOTO_CYAN_FIXEDID] = CUPS_SUPPLY_CYAN;
}

void PPDParser::createDeviceConfigurationMap()
{
    createInputMap();
    createOutputMap();
    createFinishingUnitMap();
    createResolutionMap();
    createDuplexerMap();
    createFlashMap();
    createA3Map();
    createColorMap();
}

void PPDParser::createInputMap()
{
    inputMap[TRAY2_DEVICE_ID] = TRAY2_PPD_NAME;
    inputMap[TRAY3_DEVICE_ID] = TRAY3_PPD_NAME;
    inputMap[TRAY4_DEVICE_ID] = TRAY4_PPD_NAME;
    inputMap[TRAY5_DEVICE_ID] = TRAY5_PPD_NAME;
    inputMap[MANUAL_ENVELOP_DEVICE_ID] = MANUALENVELOPE_PPD;
    inputMap[MANUAL_FEEDER_ID] = MANUAL_FEEDER_PPD;
    inputMap[MPFEEDER_DEVICE_ID] = MULTIPURPOSE_PPD_FEEDER;
}

void PPDParser::createOutputMap()
{
    outputMap[BIN1_DEVICE_ID] = BIN1_PPD_NAME;
    outputMap[BIN2_DEVICE_ID] = BIN2_PPD_NAME;
    outputMap[BIN3_DEVICE_ID] = BIN3_PPD_NAME;
    outputMap[BIN4_DEVICE_ID] = BIN4_PPD_NAME;
    outputMap[BIN5_DEVICE_ID] = BIN5_PPD_NAME;
    outputMap[BIN6_DEVICE_ID] = BIN6_PPD_NAME;
    outputMap[BIN7_DEVICE_ID] = BIN7_PPD_NAME;
    outputMap[BIN8_DEVICE_ID] = BIN8_PPD_NAME;
    outputMap[BIN9_DEVICE_ID] = BIN9_PPD_NAME;
    outputMap[BIN10_DEVICE_ID] = BIN10_PPD_NAME;
    outputMap[BIN11_DEVICE_ID] = BIN11_PPD_NAME;
    outputMap[BIN12_DEVICE_ID] = BIN12_PPD_NAME;
    outputMap[BIN13_DEVICE_ID] = BIN13_PPD_NAME;
    outputMap[BIN14_DEVICE_ID] = BIN14_PPD_NAME;
    outputMap[BIN15_DEVICE_ID] = BIN15_PPD_NAME;
}

void PPDParser::createFinishingUnitMap()
{
    finishingUnitMap[STAPPLE_DEVICE_ID] = STAPLE_PPD_NAME;
    finishingUnitMap[FOLD_DEVICE_ID] = FOLD_PPD_NAME;
    finishingUnitMap[HOLEPUNCH_DEVICE_ID] = HOLEPUNCH_PPD_NAME;
    finishingUnitMap[OFFSET_DEVICE_ID] = OFFSET_PPD_NAME;
}

void PPDParser::createResolutionMap()
{
    resolutionMap[RES_2400IQ_DEVICE_ID] = RES_2400IQ_PPD_NAME;
    resolutionMap[RES_4800CQ_DEVICE_ID] = RES_4800CQ_PPD_NAME;
    resolutionMap[RES_1200DPI_DEVICE_ID] = RES_1200DPI_PPD_NAME;
    resolutionMap[RES_600DPI_DEVICE_ID] = RES_600DPI_PPD_NAME;
    resolutionMap[RES_1200IQ_DEVICE_ID] = RES_1200IQ_PPD_NAME;
}

void PPDParser::createDuplexerMap()
{
    duplexerMap[0] = DUPLEXER_PPD_NAME;
}
void PPDParser::createFlashMap()
{
    flashMap[0] = FLASH_PPD_NAME;
}
void PPDParser::createA3Map()
{
    a3Map[0] = A3_PPD_NAME;
}
void PPDParser::createColorMap()
{
    colorMap[0] = COLOR_PPD_NAME;
}

int PPDParser::createData(RequestType type, Parser *parser, OutputMap &out)
{
    Logger logger("PPDParser", "createData");
    // Cleared before dispatch, so the states describe only a supply request made in this call and
    // stay empty after any other request.
    supplyStates.clear();
    std::map<RequestType, RequestHandler>::const_iterator it = requestTypeMap.find(type);
    if (it == requestTypeMap.end())
        return -1;
    logger.Log("Type =%d found in RequestType", static_cast<int>(type));
    try {
        // Any exception a handler lets through is turned into -1.
        return (this->*(it->second))(parser, out);
    } catch (...) {
        return -1;
    }
}

// The result is that of the last tray, bin or finisher keyword step that ran; the boolean and
// resolution steps never change it. If getTrays fails and neither bins nor finishers are read, -1
// comes back even when boolean keywords were written to out.
int PPDParser::getInstallableOptions(Parser *parser, OutputMap &out)
{
    Logger logger("PPDParser", "getInstallableOptions");
    if (parser == nullptr)
        return -1;

    int result = -1;
    try {
        OptionMap trays, bins, finishers, resolutions;
        int duplex = 0, flash = 0, deviceType = 0, color = 0, dataStream = 0;

        // A keyword is written only from a reply that was read: a getter
        // that did not get one (nothing parsed, a broken reply) leaves its
        // keywords out, rather than reporting everything as not installed.
        if (parser->getTrays(trays) != PARSER_OK)
            result = -1;
        else
            result = setInputOption(trays, out);
        logger.Log("Input Tray map size = %d", static_cast<int>(trays.size()));

        if (parser->getBins(bins) == PARSER_OK)
            result = setOutputOption(bins, out);
        logger.Log("Output Bin map size = %d", static_cast<int>(bins.size()));

        if (parser->getFinishers(finishers) == PARSER_OK)
            result = setFinishingUnitOption(finishers, out);
        logger.Log("Device Unit map size = %d", static_cast<int>(finishers.size()));

        if (parser->getDuplex(duplex) == PARSER_OK)
            setDuplexerOption(duplex, out);
        if (parser->getFLash(flash) == PARSER_OK)
            setFlashOption(flash, out);
        if (parser->getDeviceType(deviceType) == PARSER_OK)
            setA3DeviceType(deviceType, out);

        // Stays 0 when the colour fact is not read, and that 0 is what getResolutions then
        // receives.
        int colorForResolutions = 0;
        if (parser->getColorDevice(color) == PARSER_OK) {
            setColorDeviceType(color, out);
            colorForResolutions = color;
        }

        // A failed read falls back to the value from an earlier successful call on this object, or
        // -1 if there was none; a successful read is remembered for later calls.
        if (parser->getDataStream(dataStream) != PARSER_OK)
            dataStream = lastDataStream;
        else
            lastDataStream = dataStream;

        if (parser->getResolutions(resolutions, colorForResolutions, dataStream) == PARSER_OK)
            setResolutionOption(resolutions, out);
    } catch (...) {
        // Keep what was reached so far.
    }
    return result;
}

// Writes nothing and reports success.
int PPDParser::getDuplexOptions(Parser * /*parser*/, OutputMap & /*out*/)
{
    return 0;
}

int PPDParser::getSupply(Parser *parser, OutputMap &out)
{
    Logger logger("PPDParser", "getSupply");
    if (parser == nullptr)
        return -1;
    int result = -1;
    try {
        std::list<supplyInfo_ *> supplies;
        // An empty list leaves result at -1 and writes no marker keys.
        parser->getSupplyInfo(supplies);
        if (!supplies.empty())
            result = setSupplyInfo(supplies, out);
        logger.Log("Supply Map size = %d", static_cast<int>(out.size()));
    } catch (...) {
        return -1;
    }
    return result;
}

// Writes one keyword for every entry of ppdMap, True when found holds that device ID and False
// otherwise; only the keys of found are tested, and IDs missing from ppdMap are ignored. With
// found {2, 131}, inputMap gives DefaultOptTray2=True, DefaultOptMultipurposeFeeder=True and False
// for the other five. Returns -1 only when ppdMap is empty.
int PPDParser::setPPDDefaultOption(const OptionMap &found, const OptionMap &ppdMap, OutputMap &out)
{
    Logger logger("PPDParser", "setPPDDefaultOption");
    int result = -1;
    for (OptionMap::const_iterator it = ppdMap.begin(); it != ppdMap.end(); ++it) {
        std::string keyword = keywordFor(it->second);
        std::string value = found.count(it->first) ? PPD_INSTALLED_NAME : PPD_NOT_INSTALLED_NAME;
        out[keyword] = value;
        logger.Log("PPD Option Name =%s, Value=%s", keyword.c_str(), value.c_str());
        result = 0;
    }
    return result;
}

int PPDParser::setInputOption(const OptionMap &found, OutputMap &out)
{
    try {
        return setPPDDefaultOption(found, inputMap, out);
    } catch (...) {
        return -1;
    }
}

int PPDParser::setOutputOption(const OptionMap &found, OutputMap &out)
{
    try {
        return setPPDDefaultOption(found, outputMap, out);
    } catch (...) {
        return -1;
    }
}

int PPDParser::setFinishingUnitOption(const OptionMap &found, OutputMap &out)
{
    try {
        return setPPDDefaultOption(found, finishingUnitMap, out);
    } catch (...) {
        return -1;
    }
}

int PPDParser::setResolutionOption(const OptionMap &found, OutputMap &out)
{
    try {
        return setPPDDefaultOption(found, resolutionMap, out);
    } catch (...) {
        return -1;
    }
}

// Only 1 means installed; any other known value, such as 0 or 2, writes False for every keyword of
// the map.
int PPDParser::setBooleanOption(const OptionMap &ppdMap, int value, OutputMap &out)
{
    // A fact the printer's reply did not name is not reported: CUPS keeps
    // what the queue had, instead of a guess.
    if (value == -1 || ppdMap.empty())
        return -1;
    for (OptionMap::const_iterator it = ppdMap.begin(); it != ppdMap.end(); ++it)
        out[keywordFor(it->second)] = (value == 1) ? PPD_INSTALLED_NAME : PPD_NOT_INSTALLED_NAME;
    return 0;
}

// An unknown fact (-1) gives no keyword.
int PPDParser::setDuplexerOption(int value, OutputMap &out)
{
    return setBooleanOption(duplexerMap, value, out);
}

int PPDParser::setFlashOption(int value, OutputMap &out)
{
    return setBooleanOption(flashMap, value, out);
}

int PPDParser::setA3DeviceType(int value, OutputMap &out)
{
    return setBooleanOption(a3Map, value, out);
}

int PPDParser::setColorDeviceType(int value, OutputMap &out)
{
    return setBooleanOption(colorMap, value, out);
}

// Bytes from 0x80 up pass unchanged, so multibyte UTF-8 sequences survive; only the C0 controls
// and DEL are dropped.
std::string PPDParser::sanitizeDeviceText(const std::string &text)
{
    std::string clean;
    clean.reserve(text.size());
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f)
            continue;
        clean += static_cast<char>(c);
    }
    return clean;
}

// In the first branch, Black Toner becomes '"Black Toner"' and Tom's becomes '"Tom\'s"'. In the
// second, A"B,C becomes 'A\\"B\\,C', and a single quote in such a name becomes three backslashes
// and the quote.
std::string PPDParser::quoteSupplyName(const std::string &name)
{
    const std::string clean = sanitizeDeviceText(name);
    std::string quoted;
    if (clean.find('"') == std::string::npos) {
        // cupsd takes the option value apart first (the backslashes go),
        // then splits the list, where the double quotes keep blanks and
        // commas inside the name.
        quoted = SUPPLY_NAME_OPENER;
        for (char c : clean) {
            if (c == '\\' || c == '\'')
                quoted += '\\';
            quoted += c;
        }
        quoted += SUPPLY_NAME_CLOSER;
        return quoted;
    }
    // Inside double quotes cupsd knows no escape, so a double quote cannot
    // live there. Such a name goes unquoted into the list, every character
    // that means something to the list split escaped with a backslash, and
    // the whole wrapped in single quotes for the option parser.
    quoted = "'";
    for (char c : clean) {
        if (c == '\\' || c == '\'' || c == '"' || c == ',') {
            quoted += "\\\\";  // one backslash left for the list split
            if (c == '\\' || c == '\'')
                quoted += '\\';
        }
        quoted += c;
    }
    quoted += "'";
    return quoted;
}

// The fixed ID is checked before the type, so the waste toner and hole-punch box fall in the waste
// group whatever their supply type; fuser, ink, other and any unknown type fall in the marker
// supply group.
int PPDParser::supplyStateGroup(const supplyInfo_ &supply)
{
    if (supply.fixedID == NPA_WASTE_TONER_FIXEDID || supply.fixedID == NPA_HOLEPUNCH_BOX_FIXEDID)
        return SUPPLY_GROUP_WASTE;
    switch (supply.supplyType) {
    case NPA_TONER_MICR_SUPPLYTYPE:
    case NPA_TONER_REGULAR_SUPPLYTYPE:
    case NPA_TONER_SPECIAL_SUPPLYTYPE: return SUPPLY_GROUP_TONER;
    case NPA_PC_DRUM_SUPPLYTYPE: return SUPPLY_GROUP_DRUM;
    default: return SUPPLY_GROUP_MARKER_SUPPLY;
    }
}

// Keeps the lowest remaining percentage per group; an unknown level or a group index outside the
// table is ignored.
void PPDParser::noteSupplyState(int group, long long remaining, long long *lowest)
{
    if (remaining == LEVEL_UNKNOWN || group < 0 || group >= SUPPLY_GROUP_COUNT)
        return;
    if (lowest[group] == LEVEL_UNKNOWN || remaining < lowest[group])
        lowest[group] = remaining;
}

int PPDParser::currentOSDetails(SysOSType &osType, int &major, int &minor)
{
    return Utility::getCurrentOSDetails(osType, major, minor);
}

// Builds the four lists in step: a supply that is skipped adds to none of them, so their entries
// stay aligned.
int PPDParser::setSupplyInfo(std::list<supplyInfo_ *> supplies, OutputMap &out)
{
    Logger logger("PPDParser", "setSupplyInfo");
    std::string names, levels, types, colors;

    SysOSType osType = OS_OTHER;
    int major = 0, minor = 0;
    currentOSDetails(osType, major, minor);
    // Only on Darwin with major version 8 is the waste toner level reported as read, not as 100
    // minus it.
    const bool wasteTonerNotInverted = (osType == OS_DARWIN && major == 8);
    supplyStates.clear();
    // Lowest remaining percentage per warning group; unknown until a supply
    // of the group reports a level.
    long long lowest[SUPPLY_GROUP_COUNT];
    for (long long &value : lowest)
        value = LEVEL_UNKNOWN;

    for (std::list<supplyInfo_ *>::const_iterator it = supplies.begin(); it != supplies.end();
         ++it) {
        const supplyInfo_ *supply = *it;
        if (supply == nullptr || supply->fixedID == NPA_EXCLUDED_SUPPLY_FIXEDID)
            continue;
        // A supply type with no CUPS marker type is left out of all four lists and of the
        // warnings.
        OptionMap::const_iterator type = cupsSupplyTypeMap.find(supply->supplyType);
        if (type == cupsSupplyTypeMap.end())
            continue;

        OptionMap::const_iterator color = cupsColorMap.find(supply->fixedID);
        // A fixed ID with no colour entry is reported as black.
        colors += (color != cupsColorMap.end()) ? color->second : std::string(CUPS_SUPPLY_BLACK);
        colors += SUPPLY_SEPARATOR;

        types += (supply->fixedID == NPA_WASTE_TONER_FIXEDID)
                     ? std::string(CUPS_WASTE_TONER_SUPPLY_MARKERTYPE)
                     : type->second;
        types += SUPPLY_SEPARATOR;

        names += quoteSupplyName(supply->name);
        names += SUPPLY_SEPARATOR;

        // 64-bit so that large device units cannot overflow the product.
        // An unknown capacity gives -1, which IPP reads as "unknown"; a level
        // outside the capacity is held to 0..100.
        long long level = LEVEL_UNKNOWN;
        long long remaining = LEVEL_UNKNOWN;
        // With currentLevel 30 and maxCapacity 200, percent is 15; the hole-punch box then reports
        // level 85 while remaining stays 15. Integer division truncates, so 1 of 3 gives 33. A
        // capacity of 0 or below leaves the level at -1 and feeds no warning.
        if (supply->maxCapacity >= 1) {
            long long percent =
                static_cast<long long>(supply->currentLevel) * 100 / supply->maxCapacity;
            if (percent < 0)
                percent = 0;
            if (percent > 100)
                percent = 100;
            // Warnings go by what is left: of a supply, or of the space in a
            // waste container (which is what such a container reports).
            remaining = percent;
            if (supply->fixedID == NPA_HOLEPUNCH_BOX_FIXEDID)
                level = 100 - percent;
            else if (supply->fixedID == NPA_WASTE_TONER_FIXEDID)
                level = wasteTonerNotInverted ? percent : 100 - percent;
            else
                level = percent;
        }
        noteSupplyState(supplyStateGroup(*supply), remaining, lowest);
        levels += std::to_string(level);
        levels += SUPPLY_SEPARATOR;
    }

    // No supply passed the filters: out gets no marker keys and supplyStates stays empty.
    if (names.empty())
        return -1;
    // Drops the trailing separator; every kept supply appended to all four lists, so none of them
    // is empty here.
    names.pop_back();
    levels.pop_back();
    types.pop_back();
    colors.pop_back();

    // Rows are indexed by the SupplyGroup values, so their order must follow the enum.
    static const struct {
        const char *low;
        const char *empty;
    } keywords[SUPPLY_GROUP_COUNT] = {
        {"toner-low-report", "toner-empty-warning"},
        {"opc-near-eol-report", "opc-life-over-warning"},
        {"marker-supply-low-report", "marker-supply-empty-warning"},
        {"waste-receptacle-almost-full-report", "waste-receptacle-full-warning"},
    };
    for (int group = 0; group < SUPPLY_GROUP_COUNT; ++group) {
        if (lowest[group] == LEVEL_UNKNOWN)
            continue;
        // A lowest level of 3 gives "+toner-low-report" and "-toner-empty-warning"; a level of 1
        // or 0 sets both. A group that had no known level gives no state at all.
        supplyStates.push_back((lowest[group] <= SUPPLY_LOW_PERCENT ? "+" : "-") +
                               std::string(keywords[group].low));
        supplyStates.push_back((lowest[group] <= SUPPLY_EMPTY_PERCENT ? "+" : "-") +
                               std::string(keywords[group].empty));
    }

    // Written only once all lists are complete; earlier entries with these names in out are
    // replaced.
    out["marker-names"] = names;
    out["marker-levels"] = levels;
    out["marker-types"] = types;
    out["marker-colors"] = colors;
    logger.Log("SuppleName =%s, SupplyLevel=%s, SupplyType=%s SupplyColor=%s", names.c_str(),
               levels.c_str(), types.c_str(), colors.c_str());
    return 0;
}
