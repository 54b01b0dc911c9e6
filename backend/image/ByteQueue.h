// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_IMAGE_BYTEQUEUE_H
#define TESSEL_BACKEND_IMAGE_BYTEQUEUE_H

#include <cstddef>
#include <deque>
#include <vector>

// The bytes a producer thread has made and a reader has not taken yet, in
// blocks, with a pipe whose read end a front end can select on: it is
// readable exactly while the owner says something is ready (bytes, or the
// end of what the producer makes). Shared by the transport's streamed page
// and the session's read pump. Not locked: the owner calls it under its own
// lock.
class ByteQueue {
public:
    ByteQueue();  // makes the pipe; without one, fd() is -1 and signal() does nothing
    ~ByteQueue();
    ByteQueue(const ByteQueue &) = delete;
    ByteQueue &operator=(const ByteQueue &) = delete;

    // Appends a block (an empty one is ignored).
    void push(std::vector<unsigned char> &&block);
    // Moves up to max bytes, oldest first, into buffer. Results: the count moved.
    size_t take(unsigned char *buffer, size_t max);
    // Drops every byte.
    void clear();
    // Bytes waiting.
    size_t size() const { return m_size; }

    // Read end of the pipe, -1 when none could be made.
    int fd() const { return m_pipe[0]; }
    // Makes the pipe readable when ready, empty when not.
    void signal(bool ready);

private:
    int m_pipe[2];
    bool m_signalled = false;
    std::deque<std::vector<unsigned char>> m_blocks;
    size_t m_frontPos = 0;  // bytes of the front block already taken
    size_t m_size = 0;
};

#endif
