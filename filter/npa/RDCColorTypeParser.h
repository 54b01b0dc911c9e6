// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_RDCCOLORTYPEPARSER_H
#define FILTER_NPA_RDCCOLORTYPEPARSER_H

#include <string>

#include "filter/npa/NPAContainerParser.h"

// Colour capability of an RDC reply: integer item 1.1.3.5 (1 colour; other values as reported).
// The walk enters the container "1.1" and every container whose path
// contains "1.1.3"; the tree format is described in NPAContainerParser.h.
class RDCColorTypeParser : public NPAContainerParser {
public:
    RDCColorTypeParser();
    ~RDCColorTypeParser() override;

    int parseData(Data *reply, CommandID id) override;
    int getColorDevice(int &out) override;
    int clearData() override;

    int ParseRDCforColorType(std::string path, const unsigned char *cursor);

private:
    int colorType;
};

#endif
