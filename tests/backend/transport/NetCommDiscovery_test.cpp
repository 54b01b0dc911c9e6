// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Discovery side of the network transport: the query, reply and TXT parsing,
// the acceptance test, and the socket exchanges against a responder on
// loopback.
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "backend/config/SaneConfReader.h"
#include "backend/transport/NetComm.h"

namespace {

// Tests the discovery side of NetComm using hand-built DNS datagrams. Small builders write names
// as length-prefixed labels, 16-bit fields high byte first, and TXT strings; makeReply combines
// them into a scanner's answer. Parsing tests pass those bytes straight to parsePacket and
// parseText. Socket tests start a Responder or ScriptedResponder thread on a free loopback port
// and point a NetComm at it with setDiscoveryTarget. Configuration reaches getScanners through a
// temporary file from writeConf, loaded by SaneConfReader, and listing entries are split on '/'
// into manufacturer, model, device name, address and family id.
typedef std::vector<unsigned char> Bytes;

// Writes a name as one length byte and the label's bytes per label, then a closing zero byte. For
// example, {"_udp", "local"} becomes 4 "_udp" 5 "local" 0, which is 12 bytes. The length is cast
// to one byte, so labels must stay under 256 bytes.
void putName(Bytes &b, const std::vector<std::string> &labels)
{
    for (const std::string &l : labels) {
        b.push_back(static_cast<unsigned char>(l.size()));
        b.insert(b.end(), l.begin(), l.end());
    }
    b.push_back(0);
}

// Appends the low 16 bits of v, high byte first, so 0x8400 gives 0x84 then 0x00.
void put16(Bytes &b, unsigned v)
{
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}

// Builds TXT record data: each string gets a length byte in front and nothing closes the list. For
// kGoodTxt this is 146 text bytes plus 8 length bytes, 154 in all.
Bytes txtData(const std::vector<std::string> &strings)
{
    Bytes d;
    for (const std::string &s : strings) {
        d.push_back(static_cast<unsigned char>(s.size()));
        d.insert(d.end(), s.begin(), s.end());
    }
    return d;
}

// A scanner's answer: one question echoed, an SRV record, then the TXT record.
Bytes makeReply(const std::vector<std::string> &strings, bool withSrv = true)
{
    Bytes b;
    // ID zero, then flags 0x8400 with the QR bit in byte 2 set, which makes the datagram a reply;
    // the damaged-reply test clears that byte to turn it into a query.
    put16(b, 0);
    put16(b, 0x8400);
    put16(b, 1);                // QDCOUNT
    put16(b, withSrv ? 2 : 1);  // ANCOUNT
    put16(b, 0);
    put16(b, 0);
    // The echoed question has the same name, type 33 and class 1 that the query test expects
    // createMdnsPacket to send.
    putName(b, {"_host-config", "_udp", "local"});
    put16(b, 33);
    put16(b, 1);
    // The SRV answer has owner name, type, class, a four-byte TTL of 120, then RDLENGTH. RDLENGTH
    // is taken from the RDATA built just before it (priority, weight, port, target name), so it
    // always matches.
    if (withSrv) {
        putName(b, {"MX3260", "_host-config", "_udp", "local"});
        put16(b, 33);
        put16(b, 1);
        b.insert(b.end(), {0, 0, 0, 120});
        Bytes srv = {0, 0, 0, 0, 0x23, 0x8c};
        putName(srv, {"mx3260", "local"});
        put16(b, static_cast<unsigned>(srv.size()));
        b.insert(b.end(), srv.begin(), srv.end());
    }
    putName(b, {"MX3260", "_host-config", "_udp", "local"});
    // The TXT answer comes last. Class 0x8001 sets the top bit on top of class 1, and the
    // good-reply test expects parsing to succeed with it.
    put16(b, 16);
    put16(b, 0x8001);
    b.insert(b.end(), {0, 0, 0, 120});
    Bytes d = txtData(strings);
    put16(b, static_cast<unsigned>(d.size()));
    b.insert(b.end(), d.begin(), d.end());
    return b;
}

// Has one string per key parseText reads, a family id in quotes, and a string with no space.
const std::vector<std::string> kGoodTxt = {
    "IPADDRESS 192.0.2.10",       "MACUAA 0123456789AB",
    "ADAPTERNAME Norvale MX3260", "PRINTERVIDPID 043D0227",
    "NPA_FAMILYID \"1 107\"",     "OEMBYTE 7",
    "IPNETMASK 255.255.255.0",    "NOSPACE",
};

}  // namespace

