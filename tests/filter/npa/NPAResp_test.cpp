// SPDX-License-Identifier: GPL-2.0-or-later
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filter/npa/NPAResp.h"
#include "tests/filter/npa/ScriptedConnection.h"

namespace {

// Builds the empty response that repackResponse fills. The check index is the byte compared with
// the echo argument, and the header size is the count of bytes dropped from each continuation. The
// defaults 4 and 5 fit npaPacket's layout: start byte, two length bytes, flags, echo, then data.
Data annotated(int checkIndex = 4, int headerSize = 5)
{
    Data response;
    response.setErrorCheckingByte(checkIndex);
    response.setHeaderSize(headerSize);
    return response;
}

// Copies the packet text into a local Data and files it under the given sequence number. The local
// goes away on return, so the joiner must keep its own copy, which Response_test checks.
void store(NPAResp &joiner, int sequence, const std::string &packet)
{
    Data data(reinterpret_cast<const unsigned char *>(packet.data()),
              static_cast<int>(packet.size()));
    joiner.addData(sequence, &data);
}

TEST(NPARespJoin, SinglePacketComesBackUnchanged)
{
    NPAResp joiner;
    const std::string packet = npaPacket(0x00, 0xE0, "abcdef");
    store(joiner, 0, packet);
    Data response = annotated();
    // A return of 0 means the reply was joined into response; the cases below return -1 and leave
    // response empty.
    ASSERT_EQ(0, joiner.repackResponse(response, 0xE0));
    EXPECT_EQ(packet, text(response));
    // The store is emptied for the next reply.
    EXPECT_EQ(0, joiner.getMaxSize());
    EXPECT_EQ(0, joiner.getExpectedSequence());
}

// The first and second packets carry flags 0x20 and the last 0x00, so the join runs through
// sequence 0, 1, 2 whatever order addData saw them in.
TEST(NPARespJoin, ContinuationPacketsLoseTheirHeaders)
{
    NPAResp joiner;
    // Stored out of order: the join follows the sequence numbers.
    store(joiner, 2, npaPacket(0x00, 0xE0, "GHI"));
    store(joiner, 0, npaPacket(0x20, 0xE0, "abcd"));
    store(joiner, 1, npaPacket(0x20, 0xE0, "EF"));
    Data response = annotated();
    // Worked length: data 4 + 2 + 3 = 9 bytes, plus flags and echo gives 11. That fits in the low
    // length byte, so the high byte is 0x00.
    ASSERT_EQ(0, joiner.repackResponse(response, 0xE0));
    // First packet whole (flags 20 kept), then the data of the others; the
    // length covers all data plus flags and echo byte.
    EXPECT_EQ(bytes({0xA5, 0x00, 11, 0x20, 0xE0}) + "abcdEFGHI", text(response));
}

// The first packet is flagged 0x20, but the packet after it echoes 0xE1 instead of 0xE0. The test
// expects success with only the first packet, unlike the reject case where nothing follows the
// flag at all.
TEST(NPARespJoin, WrongContinuationEndsTheJoinWithWhatWasJoined)
{
    NPAResp joiner;
    store(joiner, 0, npaPacket(0x20, 0xE0, "abcd"));
    store(joiner, 1, npaPacket(0x00, 0xE1, "zz"));
    Data response = annotated();
    ASSERT_EQ(0, joiner.repackResponse(response, 0xE0));
    EXPECT_EQ(npaPacket(0x20, 0xE0, "abcd"), text(response));
}

// what labels a failure message; packets pairs each sequence number with the raw bytes handed to
// store.
struct RejectCase {
    const char *what;
    std::vector<std::pair<int, std::string>> packets;
};

TEST(NPARespJoin, RejectsRepliesThatDoNotFormOnePacket)
{
    const std::string good = npaPacket(0x00, 0xE0, "abcd");
    std::string overlong = good;
    // The packet "abcd" has the length 4 + 2 = 6 in byte 2; 40 claims far more than the 5 + 4
    // bytes that exist.
    overlong[2] = 40;  // claims more bytes than arrived
    std::string continuationTooLong = npaPacket(0x00, 0xE0, "xy");
    // Byte 1 is the high length byte, so the claimed length jumps to 0x7F00 + 4.
    continuationTooLong[1] = 0x7F;
    // A length of 1 is less than the two bytes of flags and echo it must at least cover.
    std::string continuationNoData = bytes({0xA5, 0x00, 0x01, 0x00, 0xE0});
    const RejectCase cases[] = {
        {"numbering starts at 1", {{1, good}}},
        {"gap in the numbering", {{0, npaPacket(0x20, 0xE0, "ab")}, {2, good}}},
        {"first packet without start byte", {{0, std::string("\x5A") + good.substr(1)}}},
        {"wrong echo byte", {{0, npaPacket(0x00, 0xE1, "abcd")}}},
        {"first length past the end", {{0, overlong}}},
        {"more flagged but nothing follows", {{0, npaPacket(0x20, 0xE0, "abcd")}}},
        {"continuation length past the end",
         {{0, npaPacket(0x20, 0xE0, "ab")}, {1, continuationTooLong}}},
        {"continuation length below the header",
         {{0, npaPacket(0x20, 0xE0, "ab")}, {1, continuationNoData}}},
        {"too short for a header", {{0, bytes({0xA5, 0x00})}}},
        {"nothing stored", {}},
    };
    // Each case gets a fresh joiner so no packets leak between cases; on every rejection the
    // response must stay empty.
    for (const auto &c : cases) {
        NPAResp joiner;
        for (const auto &p : c.packets)
            store(joiner, p.first, p.second);
        Data response = annotated();
        EXPECT_EQ(-1, joiner.repackResponse(response, 0xE0)) << c.what;
        EXPECT_EQ(0, response.size()) << c.what;
    }
}

// A rejected numbering gap leaves the packet in the store, whereas a successful join empties it
// and an oversize join clears it too.
TEST(NPARespJoin, GapKeepsTheStoredPackets)
{
    NPAResp joiner;
    store(joiner, 1, npaPacket(0x00, 0xE0, "ab"));
    Data response = annotated();
    EXPECT_EQ(-1, joiner.repackResponse(response, 0xE0));
    std::list<int> keys;
    joiner.getKeys(keys);
    EXPECT_EQ(std::list<int>({1}), keys);
}

// Each packet is 39995 data bytes plus a 5-byte header. The joined length would be 39995 * 2 + 2 =
// 79992, above the 65535 a two-byte field holds, and the store ends up empty.
TEST(NPARespJoin, MoreThanTheLengthFieldCanDescribeIsRejected)
{
    NPAResp joiner;
    // Two packets of 40000 bytes each: the joined length would not fit.
    std::string data(39995, 'd');
    store(joiner, 0, npaPacket(0x20, 0xE0, data));
    store(joiner, 1, npaPacket(0x00, 0xE0, data));
    Data response = annotated();
    EXPECT_EQ(-1, joiner.repackResponse(response, 0xE0));
    EXPECT_EQ(0, joiner.getMaxSize());
}

// Worked sizes: first is 39998 bytes and second is 65535 - 2 - 39998 = 25535. The joined length
// field is 39998 + 25535 + 2 = 65535 (0xFFFF), so the whole reply is 3 + 65535 = 65538 bytes and
// index 65537 is the last 'b'.
TEST(NPARespJoin, LargestDescribableReplyIsJoined)
{
    NPAResp joiner;
    // 65535 bytes after the length field in the joined packet.
    std::string first(40000 - 2, 'a');
    std::string second(65535 - 2 - first.size(), 'b');
    store(joiner, 0, npaPacket(0x20, 0xE0, first));
    store(joiner, 1, npaPacket(0x00, 0xE0, second));
    Data response = annotated();
    ASSERT_EQ(0, joiner.repackResponse(response, 0xE0));
    ASSERT_EQ(65538, response.size());
    EXPECT_EQ(0xFF, response.get()[1]);
    EXPECT_EQ(0xFF, response.get()[2]);
    EXPECT_EQ('b', response.get()[65537]);
}

// With check index 0, the start byte 0xA5 is compared with the echo argument, so the packet's echo
// byte 0x01 is never examined.
TEST(NPARespJoin, CheckByteZeroComparesTheStartByte)
{
    NPAResp joiner;
    const std::string packet = npaPacket(0x00, 0x01, "xyz");
    store(joiner, 0, packet);
    Data response = annotated(0);
    ASSERT_EQ(0, joiner.repackResponse(response, 0xA5));
    EXPECT_EQ(packet, text(response));
}

}  // namespace

namespace {

TEST(NPARespJoin, ContinuationThatDoesNotAdvanceIsRejected)
{
    // With a header size of 0 an empty continuation flagged "more" would be
    // read again and again.
    NPAResp joiner;
    store(joiner, 0, npaPacket(0x20, 0xE0, "ab"));
    store(joiner, 1, npaPacket(0x20, 0xE0, ""));
    // A header size of 0 means a continuation with no data adds no bytes and skips none, which is
    // why it must be refused.
    Data response = annotated(4, 0);
    EXPECT_EQ(-1, joiner.repackResponse(response, 0xE0));
}

}  // namespace
