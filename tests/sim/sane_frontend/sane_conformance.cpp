// SPDX-License-Identifier: GPL-2.0-or-later
// sane-conformance LIBRARY [--device NAME]... [--no-scan] [--one-byte-limit N]
//                  [--chunks N,N,...] [--pair NAME NAME] [--stall NAME]
//                  [--poll-stall NAME] [--polled NAME NAME MODE SOURCE PAGES]
//                  [--area TLX,TLY,BRX,BRY] [--save DIR]
//
// Loads LIBRARY with dlopen and binds the sane_tessel_* entry points with
// dlsym, as SANE's dll meta-backend does; then, for each device the backend
// lists (or each NAME given), checks the option descriptors and values, SET
// and GET on active and inactive options, and scans one small page with reads
// of several sizes. With --pair, instead: the two devices open at once, each
// with its own settings, scan what each scans when open alone: one after the
// other, at once with their reads taken in turn, at once from a thread each,
// and while the other is cancelled in the middle of its page. With --stall,
// instead: the device is one that stops sending inside the page; blocking
// reads must keep coming back (GOOD, 0 bytes) within a second, as front ends
// that look at their Stop button between reads need, and a cancel from
// another thread must end the scan within a second. With --poll-stall, the
// same page read as saned and xsane read it: non-blocking, each read after
// poll() on the select descriptor; reads answer at once, and the cancel from
// another thread wakes the poll and ends the scan within a second. With
// --polled, instead: a job of PAGES pages in MODE from SOURCE, read with
// blocking reads from the first device and poll-driven, non-blocking reads
// from the second (the same model, or the same device again), must give the
// same bytes page by page; with --area (millimetres), of that part of the
// page (which must then be smaller than the whole); a first NAME "-" reads
// the job poll-driven only, and --save DIR writes the poll-driven pages
// there (p1.pnm, ...) and the blocking ones (b1.pnm, ...). Every blocking
// page ends with one more read, which must stay at its end: the next page
// belongs to the next start. Prints one line per fault; exit status 1 when
// any.

#include <dlfcn.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/backend/SaneConformance.h"

