// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/snmp/SNMPProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <cstdio>

#include "filter/log/LogSettings.h"
#include "filter/snmp/SNMPCommunity.h"
#include "filter/snmp/SNMPResp.h"
#include "filter/transport/PrinterReachability.h"
#include "tests/filter/snmp/SNMPTestAgent.h"

using namespace snmptest;

namespace {

const char *const A3_BASE = ".1.3.6.1.2.1.43.13.4.1.6.1.1";
const char *const SUPPLIES = ".1.3.6.1.2.1.43.11.1";

// A protocol over a fake agent; the protocol owns the connection.
struct Rig {
    FakeAgentConnection *agent = new FakeAgentConnection();
    SNMPProtocol protocol{agent};
    Rig()
    {
        agent->setProtocol(&protocol);
        protocol.assignResponseBuilder(new SNMPResp());
        // One community, whatever this machine's snmp.conf lists: the
        // fallback to the default has tests of its own.
        protocol.setCommunityCandidates({SNMPCommunity::lookup()});
    }
    int walk(const std::string &base, std::string &out)
    {
        Data request(base);
        request.setCommandDataType(CMD_DATA_SNMP_WALK);
        Data response;
        int rc = protocol.doRequest(&request, response);
        out = text(response);
        return rc;
    }
};

}  // namespace

TEST(SNMPProtocolOid, InsideBaseComparesWholeArcs)
{
    struct Case {
        const char *oid;
        const char *base;
        bool inside;
    };
    const Case cases[] = {
        {".1.3.6.1.2.1.43.13.4.1.6.1.1", A3_BASE, true},  // the object itself (get fallback)
        {".1.3.6.1.2.1.43.13.4.1.6.1.1.5", A3_BASE, true},
        {".1.3.6.1.2.1.43.13.4.1.6.1.10", A3_BASE, false},  // shares only a text prefix
        {".1.3.6.1.2.1.43.13.4.1.6.1.2", A3_BASE, false},
        {".1.3.6.1.2.1.43.11.1.1.6.1.1", SUPPLIES, true},
        {".1.3.6.1.2.1.43.11.10.1", SUPPLIES, false},
        {".1.3.6.1.2.1.43.12.1.1.4.1.1", SUPPLIES, false},
        {".1.3.6.1.2.1.43.11", SUPPLIES, false},        // above the base
        {".9.1.3.6.1.2.1.43.11.1.1", SUPPLIES, false},  // contains the base text
        {"", SUPPLIES, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.inside, SNMPProtocol::isInsideBase(c.oid, c.base)) << c.oid << " in " << c.base;
    }
    EXPECT_LT(SNMPProtocol::compareOID(".1.3.6.1.9", ".1.3.6.1.10"), 0);
    EXPECT_LT(SNMPProtocol::compareOID(".1.3.6.1", ".1.3.6.1.0"), 0);
    EXPECT_EQ(0, SNMPProtocol::compareOID("1.3.6", ".1.3.6"));
    EXPECT_GT(SNMPProtocol::compareOID(".1.3.7", ".1.3.6.99"), 0);
}

TEST(SNMPProtocolWalk, ReturnsTheSubtreeInOrderAndStopsAtItsEnd)
{
    Rig rig;
    rig.agent->objects[".1.3.6.1.2.1.43.5.1.1.1.1"] = integer(4);
    rig.agent->objects[".1.3.6.1.2.1.43.11.1.1.6.1.1"] = str("Black Toner");
    rig.agent->objects[".1.3.6.1.2.1.43.11.1.1.6.1.2"] = str("Cyan Toner");
    rig.agent->objects[".1.3.6.1.2.1.43.11.1.1.6.1.10"] = str("Waste");
    rig.agent->objects[".1.3.6.1.2.1.43.11.1.1.9.1.1"] = integer(-3);
    rig.agent->objects[".1.3.6.1.2.1.43.12.1.1.4.1.1"] = str("black");
    std::string out;
    ASSERT_EQ(0, rig.walk(SUPPLIES, out));
    EXPECT_EQ(".1.3.6.1.2.1.43.11.1.1.6.1.1=Black Toner\n"
              ".1.3.6.1.2.1.43.11.1.1.6.1.2=Cyan Toner\n"
              ".1.3.6.1.2.1.43.11.1.1.6.1.10=Waste\n"
              ".1.3.6.1.2.1.43.11.1.1.9.1.1=-3\n",
              out);
    // four steps inside, one that left the subtree; every one a GetNext with
    // the read community
    ASSERT_EQ(5u, rig.agent->requests.size());
    for (const Request &r : rig.agent->requests) {
        EXPECT_EQ(0xA1, r.pduType);
        EXPECT_EQ(SNMPCommunity::lookup(), r.community);
    }
    EXPECT_EQ(SUPPLIES, rig.agent->requests[0].oid);
    EXPECT_EQ(".1.3.6.1.2.1.43.11.1.1.6.1.2", rig.agent->requests[2].oid);
    EXPECT_EQ(1, rig.agent->opens);
    EXPECT_EQ(1, rig.agent->closes);
}

