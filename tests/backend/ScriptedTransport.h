// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_TESTS_BACKEND_SCRIPTEDTRANSPORT_H
#define TESSEL_TESTS_BACKEND_SCRIPTEDTRANSPORT_H

// A transport that replays byte replies, and image stages that pass bytes
// straight through, for driving a scan session without a scanner.

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "backend/ScanSettings.h"
#include "backend/ImagePipeline.h"
#include "backend/command/CResponseBase.h"
#include "backend/config/ScannerModel.h"
#include "backend/transport/ICommunication.h"
#include "backend/transport/NetPageResult.h"

namespace scripted {

typedef std::vector<unsigned char> Bytes;

// Classic ESC 'S' reply: code, device status, ADF state, payload.
inline Bytes classicReply(int code, int status = 0, int adf = 0, const Bytes &payload = Bytes())
{
    Bytes b = {0x1B,
               0x53,
               static_cast<unsigned char>(code),
               0,
               static_cast<unsigned char>(payload.size() & 0xFF),
               static_cast<unsigned char>((payload.size() >> 8) & 0xFF),
               static_cast<unsigned char>(status),
               static_cast<unsigned char>(adf)};
    if (payload.empty()) {
        b.push_back(0);
        b.push_back(0);
    }
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Image stages: whatever readBand hands over is raw output, Process marks
// it processed.
class PassThroughPipeline : public ImagePipeline {
public:
    int stride = 100;
    Bytes raw;
    Bytes processed;
    int setUps = 0;
    int begins = 0;
    ScanSettings begun;  // what the last BeginScan was given

    DataBuffer *RawBuffer() override { return nullptr; }
    ImageData *Image() override { return nullptr; }
    void SetUp(ConfigReader *) override { ++setUps; }
    void BeginScan(ConfigReader *, const ScanSettings &scan) override
    {
        ++begins;
        begun = scan;
        raw.clear();
        processed.clear();
    }
    int SetAttributes(ConfigReader *, const ScanSettings &, int) override { return 1; }
    int GetStride() override { return stride; }
    int GetProcessedBytes() override { return static_cast<int>(processed.size()); }
    int GetRawBytes() override { return static_cast<int>(raw.size()); }
    void Process() override {}
    void Perform() override
    {
        processed.insert(processed.end(), raw.begin(), raw.end());
        raw.clear();
    }
    int GetProcessedData(unsigned char *buf, int max) override
    {
        int n = std::min<int>(max, static_cast<int>(processed.size()));
        if (n > 0) {
            memcpy(buf, processed.data(), n);
            processed.erase(processed.begin(), processed.begin() + n);
        }
        return n;
    }
};

struct ImageStep {
    int result;
    int bytes;  // appended to the pipeline's raw output when result is 0 or 1
    // The transport's answer after this read: the page that ended is
    // followed by another page of the same job.
    bool pageFollows = false;
};

class Transport : public ICommunication {
public:
    int local = 1;
    // What a network transport says of the page it read last.
    std::optional<NetPageResult> page;
    int vid = 0x1234;
    int pid = 0x5678;
    int openResult = 0;
    int startResult = 0;
    int cancels = 0;      // cancel calls
    int jobsDropped = 0;  // of them, those that dropped the whole job
    const std::atomic<int> *watched = nullptr;
    int starts = 0;
    ScanSettings started;                      // the settings of the last start
    std::map<int, std::deque<Bytes>> replies;  // per command id
    std::map<int, int> results;                // per command id, default 0
    std::vector<int> sent;                     // command ids in order
    std::deque<ImageStep> image;
    int bandReads = 0;         // readBand calls
    bool pageFollows = false;  // the answer of the last step read
    PassThroughPipeline *pipeline = nullptr;
    ICommand *command = nullptr;
    int closes = 0;
    std::string ip = "192.0.2.7";
    int fid = -1;
    int quor = 0;
    bool *destroyed = nullptr;

    ~Transport() override
    {
        if (destroyed != nullptr)
            *destroyed = true;
    }

    std::function<void()> onReadBand;  // runs at the start of every readBand

    int readBand(int *length, DataBuffer *, ImageData *) override
    {
        ++bandReads;
        if (onReadBand)
            onReadBand();
        if (image.empty())
            return TR_READ_ERROR;
        ImageStep step = image.front();
        image.pop_front();
        pageFollows = step.pageFollows;
        if ((step.result == 0 || step.result == 1) && pipeline != nullptr)
            for (int i = 0; i < step.bytes; ++i)
                pipeline->raw.push_back(static_cast<unsigned char>(i));
        if (length != nullptr)
            *length = step.bytes;
        return step.result;
    }
    int setDevice(char *) override { return 0; }
    int openDevice() override { return openResult; }
    int start(const ScanSettings &settings) override
    {
        ++starts;
        started = settings;
        return startResult;
    }
    int closeDevice() override
    {
        ++closes;
        return 0;
    }
    int writeCommand(int id, CResponseBase *response) override
    {
        sent.push_back(id);
        auto r = results.find(id);
        if (r != results.end() && r->second != 0)
            return r->second;
        auto q = replies.find(id);
        if (q == replies.end() || q->second.empty())
            return TR_READ_ERROR;
        Bytes bytes = q->second.front();
        if (q->second.size() > 1)
            q->second.pop_front();
        if (response != nullptr)
            response->setHeader(bytes.data(), static_cast<int>(bytes.size()));
        return 0;
    }
    int setCommand(ICommand *c) override
    {
        command = c;
        return 0;
    }
    ICommand *getCommand() override { return command; }
    void setModel(const ScannerModel &model, ConfigReader *) override { quor = model.isQuor(); }
    void watchCancel(const std::atomic<int> *flag) override { watched = flag; }
    void cancel(bool wholeJob) override
    {
        ++cancels;
        if (wholeJob)
            ++jobsDropped;
    }
    std::optional<NetPageResult> lastPage() const override { return page; }
    bool jobPageFollows() const override { return pageFollows; }

    // What the factory tells the session of this scanner.
    void identify(TransportIdentity *identity) const
    {
        if (identity == nullptr)
            return;
        identity->usb = local == 1;
        identity->vid = vid;
        identity->pid = pid;
        identity->address = local == 1 ? std::string() : ip;
        identity->familyId = local == 1 ? -1 : fid;
    }

    int count(int id) const
    {
        int n = 0;
        for (int s : sent)
            n += s == id;
        return n;
    }
};

// Temporary directory with a backend configuration file naming one USB
// model (vendor 0x1234, product 0x5678) and one network model (ffff/ffff).
class ConfigDir {
public:
    std::string dir;

    ConfigDir()
    {
        char tmpl[] = "/tmp/tessel-test-XXXXXX";
        const char *made = mkdtemp(tmpl);
        dir = made != nullptr ? made : "";
    }
    ~ConfigDir()
    {
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }
    void write(const std::string &name, const std::string &text) const
    {
        std::ofstream out(dir + "/" + name);
        out << text;
    }
    void writeBackendConf(const std::string &backend, const std::string &feature) const
    {
        write(backend + ".conf", "usb 0x1234 0x5678 " + dir + "/" + feature +
                                     " Model_X 0\nnet 0xffff 0xffff " + dir + "/" + feature +
                                     " Model_N 0\n");
    }
};

}  // namespace scripted

#endif