namespace {

template <typename F>
bool bind(void *lib, const char *op, F &fn)
{
    std::string name = std::string("sane_tessel_") + op;
    fn = reinterpret_cast<F>(dlsym(lib, name.c_str()));
    if (fn == nullptr)
        fprintf(stderr, "missing entry point %s\n", name.c_str());
    return fn != nullptr;
}

// The first entry of a string option's list that is also in `wanted`.
void setString(const conformance::Api &api, SANE_Handle h, const char *option,
               const std::vector<std::string> &wanted)
{
    int n = conformance::findOption(api, h, option);
    if (n < 0)
        return;
    const SANE_Option_Descriptor *d = api.get_option_descriptor(h, n);
    if (d == nullptr || !conformance::active(d))
        return;
    for (const std::string &w : wanted)
        for (const std::string &entry : conformance::stringList(d))
            if (entry == w) {
                conformance::Value v(d->size);
                v.setText(w);
                api.control_option(h, n, SANE_ACTION_SET_VALUE, v.data(), nullptr);
                return;
            }
}

// The lowest resolution the option offers.
void setLowestResolution(const conformance::Api &api, SANE_Handle h)
{
    int n = conformance::findOption(api, h, "scan-resolution");
    if (n < 0)
        return;
    const SANE_Option_Descriptor *d = api.get_option_descriptor(h, n);
    std::vector<SANE_Word> words = conformance::wordList(d);
    if (words.empty())
        return;
    SANE_Word low = *std::min_element(words.begin(), words.end());
    api.control_option(h, n, SANE_ACTION_SET_VALUE, &low, nullptr);
}

// Settings for one handle of the two-handle check.
struct Settings {
    std::string mode;
};

void applySettings(const conformance::Api &api, SANE_Handle h, const Settings &set)
{
    setString(api, h, "source", {"Flatbed", "flatbed", "Single Page"});
    setString(api, h, "mode", {set.mode});
    setLowestResolution(api, h);
    setString(api, h, "original-size", {"Business Card", "3x5 Photo", "A6", "Letter"});
}

std::vector<std::string> optionLists(const conformance::Api &api, SANE_Handle h)
{
    std::vector<std::string> out;
    for (int i = 1; i < conformance::kOptionCount; ++i) {
        const SANE_Option_Descriptor *d = api.get_option_descriptor(h, i);
        std::string line = d != nullptr && d->name != nullptr ? d->name : "?";
        if (d != nullptr) {
            for (const std::string &t : conformance::stringList(d))
                line += "|" + t;
            for (SANE_Word w : conformance::wordList(d))
                line += "|" + std::to_string(w);
            line += conformance::active(d) ? "|active" : "|inactive";
        }
        out.push_back(line);
    }
    return out;
}

// Reads one piece of a running scan into s; false once the page has ended
// (s.end says how).
bool readPiece(const conformance::Api &api, SANE_Handle h, int chunk, conformance::Scan &s,
               conformance::Report &r)
{
    std::vector<unsigned char> buf(static_cast<size_t>(chunk));
    SANE_Int len = 0;
    SANE_Status st = api.read(h, buf.data(), chunk, &len);
    if (st != SANE_STATUS_GOOD) {
        s.end = st;
        return false;
    }
    if (len < 0 || len > chunk) {
        r.fail("read(%d) gives length %d", chunk, len);
        s.end = SANE_STATUS_INVAL;
        return false;
    }
    s.bytes.insert(s.bytes.end(), buf.begin(), buf.begin() + len);
    return true;
}

// Starts a scan on the handle: false (and a fault) when it does not start.
bool startScan(const conformance::Api &api, SANE_Handle h, conformance::Scan &s,
               conformance::Report &r)
{
    s.start = api.start(h);
    if (s.start != SANE_STATUS_GOOD) {
        r.fail("start gives %d", s.start);
        return false;
    }
    if (api.get_parameters(h, &s.after) != SANE_STATUS_GOOD)
        r.fail("get_parameters after start fails");
    return true;
}

void compareWithAlone(const conformance::Scan &s, const conformance::Scan &alone,
                      conformance::Report &r)
{
    if (s.end != SANE_STATUS_EOF || !conformance::sameParameters(s.after, alone.after) ||
        s.bytes != alone.bytes)
        r.fail("scan ends with %d and gives %d x %d (%zu bytes) against %d x %d (%zu bytes) alone",
               s.end, s.after.pixels_per_line, s.after.lines, s.bytes.size(),
               alone.after.pixels_per_line, alone.after.lines, alone.bytes.size());
}

// Both handles scan at once, their reads taken in turn by one thread (a
// front end with two scanners, saned serving two clients). The first handle
// reads 4093 bytes at a time, the second 65536, so that their reads fall at
// every place of each other's pages. With cancelFirst, the first handle is
// cancelled after its first reads while the second goes on: the second
// still gives its whole page, and the first then scans its page again.
void scanInTurn(const conformance::Api &api, SANE_Handle h[2], const conformance::Scan alone[2],
                const std::string names[2], bool cancelFirst, conformance::Report &r)
{
    const int chunk[2] = {4093, 65536};
    conformance::Scan s[2];
    for (int k = 0; k < 2; ++k) {
        r.context = names[k] + (cancelFirst ? " [other cancelled]" : " [reads in turn]");
        if (!startScan(api, h[k], s[k], r))
            return;
    }
    bool running[2] = {true, true};
    for (int turn = 0; running[0] || running[1]; ++turn) {
        for (int k = 0; k < 2; ++k) {
            if (!running[k])
                continue;
            r.context = names[k] + (cancelFirst ? " [other cancelled]" : " [reads in turn]");
            running[k] = readPiece(api, h[k], chunk[k], s[k], r);
            if (k == 0 && cancelFirst && turn == 3 && running[0]) {
                api.cancel(h[0]);
                running[0] = false;
                s[0].end = SANE_STATUS_CANCELLED;
            }
        }
        if (turn > 50000000) {
            r.fail("the pages never end");
            return;
        }
    }
    for (int k = 0; k < 2; ++k) {
        if (cancelFirst && k == 0)
            continue;
        r.context = names[k] + (cancelFirst ? " [other cancelled]" : " [reads in turn]");
        api.cancel(h[k]);
        compareWithAlone(s[k], alone[k], r);
    }
    if (cancelFirst) {
        r.context = names[0] + " [scan after its cancel]";
        conformance::Scan again = conformance::scanPage(api, h[0], 65536, r);
        api.cancel(h[0]);
        compareWithAlone(again, alone[0], r);
    }
}

// Both handles scan at once from a thread each.
void scanInThreads(const conformance::Api &api, SANE_Handle h[2], const conformance::Scan alone[2],
                   const std::string names[2], conformance::Report &r)
{
    conformance::Report own[2];
    conformance::Scan s[2];
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; ++k) {
        own[k].context = names[k] + " [a thread each]";
        threads.emplace_back([&, k] {
            s[k] = conformance::scanPage(api, h[k], k == 0 ? 8191 : 65536, own[k]);
            api.cancel(h[k]);
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (int k = 0; k < 2; ++k) {
        r.faults.insert(r.faults.end(), own[k].faults.begin(), own[k].faults.end());
        r.context = names[k] + " [a thread each]";
        compareWithAlone(s[k], alone[k], r);
    }
}

// Two devices open at once, each with its own settings: each scans the same
// image as when it is open alone, one after the other, at once (reads taken
// in turn, or a thread each, or beside the other's cancel); its descriptors
// stay its own, and closing one leaves the other scanning.
void checkPair(const conformance::Api &api, const std::string &a, const std::string &b,
               conformance::Report &r)
{
    const Settings settings[2] = {{"8-bit Grayscale"}, {"24-bit Color"}};
    const std::string names[2] = {a, b};
    conformance::Scan alone[2];
    std::vector<std::string> lists[2];
    for (int k = 0; k < 2; ++k) {
        r.context = names[k] + " [alone]";
        SANE_Handle h = nullptr;
        if (api.open(names[k].c_str(), &h) != SANE_STATUS_GOOD) {
            r.fail("open fails");
            return;
        }
        applySettings(api, h, settings[k]);
        lists[k] = optionLists(api, h);
        alone[k] = conformance::scanPage(api, h, 65536, r);
        api.cancel(h);
        api.close(h);
        if (alone[k].end != SANE_STATUS_EOF || alone[k].bytes.empty())
            r.fail("scan alone: start %d end %d, %zu bytes", alone[k].start, alone[k].end,
                   alone[k].bytes.size());
    }
    printf("pair %s: %d x %d, %d bytes per line; %s: %d x %d, %d bytes per line\n", a.c_str(),
           alone[0].after.pixels_per_line, alone[0].after.lines, alone[0].after.bytes_per_line,
           b.c_str(), alone[1].after.pixels_per_line, alone[1].after.lines,
           alone[1].after.bytes_per_line);

    r.context = "pair";
    SANE_Handle h[2] = {nullptr, nullptr};
    if (api.open(a.c_str(), &h[0]) != SANE_STATUS_GOOD ||
        api.open(b.c_str(), &h[1]) != SANE_STATUS_GOOD) {
        r.fail("the two devices cannot be open at once");
        for (SANE_Handle x : h)
            if (x != nullptr)
                api.close(x);
        return;
    }
    // Settings made after both are open, the first one's last.
    applySettings(api, h[1], settings[1]);
    applySettings(api, h[0], settings[0]);
    for (int k = 0; k < 2; ++k)
        if (optionLists(api, h[k]) != lists[k])
            r.fail("%s: other option lists than when open alone", names[k].c_str());
    for (int k = 0; k < 2; ++k) {
        r.context = names[k] + " [both open]";
        conformance::Scan s = conformance::scanPage(api, h[k], 65536, r);
        api.cancel(h[k]);
        if (!conformance::sameParameters(s.after, alone[k].after) || s.bytes != alone[k].bytes)
            r.fail("scan gives %d x %d (%zu bytes) against %d x %d (%zu bytes) alone",
                   s.after.pixels_per_line, s.after.lines, s.bytes.size(),
                   alone[k].after.pixels_per_line, alone[k].after.lines, alone[k].bytes.size());
    }
    scanInTurn(api, h, alone, names, false, r);
    scanInTurn(api, h, alone, names, true, r);
    scanInThreads(api, h, alone, names, r);
    api.close(h[0]);
    r.context = b + " [after closing " + a + "]";
    conformance::Scan s = conformance::scanPage(api, h[1], 65536, r);
    api.cancel(h[1]);
    if (!conformance::sameParameters(s.after, alone[1].after) || s.bytes != alone[1].bytes)
        r.fail("scan gives %zu bytes against %zu alone", s.bytes.size(), alone[1].bytes.size());
    if (optionLists(api, h[1]) != lists[1])
        r.fail("other option lists than when open alone");
    api.close(h[1]);
}

// The milliseconds since t.
long msSince(std::chrono::steady_clock::time_point t)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
            .count());
}

// Waits for the select descriptor: true when it is readable, false when
// waitMs passed first (a signal interrupting the wait counts as a pass).
bool awaitFd(int fd, int waitMs)
{
    struct pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, waitMs) == 1 && (p.revents & POLLIN) != 0;
}

