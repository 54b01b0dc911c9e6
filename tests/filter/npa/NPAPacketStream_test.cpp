// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/NPAPacketStream.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "filter/npa/NPAProtocol.h"
#include "filter/npa/NPAResp.h"
#include "filter/transport/CupsBackendConnection.h"
#include "tests/filter/npa/ScriptedConnection.h"

namespace {

Data rdcRequest()
{
    const std::string request = bytes({0xA5, 0x00, 0x07, 0x50, 0xE0, 0x21, 0x01, 0x00, 0x00, 0x00});
    Data data(reinterpret_cast<const unsigned char *>(request.data()),
              static_cast<int>(request.size()));
    data.setErrorCheckingByte(4);
    data.setHeaderSize(5);
    return data;
}

std::string filler(size_t count, char first)
{
    std::string out(count, first);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<char>(first + static_cast<char>(i % 23));
    return out;
}

// A reply as a printer with six supplies sends it: 693 bytes in three
// packets, and what joining them must give.
struct Reply {
    std::string stream;
    std::string joined;
};

Reply sixSupplyReply()
{
    const std::string a = filler(300, 'A');
    const std::string b = filler(200, 'a');
    const std::string c = filler(178, '0');
    Reply reply;
    reply.stream = npaPacket(0x20, 0xE0, a) + npaPacket(0x20, 0xE0, b) + npaPacket(0x00, 0xE0, c);
    reply.joined = npaPacket(0x20, 0xE0, a + b + c);
    return reply;
}

// The exchange as the USB path runs it, with the back-channel reads given.
int exchange(std::deque<std::string> reads, std::string &joined)
{
    ConnectionRecord record;
    NPAProtocol protocol(new ScriptedConnection(&record, reads));
    protocol.assignResponseBuilder(new NPAResp());
    Data request = rdcRequest();
    Data response;
    int status = protocol.doRequest(&request, response);
    joined = text(response);
    return status;
}

TEST(NPAPacketStream, ReplyJoinedWhateverTheReadsHold)
{
    const Reply reply = sixSupplyReply();
    ASSERT_EQ(693u, reply.stream.size());
    const std::string &s = reply.stream;
    const struct {
        const char *what;
        std::deque<std::string> reads;
    } cases[] = {
        {"one packet per read", {s.substr(0, 305), s.substr(305, 205), s.substr(510)}},
        {"all packets in one read", {s}},
        {"505 + 188 bytes, as a USB back end passes them", {s.substr(0, 505), s.substr(505)}},
        {"one byte per read",
         [&s] {
             std::deque<std::string> bytesOneByOne;
             for (char c : s)
                 bytesOneByOne.push_back(std::string(1, c));
             return bytesOneByOne;
         }()},
        {"noise before the first start byte", {bytes({0x00, 0x13, 0x37, 0x00}) + s}},
        // Stray start bytes: one whose length is too short to be a packet,
        // one with another request's echo byte, one cut off at the end of a
        // read.
        {"stray start bytes before and between packets",
         {bytes({0xA5, 0x00, 0x00, 0x11, 0xA5, 0x00, 0x09, 0x00, 0xE1, 0x55}) + s.substr(0, 305),
          bytes({0x42, 0xA5}), bytes({0x00}) + s.substr(305)}},
    };
    for (const auto &c : cases) {
        std::string joined;
        EXPECT_EQ(0, exchange(c.reads, joined)) << c.what;
        EXPECT_EQ(reply.joined, joined) << c.what;
    }
}

TEST(NPAPacketStream, ReplyCutAtEveryByteOffset)
{
    const Reply reply = sixSupplyReply();
    for (size_t cut = 1; cut < reply.stream.size(); ++cut) {
        std::string joined;
        ASSERT_EQ(0, exchange({reply.stream.substr(0, cut), reply.stream.substr(cut)}, joined))
            << "cut at " << cut;
        ASSERT_EQ(reply.joined, joined) << "cut at " << cut;
    }
}

TEST(NPAPacketStream, PacketLongerThanOneRead)
{
    // One packet of 1205 bytes: more than a back-channel read takes in.
    const std::string data = filler(1200, 'k');
    const std::string packet = npaPacket(0x00, 0xE0, data);
    ASSERT_GT(packet.size(), static_cast<size_t>(CupsBackendConnection::READ_BUFFER_SIZE));
    std::string joined;
    EXPECT_EQ(
        0, exchange({packet.substr(0, 512), packet.substr(512, 512), packet.substr(1024)}, joined));
    EXPECT_EQ(packet, joined);
}

TEST(NPAPacketStream, IncompletePacketIsNotAReply)
{
    const Reply reply = sixSupplyReply();
    std::string joined;
    // The last packet never completes: no reply, nothing joined.
    EXPECT_EQ(-1, exchange({reply.stream.substr(0, reply.stream.size() - 1)}, joined));
    EXPECT_EQ("", joined);
    // A failure flag in a packet that follows a partial read still ends it.
    const std::string failed = npaPacket(0x80, 0xE0, "");
    EXPECT_EQ(13, exchange({failed.substr(0, 2), failed.substr(2)}, joined));
}

TEST(NPAPacketStream, CutsPacketsAndCountsNoise)
{
    NPAPacketStream stream(4, 0xE0);
    const std::string first = npaPacket(0x20, 0xE0, "one");
    const std::string second = npaPacket(0x00, 0xE0, "two");
    const std::string input = bytes({0x01, 0x02}) + first + second.substr(0, 4);
    stream.append(reinterpret_cast<const unsigned char *>(input.data()),
                  static_cast<int>(input.size()));
    Data packet;
    ASSERT_TRUE(stream.next(packet));
    EXPECT_EQ(first, text(packet));
    EXPECT_FALSE(stream.next(packet));
    EXPECT_EQ(4u, stream.pending());
    EXPECT_EQ(2u, stream.skipped());
    const std::string rest = second.substr(4);
    stream.append(reinterpret_cast<const unsigned char *>(rest.data()),
                  static_cast<int>(rest.size()));
    ASSERT_TRUE(stream.next(packet));
    EXPECT_EQ(second, text(packet));
    EXPECT_EQ(0u, stream.pending());
}

// The real back-channel is a pipe on fd 3 (cupsd makes it with pipe()). A
// USB back end writes each device read as it comes: here the 693-byte reply
// as 505 and 188 bytes, the second write only once the filter has taken the
// first from the pipe, so the reads split where the writes did.
TEST(NPAPacketStream, ThroughAPipeOnTheBackChannel)
{
    const Reply reply = sixSupplyReply();
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    int readEnd = fcntl(ends[0], F_DUPFD_CLOEXEC, 20);
    int writeEnd = fcntl(ends[1], F_DUPFD_CLOEXEC, 20);
    close(ends[0]);
    close(ends[1]);
    int saved = fcntl(3, F_GETFD) == -1 ? -1 : dup(3);
    ASSERT_EQ(3, dup2(readEnd, 3));

    // Standard output takes the requests; keep it away from the test log.
    fflush(stdout);
    int savedOut = dup(1);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    close(devNull);

    std::thread backEnd([&]() {
        const std::string first = reply.stream.substr(0, 505);
        const std::string second = reply.stream.substr(505);
        (void)!write(writeEnd, first.data(), first.size());
        for (int i = 0; i < 5000; ++i) {
            int queued = 0;
            if (ioctl(writeEnd, FIONREAD, &queued) != 0 || queued == 0)
                break;
            usleep(1000);
        }
        (void)!write(writeEnd, second.data(), second.size());
    });
    NPAProtocol protocol(new CupsBackendConnection());
    protocol.assignResponseBuilder(new NPAResp());
    Data request = rdcRequest();
    Data response;
    const int status = protocol.doRequest(&request, response);
    backEnd.join();

    fflush(stdout);
    dup2(savedOut, 1);
    close(savedOut);
    if (saved >= 0) {
        dup2(saved, 3);
        close(saved);
    } else {
        close(3);
    }
    close(readEnd);
    close(writeEnd);

    ASSERT_EQ(0, status);
    EXPECT_EQ(reply.joined, text(response));
}

}  // namespace
