// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_PPD_PARSER_H
#define FILTER_PPD_PARSER_H

#include <list>
#include <map>
#include <string>

#include "filter/Data.h"
#include "filter/Types.h"

// Query interface over the device facts, whatever protocol produced them.
// Every result is a status: 0 success, -1 fact not available from this parser.
class Parser {
public:
    virtual ~Parser() {}
    virtual int parseData(Data *reply, CommandID id) = 0;
    virtual int getSupplyInfo(std::list<supplyInfo_ *> &out) = 0;
    virtual int getTrays(std::map<int, std::string> &out) = 0;
    virtual int getBins(std::map<int, std::string> &out) = 0;
    virtual int getDuplex(int &out) = 0;
    virtual int getFLash(int &out) = 0;
    virtual int getUnit(int &out) = 0;
    virtual int getFeedLength(int &out) = 0;
    virtual int getDeviceType(int &out) = 0;
    virtual int getColorDevice(int &out) = 0;
    virtual int getDataStream(int &out) = 0;
    virtual int getFinishers(std::map<int, std::string> &out) = 0;
    virtual int getResolutions(std::map<int, std::string> &out, int first, int second) = 0;
};

#endif
