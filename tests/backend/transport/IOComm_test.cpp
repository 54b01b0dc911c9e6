// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/transport/IOComm.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend/command/CResponseBase.h"
#include "backend/command/CResponseQuor.h"
#include "backend/command/ICommand.h"
#include "backend/config/FlatFileReader.h"
#include "backend/config/ScannerModel.h"
#include "backend/image/DataBuffer.h"
#include "backend/image/ImageData.h"
#include "backend/image/ScanRecordDataMgr.h"

namespace {

// The model record as the session gives it to its transport: read from the
// feature values in options, of the given generation.
void giveModel(IOComm &io, ConfigReader &options, bool quor = false)
{
    io.setModel(ScannerModel::fromFeatureFile(options, quor), &options);
}

typedef std::vector<unsigned char> Bytes;

const char *const kNoLibrary[] = {"/nonexistent/libusb-1.0.so.0"};

// USB transport whose device is a script of bulk transfers; an empty
// script behaves like a read time-out.
class ScriptedIOComm : public IOComm {
public:
    ScriptedIOComm() : IOComm(new UsbWrapper(kNoLibrary, 1)) {}
    // A page still streaming reads through this object: it ends first.
    ~ScriptedIOComm() override { stopPageStream(); }
    using IOComm::Read;
    int Read(unsigned char *buffer, int *length, long) override
    {
        if (transfers.empty()) {
            *length = 0;
            return TR_READ_ERROR;
        }
        Bytes &t = transfers.front();
        int n = std::min<int>(*length, static_cast<int>(t.size()));
        memcpy(buffer, t.data(), n);
        if (n < static_cast<int>(t.size()))
            t.erase(t.begin(), t.begin() + n);
        else
            transfers.pop_front();
        *length = n;
        return TR_SUCCESS;
    }
    int Write(unsigned char *data, int length) override
    {
        written.push_back(Bytes(data, data + length));
        return TR_SUCCESS;
    }
    // Queues the stream as transfers of the given size.
    void script(const Bytes &stream, size_t size)
    {
        for (size_t p = 0; p < stream.size(); p += size)
            transfers.push_back(
                Bytes(stream.begin() + p, stream.begin() + std::min(stream.size(), p + size)));
    }
    std::deque<Bytes> transfers;
    std::vector<Bytes> written;
};

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Scan record: ESC 'S' 02, data length (status, reserved, payload), status.
Bytes record(int status, const Bytes &payload = Bytes())
{
    const size_t n = 2 + payload.size();
    Bytes r = {0x1B,
               0x53,
               0x02,
               0,
               static_cast<unsigned char>(n & 0xFF),
               static_cast<unsigned char>(n >> 8),
               0,
               0,
               static_cast<unsigned char>(status),
               0};
    return r + payload;
}

Bytes fill(size_t n, unsigned char first)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(first + i * 7);
    return b;
}

class CommandStub : public ICommand {
public:
    int getCommand(unsigned char **out, int *len) override
    {
        *out = static_cast<unsigned char *>(malloc(3));
        memcpy(*out, "\x1b\x41\x00", 3);
        *len = 3;
        return 0;
    }
    int appendData(unsigned char **) override { return 0; }
    int getCompression() override { return compression; }
    int compression = 0;
};

// Reply whose command id is the third byte.
class ReplyStub : public CResponseBase {
public:
    int setHeader(unsigned char *bytes, int len) override
    {
        id = len > 2 ? bytes[2] : 0;
        return 0;
    }
    int getReply() override { return id; }
    unsigned char *getData(int *len) override
    {
        *len = 0;
        return nullptr;
    }
    int getStatus() override { return 0; }
    int getADFStatus() override { return 0; }
    int getRecordResponse() override { return 0; }
    int isFlipped() override { return 0; }
    int id = 0;
};

class IOCommTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        io.pageCache().clearPages();
        giveModel(io, options);
        io.setCommand(&command);
    }
    void TearDown() override { io.pageCache().clearPages(); }
    FlatFileReader options;
    CommandStub command;
    ScriptedIOComm io;
};

TEST_F(IOCommTest, FetchMessageFramesRecordsWhateverTheTransferSize)
{
    const std::vector<Bytes> records = {record(8), record(0, fill(9000, 1)), record(0, fill(3, 9)),
                                        record(1)};
    Bytes stream;
    for (const Bytes &r : records)
        stream = stream + r;
    for (size_t size :
         {size_t(1), size_t(7), size_t(10), size_t(4096), size_t(8192), stream.size()}) {
        SCOPED_TRACE(size);
        io.transfers.clear();
        io.script(stream, size);
        for (const Bytes &expected : records) {
            unsigned char *msg = nullptr;
            unsigned len = 0;
            ASSERT_EQ(io.fetchMessage(&msg, &len), TR_SUCCESS);
            EXPECT_EQ(Bytes(msg, msg + len), expected);
            free(msg);
        }
    }
    // A stream that stops inside a record, and bytes that are no record.
    const Bytes cut = record(0, fill(50, 1));
    for (const Bytes &bad :
         {Bytes(cut.begin(), cut.end() - 5), Bytes{'h', 'e', 'l', 'l', 'o', '!', '!', '!', 'x'}}) {
        io.transfers.clear();
        io.script(bad, 16);
        unsigned char *msg = reinterpret_cast<unsigned char *>(1);
        unsigned len = 77;
        EXPECT_NE(io.fetchMessage(&msg, &len), TR_SUCCESS);
        EXPECT_EQ(msg, nullptr);
        EXPECT_EQ(len, 0u);
    }
}

TEST_F(IOCommTest, FeederJobIsCachedPageByPageAndHandedOutOnePerSession)
{
    options.SetIntOption("USB_MULTIPAGE_FLAG", 1);
    giveModel(io, options);
    options.SetIntOption("SCAN_SOURCE", 1);
    const Bytes page1a = fill(5000, 1), page1b = fill(700, 3), page2 = fill(12, 5);
    io.script(record(8) + record(9) + record(0, page1a) + record(0, page1b) + record(7) +
                  record(9) + record(0, page2) + record(7) + record(1) + fill(20, 0),
              8192);
    io.setScanSettings(settingsFromOptions(options));
    ASSERT_EQ(io.consumeScannerData(), 0);
    EXPECT_TRUE(io.transfers.empty());  // what followed the job end was drained
    ASSERT_EQ(io.pageCache().getTotalPages(), 2);

    DataBuffer out;
    ImageData attrs;
    int n = 0;
    ASSERT_EQ(io.readBand(&n, &out, &attrs), TR_SUCCESS);
    ASSERT_EQ(n, static_cast<int>(page1a.size() + page1b.size()));
    Bytes got(n);
    ASSERT_EQ(out.GetAllData(got.data(), n), n);
    EXPECT_EQ(got, page1a + page1b);
    EXPECT_EQ(io.readBand(&n, &out, &attrs), TR_NO_MORE_DATA);
    EXPECT_EQ(io.pageCache().getTotalPages(), 1);
}

