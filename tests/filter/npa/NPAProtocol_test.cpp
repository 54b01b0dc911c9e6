// SPDX-License-Identifier: GPL-2.0-or-later
#include <string>

#include <gtest/gtest.h>

#include "filter/npa/NPAProtocol.h"
#include "filter/npa/NPAResp.h"
#include "filter/transport/PrinterReachability.h"
#include "tests/filter/npa/ScriptedConnection.h"

namespace {

// RDC query as the commands build it: echo byte E0 at index 4, 5-byte
// reply header.
Data rdcRequest()
{
    const std::string request = bytes({0xA5, 0x00, 0x07, 0x50, 0xE0, 0x21, 0x01, 0x00, 0x00, 0x00});
    Data data(reinterpret_cast<const unsigned char *>(request.data()),
              static_cast<int>(request.size()));
    // Replies must carry 0xE0 at index 4 to count as answers to this request.
    data.setErrorCheckingByte(4);
    // Reply header: start byte, two length bytes, flags at byte 3, echo at byte 4.
    data.setHeaderSize(5);
    return data;
}

// Holds the record the scripted connection writes into and a protocol built on that connection
// with an NPAResp builder. openResult and writeResult are handed to the connection so open or
// write can be made to fail.
struct Exchange {
    ConnectionRecord record;
    NPAProtocol *protocol;
    explicit Exchange(std::deque<std::string> reads, int openResult = 0, int writeResult = 0)
    {
        protocol = new NPAProtocol(new ScriptedConnection(&record, reads, openResult, writeResult));
        protocol->assignResponseBuilder(new NPAResp());
    }
    ~Exchange() { delete protocol; }
};

// The first packet is flagged 0x20, meaning more follows. The response keeps the first header and
// appends both payloads, with length 7 being the flags and echo bytes plus 5 payload bytes. The
// connection sees the 19-byte START_NPA_MODE command first, then the request, with one open and
// one close.
TEST(NPAProtocolRequest, SendsModeCommandThenQueryAndJoinsTheReply)
{
    Exchange exchange({npaPacket(0x20, 0xE0, "abc"), npaPacket(0x00, 0xE0, "DE")});
    Data request = rdcRequest();
    Data response;
    ASSERT_EQ(0, exchange.protocol->doRequest(&request, response));
    EXPECT_EQ(bytes({0xA5, 0x00, 0x07, 0x20, 0xE0}) + "abcDE", text(response));
    EXPECT_EQ(4, response.getErrorCheckingByte());
    EXPECT_EQ(5, response.getHeaderSize());

    ASSERT_EQ(2u, exchange.record.writes.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(NPAProtocol::START_NPA_MODE), 19),
              exchange.record.writes[0]);
    EXPECT_EQ(text(request), exchange.record.writes[1]);
    EXPECT_EQ(1, exchange.record.opens);
    EXPECT_EQ(1, exchange.record.closes);
    EXPECT_EQ(PROTOCOL_NPA, exchange.protocol->getProtocolType());
    EXPECT_EQ(0, exchange.protocol->getProtocolPort());
}

TEST(NPAProtocolRequest, UnusableReadsAreSkipped)
{
    // A read with the wrong echo byte, a read too short to hold the flags
    // and one with leading noise before the packet.
    Exchange exchange({npaPacket(0x00, 0xE1, "zz"), bytes({0xA5, 0x00}),
                       bytes({0x00, 0x11}) + npaPacket(0x00, 0xE0, "ok")});
    Data request = rdcRequest();
    Data response;
    ASSERT_EQ(0, exchange.protocol->doRequest(&request, response));
    // Only the third read's packet is used, with its noise stripped.
    EXPECT_EQ(npaPacket(0x00, 0xE0, "ok"), text(response));
}

// 13 when a packet carries the 0x80 failure bit, even alongside 0x20. 10 when nothing comes back,
// the send fails or open returns 10, and any other open result passes through. -1 when the reads
// end while more is flagged or hold no usable packet. No case leaves data in the response.
TEST(NPAProtocolRequest, StatusTable)
{
    const struct {
        const char *what;
        std::deque<std::string> reads;
        int openResult;
        int writeResult;
        int expected;
    } cases[] = {
        {"device failure flag", {npaPacket(0x80, 0xE0, "")}, 0, 0, 13},
        {"failure after a first packet",
         {npaPacket(0x20, 0xE0, "a"), npaPacket(0xA0, 0xE0, "")},
         0,
         0,
         13},
        {"no reply", {}, 0, 0, 10},
        {"send failed", {npaPacket(0x00, 0xE0, "a")}, 0, -1, 10},
        {"open failed", {}, 10, 0, 10},
        {"other open result passed on", {}, 7, 0, 7},
        {"reply stops while more flagged", {npaPacket(0x20, 0xE0, "a")}, 0, 0, -1},
        {"only unusable reads", {npaPacket(0x00, 0x99, "a")}, 0, 0, -1},
    };
    for (const auto &c : cases) {
        // PrinterReachability is shared by all protocols. Resetting it keeps a silent result from
        // an earlier case from stopping this case's send.
        PrinterReachability::reset();
        Exchange exchange(c.reads, c.openResult, c.writeResult);
        Data request = rdcRequest();
        Data response;
        EXPECT_EQ(c.expected, exchange.protocol->doRequest(&request, response)) << c.what;
        EXPECT_EQ(0, response.size()) << c.what;
    }
    PrinterReachability::reset();
}

