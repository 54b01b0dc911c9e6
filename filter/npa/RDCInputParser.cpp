#include "filter/npa/RDCInputParser.h"

#include "filter/log/Logger.h"

RDCInputParser::RDCInputParser() {}

RDCInputParser::~RDCInputParser() {}

int RDCInputParser::parseData(Data* reply, CommandID id)
{
    Logger log("RDCInputParser", "parseData");
    const int result = NPAContainerParser::parseData(reply, id);
    if (result != NPA_PARSE_OK) {
        return result;
    }
    clearData();
    return finishWalk(ParseRDCforInputBin("1", treeStart(), 0, 0));
}

int RDCInputParser::ParseRDCforInputBin(std::string path, const unsigned char* cursor,
                                        int trayIndex, int entryIndex)
{
    Logger log("RDCInputParser", "ParseRDCforInputBin");
    if (cursor == nullptr) {
        return NPA_CONTAINER_NO_DATA;
    }
    try {
        DepthGuard depth(*this);
        int count = 0;
        GetNoOfElement(cursor, count);
        int deviceId = 0;
        for (int i = 0; i < count; ++i) {
            unsigned char identifier = 0;
            unsigned char type = 0;
            GetItemInfo(cursor, identifier, type);
            const std::string childPath = path + "." + std::to_string(identifier);
            const std::string entry =
                "1.2.1." + std::to_string(trayIndex) + ".5." + std::to_string(entryIndex);

            if (type == DATATYPE_CONTAINER) {
                if (childPath == "1.2" || childPath.find("1.2.1") != std::string::npos) {
                    if (childPath == "1.2.1." + std::to_string(trayIndex + 1)) {
                        ++trayIndex;
                    }
                    if (childPath == "1.2.1." + std::to_string(trayIndex) + ".5." +
                                         std::to_string(entryIndex + 1)) {
                        ++entryIndex;
                    }
                    const int result = ParseRDCforInputBin(childPath, cursor, trayIndex, entryIndex);
                    if (result != NPA_PARSE_OK) {
                        return result;
                    }
                }
                ParseContainerInfo(cursor);
            } else if (type == DATATYPE_INTEGER) {
                int value = 0;
                ParseIntegerInfo(cursor, value);
                if (childPath == entry + ".1.1" &&
                    ((value >= 1 && value <= 5) || (value >= 0x80 && value <= 0x84))) {
                    trays.insert(std::make_pair(value, std::string()));
                    log.Log("Parsed Input Tray ID. DeviceID =0x%02x", value);
                    deviceId = value;
                }
            } else if (type == DATATYPE_STRING) {
                std::string text;
                ParseStringInformation(cursor, text);
                if (childPath == entry + ".1.3") {
                    trays[deviceId] = text;
                    log.Log("Parsed Input Tray. DeviceID =0x%02x, Value =%s", deviceId, text.c_str());
                }
            } else {
                ParseUnknownDataType(cursor);
            }
        }
    } catch (const std::exception& e) {
        log.Log("Walk of %s stopped: %s", path.c_str(), e.what());
        return NPA_CONTAINER_WALK_ERROR;
    }
    return NPA_PARSE_OK;
}

int RDCInputParser::getTrays(std::map<int, std::string>& out)
{
    if (!trays.empty()) {
        out = trays;
    }
    return status;
}

int RDCInputParser::clearData()
{
    trays.clear();
    return 0;
}