// The walk of a single object whose neighbour shares its text as a prefix:
// .1.10 must not count as part of .1.1, and the object itself comes from
// the Get that follows the empty walk.
TEST(SNMPProtocolWalk, SingleObjectComesFromTheGetFallback)
{
    Rig rig;
    rig.agent->objects[A3_BASE] = integer(2970);
    rig.agent->objects[".1.3.6.1.2.1.43.13.4.1.6.1.10"] = integer(116929);
    std::string out;
    ASSERT_EQ(0, rig.walk(A3_BASE, out));
    EXPECT_EQ(std::string(A3_BASE) + "=2970\n", out);
    ASSERT_EQ(2u, rig.agent->requests.size());
    EXPECT_EQ(0xA1, rig.agent->requests[0].pduType);
    EXPECT_EQ(0xA0, rig.agent->requests[1].pduType);
    EXPECT_EQ(A3_BASE, rig.agent->requests[1].oid);
}

TEST(SNMPProtocolWalk, NothingAtAllGivesNoReply)
{
    Rig rig;
    rig.agent->objects[".1.3.6.1.2.1.44.1"] = integer(1);
    std::string out;
    // GetNext leaves the base, the Get answers noSuchObject: no line
    EXPECT_EQ(10, rig.walk(SUPPLIES, out));
    EXPECT_EQ("", out);

    Rig silent;
    silent.agent->answersLeft = 0;
    EXPECT_EQ(10, silent.walk(SUPPLIES, out));
    EXPECT_EQ(1, silent.agent->closes);
}

// A printer that falls silent part way (switched off during the job): the
// step waits out three reads, and then the printer counts as unreachable for
// the rest of the run. Nothing of the table is reported, no fallback is
// tried and no further table is asked.
TEST(SNMPProtocolWalk, SilentDeviceEndsTheRunAfterThreeReads)
{
    Rig rig;
    rig.agent->objects[".1.3.6.1.2.1.43.11.1.1.6.1.1"] = str("Black Toner");
    rig.agent->objects[".1.3.6.1.2.1.43.11.1.1.6.1.2"] = str("Cyan Toner");
    rig.agent->answersLeft = 1;
    std::string out;
    EXPECT_EQ(10, rig.walk(SUPPLIES, out));
    EXPECT_EQ("", out);
    EXPECT_EQ(2u, rig.agent->requests.size());  // no resend while waiting, no Get fallback
    EXPECT_EQ(3, rig.agent->failedReads);
    EXPECT_TRUE(PrinterReachability::isSilent());

    EXPECT_EQ(10, rig.walk(".1.3.6.1.2.1.43.5.1", out));
    EXPECT_EQ(2u, rig.agent->requests.size());
    EXPECT_EQ(1, rig.agent->opens);
}

TEST(SNMPProtocolWalk, DeviceErrorEndsTheWalkWithWhatItHas)
{
    Rig rig;
    rig.agent->objects[".1.3.6.1.2.1.43.11.1.1.6.1.1"] = str("Black Toner");
    rig.agent->objects[".1.3.6.1.2.1.43.11.1.1.6.1.2"] = str("Cyan Toner");
    rig.agent->respond = [](const Request &r, Bytes &reply) {
        if (r.oid == ".1.3.6.1.2.1.43.11.1.1.6.1.1") {
            reply = getResponse({varbind(r.oid, Bytes{0x05, 0x00})}, 5, r.requestId);  // genErr
            return true;
        }
        return false;
    };
    std::string out;
    ASSERT_EQ(0, rig.walk(SUPPLIES, out));
    EXPECT_EQ(".1.3.6.1.2.1.43.11.1.1.6.1.1=Black Toner\n", out);
}

