// SPDX-License-Identifier: GPL-2.0-or-later
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "filter/npa/Protocol.h"
#include "filter/transport/DNSServiceResolver.h"
#include "filter/transport/NetworkConnection.h"
#include "filter/transport/URLResolver.h"

namespace {

// Records what the connection asks of a resolver.
struct ResolverLog {
    std::vector<std::string> asked;
};

class FakeResolver : public URLResolver {
public:
    FakeResolver(ResolverLog *log, int result, std::string host)
        : log_(log), result_(result), host_(host)
    {
        replacements["%20"] = " ";
    }
    int resolveService(std::string serviceInstance) override
    {
        log_->asked.push_back(serviceInstance);
        if (result_ == 0)
            setHostName(host_);
        return result_;
    }

private:
    ResolverLog *log_;
    int result_;
    std::string host_;
};

std::string text(const Data &data)
{
    return std::string(reinterpret_cast<const char *>(data.get()),
                       static_cast<size_t>(data.size()));
}

// A handler that only supplies the destination port.
class PortOnlyProtocol : public Protocol {
public:
    explicit PortOnlyProtocol(int port) : Protocol(nullptr) { protocolPort = port; }
    int doRequest(Data *, Data &) override { return -1; }
};

struct HostCase {
    const char *uri;
    const char *host;
};

TEST(NetworkConnectionHost, TakesTheHostFromTheAuthority)
{
    const HostCase cases[] = {
        {"socket://printer.local:9100/queue", "printer.local"},
        {"lpd://192.0.2.9/queue", "192.0.2.9"},
        {"ipp://[2001:db8::5]:631/ipp/print", "2001:db8::5"},
        {"ipp://[fe80::1]/ipp", "fe80::1"},
        {"192.0.2.10", "192.0.2.10"},
        {"printer:9100", "printer"},
        {"socket://", ""},
        // An unterminated bracket is kept as it stands.
        {"ipp://[fe80::1", "[fe80::1"},
    };
    for (const auto &c : cases) {
        NetworkConnection connection(c.uri, {});
        EXPECT_EQ(c.host, connection.getHost()) << c.uri;
    }
}

TEST(NetworkConnectionHost, ServiceNamesGoThroughTheResolverOfTheScheme)
{
    ResolverLog found;
    NetworkConnection resolved("dnssd://My%20Printer._ipp._tcp.local/?uuid=1234",
                               {{"dnssd", new FakeResolver(&found, 0, "127.0.0.1")}});
    ASSERT_EQ(1u, found.asked.size());
    EXPECT_EQ("My Printer._ipp._tcp.local", found.asked[0]);
    EXPECT_EQ("127.0.0.1", resolved.getHost());

    ResolverLog failed;
    NetworkConnection kept("dnssd://My%20Printer._ipp._tcp.local/",
                           {{"dnssd", new FakeResolver(&failed, -1, "x")}});
    ASSERT_EQ(1u, failed.asked.size());
    EXPECT_EQ("My Printer._ipp._tcp.local", kept.getHost());

    // Other schemes only get the escape decoding of the dnssd resolver.
    ResolverLog unused;
    NetworkConnection plain("socket://print%20er:9100/",
                            {{"dnssd", new FakeResolver(&unused, 0, "x")}});
    EXPECT_TRUE(unused.asked.empty());
    EXPECT_EQ("print er", plain.getHost());
}

TEST(NetworkConnectionHost, AuthorityWithoutServiceTypeIsUsedAsTheHost)
{
    // No type in the authority: the resolver gives up before asking Avahi.
    NetworkConnection plain("dnssd://printer.example/", {{"dnssd", new DNSServiceResolver()}});
    EXPECT_EQ("printer.example", plain.getHost());
}

// A UDP peer on loopback standing in for the printer.
class LoopbackPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        peer = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(peer, 0);
        sockaddr_in address;
        memset(&address, 0, sizeof(address));
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, bind(peer, reinterpret_cast<sockaddr *>(&address), sizeof(address)));
        socklen_t length = sizeof(address);
        ASSERT_EQ(0, getsockname(peer, reinterpret_cast<sockaddr *>(&address), &length));
        port = ntohs(address.sin_port);
        timeval wait = {5, 0};
        setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    }
    void TearDown() override { close(peer); }

    std::string receive(sockaddr_in &from)
    {
        char buffer[8192];
        socklen_t length = sizeof(from);
        ssize_t n =
            recvfrom(peer, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr *>(&from), &length);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }
    void reply(const sockaddr_in &to, const std::string &bytes)
    {
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
                  sendto(peer, bytes.data(), bytes.size(), 0,
                         reinterpret_cast<const sockaddr *>(&to), sizeof(to)));
    }

    int peer = -1;
    int port = 0;
};

TEST_F(LoopbackPeer, ExchangesDatagramsOnTheProtocolPort)
{
    PortOnlyProtocol protocol(port);
    // The port of the URI is not the one used.
    NetworkConnection connection("socket://127.0.0.1:9100/queue", {});
    connection.setProtocol(&protocol);

    ASSERT_EQ(0, connection.doOpen());
    Data request(std::string("query"));
    ASSERT_EQ(0, connection.doWrite(&request));
    sockaddr_in from;
    EXPECT_EQ("query", receive(from));

    reply(from, "answer");
    Data in;
    ASSERT_EQ(0, connection.doRead(in));
    EXPECT_EQ("answer",
              std::string(reinterpret_cast<char *>(in.get()), static_cast<size_t>(in.size())));
    // The time-out of the connection stays for the next request's reply.
    EXPECT_EQ(5.0, connection.getTimeoutVal());
    EXPECT_FALSE(connection.isAwaitingReply());

    // Nothing more arrives: the read fails after the short wait.
    Data none;
    EXPECT_EQ(-1, connection.doRead(none));
    EXPECT_EQ(0, none.size());

    EXPECT_EQ(0, connection.doClose());
    EXPECT_EQ(-1, connection.doClose());
    EXPECT_EQ(-1, connection.doWrite(&request));
    EXPECT_EQ(-1, connection.doRead(in));
}