TEST(NetCommDiscovery, QueryIsTheFixedSrvQuestion)
{
    NetComm comm;
    unsigned char *q = nullptr;
    // 41 bytes: a 12-byte header where only QDCOUNT is 1, a 25-byte name (1+12, 1+4, 1+5 and the
    // closing zero), and 4 bytes of type and class.
    ASSERT_EQ(comm.createMdnsPacket(&q), 41);
    Bytes expected = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    putName(expected, {"_host-config", "_udp", "local"});
    put16(expected, 33);
    put16(expected, 1);
    EXPECT_EQ(Bytes(q, q + 41), expected);
    // The test releases the packet with delete[].
    delete[] q;
}

TEST(NetCommDiscovery, TxtStringsSetTheRecord)
{
    // Each case parses one TXT string into a fresh record; any field the string does not set is
    // expected to stay empty or zero.
    struct Case {
        const char *text;
        const char *ip, *mac, *model, *manufacturer;
        unsigned vid, pid, family;
        int oem;
    };
    // Expected MACs are the announced bytes with each byte bit-reversed: 0x01 becomes 0x80 and
    // 0x23 becomes 0xC4, so 0123456789AB lists as 80C4A2E691D5 whatever the input case. A MAC that
    // is short or has non-hex digits sets nothing.
    const Case cases[] = {
        {"IPADDRESS 192.0.2.7", "192.0.2.7", "", "", "", 0, 0, 0, 0},
        {"IPADDRESS \"192.0.2.8\"", "192.0.2.8", "", "", "", 0, 0, 0, 0},
        {"MACUAA 0123456789AB", "", "80C4A2E691D5", "", "", 0, 0, 0, 0},
        {"MACUAA 0123456789ab", "", "80C4A2E691D5", "", "", 0, 0, 0, 0},
        {"MACUAA 0123", "", "", "", "", 0, 0, 0, 0},          // too short: ignored
        {"MACUAA 0123456789XY", "", "", "", "", 0, 0, 0, 0},  // not hexadecimal
        {"ADAPTERNAME Norvale MX3260", "", "", "Norvale MX3260", "Norvale", 0, 0, 0, 0},
        {"ADAPTERNAME Acme 9000", "", "", "Acme 9000", "Unknown Manufacturer", 0, 0, 0, 0},
        {"PRINTERVIDPID 043D0227", "", "", "", "Norvale", 0x043D, 0x0227, 0, 0},
        {"PRINTERVIDPID 413c1234", "", "", "", "Kest", 0x413C, 0x1234, 0, 0},
        {"PRINTERVIDPID 12Z4", "", "", "", "Manufacturer", 0, 0x1204, 0, 0},  // Z counts as 0
        {"NPA_FAMILYID 1 107", "", "", "", "", 0, 0, 14, 0},
        {"NPA_FAMILYID \"1 107\"", "", "", "", "", 0, 0, 14, 0},
        {"NPA_FAMILYID 1 164", "", "", "", "", 0, 0, 164, 0},
        {"NPA_FAMILYID 15", "", "", "", "", 0, 0, 15, 0},
        {"OEMBYTE 42", "", "", "", "", 0, 0, 0, 42},
        {"IPADDRESS", "", "", "", "", 0, 0, 0, 0},  // no space
        {"UNKNOWNKEY value", "", "", "", "", 0, 0, 0, 0},
    };
    NetComm comm;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        NValueObjects r;
        // The length passed excludes the terminating zero.
        comm.parseText(c.text, static_cast<int>(strlen(c.text)), &r);
        EXPECT_EQ(r.getIp(), c.ip);
        EXPECT_EQ(r.getMac(), c.mac);
        EXPECT_EQ(r.getModel(), c.model);
        EXPECT_EQ(r.getManufacturer(), c.manufacturer);
        EXPECT_EQ(r.getVid(), c.vid);
        EXPECT_EQ(r.getPid(), c.pid);
        EXPECT_EQ(r.getFamilyId(), c.family);
        EXPECT_EQ(r.getOemByte(), c.oem);
    }
}