// A device that answers GetNext with the OID it was asked for (or an
// earlier one) would keep the walk going for ever.
TEST(SNMPProtocolWalk, WalkThatDoesNotAdvanceStops)
{
    Rig rig;
    rig.agent->respond = [](const Request &r, Bytes &reply) {
        std::string answer = r.oid == SUPPLIES ? ".1.3.6.1.2.1.43.11.1.1.6.1.1" : r.oid;
        reply = getResponse({varbind(answer, str("again"))}, 0, r.requestId);
        return true;
    };
    std::string out;
    ASSERT_EQ(0, rig.walk(SUPPLIES, out));
    EXPECT_EQ(".1.3.6.1.2.1.43.11.1.1.6.1.1=again\n", out);
    EXPECT_EQ(2u, rig.agent->requests.size());
}

// A table with a broken reply in it is not reported in part: the facts it
// gives stay unknown.
TEST(SNMPProtocolWalk, MalformedReplyDropsTheTable)
{
    Rig rig;
    rig.agent->objects[".1.3.6.1.2.1.43.11.1.1.6.1.1"] = str("Black Toner");
    rig.agent->objects[".1.3.6.1.2.1.43.11.1.1.6.1.2"] = str("Cyan Toner");
    rig.agent->respond = [&rig](const Request &r, Bytes &reply) {
        if (r.oid == ".1.3.6.1.2.1.43.11.1.1.6.1.1") {
            reply = rig.agent->answer(r);
            reply.resize(reply.size() - 4);  // cut short
            return true;
        }
        return false;
    };
    std::string out;
    EXPECT_EQ(10, rig.walk(SUPPLIES, out));
    EXPECT_EQ("", out);
    EXPECT_TRUE(rig.protocol.wasLastReplyMalformed());
    EXPECT_EQ(2u, rig.agent->requests.size());  // no Get fallback after a broken reply
    rig.agent->respond = nullptr;
    EXPECT_EQ(0, rig.walk(SUPPLIES, out));  // nothing of the dropped walk is left over
    EXPECT_EQ(".1.3.6.1.2.1.43.11.1.1.6.1.1=Black Toner\n"
              ".1.3.6.1.2.1.43.11.1.1.6.1.2=Cyan Toner\n",
              out);
}

TEST(SNMPProtocolRequest, GetAndFailureResults)
{
    {
        Rig rig;
        rig.agent->objects[".1.3.6.1.2.1.1.5.0"] = str("printer");
        Data request(std::string(".1.3.6.1.2.1.1.5.0\n"));
        request.setCommandDataType(CMD_DATA_SNMP_GET);
        Data response;
        ASSERT_EQ(0, rig.protocol.doRequest(&request, response));
        // a plain get delivers the raw reply
        SNMPDataPacket codec;
        SNMPDataPacket::VarBindMap map;
        ASSERT_TRUE(codec.parsePDUGetResponse(&response, map));
        EXPECT_EQ("printer", map[".1.3.6.1.2.1.1.5.0"]);
        EXPECT_EQ(0xA0, rig.agent->requests.at(0).pduType);
    }
    {
        Rig rig;
        rig.agent->openResult = 10;
        Data request{std::string(SUPPLIES)};
        request.setCommandDataType(CMD_DATA_SNMP_WALK);
        Data response;
        EXPECT_EQ(10, rig.protocol.doRequest(&request, response));
        EXPECT_TRUE(rig.agent->requests.empty());
        EXPECT_EQ(-1, rig.protocol.doRequest(nullptr, response));
    }
    {
        SNMPProtocol orphan(nullptr);
        Data request{std::string(SUPPLIES)};
        Data response;
        EXPECT_EQ(-1, orphan.doRequest(&request, response));
        EXPECT_EQ(PROTOCOL_SNMP, orphan.getProtocolType());
        EXPECT_EQ(161, orphan.getProtocolPort());
    }
}