// A model that leaves data pending on the scanner has it read away when the
// open transport gets the model, up to the job's end record, and once per
// open; a model without the flag, or a transport not open, reads nothing.
TEST_F(IOCommTest, PendingDataIsReadAwayOnceWhenTheModelAsks)
{
    class OpenIOComm : public ScriptedIOComm {
    public:
        OpenIOComm() { markOpenForTest(); }
    };
    const Bytes later = fill(5, 9);
    struct Case {
        const char *name;
        bool open;
        int consume;
        size_t left;  // transfers left after the model was given twice
    } cases[] = {
        {"open, model consumes", true, 1, 1},
        {"open, model does not consume", true, 0, 4},
        {"not open", false, 1, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlatFileReader store;
        store.SetIntOption("USB_CONSUME_FLAG", c.consume);
        std::unique_ptr<ScriptedIOComm> dev(c.open ? new OpenIOComm() : new ScriptedIOComm());
        dev->transfers = {fill(30, 7), record(0, fill(12, 1)), record(1), later};
        giveModel(*dev, store);
        giveModel(*dev, store);
        ASSERT_EQ(dev->transfers.size(), c.left);
        EXPECT_EQ(dev->transfers.back(), later);
    }
}

// After the abort command the scanner may still send the rest of the job:
// where the model leaves data pending it is read away until the device is
// quiet; otherwise nothing is read after the abort.
TEST_F(IOCommTest, AbortDrainsWhatFollowsWhenTheModelAsks)
{
    for (const int consume : {1, 0}) {
        SCOPED_TRACE(consume);
        options.SetIntOption("USB_CONSUME_FLAG", consume);
        giveModel(io, options);
        io.transfers = {fill(8192, 1), fill(8192, 2), fill(100, 3)};
        io.written.clear();
        EXPECT_EQ(io.writeCommand(CMD_ABORT, nullptr), TR_SUCCESS);
        EXPECT_EQ(io.written.size(), 1u) << "the abort itself";
        EXPECT_EQ(io.transfers.size(), consume ? 0u : 3u);
    }
}

// A cancel stops what is read for the page in hand; a cancel of the whole
// job drops the pages cached for the next starts as well.
TEST_F(IOCommTest, CancelOfTheWholeJobDropsItsCachedPages)
{
    options.SetIntOption("USB_MULTIPAGE_FLAG", 1);
    options.SetIntOption("SCAN_SOURCE", 1);
    giveModel(io, options);
    io.setScanSettings(settingsFromOptions(options));
    io.script(record(9) + record(0, fill(40, 1)) + record(7) + record(9) + record(0, fill(9, 2)) +
                  record(7) + record(1),
              8192);
    ASSERT_EQ(io.consumeScannerData(), 0);
    ASSERT_EQ(io.pageCache().getTotalPages(), 2);
    io.cancel(false);
    EXPECT_EQ(io.pageCache().getTotalPages(), 2);
    io.cancel(true);
    EXPECT_EQ(io.pageCache().getTotalPages(), 0);
    EXPECT_FALSE(io.isCachedPageMode());
}

TEST_F(IOCommTest, JobAbortedWhileCachingKeepsThePagesSoFar)
{
    options.SetIntOption("USB_MULTIPAGE_FLAG", 1);
    giveModel(io, options);
    options.SetIntOption("SCAN_SOURCE", 1);
    io.script(record(9) + record(0, fill(40, 1)) + record(7) + record(9) + record(5), 8192);
    io.setScanSettings(settingsFromOptions(options));
    EXPECT_EQ(io.consumeScannerData(), 1);
    EXPECT_EQ(io.pageCache().getTotalPages(), 1);
    // A device that goes silent mid-page ends caching the same way.
    io.pageCache().clearPages();
    io.transfers.clear();
    io.script(record(9) + record(0, fill(40, 1)), 8192);
    io.setScanSettings(settingsFromOptions(options));
    EXPECT_EQ(io.consumeScannerData(), 1);
    // The flatbed is never cached.
    options.SetIntOption("SCAN_SOURCE", 0);
    io.setScanSettings(settingsFromOptions(options));
    EXPECT_EQ(io.consumeScannerData(), 0);
}

// Dozezo bands coded by hand with the T.81 Annex K tables: gray 8x8 blocks
// carrying only a DC value (category 0 "00", category 1 "010" + bit, end of
// block "1010"). Quality 50 keeps the DC quantizer at 16: a DC difference
// of +1 gives 128 + 2 = 130, -1 gives 126.
Bytes band(unsigned w, unsigned h, const Bytes &coded)
{
    Bytes b;
    for (unsigned v : {static_cast<unsigned>(16 + coded.size()), h, w, 50u})
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<unsigned char>(v >> s));
    return b + coded;
}

// Everything readBand hands out until the page's end or failure; the
// result that ended it.
int readWholePage(IOComm &io, Bytes &img)
{
    DataBuffer out;
    ImageData attrs;
    int n = 0;
    int r = TR_SUCCESS;
    // A blocking read that waited a while for the device gives
    // TR_WOULD_BLOCK: called again, as the session's reads are.
    while ((r = io.readBand(&n, &out, &attrs)) == TR_SUCCESS || r == TR_WOULD_BLOCK) {
    }
    img.assign(out.GetAllDataSize(), 0);
    out.GetAllData(img.data(), static_cast<int>(img.size()));
    return r;
}

TEST_F(IOCommTest, CompressedPageIsStreamedDecodedCroppedAndHandedOutBandByBand)
{
    command.compression = 1;
    options.SetIntOption("PIXELS_PER_LINE", 12);
    options.SetIntOption("SCANHEIGHT", 16);
    options.SetIntOption("COLORDEPTH", 1);
    // Band 1: one block, +1. Band 2: two blocks, -1 then 0 (stays 126).
    const Bytes bands = band(8, 8, {0x5A}) + band(16, 8, {0x4A, 0x2B});
    io.transfers = {record(8), record(9)};  // every record is a transfer of its own
    io.script(bands, 5);
    io.transfers.push_back(record(7));
    io.transfers.push_back(record(1));
    io.setScanSettings(settingsFromOptions(options));
    ASSERT_EQ(io.readAndDecompressData(), 0);
    EXPECT_TRUE(io.pageStreaming());

    Bytes img;
    ASSERT_EQ(readWholePage(io, img), TR_NO_MORE_DATA);
    ASSERT_EQ(img.size(), 12u * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 12; ++x) {
            // The first band is only 8 pixels wide: the rest of its lines stays 0.
            const int expected = y < 8 ? (x < 8 ? 130 : 0) : 126;
            ASSERT_EQ(img[y * 12 + x], expected) << "x " << x << " y " << y;
        }
    EXPECT_FALSE(io.pageStreaming());
    EXPECT_TRUE(io.transfers.empty()) << "the page's end record ends the reading";
}

// The streamed page equals the whole page decoded at once, however the
// device cuts it into transfers; a page that breaks hands out the lines of
// the bands before the break, then a read failure.
TEST_F(IOCommTest, StreamedPageEqualsThePageDecodedWhole)
{
    command.compression = 1;
    const Bytes gray130 = band(8, 8, {0x5A});
    const Bytes gray126 = band(16, 8, {0x4A, 0x2B});
    const Bytes broken = band(16, 8, {0x4A, 0x3F, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});
    Bytes coded;  // 256 blocks of DC difference 0: "001010" repeated
    for (int i = 0; i < 64; ++i)
        coded = coded + Bytes{0x28, 0xA2, 0x8A};
    struct Case {
        const char *name;
        int pixels, lines;
        Bytes stream;
        size_t goodLines;  // lines handed out before a break (all when whole)
        bool whole;
    } cases[] = {
        {"two bands", 12, 16, gray130 + gray126, 16, true},
        {"lines past the height", 12, 12, gray130 + gray126, 12, true},
        {"narrow band then size zero", 12, 16, gray130 + Bytes(16, 0) + gray126, 16, true},
        {"no band at all", 12, 16, Bytes(), 16, true},
        {"large bands", 256, 128, band(256, 64, coded) + band(256, 64, coded), 128, true},
        {"second band broken", 12, 16, gray126 + broken, 8, false},
        {"header cut short", 12, 16, gray126 + Bytes{0, 0, 0}, 8, false},
        {"band cut short", 12, 16,
         gray126 + Bytes{0, 0, 0, 40, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 50, 0x5A, 0}, 8, false},
        {"size below the header", 12, 16, Bytes{0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 50}, 0,
         false},
        {"band of zero width", 12, 16,
         gray126 + Bytes{0, 0, 0, 17, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 50, 0x5A}, 8, false},
    };
    for (const Case &c : cases) {
        options.SetIntOption("PIXELS_PER_LINE", c.pixels);
        options.SetIntOption("SCANHEIGHT", c.lines);
        options.SetIntOption("COLORDEPTH", 1);
        // The reference: the whole page decoded at once.
        ScriptedIOComm whole;
        giveModel(whole, options);
        whole.setCommand(&command);
        Bytes copy = c.stream;
        whole.setScanSettings(settingsFromOptions(options));
        const int decoded = whole.decompressDozezoPage(copy.data(), copy.size());
        Bytes reference;
        readWholePage(whole, reference);
        ASSERT_EQ(decoded, c.whole ? 0 : 1) << c.name;
        ASSERT_EQ(reference.size(), static_cast<size_t>(c.pixels) * c.lines) << c.name;
        for (size_t transfer : {1u, 5u, 17u, 8192u}) {
            SCOPED_TRACE(std::string(c.name) + ", transfers of " + std::to_string(transfer));
            io.transfers.clear();
            io.script(c.stream, transfer);
            io.transfers.push_back(record(1));
            io.setScanSettings(settingsFromOptions(options));
            ASSERT_EQ(io.readAndDecompressData(), 0);
            Bytes img;
            const int end = readWholePage(io, img);
            EXPECT_EQ(end, c.whole ? TR_NO_MORE_DATA : TR_READ_ERROR);
            ASSERT_EQ(img.size(), c.goodLines * c.pixels);
            EXPECT_TRUE(std::equal(img.begin(), img.end(), reference.begin()));
        }
    }
}

