// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_READPUMP_H
#define TESSEL_BACKEND_READPUMP_H

// The reads of a page for a front end that polls: the session's read loop
// runs in a thread of its own and puts the processed bytes into a bounded
// queue, and the front end's reads take what is queued without waiting for
// the device. A pipe is readable while bytes or the page's end wait (the
// SANE select descriptor); it lives as long as the pump, which serves the
// session's pages one after the other.
//
// The thread is the session's reader while it runs: nothing else touches
// the session's device or image stages until pause() or reset() has joined
// it. The end of the page (the status the loop ended with) stays once it is
// there, and the pipe stays readable, until reset().

#include "backend/image/ByteQueue.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ReadPump {
public:
    // The loop does not read on while this many bytes wait to be taken.
    static constexpr size_t QUEUE_LIMIT = 8u << 20;
    // The most one step of the loop is asked for.
    static constexpr int STEP_BYTES = 256 * 1024;
    // A waiting reader looks at its cancel flag this often.
    static constexpr long WAIT_STEP_MS = 50;

    // One step of the read loop: up to max bytes into buffer, their count in
    // *n. It gives 0 to read on, any other value ends the page with that
    // value as its outcome (the bytes of the step are queued first).
    using Step = std::function<int(unsigned char *buffer, int max, int *n)>;

    // What take found.
    enum Take {
        TAKE_DATA,     // *n bytes (at least 1)
        TAKE_NOTHING,  // nothing ready (not waiting, waited out, or *cancel raised)
        TAKE_END       // every byte has been taken; *outcome is the page's end
    };

    ReadPump();
    ~ReadPump();
    ReadPump(const ReadPump &) = delete;
    ReadPump &operator=(const ReadPump &) = delete;

    // The readable end of the pipe; -1 when it could not be made.
    int selectFd() const { return m_bytes.fd(); }

    // Runs step in a thread of its own, again and again, until a step ends
    // the page or the pump is paused. A pump whose page has ended, or whose
    // thread runs, is left as it is.
    // Results: false when the thread cannot be started.
    bool run(Step step);
    // Raised while pause() or reset() wait for the thread: a step that
    // reads for long looks at it between its reads and hands out what it has.
    bool stopping() const { return m_stop.load() != 0; }
    // Stops the loop after its current step and joins the thread. What is
    // queued, and the end, stay.
    void pause();
    // Pauses, then forgets the page: the queue is dropped, the end
    // forgotten, the pipe emptied.
    void reset();
    // Ends the page with outcome (the pump must not run): what is queued
    // is dropped, the end stays until reset().
    void end(int outcome);
    // True once the page has ended (the bytes before the end may still wait).
    bool ended() const;

    // Takes up to max bytes. With wait, waits until bytes or the end are
    // there, *cancel (may be NULL) is raised, which is looked at every
    // WAIT_STEP_MS (a signal handler can raise it but cannot wake a
    // condition variable), or patienceMs have passed (negative: no limit).
    // Bytes are taken before the end is given; the end is given every time
    // once every byte has been taken.
    Take take(unsigned char *buffer, size_t max, size_t *n, bool wait,
              const std::atomic<int> *cancel, long patienceMs, int *outcome);

    // Bytes waiting to be taken (tests).
    size_t queued() const;

private:
    void loop(Step step);
    // Keeps the pipe readable exactly while bytes or the end wait (called
    // with m_lock held).
    void updateSignal();

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    ByteQueue m_bytes;  // bytes waiting, and the select pipe
    bool m_ended = false;
    int m_outcome = 0;
    std::atomic<int> m_stop;
    std::thread m_thread;
};

#endif
