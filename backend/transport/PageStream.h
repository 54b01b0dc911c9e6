// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_TRANSPORT_PAGESTREAM_H
#define TESSEL_BACKEND_TRANSPORT_PAGESTREAM_H

// The bytes of one page on their way from the device to the front end: a
// thread of its own reads and decodes the page (the producer) while the
// front end's reads take what is ready. Between them sit a bounded queue, the
// page's outcome, and a pipe that is readable while bytes or the page's end
// wait to be taken (the SANE select descriptor). The pipe belongs to the
// stream and lives as long as it; one stream serves the session's pages one
// after the other.

#include "backend/image/ByteQueue.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class PageStream {
public:
    // The producer waits while this many bytes wait to be taken.
    static constexpr size_t QUEUE_LIMIT = 8u << 20;
    // A waiting reader looks at its cancel flag this often.
    static constexpr long WAIT_STEP_MS = 50;

    // What take found.
    enum Take {
        TAKE_DATA,     // *n bytes (at least 1)
        TAKE_NOTHING,  // nothing ready yet (not waiting), or the cancel flag was raised
        TAKE_END,      // the page is complete and every byte has been taken
        TAKE_FAILED,   // the page broke off after every byte before the break was taken
        TAKE_IDLE      // no page is being streamed
    };

    PageStream();
    ~PageStream();
    PageStream(const PageStream &) = delete;
    PageStream &operator=(const PageStream &) = delete;

    // The readable end of the pipe; -1 when it could not be made.
    int selectFd() const { return m_bytes.fd(); }

    // Runs producer in a thread of its own for a new page (a page still
    // streaming is stopped first). The producer hands bytes over with put
    // and gives its outcome: 0 for a complete page, else the code that
    // failure() reports once the bytes before it have been taken.
    // Results: false when the thread cannot be started (nothing runs).
    bool start(std::function<int(PageStream &)> producer);
    // Producer side: queues the bytes, waiting while the queue is full.
    // Results: false once the stream is being stopped (the bytes are
    // dropped; the producer ends).
    bool put(std::vector<unsigned char> &&bytes);
    // Raised while the stream is being stopped (lowered again once the
    // producer has ended); the producer's long waits watch it.
    const std::atomic<int> &stopFlag() const { return m_stop; }

    // Front-end side: takes up to max bytes. With wait, waits until bytes
    // or the outcome are there, or *cancel (may be NULL) is raised, which
    // is looked at every WAIT_STEP_MS (a signal handler can raise it but
    // cannot wake a condition variable); a raised *cancel gives
    // TAKE_NOTHING at once. A wait that has seen nothing for patienceMs
    // (negative: no limit) gives TAKE_NOTHING too. The end and the failure
    // are given once; the stream is idle after them.
    Take take(unsigned char *buffer, size_t max, size_t *n, bool wait,
              const std::atomic<int> *cancel, long patienceMs = -1);
    // The failure code of the last page that broke off.
    int failure() const { return m_failure; }
    // True while a page is being streamed (its outcome not yet taken).
    bool active() const;
    // Ends the page: raises the stop flag, waits for the producer to end
    // and drops what was not taken. The pipe is left empty.
    void stop();

private:
    void run(std::function<int(PageStream &)> producer);
    // Keeps the pipe readable exactly while bytes or the outcome wait
    // (called with m_lock held).
    void updateSignal();

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    ByteQueue m_bytes;      // bytes waiting, and the select pipe
    bool m_active = false;  // a page has started and its outcome was not taken
    bool m_done = false;    // the producer gave its outcome
    int m_outcome = 0;
    int m_failure = 0;
    std::atomic<int> m_stop;
    std::thread m_thread;
};

#endif
