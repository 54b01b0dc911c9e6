// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_RDCRESOLUTIONPARSER_H
#define FILTER_NPA_RDCRESOLUTIONPARSER_H

#include <string>

#include "filter/npa/NPAContainerParser.h"

// Resolutions of an RDC reply: the integer item 1.2.9.3.9 carries 1200 when
// the device prints true 1200 dpi. The walk enters "1.2" and every container
// whose path contains "1.2.9"; the tree format is in NPAContainerParser.h.
class RDCResolutionParser : public NPAContainerParser {
public:
    RDCResolutionParser();
    ~RDCResolutionParser() override;

    int parseData(Data *reply, CommandID id) override;
    // Fills `out` with the resolution options of the device (resolution ID to
    // option name); `colorDevice` 1 means a colour device. Always 0.
    int getResolutions(std::map<int, std::string> &out, int colorDevice, int dataStream) override;
    int clearData() override;

    int ParseRDCforResolution(std::string path, const unsigned char *cursor);

private:
    int has1200;
};

#endif
