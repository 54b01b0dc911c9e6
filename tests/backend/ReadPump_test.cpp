// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// The read pump between a page's read loop and a polling front end: every
// byte once and in order (also across pauses), the queue's bound, the end
// after the bytes, and a select descriptor that is readable exactly while
// bytes or the end wait.

#include <poll.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "backend/ReadPump.h"

namespace {

bool readable(int fd, int waitMs = 0)
{
    struct pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, waitMs) == 1 && (p.revents & POLLIN) != 0;
}

unsigned char pattern(long i)
{
    return static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
}

// Waits (bounded) until cond holds; false when it never did.
template <typename Cond>
bool eventually(Cond cond, int limitMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A loop that the test drives: each step waits for the test to hand it a
// piece (a byte count and an outcome), or for the pump to be stopped.
class Gate {
public:
    void give(int bytes, int outcome = 0)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_pieces.push_back({bytes, outcome});
        m_changed.notify_all();
    }
    ReadPump::Step step(ReadPump &pump)
    {
        return [this, &pump](unsigned char *buf, int max, int *n) {
            std::unique_lock<std::mutex> g(m_lock);
            while (m_pieces.empty()) {
                if (pump.stopping())
                    return 0;
                m_changed.wait_for(g, std::chrono::milliseconds(5));
            }
            const Piece p = m_pieces.front();
            m_pieces.pop_front();
            *n = std::min(p.bytes, max);
            for (int i = 0; i < *n; ++i)
                buf[i] = pattern(m_made++);
            return p.outcome;
        };
    }

private:
    struct Piece {
        int bytes;
        int outcome;
    };
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Piece> m_pieces;
    long m_made = 0;
};

TEST(ReadPump, EveryByteOnceInOrderAcrossPausesThenTheEndAgain)
{
    // A page of uneven steps; the front end takes odd amounts, polling its
    // descriptor first, and pauses the pump now and then (as an option call
    // does) without losing or repeating a byte.
    const long total = 3 * 1024 * 1024 + 12345;
    long made = 0;
    int steps = 0;
    ReadPump pump;
    const ReadPump::Step step = [&](unsigned char *buf, int max, int *n) {
        static const int sizes[] = {1, 4093, 70000, ReadPump::STEP_BYTES, 0, 333};
        long want = std::min<long>(sizes[steps++ % 6], total - made);
        want = std::min<long>(want, max);
        for (long i = 0; i < want; ++i)
            buf[i] = pattern(made + i);
        made += want;
        *n = static_cast<int>(want);
        return made == total ? 5 : 0;
    };
    ASSERT_GE(pump.selectFd(), 0);
    ASSERT_TRUE(pump.run(step));
    std::vector<unsigned char> got;
    std::vector<unsigned char> buf(65537);
    int outcome = -1;
    for (int i = 0; i < 100000; ++i) {
        ASSERT_TRUE(readable(pump.selectFd(), 10000)) << "after " << got.size() << " bytes";
        size_t n = 0;
        const size_t max = 1 + (static_cast<size_t>(i) * 7919) % buf.size();
        const ReadPump::Take t = pump.take(buf.data(), max, &n, false, nullptr, -1, &outcome);
        if (t == ReadPump::TAKE_END)
            break;
        if (t == ReadPump::TAKE_DATA) {
            ASSERT_GT(n, 0u);
            ASSERT_LE(n, max);
            got.insert(got.end(), buf.begin(), buf.begin() + static_cast<long>(n));
        }
        if (i % 5 == 0) {
            pump.pause();
            ASSERT_TRUE(pump.run(step));
        }
    }
    EXPECT_EQ(5, outcome);
    ASSERT_EQ(static_cast<size_t>(total), got.size());
    for (long i = 0; i < total; ++i)
        ASSERT_EQ(pattern(i), got[static_cast<size_t>(i)]) << "byte " << i;
    // The end stays, and so does the descriptor's signal.
    size_t n = 1;
    outcome = -1;
    EXPECT_EQ(ReadPump::TAKE_END, pump.take(buf.data(), 10, &n, true, nullptr, -1, &outcome));
    EXPECT_EQ(0u, n);
    EXPECT_EQ(5, outcome);
    EXPECT_TRUE(readable(pump.selectFd()));
    EXPECT_TRUE(pump.run(step));  // an ended page is not read again
    EXPECT_EQ(ReadPump::TAKE_END, pump.take(buf.data(), 10, &n, false, nullptr, -1, &outcome));
    pump.reset();
    EXPECT_FALSE(readable(pump.selectFd()));
    EXPECT_EQ(ReadPump::TAKE_NOTHING, pump.take(buf.data(), 10, &n, false, nullptr, -1, &outcome));
}

