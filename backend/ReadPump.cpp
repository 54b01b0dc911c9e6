// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/ReadPump.h"

#include <chrono>
#include <system_error>
#include <utility>

ReadPump::ReadPump() : m_stop(0) {}

ReadPump::~ReadPump()
{
    reset();
}

bool ReadPump::run(Step step)
{
    // A running thread or an ended page leaves the pump as it is and still counts as success. Only
    // a failed thread start gives false.
    if (m_thread.joinable())
        return true;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_ended)
            return true;
    }
    m_stop.store(0);
    try {
        // std::thread throws std::system_error when no thread can be made, and that becomes false.
        m_thread = std::thread(&ReadPump::loop, this, std::move(step));
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

void ReadPump::loop(Step step)
{
    // Allocated once per run and reused by every step. Each push copies only the first n bytes.
    std::vector<unsigned char> chunk(STEP_BYTES);
    for (;;) {
        {
            // Room is waited for before the read, not after it: the bytes
            // of a step are never dropped, and the queue holds at most one
            // step more than its limit.
            std::unique_lock<std::mutex> guard(m_lock);
            m_changed.wait(guard,
                           [&] { return m_stop.load() != 0 || m_bytes.size() < QUEUE_LIMIT; });
            if (m_stop.load() != 0)
                return;
        }
        int n = 0;
        // The step runs without the lock, so take(), queued() and pause() proceed meanwhile.
        const int outcome = step(chunk.data(), STEP_BYTES, &n);
        std::lock_guard<std::mutex> guard(m_lock);
        if (n > 0) {
            m_bytes.push(std::vector<unsigned char>(chunk.begin(), chunk.begin() + n));
        }
        // The final step's bytes are queued before the end is recorded, so take() hands them out
        // before TAKE_END.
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
    // Cleared after the join, so a later run() or stopping() sees no stop left over.
    m_stop.store(0);
}

void ReadPump::reset()
{
    pause();
    std::lock_guard<std::mutex> guard(m_lock);
    m_bytes.clear();
    m_ended = false;
    m_outcome = 0;
    updateSignal();
}

void ReadPump::end(int outcome)
{
    pause();
    std::lock_guard<std::mutex> guard(m_lock);
    m_bytes.clear();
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
    return m_bytes.size();
}

ReadPump::Take ReadPump::take(unsigned char *buffer, size_t max, size_t *n, bool wait,
                              const std::atomic<int> *cancel, long patienceMs, int *outcome)
{
    *n = 0;
    // Also computed for a negative patienceMs, where the check below ignores it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        // A max of 0 never takes bytes: with bytes queued it waits or gives TAKE_NOTHING.
        if (m_bytes.size() > 0 && max > 0)
            break;
        if (m_ended && m_bytes.size() == 0) {
            if (outcome != nullptr)
                *outcome = m_outcome;
            return TAKE_END;
        }
        if (!wait || (cancel != nullptr && cancel->load() != 0))
            return TAKE_NOTHING;
        // With patienceMs 120 the waits last 50, 50 and 20 ms. The next pass finds giveUp reached
        // and gives TAKE_NOTHING, and each wake rechecks cancel.
        auto step = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_STEP_MS);
        if (patienceMs >= 0) {
            if (std::chrono::steady_clock::now() >= giveUp)
                return TAKE_NOTHING;
            if (giveUp < step)
                step = giveUp;
        }
        m_changed.wait_until(guard, step);
    }
    *n = m_bytes.take(buffer, max);
    updateSignal();
    // Wakes a loop blocked on a full queue, now that room may have opened.
    m_changed.notify_all();
    return TAKE_DATA;
}

void ReadPump::updateSignal()
{
    const bool ready = m_bytes.size() > 0 || m_ended;
    m_bytes.signal(ready);
}
