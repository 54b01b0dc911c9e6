// SPDX-License-Identifier: GPL-2.0-or-later
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "filter/npa/NPABiDiProtocol.h"
#include "filter/npa/NPAResp.h"
#include "filter/transport/NetworkConnection.h"
#include "filter/transport/PrinterReachability.h"
#include "tests/filter/npa/ScriptedConnection.h"

namespace {

Data supplyRequest()
{
    const std::string request =
        bytes({0xA5, 0x00, 0x08, 0x50, 0xE0, 0x21, 0x01, 0x00, 0x00, 0x01, 0x08});
    Data data(reinterpret_cast<const unsigned char *>(request.data()),
              static_cast<int>(request.size()));
    data.setErrorCheckingByte(4);
    data.setHeaderSize(5);
    return data;
}

// Reply datagram: 12-byte network header with a transaction id in bytes 2
// to 5 and the sequence number in bytes 6 and 7, then the NPA packet.
std::string datagram(int sequence, const std::string &packet, int id = 0x11)
{
    return bytes({0x01, 0x00, id, id + 1, id + 2, id + 3, (sequence >> 8) & 0xFF, sequence & 0xFF,
                  0, 0, 0, 0}) +
           packet;
}

struct Exchange {
    ConnectionRecord record;
    NPABiDiProtocol *protocol;
    explicit Exchange(std::deque<std::string> reads)
    {
        protocol = new NPABiDiProtocol(new ScriptedConnection(&record, reads));
        protocol->assignResponseBuilder(new NPAResp());
    }
    ~Exchange() { delete protocol; }
};

TEST(NPABiDiProtocolRequest, FramesTheRequestAndAcknowledgesEveryDatagram)
{
    Exchange exchange({datagram(0, npaPacket(0x20, 0xE0, "abc"), 0x20),
                       datagram(1, npaPacket(0x00, 0xE0, "DE"), 0x30)});
    Data request = supplyRequest();
    Data response;
    ASSERT_EQ(0, exchange.protocol->doRequest(&request, response));
    EXPECT_EQ(bytes({0xA5, 0x00, 0x07, 0x20, 0xE0}) + "abcDE", text(response));

    const auto &writes = exchange.record.writes;
    ASSERT_EQ(3u, writes.size());
    ASSERT_EQ(8u + request.size(), writes[0].size());
    EXPECT_EQ(bytes({0x01, 0x00, 0x00, 0x31}), writes[0].substr(0, 4));
    EXPECT_EQ(text(request), writes[0].substr(8));
    EXPECT_EQ(bytes({0x01, 0x03, 0x20, 0x21, 0x22, 0x23}), writes[1]);
    EXPECT_EQ(bytes({0x01, 0x03, 0x30, 0x31, 0x32, 0x33}), writes[2]);
    EXPECT_EQ(9300, exchange.protocol->getProtocolPort());
    EXPECT_EQ(PROTOCOL_NPA, exchange.protocol->getProtocolType());
}

TEST(NPABiDiProtocolRequest, TimeStampIsLittleEndianMilliseconds)
{
    NPABiDiProtocol protocol(nullptr);
    Data packet = supplyRequest();
    timeval before;
    gettimeofday(&before, nullptr);
    Data *framed = protocol.addNetworkHeader(&packet);
    timeval after;
    gettimeofday(&after, nullptr);
    ASSERT_EQ(8 + packet.size(), framed->size());
    const unsigned char *b = framed->get();
    unsigned stamp = b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<unsigned>(b[7]) << 24);
    unsigned low = static_cast<unsigned>(before.tv_sec * 1000ULL + before.tv_usec / 1000);
    unsigned high = static_cast<unsigned>(after.tv_sec * 1000ULL + after.tv_usec / 1000);
    EXPECT_LE(stamp - low, high - low);
    delete framed;
}

TEST(NPABiDiProtocolRequest, StatusTable)
{
    const struct {
        const char *what;
        std::deque<std::string> reads;
        int expected;
        size_t acks;
    } cases[] = {
        {"device failure", {datagram(0, npaPacket(0x80, 0xE0, ""))}, 13, 1},
        {"numbering starts at 1", {datagram(1, npaPacket(0x00, 0xE0, "x"))}, -1, 1},
        {"wrong echo byte", {datagram(0, npaPacket(0x00, 0xE1, "x"))}, -1, 1},
        {"gap",
         {datagram(0, npaPacket(0x20, 0xE0, "a")), datagram(2, npaPacket(0x00, 0xE0, "c"))},
         -1,
         2},
        {"no reply", {}, 10, 0},
        // Too short for the header: acknowledged if it has the id, skipped.
        {"short datagrams skipped",
         {bytes({1, 0, 5, 6, 7, 8, 0}), bytes({1, 0}), datagram(0, npaPacket(0, 0xE0, "k"))},
         0,
         2},
        {"last packet arrives first",
         {datagram(1, npaPacket(0x00, 0xE0, "b")), datagram(0, npaPacket(0x20, 0xE0, "a"))},
         -1,
         1},
        {"duplicates",
         {datagram(0, npaPacket(0x20, 0xE0, "a")), datagram(0, npaPacket(0x20, 0xE0, "a")),
          datagram(1, npaPacket(0x00, 0xE0, "b"))},
         0,
         3},
        {"huge length field", {datagram(0, bytes({0xA5, 0xFF, 0xFF, 0x00, 0xE0}) + "tiny")}, -1, 1},
    };
    for (const auto &c : cases) {
        PrinterReachability::reset();  // each case is a run of its own
        Exchange exchange(c.reads);
        Data request = supplyRequest();
        Data response;
        EXPECT_EQ(c.expected, exchange.protocol->doRequest(&request, response)) << c.what;
        EXPECT_EQ(c.acks + 1, exchange.record.writes.size()) << c.what;
        if (c.expected != 0) {
            EXPECT_EQ(0, response.size()) << c.what;
        }
    }
}

