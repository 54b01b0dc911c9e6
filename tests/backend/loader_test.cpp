// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Loads the built backend the way SANE's dll meta-backend does (dlopen, then
// dlsym of the prefixed entry points) and calls every entry point.

#include <dlfcn.h>
#include <fcntl.h>
#include <sane/sane.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ScriptedTransport.h"

namespace {

// Each name gets the sane_tessel_ prefix before lookup.
const char *const kEntryPoints[] = {
    "init",           "exit",           "get_devices", "open", "close",  "get_option_descriptor",
    "control_option", "get_parameters", "start",       "read", "cancel", "set_io_mode",
    "get_select_fd"};

class Loader : public ::testing::Test {
protected:
    // Each test loads the library fresh in SetUp. RTLD_LOCAL keeps its symbols out of the global
    // namespace, so every lookup has to go through this handle.
    void *lib = nullptr;
    std::string path = std::string(TESSEL_BINARY_DIR) + "/backend/libsane-tessel.so.1";

    void SetUp() override
    {
        // A fatal failure in SetUp stops the test body from running, which avoids calling dlsym on
        // a null handle.
        ASSERT_EQ(0, access(path.c_str(), R_OK))
            << path << " is missing: build the sane-tessel target first";
        lib = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        ASSERT_NE(nullptr, lib) << dlerror();
    }
    void TearDown() override
    {
        if (lib != nullptr)
            dlclose(lib);
    }
    // dlsym gives null for a name that is not exported, and the result is cast to the caller's
    // function-pointer type.
    template <typename F>
    F entry(const char *op)
    {
        std::string name = std::string("sane_tessel_") + op;
        return reinterpret_cast<F>(dlsym(lib, name.c_str()));
    }
};

// Runs f with standard error sent to a file; returns what was written.
template <typename F>
std::string captureStderr(F f)
{
    char tmpl[] = "/tmp/tessel-test-stderr-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0)
        return "";
    // Output already buffered is flushed first, so it does not end up in the captured file.
    fflush(stderr);
    int saved = dup(2);
    // fd 2 now points at the temp file; the dup held in saved lets it be put back afterwards.
    dup2(fd, 2);
    f();
    // Flushing again before restoring makes sure everything f wrote reaches the file.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    std::ifstream in(tmpl);
    std::stringstream text;
    text << in.rdbuf();
    unlink(tmpl);
    return text.str();
}

// Both the unprefixed name and a differently prefixed one must be absent.
TEST_F(Loader, ExportsTheThirteenEntryPointsOnly)
{
    for (const char *op : kEntryPoints)
        EXPECT_NE(nullptr, entry<void *>(op)) << op;
    EXPECT_EQ(nullptr, dlsym(lib, "sane_ScanLib_init"));
    EXPECT_EQ(nullptr, dlsym(lib, "sane_init"));
}

TEST_F(Loader, CallsEveryEntryPoint)
{
    auto init = entry<SANE_Status (*)(SANE_Int *, SANE_Auth_Callback)>("init");
    auto exitFn = entry<void (*)()>("exit");
    auto getDevices = entry<SANE_Status (*)(const SANE_Device ***, SANE_Bool)>("get_devices");
    auto open = entry<SANE_Status (*)(SANE_String_Const, SANE_Handle *)>("open");
    auto closeFn = entry<void (*)(SANE_Handle)>("close");
    auto descriptor =
        entry<const SANE_Option_Descriptor *(*)(SANE_Handle, SANE_Int)>("get_option_descriptor");
    auto control = entry<SANE_Status (*)(SANE_Handle, SANE_Int, SANE_Action, void *, SANE_Int *)>(
        "control_option");
    auto parameters = entry<SANE_Status (*)(SANE_Handle, SANE_Parameters *)>("get_parameters");
    auto start = entry<SANE_Status (*)(SANE_Handle)>("start");
    auto read = entry<SANE_Status (*)(SANE_Handle, SANE_Byte *, SANE_Int, SANE_Int *)>("read");
    auto cancel = entry<void (*)(SANE_Handle)>("cancel");
    auto ioMode = entry<SANE_Status (*)(SANE_Handle, SANE_Bool)>("set_io_mode");
    auto selectFd = entry<SANE_Status (*)(SANE_Handle, SANE_Int *)>("get_select_fd");
    // Every pointer must have resolved before any of them is called.
    ASSERT_TRUE(init && exitFn && getDevices && open && closeFn && descriptor && control &&
                parameters && start && read && cancel && ioMode && selectFd);

    SANE_Int version = 0;
    ASSERT_EQ(SANE_STATUS_GOOD, init(&version, nullptr));
    EXPECT_EQ(SANE_VERSION_CODE(1, 0, 1), version);

    // The library finds its configuration file from its own name
    // (libsane-tessel -> tessel.conf), looking in SANE_CONFIG_DIR first.
    scripted::ConfigDir conf;
    // With both discovery flags at 0, listing devices probes no USB or network devices.
    conf.write("tessel.conf", "DISCOVER_USB_FLAG=0\nDISCOVER_NET_FLAG=0\n");
    setenv("SANE_CONFIG_DIR", conf.dir.c_str(), 1);
    // ENABLE_SL_LOG makes the library log to stderr, where the test finds which configuration file
    // it picked.
    setenv("ENABLE_SL_LOG", "1", 1);
    const SANE_Device **list = nullptr;
    SANE_Status listed = SANE_STATUS_GOOD;
    std::string log = captureStderr([&] { listed = getDevices(&list, SANE_FALSE); });
    unsetenv("ENABLE_SL_LOG");
    EXPECT_NE(std::string::npos, log.find("configuration file: " + conf.dir + "/tessel.conf"))
        << log;
    // Either outcome is accepted: a good status needs a non-null list, and the only other status
    // allowed is SANE_STATUS_INVAL.
    if (listed == SANE_STATUS_GOOD) {
        ASSERT_NE(nullptr, list);
    } else {
        EXPECT_EQ(SANE_STATUS_INVAL, listed);
    }

    // The sentinel 0x1 shows that a failed open leaves the caller's handle untouched.
    SANE_Handle h = reinterpret_cast<SANE_Handle>(0x1);
    EXPECT_NE(SANE_STATUS_GOOD, open("libusb/999/999", &h));
    EXPECT_EQ(reinterpret_cast<SANE_Handle>(0x1), h);

    // Option tables belong to handles: without one there is no descriptor.
    EXPECT_EQ(nullptr, descriptor(nullptr, 35));
    EXPECT_EQ(nullptr, descriptor(nullptr, -1));
    EXPECT_EQ(nullptr, descriptor(nullptr, 0));
    SANE_Word w = 0;
    SANE_Int info = 0;
    EXPECT_EQ(SANE_STATUS_INVAL, control(nullptr, 0, SANE_ACTION_GET_VALUE, &w, &info));
    SANE_Parameters p;
    EXPECT_EQ(SANE_STATUS_INVAL, parameters(nullptr, &p));
    EXPECT_EQ(SANE_STATUS_INVAL, start(nullptr));
    SANE_Byte buf[8];
    // len starts at 5 so the test can check that a refused read resets it to 0.
    SANE_Int len = 5;
    EXPECT_EQ(SANE_STATUS_INVAL, read(nullptr, buf, sizeof(buf), &len));
    EXPECT_EQ(0, len);
    cancel(nullptr);
    closeFn(nullptr);
    // The sentinel 42 must still be there after the refused call.
    SANE_Int fd = 42;
    // No handle, no page to poll: refused like the other calls.
    EXPECT_EQ(SANE_STATUS_INVAL, ioMode(nullptr, SANE_TRUE));
    EXPECT_EQ(SANE_STATUS_INVAL, selectFd(nullptr, &fd));
    EXPECT_EQ(42, fd);
    exitFn();
    unsetenv("SANE_CONFIG_DIR");
}

}  // namespace
