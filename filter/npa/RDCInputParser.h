// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_RDCINPUTPARSER_H
#define FILTER_NPA_RDCINPUTPARSER_H

#include <map>
#include <string>

#include "filter/npa/NPAContainerParser.h"

// Installed input trays of an RDC reply (tree format in NPAContainerParser.h).
//
// Trays are the containers 1.2.1.1, 1.2.1.2, ... (numbered without gaps); each
// holds entries 1.2.1.<t>.5.1, 1.2.1.<t>.5.2, ...; inside an entry the
// container ".1" carries
//   integer ".1.1"  tray device ID (1-5 or 128-132 are accepted)
//   string  ".1.3"  tray name (stored under the ID read before it in the
//                   same container, 0 when none)
// e.g. 1.2.1.1.5.1.1.1 = 2 and 1.2.1.1.5.1.1.3 = "Tray 2".
class RDCInputParser : public NPAContainerParser {
public:
    RDCInputParser();
    ~RDCInputParser() override;

    int parseData(Data *reply, CommandID id) override;
    int getTrays(std::map<int, std::string> &out) override;
    int clearData() override;

    int ParseRDCforInputBin(std::string path, const unsigned char *cursor, int trayIndex,
                            int entryIndex);

private:
    std::map<int, std::string> trays;
};

#endif
