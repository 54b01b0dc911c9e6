// SPDX-License-Identifier: GPL-2.0-or-later
// Scan path benchmark: one compressed 600-dpi Letter colour page read through
// the SANE entry points (sane_tessel_open, sane_tessel_start, then
// sane_tessel_read with 32 KiB buffers until end of file), next to the Dozezo
// decoder alone on the same bands, side by side in one run. The page comes
// from an in-process device that already holds the coded page (no device or
// simulator cost) through the USB transport's own page stream and hand-out;
// the difference is the stream's thread and queue, the session, the decode
// loop's copies, the image stages and the copies to the caller.
//
// Usage: scanpath_bench [repetitions] [quality]
//        scanpath_bench --rss FILE     (one read of the chunk stream in FILE;
//                                       prints the peak resident set size)
#include "backend/SaneInterface.h"
#include "backend/ScanLib.h"
#include "backend/image/DataBuffer.h"
#include "backend/image/DecompDozezo.h"
#include "backend/transport/IOComm.h"
#include "tests/backend/ScriptedTransport.h"

#include <sane/sane.h>
#include <sys/resource.h>
#include <unistd.h>

#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
SANE_Status sane_tessel_init(SANE_Int *version_code, SANE_Auth_Callback authorize);
void sane_tessel_exit(void);
SANE_Status sane_tessel_open(SANE_String_Const name, SANE_Handle *h);
void sane_tessel_close(SANE_Handle h);
SANE_Status sane_tessel_get_parameters(SANE_Handle h, SANE_Parameters *p);
SANE_Status sane_tessel_start(SANE_Handle h);
SANE_Status sane_tessel_read(SANE_Handle h, SANE_Byte *buf, SANE_Int max_length, SANE_Int *length);
void sane_tessel_cancel(SANE_Handle h);
}

using scripted::Bytes;
using scripted::classicReply;

namespace {

const int kBand = 32;
const int kReadSize = 32 * 1024;

// The coded page every transport of this run serves.
const Bytes *g_stream = nullptr;

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

long peakRssKiB()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

void putLE(Bytes &b, unsigned v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}
void putBE32(Bytes &b, unsigned v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}

// Properties reply: one flatbed of 8.5 x 14 in with 75 to 600 dpi. After
// the version bytes and the source count (byte 6) comes the source: its type
// (1, flatbed; 0 and 2 are feeders) and its scan bar.
Bytes properties()
{
    Bytes p = {4, 0, 0, 2, 0, 0, 1, 1, 0};
    putLE(p, 0, 4);
    putLE(p, 10200, 4);
    putLE(p, 16800, 4);
    const int dpis[] = {75, 150, 300, 600};
    p.push_back(4);
    for (int d : dpis) {
        putLE(p, d, 4);
        putLE(p, d, 4);
        p.push_back(2);
    }
    return p;
}

// The USB transport with the coded page as its device: the page's bands in
// transfers of 8 KiB, then the page end record. It streams the page as it
// streams one from a scanner (a thread of its own reads and decodes the
// bands while sane_read takes the lines).
const char *const kNoLibrary[] = {"/nonexistent/libusb-1.0.so.0"};

class PageDevice : public IOComm {
public:
    PageDevice() : IOComm(new UsbWrapper(kNoLibrary, 1)) {}
    ~PageDevice() override { stopPageStream(); }
    using IOComm::Read;
    int Read(unsigned char *buffer, int *length, long) override
    {
        static const unsigned char kPageEnd[] = {0x1B, 0x53, 0x02, 0, 2, 0, 0, 0, 1, 0};
        if (m_pos >= g_stream->size()) {
            if (m_ended || *length < static_cast<int>(sizeof(kPageEnd))) {
                *length = 0;
                return TR_READ_ERROR;
            }
            m_ended = true;
            memcpy(buffer, kPageEnd, sizeof(kPageEnd));
            *length = sizeof(kPageEnd);
            return TR_SUCCESS;
        }
        const size_t n =
            std::min({static_cast<size_t>(*length), size_t(8192), g_stream->size() - m_pos});
        memcpy(buffer, g_stream->data() + m_pos, n);
        m_pos += n;
        *length = static_cast<int>(n);
        return TR_SUCCESS;
    }
    void rewind()
    {
        m_pos = 0;
        m_ended = false;
    }

private:
    size_t m_pos = 0;
    bool m_ended = false;
};

// A scanner that answers every command and delivers the coded page through
// the USB transport's own page stream and readBand; the difference to the
// decoder alone is the stream's thread and queue, the session, the image
// stages and the copies to the caller.
class PageTransport : public scripted::Transport {
public:
    PageDevice io;
    PageTransport()
    {
        replies[1].push_back(classicReply(4));
        replies[2].push_back(classicReply(3, 0, 0, properties()));
        replies[3].push_back(classicReply(5));
        replies[4].push_back(classicReply(1));
        replies[5].push_back(classicReply(6));
        replies[0].push_back(classicReply(15));
        replies[6].push_back(classicReply(7));
        results[9] = TR_READ_ERROR;
    }
    ~PageTransport() override { io.stopPageStream(); }
    void setModel(const ScannerModel &model, ConfigReader *store) override
    {
        scripted::Transport::setModel(model, store);
        io.setModel(model, store);
    }
    int setCommand(ICommand *c) override
    {
        command = c;
        return io.setCommand(c);
    }
    // The page is read from its beginning at every start.
    int start(const ScanSettings &settings) override
    {
        scripted::Transport::start(settings);
        io.rewind();
        return io.start(settings);
    }
    int readBand(int *length, DataBuffer *out, ImageData *attrs) override
    {
        return io.readBand(length, out, attrs);
    }
};

ICommunication *makeTransport(const char *, void *, TransportIdentity *identity)
{
    PageTransport *t = new PageTransport();
    t->identify(identity);
    return t;
}

// Page-like colour image: text lines of dark strokes on a light background,
// a photo-like gradient block, noise.
std::vector<unsigned char> makePage(int width, int height)
{
    std::vector<unsigned char> img(static_cast<size_t>(width) * height * 3);
    unsigned s = 12345;
    for (int y = 0; y < height; ++y) {
        const bool textLine = (y / 60) % 2 == 0 && y % 60 < 40;
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                s = s * 1103515245u + 12345u;
                int v = 235;
                if (x > width * 3 / 5 && y > height * 3 / 5 && y < height * 9 / 10)
                    v = 40 + ((x - width * 3 / 5) * 150 / (width * 2 / 5) + y / 20 + c * 30) % 180;
                else if (textLine && ((x / 7) % 5 != 0) && ((x * 13 + y * 7) % 23 < 9))
                    v = 30;
                v += static_cast<int>((s >> 16) % 5) - 2;
                img[(static_cast<size_t>(y) * width + x) * 3 + c] =
                    static_cast<unsigned char>(std::min(255, std::max(0, v)));
            }
        }
    }
    return img;
}

