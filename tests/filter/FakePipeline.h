// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef TESTS_FILTER_FAKEPIPELINE_H
#define TESTS_FILTER_FAKEPIPELINE_H

#include <deque>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "filter/Data.h"
#include "filter/npa/Protocol.h"
#include "filter/ppd/Parser.h"

// Protocol stand-in: records every request and answers with scripted
// statuses; on status 0 the response gets the scripted reply bytes.
class ScriptedProtocol : public Protocol {
public:
    // The default reply is five bytes; tests that need a different body pass their own.
    // protocolType is set to NPA so that callers reading getProtocolType see NPA.
    explicit ScriptedProtocol(std::deque<int> statuses,
                              std::vector<unsigned char> reply = {0xA5, 0x00, 0x02, 0x00, 0xE0})
        : Protocol(nullptr), statuses_(std::move(statuses)), reply_(std::move(reply))
    {
        protocolType = PROTOCOL_NPA;
    }

    // Each call records a copy of the request bytes, then takes the next scripted status. Once the
    // script is used up, every further call returns 0. For example, statuses {13, 0} give 13, then
    // 0, then 0 on every later call.
    int doRequest(Data *request, Data &response) override
    {
        requests.emplace_back(request->get(), request->get() + request->size());
        int status = statuses_.empty() ? 0 : statuses_.front();
        if (!statuses_.empty()) {
            statuses_.pop_front();
        }
        // On a non-zero status the response is left untouched, so no reply bytes reach the caller.
        if (status == 0) {
            response.assign(reply_.data(), static_cast<int>(reply_.size()));
        }
        return status;
    }

    // One entry per doRequest call, in call order, each a byte copy of that request.
    std::vector<std::vector<unsigned char>> requests;

private:
    std::deque<int> statuses_;
    std::vector<unsigned char> reply_;
};

// Parser stand-in that records what it was given.
class RecordingParser : public Parser {
public:
    // Records the command ID and a copy of the reply at matching positions and always reports
    // success. The reply must not be null.
    int parseData(Data *reply, CommandID id) override
    {
        ids.push_back(id);
        replies.emplace_back(reply->get(), reply->get() + reply->size());
        return 0;
    }
    // Every query from here down returns -1, so any test that reached one would see a failure
    // rather than invented data.
    int getSupplyInfo(std::list<supplyInfo_ *> &) override { return -1; }
    int getTrays(std::map<int, std::string> &) override { return -1; }
    int getBins(std::map<int, std::string> &) override { return -1; }
    int getDuplex(int &) override { return -1; }
    int getFLash(int &) override { return -1; }
    int getUnit(int &) override { return -1; }
    int getFeedLength(int &) override { return -1; }
    int getDeviceType(int &) override { return -1; }
    int getColorDevice(int &) override { return -1; }
    int getDataStream(int &) override { return -1; }
    int getFinishers(std::map<int, std::string> &) override { return -1; }
    int getResolutions(std::map<int, std::string> &, int, int) override { return -1; }

    // ids[k] and replies[k] always come from the same parseData call.
    std::vector<CommandID> ids;
    std::vector<std::vector<unsigned char>> replies;
};

#endif