TEST(NetCommDiscovery, GoodReplyIsParsed)
{
    NetComm comm;
    // The TXT record alone is enough: the reply parses the same with and without an SRV answer
    // before it.
    for (bool withSrv : {true, false}) {
        Bytes reply = makeReply(kGoodTxt, withSrv);
        NValueObjects r;
        // A result of 1 means the datagram was accepted as a reply; below, a header-only datagram
        // and a query both give 0.
        ASSERT_EQ(comm.parsePacket(reply.data(), static_cast<int>(reply.size()), &r), 1);
        EXPECT_EQ(r.getIp(), "192.0.2.10");
        EXPECT_EQ(r.getMac(), "80C4A2E691D5");
        EXPECT_EQ(r.getModel(), "Norvale MX3260");
        EXPECT_EQ(r.getManufacturer(), "Norvale");
        EXPECT_EQ(r.getFamilyId(), 14u);
        EXPECT_EQ(r.getOemByte(), 7);
    }
}

// Replies cut short or carrying lengths that point past the datagram: the
// parser keeps what it could read and never reads outside the buffer (each
// case is copied into a block of exactly its length).
TEST(NetCommDiscovery, DamagedRepliesStayInsideTheBuffer)
{
    const Bytes good = makeReply(kGoodTxt);
    // Offset of the high byte of the TXT record's RDLENGTH, two bytes before its data. The first
    // TXT length byte is at rdlenAt + 2.
    const std::size_t rdlenAt = good.size() - txtData(kGoodTxt).size() - 2;

    struct Case {
        const char *name;
        Bytes data;
        int result;
        bool hasIp;
    };
    std::vector<Case> cases;
    // Twelve bytes is a header with nothing after it.
    cases.push_back({"header only", Bytes(good.begin(), good.begin() + 12), 0, false});
    Bytes query = good;
    query[2] = 0x00;  // QR bit clear: a query, not a reply
    cases.push_back({"query", query, 0, false});
    Bytes lyingRd = good;
    // With 0x7F in the high byte, the length is at least 32512. The IP string is still expected,
    // so the strings that fit in the buffer are kept.
    lyingRd[rdlenAt] = 0x7F;  // RDLENGTH far beyond the datagram
    cases.push_back({"rdlength past end", lyingRd, 1, true});
    Bytes lyingString = good;
    // The damaged string is the IP string, so no IP is expected.
    lyingString[rdlenAt + 2] = 0xFF;  // first TXT string claims 255 bytes
    cases.push_back({"txt string past end", lyingString, 1, false});
    Bytes manyAnswers = good;
    // Byte 6 is the high byte of ANCOUNT, making the count 0xFF02, which is 65282. Parsing has to
    // stop at the end of the buffer after the real answers and still keep the IP.
    manyAnswers[6] = 0xFF;  // ANCOUNT 65280+
    cases.push_back({"answer count lies", manyAnswers, 1, true});
    Bytes manyQuestions = good;
    // Byte 4 is the high byte of QDCOUNT, giving 0xFF01. The expected result is still 1, but with
    // no IP recorded.
    manyQuestions[4] = 0xFF;
    cases.push_back({"question count lies", manyQuestions, 1, false});
    Bytes label = good;
    // Byte 12 is the first length byte of the question name, right after the 12-byte header, and
    // 0x3F is 63.
    label[12] = 0x3F;  // first question label longer than the rest
    cases.push_back({"label past end", label, 1, false});
    // Cuts at 13, 20, 27 and so on below the full size. Whether the IP survives depends on where
    // the cut falls, so it is not checked for these.
    for (std::size_t cut = 13; cut < good.size(); cut += 7)
        cases.push_back({"truncated", Bytes(good.begin(), good.begin() + cut), 1, false});

    NetComm comm;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.data.size()));
        // A heap block of exactly the datagram's size, so any read past the end falls outside the
        // allocation instead of into spare vector capacity.
        std::unique_ptr<unsigned char[]> exact(new unsigned char[c.data.size()]);
        memcpy(exact.get(), c.data.data(), c.data.size());
        NValueObjects r;
        EXPECT_EQ(comm.parsePacket(exact.get(), static_cast<int>(c.data.size()), &r), c.result);
        if (c.hasIp) {
            EXPECT_EQ(r.getIp(), "192.0.2.10");
        } else if (std::string(c.name) != "truncated") {
            EXPECT_EQ(r.getIp(), "");
        }
    }
}