// One band coded with the standard tables, entropy-coded segment only.
Bytes codeBand(const unsigned char *rows, int width, int h, int quality)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = width;
    cinfo.image_height = h;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = FALSE;
    for (int i = 0; i < cinfo.num_components; ++i)
        cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char *>(rows + static_cast<size_t>(cinfo.next_scanline) *
                                                              width * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes jpg(mem, mem + size);
    jpeg_destroy_compress(&cinfo);
    free(mem);
    size_t i = 2;
    while (i + 4 <= jpg.size()) {
        size_t len = (static_cast<size_t>(jpg[i + 2]) << 8) | jpg[i + 3];
        if (jpg[i + 1] == 0xDA)
            return Bytes(jpg.begin() + i + 2 + len, jpg.end() - 2);
        i += 2 + len;
    }
    return Bytes();
}

// The page as the scanner sends it: chunks of a 16-byte big-endian header
// (chunk size, height, width, quality) and the coded band.
Bytes makeStream(int width, int height, int quality)
{
    auto page = makePage(width, height);
    Bytes stream;
    for (int y = 0; y < height; y += kBand) {
        int h = std::min(kBand, height - y);
        Bytes coded = codeBand(page.data() + static_cast<size_t>(y) * width * 3, width, h, quality);
        putBE32(stream, static_cast<unsigned>(coded.size() + 16));
        putBE32(stream, static_cast<unsigned>(h));
        putBE32(stream, static_cast<unsigned>(width));
        putBE32(stream, static_cast<unsigned>(quality));
        stream.insert(stream.end(), coded.begin(), coded.end());
    }
    return stream;
}

