// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// The SANE entry points, driven as a front end drives them, for each kind of
// device the backend handles: USB classic (both box kinds), USB Quor, network
// classic, network Quor and the network placeholder. The devices are scripted
// transports behind the session's factory hooks; the image stages pass bytes
// through, so every byte the front end reads can be compared.
// Also: the scanner's faults end a scan with the status a front end expects,
// and nothing is left behind in the temporary directory.

#include <sane/sane.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "ScriptedTransport.h"
#include "SaneConformance.h"
#include "backend/SaneInterface.h"
#include "backend/ScanLib.h"
#include "backend/command/ICommand.h"
#include "backend/config/ConfigReader.h"

extern "C" {
SANE_Status sane_tessel_init(SANE_Int *, SANE_Auth_Callback);
void sane_tessel_exit(void);
SANE_Status sane_tessel_get_devices(const SANE_Device ***, SANE_Bool);
SANE_Status sane_tessel_open(SANE_String_Const, SANE_Handle *);
void sane_tessel_close(SANE_Handle);
const SANE_Option_Descriptor *sane_tessel_get_option_descriptor(SANE_Handle, SANE_Int);
SANE_Status sane_tessel_control_option(SANE_Handle, SANE_Int, SANE_Action, void *, SANE_Int *);
SANE_Status sane_tessel_get_parameters(SANE_Handle, SANE_Parameters *);
SANE_Status sane_tessel_start(SANE_Handle);
SANE_Status sane_tessel_read(SANE_Handle, SANE_Byte *, SANE_Int, SANE_Int *);
void sane_tessel_cancel(SANE_Handle);
SANE_Status sane_tessel_set_io_mode(SANE_Handle, SANE_Bool);
SANE_Status sane_tessel_get_select_fd(SANE_Handle, SANE_Int *);
}

using scripted::Bytes;
using scripted::classicReply;

