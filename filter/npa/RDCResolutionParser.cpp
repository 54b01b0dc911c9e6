// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/RDCResolutionParser.h"

#include "filter/log/Logger.h"
#include "filter/npa/NPAConstants.h"

RDCResolutionParser::RDCResolutionParser() : has1200(0) {}

RDCResolutionParser::~RDCResolutionParser() {}

int RDCResolutionParser::parseData(Data *reply, CommandID id)
{
    Logger log("RDCResolutionParser", "parseData");
    const int result = NPAContainerParser::parseData(reply, id);
    if (result != NPA_PARSE_OK) {
        return result;
    }
    clearData();
    // The walk starts at the root path "1", and finishWalk turns its result into the status that
    // getResolutions checks.
    return finishWalk(ParseRDCforResolution("1", treeStart()));
}

int RDCResolutionParser::ParseRDCforResolution(std::string path, const unsigned char *cursor)
{
    return walkTree(
        path, cursor, "RDCResolutionParser", "ParseRDCforResolution",
        [](const std::string &childPath) {
            // Only "1.2" and paths containing "1.2.9" are entered.
            return childPath == "1.2" || childPath.find("1.2.9") != std::string::npos;
        },
        [this](const std::string &childPath, int value) {
            // Only the exact value 1200 at 1.2.9.3.9 sets the flag; any other value leaves the 0
            // set by clearData.
            if (childPath == "1.2.9.3.9" && value == 1200) {
                has1200 = 1;
            }
        },
        StringRule());
}

int RDCResolutionParser::getResolutions(std::map<int, std::string> &out, int colorDevice,
                                        int /*dataStream*/)
{
    Logger log("RDCResolutionParser", "getResolutions");
    // The resolutions follow from the configuration reply; without one
    // there is nothing to report.
    if (status != NPA_PARSE_OK) {
        return status;
    }
    // Any value other than 1 gets the two IQ options and 600 dpi, plus 1200 dpi when flagged. For
    // example, colorDevice 1 with has1200 1 gives just the 600 and 1200 dpi entries.
    if (colorDevice != 1) {
        // `out` is not cleared first, so entries it already holds stay and entries with the same
        // ID are overwritten.
        out[RES_1200IQ_DEVICE_ID] = RES_1200IQ_PPD_NAME;
        out[RES_2400IQ_DEVICE_ID] = RES_2400IQ_PPD_NAME;
        if (has1200 == 1) {
            out[RES_1200DPI_DEVICE_ID] = RES_1200DPI_PPD_NAME;
        }
        out[RES_600DPI_DEVICE_ID] = RES_600DPI_PPD_NAME;
    } else {
        out[RES_600DPI_DEVICE_ID] = RES_600DPI_PPD_NAME;
        if (has1200 == 1) {
            out[RES_1200DPI_DEVICE_ID] = RES_1200DPI_PPD_NAME;
        }
    }
    // The logged count includes any entries `out` held before the call.
    log.Log("1200 dpi =%d, colour device =%d, options =%d", has1200, colorDevice,
            static_cast<int>(out.size()));
    return 0;
}

int RDCResolutionParser::clearData()
{
    has1200 = 0;
    return 0;
}
