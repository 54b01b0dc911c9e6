// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/RDCInputParser.h"

#include "filter/log/Logger.h"

RDCInputParser::RDCInputParser() {}

RDCInputParser::~RDCInputParser() {}

int RDCInputParser::parseData(Data *reply, CommandID id)
{
    Logger log("RDCInputParser", "parseData");
    // When the base parse fails, clearData is skipped and the trays of the last good reply stay.
    const int result = NPAContainerParser::parseData(reply, id);
    if (result != NPA_PARSE_OK) {
        return result;
    }
    clearData();
    // The walk begins at the root with the tray and entry counters at 0.
    return finishWalk(ParseRDCforInputBin("1", treeStart(), 0, 0));
}

int RDCInputParser::ParseRDCforInputBin(std::string path, const unsigned char *cursor,
                                        int trayIndex, int entryIndex)
{
    GroupRules rules;
    rules.module = "RDCInputParser";
    rules.function = "ParseRDCforInputBin";
    rules.group = "1.2.1";
    rules.onInteger = [this](Logger &log, const std::string &entry, const std::string &childPath,
                             int value, int, int &deviceId) {
        // Only IDs 1-5 and 0x80-0x84 are taken. Any other value leaves deviceId as it was, so a
        // name that follows is stored under the earlier ID.
        if (childPath == entry + ".1.1" &&
            ((value >= 1 && value <= 5) || (value >= 0x80 && value <= 0x84))) {
            // insert keeps a name that is already stored under this ID; the name itself comes from
            // the string item that follows.
            trays.insert(std::make_pair(value, std::string()));
            log.Log("Parsed Input Tray ID. DeviceID =0x%02x", value);
            deviceId = value;
        }
    };
    rules.onString = [this](Logger &log, const std::string &entry, const std::string &childPath,
                            const std::string &text, int deviceId) {
        if (childPath == entry + ".1.3") {
            // operator[] creates the entry when the ID was never inserted, e.g. under 0 when no ID
            // came before.
            trays[deviceId] = text;
            log.Log("Parsed Input Tray. DeviceID =0x%02x, Value =%s", deviceId, text.c_str());
        }
    };
    return walkGroup(rules, path, cursor, trayIndex, entryIndex);
}

int RDCInputParser::getTrays(std::map<int, std::string> &out)
{
    // An empty result leaves `out` exactly as the caller passed it.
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