namespace {

const conformance::Api kApi = {
    sane_tessel_init,           sane_tessel_exit,           sane_tessel_get_devices,
    sane_tessel_open,           sane_tessel_close,          sane_tessel_get_option_descriptor,
    sane_tessel_control_option, sane_tessel_get_parameters, sane_tessel_start,
    sane_tessel_read,           sane_tessel_cancel,         sane_tessel_set_io_mode,
    sane_tessel_get_select_fd};

void putLE(Bytes &b, unsigned v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}

// Properties of a classic scanner: flatbed and feeder, 8.5 x 14 in.
Bytes classicProperties()
{
    Bytes p = {4, 0, 0, 0, 0, 0, 2};
    for (int source : {1, 2}) {
        p.push_back(static_cast<unsigned char>(source));
        p.push_back(0);
        putLE(p, 0, 4);
        putLE(p, 10200, 4);
        putLE(p, 16800, 4);
        p.push_back(3);
        for (int r : {75, 150, 300}) {
            putLE(p, r, 4);
            putLE(p, r, 4);
            p.push_back(2);
        }
    }
    return classicReply(3, 0, 0, p);
}

Bytes quorReply(int code, const std::string &json)
{
    Bytes b = {0x1B, 0x4E, static_cast<unsigned char>(code), 0};
    putLE(b, static_cast<unsigned>(json.size()), 4);
    b.push_back(0x08);
    b.push_back(0);
    b.insert(b.end(), json.begin(), json.end());
    return b;
}

const char kQuorProperties[] =
    "{\"supportedContentTypes\": {\"Text\": \"\", \"Photo\": \"\", \"Mixed\": \"\"},"
    " \"supportedResolutions\": [75, 75, 150, 150, 300, 300],"
    " \"advancedImagingFeatures\": {\"mirrorImage\": true, \"negativeImage\": true,"
    " \"colorDropout\": false, \"descreen\": false, \"temperature\": false, \"saturation\": false,"
    " \"colorBalance\": false, \"backgroundRemoval\": false, \"brightness\": true,"
    " \"contrast\": true, \"blankPageRemoval\": true, \"contentSource\": false},"
    " \"supportedDarknessInfo\": {\"start\": 1, \"end\": 9},"
    " \"supportedContrastInfo\": {\"start\": 0, \"end\": 5},"
    " \"customScanSizeNames\": {\"letter\": \"Letter\", \"a4\": \"A4\"},"
    " \"supportedMediaSizes\": {\"adf\": {\"letter\": \"\", \"a4\": \"\"},"
    " \"flatbed\": {\"letter\": \"\", \"a4\": \"\"}},"
    " \"adf\": true, \"duplex\": true, \"basicres\": 600,"
    " \"maxFbWidth\": 5100, \"maxFbHeight\": 7014, \"minFbWidth\": 300, \"minFbHeight\": 300,"
    " \"maxAdfWidth\": 5100, \"maxAdfHeight\": 8400, \"minAdfWidth\": 300, \"minAdfHeight\": 300}";

const char kQuorStatus[] =
    "{\"status\": {\"irPresent\": false, \"powersaver\": false, \"ready\": true,"
    " \"warming\": false, \"flatbedCoverOpen\": false, \"busy\": false},"
    " \"adfStatus\": {\"installed\": true, \"adfCoverOpen\": false, \"jamPresent\": false,"
    " \"adfPaperLoaded\": true}}";

// A scanner: command replies and a page of `pageBytes` bytes, delivered in
// uneven pieces, the last one together with the end of the page. An abort or
// a closed device drops what is left of the page.
class Scanner : public scripted::Transport {
public:
    std::function<long()> pageBytes;  // asked when the page is taken in
    long remaining = 0;
    long offset = 0;
    bool open = false;
    int piece = 0;
    std::deque<int> faults;  // readBand results injected before the page's data
    long quietAfter = -1;    // the scanner sends nothing more after this many bytes
    // Set when two threads used the device at once.
    std::atomic<int> users{0};
    std::atomic<bool> overlapped{false};
    class Use {
    public:
        explicit Use(Scanner &s) : m_s(s)
        {
            if (m_s.users.fetch_add(1) != 0)
                m_s.overlapped.store(true);
        }
        ~Use() { m_s.users.fetch_sub(1); }
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;

    private:
        Scanner &m_s;
    };

