// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/ppd/PPDStringModifier.h"

#include "filter/log/Logger.h"

PPDStringModifier::PPDStringModifier()
{
    separator = "=";
    prefixMap[REQUEST_SUPPLY] = "ATTR: ";
    prefixMap[REQUEST_INSTALLABLE_OPTIONS] = "PPD: ";
}

PPDStringModifier::~PPDStringModifier() {}

// Entries come out in key order as key=value, each followed by a blank, so the text ends in a
// space. {DefaultOptFlash: True} for an auto-configuration request gives "PPD:
// DefaultOptFlash=True ". An empty table, or a request type without a prefix, gives an empty
// string.
std::string PPDStringModifier::formatData(RequestType type,
                                          std::map<std::string, std::string> table)
{
    Logger logger("PPDStringModifier", "formatData");
    if (table.empty())
        return std::string();

    std::string body;
    for (std::map<std::string, std::string>::const_iterator it = table.begin(); it != table.end();
         ++it) {
        body += it->first;
        body += separator;
        body += it->second;
        body += ' ';
    }
    logger.Log("Default string added: %s\n", body.c_str());

    std::map<RequestType, std::string>::const_iterator prefix = prefixMap.find(type);
    if (prefix == prefixMap.end())
        return std::string();
    return prefix->second + body;
}

// Only a supply request yields lines: one per state, in the order given; any other type yields an
// empty list.
std::vector<std::string> PPDStringModifier::formatStates(RequestType type,
                                                         const std::vector<std::string> &states)
{
    std::vector<std::string> lines;
    if (type != REQUEST_SUPPLY)
        return lines;
    for (const std::string &state : states)
        lines.push_back("STATE: " + state);
    return lines;
}
