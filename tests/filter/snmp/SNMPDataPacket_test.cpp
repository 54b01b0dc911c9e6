// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/snmp/SNMPDataPacket.h"

#include <gtest/gtest.h>

#include "tests/filter/snmp/SNMPTestAgent.h"

using namespace snmptest;

namespace {

// Copies a Data buffer into Bytes so that whole messages can be compared with EXPECT_EQ.
Bytes bytesOf(const Data &d)
{
    return Bytes(d.get(), d.get() + d.size());
}

// Expected message for request number 1, second argument 1, community "gazebo" and the single OID
// .1.3.6.1.2.1.43.5.1. The pdu byte is the only one that differs between the GET (0xA0) and
// GETNEXT (0xA1) forms.
Bytes gazeboGet(unsigned char pdu)
{
    return Bytes{0x30, 0x26, 0x02, 0x01, 0x01, 0x04, 0x06, 'g',  'a',  'z',  'e',  'b',  'o',  pdu,
                 0x19, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30, 0x0C,
                 0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x2B, 0x05, 0x01, 0x05, 0x00};
}

}  // namespace

TEST(SNMPDataPacketEncode, GetAndGetNextAreByteExact)
{
    SNMPDataPacket codec;
    Data oids(std::string(".1.3.6.1.2.1.43.5.1"));
    Data get;
    Data getNext;
    // The return value is the message length in bytes, 40 here, matching the size of the expected
    // table.
    EXPECT_EQ(40, codec.getSNMPGetMessage(1, 1, "gazebo", &oids, get));
    EXPECT_EQ(gazeboGet(0xA0), bytesOf(get));
    EXPECT_EQ(40, codec.getSNMPGetNextMessage(1, 1, "gazebo", &oids, getNext));
    EXPECT_EQ(gazeboGet(0xA1), bytesOf(getNext));
}

// Only the low 8 bits of the request number reach the request-id: 256 gives 0, 257 gives 1 and 300
// gives 44.
TEST(SNMPDataPacketEncode, RequestIdIsTheLowByteOfTheRequestNumber)
{
    SNMPDataPacket codec;
    Data oids(std::string(".1.3.6.1.2.1.43.5.1"));
    for (int number : {1, 255, 256, 257, 300}) {
        Data msg;
        ASSERT_EQ(40, codec.getSNMPGetMessage(number, 1, "gazebo", &oids, msg));
        Request req;
        // decodeRequest is the test agent's own reader, so the check does not rely on the encoder
        // under test.
        ASSERT_TRUE(decodeRequest(msg, req));
        EXPECT_EQ(number & 0xFF, req.requestId) << number;
    }
}

