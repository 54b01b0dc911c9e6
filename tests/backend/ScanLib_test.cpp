// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/ScanLib.h"
#include "backend/ScanSettings.h"
#include "backend/command/ICommand.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <cstdlib>

#include "backend/SaneInterface.h"
#include "backend/config/ConfigReader.h"
#include "backend/config/FlatFileReader.h"
#include "ScriptedTransport.h"

using scripted::Bytes;
using scripted::classicReply;

namespace {

scripted::Transport *g_nextTransport = nullptr;
scripted::PassThroughPipeline *g_nextPipeline = nullptr;

ICommunication *takeTransport(const char *, void *, TransportIdentity *identity)
{
    scripted::Transport *t = g_nextTransport;
    g_nextTransport = nullptr;
    if (t != nullptr)
        t->identify(identity);
    return t;
}

ImagePipeline *takePipeline()
{
    ImagePipeline *p = g_nextPipeline;
    g_nextPipeline = nullptr;
    return p;
}

void putLE(Bytes &b, unsigned v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}

// Properties payload (protocol 4) with one source and its resolutions.
Bytes propertiesPayload(int sourceType, unsigned width, unsigned height,
                        const std::vector<std::pair<int, int>> &resolutions)
{
    Bytes p = {4, 0, 0, 0, 0, 0, 1};
    p.push_back(static_cast<unsigned char>(sourceType));
    p.push_back(0);
    putLE(p, 0, 4);
    putLE(p, width, 4);
    putLE(p, height, 4);
    p.push_back(static_cast<unsigned char>(resolutions.size()));
    for (const auto &r : resolutions) {
        putLE(p, r.first, 4);
        putLE(p, r.second, 4);
        p.push_back(2);
    }
    return p;
}

Bytes customSizesPayload(const std::string &name, unsigned width, unsigned length)
{
    Bytes p = {1, static_cast<unsigned char>(name.size()), 0};
    p.insert(p.end(), name.begin(), name.end());
    putLE(p, width, 2);
    putLE(p, length, 2);
    p.push_back(0);
    return p;
}

const char kFeature[] = "[INTEGERS]\nCOMMANDVERSION=401\nBOXKIND=0\nCURRENTDPI=300\n"
                        "ADFPREVIEW=0\n[DOUBLES]\nCURRENTTLX=0\nCURRENTTLY=0\n"
                        "CURRENTBRX=215.9\nCURRENTBRY=279.4\n[STRINGS]\nUSERNAME=scan\n"
                        "PROFILENAME=docs\n";

class ScanLibTest : public ::testing::Test {
protected:
    scripted::ConfigDir conf;
    scripted::Transport *transport = nullptr;
    scripted::PassThroughPipeline *pipeline = nullptr;
    ScanLib *session = nullptr;

    void SetUp() override
    {
        unsetenv("SCAN_ENABLE_DEMON");
        setenv("SANE_CONFIG_DIR", conf.dir.c_str(), 1);
        ScanLib::OverrideBackendName("tessel");
        ScanLib::SetTransportFactory(takeTransport);
        ScanLib::SetPipelineFactory(takePipeline);
        conf.writeBackendConf("tessel", "model.cfg");
        conf.write("model.cfg", kFeature);
        prepare();
    }
    void TearDown() override
    {
        delete session;
        delete g_nextTransport;
        delete g_nextPipeline;
        g_nextTransport = nullptr;
        g_nextPipeline = nullptr;
        ScanLib::SetTransportFactory(nullptr);
        ScanLib::SetPipelineFactory(nullptr);
        ScanLib::SetFamilyQuery(nullptr);
        ScanLib::OverrideBackendName(nullptr);
        unsetenv("SANE_CONFIG_DIR");
    }

    // A scanner with a flatbed of 8.5 x 14 in and one custom size.
    void prepare()
    {
        // A scanner prepared earlier and never opened is ours to release.
        delete g_nextTransport;
        delete g_nextPipeline;
        transport = new scripted::Transport();
        pipeline = new scripted::PassThroughPipeline();
        transport->pipeline = pipeline;
        transport->replies[2].push_back(classicReply(
            3, 0, 0,
            propertiesPayload(1, 10200, 16800, {{75, 75}, {150, 150}, {300, 300}, {600, 1200}})));
        transport->replies[9].push_back(
            classicReply(10, 0, 0, customSizesPayload("ABC", 9000, 11000)));
        transport->replies[5].push_back(classicReply(6));
        transport->replies[0].push_back(classicReply(15));
        g_nextTransport = transport;
        g_nextPipeline = pipeline;
    }

    int open(const char *name = "libusb:001:004")
    {
        session = new ScanLib();
        int status = session->Open(name);
        session->SetIntValue("CONNECTION", transport->local);
        return status;
    }

    // Starts a scan with the option values of the store as its settings,
    // as the option code does at sane_start.
    int start() { return session->Start(settingsFromOptions(*session->GetConfigReader())); }