    int openDevice() override
    {
        if (openResult == 0)
            open = true;
        return openResult;
    }
    // A network scanner's page is made by the job that runs at the start;
    // a USB scanner's once the start command was answered (the session
    // starts a USB transport after it), unless the page was cached.
    int start(const ScanSettings &settings) override
    {
        if (!local) {
            remaining = 0;
            offset = 0;
            piece = 0;
        }
        if (openResult != TR_CACHED_PAGES) {
            if (!local && store != nullptr) {
                NetPageResult read;
                read.pixelsPerLine = read.decodedWidth = 203;
                read.lines = read.decodedHeight = 61;
                read.dpi = store->GetIntOption("CURRENTDPI");
                const int depth = store->GetIntOption("COLORDEPTH");
                read.bitsPerPixel = netPageBitsPerPixel(depth);
                read.bytesPerLine = netPageBytesPerLine(read.pixelsPerLine, depth);
                page = read;
            }
            if (pageBytes)
                remaining = pageBytes();
        }
        return scripted::Transport::start(settings);
    }
    int closeDevice() override
    {
        Use use(*this);
        open = false;
        remaining = 0;
        return scripted::Transport::closeDevice();
    }
    int writeCommand(int id, CResponseBase *response) override
    {
        Use use(*this);
        int r = scripted::Transport::writeCommand(id, response);
        if (id == 4 && r == 0) {
            remaining = 0;
            offset = 0;
            piece = 0;
        }
        if (id == 0)
            remaining = 0;
        return r;
    }
    // A network scanner's page has a size of its own (here not the asked
    // area's), at the asked resolution, as the network transport reads it.
    ConfigReader *store = nullptr;
    void setModel(const ScannerModel &model, ConfigReader *c) override
    {
        scripted::Transport::setModel(model, c);
        store = c;
    }
    int readBand(int *length, DataBuffer *, ImageData *) override
    {
        Use use(*this);
        if (length != nullptr)
            *length = 0;
        if (!faults.empty()) {
            int f = faults.front();
            faults.pop_front();
            if (f != 0)
                return f;
        }
        if (!open || remaining <= 0)
            return TR_READ_ERROR;
        if (quietAfter >= 0 && offset >= quietAfter) {
            // As the USB transport answers after a while without data.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return TR_WOULD_BLOCK;
        }
        static const long kPieces[] = {997, 4096, 13, 70001, 1};
        long n = std::min(remaining, kPieces[piece++ % 5]);
        if (quietAfter >= 0)
            n = std::min(n, quietAfter - offset);
        for (long i = 0; i < n; ++i, ++offset)
            pipeline->raw.push_back(
                static_cast<unsigned char>((offset * 31 + offset / 253) & 0xFF));
        remaining -= n;
        if (length != nullptr)
            *length = static_cast<int>(n);
        return remaining == 0 ? TR_NO_MORE_DATA : TR_SUCCESS;
    }
};

struct DeviceCase {
    const char *label;
    const char *raw;   // scanner list entry
    const char *name;  // SANE name
    bool local;
    int pid;  // USB product (0xffff on the network)
    int fid;  // family ID the transport reports
    bool quor;
    const char *feature;  // feature file
};

const char kClassicFeature[] =
    "[INTEGERS]\nCOMMANDVERSION=401\nBOXKIND=0\nCURRENTDPI=150\nCOLORDEPTH=1\nADFPREVIEW="
    "0\nBRIGHTNESS=5\n"
    "ADFDPILIMIT=300\n[DOUBLES]\nCURRENTTLX=0\nCURRENTTLY=0\nCURRENTBRX=51\nCURRENTBRY=89\n"
    "[STRINGS]\nUSERNAME=current\nPROFILENAME=Scan\n";

std::string feature(const std::string &commandVersion, int boxKind)
{
    std::string f = kClassicFeature;
    f.replace(f.find("401"), 3, commandVersion);
    f.replace(f.find("BOXKIND=0"), 9, "BOXKIND=" + std::to_string(boxKind));
    if (boxKind == 1)  // brightness -2..2
        f.replace(f.find("BRIGHTNESS=5"), 12, "BRIGHTNESS=0");
    return f;
}

Scanner *g_scanner = nullptr;  // the device of the case under test
scripted::PassThroughPipeline *g_lastPipeline = nullptr;
std::vector<std::string> g_entries;

// The family the scanner being tested announces when its address is asked.
int g_familyId = -1;
int queryFamily(const std::string &, const std::string &, std::string &, int,
                const SaneConfReader *)
{
    return g_familyId;
}

ICommunication *makeTransport(const char *, void *, TransportIdentity *identity)
{
    Scanner *s = g_scanner;
    g_scanner = nullptr;
    if (s != nullptr)
        s->identify(identity);
    return s;
}

ImagePipeline *makePipeline()
{
    g_lastPipeline = new scripted::PassThroughPipeline();
    return g_lastPipeline;
}

int listScanners(char ***list, int *count, void *)
{
    *count = static_cast<int>(g_entries.size());
    *list = static_cast<char **>(calloc(g_entries.size() + 1, sizeof(char *)));
    for (size_t i = 0; i < g_entries.size(); ++i)
        (*list)[i] = strdup(g_entries[i].c_str());
    return 0;
}

std::set<std::string> listDir(const std::string &dir)
{
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (dirent *e = readdir(d))
        names.insert(e->d_name);
    closedir(d);
    return names;
}

class Conformance : public ::testing::Test {
protected:
    scripted::ConfigDir conf;
    scripted::ConfigDir tmp;  // TMPDIR of the backend (page cache)
    std::string oldTmp;
    std::set<std::string> tmpBefore;