TEST(SNMPProtocolRequest, RequestIdCountsEveryMessageAndWraps)
{
    // An agent with nothing in the subtree: one GetNext, then the Get
    // fallback, each answered with its own request-id.
    Rig rig;
    SNMPProtocol::requestID_ = 254;
    std::string out;
    rig.walk(SUPPLIES, out);
    Rig other;
    other.walk(SUPPLIES, out);
    ASSERT_EQ(2u, rig.agent->requests.size());
    ASSERT_EQ(2u, other.agent->requests.size());
    EXPECT_EQ(254, rig.agent->requests[0].requestId);
    EXPECT_EQ(255, rig.agent->requests[1].requestId);
    EXPECT_EQ(0, other.agent->requests[0].requestId);
    EXPECT_EQ(1, other.agent->requests[1].requestId);
}

TEST(SNMPRespJoin, JoinsGaplessPiecesOnly)
{
    SNMPResp resp;
    Data a(std::string("a=1\n"));
    Data b(std::string("b=2\n"));
    resp.addData(1, &b);
    resp.addData(0, &a);
    Data out;
    ASSERT_EQ(0, resp.repackResponse(out, 0));
    EXPECT_EQ("a=1\nb=2\n", text(out));
    EXPECT_EQ(0, resp.getMaxSize());

    resp.addData(0, &a);
    resp.addData(2, &b);  // gap at 1
    Data gap(std::string("untouched"));
    EXPECT_EQ(-1, resp.repackResponse(gap, 0));
    EXPECT_EQ("untouched", text(gap));
    EXPECT_NE(nullptr, resp.getValue(2));  // kept

    SNMPResp empty;
    EXPECT_EQ(-1, empty.repackResponse(gap, 0));
}

// ---- community -------------------------------------------------------------

namespace {

struct ServerRoot {
    std::string dir;
    std::string saved;
    bool hadSaved = false;
    ServerRoot()
    {
        char tmpl[] = "/tmp/snmpcommXXXXXX";
        dir = mkdtemp(tmpl);
        if (const char *old = std::getenv("CUPS_SERVERROOT")) {
            saved = old;
            hadSaved = true;
        }
        setenv("CUPS_SERVERROOT", dir.c_str(), 1);
    }
    ~ServerRoot()
    {
        if (hadSaved) {
            setenv("CUPS_SERVERROOT", saved.c_str(), 1);
        } else {
            unsetenv("CUPS_SERVERROOT");
        }
        std::remove((dir + "/snmp.conf").c_str());
        std::remove((dir + "/startlog").c_str());
        std::remove((dir + "/log/SNMPProtocol").c_str());
        std::remove((dir + "/log").c_str());
        std::remove(dir.c_str());
    }
    void write(const std::string &content) { std::ofstream(dir + "/snmp.conf") << content; }
};

}  // namespace

TEST(SNMPCommunityConfig, TakenFromCupsSnmpConf)
{
    struct Case {
        const char *name;
        bool hasFile;
        std::string file;
        const char *expected;
    };
    const Case cases[] = {
        {"no file", false, "", "gazebo"},
        {"no Community line", true, "Address @LOCAL\nDebugLevel 0\n", "gazebo"},
        {"first value wins", true,
         "# site settings\nAddress @LOCAL\nCommunity s3cret\nCommunity public\n", "s3cret"},
        {"directive is case-insensitive", true, "community Tr1cky\n", "Tr1cky"},
        {"comment after the value", true, "Community inside # not this\n", "inside"},
        // cups-snmp.conf(5): a Community line without a name turns SNMP off;
        // the first Community line is the one that counts.
        {"bare first line turns SNMP off", true, "Community\nCommunity second\n", ""},
        {"empty quoted name turns SNMP off", true, "Address @LOCAL\nCommunity \"\"\n", ""},
        {"bare line after a name ignored", true, "Community second\nCommunity\n", "second"},
        {"too long skipped", true,
         std::string("Community ") + std::string(300, 'x') + "\nCommunity fits\n", "fits"},
    };
    for (const Case &c : cases) {
        ServerRoot root;
        if (c.hasFile) {
            root.write(c.file);
        }
        EXPECT_EQ(root.dir + "/snmp.conf", SNMPCommunity::configFilePath()) << c.name;
        EXPECT_EQ(c.expected, SNMPCommunity::lookup()) << c.name;
    }
}