TEST(NetCommDiscovery, AcceptanceByModelOemByteAndNameList)
{
    // recordOem is the OEM byte stored in the record, and oem is the one the caller requires.
    // manufacturer may be a comma-separated list, and the cases show it is matched without regard
    // to case.
    struct Case {
        const char *model;
        const char *mac;
        int recordOem;
        const char *manufacturer;
        int oem;
        int accepted;
    };
    const Case cases[] = {
        {"ACME SCANSTATION", "80C4A2E691D5", 0, "acme", -1, 1},  // case ignored
        {"Norvale MX3260", "80C4A2E691D5", 0, "Acme", -1, 1},    // built-in fragment
        {"Zeta 100", "80C4A2E691D5", 9, "Acme", 9, 1},           // OEM byte
        {"Zeta 100", "80C4A2E691D5", 9, "Acme", 8, 0},
        {"Zeta 100", "80C4A2E691D5", 0, "Acme,zeta", -1, 1},  // second name of a list
        {"Zeta 100", "80C4A2E691D5", 0, "Acme,Omega", -1, 0},
        {"Zeta 100", "", 0, "Zeta", -1, 0},          // no MAC
        {"", "80C4A2E691D5", 0, "Zeta", -1, 0},      // no model
        {"Zeta 100", "80C4A2E691D5", 0, "", -1, 0},  // no manufacturer
    };
    NetComm comm;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.model) + " / " + c.manufacturer);
        NValueObjects r;
        r.setModel(c.model);
        r.setMac(c.mac);
        r.setOemByte(c.recordOem);
        EXPECT_EQ(comm.checkValidityOfScannerUsingMfgname(&r, c.manufacturer, c.oem), c.accepted);
    }
    // A null record yields 0.
    EXPECT_EQ(comm.checkValidityOfScannerUsingMfgname(nullptr, "Acme", 0), 0);
}

namespace {

// A scanner stand-in on 127.0.0.1: answers every well-formed query with the
// given replies, until stopped.
class Responder {
public:
    explicit Responder(std::vector<Bytes> replies) : m_replies(std::move(replies))
    {
        m_sock = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_sock, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(m_sock, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        timeval tv{0, 100000};
        setsockopt(m_sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        m_thread = std::thread([this] { loop(); });
    }
    // Stops and joins the thread before closing the socket the thread reads from. This can take up
    // to one receive timeout.
    ~Responder()
    {
        m_stop = true;
        m_thread.join();
        close(m_sock);
    }
    unsigned short port() const { return m_port; }
    int queries() const { return m_queries; }

private:
    // Builds the same query NetComm sends and answers only datagrams that equal it byte for byte.
    // Every matching query gets every reply, in order, sent to the address it came from.
    void loop()
    {
        NetComm probe;
        unsigned char *expected = nullptr;
        int n = probe.createMdnsPacket(&expected);
        while (!m_stop) {
            unsigned char buf[512];
            sockaddr_in from{};
            socklen_t len = sizeof(from);
            ssize_t got =
                recvfrom(m_sock, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from), &len);
            // On timeout or error recvfrom returns -1, which never equals n, so those cases are
            // skipped here too.
            if (got != n || memcmp(buf, expected, static_cast<size_t>(n)) != 0)
                continue;
            ++m_queries;
            for (const Bytes &r : m_replies)
                sendto(m_sock, r.data(), r.size(), 0, reinterpret_cast<sockaddr *>(&from), len);
        }
        delete[] expected;
    }

    std::vector<Bytes> m_replies;
    int m_sock;
    unsigned short m_port;
    std::thread m_thread;
    // Set on the test thread by the destructor and polled by loop(); m_queries is written by
    // loop() and read by queries().
    volatile bool m_stop = false;
    volatile int m_queries = 0;
};

// Writes body to a new file from the mkstemp template and returns its path, or an empty path if
// the write fails. The caller unlinks the file.
std::string writeConf(const std::string &body)
{
    char path[] = "/tmp/bnet-conf-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) {
        if (write(fd, body.data(), body.size()) < 0)
            path[0] = '\0';
        close(fd);
    }
    return path;
}

// Copies the names getScanners returned, then frees each string and the array with free(); a null
// entry reads "(null)". With a count of 0, only the array pointer is freed.
std::vector<std::string> takeList(char **names, int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(names[i] != nullptr ? names[i] : "(null)");
        free(names[i]);
    }
    free(names);
    return out;
}

}  // namespace