    void SetUp() override
    {
        unsetenv("SCAN_ENABLE_DEMON");
        unsetenv("DISPLAY");
        const char *t = getenv("TMPDIR");
        oldTmp = t != nullptr ? t : "";
        setenv("TMPDIR", tmp.dir.c_str(), 1);
        setenv("SANE_CONFIG_DIR", conf.dir.c_str(), 1);
        ScanLib::OverrideBackendName("tessel");
        ScanLib::SetTransportFactory(makeTransport);
        ScanLib::SetPipelineFactory(makePipeline);
        ScanLib::SetScannerLister(listScanners);
        ScanLib::SetFamilyQuery(queryFamily);
        ASSERT_EQ(SANE_STATUS_GOOD, sane_tessel_init(nullptr, nullptr));
        tmpBefore = listDir("/tmp");
    }
    void TearDown() override
    {
        delete g_scanner;
        g_scanner = nullptr;
        sane_tessel_exit();
        ScanLib::SetTransportFactory(nullptr);
        ScanLib::SetPipelineFactory(nullptr);
        ScanLib::SetScannerLister(nullptr);
        ScanLib::SetFamilyQuery(nullptr);
        g_familyId = -1;
        ScanLib::OverrideBackendName(nullptr);
        unsetenv("SANE_CONFIG_DIR");
        EXPECT_EQ((std::set<std::string>{".", ".."}), listDir(tmp.dir))
            << "files left in the temporary directory";
        if (oldTmp.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", oldTmp.c_str(), 1);
        // Nothing of ours appears in /tmp either (other processes may add
        // files; other tests, which run beside this one, name theirs
        // tessel-test-*, and fuzz runs tessel-fuzz-*).
        for (const std::string &n : listDir("/tmp"))
            if (tmpBefore.count(n) == 0 && n.find("tessel") != std::string::npos &&
                n.find("tessel-test-") == std::string::npos &&
                n.find("tessel-fuzz-") == std::string::npos)
                ADD_FAILURE() << "left in /tmp: " << n;
    }

    // A scanner for the case, ready to be opened.
    Scanner *prepare(const DeviceCase &c, int adf = 2)
    {
        conf.write("model.cfg", c.feature);
        conf.write("tessel.conf", std::string("usb 0x1234 0x") + hex(c.pid) + " " + conf.dir +
                                      "/model.cfg Model_U " + (c.quor ? "1" : "0") +
                                      "\nnet 0xffff 0xffff " + conf.dir + "/model.cfg Model_N 0\n");
        Scanner *s = new Scanner();
        s->local = c.local ? 1 : 0;
        s->vid = c.local ? 0x1234 : 0xFFFF;
        s->pid = c.pid;
        s->fid = c.fid;
        g_familyId = c.fid;
        if (c.quor) {
            s->replies[2].push_back(quorReply(3, kQuorProperties));
            s->replies[1].push_back(quorReply(4, kQuorStatus));
            s->replies[4].push_back(quorReply(1, "{\"jobId\": 7}"));
            s->replies[0].push_back(quorReply(5, "{}"));
        } else {
            s->replies[2].push_back(classicProperties());
            s->replies[9].push_back(classicReply(10, 0, 0, Bytes{0}));
            s->replies[1].push_back(classicReply(4, 0, adf));
            s->replies[3].push_back(classicReply(5));
            s->replies[4].push_back(classicReply(1));
            s->replies[5].push_back(classicReply(6));
            s->replies[0].push_back(classicReply(15));
            s->replies[6].push_back(classicReply(7));
        }
        delete g_scanner;
        g_scanner = s;
        g_entries = {c.raw};
        return s;
    }

    static std::string hex(int v)
    {
        char b[8];
        snprintf(b, sizeof(b), "%04x", v & 0xFFFF);
        return b;
    }

    // get_devices lists the case's device under its SANE name; open it.
    SANE_Handle openListed(const DeviceCase &c)
    {
        const SANE_Device **list = nullptr;
        EXPECT_EQ(SANE_STATUS_GOOD, sane_tessel_get_devices(&list, SANE_FALSE));
        if (list == nullptr || list[0] == nullptr)
            return nullptr;
        EXPECT_STREQ(c.name, list[0]->name);
        EXPECT_STREQ("Scanner", list[0]->type);
        EXPECT_EQ(nullptr, list[1]);
        Scanner *s = g_scanner;
        SANE_Handle h = nullptr;
        SANE_Status st = sane_tessel_open(list[0]->name, &h);
        EXPECT_EQ(SANE_STATUS_GOOD, st) << c.label;
        if (st != SANE_STATUS_GOOD)
            return nullptr;
        // Each page is as long as the parameters promise, in lines of the
        // stride the image stages work in.
        s->pipeline = g_lastPipeline;
        s->pageBytes = [h, s]() {
            SANE_Parameters p;
            sane_tessel_get_parameters(h, &p);
            s->pipeline->stride = p.bytes_per_line > 0 ? p.bytes_per_line : 1;
            return static_cast<long>(p.bytes_per_line) * p.lines;
        };
        return h;
    }
};

const DeviceCase kCases[] = {
    {"usb classic kind 0", "Norvale/MX4010/libusb:001:004", "libusb/001/004", true, 0x0401, -1,
     false, nullptr},
    {"usb classic kind 1", "Norvale/MX3260/libusb:001:005", "libusb/001/005", true, 0x0326, -1,
     false, nullptr},
    {"usb quor", "Norvale/Quor 6000/libusb:001:006", "libusb/001/006", true, 0x0600, -1, true,
     nullptr},
    {"network classic", "Norvale/MX9/libnet:00:11:22:33:44:55/192.0.2.10/150",
     "libnet/00/11/22/33/44/55", false, 0xFFFF, 150, false, nullptr},
    {"network quor", "Norvale/MX Q/libnet:00:11:22:33:44:66/192.0.2.11/170",
     "libnet/00/11/22/33/44/66", false, 0xFFFF, 170, true, nullptr},
    {"placeholder", "NET_PSEUDO_PLACE_HOLDER::", "libnet/SPECIFY_DEVICE", false, 0xFFFF, -1, false,
     nullptr},
};

std::string featureFor(const DeviceCase &c)
{
    if (c.quor)
        return feature("600", 0);
    if (c.pid == 0x0326)
        return feature("326", 1);
    return feature("401", 0);
}

// Options, values, parameters and reads for every kind of device.
TEST_F(Conformance, EveryDeviceKind)
{
    for (DeviceCase c : kCases) {
        SCOPED_TRACE(c.label);
        std::string f = featureFor(c);
        c.feature = f.c_str();
        prepare(c);
        SANE_Handle h = openListed(c);
        if (h == nullptr)
            continue;
        EXPECT_EQ(c.local ? 1 : 0, SessionOf(h)->GetIntValue("CONNECTION"));
        EXPECT_EQ(c.quor ? 1 : 0, SessionOf(h)->IsQuor() ? 1 : 0);
        // The session's model is the one of the feature file.
        const ScannerModel &model = SessionOf(h)->Model();
        EXPECT_EQ(model.boxKind(), c.pid == 0x0326 ? 1 : 0);
        if (c.local || c.fid >= 0) {
            EXPECT_EQ(model.commandSet(), c.quor ? 600 : c.pid == 0x0326 ? 326 : 401);
        }

        conformance::Report r;
        r.context = c.label;
        conformance::checkDescriptors(kApi, h, r);
        int inactive = 0;
        conformance::checkInactive(kApi, h, r, &inactive);
        EXPECT_GT(inactive, 0);  // every kind hides some options
        conformance::checkSettable(kApi, h, r);
        conformance::checkStandardNames(kApi, h, r);
        conformance::checkDescriptors(kApi, h, r);  // still sound after all the changes
        EXPECT_TRUE(r.ok()) << r.text();

        // Free-text options: names are checked, the interface is read-only;
        // where the user name is inactive (USB) it takes no value at all.
        int user = conformance::findOption(kApi, h, "user-name");
        ASSERT_GT(user, 0);
        const bool userActive =
            SANE_OPTION_IS_ACTIVE(sane_tessel_get_option_descriptor(h, user)->cap);
        char text[64] = "scan user";
        EXPECT_EQ(SANE_STATUS_INVAL,
                  sane_tessel_control_option(h, user, SANE_ACTION_SET_VALUE, text, nullptr));
        strcpy(text, "scanuser");
        EXPECT_EQ(userActive ? SANE_STATUS_GOOD : SANE_STATUS_INVAL,
                  sane_tessel_control_option(h, user, SANE_ACTION_SET_VALUE, text, nullptr));

        conformance::Report reads;
        reads.context = c.label;
        conformance::checkReads(kApi, h, reads, 3000);
        EXPECT_TRUE(reads.ok()) << reads.text();
        // Every kind's page can be polled (and gave the blocking read's bytes).
        EXPECT_EQ(1, reads.polledPages);
        sane_tessel_close(h);
    }
}

}  // namespace

namespace {

// The scanner's faults reach the front end as the status it expects, with no
// data in the failing read; the handle closes cleanly afterwards (leaks are
// the sanitizer's part, left files the fixture's).
TEST_F(Conformance, ScannerFaults)
{
    struct FaultCase {
        const char *what;
        int adf;                 // feeder state in the status reply
        int lockStatus;          // device status in the lock reply
        std::vector<int> reads;  // readBand results before/among the data (0 = data)
        SANE_Status start;       // expected from sane_start
        SANE_Status read;        // expected from the read that fails
    };
    const FaultCase cases[] = {
        {"feeder jam", 3, 0, {}, SANE_STATUS_JAMMED, SANE_STATUS_GOOD},
        {"cover open", 4, 0, {}, SANE_STATUS_COVER_OPEN, SANE_STATUS_GOOD},
        {"feeder empty", 1, 0, {}, SANE_STATUS_NO_DOCS, SANE_STATUS_GOOD},
        {"busy at lock", 2, 130, {}, SANE_STATUS_DEVICE_BUSY, SANE_STATUS_GOOD},
        {"time-out mid-page", 2, 0, {0, 0, TR_READ_ERROR}, SANE_STATUS_GOOD, SANE_STATUS_IO_ERROR},
        {"unplugged mid-page",
         2,
         0,
         {0, TR_DEVICE_NOT_OPEN},
         SANE_STATUS_GOOD,
         SANE_STATUS_CANCELLED},
        {"jam mid-page", 2, 0, {0, 0, 0, 5}, SANE_STATUS_GOOD, SANE_STATUS_CANCELLED},
        {"abort by the scanner", 2, 0, {3}, SANE_STATUS_GOOD, SANE_STATUS_CANCELLED},
        // The page ends before its data fills the parameters: never a good page.
        {"page ends early", 2, 0, {0, 0, TR_NO_MORE_DATA}, SANE_STATUS_GOOD, SANE_STATUS_IO_ERROR},
    };
    DeviceCase c = kCases[0];
    std::string f = featureFor(c);
    c.feature = f.c_str();
    for (const FaultCase &fc : cases) {
        SCOPED_TRACE(fc.what);
        Scanner *s = prepare(c, fc.adf);
        if (fc.lockStatus != 0)
            s->replies[3] = {classicReply(5, fc.lockStatus)};
        s->faults.assign(fc.reads.begin(), fc.reads.end());
        SANE_Handle h = openListed(c);
        ASSERT_NE(nullptr, h);
        int source = conformance::findOption(kApi, h, "source");
        char adf[64] = "ADF";
        ASSERT_EQ(SANE_STATUS_GOOD,
                  sane_tessel_control_option(h, source, SANE_ACTION_SET_VALUE, adf, nullptr));
        EXPECT_EQ(fc.start, sane_tessel_start(h));
        if (fc.start == SANE_STATUS_GOOD) {
            std::vector<SANE_Byte> buf(4096);
            SANE_Status st = SANE_STATUS_GOOD;
            SANE_Int len = 0;
            long total = 0;
            for (int i = 0; i < 10000 && st == SANE_STATUS_GOOD; ++i) {
                len = 0x5A5A;
                st = sane_tessel_read(h, buf.data(), 4096, &len);
                if (st == SANE_STATUS_GOOD)
                    total += len;
            }
            EXPECT_EQ(fc.read, st);
            EXPECT_EQ(0, len);
            SANE_Parameters p;
            sane_tessel_get_parameters(h, &p);
            EXPECT_LT(total, static_cast<long>(p.bytes_per_line) * p.lines);
        } else {
            // The scanner is unlocked or never locked; nothing is read.
            EXPECT_EQ(0, s->count(4));
        }
        sane_tessel_cancel(h);
        sane_tessel_close(h);
    }
}

}  // namespace

namespace {

SANE_Handle g_cancelOnSignal = nullptr;

void cancelOnSignal(int)
{
    sane_tessel_cancel(g_cancelOnSignal);
}

long msSince(std::chrono::steady_clock::time_point t)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
            .count());
}

