// SPDX-License-Identifier: GPL-2.0-or-later
// Asks a filter Parser every device question, the way the PPD side does after
// the replies were taken in, and releases what the answers allocate.
#ifndef TESSEL_FUZZ_FILTERPARSERQUESTIONS_H
#define TESSEL_FUZZ_FILTERPARSERQUESTIONS_H

#include <list>
#include <map>
#include <string>

#include "filter/log/LogSettings.h"
#include "filter/ppd/Parser.h"

// Logging of the filter stays off: it is enabled by a marker file only.
inline void fuzzFilterLoggingOff()
{
    LogSettings::setStartLogPath("/nonexistent/tessel-fuzz/startlog");
}

// Both parsers lend their supply records: they stay the parser's.
inline void askEveryQuestion(Parser &parser)
{
    std::list<supplyInfo_ *> supplies;
    parser.getSupplyInfo(supplies);
    std::map<int, std::string> names;
    parser.getTrays(names);
    names.clear();
    parser.getBins(names);
    names.clear();
    parser.getFinishers(names);
    int value = 0;
    parser.getDuplex(value);
    parser.getFLash(value);
    parser.getUnit(value);
    parser.getFeedLength(value);
    parser.getDeviceType(value);
    int color = 0;
    parser.getColorDevice(color);
    int stream = 0;
    parser.getDataStream(stream);
    for (int c = 0; c < 2; ++c) {
        names.clear();
        parser.getResolutions(names, c, stream);
    }
}

#endif