// A printer that takes its time over every request: once the first reply
// has arrived, a further datagram of the same reply gets only the short
// wait, but the reply to the next request gets the whole wait again.
TEST_F(LoopbackPeer, EveryNewReplyGetsTheWholeWait)
{
    PortOnlyProtocol protocol(port);
    NetworkConnection connection("socket://127.0.0.1/", {});
    connection.setProtocol(&protocol);
    connection.setTimeoutVal(3.0);
    ASSERT_EQ(0, connection.doOpen());
    EXPECT_TRUE(connection.isAwaitingReply());

    sockaddr_in from;
    const auto lateReply = [&](const std::string &bytes) {
        return std::thread([this, &from, bytes]() {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            reply(from, bytes);
        });
    };

    Data first(std::string("first"));
    ASSERT_EQ(0, connection.doWrite(&first));
    ASSERT_EQ("first", receive(from));
    std::thread printer = lateReply("answer 1");
    Data in;
    EXPECT_EQ(0, connection.doRead(in));
    printer.join();
    EXPECT_EQ("answer 1", text(in));

    // Same reply, nothing within the short wait: the read gives up, and the
    // datagram that comes later is left for whoever reads next.
    printer = lateReply("stray");
    Data none;
    EXPECT_EQ(-1, connection.doRead(none));
    printer.join();
    Data stray;
    ASSERT_EQ(0, connection.doRead(stray));
    EXPECT_EQ("stray", text(stray));

    // A new request: its reply comes as late as the first one, and is read.
    Data second(std::string("second"));
    ASSERT_EQ(0, connection.doWrite(&second));
    ASSERT_EQ("second", receive(from));
    connection.beginReply();
    printer = lateReply("answer 2");
    Data again;
    EXPECT_EQ(0, connection.doRead(again));
    printer.join();
    EXPECT_EQ("answer 2", text(again));

    // Opening again (the next NPA request, the language retry) does the same.
    ASSERT_EQ(0, connection.doOpen());
    EXPECT_TRUE(connection.isAwaitingReply());
}

TEST_F(LoopbackPeer, OversizedDatagramIsCutToTheReadBuffer)
{
    PortOnlyProtocol protocol(port);
    NetworkConnection connection("127.0.0.1", {});
    connection.setProtocol(&protocol);
    ASSERT_EQ(0, connection.doOpen());
    Data request(std::string("q"));
    ASSERT_EQ(0, connection.doWrite(&request));
    sockaddr_in from;
    receive(from);

    std::string big(7000, 'x');
    big[NetworkConnection::MAX_DATAGRAM - 1] = 'y';
    reply(from, big);
    Data in;
    ASSERT_EQ(0, connection.doRead(in));
    ASSERT_EQ(NetworkConnection::MAX_DATAGRAM, in.size());
    EXPECT_EQ('y', in.get()[NetworkConnection::MAX_DATAGRAM - 1]);
}

// Another sender on the same host learns the connection's port (from
// /proc/net/udp, say) and answers first. Its datagram must not count, and
// later requests must still go to the printer.
TEST_F(LoopbackPeer, DatagramsFromAnotherSenderAreNotRead)
{
    PortOnlyProtocol protocol(port);
    NetworkConnection connection("socket://127.0.0.1/", {});
    connection.setProtocol(&protocol);
    ASSERT_EQ(0, connection.doOpen());
    Data request(std::string("first"));
    ASSERT_EQ(0, connection.doWrite(&request));
    sockaddr_in filter;
    ASSERT_EQ("first", receive(filter));

    int intruder = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(intruder, 0);
    const std::string forged("forged reply");
    ASSERT_EQ(static_cast<ssize_t>(forged.size()),
              sendto(intruder, forged.data(), forged.size(), 0,
                     reinterpret_cast<const sockaddr *>(&filter), sizeof(filter)));
    reply(filter, "genuine");
    Data in;
    ASSERT_EQ(0, connection.doRead(in));
    EXPECT_EQ("genuine",
              std::string(reinterpret_cast<char *>(in.get()), static_cast<size_t>(in.size())));
    Data none;
    EXPECT_EQ(-1, connection.doRead(none));

    // The next request goes to the printer, not to the intruder.
    Data second(std::string("second"));
    ASSERT_EQ(0, connection.doWrite(&second));
    sockaddr_in from;
    EXPECT_EQ("second", receive(from));
    char buffer[64];
    EXPECT_EQ(-1, recv(intruder, buffer, sizeof(buffer), MSG_DONTWAIT));
    close(intruder);
}

TEST(NetworkConnectionOpen, UnresolvableHostGivesTen)
{
    PortOnlyProtocol protocol(9300);
    NetworkConnection connection("socket:///queue", {});
    connection.setProtocol(&protocol);
    EXPECT_EQ(10, connection.doOpen());
    Data out(std::string("x"));
    EXPECT_EQ(-1, connection.doWrite(&out));
    EXPECT_EQ(-1, connection.doClose());
}

TEST(NetworkConnectionOpen, ReopeningKeepsOneWorkingSocket)
{
    PortOnlyProtocol protocol(9300);
    NetworkConnection connection("127.0.0.1", {});
    connection.setProtocol(&protocol);
    ASSERT_EQ(0, connection.doOpen());
    ASSERT_EQ(0, connection.doOpen());
    EXPECT_EQ(0, connection.doClose());
    EXPECT_EQ(-1, connection.doClose());
}

}  // namespace