// A page whose device keeps quiet between bands: the reads in non-blocking
// mode answer at once, the select descriptor tells when to read again, and
// stopping the page ends the thread that waits on the device.
class GatedIOComm : public IOComm {
public:
    GatedIOComm() : IOComm(new UsbWrapper(kNoLibrary, 1)) {}
    ~GatedIOComm() override { stopPageStream(); }
    using IOComm::Read;
    int Read(unsigned char *buffer, int *length, long) override
    {
        std::unique_lock<std::mutex> guard(lock);
        while (transfers.empty()) {
            // Waits as the device read does: in steps, giving up on request.
            changed.wait_for(guard, std::chrono::milliseconds(10));
            if (transfers.empty() && readGivenUp()) {
                *length = 0;
                gaveUp = true;
                return TR_READ_ERROR;
            }
        }
        Bytes t = transfers.front();
        transfers.pop_front();
        const int n = std::min<int>(*length, static_cast<int>(t.size()));
        memcpy(buffer, t.data(), n);
        *length = n;
        return TR_SUCCESS;
    }
    void send(const Bytes &t)
    {
        std::lock_guard<std::mutex> guard(lock);
        transfers.push_back(t);
        changed.notify_all();
    }
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Bytes> transfers;
    std::atomic<bool> gaveUp{false};
};

bool readable(int fd, int timeoutMs)
{
    struct pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN) != 0;
}

TEST_F(IOCommTest, NonBlockingReadsFollowTheSelectDescriptor)
{
    command.compression = 1;
    options.SetIntOption("PIXELS_PER_LINE", 8);
    options.SetIntOption("SCANHEIGHT", 16);
    options.SetIntOption("COLORDEPTH", 1);
    GatedIOComm dev;
    giveModel(dev, options);
    dev.setCommand(&command);
    const int fd = dev.selectFd();
    ASSERT_GE(fd, 0);
    dev.setScanSettings(settingsFromOptions(options));
    ASSERT_EQ(dev.readAndDecompressData(), 0);  // returns before any data
    dev.setNonBlocking(true);
    DataBuffer out;
    ImageData attrs;
    int n = -1;
    EXPECT_FALSE(readable(fd, 0));
    EXPECT_EQ(dev.readBand(&n, &out, &attrs), TR_WOULD_BLOCK);
    EXPECT_EQ(n, 0);

    dev.send(band(8, 8, {0x5A}));
    ASSERT_TRUE(readable(fd, 10000)) << "hang guard: the first band never showed";
    ASSERT_EQ(dev.readBand(&n, &out, &attrs), TR_SUCCESS);
    EXPECT_EQ(n, 64);
    EXPECT_FALSE(readable(fd, 0)) << "nothing is left to read";
    EXPECT_EQ(dev.readBand(&n, &out, &attrs), TR_WOULD_BLOCK);

    // The end record: the rest of the page (no band reached it) and the end.
    dev.send(record(1));
    ASSERT_TRUE(readable(fd, 10000));
    ASSERT_EQ(dev.readBand(&n, &out, &attrs), TR_SUCCESS);
    EXPECT_EQ(n, 64);
    ASSERT_TRUE(readable(fd, 10000)) << "the end of the page is there to be read";
    EXPECT_EQ(dev.readBand(&n, &out, &attrs), TR_NO_MORE_DATA);
    EXPECT_FALSE(readable(fd, 0));
    Bytes img(128);
    ASSERT_EQ(out.GetAllData(img.data(), 128), 128);
    EXPECT_EQ(Bytes(img.begin(), img.begin() + 64), Bytes(64, 130));
    EXPECT_EQ(Bytes(img.begin() + 64, img.end()), Bytes(64, 0));
}

TEST_F(IOCommTest, StoppingAStreamedPageEndsTheWaitOnTheDevice)
{
    command.compression = 1;
    options.SetIntOption("PIXELS_PER_LINE", 8);
    options.SetIntOption("SCANHEIGHT", 16);
    options.SetIntOption("COLORDEPTH", 1);
    std::atomic<int> cancel{0};
    for (const bool fromCancel : {false, true}) {
        SCOPED_TRACE(fromCancel ? "a blocking read sees the cancel request" : "stopped");
        GatedIOComm dev;
        giveModel(dev, options);
        dev.setCommand(&command);
        dev.watchCancel(&cancel);
        cancel.store(0);
        dev.send(band(8, 8, {0x5A}));
        dev.setScanSettings(settingsFromOptions(options));
        ASSERT_EQ(dev.readAndDecompressData(), 0);
        DataBuffer out;
        ImageData attrs;
        int n = 0;
        ASSERT_EQ(dev.readBand(&n, &out, &attrs), TR_SUCCESS);  // the first band
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (fromCancel)
                cancel.store(1);  // as a signal handler would: no wake-up
            else
                dev.stopPageStream();
        });
        // Blocking: waits for the device until the stop or the cancel.
        auto ended = std::async(std::launch::async, [&] {
            int m = 0;
            DataBuffer o;
            return std::make_pair(dev.readBand(&m, &o, &attrs), m);
        });
        ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready)
            << "hang guard";
        const auto result = ended.get();
        later.join();
        EXPECT_EQ(result.second, 0);
        EXPECT_EQ(result.first, fromCancel ? TR_SUCCESS : TR_NO_MORE_DATA);
        dev.stopPageStream();
        EXPECT_TRUE(dev.gaveUp.load()) << "the device read was given up";
        EXPECT_FALSE(dev.pageStreaming());
    }
}

// A device that sends what it is given and otherwise keeps quiet: a read
// waits for its time-out (or until it is given up) and then fails as a
// time-out does.
class QuietIOComm : public IOComm {
public:
    explicit QuietIOComm(long deviceTimeoutMs) : IOComm(new UsbWrapper(kNoLibrary, 1))
    {
        setDeviceTimeout(deviceTimeoutMs);
    }
    ~QuietIOComm() override { stopPageStream(); }
    using IOComm::Read;
    int Read(unsigned char *buffer, int *length, long timeoutMs) override
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::unique_lock<std::mutex> guard(lock);
        longestRead = std::max(longestRead, timeoutMs);
        while (transfers.empty()) {
            if (readGivenUp() || std::chrono::steady_clock::now() >= until) {
                *length = 0;
                setReadTimedOut(true);
                return TR_READ_ERROR;
            }
            changed.wait_for(guard, std::chrono::milliseconds(5));
        }
        Bytes t = transfers.front();
        transfers.pop_front();
        const int n = std::min<int>(*length, static_cast<int>(t.size()));
        memcpy(buffer, t.data(), n);
        *length = n;
        return TR_SUCCESS;
    }
    void send(const Bytes &t)
    {
        std::lock_guard<std::mutex> guard(lock);
        transfers.push_back(t);
        changed.notify_all();
    }
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Bytes> transfers;
    long longestRead = 0;
};