// A USB printer that sends nothing back is silent for the rest of the run,
// like a network printer: the next request is not even sent, and the run
// reports nothing. One that answered anything (even a failure) is not.
TEST(NPAProtocolRequest, NothingOnTheBackChannelEndsTheRun)
{
    PrinterReachability::reset();
    {
        // The inner scope destroys this exchange before the reset that follows it.
        Exchange answered({npaPacket(0x80, 0xE0, "")});
        Data request = rdcRequest();
        Data response;
        EXPECT_EQ(13, answered.protocol->doRequest(&request, response));
        EXPECT_EQ(PrinterReachability::ANSWERING, PrinterReachability::get());
    }
    PrinterReachability::reset();
    Exchange silent({});
    Data request = rdcRequest();
    Data response;
    // No reply gives 10 and marks the printer silent.
    EXPECT_EQ(10, silent.protocol->doRequest(&request, response));
    EXPECT_TRUE(PrinterReachability::isSilent());
    const size_t writes = silent.record.writes.size();
    // The second request returns 10 again with no new write and no second open.
    EXPECT_EQ(10, silent.protocol->doRequest(&request, response));
    EXPECT_EQ(writes, silent.record.writes.size());
    EXPECT_EQ(1, silent.record.opens);
    PrinterReachability::reset();
}

// A protocol with no connection, or a null request, returns -1. The null request is turned away
// before the connection is opened.
TEST(NPAProtocolRequest, NoConnectionOrRequest)
{
    NPAProtocol bare(nullptr);
    Data request = rdcRequest();
    Data response;
    EXPECT_EQ(-1, bare.doRequest(&request, response));
    Exchange exchange({});
    EXPECT_EQ(-1, exchange.protocol->doRequest(nullptr, response));
    EXPECT_EQ(0, exchange.record.opens);
}

// 600 continuation packets of 500 payload bytes each, then a final one. The protocol gives up
// before the end, returning -1 with an empty response.
TEST(NPAProtocolRequest, EndlessContinuationIsCutOff)
{
    std::deque<std::string> flood;
    for (int i = 0; i < 600; ++i)
        flood.push_back(npaPacket(0x20, 0xE0, std::string(500, 'f')));
    flood.push_back(npaPacket(0x00, 0xE0, "end"));
    Exchange exchange(flood);
    Data request = rdcRequest();
    Data response;
    EXPECT_EQ(-1, exchange.protocol->doRequest(&request, response));
    EXPECT_EQ(0, response.size());
}

// processResponse classifies one read, using error-check index 4 and echo 0xE0. It returns 12 for
// a final packet, 11 for more to come and for empty or too-short reads, and 13 when the 0x80 bit
// is set. Leading noise before the start byte is skipped.
TEST(NPAProtocolProcess, ClassifiesByTheFlagsOfThePacket)
{
    const struct {
        std::string read;
        int expected;
    } cases[] = {
        {npaPacket(0x00, 0xE0, ""), 12},
        {npaPacket(0x20, 0xE0, ""), 11},
        {npaPacket(0x80, 0xE0, ""), 13},
        {npaPacket(0xA0, 0xE0, ""), 13},
        {bytes({0x33}) + npaPacket(0x00, 0xE0, ""), 12},
        {"", 11},
        {bytes({0xA5, 0x00, 0x02, 0x00}), 11},
    };
    for (const auto &c : cases) {
        ConnectionRecord record;
        NPAProtocol protocol(new ScriptedConnection(&record, {}));
        protocol.assignResponseBuilder(new NPAResp());
        Data read(reinterpret_cast<const unsigned char *>(c.read.data()),
                  static_cast<int>(c.read.size()));
        EXPECT_EQ(c.expected, protocol.processResponse(&read, 4, 0xE0))
            << testing::PrintToString(c.read);
    }
    // A null read on a protocol with no connection also gives 11.
    NPAProtocol protocol(nullptr);
    EXPECT_EQ(11, protocol.processResponse(nullptr, 4, 0xE0));
}

}  // namespace