TEST(NetCommDiscovery, BroadcastListsAcceptedScannersAndRemembersTheirAddress)
{
    // Only the first reply should be listed: the Zeta reply fails the VENDOR_NAMES list, and the
    // third carries no MAC.
    const Bytes norvale = makeReply(kGoodTxt);
    const Bytes foreign = makeReply(
        {"IPADDRESS 192.0.2.20", "MACUAA 111111111111", "ADAPTERNAME Zeta 100", "OEMBYTE 3"});
    const Bytes noMac = makeReply({"IPADDRESS 192.0.2.30", "ADAPTERNAME Norvale Office 4020"});
    Responder responder({norvale, foreign, noMac});

    const std::string conf = writeConf("VENDOR_NAMES=Norvale\nDISCOVER_NET_FLAG=1\n");
    SaneConfReader reader;
    ASSERT_EQ(reader.LoadConf(conf.c_str()), 1);

    NetComm comm;
    comm.setDiscoveryTarget("127.0.0.1", responder.port(), 0);
    comm.setDiscoveryWindowMs(700);
    char **names = nullptr;
    int count = -1;
    ASSERT_EQ(comm.getScanners(&names, &count, &reader), 0);
    // Each entry reads manufacturer/model/libnet:MAC/address/family id.
    std::vector<std::string> list = takeList(names, count);
    ASSERT_EQ(list.size(), 1u);
    // The reply announces 192.0.2.10 but comes from 127.0.0.1: the sender's
    // address is the scanner's.
    EXPECT_EQ(list[0], "Norvale/Norvale MX3260/libnet:80C4A2E691D5/127.0.0.1/14");
    // The address is remembered under the device name and can be looked up without a NetComm
    // instance.
    EXPECT_EQ(NetComm::AddressOf("libnet:80C4A2E691D5"), "127.0.0.1");

    // the remembered address resolves the name without a new query
    const int asked = responder.queries();
    const char *name = "libnet:80C4A2E691D5";
    char *copy = new char[strlen(name) + 1];
    strcpy(copy, name);
    EXPECT_EQ(comm.setDevice(copy), 0);
    EXPECT_STREQ(comm.getIPAddress(), "127.0.0.1");
    // setDevice sent no query to the responder.
    EXPECT_EQ(responder.queries(), asked);
    unlink(conf.c_str());
}

TEST(NetCommDiscovery, PseudoEntryAloneWhenNobodyAnswers)
{
    // With no replies and SHOW_PSEUDO_NETWORK_FLAG set, the list holds only the placeholder entry,
    // with empty fields after the name.
    Responder silent({});
    const std::string conf = writeConf("VENDOR_NAMES=Norvale\nSHOW_PSEUDO_NETWORK_FLAG=1\n");
    SaneConfReader reader;
    ASSERT_EQ(reader.LoadConf(conf.c_str()), 1);
    NetComm comm;
    comm.setDiscoveryTarget("127.0.0.1", silent.port(), 0);
    comm.setDiscoveryWindowMs(300);
    char **names = nullptr;
    int count = 0;
    ASSERT_EQ(comm.getScanners(&names, &count, &reader), 0);
    EXPECT_EQ(takeList(names, count), std::vector<std::string>{"NET_PSEUDO_PLACE_HOLDER::"});
    unlink(conf.c_str());
}