TEST(NPABiDiProtocolRequest, RetryDoesNotJoinPacketsOfTheFailedAttempt)
{
    // First attempt: packet 0 arrives, then the device flags a failure.
    // Second attempt: only packet 1 arrives; it must not be joined with the
    // first attempt's packet 0.
    ConnectionRecord record;
    NPABiDiProtocol protocol(new ScriptedConnection(
        &record, {datagram(0, npaPacket(0x20, 0xE0, "old")), datagram(1, npaPacket(0x80, 0xE0, "")),
                  datagram(1, npaPacket(0x00, 0xE0, "new"))}));
    protocol.assignResponseBuilder(new NPAResp());
    Data request = supplyRequest();
    Data first;
    ASSERT_EQ(13, protocol.doRequest(&request, first));
    Data second;
    EXPECT_EQ(-1, protocol.doRequest(&request, second));
    EXPECT_EQ(0, second.size());
}

TEST(NPABiDiProtocolProcess, AcknowledgesAlsoTheLastAndFailedDatagrams)
{
    for (int flags : {0x00, 0x20, 0x80}) {
        ConnectionRecord record;
        NPABiDiProtocol protocol(new ScriptedConnection(&record, {}));
        protocol.assignResponseBuilder(new NPAResp());
        std::string d = datagram(0, npaPacket(flags, 0xE0, "x"), 0x40);
        Data read(reinterpret_cast<const unsigned char *>(d.data()), static_cast<int>(d.size()));
        int expected = flags == 0x80 ? 13 : flags == 0x20 ? 11 : 12;
        EXPECT_EQ(expected, protocol.processResponse(&read));
        ASSERT_EQ(1u, record.writes.size());
        EXPECT_EQ(bytes({0x01, 0x03, 0x40, 0x41, 0x42, 0x43}), record.writes[0]);
    }
}

// The whole network path against a printer thread on a loopback socket.
TEST(NPABiDiProtocolLoopback, RequestAcknowledgementAndMultiPacketReply)
{
    int printer = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(printer, 0);
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(printer, reinterpret_cast<sockaddr *>(&address), sizeof(address)));
    socklen_t length = sizeof(address);
    ASSERT_EQ(0, getsockname(printer, reinterpret_cast<sockaddr *>(&address), &length));
    timeval wait = {5, 0};
    setsockopt(printer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));

    std::vector<std::string> received;
    std::thread device([&]() {
        char buffer[2048];
        sockaddr_in from;
        socklen_t fromLength = sizeof(from);
        ssize_t n = recvfrom(printer, buffer, sizeof(buffer), 0,
                             reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n <= 0)
            return;
        received.emplace_back(buffer, static_cast<size_t>(n));
        const std::string parts[] = {
            datagram(0, npaPacket(0x20, 0xE0, std::string(300, 'p')), 0x50),
            datagram(1, npaPacket(0x00, 0xE0, "tail"), 0x60)};
        for (const auto &part : parts) {
            sendto(printer, part.data(), part.size(), 0, reinterpret_cast<sockaddr *>(&from),
                   fromLength);
            n = recv(printer, buffer, sizeof(buffer), 0);
            if (n > 0)
                received.emplace_back(buffer, static_cast<size_t>(n));
        }
    });

    // A protocol port other than 9300 cannot be set from outside; the
    // connection is built for the loopback address and the handler's port
    // is replaced through a small subclass.
    struct LoopbackBiDi : NPABiDiProtocol {
        LoopbackBiDi(Connection *c, int port) : NPABiDiProtocol(c) { protocolPort = port; }
    };
    NetworkConnection *connection = new NetworkConnection("socket://127.0.0.1:9100/", {});
    LoopbackBiDi protocol(connection, ntohs(address.sin_port));
    connection->setProtocol(&protocol);
    protocol.assignResponseBuilder(new NPAResp());

    Data request = supplyRequest();
    Data response;
    int status = protocol.doRequest(&request, response);
    device.join();
    close(printer);

    ASSERT_EQ(0, status);
    EXPECT_EQ(bytes({0xA5, 0x01, 0x32, 0x20, 0xE0}) + std::string(300, 'p') + "tail",
              text(response));
    ASSERT_EQ(3u, received.size());
    EXPECT_EQ(text(request), received[0].substr(8));
    EXPECT_EQ(bytes({0x01, 0x03, 0x50, 0x51, 0x52, 0x53}), received[1]);
    EXPECT_EQ(bytes({0x01, 0x03, 0x60, 0x61, 0x62, 0x63}), received[2]);
}

}  // namespace
