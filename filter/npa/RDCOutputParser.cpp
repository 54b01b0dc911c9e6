#include "filter/npa/RDCOutputParser.h"

#include "filter/log/Logger.h"
#include "filter/npa/NPAConstants.h"

RDCOutputParser::RDCOutputParser() {}

RDCOutputParser::~RDCOutputParser() {}

int RDCOutputParser::parseData(Data* reply, CommandID id)
{
    Logger log("RDCOutputParser", "parseData");
    const int result = NPAContainerParser::parseData(reply, id);
    if (result != NPA_PARSE_OK) {
        return result;
    }
    clearData();
    return finishWalk(ParseRDCforOutputBin("1", treeStart(), 0, 0));
}

int RDCOutputParser::ParseRDCforOutputBin(std::string path, const unsigned char* cursor,
                                          int binIndex, int entryIndex)
{
    Logger log("RDCOutputParser", "ParseRDCforOutputBin");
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
                "1.2.2." + std::to_string(binIndex) + ".5." + std::to_string(entryIndex);

            if (type == DATATYPE_CONTAINER) {
                if (childPath == "1.2" || childPath.find("1.2.2") != std::string::npos) {
                    if (childPath == "1.2.2." + std::to_string(binIndex + 1)) {
                        ++binIndex;
                    }
                    if (childPath == "1.2.2." + std::to_string(binIndex) + ".5." +
                                         std::to_string(entryIndex + 1)) {
                        ++entryIndex;
                    }
                    const int result = ParseRDCforOutputBin(childPath, cursor, binIndex, entryIndex);
                    if (result != NPA_PARSE_OK) {
                        return result;
                    }
                }
                ParseContainerInfo(cursor);
            } else if (type == DATATYPE_INTEGER) {
                int value = 0;
                ParseIntegerInfo(cursor, value);
                if (childPath == entry + ".1.1") {
                    if (value >= 0 && value <= 16) {
                        bins.insert(std::make_pair(value, std::string()));
                        deviceId = value;
                        log.Log("Parse Output Bin ID. Device ID =0x%02x", value);
                    }
                } else if (childPath == entry + ".3.9") {
                    if (value > 0) {
                        finishers[STAPPLE_DEVICE_ID] = std::to_string(value);
                    }
                    log.Log("Parse Finisher. Stapple Value =%d for Bin ID=%d", value, entryIndex);
                } else if (childPath == entry + ".1") {
                    if (value == 20 || value == 22) {
                        finishers[FOLD_DEVICE_ID] = std::to_string(value);
                    }
                    log.Log("Parse Finisher. Fold Value =%d for Bin ID=%d", value, entryIndex);
                } else if (childPath == entry + ".3.8") {
                    if (value > 0) {
                        finishers[FOLD_DEVICE_ID] = std::to_string(value);
                    }
                    log.Log("Parse Finisher. Fold Value =%d for Bin ID=%d", value, entryIndex);
                } else if (childPath == entry + ".3.10") {
                    if (value > 0) {
                        finishers[HOLEPUNCH_DEVICE_ID] = std::to_string(value);
                    }
                    log.Log("Parse Finisher. Hole Punch Value =%d for Bin ID=%d", value, entryIndex);
                } else if (childPath == entry + ".3.11") {
                    if (value > 0) {
                        finishers[OFFSET_DEVICE_ID] = std::to_string(value);
                    }
                    log.Log("Parse Finisher. Offset Value =%d for Bin ID=%d", value, entryIndex);
                }
            } else if (type == DATATYPE_STRING) {
                std::string text;
                ParseStringInformation(cursor, text);
                if (childPath == entry + ".1.3") {
                    bins[deviceId] = text;
                    log.Log("Parse Output Bin. Device ID =0x%02x, Value =%s", deviceId, text.c_str());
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

int RDCOutputParser::getBins(std::map<int, std::string>& out)
{
    if (!bins.empty()) {
        out = bins;
    }
    return status;
}

int RDCOutputParser::getFinishers(std::map<int, std::string>& out)
{
    if (!finishers.empty()) {
        out = finishers;
    }
    return status;
}

int RDCOutputParser::clearData()
{
    bins.clear();
    finishers.clear();
    return 0;
}