// A page whose reads run ahead in the read pump, on a scanner that has gone
// quiet inside the page, is cancelled while the front end polls (from
// another thread, or from a signal handler that interrupts the poll) or
// waits in a blocking read of the pumped page: the page ends with CANCELLED
// within a second, and the scanner gets its abort once.
TEST_F(Conformance, CancelOfAPumpedPage)
{
    enum How { THREAD_WHILE_POLLING, SIGNAL_WHILE_POLLING, THREAD_IN_BLOCKING_READ };
    struct sigaction act = {};
    act.sa_handler = cancelOnSignal;
    sigemptyset(&act.sa_mask);
    struct sigaction old = {};
    ASSERT_EQ(0, sigaction(SIGUSR2, &act, &old));
    DeviceCase c = kCases[1];  // plain data, read in sane_read without the pump
    std::string f = featureFor(c);
    c.feature = f.c_str();
    for (How how : {THREAD_WHILE_POLLING, SIGNAL_WHILE_POLLING, THREAD_IN_BLOCKING_READ}) {
        SCOPED_TRACE(how);
        Scanner *s = prepare(c);
        SANE_Handle h = openListed(c);
        ASSERT_NE(nullptr, h);
        s->quietAfter = 20000;
        ASSERT_EQ(SANE_STATUS_GOOD, sane_tessel_start(h));
        SANE_Int fd = -1;
        ASSERT_EQ(SANE_STATUS_GOOD, sane_tessel_get_select_fd(h, &fd));
        ASSERT_GE(fd, 0);
        const bool polling = how != THREAD_IN_BLOCKING_READ;
        ASSERT_EQ(SANE_STATUS_GOOD, sane_tessel_set_io_mode(h, polling ? SANE_TRUE : SANE_FALSE));
        g_cancelOnSignal = h;

        std::atomic<bool> quiet(false);
        std::atomic<long long> cancelledAt(0);
        const pthread_t reader = pthread_self();
        const auto t0 = std::chrono::steady_clock::now();
        std::thread canceller([&] {
            while (!quiet.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The reader is back in its poll or read.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            cancelledAt.store(msSince(t0));
            if (how == SIGNAL_WHILE_POLLING)
                pthread_kill(reader, SIGUSR2);
            else
                sane_tessel_cancel(h);
        });
        std::vector<SANE_Byte> buf(4096);
        long total = 0;
        SANE_Status st = SANE_STATUS_GOOD;
        SANE_Int len = 0;
        while (st == SANE_STATUS_GOOD && msSince(t0) < 20000) {
            if (polling) {
                struct pollfd p = {fd, POLLIN, 0};
                if (::poll(&p, 1, 100) != 1)
                    continue;  // waited out, or interrupted by the signal
            }
            len = 0x5A5A;
            st = sane_tessel_read(h, buf.data(), 4096, &len);
            if (st == SANE_STATUS_GOOD)
                total += len;
            if (total >= 20000)
                quiet.store(true);
        }
        const long endedAt = msSince(t0);
        canceller.join();
        EXPECT_EQ(SANE_STATUS_CANCELLED, st);
        EXPECT_EQ(0, len);
        EXPECT_EQ(20000, total);
        EXPECT_LT(endedAt - cancelledAt.load(), 1000);
        // The cancel thread may be the one that aborted: it has finished.
        SessionOf(h)->WaitForCancelThread();
        EXPECT_EQ(1, s->count(CMD_ABORT));
        EXPECT_FALSE(s->overlapped.load()) << "the pump read beside the abort";
        len = 0x5A5A;
        EXPECT_EQ(SANE_STATUS_CANCELLED, sane_tessel_read(h, buf.data(), 4096, &len));
        EXPECT_EQ(0, len);
        sane_tessel_close(h);
        g_cancelOnSignal = nullptr;
    }
    sigaction(SIGUSR2, &old, nullptr);
}

}  // namespace