struct Setup {
    std::string dir;
    int quality;
    Setup(int q) : quality(q)
    {
        char tmpl[] = "/tmp/tessel-bench-XXXXXX";
        const char *made = mkdtemp(tmpl);
        if (made == nullptr) {
            perror("mkdtemp");
            exit(1);
        }
        dir = made;
        std::ofstream(dir + "/tessel.conf")
            << "usb 0x1234 0x5678 " << dir << "/model.cfg Bench_Model 0\n";
        std::ofstream(dir + "/model.cfg")
            << "[INTEGERS]\nCOMMANDVERSION=401\nBOXKIND=0\nCURRENTDPI=600\nCOLORDEPTH=2\n"
               "COMPRESSION=1\nCOMPRESSIONTECH=0\nCOMPRESSIONLEVEL="
            << q
            << "\nBGRTORGB=0\nFLATBEDSIDEFLIP=0\nADFSIDEFLIP=0\nCOLORCORRECT=0\nPREVIEW=0\n"
               "READ_STATUS_DISPLAY_FLAG=0\nADFPREVIEW=0\n"
               "[DOUBLES]\nCURRENTTLX=0\nCURRENTTLY=0\nCURRENTBRX=215.9\nCURRENTBRY=279.4\n"
               "FLATBEDWIDTHLIMIT=8.5\nFLATBEDHEIGHTLIMIT=14\n"
               "[STRINGS]\nUSERNAME=bench\nPROFILENAME=Scan\nTEMPDIRECTORY=/tmp\n";
        setenv("SANE_CONFIG_DIR", dir.c_str(), 1);
        unsetenv("SCAN_ENABLE_DEMON");
        unsetenv("DISPLAY");
        ScanLib::OverrideBackendName("tessel");
        ScanLib::SetTransportFactory(makeTransport);
        SANE_Int version = 0;
        sane_tessel_init(&version, nullptr);
    }
    ~Setup()
    {
        sane_tessel_exit();
        unlink((dir + "/tessel.conf").c_str());
        unlink((dir + "/model.cfg").c_str());
        rmdir(dir.c_str());
    }
};

SANE_Handle openScanner(int quality, SANE_Parameters *p)
{
    SANE_Handle h = nullptr;
    if (sane_tessel_open("libusb/001/004", &h) != SANE_STATUS_GOOD || h == nullptr) {
        fprintf(stderr, "sane_tessel_open failed\n");
        exit(1);
    }
    // The page geometry and codec of the bench page, whatever the
    // properties reply changed.
    ScanLib *s = SessionOf(h);
    s->SetIntValue("CURRENTDPI", 600);
    s->SetIntValue("COLORDEPTH", 2);
    s->SetIntValue("COMPRESSION", 1);
    s->SetIntValue("COMPRESSIONTECH", 0);
    s->SetIntValue("COMPRESSIONLEVEL", quality);
    s->SetDoubleValue("CURRENTTLX", 0);
    s->SetDoubleValue("CURRENTTLY", 0);
    s->SetDoubleValue("CURRENTBRX", 215.9);
    s->SetDoubleValue("CURRENTBRY", 279.4);
    if (sane_tessel_get_parameters(h, p) != SANE_STATUS_GOOD) {
        fprintf(stderr, "sane_tessel_get_parameters failed\n");
        exit(1);
    }
    return h;
}

// One page through sane_tessel_start / sane_tessel_read; returns the bytes
// read, and a copy of them in page when given.
double g_startSeconds = 0;  // time spent in sane_tessel_start by the last readPage

long long readPage(SANE_Handle h, std::vector<unsigned char> *page)
{
    const auto started = std::chrono::steady_clock::now();
    SANE_Status st = sane_tessel_start(h);
    g_startSeconds = seconds(started, std::chrono::steady_clock::now());
    if (st != SANE_STATUS_GOOD) {
        fprintf(stderr, "sane_tessel_start: %d\n", st);
        exit(1);
    }
    static unsigned char buf[kReadSize];
    long long total = 0;
    for (;;) {
        SANE_Int len = 0;
        st = sane_tessel_read(h, buf, kReadSize, &len);
        if (len > 0) {
            if (page != nullptr)
                page->insert(page->end(), buf, buf + len);
            total += len;
        }
        if (st == SANE_STATUS_EOF)
            break;
        if (st != SANE_STATUS_GOOD) {
            fprintf(stderr, "sane_tessel_read: %d\n", st);
            exit(1);
        }
    }
    sane_tessel_cancel(h);
    return total;
}

// The decoder alone over the same bands: Dozezo on each band's coded data,
// the visible part of each line copied out.
long long decodeAlone(const SANE_Parameters &p, std::vector<unsigned char> &band,
                      std::vector<unsigned char> *page)
{
    Dozezo dz(1);
    long long total = 0;
    size_t pos = 0;
    while (pos + 16 <= g_stream->size()) {
        const unsigned char *chunk = g_stream->data() + pos;
        const unsigned size = CDecompDozezo::GetChunkSize(chunk);
        const int h = static_cast<int>(CDecompDozezo::GetChunkHeight(chunk));
        const int w = static_cast<int>(CDecompDozezo::GetChunkWidth(chunk));
        const int w8 = (w + 7) / 8 * 8, h8 = (h + 7) / 8 * 8;
        dz.QualityFactor(static_cast<int>(CDecompDozezo::GetChunkQualityFactor(chunk)));
        int produced = 0, consumed = 0;
        int rc = dz.DecompressThreePlanes(const_cast<unsigned char *>(chunk + 16),
                                          static_cast<int>(size - 16), band.data(), w8, h8,
                                          &produced, &consumed);
        if (rc != 0) {
            fprintf(stderr, "decoder failed at offset %zu: %d\n", pos, rc);
            exit(1);
        }
        if (page != nullptr)
            for (int i = 0; i < h; ++i) {
                const unsigned char *line = band.data() + static_cast<size_t>(i) * w8 * 3;
                page->insert(page->end(), line, line + p.bytes_per_line);
            }
        total += static_cast<long long>(w) * h * 3;
        pos += size;
    }
    return total;
}

