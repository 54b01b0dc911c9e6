// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_RDCINPUTCMDPARSER_H
#define FILTER_NPA_RDCINPUTCMDPARSER_H

#include "filter/npa/NPABaseParser.h"

// Maximum feed length of the device, from the reply to the RDC input query.
//
// Reply layout (at least 24 bytes):
//   0-4     NPA header (A5, length = size - 3, flags, command)
//   21-22   maximum feed length, big-endian, in the unit of the summary reply
// Other bytes are not read.
class RDCInputCmdParser : public NPABaseParser {
public:
    RDCInputCmdParser();
    ~RDCInputCmdParser() override;

    int parseData(Data *reply, CommandID id) override;
    int getFeedLength(int &out) override;
    virtual int clearData();

private:
    int feedLength;
};

#endif
