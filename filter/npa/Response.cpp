// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/Response.h"

#include "filter/log/Logger.h"

Response::Response() : expectedSequence(0), maxSize(0) {}

Response::~Response()
{
    clearResponse();
}

// Stores a copy of a non-empty packet under its sequence number. A packet already held for that
// number is freed and its size taken off maxSize first, so maxSize stays the byte total of the
// stored copies. expectedSequence only grows, to one past the highest number seen: packets 0 and 3
// give 4 even with 1 and 2 absent.
void Response::addData(int sequence, Data *packet)
{
    Logger logger("Response", "addData");
    logger.Log("sequenceID =%d", sequence);
    if (packet == nullptr || packet->size() <= 0) {
        return;
    }
    auto found = packets.find(sequence);
    if (found != packets.end()) {
        maxSize -= found->second->size();
        delete found->second;
        packets.erase(found);
    }
    packets[sequence] = new Data(*packet);
    maxSize += packet->size();
    if (sequence + 1 > expectedSequence) {
        expectedSequence = sequence + 1;
    }
}

void Response::getKeys(std::list<int> &keys)
{
    for (const auto &entry : packets) {
        keys.push_back(entry.first);
    }
}

Data *Response::getValue(int sequence)
{
    auto found = packets.find(sequence);
    return found == packets.end() ? nullptr : found->second;
}

// Frees every copy the map owns and resets both counters, so the object can gather the next reply;
// the destructor relies on it too.
void Response::clearResponse()
{
    for (auto &entry : packets) {
        delete entry.second;
    }
    packets.clear();
    maxSize = 0;
    expectedSequence = 0;
}
