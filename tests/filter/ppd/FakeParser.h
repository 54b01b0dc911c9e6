// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef TESTS_FILTER_PPD_FAKEPARSER_H
#define TESTS_FILTER_PPD_FAKEPARSER_H

#include <list>
#include <map>
#include <string>
#include <vector>

#include "filter/ppd/Parser.h"

// A Parser whose answers a test sets field by field. Every getter returns its
// status; 14 means "no data", as the real parsers report it.
class FakeParser : public Parser {
public:
    // Pairs the status a getter returns with the value it hands out.
    struct IntFact {
        int status;
        int value;
    };
    struct MapFact {
        int status;
        std::map<int, std::string> value;
    };

    // By default every fact answers status 0 with a zero or empty value.
    MapFact trays{0, {}};
    MapFact bins{0, {}};
    MapFact finishers{0, {}};
    MapFact resolutions{0, {}};
    IntFact duplex{0, 0};
    IntFact flash{0, 0};
    IntFact deviceType{0, 0};
    IntFact color{0, 0};
    IntFact dataStream{0, 0};
    // Pointers handed out point into this vector, so adding supplies after a getSupplyInfo call
    // can leave them dangling.
    std::vector<supplyInfo_> supplies;  // handed out as borrowed pointers

    // What getResolutions was asked with, one entry per call.
    std::vector<std::pair<int, int>> resolutionArgs;

    // Turns every fact to status 14, which with the empty supply list makes every getter report no
    // data.
    static FakeParser answeringNothing()
    {
        FakeParser p;
        p.trays.status = p.bins.status = p.finishers.status = p.resolutions.status = 14;
        p.duplex.status = p.flash.status = p.deviceType.status = p.color.status = 14;
        p.dataStream.status = 14;
        return p;
    }

    int parseData(Data *, CommandID) override { return 0; }
    // Appends to whatever the caller's list holds and returns 14 when there are no supplies.
    int getSupplyInfo(std::list<supplyInfo_ *> &out) override
    {
        for (supplyInfo_ &s : supplies)
            out.push_back(&s);
        return supplies.empty() ? 14 : 0;
    }
    int getTrays(std::map<int, std::string> &out) override { return give(trays, out); }
    int getBins(std::map<int, std::string> &out) override { return give(bins, out); }
    int getFinishers(std::map<int, std::string> &out) override { return give(finishers, out); }
    // Records the two arguments before answering, so tests can check what the caller passed.
    int getResolutions(std::map<int, std::string> &out, int first, int second) override
    {
        resolutionArgs.emplace_back(first, second);
        return give(resolutions, out);
    }
    int getDuplex(int &out) override { return give(duplex, out); }
    int getFLash(int &out) override { return give(flash, out); }
    // These two getters return -1 and never write to their argument.
    int getUnit(int &) override { return -1; }
    int getFeedLength(int &) override { return -1; }
    int getDeviceType(int &out) override { return give(deviceType, out); }
    int getColorDevice(int &out) override { return give(color, out); }
    int getDataStream(int &out) override { return give(dataStream, out); }

private:
    // Copies the value for any status other than 14, failures included, and on 14 leaves the
    // caller's map as it was.
    static int give(const MapFact &fact, std::map<int, std::string> &out)
    {
        if (fact.status != 14)
            out = fact.value;
        return fact.status;
    }
    // Same rule as the map overload: the int is written unless the status is 14.
    static int give(const IntFact &fact, int &out)
    {
        if (fact.status != 14)
            out = fact.value;
        return fact.status;
    }
};

// Value-initialises the record, so fields other than the five set here start zero or empty.
inline supplyInfo_ makeSupply(int fixedID, const std::string &name, int supplyType, int maxCapacity,
                              int currentLevel)
{
    supplyInfo_ s{};
    s.fixedID = fixedID;
    s.name = name;
    s.supplyType = supplyType;
    s.maxCapacity = maxCapacity;
    s.currentLevel = currentLevel;
    return s;
}

#endif