// A scan on a device that stops sending inside the page (see --stall and
// --poll-stall).
void checkStall(const conformance::Api &api, const std::string &name, bool polled,
                conformance::Report &r)
{
    r.context = name + (polled ? " (stalled page, polled)" : " (stalled page)");
    SANE_Handle h = nullptr;
    SANE_Status st = api.open(name.c_str(), &h);
    if (st != SANE_STATUS_GOOD || h == nullptr) {
        r.fail("open gives %d", st);
        return;
    }
    setString(api, h, "source", {"Flatbed", "flatbed"});
    setString(api, h, "mode", {"8-bit Grayscale"});
    setString(api, h, "original-size", {"Letter", "A4"});
    setLowestResolution(api, h);
    st = api.start(h);
    if (st != SANE_STATUS_GOOD) {
        r.fail("start gives %d", st);
        api.close(h);
        return;
    }
    const long kBound = 1000;  // ms a front end may wait for a read to come back
    SANE_Int fd = -1;
    if (polled && (api.set_io_mode(h, SANE_TRUE) != SANE_STATUS_GOOD ||
                   api.get_select_fd(h, &fd) != SANE_STATUS_GOOD || fd < 0)) {
        r.fail("no non-blocking reads with a select descriptor");
        api.close(h);
        return;
    }
    std::vector<unsigned char> buf(65536);
    long total = 0;
    int empty = 0;
    long longest = 0;  // ms, of the reads after the first empty one
    const auto began = std::chrono::steady_clock::now();
    // The data before the stall, then reads that come back with nothing
    // (polled: waits of the descriptor that see nothing).
    while (empty < 3 && msSince(began) < 60000) {
        if (polled && !awaitFd(fd, 300)) {
            ++empty;
            continue;
        }
        SANE_Int len = -1;
        const auto t = std::chrono::steady_clock::now();
        st = api.read(h, buf.data(), static_cast<SANE_Int>(buf.size()), &len);
        const long took = msSince(t);
        if (st != SANE_STATUS_GOOD) {
            r.fail("read gives %d after %ld bytes and %d empty reads", st, total, empty);
            api.close(h);
            return;
        }
        if (took > kBound)
            r.fail("a read waited %ld ms for a device that sends nothing", took);
        if (len == 0)
            ++empty;
        else
            total += len;
        if (empty > 0 && took > longest)
            longest = took;
    }
    if (empty < 3)
        r.fail("no read came back empty in a minute (%ld bytes read)", total);
    // A cancel from another thread while a read waits on the device.
    std::atomic<bool> cancelled(false);
    std::chrono::steady_clock::time_point cancelledAt;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        cancelledAt = std::chrono::steady_clock::now();
        cancelled.store(true);
        api.cancel(h);
    });
    const auto t = std::chrono::steady_clock::now();
    do {
        if (polled && !awaitFd(fd, 100))
            continue;
        SANE_Int len = -1;
        const auto readAt = std::chrono::steady_clock::now();
        st = api.read(h, buf.data(), static_cast<SANE_Int>(buf.size()), &len);
        if (polled && msSince(readAt) > kBound)
            r.fail("a non-blocking read waited %ld ms", msSince(readAt));
        if (st == SANE_STATUS_GOOD && len > 0)
            total += len;
    } while (st == SANE_STATUS_GOOD && msSince(t) < 30000);
    canceller.join();
    const long ended = cancelled.load() ? msSince(cancelledAt) : -1;
    if (st != SANE_STATUS_CANCELLED)
        r.fail("the cancelled scan ends with %d", st);
    if (ended > kBound)
        r.fail("the scan ended %ld ms after the cancel", ended);
    printf("%s: %ld bytes before the stall, %d empty reads (longest %ld ms), ended %ld ms after "
           "the cancel\n",
           name.c_str(), total, empty, longest, ended);
    api.close(h);
}