// Front ends with blocking reads look at their Stop button only between
// reads: a blocking read of a page whose device has gone quiet returns with
// nothing after a short wait, on every page path, and the data that comes
// later is read as before. The device's own time-out is not restarted by
// those returns: a device that stays quiet fails the page once it has run
// out, and not before.
TEST_F(IOCommTest, BlockingReadOfAQuietDeviceReturnsEmptyWhileTheDeviceTimeOutRuns)
{
    const long deviceTimeoutMs = 1500;
    struct Case {
        const char *what;
        int compression;
        unsigned quor;
        Bytes data;  // what the device sends after its pause
    };
    auto pad = [](std::string s) {
        s.resize(18, ' ');
        return Bytes(s.begin(), s.end());
    };
    const std::string pairs = "\nFORMAT=DOZEZO";
    const Bytes quorData = Bytes{0x1B, 0x4E, 0x02, 0, 0, 0, 0, 0, 0, 0} + Bytes{'S', 'S'} +
                           pad("LINFO=" + std::to_string(pairs.size()) + "BYTES") +
                           Bytes(pairs.begin(), pairs.end()) + pad("BLOCK=30BYTES") + Bytes{'\n'} +
                           fill(30, 1);
    const Case cases[] = {
        {"plain page", 0, 0, fill(64, 3)},
        {"Quor page", 0, 1, quorData},
        {"streamed compressed page", 1, 0, band(8, 8, {0x5A})},
    };
    options.SetIntOption("PIXELS_PER_LINE", 8);
    options.SetIntOption("SCANHEIGHT", 16);
    options.SetIntOption("COLORDEPTH", 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool deviceComesBack : {true, false}) {
            SCOPED_TRACE(deviceComesBack ? "the device sends again" : "the device stays quiet");
            command.compression = c.compression;
            QuietIOComm dev(deviceTimeoutMs);
            dev.setCommand(&command);
            giveModel(dev, options, c.quor);
            dev.setScanSettings(settingsFromOptions(options));
            ASSERT_EQ(dev.readAndDecompressData(), 0);
            DataBuffer out;
            ImageData attrs;
            int n = -1;
            const auto began = std::chrono::steady_clock::now();
            auto since = [&] {
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - began)
                    .count();
            };
            ASSERT_EQ(dev.readBand(&n, &out, &attrs), TR_WOULD_BLOCK);
            EXPECT_EQ(n, 0);
            EXPECT_GE(since(), IOComm::READ_PATIENCE_MS - 50) << "the read waited for data first";
            EXPECT_LT(since(), deviceTimeoutMs) << "the read came back before the device time-out";
            if (deviceComesBack) {
                dev.send(c.data);
                // The parser's results in between (tokens of the Quor
                // stream) are read on, as the session does.
                int r = TR_WOULD_BLOCK;
                n = 0;
                for (int i = 0; i < 100 && n == 0 && r != TR_READ_ERROR; ++i)
                    r = dev.readBand(&n, &out, &attrs);
                EXPECT_NE(r, TR_READ_ERROR);
                EXPECT_GT(n, 0) << "the data that came after the pause is handed out";
                dev.scanDataParser().ResetParser();
                continue;
            }
            int r = TR_WOULD_BLOCK;
            int empty = 1;
            for (; r == TR_WOULD_BLOCK && since() < 30000; ++empty)
                r = dev.readBand(&n, &out, &attrs);
            EXPECT_EQ(r, TR_READ_ERROR) << "a dead device fails the page";
            EXPECT_GE(since(), deviceTimeoutMs - 50) << "not before its time-out";
            EXPECT_GE(empty, 3) << "the wait was handed back to the front end in steps";
            if (c.compression == 0) {
                EXPECT_LE(dev.longestRead, IOComm::READ_PATIENCE_MS);
            }
        }
    }
}

TEST_F(IOCommTest, LargePageComesInPiecesAndBandSizeZeroEndsDecoding)
{
    options.SetIntOption("PIXELS_PER_LINE", 256);
    options.SetIntOption("SCANHEIGHT", 128);
    options.SetIntOption("COLORDEPTH", 1);
    Bytes coded;  // 256 blocks of DC difference 0: "001010" repeated
    for (int i = 0; i < 64; ++i)
        coded = coded + Bytes{0x28, 0xA2, 0x8A};
    Bytes stream = band(256, 64, coded) + band(256, 64, coded) + Bytes(16, 0);
    io.setScanSettings(settingsFromOptions(options));
    ASSERT_EQ(io.decompressDozezoPage(stream.data(), static_cast<unsigned>(stream.size())), 0);
    command.compression = 1;
    DataBuffer out;
    ImageData attrs;
    std::vector<int> pieces;
    int n = 0;
    while (io.readBand(&n, &out, &attrs) == TR_SUCCESS)
        pieces.push_back(n);
    EXPECT_EQ(pieces, (std::vector<int>{16384, 16384}));
    Bytes img(32768);
    ASSERT_EQ(out.GetAllData(img.data(), 32768), 32768);
    EXPECT_TRUE(std::all_of(img.begin(), img.end(), [](unsigned char c) { return c == 128; }));
}