int rssMode(const char *file)
{
    std::ifstream in(file, std::ios::binary);
    static Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (stream.empty()) {
        fprintf(stderr, "empty stream file %s\n", file);
        return 1;
    }
    g_stream = &stream;
    const long before = peakRssKiB();
    Setup setup(80);
    SANE_Parameters p;
    SANE_Handle h = openScanner(80, &p);
    long long bytes = readPage(h, nullptr);
    sane_tessel_close(h);
    printf("rss_kib=%ld before_scan_kib=%ld decoded=%lld compressed=%zu\n", peakRssKiB(), before,
           bytes, stream.size());
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && strcmp(argv[1], "--rss") == 0)
        return rssMode(argv[2]);
    int reps = argc > 1 ? atoi(argv[1]) : 3;
    int quality = argc > 2 ? atoi(argv[2]) : 80;
    if (reps < 1)
        reps = 1;

    Setup setup(quality);
    SANE_Parameters p;
    SANE_Handle h = openScanner(quality, &p);
    Bytes stream = makeStream(p.pixels_per_line, p.lines, quality);
    g_stream = &stream;
    std::vector<unsigned char> area(static_cast<size_t>(p.pixels_per_line + 8) * (kBand + 8) * 3);

    // Both paths must give the same page before their speed means anything.
    std::vector<unsigned char> viaSane, alone;
    viaSane.reserve(static_cast<size_t>(p.bytes_per_line) * p.lines);
    alone.reserve(viaSane.capacity());
    // The first page of a session also pays for new page memory; the
    // repetitions below reuse it, as the following pages of a job do.
    const auto firstStart = std::chrono::steady_clock::now();
    readPage(h, nullptr);
    const double firstPage = seconds(firstStart, std::chrono::steady_clock::now());
    readPage(h, &viaSane);
    decodeAlone(p, area, &alone);
    const bool same = viaSane == alone;
    if (!same) {
        size_t i = 0;
        while (i < viaSane.size() && i < alone.size() && viaSane[i] == alone[i])
            ++i;
        ScanLib *s = SessionOf(h);
        fprintf(stderr,
                "pages differ: SANE %zu bytes, decoder %zu bytes, first difference at byte %zu "
                "(parameters %dx%d, %d bytes per line; store %dx%d, %d bytes per line)\n",
                viaSane.size(), alone.size(), i, p.pixels_per_line, p.lines, p.bytes_per_line,
                s->GetIntValue("PIXELS_PER_LINE"), s->GetIntValue("LINES"),
                s->GetIntValue("BYTES_PER_LINE"));
    }

    double bestSane = 1e9, bestAlone = 1e9, bestStart = 0;
    long long bytes = 0;
    for (int r = 0; r < reps; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        bytes = readPage(h, nullptr);
        auto t1 = std::chrono::steady_clock::now();
        if (seconds(t0, t1) < bestSane) {
            bestSane = seconds(t0, t1);
            bestStart = g_startSeconds;
        }
        t0 = std::chrono::steady_clock::now();
        decodeAlone(p, area, nullptr);
        t1 = std::chrono::steady_clock::now();
        bestAlone = std::min(bestAlone, seconds(t0, t1));
    }
    sane_tessel_close(h);

    const double mpix = static_cast<double>(p.pixels_per_line) * p.lines / 1e6;
    printf("| scan path colour q%-3d %dx%d | %6.1f MB coded | SANE read %7.1f Mpx/s | decoder "
           "alone %7.1f Mpx/s "
           "| overhead %.2fx | %s, %lld bytes, start %.0f ms + reads %.0f ms, decoder alone %.0f "
           "ms, first page %.0f ms |\n",
           quality, p.pixels_per_line, p.lines, stream.size() / 1e6, mpix / bestSane,
           mpix / bestAlone, bestSane / bestAlone, same ? "same page" : "PAGES DIFFER", bytes,
           bestStart * 1e3, (bestSane - bestStart) * 1e3, bestAlone * 1e3, firstPage * 1e3);
    if (argc > 3) {
        // Keep the chunk stream for a separate memory measurement.
        std::ofstream(argv[3], std::ios::binary)
            .write(reinterpret_cast<const char *>(stream.data()),
                   static_cast<std::streamsize>(stream.size()));
    }
    return same ? 0 : 2;
}
