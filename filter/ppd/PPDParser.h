// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_PPD_PPDPARSER_H
#define FILTER_PPD_PPDPARSER_H

#include <list>
#include <map>
#include <string>
#include <vector>

#include "filter/Types.h"
#include "filter/ppd/Parser.h"

// Turns the facts a Parser learned from the printer into the name/value table
// the writers print: PPD default keywords for an auto-configuration request,
// the four CUPS marker attributes for a supply report.
class PPDParser {
public:
    typedef std::map<std::string, std::string> OutputMap;
    typedef std::map<int, std::string> OptionMap;
    typedef int (PPDParser::*RequestHandler)(Parser *, OutputMap &);

    PPDParser();
    virtual ~PPDParser();

    int createData(RequestType type, Parser *parser, OutputMap &out);

    int getInstallableOptions(Parser *parser, OutputMap &out);
    int getSupply(Parser *parser, OutputMap &out);
    int getDuplexOptions(Parser *parser, OutputMap &out);

    int setPPDDefaultOption(const OptionMap &found, const OptionMap &ppdMap, OutputMap &out);
    int setInputOption(const OptionMap &found, OutputMap &out);
    int setOutputOption(const OptionMap &found, OutputMap &out);
    int setFinishingUnitOption(const OptionMap &found, OutputMap &out);
    int setResolutionOption(const OptionMap &found, OutputMap &out);
    int setDuplexerOption(int value, OutputMap &out);
    int setFlashOption(int value, OutputMap &out);
    int setA3DeviceType(int value, OutputMap &out);
    int setColorDeviceType(int value, OutputMap &out);

    int setSupplyInfo(std::list<supplyInfo_ *> supplies, OutputMap &out);

    // A device string made safe for a CUPS filter message: control characters
    // (CR, LF, NUL, ...) are removed.
    static std::string sanitizeDeviceText(const std::string &text);

    // One entry of marker-names: the name quoted so that cupsd stores it
    // unchanged, quotes and backslashes included.
    static std::string quoteSupplyName(const std::string &name);

    // The printer-state-reasons changes of the last supply report, each a
    // keyword with "+" (set) or "-" (clear) in front; empty after any other
    // request.
    const std::vector<std::string> &getSupplyStates() const { return supplyStates; }

    // Level of a supply whose capacity is not known.
    static constexpr long long LEVEL_UNKNOWN = -1;

    // Supplies grouped by the state reasons that warn about them.
    enum SupplyGroup {
        SUPPLY_GROUP_TONER = 0,
        SUPPLY_GROUP_DRUM = 1,
        SUPPLY_GROUP_MARKER_SUPPLY = 2,
        SUPPLY_GROUP_WASTE = 3,
        SUPPLY_GROUP_COUNT = 4
    };
    static int supplyStateGroup(const supplyInfo_ &supply);

protected:
    // The running system as the marker levels need it; a seam for tests.
    virtual int currentOSDetails(SysOSType &osType, int &major, int &minor);

private:
    void createRequestTypeMap();
    void createCupsSpecificInfoMap();
    void createCUPSSupplyTypeMap();
    void createCUPSColorMap();
    void createDeviceConfigurationMap();
    void createInputMap();
    void createOutputMap();
    void createFinishingUnitMap();
    void createResolutionMap();
    void createDuplexerMap();
    void createFlashMap();
    void createA3Map();
    void createColorMap();

    int setBooleanOption(const OptionMap &ppdMap, int value, OutputMap &out);
    static void noteSupplyState(int group, long long remaining, long long *lowest);

    std::map<RequestType, RequestHandler> requestTypeMap;
    OptionMap inputMap;
    OptionMap outputMap;
    OptionMap duplexerMap;
    OptionMap flashMap;
    OptionMap a3Map;
    OptionMap colorMap;
    OptionMap finishingUnitMap;
    OptionMap resolutionMap;
    OptionMap cupsSupplyTypeMap;
    OptionMap cupsColorMap;
    int lastDataStream;
    std::vector<std::string> supplyStates;
};

#endif
