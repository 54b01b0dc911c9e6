#ifndef FILTER_PPD_PPDPARSER_H
#define FILTER_PPD_PPDPARSER_H

#include <list>
#include <map>
#include <string>

#include "filter/Types.h"
#include "filter/ppd/Parser.h"

// Turns the facts a Parser learned from the printer into the name/value table
// the writers print: PPD default keywords for an auto-configuration request,
// the four CUPS marker attributes for a supply report.
class PPDParser {
public:
    typedef std::map<std::string, std::string> OutputMap;
    typedef std::map<int, std::string> OptionMap;
    typedef int (PPDParser::*RequestHandler)(Parser*, OutputMap&);

    PPDParser();
    virtual ~PPDParser();

    int createData(RequestType type, Parser* parser, OutputMap& out);

    int getInstallableOptions(Parser* parser, OutputMap& out);
    int getSupply(Parser* parser, OutputMap& out);
    int getDuplexOptions(Parser* parser, OutputMap& out);

    int setPPDDefaultOption(const OptionMap& found, const OptionMap& ppdMap, OutputMap& out);
    int setInputOption(const OptionMap& found, OutputMap& out);
    int setOutputOption(const OptionMap& found, OutputMap& out);
    int setFinishingUnitOption(const OptionMap& found, OutputMap& out);
    int setResolutionOption(const OptionMap& found, OutputMap& out);
    int setDuplexerOption(int value, OutputMap& out);
    int setFlashOption(int value, OutputMap& out);
    int setA3DeviceType(int value, OutputMap& out);
    int setColorDeviceType(int value, OutputMap& out);

    int setSupplyInfo(std::list<supplyInfo_*> supplies, OutputMap& out);

    // A device string made safe for a CUPS filter message: control characters
    // (CR, LF, NUL, ...) and the characters that would end the quoting of a
    // marker name (quotes, backslash) are removed.
    static std::string sanitizeDeviceText(const std::string& text);

protected:
    // The running system as the marker levels need it; a seam for tests.
    virtual int currentOSDetails(SysOSType& osType, int& major, int& minor);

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

    int setBooleanOption(const OptionMap& ppdMap, int value, int unknownAs, OutputMap& out);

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
};

#endif
