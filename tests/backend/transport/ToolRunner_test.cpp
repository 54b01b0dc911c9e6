// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/transport/ToolRunner.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;

long msSince(Clock::time_point t)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

bool gone(pid_t pid)
{
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// The program's output, exit status and the kept-output limit; an output
// larger than one read of the pipe arrives whole.
TEST(ToolRunner, OutputAndExitStatus)
{
    std::string out;
    EXPECT_EQ(ToolRunner::run({"sh", "-c", "printf abcdef; exit 3"}, &out, 4), 3);
    EXPECT_EQ(out, "abcd");
    out.clear();
    EXPECT_EQ(ToolRunner::run({"head", "-c", "300000", "/dev/zero"}, &out, 1 << 20), 0);
    EXPECT_EQ(out, std::string(300000, '\0'));
    EXPECT_EQ(ToolRunner::run({"sh", "-c", "kill -KILL $$"}, nullptr, 0), ToolRunner::kAbnormalEnd);
    EXPECT_EQ(ToolRunner::run({"/nonexistent/tool"}, nullptr, 0), ToolRunner::kNotStarted);
}

// The wait ends with the program, not with its output: a helper it started
// in the background keeps the pipe open and is not waited for.
TEST(ToolRunner, ProgramsEndIsTheEndOfTheWait)
{
    std::string out;
    EXPECT_EQ(ToolRunner::run({"sh", "-c", "sleep 30 & echo $!; exit 4"}, &out, 64), 4);
    const pid_t helper = static_cast<pid_t>(atol(out.c_str()));
    ASSERT_GT(helper, 0) << out;
    EXPECT_FALSE(gone(helper)) << "the helper is still running, the wait is over";
    kill(helper, SIGKILL);  // started by this test, through the program
}

// A cancel request (raised from another thread here; a signal handler
// raises it the same way) stops the program within a second, whether it
// ends on SIGTERM or ignores it, and the program is reaped.
TEST(ToolRunner, CancelStopsTheProgram)
{
    struct Case {
        const char *what;
        const char *script;
    };
    const Case cases[] = {
        {"ends on SIGTERM", "echo $$; exec sleep 30"},
        {"ignores SIGTERM", "trap '' TERM; echo $$; exec sleep 30"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<int> cancel(0);
        std::string out;
        Clock::time_point raised;
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            raised = Clock::now();
            cancel.store(1);
        });
        const int rc = ToolRunner::run({"sh", "-c", c.script}, &out, 64, &cancel);
        later.join();
        const long took = msSince(raised);
        EXPECT_EQ(rc, ToolRunner::kCancelled);
        EXPECT_LT(took, 1000 + ToolRunner::KILL_GRACE_MS) << "far below the program's 30 s";
        const pid_t pid = static_cast<pid_t>(atol(out.c_str()));
        ASSERT_GT(pid, 0) << out;
        EXPECT_TRUE(gone(pid)) << "stopped and reaped";
    }
    // Raised before the start: the program is stopped at once.
    std::atomic<int> cancel(1);
    EXPECT_EQ(ToolRunner::run({"sleep", "30"}, nullptr, 0, &cancel), ToolRunner::kCancelled);
}

}  // namespace