// addOID appends the complete element and returns its byte count, or appends nothing and returns
// 0. A leading dot is optional, and the first two arcs are always written as the single byte 0x2B.
// Each later arc goes out in base 128, with the high bit set on all but its last byte, so 641 = 5
// * 128 + 1 gives 0x85 0x01. Arcs must fit in 32 unsigned bits; fewer than two arcs, a non-digit
// or a minus sign all fail.
TEST(SNMPDataPacketEncode, OidEncodingTable)
{
    struct Case {
        const char *text;
        Bytes expected;  // whole OBJECT IDENTIFIER element, empty when it must fail
    };
    const Case cases[] = {
        {".1.3.6.1", {0x06, 0x03, 0x2B, 0x06, 0x01}},
        {"1.3.6.1", {0x06, 0x03, 0x2B, 0x06, 0x01}},
        {".1.3.641", {0x06, 0x03, 0x2B, 0x85, 0x01}},
        {".1.3.16384", {0x06, 0x04, 0x2B, 0x81, 0x80, 0x00}},
        {".1.3.0.127.128", {0x06, 0x05, 0x2B, 0x00, 0x7F, 0x81, 0x00}},
        {".1.3.4294967295", {0x06, 0x06, 0x2B, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
        // the first two arcs always go out as 1.3
        {".2.5.1", {0x06, 0x02, 0x2B, 0x01}},
        {".1", {}},
        {"", {}},
        {".1.3.x", {}},
        {".1.3.-1", {}},
        {".1.3.4294967296", {}},
    };
    SNMPDataPacket codec;
    for (const Case &c : cases) {
        Bytes out;
        int n = codec.addOID(c.text, out);
        EXPECT_EQ(c.expected, out) << c.text;
        EXPECT_EQ(static_cast<int>(c.expected.size()), n) << c.text;
    }
}

// Lengths below 128 take one byte. Larger ones take 0x80 plus the count of the big-endian bytes
// that follow, so 256 becomes 0x82 0x01 0x00. addLength returns the number of bytes it appended.
TEST(SNMPDataPacketEncode, LengthFieldForms)
{
    const std::pair<int, Bytes> cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x80}},
        {255, {0x81, 0xFF}},
        {256, {0x82, 0x01, 0x00}},
        {0x10000, {0x83, 0x01, 0x00, 0x00}},
        {0x1000000, {0x84, 0x01, 0x00, 0x00, 0x00}},
    };
    for (const auto &c : cases) {
        Bytes out;
        EXPECT_EQ(static_cast<int>(c.second.size()), SNMPDataPacket::addLength(c.first, out));
        EXPECT_EQ(c.second, out) << c.first;
        int pos = 0;
        int length = -1;
        // The field is followed by as many zero bytes as it claims, so the buffer holds the whole
        // element that readLength is asked about.
        Bytes padded = out;
        padded.resize(out.size() + static_cast<size_t>(c.first), 0);
        ASSERT_TRUE(SNMPDataPacket::readLength(padded.data(), static_cast<int>(padded.size()), pos,
                                               length));
        // readLength must give back the value addLength encoded, for every form.
        EXPECT_EQ(c.first, length);
    }
}

// The OID text may hold several lines; blank lines are skipped and each remaining line becomes one
// VarBind. A bad line, no OID at all, or a null input make getSNMPGetMessage return 0 and leave
// the output buffer as it was.
TEST(SNMPDataPacketEncode, SeveralOidLinesAndBadInput)
{
    SNMPDataPacket codec;
    Data two(std::string(".1.3.6.1.2.1.1.3.0\n\n.1.3.6.1.2.1.1.5.0\n"));
    Data msg;
    int n = codec.getSNMPGetMessage(7, 1, "gazebo", &two, msg);
    ASSERT_GT(n, 0);
    // two VarBinds of 06 08 ... 05 00 inside the list
    Bytes b = bytesOf(msg);
    // The return value equals the number of bytes in the message.
    EXPECT_EQ(n, static_cast<int>(b.size()));
    Bytes firstOid = oid(".1.3.6.1.2.1.1.3.0");
    Bytes secondOid = oid(".1.3.6.1.2.1.1.5.0");
    // Finding each OID, encoded by the test agent's oid(), inside the message shows that both
    // VarBinds were written.
    EXPECT_NE(std::search(b.begin(), b.end(), firstOid.begin(), firstOid.end()), b.end());
    EXPECT_NE(std::search(b.begin(), b.end(), secondOid.begin(), secondOid.end()), b.end());

    Data bad(std::string(".1.3.6.1\nnot-an-oid\n"));
    Data empty(std::string("\n\n"));
    Data untouched(std::string("keep"));
    EXPECT_EQ(0, codec.getSNMPGetMessage(1, 1, "gazebo", &bad, untouched));
    EXPECT_EQ(0, codec.getSNMPGetMessage(1, 1, "gazebo", &empty, untouched));
    EXPECT_EQ(0, codec.getSNMPGetMessage(1, 1, "gazebo", nullptr, untouched));
    // All three failures left the old content in place rather than emptying the buffer.
    EXPECT_EQ("keep", text(untouched));
}

