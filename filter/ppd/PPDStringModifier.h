// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_PPD_PPDSTRINGMODIFIER_H
#define FILTER_PPD_PPDSTRINGMODIFIER_H

#include <map>
#include <string>

#include "filter/ppd/PPDWriter.h"

// Formats the table as one CUPS filter message: "PPD: " with the default
// keywords of an auto-configuration request, "ATTR: " with the marker
// attributes of a supply report.
class PPDStringModifier : public PPDWriter {
public:
    PPDStringModifier();
    ~PPDStringModifier() override;

    std::string formatData(RequestType type, std::map<std::string, std::string> table) override;
    // "STATE: " lines for the state changes of a supply report.
    std::vector<std::string> formatStates(RequestType type,
                                          const std::vector<std::string> &states) override;

private:
    std::map<RequestType, std::string> prefixMap;
};

#endif