// Sets a string option to exactly value: false (and a fault) when the
// option does not list it.
bool setExactly(const conformance::Api &api, SANE_Handle h, const char *option,
                const std::string &value, conformance::Report &r)
{
    const int n = conformance::findOption(api, h, option);
    const SANE_Option_Descriptor *d = n > 0 ? api.get_option_descriptor(h, n) : nullptr;
    if (d == nullptr || !conformance::active(d)) {
        r.fail("no active option %s", option);
        return false;
    }
    for (const std::string &entry : conformance::stringList(d))
        if (entry == value) {
            conformance::Value v(d->size);
            v.setText(value);
            if (api.control_option(h, n, SANE_ACTION_SET_VALUE, v.data(), nullptr) ==
                SANE_STATUS_GOOD)
                return true;
        }
    r.fail("%s %s cannot be set", option, value.c_str());
    return false;
}

// The pages of one job on a device (see --polled): each page started and
// read to its end, blocking or poll-driven.
std::vector<conformance::Scan> jobPages(const conformance::Api &api, const std::string &name,
                                        const std::string &mode, const std::string &source,
                                        int pages, bool polled, const std::vector<double> &area,
                                        conformance::Report &r)
{
    std::vector<conformance::Scan> out;
    r.context = name + (polled ? " [poll-driven]" : " [blocking]");
    SANE_Handle h = nullptr;
    if (api.open(name.c_str(), &h) != SANE_STATUS_GOOD || h == nullptr) {
        r.fail("open fails");
        return out;
    }
    if (setExactly(api, h, "source", source, r) && setExactly(api, h, "mode", mode, r)) {
        setLowestResolution(api, h);
        setString(api, h, "original-size", {"Business Card", "3x5 Photo", "A6", "Letter"});
        SANE_Parameters whole{};
        api.get_parameters(h, &whole);
        const char *const corners[4] = {"tl-x", "tl-y", "br-x", "br-y"};
        for (size_t k = 0; k < area.size() && k < 4; ++k)
            if (conformance::setWord(api, h, conformance::findOption(api, h, corners[k]),
                                     SANE_FIX(area[k])) != SANE_STATUS_GOOD)
                r.fail("%s %.1f cannot be set", corners[k], area[k]);
        for (int page = 1; page <= pages; ++page) {
            conformance::Scan s = conformance::scanPage(api, h, 65536, r, -1, polled);
            if (!area.empty() &&
                (s.after.pixels_per_line >= whole.pixels_per_line || s.after.lines >= whole.lines))
                r.fail("page %d: the area gives %d x %d of the whole %d x %d", page,
                       s.after.pixels_per_line, s.after.lines, whole.pixels_per_line, whole.lines);
            if (s.start != SANE_STATUS_GOOD || s.end != SANE_STATUS_EOF || s.bytes.empty()) {
                r.fail("page %d: start %d, end %d, %zu bytes", page, s.start, s.end,
                       s.bytes.size());
                break;
            }
            if (polled && !s.polled)
                r.fail("page %d was not read poll-driven", page);
            out.push_back(std::move(s));
        }
    }
    api.cancel(h);
    api.close(h);
    return out;
}