// The configured community goes on the wire, and neither it nor its bytes
// show up in the log, not even in the hex dumps of the messages.
TEST(SNMPCommunityConfig, UsedOnTheWireNeverLogged)
{
    ServerRoot root;
    root.write("Community Zq7xK\n");
    std::ofstream(root.dir + "/startlog") << "";
    mkdir((root.dir + "/log").c_str(), 0700);
    LogSettings::setStartLogPath(root.dir + "/startlog");
    LogSettings::deleteInstance();
    LogSettings::initialize(true, "SNMPProtocol", root.dir + "/log/");
    {
        Rig rig;
        rig.agent->objects[A3_BASE] = integer(2970);
        rig.agent->respond = [&rig](const Request &r, Bytes &reply) {
            // echo the community the way an agent does
            Bytes pdu = rig.agent->answer(r);
            Bytes inner(pdu.begin() + 2 + 3 + 8, pdu.end());
            reply = tlv(0x30, cat({integer(1), str(r.community), inner}));
            return true;
        };
        std::string out;
        ASSERT_EQ(0, rig.walk(A3_BASE, out));
        EXPECT_EQ(std::string(A3_BASE) + "=2970\n", out);
        ASSERT_FALSE(rig.agent->requests.empty());
        EXPECT_EQ("Zq7xK", rig.agent->requests[0].community);
    }
    LogSettings::deleteInstance();
    LogSettings::setStartLogPath("/tmp/startlog");

    std::ifstream logFile(root.dir + "/log/SNMPProtocol");
    std::stringstream log;
    log << logFile.rdbuf();
    const std::string text = log.str();
    ASSERT_NE(std::string::npos, text.find("SNMP Packet buffer")) << "logging was not on";
    EXPECT_EQ(std::string::npos, text.find("Zq7xK"));
    // 'Z' 'q' '7' 'x' 'K' as the hex dump writes them
    EXPECT_EQ(std::string::npos, text.find("0x5a,0x71,0x37,0x78,0x4b"));
    EXPECT_NE(std::string::npos, text.find("0x2a,0x2a,0x2a,0x2a,0x2a"));
}

TEST(SNMPCommunityConfig, CandidatesEndWithTheFactoryDefault)
{
    struct Case {
        const char *name;
        bool hasFile;
        std::string file;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"no file", false, "", {"gazebo"}},
        {"distribution default", true, "Address @LOCAL\nCommunity public\n", {"public", "gazebo"}},
        {"site value first",
         true,
         "Community s3cret\nCommunity public\nCommunity s3cret\n",
         {"s3cret", "public", "gazebo"}},
        {"default listed", true, "Community gazebo\nCommunity other\n", {"gazebo", "other"}},
    };
    for (const Case &c : cases) {
        ServerRoot root;
        if (c.hasFile) {
            root.write(c.file);
        }
        EXPECT_EQ(c.expected, SNMPCommunity::lookupCandidates()) << c.name;
    }
}

namespace {

// An agent that ignores requests carrying any other community, as real
// agents do (no reply at all).
struct PickyAgent : FakeAgentConnection {
    std::string accepted = "gazebo";
    int doWrite(Data *out) override
    {
        Request req;
        if (decodeRequest(*out, req) && req.community != accepted) {
            requests.push_back(req);
            return 0;
        }
        return FakeAgentConnection::doWrite(out);
    }
};

struct PickyRig {
    PickyAgent *agent = new PickyAgent();
    SNMPProtocol protocol{agent};
    PickyRig()
    {
        agent->setProtocol(&protocol);
        protocol.assignResponseBuilder(new SNMPResp());
    }
    int walk(const std::string &base, std::string &out)
    {
        Data request(base);
        request.setCommandDataType(CMD_DATA_SNMP_WALK);
        Data response;
        int rc = protocol.doRequest(&request, response);
        out = text(response);
        return rc;
    }
};

}  // namespace