namespace {

// A front end that asks for the parameters and the options between the reads
// of a polled page (xsane does): each such call pauses the read pump and
// resumes it, and the page still comes whole, once and in order, with the
// parameters of its start.
TEST_F(Conformance, ReadPumpPausedByOptionCalls)
{
    DeviceCase c = kCases[0];
    std::string f = featureFor(c);
    c.feature = f.c_str();
    prepare(c);
    SANE_Handle h = openListed(c);
    ASSERT_NE(nullptr, h);
    conformance::Report r;
    const conformance::Scan reference = conformance::scanPage(kApi, h, 65536, r);
    ASSERT_EQ(SANE_STATUS_EOF, reference.end);
    ASSERT_FALSE(reference.bytes.empty());
    sane_tessel_cancel(h);

    ASSERT_EQ(SANE_STATUS_GOOD, sane_tessel_start(h));
    SANE_Parameters started{};
    ASSERT_EQ(SANE_STATUS_GOOD, sane_tessel_get_parameters(h, &started));
    SANE_Int fd = -1;
    ASSERT_EQ(SANE_STATUS_GOOD, sane_tessel_set_io_mode(h, SANE_TRUE));
    ASSERT_EQ(SANE_STATUS_GOOD, sane_tessel_get_select_fd(h, &fd));
    const int resolution = conformance::findOption(kApi, h, "resolution");
    ASSERT_GT(resolution, 0);
    std::vector<unsigned char> bytes;
    std::vector<SANE_Byte> buf(3001);
    SANE_Status st = SANE_STATUS_GOOD;
    for (int i = 0; i < 1000000 && st == SANE_STATUS_GOOD; ++i) {
        struct pollfd p = {fd, POLLIN, 0};
        ASSERT_EQ(1, ::poll(&p, 1, 10000)) << "after " << bytes.size() << " bytes";
        SANE_Int len = 0;
        st = sane_tessel_read(h, buf.data(), static_cast<SANE_Int>(buf.size()), &len);
        if (st == SANE_STATUS_GOOD)
            bytes.insert(bytes.end(), buf.begin(), buf.begin() + len);
        SANE_Parameters now{};
        ASSERT_EQ(SANE_STATUS_GOOD, sane_tessel_get_parameters(h, &now));
        ASSERT_TRUE(conformance::sameParameters(now, started));
        SANE_Word dpi = 0;
        ASSERT_EQ(SANE_STATUS_GOOD,
                  sane_tessel_control_option(h, resolution, SANE_ACTION_GET_VALUE, &dpi, nullptr));
    }
    EXPECT_EQ(SANE_STATUS_EOF, st);
    EXPECT_EQ(reference.bytes, bytes);
    sane_tessel_close(h);
}

}  // namespace
