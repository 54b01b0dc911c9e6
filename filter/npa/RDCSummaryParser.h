#ifndef FILTER_NPA_RDCSUMMARYPARSER_H
#define FILTER_NPA_RDCSUMMARYPARSER_H

#include "filter/npa/NPABaseParser.h"

// Measurement unit of the device, from the reply to the RDC summary query.
//
// Reply layout (at least 22 bytes):
//   0-4     NPA header (A5, length = size - 3, flags, command)
//   19-20   unit, big-endian (e.g. 04 B0 = 1200 units per inch)
// Other bytes are not read.
class RDCSummaryParser : public NPABaseParser {
public:
    RDCSummaryParser();
    ~RDCSummaryParser() override;

    int parseData(Data* reply, CommandID id) override;
    int getSupplyInfo(std::list<supplyInfo_*>& out) override;
    int getTrays(std::map<int, std::string>& out) override;
    int getBins(std::map<int, std::string>& out) override;
    int getDuplex(int& out) override;
    int getFLash(int& out) override;
    int getDeviceType(int& out) override;
    int getColorDevice(int& out) override;
    int getDataStream(int& out) override;
    int getFinishers(std::map<int, std::string>& out) override;
    int getResolutions(std::map<int, std::string>& out, int first, int second) override;
    int getSNMPCodePage(int& out) override;
    int getUnit(int& out) override;
    int getFeedLength(int& out) override;
    virtual int clearData();

private:
    int unit;
};

#endif