// Writes a page as a netpbm file: false when it cannot be written.
bool savePage(const std::string &path, const conformance::Scan &s)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const SANE_Parameters &p = s.after;
    const char *magic = p.depth == 1 ? "P4" : p.format == SANE_FRAME_RGB ? "P6" : "P5";
    fprintf(f, "%s\n%d %d\n", magic, p.pixels_per_line, p.lines);
    if (p.depth != 1)
        fprintf(f, "255\n");
    const bool ok = fwrite(s.bytes.data(), 1, s.bytes.size(), f) == s.bytes.size();
    return fclose(f) == 0 && ok;
}

// A job read with blocking reads and the same job read poll-driven give the
// same pages (see --polled); a blocking device named "-" reads the job
// poll-driven only. With saveDir, the poll-driven pages are written there
// as p1.pnm, p2.pnm, ..., and the blocking ones as b1.pnm, b2.pnm, ...
void checkPolled(const conformance::Api &api, const std::vector<std::string> &args,
                 const std::vector<double> &area, const std::string &saveDir,
                 conformance::Report &r)
{
    const int pages = atoi(args[4].c_str());
    const bool compare = args[0] != "-";
    std::vector<conformance::Scan> blocking;
    if (compare)
        blocking = jobPages(api, args[0], args[2], args[3], pages, false, area, r);
    const auto polled = jobPages(api, args[1], args[2], args[3], pages, true, area, r);
    r.context = args[1] + " [poll-driven]";
    if (polled.size() != static_cast<size_t>(pages) ||
        (compare && blocking.size() != polled.size())) {
        r.fail("%zu blocking and %zu poll-driven pages of %d", blocking.size(), polled.size(),
               pages);
        return;
    }
    for (size_t i = 0; i < polled.size(); ++i) {
        if (!saveDir.empty() &&
            !savePage(saveDir + "/p" + std::to_string(i + 1) + ".pnm", polled[i]))
            r.fail("page %zu cannot be saved in %s", i + 1, saveDir.c_str());
        if (!saveDir.empty() && compare &&
            !savePage(saveDir + "/b" + std::to_string(i + 1) + ".pnm", blocking[i]))
            r.fail("blocking page %zu cannot be saved in %s", i + 1, saveDir.c_str());
        if (!compare)
            printf("%s %s %s page %zu: %zu bytes poll-driven\n", args[1].c_str(), args[2].c_str(),
                   args[3].c_str(), i + 1, polled[i].bytes.size());
        else if (polled[i].bytes != blocking[i].bytes)
            r.fail("page %zu: %zu bytes poll-driven differ from %zu blocking", i + 1,
                   polled[i].bytes.size(), blocking[i].bytes.size());
        else
            printf("%s %s %s page %zu: %zu bytes poll-driven, the same as blocking\n",
                   args[1].c_str(), args[2].c_str(), args[3].c_str(), i + 1,
                   polled[i].bytes.size());
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr,
                "usage: %s LIBRARY [--device NAME]... [--no-scan] [--one-byte-limit N] [--chunks "
                "N,...] [--pair NAME NAME] [--stall NAME] [--poll-stall NAME] [--polled NAME "
                "NAME MODE SOURCE PAGES] [--area TLX,TLY,BRX,BRY] [--save DIR]\n",
                argv[0]);
        return 2;
    }
    std::vector<std::string> devices;
    std::vector<std::string> pair;
    std::vector<std::string> stalled;
    std::vector<std::string> pollStalled;
    std::vector<std::string> polledJob;
    std::vector<double> area;
    std::string saveDir;
    bool scan = true;
    long oneByteLimit = 20000;
    std::vector<int> chunks = {1, 7, 4093, 65537};
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--device") == 0 && i + 1 < argc)
            devices.push_back(argv[++i]);
        else if (strcmp(argv[i], "--pair") == 0 && i + 2 < argc) {
            pair.push_back(argv[++i]);
            pair.push_back(argv[++i]);
        } else if (strcmp(argv[i], "--stall") == 0 && i + 1 < argc)
            stalled.push_back(argv[++i]);
        else if (strcmp(argv[i], "--poll-stall") == 0 && i + 1 < argc)
            pollStalled.push_back(argv[++i]);
        else if (strcmp(argv[i], "--save") == 0 && i + 1 < argc)
            saveDir = argv[++i];
        else if (strcmp(argv[i], "--area") == 0 && i + 1 < argc) {
            for (char *p = strtok(argv[++i], ","); p != nullptr; p = strtok(nullptr, ","))
                area.push_back(atof(p));
        } else if (strcmp(argv[i], "--polled") == 0 && i + 5 < argc) {
            for (int k = 0; k < 5; ++k)
                polledJob.push_back(argv[++i]);
        } else if (strcmp(argv[i], "--no-scan") == 0)
            scan = false;
        else if (strcmp(argv[i], "--one-byte-limit") == 0 && i + 1 < argc)
            oneByteLimit = atol(argv[++i]);
        else if (strcmp(argv[i], "--chunks") == 0 && i + 1 < argc) {
            chunks.clear();
            for (char *p = strtok(argv[++i], ","); p != nullptr; p = strtok(nullptr, ","))
                if (atoi(p) > 0)
                    chunks.push_back(atoi(p));
        } else {
            fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    void *lib = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
    if (lib == nullptr) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    conformance::Api api{};
    bool bound = bind(lib, "init", api.init) & bind(lib, "exit", api.exit) &
                 bind(lib, "get_devices", api.get_devices) & bind(lib, "open", api.open) &
                 bind(lib, "close", api.close) &
                 bind(lib, "get_option_descriptor", api.get_option_descriptor) &
                 bind(lib, "control_option", api.control_option) &
                 bind(lib, "get_parameters", api.get_parameters) & bind(lib, "start", api.start) &
                 bind(lib, "read", api.read) & bind(lib, "cancel", api.cancel) &
                 bind(lib, "set_io_mode", api.set_io_mode) &
                 bind(lib, "get_select_fd", api.get_select_fd);
    if (!bound) {
        dlclose(lib);
        return 1;
    }

    conformance::Report r;
    r.context = "library";
    SANE_Int version = 0;
    if (api.init(&version, nullptr) != SANE_STATUS_GOOD || SANE_VERSION_MAJOR(version) != 1)
        r.fail("init: version code 0x%08x", version);
    const SANE_Device **list = nullptr;
    SANE_Status st = api.get_devices(&list, SANE_FALSE);
    if (st != SANE_STATUS_GOOD || list == nullptr)
        r.fail("get_devices gives %d", st);
    const bool all = devices.empty();
    for (int i = 0; list != nullptr && list[i] != nullptr; ++i) {
        const SANE_Device *d = list[i];
        printf("device %s | %s | %s | %s\n", d->name, d->vendor, d->model, d->type);
        if (d->name == nullptr || d->vendor == nullptr || d->model == nullptr || d->type == nullptr)
            r.fail("device %d has a NULL field", i);
        if (all)
            devices.push_back(d->name);
    }

    int checked = 0;
    if (pair.size() == 2) {
        checkPair(api, pair[0], pair[1], r);
        checked = 2;
        devices.clear();
    }
    if (!stalled.empty() || !pollStalled.empty()) {
        for (const std::string &name : stalled)
            checkStall(api, name, false, r);
        for (const std::string &name : pollStalled)
            checkStall(api, name, true, r);
        checked = static_cast<int>(stalled.size() + pollStalled.size());
        devices.clear();
    }
    if (!polledJob.empty()) {
        checkPolled(api, polledJob, area, saveDir, r);
        checked = polledJob[0] == "-" ? 1 : 2;
        devices.clear();
    }
    for (const std::string &name : devices) {
        r.context = name;
        SANE_Handle h = nullptr;
        st = api.open(name.c_str(), &h);
        if (st != SANE_STATUS_GOOD || h == nullptr) {
            r.fail("open gives %d", st);
            continue;
        }
        ++checked;
        conformance::checkDescriptors(api, h, r);
        conformance::checkInactive(api, h, r);
        conformance::checkSettable(api, h, r);
        conformance::checkStandardNames(api, h, r);
        conformance::checkDescriptors(api, h, r);
        if (scan) {
            setString(api, h, "source", {"Flatbed", "flatbed", "Single Page"});
            setString(api, h, "mode", {"8-bit Grayscale"});
            setString(api, h, "original-size", {"Business Card", "3x5 Photo", "A6", "Letter"});
            setLowestResolution(api, h);
            const int polledBefore = r.polledPages;
            conformance::checkReads(api, h, r, oneByteLimit, chunks);
            printf("%s: %d poll-driven page(s)\n", name.c_str(), r.polledPages - polledBefore);
        }
        api.close(h);
    }
    api.exit();
    dlclose(lib);

    for (const std::string &f : r.faults)
        printf("FAULT %s\n", f.c_str());
    printf("%d device(s) checked, %zu fault(s)\n", checked, r.faults.size());
    return r.ok() && checked > 0 ? 0 : 1;
}
