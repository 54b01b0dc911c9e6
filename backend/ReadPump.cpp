// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/ReadPump.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>

ReadPump::ReadPump() : m_stop(0)
{
    if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_pipe[0] = m_pipe[1] = -1;
}

ReadPump::~ReadPump()
{
    reset();
    if (m_pipe[0] >= 0)
        close(m_pipe[0]);
    if (m_pipe[1] >= 0)
        close(m_pipe[1]);
}

bool ReadPump::run(Step step)
{
    if (m_thread.joinable())
        return true;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_ended)
            return true;
    }
    m_stop.store(0);
    try {
        m_thread = std::thread(&ReadPump::loop, this, std::move(step));
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

void ReadPump::loop(Step step)
{
    std::vector<unsigned char> chunk(STEP_BYTES);
    for (;;) {
        {
            // Room is waited for before the read, not after it: the bytes
            // of a step are never dropped, and the queue holds at most one
            // step more than its limit.
            std::unique_lock<std::mutex> guard(m_lock);
            m_changed.wait(guard, [&] { return m_stop.load() != 0 || m_queued < QUEUE_LIMIT; });
            if (m_stop.load() != 0)
                return;
        }
        int n = 0;
        const int outcome = step(chunk.data(), STEP_BYTES, &n);
        std::lock_guard<std::mutex> guard(m_lock);
        if (n > 0) {
            m_queue.emplace_back(chunk.begin(), chunk.begin() + n);
            m_queued += static_cast<size_t>(n);
        }
        if (outcome != 0) {
            m_ended = true;
            m_outcome = outcome;
        }
        updateSignal();
        m_changed.notify_all();
        if (m_ended)
            return;
    }
}

void ReadPump::pause()
{
    {
        // Raised under the lock: a loop waiting for room cannot miss it.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop.store(1);
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_stop.store(0);
}

void ReadPump::reset()
{
    pause();
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.clear();
    m_frontPos = 0;
    m_queued = 0;
    m_ended = false;
    m_outcome = 0;
    updateSignal();
}

void ReadPump::end(int outcome)
{
    pause();
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.clear();
    m_frontPos = 0;
    m_queued = 0;
    m_ended = true;
    m_outcome = outcome;
    updateSignal();
    m_changed.notify_all();
}

bool ReadPump::ended() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ended;
}

size_t ReadPump::queued() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queued;
}

ReadPump::Take ReadPump::take(unsigned char *buffer, size_t max, size_t *n, bool wait,
                              const std::atomic<int> *cancel, long patienceMs, int *outcome)
{
    *n = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        if (m_queued > 0 && max > 0)
            break;
        if (m_ended && m_queued == 0) {
            if (outcome != nullptr)
                *outcome = m_outcome;
            return TAKE_END;
        }
        if (!wait || (cancel != nullptr && cancel->load() != 0))
            return TAKE_NOTHING;
        auto step = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_STEP_MS);
        if (patienceMs >= 0) {
            if (std::chrono::steady_clock::now() >= giveUp)
                return TAKE_NOTHING;
            if (giveUp < step)
                step = giveUp;
        }
        m_changed.wait_until(guard, step);
    }
    while (*n < max && m_queued > 0) {
        std::vector<unsigned char> &front = m_queue.front();
        const size_t left = front.size() - m_frontPos;
        const size_t part = left < max - *n ? left : max - *n;
        memcpy(buffer + *n, front.data() + m_frontPos, part);
        *n += part;
        m_frontPos += part;
        m_queued -= part;
        if (m_frontPos == front.size()) {
            m_queue.pop_front();
            m_frontPos = 0;
        }
    }
    updateSignal();
    m_changed.notify_all();
    return TAKE_DATA;
}

void ReadPump::updateSignal()
{
    const bool ready = m_queued > 0 || m_ended;
    if (ready == m_signalled || m_pipe[0] < 0)
        return;
    if (ready) {
        const char one = 1;
        if (write(m_pipe[1], &one, 1) == 1)
            m_signalled = true;
    } else {
        char drop[16];
        while (read(m_pipe[0], drop, sizeof(drop)) > 0) {
        }
        m_signalled = false;
    }
}
