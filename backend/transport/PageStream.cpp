// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/transport/PageStream.h"

#include <chrono>
#include <system_error>
#include <utility>

PageStream::PageStream() : m_stop(0) {}

PageStream::~PageStream()
{
    stop();
}

bool PageStream::start(std::function<int(PageStream &)> producer)
{
    stop();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_active = true;
        m_done = false;
        m_outcome = 0;
        m_failure = 0;
    }
    try {
        m_thread = std::thread(&PageStream::run, this, std::move(producer));
    } catch (const std::system_error &) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_active = false;
        return false;
    }
    return true;
}

void PageStream::run(std::function<int(PageStream &)> producer)
{
    const int outcome = producer(*this);
    std::lock_guard<std::mutex> guard(m_lock);
    m_done = true;
    m_outcome = outcome;
    updateSignal();
    m_changed.notify_all();
}

bool PageStream::put(std::vector<unsigned char> &&bytes)
{
    if (bytes.empty())
        return m_stop.load() == 0;
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [&] { return m_stop.load() != 0 || m_bytes.size() < QUEUE_LIMIT; });
    if (m_stop.load() != 0)
        return false;
    m_bytes.push(std::move(bytes));
    updateSignal();
    m_changed.notify_all();
    return true;
}

PageStream::Take PageStream::take(unsigned char *buffer, size_t max, size_t *n, bool wait,
                                  const std::atomic<int> *cancel, long patienceMs)
{
    *n = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        if (!m_active)
            return TAKE_IDLE;  // stopped while waiting
        // A cancel request comes first: the page ends as cancelled, not
        // with what the producer made of the request.
        if (cancel != nullptr && cancel->load() != 0)
            return TAKE_NOTHING;
        if (m_bytes.size() > 0)
            break;
        if (m_done) {
            // Every byte has been taken: the outcome, once. The producer
            // has ended; its thread is joined at the next start or stop.
            m_active = false;
            updateSignal();
            if (m_outcome == 0)
                return TAKE_END;
            m_failure = m_outcome;
            return TAKE_FAILED;
        }
        if (!wait)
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
    *n = m_bytes.take(buffer, max);
    updateSignal();
    m_changed.notify_all();
    return TAKE_DATA;
}

bool PageStream::active() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_active;
}

void PageStream::stop()
{
    {
        // Raised under the lock: a producer waiting for room cannot miss
        // it, and a reader sees the page gone at once.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop.store(1);
        m_active = false;
        updateSignal();
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // Lowered again: the flag is watched by the transport's reads, which
    // must not give up once no page is streaming.
    m_stop.store(0);
    std::lock_guard<std::mutex> guard(m_lock);
    m_bytes.clear();
    m_active = false;
    m_done = false;
    updateSignal();
}

void PageStream::updateSignal()
{
    const bool ready = m_active && (m_bytes.size() > 0 || m_done);
    m_bytes.signal(ready);
}
