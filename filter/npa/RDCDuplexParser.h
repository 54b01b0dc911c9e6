// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_RDCDUPLEXPARSER_H
#define FILTER_NPA_RDCDUPLEXPARSER_H

#include <string>

#include "filter/npa/NPAContainerParser.h"

// Duplex unit of an RDC reply: integer item 1.2.4.1 (1 installed, 0 not).
// The walk enters the container "1.2" and every container whose path
// contains "1.2.4"; the tree format is described in NPAContainerParser.h.
class RDCDuplexParser : public NPAContainerParser {
public:
    RDCDuplexParser();
    ~RDCDuplexParser() override;

    int parseData(Data *reply, CommandID id) override;
    int getDuplex(int &out) override;
    int clearData() override;

    int ParseRDCforDuplex(std::string path, const unsigned char *cursor);

private:
    int duplex;
};

#endif