// A 200-byte community needs a long-form length; the test agent must read it back whole, together
// with the OID.
TEST(SNMPDataPacketEncode, CommunityLengthIsValidBer)
{
    SNMPDataPacket codec;
    Data oids(std::string(".1.3.6.1.2.1.1.3.0"));
    std::string c200(200, 'c');
    Data msg;
    ASSERT_GT(codec.getSNMPGetMessage(1, 1, c200, &oids, msg), 0);
    Request req;
    ASSERT_TRUE(decodeRequest(msg, req));
    EXPECT_EQ(c200, req.community);
    EXPECT_EQ(".1.3.6.1.2.1.1.3.0", req.oid);

    // more than the 251-byte community field: no message at all
    Data none;
    // 252 bytes is rejected outright: 0 is returned and the output stays empty.
    EXPECT_EQ(0, codec.getSNMPGetMessage(1, 1, std::string(252, 'c'), &oids, none));
    EXPECT_EQ(0, none.size());
}

// ---- decoding -------------------------------------------------------------

TEST(SNMPDataPacketDecode, ValueTypes)
{
    // Each value is wrapped in a one-binding GetResponse. An INTEGER is signed and at most 4
    // bytes, so 0xFD is -3 and 0x00 0xFF is 255, while five bytes are refused even with a leading
    // zero. Counter32 accepts a fifth, leading zero byte and writes 0xFFFFFFFF as -1. Strings stop
    // at the first NUL. Null, Gauge32, TimeTicks and the exception values give no entry, but the
    // reply still parses.
    const std::string o = ".1.3.6.1.2.1.43.11.1.1.6.1.1";
    struct Case {
        const char *name;
        Bytes value;
        bool present;
        std::string expected;
    };
    const Case cases[] = {
        {"negative integer", {0x02, 0x01, 0xFD}, true, "-3"},
        {"integer 255", {0x02, 0x02, 0x00, 0xFF}, true, "255"},
        {"integer min", {0x02, 0x04, 0x80, 0x00, 0x00, 0x00}, true, "-2147483648"},
        {"integer too long", {0x02, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00}, false, ""},
        {"counter32", {0x41, 0x02, 0x01, 0x00}, true, "256"},
        {"counter32 top bit", {0x41, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, true, "-1"},
        {"string cut at NUL",
         cat({{0x04, 0x0E},
              Bytes{'C', 'y', 'a', 'n', ' ', 'T', 'o', 'n', 'e', 'r', 0, 'x', 'y', 'z'}}),
         true, "Cyan Toner"},
        {"oid value", oid(".1.3.6.1.4.1.641.12345"), true, ".1.3.6.1.4.1.641.12345"},
        {"null", {0x05, 0x00}, false, ""},
        {"gauge32", {0x42, 0x01, 0x05}, false, ""},
        {"timeticks", {0x43, 0x01, 0x05}, false, ""},
        {"noSuchObject", {0x80, 0x00}, false, ""},
        {"endOfMibView", {0x82, 0x00}, false, ""},
    };
    SNMPDataPacket codec;
    for (const Case &c : cases) {
        Data msg = toData(getResponse({varbind(o, c.value)}));
        SNMPDataPacket::VarBindMap map;
        // The parse reports success even when the binding is skipped.
        EXPECT_TRUE(codec.parsePDUGetResponse(&msg, map)) << c.name;
        if (c.present) {
            ASSERT_EQ(1u, map.count(o)) << c.name;
            EXPECT_EQ(c.expected, map[o]) << c.name;
        } else {
            EXPECT_TRUE(map.empty()) << c.name;
        }
    }
}

// A later binding for the same OID overwrites the earlier one. A 200-byte string needs a long-form
// length and is read in full.
TEST(SNMPDataPacketDecode, LongStringsOidsAndRepeatedBindings)
{
    SNMPDataPacket codec;
    std::string longText(200, 'a');
    Data msg = toData(getResponse({varbind(".1.3.6.1.2.1.1.1.0", str(longText)),
                                   varbind(".1.3.6.1.4.1.641.6.3.1.12345.1", integer(7)),
                                   varbind(".1.3.6.1.2.1.1.1.0", str("second"))}));
    SNMPDataPacket::VarBindMap map;
    ASSERT_TRUE(codec.parsePDUGetResponse(&msg, map));
    EXPECT_EQ("second", map[".1.3.6.1.2.1.1.1.0"]);
    EXPECT_EQ("7", map[".1.3.6.1.4.1.641.6.3.1.12345.1"]);

    Data one = toData(getResponse({varbind(".1.3.6.1.2.1.1.1.0", str(longText))}));
    map.clear();
    ASSERT_TRUE(codec.parsePDUGetResponse(&one, map));
    EXPECT_EQ(longText, map[".1.3.6.1.2.1.1.1.0"]);
}

TEST(SNMPDataPacketDecode, ErrorStatusAndRejectedMessages)
{
    SNMPDataPacket codec;
    const std::string o = ".1.3.6.1.2.1.1.1.0";
    Bytes good = getResponse({varbind(o, str("x"))});
    // Skips 2 bytes of message tag and length, 3 of the version INTEGER and 8 of the community
    // "public" (tag, length and 6 bytes), leaving the PDU.
    Bytes pduOnly(good.begin() + 2 + 3 + 8, good.end());  // without version and community
    struct Case {
        const char *name;
        Bytes message;
    };
    // Every case must give false and an empty map. Only the one with a non-zero error-status is a
    // well-formed message, so only it leaves malformed false.
    const Case cases[] = {
        {"error-status noSuchName", getResponse({varbind(o, str("x"))}, 2)},
        {"not a sequence", cat({{0x31}, Bytes(good.begin() + 1, good.end())})},
        {"GetRequest instead of GetResponse",
         tlv(0x30, cat({integer(1), str("public"),
                        tlv(0xA0, cat({integer(1), integer(0), integer(0),
                                       tlv(0x30, varbind(o, str("x")))}))}))},
        {"no error-status",
         tlv(0x30, cat({integer(1), str("public"), tlv(0xA2, cat({integer(1)}))}))},
        {"bindings not a sequence",
         tlv(0x30, cat({integer(1), str("public"),
                        tlv(0xA2, cat({integer(1), integer(0), integer(0),
                                       tlv(0x31, varbind(o, str("x")))}))}))},
        {"varbind not a sequence",
         tlv(0x30, cat({integer(1), str("public"),
                        tlv(0xA2, cat({integer(1), integer(0), integer(0),
                                       tlv(0x30, cat({oid(o), str("x")}))}))}))},
        {"empty", {}},
    };
    for (const Case &c : cases) {
        Data msg = toData(c.message);
        SNMPDataPacket::VarBindMap map;
        bool malformed = false;
        EXPECT_FALSE(codec.parsePDUGetResponse(&msg, map, &malformed)) << c.name;
        EXPECT_TRUE(map.empty()) << c.name;
        // only the error-status answer is a well-formed message
        EXPECT_EQ(std::string(c.name) != "error-status noSuchName", malformed) << c.name;
    }
    // version and community are optional
    Data bare = toData(tlv(0x30, pduOnly));
    SNMPDataPacket::VarBindMap map;
    bool malformed = true;
    EXPECT_TRUE(codec.parsePDUGetResponse(&bare, map, &malformed));
    EXPECT_FALSE(malformed);
    EXPECT_EQ("x", map[o]);
    // A null message fails.
    EXPECT_FALSE(codec.parsePDUGetResponse(nullptr, map));
}

// Lengths that claim more than there is, or malformed length fields: the
// reply is rejected without reading outside the message.
TEST(SNMPDataPacketDecode, LyingLengthsAreRejected)
{
    const std::string o = ".1.3.6.1.2.1.1.1.0";
    // Each case below overwrites one length byte of this valid reply. 0x7F claims more bytes than
    // follow, 0x80 is the indefinite form, 0x85 announces five length bytes, and 0x84 announces
    // four.
    Bytes good = getResponse({varbind(o, str("abc"))});
    // offsets inside `good`: 0 message tag, 1 message length, 13 PDU tag,
    // 14 PDU length, then 9 bytes of request info, 24 list tag, 25 list
    // length, 26 varbind tag, 27 varbind length, 28 OID tag, 29 OID length,
    // 38 value tag, 39 value length
    ASSERT_EQ(0xA2, good[13]);
    ASSERT_EQ(0x30, good[24]);
    ASSERT_EQ(0x30, good[26]);
    ASSERT_EQ(0x06, good[28]);
    ASSERT_EQ(0x04, good[38]);
    struct Case {
        const char *name;
        size_t offset;
        Bytes replacement;
    };
    const Case cases[] = {
        {"message longer than datagram", 1, {0x7F}},
        {"message length indefinite", 1, {0x80}},
        {"PDU longer than message", 14, {0x7F}},
        {"list longer than PDU", 25, {0x7F}},
        {"varbind longer than list", 27, {0x7F}},
        {"OID longer than varbind", 29, {0x7F}},
        {"string longer than varbind", 39, {0x7F}},
        {"string with five length bytes", 39, {0x85}},
        {"string with huge long-form length", 39, {0x84}},
    };
    SNMPDataPacket codec;
    for (const Case &c : cases) {
        // Each case starts from a fresh copy of the valid reply.
        Bytes bad = good;
        std::copy(c.replacement.begin(), c.replacement.end(),
                  bad.begin() + static_cast<long>(c.offset));
        // Hand the decoder exactly the bytes of the message, in a buffer of
        // its own, so that a read past the end is caught by the sanitizers.
        Data msg = toData(bad);
        SNMPDataPacket::VarBindMap map;
        EXPECT_FALSE(codec.parsePDUGetResponse(&msg, map)) << c.name;
        EXPECT_EQ(0u, map.count(o)) << c.name;
    }
}

// Every prefix of a valid two-binding reply, from one byte up to one byte short of the whole, must
// be refused.
TEST(SNMPDataPacketDecode, EveryTruncationIsRejected)
{
    Bytes good = getResponse({varbind(".1.3.6.1.2.1.43.11.1.1.6.1.1", str("Black Toner")),
                              varbind(".1.3.6.1.2.1.43.11.1.1.9.1.1", integer(8000))});
    SNMPDataPacket codec;
    SNMPDataPacket::VarBindMap full;
    Data whole = toData(good);
    // The whole reply must first parse to both bindings, so the failures below come from the cut
    // alone.
    ASSERT_TRUE(codec.parsePDUGetResponse(&whole, full));
    ASSERT_EQ(2u, full.size());
    for (size_t cut = 1; cut < good.size(); ++cut) {
        Data msg = toData(Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
        SNMPDataPacket::VarBindMap map;
        EXPECT_FALSE(codec.parsePDUGetResponse(&msg, map)) << "cut at " << cut;
    }
}

// Each bad OID sits in an otherwise valid reply, and the map must stay empty whether or not the
// parse reports failure.
TEST(SNMPDataPacketDecode, MalformedOidsGiveNoBinding)
{
    SNMPDataPacket codec;
    struct Case {
        const char *name;
        Bytes oidElement;
    };
    // The zero-length OID has no sub-identifier at all, the cut one ends on a byte with its high
    // bit set, and the third needs more than 32 bits.
    const Case cases[] = {
        {"zero length", {0x06, 0x00}},
        {"last sub-identifier cut", {0x06, 0x03, 0x2B, 0x06, 0x81}},
        {"sub-identifier beyond 32 bits", {0x06, 0x07, 0x2B, 0x90, 0x80, 0x80, 0x80, 0x80, 0x00}},
    };
    for (const Case &c : cases) {
        Bytes bind = tlv(0x30, cat({c.oidElement, integer(1)}));
        Bytes msg =
            tlv(0x30, cat({integer(1), str("public"),
                           tlv(0xA2, cat({integer(1), integer(0), integer(0), tlv(0x30, bind)}))}));
        Data d = toData(msg);
        SNMPDataPacket::VarBindMap map;
        // The result is not checked; only the absence of a binding matters here.
        codec.parsePDUGetResponse(&d, map);
        EXPECT_TRUE(map.empty()) << c.name;
    }
    // a first sub-identifier other than 0x2B is decoded, not assumed to be 1.3
    int pos = 0;
    std::string text;
    // 0x55 is 85 = 2 * 40 + 5, which splits into the arcs 2 and 5, and then 0x04 gives 4.
    const Bytes joint{0x06, 0x02, 0x55, 0x04};
    ASSERT_TRUE(codec.parseOID(joint.data(), static_cast<int>(joint.size()), pos, text));
    EXPECT_EQ(".2.5.4", text);
}
