// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef TESTS_FILTER_NPA_SCRIPTEDCONNECTION_H
#define TESTS_FILTER_NPA_SCRIPTEDCONNECTION_H

#include <deque>
#include <string>
#include <vector>

#include "filter/transport/Connection.h"

// A connection whose reads are played from a script and whose writes are
// recorded; the protocol under test owns it, the test keeps a Record.
struct ConnectionRecord {
    // Each doWrite call adds one entry holding exactly the bytes written.
    std::vector<std::string> writes;
    int opens = 0;
    int closes = 0;
};

// Holds a pointer to the record without owning it, so the record must outlive the connection.
class ScriptedConnection : public Connection {
public:
    ScriptedConnection(ConnectionRecord *record, std::deque<std::string> reads, int openResult = 0,
                       int writeResult = 0)
        : record_(record), reads_(reads), openResult_(openResult), writeResult_(writeResult)
    {}
    int doOpen() override
    {
        ++record_->opens;
        return openResult_;
    }
    int doClose() override
    {
        ++record_->closes;
        return 0;
    }
    // Records the bytes even when the scripted write result is a failure.
    int doWrite(Data *out) override
    {
        record_->writes.emplace_back(reinterpret_cast<const char *>(out->get()),
                                     static_cast<size_t>(out->size()));
        return writeResult_;
    }
    // Each read hands back one whole scripted chunk. Once the script is used up every read returns
    // -1 and leaves in untouched.
    int doRead(Data &in) override
    {
        if (reads_.empty())
            return -1;
        std::string next = reads_.front();
        reads_.pop_front();
        in.assign(reinterpret_cast<const unsigned char *>(next.data()),
                  static_cast<int>(next.size()));
        return 0;
    }

private:
    ConnectionRecord *record_;
    std::deque<std::string> reads_;
    int openResult_;
    int writeResult_;
};

// Each int is narrowed to a char, so values such as 0xA5 keep their byte pattern.
inline std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

inline std::string text(const Data &data)
{
    return std::string(reinterpret_cast<const char *>(data.get()),
                       static_cast<size_t>(data.size()));
}

// An NPA reply packet: start byte, length, flags, echo byte, data.
inline std::string npaPacket(int flags, int echo, const std::string &data)
{
    // The length counts flags, echo and data, high byte first: "abcdef" gives 8, written as 0x00
    // 0x08. Lengths above 65535 lose their high bits to the masks.
    size_t length = data.size() + 2;
    std::string out = bytes({0xA5, static_cast<int>((length >> 8) & 0xFF),
                             static_cast<int>(length & 0xFF), flags, echo});
    return out + data;
}

#endif
