// SPDX-License-Identifier: GPL-2.0-or-later
// Times one scan through a SANE backend loaded as SANE's dll backend loads
// it: how long sane_start takes, when the first image bytes arrive, when the
// page ends; then, in a second scan, how long a sane_cancel from another
// thread takes to end a sane_read that waits inside the page.
//
// Usage: scan_timing LIBRARY DEVICE [RESOLUTION [SOURCE [poll]]]
// Prints: start_ms=.. first_ms=.. page_ms=.. bytes=.. cancel_ms=.. cancel_status=..
// (first_ms and page_ms count from the sane_start call). SOURCE (default
// Flatbed) other than Flatbed times the first page of a feeder job only
// (cancel_ms=-1): the next pages of a job may come from the page cache.
// With poll, the pages are read as saned and xsane read them: non-blocking,
// each read after poll() on the select descriptor (the cancel then comes
// while the reader waits in poll()).

#include <dlfcn.h>
#include <poll.h>
#include <sane/sane.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Api {
    SANE_Status (*init)(SANE_Int *, SANE_Auth_Callback);
    void (*exit)();
    SANE_Status (*open)(SANE_String_Const, SANE_Handle *);
    void (*close)(SANE_Handle);
    const SANE_Option_Descriptor *(*descriptor)(SANE_Handle, SANE_Int);
    SANE_Status (*control)(SANE_Handle, SANE_Int, SANE_Action, void *, SANE_Int *);
    SANE_Status (*start)(SANE_Handle);
    SANE_Status (*read)(SANE_Handle, SANE_Byte *, SANE_Int, SANE_Int *);
    void (*cancel)(SANE_Handle);
    SANE_Status (*setIoMode)(SANE_Handle, SANE_Bool);
    SANE_Status (*selectFd)(SANE_Handle, SANE_Int *);
};

// With polled reads: switches the started page to non-blocking reads and
// gives its select descriptor (-1 on failure); else -1 without a call.
int pollFd(const Api &api, SANE_Handle h, bool polled)
{
    SANE_Int fd = -1;
    if (polled && (api.setIoMode(h, SANE_TRUE) != SANE_STATUS_GOOD ||
                   api.selectFd(h, &fd) != SANE_STATUS_GOOD))
        return -1;
    return fd;
}

// One read; with a descriptor, after it has become readable.
SANE_Status readOnce(const Api &api, SANE_Handle h, int fd, std::vector<SANE_Byte> &buf,
                     SANE_Int *len)
{
    *len = 0;
    if (fd >= 0) {
        struct pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 100) != 1)
            return SANE_STATUS_GOOD;
    }
    return api.read(h, buf.data(), static_cast<SANE_Int>(buf.size()), len);
}

template <typename T>
bool bind(void *lib, const char *name, T &fn)
{
    std::string symbol = std::string("sane_tessel_") + name;
    fn = reinterpret_cast<T>(dlsym(lib, symbol.c_str()));
    if (fn == nullptr)
        fprintf(stderr, "missing %s\n", symbol.c_str());
    return fn != nullptr;
}

int findOption(const Api &api, SANE_Handle h, const char *name)
{
    for (int i = 1; i < 100; ++i) {
        const SANE_Option_Descriptor *d = api.descriptor(h, i);
        if (d == nullptr)
            break;
        if (d->name != nullptr && strcmp(d->name, name) == 0)
            return i;
    }
    return -1;
}

bool setText(const Api &api, SANE_Handle h, const char *name, const char *value)
{
    const int n = findOption(api, h, name);
    if (n < 0)
        return false;
    std::vector<char> v(static_cast<size_t>(api.descriptor(h, n)->size) + 1, 0);
    snprintf(v.data(), v.size(), "%s", value);
    return api.control(h, n, SANE_ACTION_SET_VALUE, v.data(), nullptr) == SANE_STATUS_GOOD;
}

bool setWord(const Api &api, SANE_Handle h, const char *name, SANE_Word w)
{
    const int n = findOption(api, h, name);
    return n >= 0 && api.control(h, n, SANE_ACTION_SET_VALUE, &w, nullptr) == SANE_STATUS_GOOD;
}

double msSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s LIBRARY DEVICE [RESOLUTION [SOURCE [poll]]]\n", argv[0]);
        return 2;
    }
    const int dpi = argc > 3 ? atoi(argv[3]) : 300;
    const std::string source = argc > 4 ? argv[4] : "Flatbed";
    const bool polled = argc > 5 && strcmp(argv[5], "poll") == 0;
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    Api api{};
    if (!(bind(lib, "init", api.init) & bind(lib, "exit", api.exit) & bind(lib, "open", api.open) &
          bind(lib, "close", api.close) & bind(lib, "get_option_descriptor", api.descriptor) &
          bind(lib, "control_option", api.control) & bind(lib, "start", api.start) &
          bind(lib, "read", api.read) & bind(lib, "cancel", api.cancel) &
          bind(lib, "set_io_mode", api.setIoMode) & bind(lib, "get_select_fd", api.selectFd)))
        return 1;
    SANE_Int version = 0;
    SANE_Handle h = nullptr;
    if (api.init(&version, nullptr) != SANE_STATUS_GOOD ||
        api.open(argv[2], &h) != SANE_STATUS_GOOD) {
        fprintf(stderr, "cannot open %s\n", argv[2]);
        return 1;
    }
    if (!setText(api, h, "source", source.c_str()) || !setText(api, h, "mode", "24-bit Color") ||
        !setText(api, h, "original-size", "Letter") || !setWord(api, h, "scan-resolution", dpi)) {
        fprintf(stderr, "cannot set the scan options\n");
        return 1;
    }
    std::vector<SANE_Byte> buf(64 * 1024);

    // A whole page.
    auto t0 = std::chrono::steady_clock::now();
    SANE_Status st = api.start(h);
    const double startMs = msSince(t0);
    if (st != SANE_STATUS_GOOD) {
        fprintf(stderr, "start: %s\n", "failed");
        return 1;
    }
    int fd = pollFd(api, h, polled);
    if (polled && fd < 0) {
        fprintf(stderr, "no polled reads\n");
        return 1;
    }
    double firstMs = -1;
    long long bytes = 0;
    for (;;) {
        SANE_Int len = 0;
        st = readOnce(api, h, fd, buf, &len);
        if (st != SANE_STATUS_GOOD)
            break;
        if (len > 0 && firstMs < 0)
            firstMs = msSince(t0);
        bytes += len;
    }
    const double pageMs = msSince(t0);
    if (st != SANE_STATUS_EOF) {
        fprintf(stderr, "page ended with status %d\n", st);
        return 1;
    }
    api.cancel(h);
    if (source != "Flatbed") {
        api.close(h);
        api.exit();
        printf(
            "start_ms=%.0f first_ms=%.0f page_ms=%.0f bytes=%lld cancel_ms=-1 cancel_status=-1\n",
            startMs, firstMs, pageMs, bytes);
        return 0;
    }

    // A cancel from another thread while a read waits inside the page.
    st = api.start(h);
    if (st != SANE_STATUS_GOOD) {
        fprintf(stderr, "second start failed (%d)\n", st);
        return 1;
    }
    fd = pollFd(api, h, polled);
    SANE_Int len = 0;
    do
        st = readOnce(api, h, fd, buf, &len);
    while (st == SANE_STATUS_GOOD && len == 0);
    std::atomic<bool> sent{false};
    std::chrono::steady_clock::time_point cancelAt;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancelAt = std::chrono::steady_clock::now();
        sent = true;
        api.cancel(h);
    });
    while (st == SANE_STATUS_GOOD)
        st = readOnce(api, h, fd, buf, &len);
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    const double cancelMs =
        sent ? std::chrono::duration<double, std::milli>(ended - cancelAt).count() : -1;
    api.cancel(h);
    api.close(h);
    api.exit();
    printf("start_ms=%.0f first_ms=%.0f page_ms=%.0f bytes=%lld cancel_ms=%.0f cancel_status=%d\n",
           startMs, firstMs, pageMs, bytes, cancelMs, st);
    return 0;
}