TEST(NetCommDiscovery, UnknownNameIsResolvedByQuery)
{
    Responder responder({makeReply({"IPADDRESS 192.0.2.55", "MACUAA 00000000000F",
                                    "ADAPTERNAME Norvale MX5000", "NPA_FAMILYID 1 164"})});
    // A name with no remembered address makes setDevice send a query and match the answer by
    // bit-reversed MAC.
    NetComm comm;
    comm.setDiscoveryTarget("127.0.0.1", responder.port(), 0);
    comm.setDiscoveryWindowMs(2000);
    const char *name = "libnet:0000000000F0";  // 0x0F bit-reversed is 0xF0
    char *copy = new char[strlen(name) + 1];
    strcpy(copy, name);
    EXPECT_EQ(comm.setDevice(copy), 0);
    EXPECT_STREQ(comm.getIPAddress(), "127.0.0.1");  // the sender, not the announced 192.0.2.55
    std::string current = "current";
    // With an empty address and manufacturer, the call returns the family id of the device already
    // resolved; "1 164" gives 164.
    EXPECT_EQ(comm.queryFamilyIdAndName("", "", current, -1), 164);

    // A name nobody answers for leaves the address empty.
    NetComm other;
    other.setDiscoveryTarget("127.0.0.1", responder.port(), 0);
    other.setDiscoveryWindowMs(300);
    const char *missing = "libnet:AAAAAAAAAAAA";
    copy = new char[strlen(missing) + 1];
    strcpy(copy, missing);
    EXPECT_EQ(other.setDevice(copy), 0);
    EXPECT_STREQ(other.getIPAddress(), "");
    current = "current";
    // The device has no address, so the result is -1.
    EXPECT_EQ(other.queryFamilyIdAndName("", "", current, -1), -1);
}

TEST(NetCommDiscovery, FamilyIdByAddress)
{
    Responder responder({makeReply({"IPADDRESS 127.0.0.1", "MACUAA 0123456789AB",
                                    "ADAPTERNAME Acme Scan", "NPA_FAMILYID 1 170"})});
    NetComm comm;
    comm.setDiscoveryTarget("127.0.0.1", responder.port(), 0);
    comm.setDiscoveryWindowMs(2000);
    std::string name;
    // Queries a given address with a manufacturer filter. An accepted answer returns its family
    // id, fills in the device name and records the address.
    EXPECT_EQ(comm.queryFamilyIdAndName("127.0.0.1", "Acme", name, -1), 170);
    EXPECT_EQ(name, "libnet:80C4A2E691D5");
    EXPECT_EQ(NetComm::AddressOf("libnet:80C4A2E691D5"), "127.0.0.1");

    std::string rejected;
    // A manufacturer that does not match gives -1 and leaves the name empty, and an empty address
    // also gives -1.
    EXPECT_EQ(comm.queryFamilyIdAndName("127.0.0.1", "Omega", rejected, -1), -1);
    EXPECT_EQ(rejected, "");
    EXPECT_EQ(comm.queryFamilyIdAndName("", "Acme", rejected, -1), -1);
}

TEST(NetCommDiscovery, OnlyPlainIPv4LiteralsAreAddresses)
{
    const struct {
        const char *text;
        bool plain;
    } cases[] = {
        {"192.0.2.2", true},
        {"127.0.0.1", true},
        {"10.255.0.9", true},
        {"192.0.2.2:8081/steal#", false},
        {"192.0.2.2:80", false},
        {"192.0.2.2/x", false},
        {"192.0.2.02", false},
        {"0192.0.2.2", false},
        {"192.0.2", false},
        {"192.0.2.256", false},
        {" 192.0.2.2", false},
        {"192.0.2.2 ", false},
        {"scanner.local", false},
        {"::1", false},
        {"", false},
        {"0.0.0.0", false},
        {"255.255.255.255", false},
        {"224.0.0.251", false},
    };
    // Only four decimal parts from 0 to 255 count, with no leading zeros, whitespace, port or
    // path. The last three special addresses are refused too.
    for (const auto &c : cases)
        EXPECT_EQ(NetComm::isPlainIPv4(c.text), c.plain) << c.text;
}

