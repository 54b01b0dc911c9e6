// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_RDCSUPPLYPARSER_H
#define FILTER_NPA_RDCSUPPLYPARSER_H

#include <list>
#include <string>

#include "filter/npa/NPAContainerParser.h"

// Supplies of the reply to the RDC supply query (tree format in
// NPAContainerParser.h). The same reply also carries the code page of the
// names at 1.1.1.1, which the general-information parser reads.
//
// Supply n (counted from 1, without gaps) is the container 1.2.8.<n>; its
// values sit in its child container ".1":
//   integer 1.2.8.<n>.1.1   fixed supply ID
//   string  1.2.8.<n>.1.3   name, in the printer's code page
//   string  1.2.8.<n>.1.5   item 5 text (kept as received)
//   integer 1.2.8.<n>.1.6   item 6
//   integer 1.2.8.<n>.1.7   supply type (1-7)
//   integer 1.2.8.<n>.1.12  item 12
//   integer 1.2.8.<n>.1.13  item 13
//   integer 1.2.8.<n>.1.14  item 14
//   integer 1.2.8.<n>.1.15  maximum capacity
//   integer 1.2.8.<n>.1.16  current level
// A container 1.2.9 beside 1.2.8 adds one more, empty record.
class RDCSupplyParser : public NPAContainerParser {
public:
    // genInfoParser: borrowed parser of the code page, never deleted here.
    explicit RDCSupplyParser(NPABaseParser *genInfoParser);
    ~RDCSupplyParser() override;

    int parseData(Data *reply, CommandID id) override;
    // Replaces `out` with the records (still owned by this parser) when there
    // are any; returns the status.
    int getSupplyInfo(std::list<supplyInfo_ *> &out) override;
    int clearData() override;

    int ParseRDCforSupply(std::string path, const unsigned char *cursor, int index,
                          supplyInfo_ *&current);

private:
    NPABaseParser *genInfoParser;
    std::list<supplyInfo_ *> supplyList;
};

#endif
