// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/image/ByteQueue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <utility>

ByteQueue::ByteQueue()
{
    // If the pipe cannot be made, both ends are -1 and signal does nothing.
    if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_pipe[0] = m_pipe[1] = -1;
}

ByteQueue::~ByteQueue()
{
    if (m_pipe[0] >= 0)
        close(m_pipe[0]);
    if (m_pipe[1] >= 0)
        close(m_pipe[1]);
}

void ByteQueue::push(std::vector<unsigned char> &&block)
{
    // Empty blocks are dropped, so while m_size is above 0 the front block still holds unread
    // bytes.
    if (block.empty())
        return;
    m_size += block.size();
    m_blocks.push_back(std::move(block));
}

size_t ByteQueue::take(unsigned char *buffer, size_t max)
{
    size_t n = 0;
    while (n < max && m_size > 0) {
        std::vector<unsigned char> &front = m_blocks.front();
        const size_t left = front.size() - m_frontPos;
        const size_t part = left < max - n ? left : max - n;
        memcpy(buffer + n, front.data() + m_frontPos, part);
        n += part;
        m_frontPos += part;
        m_size -= part;
        // A block is released as soon as its last byte is copied. m_frontPos counts the bytes
        // already taken from the front block.
        if (m_frontPos == front.size()) {
            m_blocks.pop_front();
            m_frontPos = 0;
        }
    }
    return n;
}

void ByteQueue::clear()
{
    m_blocks.clear();
    m_frontPos = 0;
    m_size = 0;
}

void ByteQueue::signal(bool ready)
{
    // Only a change of state writes to or drains the pipe, so its read end is readable exactly
    // while the queue is signalled.
    if (ready == m_signalled || m_pipe[0] < 0)
        return;
    if (ready) {
        const char one = 1;
        if (write(m_pipe[1], &one, 1) == 1)
            m_signalled = true;
    } else {
        char drop[16];
        // The read end is non-blocking, so this loop stops once the pipe is empty.
        while (read(m_pipe[0], drop, sizeof(drop)) > 0) {
        }
        m_signalled = false;
    }
}
