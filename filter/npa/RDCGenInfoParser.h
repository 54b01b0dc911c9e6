// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_RDCGENINFOPARSER_H
#define FILTER_NPA_RDCGENINFOPARSER_H

#include <string>

#include "filter/npa/NPAContainerParser.h"

// Code page of the printer's texts: integer item 1.1.1.1 of an RDC reply
// (IANA MIBenum number, e.g. 2009 for CP850, 106 for UTF-8).
// The walk enters the container "1.1" and every container whose path
// contains "1.1.1"; the tree format is described in NPAContainerParser.h.
class RDCGenInfoParser : public NPAContainerParser {
public:
    RDCGenInfoParser();
    ~RDCGenInfoParser() override;

    int parseData(Data *reply, CommandID id) override;
    int getSNMPCodePage(int &out) override;
    int clearData() override;

    int ParseRDCforGenInfo(std::string path, const unsigned char *cursor);

private:
    int codePage;
};

#endif
