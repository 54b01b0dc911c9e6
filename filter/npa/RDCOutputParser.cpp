// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/RDCOutputParser.h"

#include "filter/log/Logger.h"
#include "filter/npa/NPAConstants.h"

RDCOutputParser::RDCOutputParser() {}

RDCOutputParser::~RDCOutputParser() {}

int RDCOutputParser::parseData(Data *reply, CommandID id)
{
    Logger log("RDCOutputParser", "parseData");
    const int result = NPAContainerParser::parseData(reply, id);
    if (result != NPA_PARSE_OK) {
        return result;
    }
    clearData();
    // The walk begins at the root with the bin and entry counters at 0.
    return finishWalk(ParseRDCforOutputBin("1", treeStart(), 0, 0));
}

int RDCOutputParser::ParseRDCforOutputBin(std::string path, const unsigned char *cursor,
                                          int binIndex, int entryIndex)
{
    GroupRules rules;
    rules.module = "RDCOutputParser";
    rules.function = "ParseRDCforOutputBin";
    rules.group = "1.2.2";
    rules.onInteger = [this](Logger &log, const std::string &entry, const std::string &childPath,
                             int value, int currentEntry, int &deviceId) {
        // IDs 0-16 add a bin with an empty name and become the ID for the next ".1.3" name. Any
        // other value leaves the previous ID in place.
        if (childPath == entry + ".1.1") {
            if (value >= 0 && value <= 16) {
                // insert keeps a name already stored under this ID.
                bins.insert(std::make_pair(value, std::string()));
                deviceId = value;
                log.Log("Parse Output Bin ID. Device ID =0x%02x", value);
            }
        } else if (childPath == entry + ".3.9") {
            if (value > 0) {
                finishers[STAPPLE_DEVICE_ID] = std::to_string(value);
            }
            log.Log("Parse Finisher. Stapple Value =%d for Bin ID=%d", value, currentEntry);
        } else if (childPath == entry + ".1") {
            if (value == 20 || value == 22) {
                finishers[FOLD_DEVICE_ID] = std::to_string(value);
            }
            log.Log("Parse Finisher. Fold Value =%d for Bin ID=%d", value, currentEntry);
        } else if (childPath == entry + ".3.8") {
            if (value > 0) {
                finishers[FOLD_DEVICE_ID] = std::to_string(value);
            }
            log.Log("Parse Finisher. Fold Value =%d for Bin ID=%d", value, currentEntry);
        } else if (childPath == entry + ".3.10") {
            // Each finisher kind has one slot, so a later bin with a positive value replaces the
            // text stored by an earlier bin.
            if (value > 0) {
                finishers[HOLEPUNCH_DEVICE_ID] = std::to_string(value);
            }
            log.Log("Parse Finisher. Hole Punch Value =%d for Bin ID=%d", value, currentEntry);
        } else if (childPath == entry + ".3.11") {
            if (value > 0) {
                finishers[OFFSET_DEVICE_ID] = std::to_string(value);
            }
            log.Log("Parse Finisher. Offset Value =%d for Bin ID=%d", value, currentEntry);
        }
    };
    rules.onString = [this](Logger &log, const std::string &entry, const std::string &childPath,
                            const std::string &text, int deviceId) {
        if (childPath == entry + ".1.3") {
            // The name goes under the last accepted ID, and the entry is created if that ID was
            // never inserted.
            bins[deviceId] = text;
            log.Log("Parse Output Bin. Device ID =0x%02x, Value =%s", deviceId, text.c_str());
        }
    };
    return walkGroup(rules, path, cursor, binIndex, entryIndex);
}

int RDCOutputParser::getBins(std::map<int, std::string> &out)
{
    // An empty result leaves `out` untouched; the same holds for the finishers.
    if (!bins.empty()) {
        out = bins;
    }
    return status;
}

int RDCOutputParser::getFinishers(std::map<int, std::string> &out)
{
    if (!finishers.empty()) {
        out = finishers;
    }
    return status;
}

int RDCOutputParser::clearData()
{
    // Both maps are emptied at the start of each successful parse, so bins and finishers from an
    // earlier reply do not carry over.
    bins.clear();
    finishers.clear();
    return 0;
}
