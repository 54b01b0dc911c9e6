// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_RESPONSE_H
#define FILTER_NPA_RESPONSE_H

#include <list>
#include <map>

#include "filter/Data.h"

// Reply re-assembler base: stores the reply packets of one request by
// sequence number and joins them in repackResponse.
class Response {
public:
    Response();
    virtual ~Response();

    virtual void addData(int sequence, Data *packet);
    virtual int repackResponse(Data &response, unsigned checkValue) = 0;

    int getExpectedSequence() { return expectedSequence; }
    int getMaxSize() { return maxSize; }
    void getKeys(std::list<int> &keys);
    Data *getValue(int sequence);
    void clearResponse();

    Response(const Response &) = delete;
    Response &operator=(const Response &) = delete;

protected:
    int expectedSequence;
    int maxSize;
    std::map<int, Data *> packets;
};

#endif