// The page memory is kept from one page to the next: whatever a page's bands
// do not cover (a narrower band, lines after a size-zero band, the band that
// failed to decode) must read as zeros, never as the previous page.
TEST_F(IOCommTest, NextPageInTheKeptMemoryShowsNothingOfTheLastOne)
{
    command.compression = 1;
    options.SetIntOption("PIXELS_PER_LINE", 12);
    options.SetIntOption("SCANHEIGHT", 16);
    options.SetIntOption("COLORDEPTH", 1);
    auto page = [&]() {
        DataBuffer out;
        ImageData attrs;
        int n = 0;
        while (io.readBand(&n, &out, &attrs) == TR_SUCCESS) {
        }
        Bytes img(out.GetAllDataSize());
        out.GetAllData(img.data(), static_cast<int>(img.size()));
        return img;
    };
    const Bytes gray126 = band(16, 8, {0x4A, 0x2B});
    // A good first block, then DC 0 and sixteen 1 bits (stuffed 0xFF
    // bytes): no such AC code. The first block must not show either.
    const Bytes broken = band(16, 8, {0x4A, 0x3F, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});
    struct Case {
        const char *name;
        Bytes stream;
        int result;
        int expected(int x, int y) const
        {
            if (std::string(name) == "narrow band then size zero")
                return y < 8 && x < 8 ? 130 : 0;
            return y < 8 ? 126 : 0;  // the broken band stays blank
        }
    } cases[] = {{"narrow band then size zero", band(8, 8, {0x5A}) + Bytes(16, 0), 0},
                 {"second band broken", gray126 + broken, 1}};
    // In new memory too, the part of a band that failed is not kept.
    {
        Bytes stream = gray126 + broken;
        io.setScanSettings(settingsFromOptions(options));
        ASSERT_EQ(io.decompressDozezoPage(stream.data(), static_cast<unsigned>(stream.size())), 1);
        Bytes img = page();
        ASSERT_EQ(img.size(), 12u * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(img[y * 12 + x], y < 8 ? 126 : 0) << "x " << x << " y " << y;
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes full = gray126 + gray126;
        io.setScanSettings(settingsFromOptions(options));
        ASSERT_EQ(io.decompressDozezoPage(full.data(), static_cast<unsigned>(full.size())), 0);
        Bytes first = page();
        ASSERT_EQ(first.size(), 12u * 16);
        ASSERT_TRUE(
            std::all_of(first.begin(), first.end(), [](unsigned char v) { return v == 126; }));

        Bytes next = c.stream;
        io.setScanSettings(settingsFromOptions(options));
        ASSERT_EQ(io.decompressDozezoPage(next.data(), static_cast<unsigned>(next.size())),
                  c.result);
        Bytes img = page();
        ASSERT_EQ(img.size(), 12u * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(img[y * 12 + x], c.expected(x, y)) << "x " << x << " y " << y;
    }
}

TEST_F(IOCommTest, MalformedBandsEndDecodingWithoutReadingPastThem)
{
    options.SetIntOption("PIXELS_PER_LINE", 8);
    options.SetIntOption("SCANHEIGHT", 8);
    options.SetIntOption("COLORDEPTH", 1);
    const Bytes good = band(8, 8, {0x5A});
    struct Case {
        const char *name;
        Bytes stream;
    } cases[] = {
        {"size beyond the data", Bytes{0, 0, 0x10, 0, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 50, 0x5A}},
        {"size below the header", Bytes{0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 50}},
        {"header cut short", good + Bytes{0, 0, 0}},
        {"band of zero width", Bytes{0, 0, 0, 17, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 50, 0x5A}},
        {"band of absurd height", Bytes{0, 0, 0, 17, 0x7F, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 50, 0x5A}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes copy = c.stream;  // exact size, so that a read past it is caught by sanitizers
        io.setScanSettings(settingsFromOptions(options));
        EXPECT_EQ(io.decompressDozezoPage(copy.data(), static_cast<unsigned>(copy.size())), 1);
    }
    options.SetIntOption("COLORDEPTH", 3);
    Bytes copy = good;
    io.setScanSettings(settingsFromOptions(options));
    EXPECT_EQ(io.decompressDozezoPage(copy.data(), static_cast<unsigned>(copy.size())), 1);
}

// A cached feeder job is streamed: its first page is handed out as it
// arrives (decoded band by band when compressed), byte for byte what the
// page read whole into the cache gives; the later pages go into the page
// cache for the next starts. The first page ends once the whole job has
// been read, and fails when the job broke off after it.
TEST_F(IOCommTest, FeederJobStreamsItsFirstPageAndCachesTheRest)
{
    options.SetIntOption("USB_MULTIPAGE_FLAG", 1);
    giveModel(io, options);
    options.SetIntOption("SCAN_SOURCE", 1);
    options.SetIntOption("PIXELS_PER_LINE", 8);
    options.SetIntOption("SCANHEIGHT", 8);
    options.SetIntOption("COLORDEPTH", 1);
    struct Case {
        const char *what;
        int compression;
        Bytes page1a, page1b, page2;  // record payloads
    };
    const Case cases[] = {
        // Page 1: one block of +1 (130) in two records; page 2: -1 (126).
        {"compressed", 1, band(8, 8, {0x5A}), Bytes(), band(8, 8, {0x4A})},
        {"plain", 0, fill(40, 1), fill(24, 3), fill(64, 5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        command.compression = c.compression;
        const Bytes page1 =
            c.page1b.empty() ? record(0, c.page1a) : record(0, c.page1a) + record(0, c.page1b);
        const Bytes job = record(8) + record(9) + page1 + record(7) + record(9) +
                          record(0, c.page2) + record(7) + record(1);
        // The same job read whole into the cache, as a reference.
        ScriptedIOComm whole;
        giveModel(whole, options);
        whole.setCommand(&command);
        whole.script(job, 8192);
        whole.setScanSettings(settingsFromOptions(options));
        ASSERT_EQ(whole.consumeScannerData(), 0);
        Bytes ref1, ref2;
        ASSERT_EQ(readWholePage(whole, ref1), TR_NO_MORE_DATA);
        ASSERT_EQ(ref1.size(), 64u);

        io.pageCache().clearPages();
        io.script(job, 8192);
        io.setScanSettings(settingsFromOptions(options));
        ASSERT_EQ(io.readAndDecompressData(), 0);
        EXPECT_TRUE(io.pageStreaming());
        io.setScanSettings(settingsFromOptions(options));
        EXPECT_EQ(io.consumeScannerData(), 0) << "the streamed job is not read again";
        Bytes img;
        ASSERT_EQ(readWholePage(io, img), TR_NO_MORE_DATA);
        EXPECT_EQ(img, ref1);
        if (c.compression == 1) {
            EXPECT_EQ(img, Bytes(64, 130));
        }
        EXPECT_TRUE(io.transfers.empty()) << "the whole job was read before the page ended";
        ASSERT_EQ(io.pageCache().getTotalPages(), 1) << "page 2 waits for the next start";
        // The next start's reads take page 2 from the cache.
        Bytes img2;
        ASSERT_EQ(readWholePage(io, img2), TR_NO_MORE_DATA);
        EXPECT_EQ(io.pageCache().getTotalPages(), 0);
        EXPECT_EQ(img2, c.compression == 1 ? Bytes(64, 126) : c.page2);
        io.dropCachedJob();

        // A job that breaks off (a jam on page 2): page 1's bytes are handed
        // out, but the page fails, and no half page is kept.
        io.script(record(9) + page1 + record(7) + record(9) + record(0, c.page2) + record(5), 8192);
        io.setScanSettings(settingsFromOptions(options));
        ASSERT_EQ(io.readAndDecompressData(), 0);
        Bytes broken;
        EXPECT_EQ(readWholePage(io, broken), TR_READ_ERROR);
        EXPECT_EQ(broken, ref1);
        EXPECT_EQ(io.pageCache().getTotalPages(), 0);
        io.dropCachedJob();
        io.transfers.clear();
    }
    command.compression = 1;

    // A first page that does not decode fails as it is streamed.
    io.script(record(9) + record(0, Bytes{1, 2, 3}) + record(7) + record(1), 8192);
    io.setScanSettings(settingsFromOptions(options));
    ASSERT_EQ(io.readAndDecompressData(), 0);
    Bytes none;
    EXPECT_EQ(readWholePage(io, none), TR_READ_ERROR);
    EXPECT_TRUE(none.empty());
    io.dropCachedJob();
    io.transfers.clear();

    // A cached page that does not decode is a read failure.
    DataBuffer out;
    ImageData attrs;
    int n = 0;
    io.pageCache().clearPages();
    ScriptedIOComm other;
    giveModel(other, options);
    other.setCommand(&command);
    other.script(record(9) + record(0, Bytes{1, 2, 3}) + record(7) + record(1), 8192);
    other.setScanSettings(settingsFromOptions(options));
    ASSERT_EQ(other.consumeScannerData(), 0);
    EXPECT_EQ(other.readBand(&n, &out, &attrs), TR_READ_ERROR);
}

TEST_F(IOCommTest, OneBitPagesAndQuorStreamsKeepTheirOwnPaths)
{
    // Compression asked for a 1-bit scan: the page comes as plain records.
    command.compression = 1;
    command.setStripSize(10);
    command.setStripMin(2);
    options.SetIntOption("COLORDEPTH", 0);
    const Bytes bits = fill(40, 3);
    io.transfers = {record(0, bits), record(1)};
    io.setScanSettings(settingsFromOptions(options));
    EXPECT_EQ(io.readAndDecompressData(), 0);
    ASSERT_EQ(io.transfers.size(), 2u) << "nothing read ahead";
    DataBuffer out;
    ImageData attrs;
    int n = 0;
    ASSERT_EQ(io.readBand(&n, &out, &attrs), TR_SUCCESS);
    Bytes got(out.GetAllDataSize());
    out.GetAllData(got.data(), static_cast<int>(got.size()));
    EXPECT_EQ(got, bits);

    // A Quor scanner's feeder job is a tagged stream, never cached, whatever
    // the feature file says.
    command.compression = 0;
    io.transfers.clear();
    options.SetIntOption("USB_MULTIPAGE_FLAG", 1);
    giveModel(io, options, true);
    options.SetIntOption("SCAN_SOURCE", 1);
    io.transfers = {fill(30, 1)};
    io.setScanSettings(settingsFromOptions(options));
    EXPECT_EQ(io.consumeScannerData(), 0);
    EXPECT_FALSE(io.isCachedPageMode());
    EXPECT_EQ(io.transfers.size(), 1u);
    giveModel(io, options, false);
}

TEST_F(IOCommTest, CompressedReadEndsOnErrorRecordOrSilence)
{
    command.compression = 1;
    options.SetIntOption("COLORDEPTH", 1);
    options.SetIntOption("PIXELS_PER_LINE", 8);
    options.SetIntOption("SCANHEIGHT", 8);
    Bytes img;
    io.transfers = {record(8), record(6)};
    io.setScanSettings(settingsFromOptions(options));
    ASSERT_EQ(io.readAndDecompressData(), 0);
    EXPECT_EQ(readWholePage(io, img), TR_READ_ERROR);
    EXPECT_TRUE(img.empty());
    io.transfers = {record(8), band(8, 8, {0x5A})};  // device stops sending
    io.setScanSettings(settingsFromOptions(options));
    ASSERT_EQ(io.readAndDecompressData(), 0);
    EXPECT_EQ(readWholePage(io, img), TR_READ_ERROR);
    EXPECT_EQ(img, Bytes(64, 130)) << "the band that arrived is handed out";
    // A geometry the decoder cannot take is refused before a read.
    options.SetIntOption("PIXELS_PER_LINE", 0);
    io.transfers = {record(8), record(1)};
    io.setScanSettings(settingsFromOptions(options));
    EXPECT_EQ(io.readAndDecompressData(), 1);
    EXPECT_FALSE(io.pageStreaming());
    EXPECT_EQ(io.transfers.size(), 2u);
    command.compression = 0;
    io.setScanSettings(settingsFromOptions(options));
    EXPECT_EQ(io.readAndDecompressData(), 0);
    EXPECT_FALSE(io.pageStreaming());
}

// The transport's start keeps the settings and begins the page itself: a
// compressed page streams from the start on, a geometry the decoder cannot
// take fails the start before any read.
TEST_F(IOCommTest, StartBeginsThePage)
{
    command.compression = 1;
    options.SetIntOption("COLORDEPTH", 1);
    options.SetIntOption("PIXELS_PER_LINE", 8);
    options.SetIntOption("SCANHEIGHT", 8);
    io.transfers = {record(8), record(9)};
    io.script(band(8, 8, {0x5A}), 5);
    io.transfers.push_back(record(7));
    io.transfers.push_back(record(1));
    ASSERT_EQ(io.start(settingsFromOptions(options)), TR_SUCCESS);
    EXPECT_TRUE(io.pageStreaming());
    Bytes img;
    EXPECT_EQ(readWholePage(io, img), TR_NO_MORE_DATA);
    EXPECT_EQ(img, Bytes(64, 130));
    options.SetIntOption("PIXELS_PER_LINE", 0);
    io.transfers = {record(8), record(1)};
    EXPECT_EQ(io.start(settingsFromOptions(options)), TR_READ_ERROR);
    EXPECT_FALSE(io.pageStreaming());
    EXPECT_EQ(io.transfers.size(), 2u) << "nothing read for a page that cannot be decoded";
}

// A device that goes on sending a page: the read ends once the page has
// taken a bounded multiple of its decoded size, without waiting for the end.
TEST_F(IOCommTest, PageThatNeverEndsIsCutAtAMultipleOfItsSize)
{
    options.SetIntOption("PIXELS_PER_LINE", 8);
    options.SetIntOption("SCANHEIGHT", 8);
    options.SetIntOption("COLORDEPTH", 1);
    const size_t limit = IOComm::PAGE_LIMIT_FACTOR * 64 + IOComm::PAGE_LIMIT_SLACK;
    const Bytes one = band(8, 8, {0x5A});
    Bytes bands;
    while (bands.size() < limit + 64 * 1024)
        bands.insert(bands.end(), one.begin(), one.end());
    struct Case {
        const char *name;
        bool cached;
    };
    for (const Case &c : {Case{"compressed page", false}, Case{"cached feeder page", true}}) {
        SCOPED_TRACE(c.name);
        io.transfers.clear();
        io.pageCache().clearPages();
        command.compression = c.cached ? 0 : 1;
        options.SetIntOption("USB_MULTIPAGE_FLAG", c.cached ? 1 : 0);
        giveModel(io, options);
        options.SetIntOption("SCAN_SOURCE", c.cached ? 1 : 0);
        io.transfers = {record(8), record(9)};
        if (c.cached) {
            for (size_t p = 0; p < bands.size(); p += 8000)
                io.transfers.push_back(record(
                    0, Bytes(bands.begin() + p, bands.begin() + std::min(bands.size(), p + 8000))));
        } else {
            io.script(bands, 8192);
        }
        io.transfers.push_back(record(7));
        io.transfers.push_back(record(1));
        Bytes img;
        if (c.cached) {
            io.setScanSettings(settingsFromOptions(options));
            EXPECT_NE(io.consumeScannerData(), 0);
        } else {
            io.setScanSettings(settingsFromOptions(options));
            ASSERT_EQ(io.readAndDecompressData(), 0);
            EXPECT_EQ(readWholePage(io, img), TR_READ_ERROR);
        }
        // The read stopped at the limit: the rest of the page is still unread.
        EXPECT_GT(io.transfers.size(), 2u);
        EXPECT_EQ(io.pageCache().getTotalPages(), 0);
    }
    // The same page ended in time is read and decoded.
    io.transfers.clear();
    command.compression = 1;
    options.SetIntOption("USB_MULTIPAGE_FLAG", 0);
    giveModel(io, options);
    options.SetIntOption("SCAN_SOURCE", 0);
    io.transfers = {record(8), record(9)};
    io.script(one, 8192);
    io.transfers.push_back(record(1));
    io.setScanSettings(settingsFromOptions(options));
    ASSERT_EQ(io.readAndDecompressData(), 0);
    Bytes img;
    EXPECT_EQ(readWholePage(io, img), TR_NO_MORE_DATA);
    EXPECT_EQ(img, Bytes(64, 130));
}

// Page start record with an interleave block (flag, width, height, offset
// x, offset y, trim as little-endian 32-bit values).
TEST_F(IOCommTest, PageStartOutsideThePageEndsThePage)
{
    auto le = [](int v) {
        return Bytes{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                     static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    };
    struct Case {
        const char *name;
        int width, height, offsetX;
        int expected;
    } cases[] = {
        {"offset 0x7fffff39", 400, 10, 0x7fffff39, TR_READ_ERROR},
        {"width 715827883", 715827883, 10, 0, TR_READ_ERROR},
        {"65536 x 65536, more lines than the page", 65536, 65536, 0, TR_READ_ERROR},
        {"one line more than the page", 400, 11, 50, TR_READ_ERROR},
        {"inside the page", 400, 10, 50, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageData attrs;
        attrs.SetAttributes(100, 10, 300, TRIPLET_RGB, FLIP_NONE, COMPRESSION_NONE, 0);
        io.transfers = {
            record(9, Bytes{1} + le(c.width) + le(c.height) + le(c.offsetX) + le(0) + le(0))};
        DataBuffer out;
        int n = 0;
        EXPECT_EQ(io.readBand(&n, &out, &attrs), c.expected);
        EXPECT_EQ(attrs.GetInterleave(), c.expected == 9 ? 1 : 0);
    }
}

// A cancel request (the session's flag, set from a signal handler) ends the
// read of a page or of a cached job at the next transfer; a cancelled job's
// pages are not handed out later.
TEST_F(IOCommTest, CancelRequestEndsPageAndJobReads)
{
    std::atomic<int> cancel(0);
    io.watchCancel(&cancel);
    command.compression = 1;
    options.SetIntOption("COLORDEPTH", 1);
    options.SetIntOption("PIXELS_PER_LINE", 8);
    options.SetIntOption("SCANHEIGHT", 8);
    io.transfers = {record(8), record(9), fill(100, 1), fill(100, 2), record(1)};
    cancel = 1;
    io.setScanSettings(settingsFromOptions(options));
    ASSERT_EQ(io.readAndDecompressData(), 0);
    DataBuffer out;
    ImageData attrs;
    int n = -1;
    // The read answers at once with nothing: the session carries the
    // cancel out.
    EXPECT_EQ(io.readBand(&n, &out, &attrs), TR_SUCCESS);
    EXPECT_EQ(n, 0);
    io.stopPageStream();
    EXPECT_EQ(io.transfers.size(), 5u) << "nothing more was read";

    command.compression = 0;
    options.SetIntOption("USB_MULTIPAGE_FLAG", 1);
    giveModel(io, options);
    options.SetIntOption("SCAN_SOURCE", 1);
    io.transfers.clear();
    cancel = 0;
    io.script(record(9) + record(0, fill(40, 1)) + record(7) + record(9) + record(0, fill(40, 2)) +
                  record(7) + record(1),
              8192);
    io.setScanSettings(settingsFromOptions(options));
    ASSERT_EQ(io.consumeScannerData(), 0);
    ASSERT_EQ(io.pageCache().getTotalPages(), 2);
    io.dropCachedJob();
    EXPECT_EQ(io.pageCache().getTotalPages(), 0);
    EXPECT_FALSE(io.isCachedPageMode());
    io.watchCancel(nullptr);
}

TEST_F(IOCommTest, QuorPageEndWithDataThenNoMoreData)
{
    giveModel(io, options, true);
    io.scanDataParser().ResetParser();
    auto pad = [](std::string s) {
        s.resize(18, ' ');
        return Bytes(s.begin(), s.end());
    };
    const Bytes quorHeader = {0x1B, 0x4E, 0x02, 0, 0, 0, 0, 0, 0, 0};
    const std::string pairs = "\nFORMAT=DOZEZO";
    const Bytes img = fill(30, 1);
    Bytes stream = Bytes{'S', 'S'} + pad("LINFO=" + std::to_string(pairs.size()) + "BYTES") +
                   Bytes(pairs.begin(), pairs.end()) + pad("BLOCK=30BYTES") + Bytes{'\n'} + img +
                   pad("NEWFILE");
    io.transfers.push_back(quorHeader + Bytes(stream.begin(), stream.begin() + 40));
    io.transfers.push_back(Bytes(stream.begin() + 40, stream.end()));
    DataBuffer out;
    ImageData attrs;
    Bytes got;
    int n = 0;
    int r = 0;
    for (int guard = 0;
         guard < 10 && (r = io.readBand(&n, &out, &attrs)) != ParseNetworkScanData::NSD_PAGE_END;
         ++guard) {
        ASSERT_NE(r, TR_READ_ERROR);
        EXPECT_FALSE(io.jobPageFollows()) << "no page end yet";
    }
    EXPECT_EQ(r, ParseNetworkScanData::NSD_PAGE_END);
    EXPECT_TRUE(io.jobPageFollows()) << "the job goes on after the page end";
    Bytes all(out.GetAllDataSize());
    out.GetAllData(all.data(), static_cast<int>(all.size()));
    EXPECT_EQ(all, img);
    EXPECT_EQ(io.readBand(&n, &out, &attrs), TR_NO_MORE_DATA);
    EXPECT_TRUE(io.jobPageFollows()) << "the end read on its own is the same page end";
    io.cancel(false);
    EXPECT_FALSE(io.jobPageFollows()) << "a cancelled page is followed by nothing";
    io.scanDataParser().ResetParser();
}

// Two Quor sessions in one process, their reads taken in turn: each
// transport decodes its own stream, and one closing its device (a cancel
// on the other handle) leaves the other's page whole.
TEST(IOCommSessions, TwoQuorStreamsReadInTurnKeepTheirOwnPages)
{
    auto pad = [](std::string s) {
        s.resize(18, ' ');
        return Bytes(s.begin(), s.end());
    };
    const Bytes quorHeader = {0x1B, 0x4E, 0x02, 0, 0, 0, 0, 0, 0, 0};
    const std::string pairs = "\nFORMAT=DOZEZO";
    auto stream = [&](const Bytes &img) {
        return Bytes{'S', 'S'} + pad("LINFO=" + std::to_string(pairs.size()) + "BYTES") +
               Bytes(pairs.begin(), pairs.end()) +
               pad("BLOCK=" + std::to_string(img.size()) + "BYTES") + Bytes{'\n'} + img +
               pad("NEWFILE");
    };
    const Bytes img[2] = {fill(300, 1), fill(500, 2)};
    for (bool secondCancelled : {false, true}) {
        SCOPED_TRACE(secondCancelled ? "the second cancelled after its first read"
                                     : "both read to the end");
        FlatFileReader options[2];
        CommandStub command[2];
        ScriptedIOComm io[2];
        for (int k = 0; k < 2; ++k) {
            io[k].setCommand(&command[k]);
            giveModel(io[k], options[k], true);
            const Bytes s = stream(img[k]);
            // The first transfer ends inside the image block: the parser
            // holds the block's state between reads.
            io[k].transfers.push_back(quorHeader + Bytes(s.begin(), s.begin() + 80));
            io[k].transfers.push_back(Bytes(s.begin() + 80, s.end()));
        }
        DataBuffer out[2];
        ImageData attrs[2];
        int last[2] = {0, 0};
        for (int step = 0; step < 10; ++step) {
            for (int k = 0; k < 2; ++k) {
                if (last[k] == ParseNetworkScanData::NSD_PAGE_END ||
                    (k == 1 && secondCancelled && step > 0))
                    continue;
                int n = 0;
                last[k] = io[k].readBand(&n, &out[k], &attrs[k]);
                ASSERT_NE(last[k], TR_READ_ERROR) << "session " << k << " step " << step;
            }
            if (step == 0 && secondCancelled)
                io[1].closeDevice();
        }
        for (int k = 0; k < (secondCancelled ? 1 : 2); ++k) {
            EXPECT_EQ(last[k], ParseNetworkScanData::NSD_PAGE_END) << "session " << k;
            Bytes got(out[k].GetAllDataSize());
            out[k].GetAllData(got.data(), static_cast<int>(got.size()));
            EXPECT_EQ(got, img[k]) << "session " << k;
        }
    }
}

// The page cache belongs to its transport: another session ending (its
// transport deleted, which clears its cache) leaves this one's pages.
TEST(IOCommSessions, PageCacheIsOwnedByItsTransport)
{
    FlatFileReader options;
    CommandStub command;
    ScriptedIOComm io;
    giveModel(io, options);
    io.setCommand(&command);
    options.SetIntOption("USB_MULTIPAGE_FLAG", 1);
    giveModel(io, options);
    options.SetIntOption("SCAN_SOURCE", 1);
    io.script(record(9) + record(0, fill(40, 1)) + record(7) + record(9) + record(0, fill(40, 2)) +
                  record(7) + record(1),
              8192);
    io.setScanSettings(settingsFromOptions(options));
    ASSERT_EQ(io.consumeScannerData(), 0);
    ASSERT_EQ(io.pageCache().getTotalPages(), 2);
    {
        ScriptedIOComm other;
        EXPECT_EQ(other.pageCache().getTotalPages(), 0) << "another session sees no pages";
        EXPECT_NE(&other.scanDataParser(), &io.scanDataParser());
    }
    EXPECT_EQ(io.pageCache().getTotalPages(), 2);
    io.pageCache().clearPages();
}

// The uncompressed paths (raw strips, a Quor scanner's tagged stream) end a
// page that goes on past its bound like the compressed one: a read error
// once more than the bound has been handed out, and a next page that counts
// from zero again.
TEST_F(IOCommTest, UncompressedPageThatNeverEndsIsCut)
{
    options.SetIntOption("PIXELS_PER_LINE", 8);
    options.SetIntOption("SCANHEIGHT", 8);
    options.SetIntOption("COLORDEPTH", 1);
    const size_t limit = IOComm::PAGE_LIMIT_FACTOR * 64 + IOComm::PAGE_LIMIT_SLACK;
    command.setStripSize(10);
    command.setStripMin(2);
    auto pad = [](std::string t) {
        t.resize(18, ' ');
        return Bytes(t.begin(), t.end());
    };
    const Bytes quorHeader = {0x1B, 0x4E, 0x02, 0, 0, 0, 0, 0, 0, 0};
    const std::string pairs = "\nFORMAT=PXM&WIDTH=8&HEIGHT=8";
    const Bytes piece = fill(8000, 5);
    struct Case {
        const char *name;
        bool quor;
        size_t pieces;  // sent before the page ends
        int end;        // what ends the read
    } cases[] = {
        {"raw strips, endless", false, limit / 8000 + 20, TR_READ_ERROR},
        {"quor stream, endless", true, limit / 8000 + 20, TR_READ_ERROR},
        {"raw strips, a page just inside", false, limit / 8000, 1},
        {"raw strips, the next page inside too", false, limit / 8000, 1},
        {"quor stream, a page just inside", true, limit / 8000, TR_NO_MORE_DATA},
        {"raw strips, endless, page starts in between", false, limit / 8000 + 20, TR_READ_ERROR},
    };
    // What the session goes on reading after: parser and record results that
    // do not end the page.
    auto goesOn = [](int r) {
        return r == TR_SUCCESS || r == ParseNetworkScanData::NSD_INFO_DONE ||
               r == ParseNetworkScanData::NSD_TOKEN_DONE || r == 7 || r == 8 || r == 9;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        io.transfers.clear();
        giveModel(io, options, c.quor);
        io.scanDataParser().ResetParser();
        if (c.quor)
            io.transfers.push_back(quorHeader + Bytes{'S', 'S'} +
                                   pad("LINFO=" + std::to_string(pairs.size()) + "BYTES") +
                                   Bytes(pairs.begin(), pairs.end()));
        const bool starts = strstr(c.name, "page starts") != nullptr;
        for (size_t i = 0; i < c.pieces; ++i) {
            if (starts)
                io.transfers.push_back(record(9));
            io.transfers.push_back(c.quor
                                       ? quorHeader + pad("BLOCK=8000BYTES") + Bytes{'\n'} + piece
                                       : record(0, piece));
        }
        io.transfers.push_back(c.quor ? quorHeader + pad("NEWFILE") : record(1));
        DataBuffer out;
        ImageData attrs;
        int n = 0;
        int r = 0;
        size_t total = 0;
        for (int guard = 0; guard < 100000; ++guard) {
            n = 0;
            r = io.readBand(&n, &out, &attrs);
            total += static_cast<size_t>(n);
            out.Reset();
            if (!goesOn(r))
                break;
        }
        EXPECT_EQ(c.end, r);
        EXPECT_LE(total, limit + 8192);
        if (c.end == TR_READ_ERROR) {
            EXPECT_GT(io.transfers.size(), 10u) << "the rest of the page stays unread";
        }
    }
    giveModel(io, options, false);
    io.scanDataParser().ResetParser();
}

TEST_F(IOCommTest, PlainScanDataLosesItsRecordHeaders)
{
    command.setStripSize(10);
    command.setStripMin(2);
    const Bytes a = fill(100, 1), b = fill(9000, 2);
    io.script(record(0, a) + record(0, b), 4000);
    io.transfers.push_back(
        record(9, Bytes{1, 8, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
    io.transfers.push_back(record(1));
    DataBuffer out;
    ImageData attrs;
    int n = 0;
    int total = 0;
    int r;
    while ((r = io.readBand(&n, &out, &attrs)) == TR_SUCCESS)
        total += n;
    EXPECT_EQ(r, 9);  // the page start record
    EXPECT_EQ(attrs.GetInterleaveWidth(), 8);
    EXPECT_EQ(attrs.GetInterleaveHeight(), 4);
    EXPECT_EQ(attrs.GetInterleaveTrim(), 3);
    EXPECT_EQ(io.readBand(&n, &out, &attrs), 1);  // job end
    Bytes all(out.GetAllDataSize());
    out.GetAllData(all.data(), static_cast<int>(all.size()));
    EXPECT_EQ(total, static_cast<int>(all.size()));
    EXPECT_EQ(all, a + b);
}

TEST_F(IOCommTest, CommandRepliesAreMatchedByIdWithThreeAttempts)
{
    ReplyStub reply;
    struct Case {
        std::vector<Bytes> replies;
        int expected;
    } cases[] = {
        {{{0x1B, 0x53, 1}}, TR_SUCCESS},
        {{{0x1B, 0x53, 7}, {0x1B, 0x53, 1}}, TR_SUCCESS},
        {{{0x1B, 0x53, 7}, {0x1B, 0x53, 4}, {0x1B, 0x53, 5}, {0x1B, 0x53, 1}},
         5},                  // last mismatching id
        {{}, TR_READ_ERROR},  // no answer at all
    };
    for (const Case &c : cases) {
        io.transfers.assign(c.replies.begin(), c.replies.end());
        EXPECT_EQ(io.writeCommand(CMD_STATUS, &reply), c.expected);
    }
    io.transfers.clear();
    io.transfers.push_back({0x1B, 0x53, 9});
    EXPECT_EQ(io.writeCommand(CMD_ABORT, &reply), TR_SUCCESS);  // no reply awaited
    EXPECT_EQ(io.transfers.size(), 1u);
    io.setCommand(nullptr);
    EXPECT_EQ(io.writeCommand(CMD_STATUS, &reply), TR_MISSING_ARGUMENT);
}

// A Quor reply: 10-byte header naming the payload length, then the JSON
// payload, in the same transfer or in the following ones.
TEST_F(IOCommTest, QuorReplyPayloadIsGatheredAcrossTransfers)
{
    giveModel(io, options, true);
    const std::string json = "{\"status\":42}";
    auto header = [](unsigned length) {
        return Bytes{0x1B,
                     0x4E,
                     0x04,
                     0x00,
                     static_cast<unsigned char>(length & 0xFF),
                     static_cast<unsigned char>((length >> 8) & 0xFF),
                     static_cast<unsigned char>((length >> 16) & 0xFF),
                     static_cast<unsigned char>(length >> 24),
                     0x00,
                     0x00};
    };
    const Bytes payload(json.begin(), json.end());
    struct Case {
        const char *name;
        std::vector<Bytes> transfers;
        int expected;
        bool parsed;
        size_t left;  // transfers not read
    } cases[] = {
        {"one transfer", {header(payload.size()) + payload}, TR_SUCCESS, true, 0},
        {"payload behind",
         {header(payload.size()), Bytes(payload.begin(), payload.begin() + 3),
          Bytes(payload.begin() + 3, payload.begin() + 8),
          Bytes(payload.begin() + 8, payload.end())},
         TR_SUCCESS,
         true,
         0},
        {"split header transfer",
         {header(payload.size()) + Bytes(payload.begin(), payload.begin() + 5),
          Bytes(payload.begin() + 5, payload.end())},
         TR_SUCCESS,
         true,
         0},
        {"payload cut short",
         {header(payload.size()), Bytes(payload.begin(), payload.begin() + 4)},
         TR_READ_ERROR,
         false,
         0},
        {"payload past the limit",
         {header(16 * 1024 * 1024 + 1), payload},
         TR_READ_ERROR,
         false,
         1},
    };
    for (const Case &c : cases) {
        CResponseQuor reply;
        io.transfers.assign(c.transfers.begin(), c.transfers.end());
        EXPECT_EQ(io.writeCommand(CMD_STATUS, &reply), c.expected) << c.name;
        int status = 0;
        EXPECT_EQ(reply.getJsonInt("status", &status) == QJ_OK, c.parsed) << c.name;
        if (c.parsed) {
            EXPECT_EQ(status, 42) << c.name;
        }
        EXPECT_EQ(io.transfers.size(), c.left) << c.name;
    }
    giveModel(io, options, false);
}

TEST(IOCommDevice, SelectionAndClosedDevice)
{
    IOComm io(new UsbWrapper(kNoLibrary, 1));
    EXPECT_EQ(io.setDevice(nullptr), TR_MISSING_ARGUMENT);
    char *name = new char[32];
    strcpy(name, "libusb:003:017");
    EXPECT_EQ(io.setDevice(name), TR_SUCCESS);
    EXPECT_STREQ(io.getBusName(), "003");
    EXPECT_STREQ(io.getDevName(), "017");
    EXPECT_EQ(io.openDevice(), TR_DEVICE_NOT_PRESENT);
    unsigned char byte = 0;
    int n = 1;
    EXPECT_EQ(io.Write(&byte, 1), TR_DEVICE_NOT_OPEN);
    EXPECT_EQ(io.Read(&byte, &n), TR_DEVICE_NOT_OPEN);
    EXPECT_EQ(io.closeDevice(), TR_SUCCESS);
    char **names = nullptr;
    int count = -1;
    EXPECT_EQ(io.getScanners(&names, &count, nullptr), TR_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(names, nullptr);
}

}  // namespace