TEST(ReadPump, TheLoopWaitsForRoomAndReadsOnOnceBytesAreTaken)
{
    std::atomic<long> steps(0);
    ReadPump pump;
    ASSERT_TRUE(pump.run([&](unsigned char *, int max, int *n) {
        ++steps;
        *n = max;  // a device that always has a whole step ready
        return 0;
    }));
    ASSERT_TRUE(eventually([&] { return pump.queued() >= ReadPump::QUEUE_LIMIT; }));
    // It stays below one step over the limit, and stops stepping.
    const long atLimit = steps.load();
    std::vector<unsigned char> buf(1024 * 1024);
    EXPECT_LT(pump.queued(), ReadPump::QUEUE_LIMIT + ReadPump::STEP_BYTES);
    EXPECT_EQ(static_cast<size_t>(atLimit) * ReadPump::STEP_BYTES, pump.queued());
    // Room made: it reads on, up to the limit again.
    size_t n = 0;
    int outcome = 0;
    ASSERT_EQ(ReadPump::TAKE_DATA,
              pump.take(buf.data(), buf.size(), &n, false, nullptr, -1, &outcome));
    EXPECT_EQ(buf.size(), n);
    ASSERT_TRUE(eventually([&] { return pump.queued() >= ReadPump::QUEUE_LIMIT; }));
    EXPECT_EQ(atLimit + 4, steps.load());
    // A pump waiting for room stops at once.
    pump.reset();
    EXPECT_EQ(0u, pump.queued());
}

TEST(ReadPump, TheDescriptorIsReadableExactlyWhileBytesOrTheEndWait)
{
    ReadPump pump;
    Gate gate;
    ASSERT_TRUE(pump.run(gate.step(pump)));
    const int fd = pump.selectFd();
    EXPECT_FALSE(readable(fd));
    std::vector<unsigned char> buf(64);
    size_t n = 0;
    int outcome = 0;
    EXPECT_EQ(ReadPump::TAKE_NOTHING, pump.take(buf.data(), 64, &n, false, nullptr, -1, &outcome));

    gate.give(10);
    EXPECT_TRUE(readable(fd, 10000));
    ASSERT_EQ(ReadPump::TAKE_DATA, pump.take(buf.data(), 4, &n, false, nullptr, -1, &outcome));
    EXPECT_EQ(4u, n);
    EXPECT_TRUE(readable(fd));  // six bytes still wait
    ASSERT_EQ(ReadPump::TAKE_DATA, pump.take(buf.data(), 64, &n, false, nullptr, -1, &outcome));
    EXPECT_EQ(6u, n);
    EXPECT_FALSE(readable(fd));

    // The last piece together with the end: bytes first, then the end.
    gate.give(3, 9);
    EXPECT_TRUE(readable(fd, 10000));
    ASSERT_EQ(ReadPump::TAKE_DATA, pump.take(buf.data(), 64, &n, false, nullptr, -1, &outcome));
    EXPECT_EQ(3u, n);
    EXPECT_TRUE(readable(fd));
    EXPECT_EQ(ReadPump::TAKE_END, pump.take(buf.data(), 64, &n, false, nullptr, -1, &outcome));
    EXPECT_EQ(9, outcome);
    EXPECT_TRUE(readable(fd));

    // A page ended from outside (a cancel) drops what waits and signals.
    pump.reset();
    EXPECT_FALSE(readable(fd));
    ASSERT_TRUE(pump.run(gate.step(pump)));
    gate.give(20);
    ASSERT_TRUE(eventually([&] { return pump.queued() == 20; }));
    pump.end(2);
    EXPECT_EQ(0u, pump.queued());
    EXPECT_TRUE(readable(fd));
    EXPECT_EQ(ReadPump::TAKE_END, pump.take(buf.data(), 64, &n, false, nullptr, -1, &outcome));
    EXPECT_EQ(2, outcome);
}

TEST(ReadPump, AWaitingTakeEndsWithBytesACancelOrItsPatience)
{
    struct Case {
        const char *what;
        bool give;        // bytes arrive while it waits
        bool cancel;      // the cancel flag is raised while it waits
        long patienceMs;  // -1: none
        ReadPump::Take want;
    };
    const Case cases[] = {
        {"bytes arrive", true, false, -1, ReadPump::TAKE_DATA},
        {"cancel raised", false, true, -1, ReadPump::TAKE_NOTHING},
        {"patience runs out", false, false, 100, ReadPump::TAKE_NOTHING},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReadPump pump;
        Gate gate;
        std::atomic<int> cancel(0);
        ASSERT_TRUE(pump.run(gate.step(pump)));
        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (c.give)
                gate.give(8);
            if (c.cancel)
                cancel.store(1);  // as a signal handler does: no wake-up
        });
        std::vector<unsigned char> buf(64);
        size_t n = 0;
        int outcome = 0;
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(c.want, pump.take(buf.data(), 64, &n, true, &cancel, c.patienceMs, &outcome));
        const long tookMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - began)
                                                  .count());
        EXPECT_LT(tookMs, 1000);
        if (c.patienceMs >= 0) {
            EXPECT_GE(tookMs, c.patienceMs);
        }
        EXPECT_EQ(c.want == ReadPump::TAKE_DATA ? 8u : 0u, n);
        other.join();
        pump.reset();
    }
}

}  // namespace
