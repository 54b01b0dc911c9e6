// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_RDCOUTPUTPARSER_H
#define FILTER_NPA_RDCOUTPUTPARSER_H

#include <map>
#include <string>

#include "filter/npa/NPAContainerParser.h"

// Output bins and finishers of an RDC reply (tree format in NPAContainerParser.h).
//
// Bins are the containers 1.2.2.1, 1.2.2.2, ... (numbered without gaps); each
// holds entries 1.2.2.<b>.5.1, 1.2.2.<b>.5.2, ...; relative to an entry:
//   integer ".1.1"   bin device ID (0-16 accepted; bin n has ID n + 1)
//   string  ".1.3"   bin name (under the ID read before it, 0 when none)
//   integer ".1"     20 or 22: fold unit
//   integer ".3.8"   > 0: fold unit
//   integer ".3.9"   > 0: stapler
//   integer ".3.10"  > 0: hole punch
//   integer ".3.11"  > 0: offset stacker
// Finisher values are kept as decimal text under the finisher ID.
class RDCOutputParser : public NPAContainerParser {
public:
    RDCOutputParser();
    ~RDCOutputParser() override;

    int parseData(Data *reply, CommandID id) override;
    int getBins(std::map<int, std::string> &out) override;
    int getFinishers(std::map<int, std::string> &out) override;
    int clearData() override;

    int ParseRDCforOutputBin(std::string path, const unsigned char *cursor, int binIndex,
                             int entryIndex);

private:
    std::map<int, std::string> bins;
    std::map<int, std::string> finishers;
};

#endif