    void replyStatus(int adf) { transport->replies[1] = {classicReply(4, 0, adf)}; }
    void replyLock(int status) { transport->replies[3] = {classicReply(5, status)}; }
    void replyStart(int status) { transport->replies[4] = {classicReply(1, status)}; }
};

// Every transport result in every place the session meets one.
TEST(StatusOfTransport, EveryResultInEveryStep)
{
    const int G = SL_STATUS_GOOD, IO = SL_STATUS_IO_ERROR, NM = SL_STATUS_NO_MEM,
              C = SL_STATUS_CANCELLED;
    struct Case {
        int result;
        int command, start, read;
    };
    const Case cases[] = {
        {TR_SUCCESS, G, G, G},
        {TR_NO_MORE_DATA, IO, G, SL_STATUS_EOF},
        {TR_MISSING_ARGUMENT, IO, G, NM},
        {3, IO, G, C},  // scan record: aborted
        {TR_DEVICE_NOT_OPEN, IO, G, C},
        {TR_INVALID_COMMAND, IO, G, C},  // scan record: paper jam
        {TR_NO_ENDPOINT, IO, G, G},
        {TR_DEVICE_NOT_PRESENT, IO, G, G},
        {TR_OPEN_FAILED, IO, C, G},
        {TR_CONFIG_PERMISSION, IO, G, G},
        {TR_CLAIM_FAILED, IO, G, G},
        {TR_NO_MEMORY, NM, NM, NM},
        {TR_CLOSE_FAILED, IO, G, G},
        {TR_RELEASE_FAILED, IO, G, G},
        {TR_WRITE_ERROR, IO, G, G},
        {TR_READ_ERROR, IO, IO, IO},
        {TR_CONTINUE, IO, G, G},
        {TR_CACHED_PAGES, IO, G, G},
        {TR_NOT_SUPPORTED, IO, G, G},
        {TR_WOULD_BLOCK, IO, G, G},
        {TR_NO_DOCS, IO, SL_STATUS_NO_DOCS, G},
        {144, IO, G, C},   // scan record: aborted
        {-4, IO, IO, IO},  // a USB library failure passed up
        {-7, IO, IO, IO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(c.command, statusOfTransport(c.result, TransportStep::Command));
        EXPECT_EQ(c.start, statusOfTransport(c.result, TransportStep::Start));
        EXPECT_EQ(c.read, statusOfTransport(c.result, TransportStep::Read));
    }
}

// What the family query was asked last.
struct FamilyQuestion {
    int calls = 0;
    std::string address;
    std::string manufacturer;
    int oem = -2;
};
FamilyQuestion g_familyQuestion;
int answerFamily(const std::string &address, const std::string &manufacturer, std::string &name,
                 int oemByte, const SaneConfReader *conf)
{
    ++g_familyQuestion.calls;
    g_familyQuestion.address = address;
    g_familyQuestion.manufacturer = manufacturer;
    g_familyQuestion.oem = oemByte;
    if (conf == nullptr || address != "127.0.0.9")
        return -1;
    name = "libnet:00:11:22:33:44:99";
    return 170;
}

TEST_F(ScanLibTest, AddressIsAskedThroughTheFamilyQuery)
{
    conf.write("tessel.conf", "VENDOR_NAMES=Acme\nOEMBYTE=7\nusb 0x1234 0x5678 " + conf.dir +
                                  "/model.cfg Model_X 0\n");
    ScanLib::SetFamilyQuery(answerFamily);
    g_familyQuestion = FamilyQuestion();
    ASSERT_EQ(SL_STATUS_GOOD, open());
    std::string name;
    EXPECT_EQ(170, session->queryFamilyIdAndName("127.0.0.9", name));
    EXPECT_EQ("libnet:00:11:22:33:44:99", name);
    EXPECT_EQ(1, g_familyQuestion.calls);
    EXPECT_EQ("127.0.0.9", g_familyQuestion.address);
    EXPECT_EQ("Acme", g_familyQuestion.manufacturer);
    EXPECT_EQ(7, g_familyQuestion.oem);
    std::string none;
    EXPECT_EQ(-1, session->queryFamilyIdAndName("127.0.0.10", none));
    EXPECT_EQ("", none);
}

TEST_F(ScanLibTest, OpenReadsPropertiesAndCustomSizes)
{
    ASSERT_EQ(SL_STATUS_GOOD, open());
    std::map<std::string, int> res;
    ASSERT_EQ(1, session->GetIntListValue("RESOLUTIONS_LIST", res));
    std::vector<int> values;
    for (const auto &r : res)
        values.push_back(r.second);
    EXPECT_EQ((std::vector<int>{75, 150, 300}), values);
    EXPECT_DOUBLE_EQ(8.5, session->GetDoubleValue("FLATBEDWIDTHLIMIT"));
    EXPECT_DOUBLE_EQ(14.0, session->GetDoubleValue("FLATBEDHEIGHTLIMIT"));
    EXPECT_EQ(1, session->GetIntValue("SCANNERTYPE"));
    // The model takes the limits the scanner reported.
    EXPECT_DOUBLE_EQ(8.5, session->Model().flatbedLimit().width);
    EXPECT_DOUBLE_EQ(14.0, session->Model().flatbedLimit().height);
    EXPECT_EQ(401, session->Model().commandSet());

    EXPECT_EQ(1, session->GetIntValue("NO_CUSTOM_SCANSIZES"));
    std::map<std::string, std::string> names;
    std::map<std::string, double> widths, lengths;
    session->GetStringListValue("PAPERSIZENAME_LIST", names);
    session->GetDoubleListValue("PAPERWIDTH_LIST", widths);
    session->GetDoubleListValue("PAPERLENGTH_LIST", lengths);
    EXPECT_EQ("ABC", names["PAPERSIZENAME_0"]);
    EXPECT_DOUBLE_EQ(8.5, widths["PAPERWIDTH_0"]);  // 9 in capped by the flatbed
    EXPECT_DOUBLE_EQ(11.0, lengths["PAPERLENGTH_0"]);

    // Command set 401 gets no wake-up; properties come before custom sizes.
    EXPECT_EQ(0, transport->count(6));
    ASSERT_GE(transport->sent.size(), 2u);
    EXPECT_EQ(2, transport->sent[0]);
    EXPECT_EQ(9, transport->sent[1]);
    EXPECT_EQ(1, pipeline->setUps);
}

// The store computes the area keys by the session's own model record: the
// one read at open, and the one read again when a store is handed over.
TEST_F(ScanLibTest, StoreAsksTheSessionsModelRecord)
{
    for (int boxKind : {0, 1}) {
        SCOPED_TRACE(boxKind);
        delete session;
        session = nullptr;
        prepare();
        conf.write("model.cfg",
                   std::string(kFeature) + "[INTEGERS]\nBOXKIND=" + std::to_string(boxKind) + "\n");
        ASSERT_EQ(SL_STATUS_GOOD, open());
        EXPECT_EQ(&session->GetConfigReader()->model(), &session->Model());
        EXPECT_EQ(boxKind, session->Model().boxKind());
        // 2549.7 pixels at 300 dpi: box kind 1 floors, the others round.
        session->SetDoubleValue("CURRENTBRX", 2549.7 * 25.4 / 300);
        EXPECT_EQ(boxKind == 1 ? 2549 : 2550, session->GetIntValue("PIXELS_PER_LINE"));
    }

    ScanLib other;
    ConfigReader *store = new FlatFileReader();
    store->SetIntOption("BOXKIND", 1);
    other.SetConfigReader(store);
    EXPECT_EQ(&store->model(), &other.Model());
    EXPECT_EQ(1, store->model().boxKind());
}

TEST_F(ScanLibTest, OpenWithoutPropertiesReplyUsesDefaults)
{
    transport->replies.erase(2);
    transport->replies.erase(9);
    ASSERT_EQ(SL_STATUS_GOOD, open());
    EXPECT_EQ(6, session->GetIntValue("RESOLUTIONS"));
    EXPECT_EQ(600, session->GetIntValue("RESOLUTIONS_5"));
    EXPECT_DOUBLE_EQ(0.0, session->GetDoubleValue("ADFWIDTHLIMIT"));
}

// The option code owns the option values: opening (the properties reply)
// and unlocking keep what the store holds, on every command set.
TEST_F(ScanLibTest, OpenAndUnlockLeaveTheOptionValuesAlone)
{
    for (const int set : {401, 500}) {
        SCOPED_TRACE(set);
        delete session;
        session = nullptr;
        prepare();
        transport->replies[6].push_back(classicReply(7));  // the 500 set wakes the scanner
        conf.write("model.cfg", "[INTEGERS]\nCOMMANDVERSION=" + std::to_string(set) +
                                    "\nBOXKIND=0\nCURRENTDPI=300\nSCAN_SOURCE=1\nSCAN_NOW=1\n"
                                    "[DOUBLES]\nCURRENTTLX=12.5\nCURRENTBRX=215.9\n"
                                    "CURRENTBRY=279.4\n");
        ASSERT_EQ(SL_STATUS_GOOD, open());
        ASSERT_EQ(set, session->Model().commandSet());
        ASSERT_GT(transport->count(2), 0);  // the properties were asked for
        EXPECT_EQ(1, session->GetIntValue("SCAN_SOURCE"));
        EXPECT_EQ(1, session->GetIntValue("SCAN_NOW"));
        session->Unlock();
        EXPECT_DOUBLE_EQ(12.5, session->GetDoubleValue("CURRENTTLX"));
    }
}

TEST_F(ScanLibTest, OpenFailures)
{
    // No configuration file.
    {
        unsetenv("SANE_CONFIG_DIR");
        ScanLib::OverrideBackendName("tessel-test-absent");
        ScanLib s;
        EXPECT_EQ(SL_STATUS_UNSUPPORTED, s.Open("libusb:001:004"));
        ScanLib::OverrideBackendName("tessel");
        setenv("SANE_CONFIG_DIR", conf.dir.c_str(), 1);
    }
    // Device busy.
    {
        transport->openResult = TR_OPEN_FAILED;
        ScanLib s;
        EXPECT_EQ(SL_STATUS_DEVICE_BUSY, s.Open("libusb:001:004"));
        prepare();
    }
    // A model that is not listed has no feature file.
    {
        transport->pid = 0x9999;
        ScanLib s;
        EXPECT_EQ(SL_STATUS_UNSUPPORTED, s.Open("libusb:001:004"));
        prepare();
    }
    // No transport at all.
    {
        delete g_nextTransport;
        g_nextTransport = nullptr;
        ScanLib s;
        EXPECT_EQ(SL_STATUS_DEVICE_BUSY, s.Open("libusb:001:004"));
        prepare();
    }
    // Wake-up refused (command set 402 sends one).
    {
        conf.write("model.cfg", std::string(kFeature) + "[INTEGERS]\nCOMMANDVERSION=402\n");
        transport->results[6] = TR_WRITE_ERROR;
        ScanLib s;
        EXPECT_EQ(SL_STATUS_IO_ERROR, s.Open("libusb:001:004"));
    }
}

TEST_F(ScanLibTest, MapToSLStatus)
{
    ScanLib s;
    const struct {
        int device, command, expected;
    } cases[] = {
        {129, 3, SL_STATUS_INVAL},       {130, 3, SL_STATUS_DEVICE_BUSY},
        {131, 4, SL_STATUS_DEVICE_BUSY}, {132, 4, SL_STATUS_IO_ERROR},
        {134, 3, SL_STATUS_IO_ERROR},    {135, 3, SL_STATUS_GOOD},
        {136, 4, SL_STATUS_INVAL},       {136, 3, SL_STATUS_DEVICE_BUSY},
        {136, 1, SL_STATUS_GOOD},        {137, 4, SL_STATUS_NO_MEM},
        {128, 4, SL_STATUS_GOOD},        {-1, 4, SL_STATUS_GOOD},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, s.MapToSLSTATUS(c.device, c.command))
            << "device " << c.device << " command " << c.command;
}

struct StartCase {
    const char *what;
    int source;    // SCAN_SOURCE
    int exSource;  // EXSCANSOURCE
    int adf;       // ADF state in the status reply
    int dpi;
    double brx;
    int lock;   // device status of the lock reply
    int start;  // device status of the start reply
    int expected;
    bool started;  // start command sent
};

TEST_F(ScanLibTest, StartMapsScannerStateToStatus)
{
    const StartCase cases[] = {
        {"flatbed ok", 0, 0, 0, 300, 215.9, 0, 0, SL_STATUS_GOOD, true},
        {"lock busy", 0, 0, 0, 300, 215.9, 136, 0, SL_STATUS_DEVICE_BUSY, false},
        {"lock 130", 0, 0, 0, 300, 215.9, 130, 0, SL_STATUS_DEVICE_BUSY, false},
        {"start 136", 0, 0, 0, 300, 215.9, 0, 136, SL_STATUS_INVAL, true},
        {"start no mem", 0, 0, 0, 300, 215.9, 0, 137, SL_STATUS_NO_MEM, true},
        {"no adf", 1, 0, 0, 300, 215.9, 0, 0, SL_STATUS_UNSUPPORTED, false},
        {"adf empty", 1, 0, 1, 300, 215.9, 0, 0, SL_STATUS_NO_DOCS, false},
        {"adf jam", 1, 0, 3, 300, 215.9, 0, 0, SL_STATUS_JAMMED, false},
        {"adf cover", 1, 0, 4, 300, 215.9, 0, 0, SL_STATUS_COVER_OPEN, false},
        {"adf dpi limit", 1, 0, 2, 600, 215.9, 0, 0, SL_STATUS_UNSUPPORTED, false},
        {"adf loaded", 1, 0, 2, 300, 215.9, 0, 0, SL_STATUS_GOOD, true},
        {"adf any source", 1, 2, 0, 300, 215.9, 0, 0, SL_STATUS_GOOD, true},
        {"too narrow", 0, 0, 0, 300, 25.3, 0, 0, SL_STATUS_UNSUPPORTED, false},
        {"narrowest", 0, 0, 0, 300, 25.4, 0, 0, SL_STATUS_GOOD, true},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.what);
        prepare();
        delete session;
        session = nullptr;
        ASSERT_EQ(SL_STATUS_GOOD, open());
        session->SetIntValue("SCAN_SOURCE", c.source);
        session->SetIntValue("EXSCANSOURCE", c.exSource);
        session->SetIntValue("ADFDPILIMIT", 300);
        session->SetIntValue("CURRENTDPI", c.dpi);
        session->SetDoubleValue("CURRENTBRX", c.brx);
        replyStatus(c.adf);
        replyLock(c.lock);
        replyStart(c.start);
        EXPECT_EQ(c.expected, start());
        EXPECT_EQ(c.started ? 1 : 0, transport->count(4));
        EXPECT_EQ(c.expected == SL_STATUS_GOOD ? 1 : 0, session->IsScanInProgress());
        if (c.started && c.expected != SL_STATUS_GOOD) {
            EXPECT_EQ(1, transport->count(0)) << "a refused start aborts the scan";
        }
    }
}

TEST_F(ScanLibTest, StartRefusesBadNamesAndTransportFailures)
{
    ASSERT_EQ(SL_STATUS_GOOD, open());
    replyStatus(0);
    replyStart(0);
    session->SetStringValue("PROFILENAME", "my docs");
    EXPECT_EQ(SL_STATUS_INVAL, start());
    session->SetStringValue("PROFILENAME", "docs");
    session->SetStringValue("USERNAME", "");
    EXPECT_EQ(SL_STATUS_INVAL, start());
    session->SetStringValue("USERNAME", "scan");
    EXPECT_TRUE(transport->sent.size() == 2u) << "no command before the names are valid";

    transport->results[3] = TR_WRITE_ERROR;
    EXPECT_EQ(SL_STATUS_IO_ERROR, start());
    // A failed allocation in the transport says so.
    transport->results[3] = TR_NO_MEMORY;
    EXPECT_EQ(SL_STATUS_NO_MEM, start());
    transport->results[3] = 0;
    replyLock(0);
    transport->startResult = TR_READ_ERROR;
    EXPECT_EQ(SL_STATUS_IO_ERROR, start());
    replyLock(0);
    transport->startResult = TR_NO_MEMORY;
    EXPECT_EQ(SL_STATUS_NO_MEM, start());
}

TEST_F(ScanLibTest, StartTrimsLetterWidthAtHighResolution)
{
    ASSERT_EQ(SL_STATUS_GOOD, open());
    replyStatus(0);
    replyLock(0);
    replyStart(0);
    session->SetDoubleValue("CURRENTBRX", 216.0);
    session->SetIntValue("CURRENTDPI", 200);
    ASSERT_EQ(SL_STATUS_GOOD, start());
    EXPECT_DOUBLE_EQ(216.0, session->Settings().area.brx);
    EXPECT_EQ(1700, session->GetComm()->getPixelPerLine());  // the 8.5 in of the glass at 200 dpi
    session->SetIntValue("CURRENTDPI", 300);
    ASSERT_EQ(SL_STATUS_GOOD, start());
    // The commands carry the trimmed width, not the one the scan began with
    // (2551 pixels would be 216 mm); the option values are the option code's.
    EXPECT_DOUBLE_EQ(215.0, session->Settings().area.brx);
    EXPECT_DOUBLE_EQ(216.0, session->GetDoubleValue("CURRENTBRX"));
    EXPECT_EQ(2539, session->Settings().geometry.pixelsPerLine);
    EXPECT_EQ(2539, session->GetComm()->getPixelPerLine());
    // The transport reads its pages with the same settings.
    EXPECT_DOUBLE_EQ(215.0, transport->started.area.brx);
    EXPECT_EQ(2539, transport->started.geometry.pixelsPerLine);
}

// The transport's start ends the session's start with its result: a network
// scanner's job runs without any command, a USB transport begins its page
// once the scanner has accepted the start command. A good start carries the
// address option with the settings.
TEST_F(ScanLibTest, TransportStartResultEndsTheStart)
{
    const struct {
        int result;
        int status;
    } cases[] = {{TR_NO_DOCS, SL_STATUS_NO_DOCS},
                 {TR_READ_ERROR, SL_STATUS_IO_ERROR},
                 {TR_OPEN_FAILED, SL_STATUS_CANCELLED},
                 {TR_NO_MEMORY, SL_STATUS_NO_MEM}};
    for (const int local : {0, 1}) {
        SCOPED_TRACE(local == 1 ? "USB" : "network");
        delete session;
        session = nullptr;
        prepare();
        transport->local = local;
        ASSERT_EQ(SL_STATUS_GOOD, open(local == 1 ? "libusb:001:004" : "libnet:00:11:22:33:44:55"));
        for (const auto &c : cases) {
            SCOPED_TRACE(c.result);
            replyStatus(0);
            replyLock(0);
            replyStart(0);
            const size_t sent = transport->sent.size();
            const int starts = transport->starts;
            const int startCommands = transport->count(4);
            transport->startResult = c.result;
            EXPECT_EQ(c.status, start());
            EXPECT_EQ(starts + 1, transport->starts);
            if (local == 1) {
                ASSERT_FALSE(transport->sent.empty());
                EXPECT_EQ(4, transport->sent.back()) << "the transport starts after CMD_START";
                EXPECT_EQ(startCommands + 1, transport->count(4));
            } else {
                EXPECT_EQ(sent, transport->sent.size()) << "no command around a network start";
            }
        }
    }
    transport->startResult = TR_SUCCESS;
    replyStatus(0);
    replyLock(0);
    replyStart(0);
    const int startCommands = transport->count(4);
    session->SetStringValue("IPADDRESS", "192.0.2.44");
    ASSERT_EQ(SL_STATUS_GOOD, start());
    EXPECT_EQ("192.0.2.44", transport->started.address);
    EXPECT_EQ(startCommands + 1, transport->count(4)) << "the scan was started on the scanner";
}

// A classic network scanner takes no commands: its scan runs in the scan
// tool at the transport's start. The session asks it nothing at open, start,
// the end of the page or a cancel, and never needs a made-up reply.
TEST_F(ScanLibTest, ClassicNetworkScannerIsNotAskedTheUsbConversation)
{
    transport->local = 0;
    transport->results = {{0, TR_NOT_SUPPORTED}, {1, TR_NOT_SUPPORTED}, {2, TR_NOT_SUPPORTED},
                          {3, TR_NOT_SUPPORTED}, {4, TR_NOT_SUPPORTED}, {5, TR_NOT_SUPPORTED},
                          {6, TR_NOT_SUPPORTED}, {8, TR_NOT_SUPPORTED}, {9, TR_NOT_SUPPORTED}};
    ASSERT_EQ(SL_STATUS_GOOD, open("libnet:00:11:22:33:44:55"));
    EXPECT_FALSE(session->Model().usb());
    ASSERT_EQ(SL_STATUS_GOOD, start());
    EXPECT_EQ(1, transport->starts);
    transport->image = {{0, 600}, {1, 400}};
    unsigned char buf[1000];
    int len = -1;
    EXPECT_EQ(SL_STATUS_GOOD, session->AcquireImage(buf, sizeof(buf), &len));
    EXPECT_EQ(1000, len);
    EXPECT_EQ(0, session->IsScanInProgress()) << "the page's end ends the scan";
    ASSERT_EQ(SL_STATUS_GOOD, start());
    EXPECT_EQ(1, session->IsScanInProgress());
    EXPECT_EQ(0, session->CancelAndFlush());
    EXPECT_EQ(0, session->IsScanInProgress());
    EXPECT_TRUE(transport->sent.empty()) << transport->sent.size() << " commands were sent";
}

// The image stages work in the geometry of the page the network transport
// read, not in one computed from the store.
TEST_F(ScanLibTest, ImageStagesTakeTheNetworkPageGeometry)
{
    transport->local = 0;
    ASSERT_EQ(SL_STATUS_GOOD, open());
    replyLock(0);
    replyStart(0);
    EXPECT_FALSE(session->NetPage().has_value());
    NetPageResult page;
    page.pixelsPerLine = 40;
    page.lines = 30;
    page.bytesPerLine = 120;
    page.bitsPerPixel = 24;
    page.dpi = 150;
    transport->page = page;
    ASSERT_EQ(SL_STATUS_GOOD, start());
    EXPECT_FALSE(pipeline->begun.usb);
    EXPECT_EQ(40, pipeline->begun.geometry.pixelsPerLine);
    EXPECT_EQ(30, pipeline->begun.geometry.lines);
    EXPECT_EQ(120, pipeline->begun.geometry.bytesPerLine);
    ASSERT_TRUE(session->NetPage().has_value());
    EXPECT_EQ(150, session->NetPage()->dpi);
    EXPECT_EQ(300, session->GetIntValue("CURRENTDPI")) << "the scan setting stays as asked";
}

TEST_F(ScanLibTest, StartWithCachedPagesSkipsTheDevice)
{
    ASSERT_EQ(SL_STATUS_GOOD, open());
    size_t before = transport->sent.size();
    transport->openResult = TR_CACHED_PAGES;
    EXPECT_EQ(SL_STATUS_GOOD, start());
    EXPECT_EQ(before, transport->sent.size());
    EXPECT_EQ(1, session->IsScanInProgress());
    EXPECT_EQ(1, pipeline->begins);
}

TEST_F(ScanLibTest, AcquireImageDeliversLastBytesBeforeEof)
{
    ASSERT_EQ(SL_STATUS_GOOD, open());
    unsigned char buf[1000];
    int len = -1;
    transport->image = {{0, 600}, {1, 400}};
    EXPECT_EQ(SL_STATUS_GOOD, session->AcquireImage(buf, sizeof(buf), &len));
    EXPECT_EQ(1000, len);
    EXPECT_EQ(1, transport->count(5)) << "the page end unlocks the scanner";
    EXPECT_EQ(SL_STATUS_EOF, session->GetOperationStatus());

    len = -1;
    EXPECT_EQ(SL_STATUS_EOF, session->AcquireImage(buf, sizeof(buf), &len));
    EXPECT_EQ(0, len);
}

TEST_F(ScanLibTest, AcquireImageDeliversLinesBeyondTheReadSizeBeforeEof)
{
    // The last read is rounded up to whole lines and the page end brings
    // more than the front end asked for: nothing of it may be lost.
    ASSERT_EQ(SL_STATUS_GOOD, open());
    unsigned char buf[1000];
    int len = -1;
    transport->image = {{0, 900}, {1, 600}};
    EXPECT_EQ(SL_STATUS_GOOD, session->AcquireImage(buf, sizeof(buf), &len));
    EXPECT_EQ(1000, len);
    EXPECT_EQ(SL_STATUS_GOOD, session->AcquireImage(buf, sizeof(buf), &len));
    EXPECT_EQ(500, len);
    EXPECT_EQ(static_cast<unsigned char>(599), buf[499]) << "the last byte of the page comes last";
    len = -1;
    EXPECT_EQ(SL_STATUS_EOF, session->AcquireImage(buf, sizeof(buf), &len));
    EXPECT_EQ(0, len);
    EXPECT_EQ(1, transport->count(5));
}

TEST_F(ScanLibTest, ReadAfterEofStaysAtTheEndWithoutReadingTheDevice)
{
    // The page's last read ends exactly at the front end's buffer and the
    // end of the job comes alone with the next one.
    ASSERT_EQ(SL_STATUS_GOOD, open());
    unsigned char buf[1000];
    int len = -1;
    transport->image = {{0, 1000}, {1, 0}, {0, 100}};
    EXPECT_EQ(SL_STATUS_GOOD, session->AcquireImage(buf, sizeof(buf), &len));
    EXPECT_EQ(1000, len);
    len = -1;
    EXPECT_EQ(SL_STATUS_EOF, session->AcquireImage(buf, sizeof(buf), &len));
    EXPECT_EQ(0, len);
    for (int again = 0; again < 2; ++again) {
        len = -1;
        EXPECT_EQ(SL_STATUS_EOF, session->AcquireImage(buf, sizeof(buf), &len));
        EXPECT_EQ(0, len);
    }
    EXPECT_EQ(1u, transport->image.size()) << "the scanner was read after the end of the job";
    EXPECT_EQ(1, transport->count(5)) << "one unlock for the job";
}

TEST_F(ScanLibTest, QuorPageEndStaysUntilTheNextPageOfTheJobStarts)
{
    // A page end inside a Quor job (the transport says another page follows
    // in the same tagged stream). Reads after it stay at the end without
    // touching the transport, which already holds the next page; the next
    // page is handed out only after the next start, whole.
    const struct {
        const char *what;
        int page;  // bytes of the page, all in one piece before its end
    } cases[] = {
        {"the end comes alone with a read of its own", 1000},
        {"the end comes in the read that has the last bytes", 600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        prepare();
        delete session;
        session = nullptr;
        ASSERT_EQ(SL_STATUS_GOOD, open());
        unsigned char buf[1000];
        transport->image = {{0, c.page}, {1, 0, true}, {0, 300}, {1, 0}};
        int len = -1;
        EXPECT_EQ(SL_STATUS_GOOD, session->AcquireImage(buf, sizeof(buf), &len));
        EXPECT_EQ(c.page, len);
        for (int again = 0; again < 3; ++again) {
            len = -1;
            EXPECT_EQ(SL_STATUS_EOF, session->AcquireImage(buf, sizeof(buf), &len));
            EXPECT_EQ(0, len);
        }
        EXPECT_EQ(2u, transport->image.size()) << "a read after the end took the next page";
        // The session keeps the answer it had at the page end: the
        // transport's own goes with a close between the pages.
        transport->pageFollows = false;
        EXPECT_TRUE(session->JobPageFollows());

        ASSERT_TRUE(session->NextPageOfJob());
        EXPECT_FALSE(session->JobPageFollows());
        EXPECT_FALSE(session->NextPageOfJob()) << "one start per page that follows";
        len = -1;
        EXPECT_EQ(SL_STATUS_GOOD, session->AcquireImage(buf, sizeof(buf), &len));
        EXPECT_EQ(300, len);
        EXPECT_EQ(SL_STATUS_EOF, session->AcquireImage(buf, sizeof(buf), &len));
        EXPECT_EQ(0, len);
        EXPECT_EQ(SL_STATUS_EOF, session->AcquireImage(buf, sizeof(buf), &len));
        EXPECT_TRUE(transport->image.empty());
    }
}

TEST_F(ScanLibTest, NextPageOfTheJobStartsWithItsOwnFirstByte)
{
    // The page's end came in a read that gave more lines than the front end
    // took, and it starts the next page without reading them: those lines
    // are the last page's, not the beginning of the next one.
    ASSERT_EQ(SL_STATUS_GOOD, open());
    unsigned char buf[1000];
    int len = -1;
    transport->image = {{0, 900}, {1, 600, true}, {0, 300}, {1, 0}};
    EXPECT_EQ(SL_STATUS_GOOD, session->AcquireImage(buf, sizeof(buf), &len));
    EXPECT_EQ(1000, len);
    ASSERT_TRUE(session->NextPageOfJob());
    len = -1;
    EXPECT_EQ(SL_STATUS_GOOD, session->AcquireImage(buf, sizeof(buf), &len));
    EXPECT_EQ(300, len);
    EXPECT_EQ(SL_STATUS_EOF, session->AcquireImage(buf, sizeof(buf), &len));
    EXPECT_TRUE(transport->image.empty());
}

TEST_F(ScanLibTest, AcquireImageMapsTransportResults)
{
    const struct {
        int result;
        int expected;
        bool unlocks;
    } cases[] = {
        {2, SL_STATUS_NO_MEM, true},     {TR_NO_MEMORY, SL_STATUS_NO_MEM, true},
        {3, SL_STATUS_CANCELLED, true},  {4, SL_STATUS_CANCELLED, true},
        {5, SL_STATUS_CANCELLED, true},  {144, SL_STATUS_CANCELLED, true},
        {15, SL_STATUS_IO_ERROR, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.result);
        prepare();
        delete session;
        session = nullptr;
        ASSERT_EQ(SL_STATUS_GOOD, open());
        size_t unlocksBefore = transport->count(5);
        // Data that arrived before the failure is not handed out with it.
        transport->image = {{0, 30}, {18, 0}, {c.result, 0}};
        unsigned char buf[500];
        int len = -1;
        EXPECT_EQ(c.expected, session->AcquireImage(buf, sizeof(buf), &len));
        EXPECT_EQ(0, len);
        EXPECT_EQ(c.unlocks ? 1u : 0u, transport->count(5) - unlocksBefore);
        EXPECT_TRUE(transport->image.empty()) << "18 asks for another pass";
    }
}

TEST_F(ScanLibTest, UnlockAndCancel)
{
    ASSERT_EQ(SL_STATUS_GOOD, open());
    replyStatus(0);
    replyLock(0);
    replyStart(0);
    ASSERT_EQ(SL_STATUS_GOOD, start());
    ASSERT_EQ(1, session->IsScanInProgress());

    // A scanner without the unlock command still ends the scan.
    transport->results[5] = 20;
    EXPECT_EQ(20, session->Unlock());
    EXPECT_EQ(0, session->IsScanInProgress());
    transport->results[5] = 0;

    // Cancelling a running scan of a classic scanner aborts, unlocks (which
    // ends the scan) and closes; the flush then closes once more.
    ASSERT_EQ(SL_STATUS_GOOD, start());
    // A band read before the cancel ended a page that another page of the
    // job follows: the cancel ends the job, no start takes that page.
    transport->image = {{0, 500, true}};
    unsigned char band[100];
    int len = -1;
    ASSERT_EQ(SL_STATUS_GOOD, session->AcquireImage(band, sizeof(band), &len));
    ASSERT_TRUE(session->JobPageFollows());
    int closes = transport->closes;
    int aborts = transport->count(0);
    int unlocks = transport->count(5);
    EXPECT_EQ(0, session->CancelAndFlush());
    EXPECT_EQ(1, transport->count(0) - aborts);
    EXPECT_EQ(1, transport->count(5) - unlocks);
    EXPECT_EQ(2, transport->closes - closes);
    EXPECT_FALSE(session->JobPageFollows());
    EXPECT_FALSE(session->NextPageOfJob());
    EXPECT_EQ(0, session->GetOperationStatus());
    EXPECT_EQ(0, session->IsScanInProgress());
}

// The abort goes to a USB scanner (its transport drains what follows where
// the model leaves data pending), then the unlock.
TEST_F(ScanLibTest, AbortSendsAbortThenUnlock)
{
    conf.write("model.cfg", std::string(kFeature) + "[INTEGERS]\nUSB_CONSUME_FLAG=1\n");
    ASSERT_EQ(SL_STATUS_GOOD, open());
    const size_t before = transport->sent.size();
    session->AbortScanOperation();
    EXPECT_EQ((std::vector<int>{0, 5}),
              std::vector<int>(transport->sent.begin() + before, transport->sent.end()));
}

// sane_cancel from a second thread while sane_read waits on the scanner: it
// must not touch the device the read is using. The read carries the cancel
// out at its next step and returns CANCELLED; the handle scans again.
TEST_F(ScanLibTest, CancelFromAnotherThreadIsCarriedOutByTheRead)
{
    ASSERT_EQ(SL_STATUS_GOOD, open());
    replyStatus(0);
    replyLock(0);
    replyStart(0);
    ASSERT_EQ(SL_STATUS_GOOD, start());
    transport->image = {{0, 100}, {0, 100}, {0, 100}};
    const size_t sentBefore = transport->sent.size();
    const int closesBefore = transport->closes;
    size_t sentDuringCancel = 0;
    int closesDuringCancel = 0;
    int reads = 0;
    transport->onReadBand = [&]() {
        if (++reads != 2)
            return;
        std::thread other([this]() { session->CancelFromFrontEnd(); });
        other.join();
        sentDuringCancel = transport->sent.size() - sentBefore;
        closesDuringCancel = transport->closes - closesBefore;
    };
    unsigned char buf[1000];
    int len = -1;
    EXPECT_EQ(SL_STATUS_CANCELLED, session->AcquireImage(buf, sizeof(buf), &len));
    EXPECT_EQ(0, len);
    EXPECT_EQ(0u, sentDuringCancel) << "sane_cancel sent a command beside the read";
    EXPECT_EQ(0, closesDuringCancel) << "sane_cancel closed the device beside the read";
    EXPECT_EQ(1, transport->count(0)) << "the read aborts the scan";
    EXPECT_EQ(1, transport->count(5)) << "and unlocks the scanner";
    EXPECT_EQ(0, session->IsScanInProgress());
    EXPECT_FALSE(session->IsCancelRequested());
    EXPECT_EQ(1, transport->jobsDropped) << "the cancelled job's pages are not handed out later";
    EXPECT_NE(nullptr, transport->watched) << "the transport's waits watch the cancel request";

    // The same handle scans again, to the end of the page.
    transport->onReadBand = nullptr;
    ASSERT_EQ(SL_STATUS_GOOD, start());
    transport->image = {{0, 600}, {1, 400}};
    EXPECT_EQ(SL_STATUS_GOOD, session->AcquireImage(buf, sizeof(buf), &len));
    EXPECT_EQ(1000, len);
    EXPECT_EQ(SL_STATUS_EOF, session->AcquireImage(buf, sizeof(buf), &len));
}

// scanimage calls sane_cancel from its SIGINT handler, mostly while no call
// of the session runs (it is writing the last bytes out). The handler itself
// must not talk to the scanner: the session's cancel thread does.
namespace {
ScanLib *g_signalSession = nullptr;
const std::vector<int> *g_signalSent = nullptr;
size_t g_sentInHandler = 0;
void cancelFromSignal(int)
{
    const size_t before = g_signalSent->size();
    g_signalSession->CancelFromFrontEnd();
    g_sentInHandler = g_signalSent->size() - before;
}
}  // namespace

TEST_F(ScanLibTest, CancelFromASignalHandlerLeavesTheWorkToTheCancelThread)
{
    conf.write("model.cfg", std::string(kFeature) + "[INTEGERS]\nUSB_CONSUME_FLAG=1\n");
    ASSERT_EQ(SL_STATUS_GOOD, open());
    replyStatus(0);
    replyLock(0);
    replyStart(0);
    unsigned char buf[1000];
    int len = -1;
    ASSERT_EQ(SL_STATUS_GOOD, start());
    transport->image = {{0, 1000}, {0, 1000}};
    ASSERT_EQ(SL_STATUS_GOOD, session->AcquireImage(buf, sizeof(buf), &len));
    const int aborts = transport->count(0);

    g_signalSession = session;
    g_signalSent = &transport->sent;
    g_sentInHandler = 99;
    struct sigaction action = {}, old = {};
    action.sa_handler = cancelFromSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(0, sigaction(SIGUSR1, &action, &old));
    {
        // The session lock keeps the cancel thread from starting its work
        // while the handler is still counting what it sent.
        std::lock_guard<std::recursive_mutex> busy(session->WorkLock());
        raise(SIGUSR1);
    }
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(0u, g_sentInHandler) << "the signal handler sent a command to the scanner";

    session->WaitForCancelThread();
    EXPECT_EQ(aborts + 1, transport->count(0)) << "the cancel thread aborts the scan";
    EXPECT_EQ(0, session->IsScanInProgress());
    EXPECT_EQ(SL_STATUS_CANCELLED, session->AcquireImage(buf, sizeof(buf), &len));
}

// sane_cancel outside any call of the session wakes the session's cancel
// thread, which aborts a scan in progress at once, and after the last page (the scanner
// already unlocked) it only closes the device, without an abort or a drain.
TEST_F(ScanLibTest, CancelOutsideACallEndsTheScanAtOnce)
{
    conf.write("model.cfg", std::string(kFeature) + "[INTEGERS]\nUSB_CONSUME_FLAG=1\n");
    ASSERT_EQ(SL_STATUS_GOOD, open());
    replyStatus(0);
    replyLock(0);
    replyStart(0);
    unsigned char buf[1000];
    int len = -1;

    // Between two reads of a page.
    ASSERT_EQ(SL_STATUS_GOOD, start());
    transport->image = {{0, 1000}, {0, 1000}};
    ASSERT_EQ(SL_STATUS_GOOD, session->AcquireImage(buf, sizeof(buf), &len));
    const int unlocks = transport->count(5);  // opening unlocks too
    session->CancelFromFrontEnd();
    session->WaitForCancelThread();
    EXPECT_EQ(1, transport->count(0));
    EXPECT_EQ(1, transport->count(5) - unlocks);
    EXPECT_EQ(0, session->IsScanInProgress());
    // Carried out: the request no longer cuts the transport's waits short.
    EXPECT_FALSE(session->IsCancelRequested());
    // The read that follows reports the cancel, without talking to the device.
    const size_t sent = transport->sent.size();
    for (int again = 0; again < 2; ++again)
        EXPECT_EQ(SL_STATUS_CANCELLED, session->AcquireImage(buf, sizeof(buf), &len));
    EXPECT_EQ(sent, transport->sent.size());

    // After the last page, as scanimage does before sane_close.
    ASSERT_EQ(SL_STATUS_GOOD, start());
    transport->image = {{1, 500}};
    ASSERT_EQ(SL_STATUS_GOOD, session->AcquireImage(buf, sizeof(buf), &len));
    ASSERT_EQ(SL_STATUS_EOF, session->AcquireImage(buf, sizeof(buf), &len));
    const int aborts = transport->count(0);
    const int closes = transport->closes;
    session->CancelFromFrontEnd();
    session->WaitForCancelThread();
    EXPECT_EQ(aborts, transport->count(0)) << "no abort without a scan in progress";
    EXPECT_LT(closes, transport->closes);
    ASSERT_EQ(SL_STATUS_GOOD, start());
}

// Without a scan there is nothing to abort or drain: opening and closing a
// device does not wait on it. A scan broken off by a failed read is still
// aborted, since the scanner may be in the middle of its job.
TEST_F(ScanLibTest, AbortOnlyWhenTheScannerMayBeScanning)
{
    conf.write("model.cfg", std::string(kFeature) + "[INTEGERS]\nUSB_CONSUME_FLAG=1\n");
    ASSERT_EQ(SL_STATUS_GOOD, open());
    EXPECT_EQ(0, session->CancelAndFlush());
    EXPECT_EQ(0, transport->count(0)) << "abort without a scan";

    replyStatus(0);
    replyLock(0);
    replyStart(0);
    ASSERT_EQ(SL_STATUS_GOOD, start());
    transport->image = {{15, 0}};
    unsigned char buf[100];
    int len = -1;
    ASSERT_EQ(SL_STATUS_IO_ERROR, session->AcquireImage(buf, sizeof(buf), &len));
    EXPECT_EQ(0, session->IsScanInProgress());
    EXPECT_EQ(0, session->CancelAndFlush());
    EXPECT_EQ(1, transport->count(0)) << "the broken-off job is aborted";
    EXPECT_EQ(0, session->CancelAndFlush());
    EXPECT_EQ(1, transport->count(0)) << "once";
}

TEST(ScanLibNames, ValidNames)
{
    const struct {
        const char *text;
        bool valid;
    } cases[] = {
        {"scan_1", true}, {"Docs", true}, {"\xc3\xa9t\xc3\xa9", true},
        {"", false},      {"a b", false}, {"a-b", false},
        {"a/b", false},   {"a.b", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.valid, ScanLib::isValidName(c.text)) << c.text;
    EXPECT_FALSE(ScanLib::isValidName(nullptr));
}

TEST(ScanLibConfig, ConfigurationFileFollowsBackendName)
{
    scripted::ConfigDir dir;
    dir.write("tessel.conf", "# empty\n");
    char buf[128];

    ScanLib::OverrideBackendName("tessel");
    setenv("SANE_CONFIG_DIR", ("/nonexistent:" + dir.dir).c_str(), 1);
    ScanLib::GetBackendName(buf, sizeof(buf));
    EXPECT_EQ(dir.dir + "/tessel.conf", buf);

    unsetenv("SANE_CONFIG_DIR");
    ScanLib::GetBackendName(buf, sizeof(buf));
    EXPECT_STREQ("/etc/sane.d/tessel.conf", buf);

    // A path that does not fit is never cut to a different file name.
    ScanLib::GetBackendName(buf, 10);
    EXPECT_STREQ("", buf);

    // Linked into a test program, the file name names no backend.
    ScanLib::OverrideBackendName(nullptr);
    ScanLib::GetBackendName(buf, sizeof(buf));
    EXPECT_STREQ("", buf);
}

class DemonTest : public ScanLibTest {};

TEST_F(DemonTest, FetchesScanParametersOnlyWhenEnabled)
{
    const struct {
        const char *value;  // NULL: unset
        int sent;
    } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"1", 1}, {"1yes", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        if (c.value != nullptr)
            setenv("SCAN_ENABLE_DEMON", c.value, 1);
        else
            unsetenv("SCAN_ENABLE_DEMON");
        prepare();
        transport->replies[8].push_back(classicReply(11, 0, 0, Bytes{1, 2, 3}));
        transport->replies[1].push_back(classicReply(4, 0, 2));
        delete session;
        session = nullptr;
        ASSERT_EQ(SL_STATUS_GOOD, open());
        EXPECT_EQ(c.sent, transport->count(8));
    }
    unsetenv("SCAN_ENABLE_DEMON");
}

TEST(DemonDependencyStart, ReportsFailedFetch)
{
    scripted::Transport t;
    DemonDependency demon;
    demon.init(&t, nullptr);
    setenv("SCAN_ENABLE_DEMON", "1", 1);
    t.results[8] = TR_READ_ERROR;
    EXPECT_EQ(-1, demon.start());
    t.results[8] = 0;
    t.replies[8].push_back(classicReply(11, 0, 0, Bytes{1, 2, 3}));
    EXPECT_EQ(0, demon.start());
    EXPECT_EQ(1, t.count(1)) << "the ADF state is read after a good fetch";
    unsetenv("SCAN_ENABLE_DEMON");
}

}  // namespace
