// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_RDCSUMMARYPARSER_H
#define FILTER_NPA_RDCSUMMARYPARSER_H

#include "filter/npa/NPABaseParser.h"

// Measurement unit of the device, from the reply to the RDC summary query.
//
// Reply layout (at least 22 bytes):
//   0-4     NPA header (A5, length = size - 3, flags, command)
//   19-20   unit, big-endian (e.g. 04 B0 = 1200 units per inch)
// Other bytes are not read.
class RDCSummaryParser : public NPABaseParser {
public:
    RDCSummaryParser();
    ~RDCSummaryParser() override;

    int parseData(Data *reply, CommandID id) override;
    int getUnit(int &out) override;
    virtual int clearData();

private:
    int unit;
};

#endif