TEST(SNMPCommunityConfig, FallsBackToTheDefaultWhenTheConfiguredOneIsIgnored)
{
    PickyRig rig;
    rig.protocol.setCommunityCandidates({"public", "gazebo"});
    rig.agent->objects[".1.3.6.1.2.1.43.11.1.1.6.1.1"] = str("Black Toner");
    std::string out;
    ASSERT_EQ(0, rig.walk(SUPPLIES, out));
    EXPECT_EQ(".1.3.6.1.2.1.43.11.1.1.6.1.1=Black Toner\n", out);
    ASSERT_GE(rig.agent->requests.size(), 2u);
    EXPECT_EQ("public", rig.agent->requests[0].community);
    EXPECT_EQ("gazebo", rig.agent->requests[1].community);
    EXPECT_EQ("gazebo", rig.protocol.currentCommunity());

    // The rest of the run keeps the community that answered.
    const size_t before = rig.agent->requests.size();
    ASSERT_EQ(0, rig.walk(SUPPLIES, out));
    for (size_t i = before; i < rig.agent->requests.size(); ++i)
        EXPECT_EQ("gazebo", rig.agent->requests[i].community);
}

// A printer that answers none of the communities: one message per community,
// three reads, and the printer counts as unreachable. The next table sends
// nothing.
TEST(SNMPCommunityConfig, PrinterDeafToEveryCommunityIsAskedOnce)
{
    PickyRig rig;
    rig.agent->accepted = "nobody-uses-this";
    rig.protocol.setCommunityCandidates({"public", "gazebo"});
    std::string out;
    EXPECT_EQ(10, rig.walk(SUPPLIES, out));
    ASSERT_EQ(2u, rig.agent->requests.size());
    EXPECT_EQ("public", rig.agent->requests[0].community);
    EXPECT_EQ("gazebo", rig.agent->requests[1].community);
    EXPECT_EQ(3, rig.agent->failedReads);
    EXPECT_TRUE(PrinterReachability::isSilent());
    EXPECT_EQ(10, rig.walk(SUPPLIES, out));
    EXPECT_EQ(2u, rig.agent->requests.size());
}

namespace {

// An agent that knows several communities and hands its replies back in the
// reverse order of the requests (the later one overtakes the earlier).
struct OvertakingAgent : FakeAgentConnection {
    std::vector<std::string> accepted;
    int doWrite(Data *out) override
    {
        Request req;
        if (!decodeRequest(*out, req)) {
            return -1;
        }
        requests.push_back(req);
        if (std::find(accepted.begin(), accepted.end(), req.community) != accepted.end()) {
            pending.push_front(answer(req));
        }
        return 0;
    }
};

}  // namespace

// The candidates go out back to back, before any wait; the first reply names
// the community, whatever the order of the list.
TEST(SNMPCommunityConfig, CandidatesAreProbedAtOnceAndTheFirstReplyWins)
{
    const struct {
        std::vector<std::string> candidates;
        std::vector<std::string> accepted;
        const char *kept;
    } cases[] = {
        {{"public", "gazebo"}, {"gazebo"}, "gazebo"},
        {{"gazebo", "public"}, {"gazebo"}, "gazebo"},
        {{"s3cret", "public", "gazebo"}, {"public"}, "public"},
        // Both known: the later request is answered first and is kept; the
        // earlier one's reply arrives late and is passed over.
        {{"public", "gazebo"}, {"public", "gazebo"}, "gazebo"},
    };
    for (const auto &c : cases) {
        PrinterReachability::reset();
        OvertakingAgent *agent = new OvertakingAgent();
        agent->accepted = c.accepted;
        agent->objects[".1.3.6.1.2.1.43.11.1.1.6.1.1"] = str("Black Toner");
        agent->objects[".1.3.6.1.2.1.43.11.1.1.6.1.2"] = str("Cyan Toner");
        SNMPProtocol protocol(agent);
        agent->setProtocol(&protocol);
        protocol.assignResponseBuilder(new SNMPResp());
        protocol.setCommunityCandidates(c.candidates);
        Data request{std::string(SUPPLIES)};
        request.setCommandDataType(CMD_DATA_SNMP_WALK);
        Data response;
        ASSERT_EQ(0, protocol.doRequest(&request, response)) << c.kept;
        EXPECT_EQ(".1.3.6.1.2.1.43.11.1.1.6.1.1=Black Toner\n"
                  ".1.3.6.1.2.1.43.11.1.1.6.1.2=Cyan Toner\n",
                  text(response))
            << c.kept;
        EXPECT_EQ(c.kept, protocol.currentCommunity());
        // First round: one message per candidate, all before the first read.
        ASSERT_GT(agent->requests.size(), c.candidates.size());
        for (size_t i = 0; i < c.candidates.size(); ++i) {
            EXPECT_EQ(c.candidates[i], agent->requests[i].community);
            EXPECT_EQ(SUPPLIES, agent->requests[i].oid);
        }
        // Afterwards only the kept community.
        for (size_t i = c.candidates.size(); i < agent->requests.size(); ++i) {
            EXPECT_EQ(c.kept, agent->requests[i].community);
        }
        EXPECT_EQ(PrinterReachability::ANSWERING, PrinterReachability::get());
    }
}