namespace {

// A stand-in on 127.0.0.1 that answers the first query with a timed script:
// each datagram is sent the given number of milliseconds after the query.
class ScriptedResponder {
public:
    // Uses the same loopback setup as Responder but with a 50 ms timeout. Each script step pairs a
    // delay in milliseconds, counted from the first datagram received, with the datagram to send.
    explicit ScriptedResponder(std::vector<std::pair<int, Bytes>> script)
        : m_script(std::move(script))
    {
        m_sock = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_sock, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(m_sock, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        timeval tv{0, 50000};
        setsockopt(m_sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        m_thread = std::thread([this] { loop(); });
    }
    ~ScriptedResponder()
    {
        m_stop = true;
        m_thread.join();
        close(m_sock);
    }
    unsigned short port() const { return m_port; }

private:
    // Waits for any datagram, not only the exact query, and keeps its sender; only that first
    // query is answered. Each step then sleeps in 10 ms slices until its offset is reached, so
    // offsets add up from the query and can only run late. Stopping during the wait or a sleep
    // ends the script.
    void loop()
    {
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        unsigned char buf[512];
        while (!m_stop && recvfrom(m_sock, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from),
                                   &len) <= 0) {
        }
        int elapsed = 0;
        for (const auto &step : m_script) {
            while (!m_stop && elapsed < step.first) {
                usleep(10000);
                elapsed += 10;
            }
            if (m_stop)
                return;
            sendto(m_sock, step.second.data(), step.second.size(), 0,
                   reinterpret_cast<sockaddr *>(&from), len);
        }
    }

    std::vector<std::pair<int, Bytes>> m_script;
    int m_sock;
    unsigned short m_port;
    std::thread m_thread;
    volatile bool m_stop = false;
};

// Runs one full listing with the given window and config text, then removes the config file. It
// uses EXPECT because gtest's ASSERT macros only work in functions that return void.
std::vector<std::string> discover(unsigned short port, long windowMs, const char *conf)
{
    const std::string path = writeConf(conf);
    SaneConfReader reader;
    EXPECT_EQ(reader.LoadConf(path.c_str()), 1);
    NetComm comm;
    comm.setDiscoveryTarget("127.0.0.1", port, 0);
    comm.setDiscoveryWindowMs(windowMs);
    char **names = nullptr;
    int count = 0;
    EXPECT_EQ(comm.getScanners(&names, &count, &reader), 0);
    unlink(path.c_str());
    return takeList(names, count);
}

// Splits on every '/' and keeps empty fields: "a//b" gives a, empty, b, and an empty entry gives
// one empty field.
std::vector<std::string> fields(const std::string &entry)
{
    std::vector<std::string> out(1);
    for (char c : entry) {
        if (c == '/')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

}  // namespace

// What a LAN host announces can neither send the backend elsewhere nor
// take another transport's device name.
TEST(NetCommDiscovery, HostileRepliesCannotRedirectOrRenameTheScanner)
{
    const std::string longModel =
        "Norvale " + std::string(230, 'x');  // one TXT string holds 255 bytes
    // The first two replies announce an address with a port and path, or an octet padded with
    // zeros, and are expected to be dropped. The rest should list in reply order, their MACs 03,
    // 04 and 05 bit-reversed to C0, 20 and A0.
    Responder responder({
        makeReply(
            {"IPADDRESS 192.0.2.2:8081/steal#", "MACUAA 000000000001", "ADAPTERNAME Norvale A"}),
        makeReply({"IPADDRESS 127.000.0.1", "MACUAA 000000000002", "ADAPTERNAME Norvale B"}),
        makeReply({"MACUAA 000000000003", "ADAPTERNAME Norvale MX4010/libusb:001:002/x/200"}),
        makeReply({"IPADDRESS 127.0.0.1", "MACUAA 000000000004", "ADAPTERNAME " + longModel,
                   "NPA_FAMILYID 1 170"}),
        makeReply({"IPADDRESS 127.0.0.1", "MACUAA 000000000005",
                   "ADAPTERNAME Norvale\nNET_PSEUDO_PLACE_HOLDER::"}),
    });
    const std::vector<std::string> list =
        discover(responder.port(), 700, "VENDOR_NAMES=Norvale\nDISCOVER_NET_FLAG=1\n");
    ASSERT_EQ(list.size(), 3u) << (list.empty() ? "" : list[0]);
    const char *names[] = {"libnet:0000000000C0", "libnet:000000000020", "libnet:0000000000A0"};
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i]);
        // Each entry stays under 255 bytes even with the long model.
        EXPECT_LT(list[i].size(), 255u);
        const std::vector<std::string> f = fields(list[i]);
        // Exactly five fields means the announced text added no '/'.
        ASSERT_EQ(f.size(), 5u);
        EXPECT_EQ(f[2], names[i]);
        EXPECT_EQ(f[3], "127.0.0.1");
        EXPECT_EQ(list[i].find("PLACE_HOLDER::"), std::string::npos);
    }
    // Slashes in the announced model come out as underscores.
    EXPECT_EQ(fields(list[0])[1], "Norvale MX4010_libusb_001_002_x_200");
    EXPECT_EQ(fields(list[1])[4], "170");
    // The long model keeps its beginning but is cut so the entry fits.
    EXPECT_EQ(fields(list[1])[1].compare(0, 9, "Norvale x"), 0);
}