// A Community line without a name: nothing goes on the wire at all, and the
// printer is not marked unreachable for it.
TEST(SNMPCommunityConfig, NoCommunityMeansNoSnmp)
{
    ServerRoot root;
    root.write("Address @LOCAL\nCommunity\n");
    EXPECT_TRUE(SNMPCommunity::lookupCandidates().empty());
    FakeAgentConnection *agent = new FakeAgentConnection();
    SNMPProtocol protocol(agent);
    agent->setProtocol(&protocol);
    protocol.assignResponseBuilder(new SNMPResp());
    agent->objects[".1.3.6.1.2.1.43.11.1.1.6.1.1"] = str("Black Toner");
    Data request{std::string(SUPPLIES)};
    request.setCommandDataType(CMD_DATA_SNMP_WALK);
    Data response;
    EXPECT_EQ(10, protocol.doRequest(&request, response));
    EXPECT_EQ(0, response.size());
    EXPECT_EQ(0, agent->opens);
    EXPECT_TRUE(agent->requests.empty());
    EXPECT_EQ(PrinterReachability::UNKNOWN, PrinterReachability::get());
}

// Only the reply that carries the request-id of the request counts: a reply
// to something else (forged or late) is passed over, its values unused.
TEST(SNMPProtocolWalk, RepliesWithAnotherRequestIdAreIgnored)
{
    Rig rig;
    rig.agent->objects[".1.3.6.1.2.1.43.11.1.1.6.1.1"] = str("Black Toner");
    rig.agent->respond = [&rig](const Request &r, Bytes &reply) {
        Bytes forged = getResponse({varbind(".1.3.6.1.2.1.43.11.1.1.6.1.1", str("Forged"))}, 0,
                                   (r.requestId + 7) & 0xFF);
        rig.agent->pending.push_back(forged);
        reply = rig.agent->answer(r);
        return true;
    };
    std::string out;
    ASSERT_EQ(0, rig.walk(SUPPLIES, out));
    EXPECT_EQ(".1.3.6.1.2.1.43.11.1.1.6.1.1=Black Toner\n", out);

    // Only forged replies: the step is not answered, and a flood of them
    // does not keep the read loop going.
    Rig flooded;
    flooded.agent->objects[".1.3.6.1.2.1.43.11.1.1.6.1.1"] = str("Black Toner");
    flooded.agent->respond = [&flooded](const Request &r, Bytes &reply) {
        for (int i = 0; i < 100; ++i) {
            flooded.agent->pending.push_back(
                getResponse({varbind(".1.3.6.1.2.1.43.11.1.1.6.1.1", str("Forged"))}, 0,
                            (r.requestId + 128) & 0xFF));
        }
        reply = getResponse({varbind(".1.3.6.1.2.1.43.11.1.1.6.1.1", str("Forged"))}, 0,
                            (r.requestId + 128) & 0xFF);
        return true;
    };
    EXPECT_NE(0, flooded.walk(SUPPLIES, out));
    EXPECT_EQ(std::string::npos, out.find("Forged"));
    EXPECT_LE(flooded.agent->reads,
              2 * (SNMPProtocol::MAX_OTHER_REPLIES + SNMPProtocol::WALK_READ_ATTEMPTS));
    // Datagrams came, so the printer is not taken for switched off.
    EXPECT_FALSE(PrinterReachability::isSilent());
}