// A flood of answers: one entry per scanner however often it answers, and
// no more than the listing's cap of scanners, the first ones to answer.
TEST(NetCommDiscovery, FloodOfAnswersGivesOneEntryPerScannerUpToTheCap)
{
    auto scanner = [](int i) {
        char mac[13];
        // The MAC is i written as twelve upper-case hex digits, and the model is "Norvale i".
        snprintf(mac, sizeof(mac), "%012X", i);
        return makeReply(
            {std::string("MACUAA ") + mac, "ADAPTERNAME Norvale " + std::to_string(i)});
    };
    struct Case {
        const char *what;
        int scanners;  // distinct scanners, each answering `times` times
        int times;
        size_t entries;
    } cases[] = {
        {"one scanner answering 400 times", 1, 400, 1},
        {"3 scanners answering 100 times each", 3, 100, 3},
        {"200 scanners", 200, 1, static_cast<size_t>(NetComm::kMaxListedScanners)},
        {"64 scanners", 64, 2, 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> replies;
        // Each round sends scanners 1 to n in order, so scanner 1 always answers first.
        for (int t = 0; t < c.times; ++t)
            for (int i = 1; i <= c.scanners; ++i)
                replies.push_back(scanner(i));
        Responder responder(replies);
        const std::vector<std::string> list =
            discover(responder.port(), 1500, "VENDOR_NAMES=Norvale\n");
        // Sixty-four scanners answering twice give 64 entries, so the cap is at least 64; 200
        // scanners give exactly the cap.
        EXPECT_EQ(c.entries, list.size());
        std::set<std::string> names;
        for (const std::string &e : list)
            names.insert(fields(e)[2]);
        // No device name appears twice.
        EXPECT_EQ(list.size(), names.size()) << "every device name once";
        if (!list.empty()) {
            EXPECT_EQ("Norvale 1", fields(list[0])[1]) << "the first to answer stays";
        }
    }
}

// Listening ends a quiet period after the last answer; with no answer at
// all the whole window is used.
TEST(NetCommDiscovery, ListeningEndsWhenTheAnswersStop)
{
    const Bytes first = makeReply({"MACUAA 000000000011", "ADAPTERNAME Norvale first"});
    const Bytes late = makeReply({"MACUAA 000000000022", "ADAPTERNAME Norvale late"});
    const char *conf = "VENDOR_NAMES=Norvale\n";
    {
        // The late answer comes 1500 ms after the first. Even with a 5000 ms window only the first
        // is listed, so listening stops after a quiet period shorter than that.
        ScriptedResponder responder({{0, first}, {1500, late}});
        const std::vector<std::string> list = discover(responder.port(), 5000, conf);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_NE(list[0].find("Norvale first"), std::string::npos);
    }
    {
        // With no answer before it, listening lasts long enough to catch the answer at 1500 ms.
        ScriptedResponder responder({{1500, late}});
        const std::vector<std::string> list = discover(responder.port(), 5000, conf);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_NE(list[0].find("Norvale late"), std::string::npos);
    }
}

// Other traffic on the port does not keep a name lookup waiting: the
// matching answer after the deadline is not taken.
TEST(NetCommDiscovery, NameLookupHasOneDeadline)
{
    const Bytes noise = makeReply({"MACUAA 000000000099", "ADAPTERNAME Norvale other"});
    // MAC 00000000000F bit-reversed is the name looked up below; the noise MAC does not match it.
    const Bytes match = makeReply({"MACUAA 00000000000F", "ADAPTERNAME Norvale MX5000"});
    std::vector<std::pair<int, Bytes>> script;
    // Twelve noise datagrams at 0, 200, up to 2200 ms, and the match only at 2400 ms, well past
    // the 1000 ms window.
    for (int t = 0; t < 2400; t += 200)
        script.push_back({t, noise});
    script.push_back({2400, match});
    ScriptedResponder responder(script);
    NetComm comm;
    comm.setDiscoveryTarget("127.0.0.1", responder.port(), 0);
    comm.setDiscoveryWindowMs(1000);
    // getScanner returns a record the caller owns, or null. It is null here because the lookup
    // ends at its deadline despite the steady noise.
    std::unique_ptr<NValueObjects> found(comm.getScanner("libnet:0000000000F0"));
    EXPECT_EQ(found, nullptr);
}
