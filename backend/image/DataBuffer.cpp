// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/image/DataBuffer.h"

#include <cstdlib>
#include <cstring>

// Keeps a byte queue in one malloc'ed block from m_offset on, where the first m_processed of
// m_total bytes are processed and the rest raw. SetRawData appends raw bytes through Reserve, a
// stage reads them with GetRawDataPtr and marks them with SetProcessedDataSize, and
// GetProcessedData takes processed bytes off the front through RemoveFront. Adopt swaps in a whole
// new block.
DataBuffer::DataBuffer() : m_block(nullptr), m_capacity(0), m_offset(0), m_total(0), m_processed(0)
{}

DataBuffer::~DataBuffer()
{
    Reset();
}

void DataBuffer::Reset()
{
    free(m_block);
    m_block = nullptr;
    m_capacity = 0;
    m_offset = 0;
    m_total = 0;
    m_processed = 0;
}

void DataBuffer::Adopt(unsigned char *data, int total, int processed)
{
    free(m_block);
    m_block = data;
    m_offset = 0;
    // Null data gives an empty buffer; a negative total becomes 0 and processed is clamped into
    // 0..total.
    m_total = data ? (total < 0 ? 0 : total) : 0;
    m_capacity = m_total;
    m_processed = data ? (processed < 0 ? 0 : (processed > m_total ? m_total : processed)) : 0;
}

bool DataBuffer::Reserve(int n)
{
    if (static_cast<long long>(m_offset) + m_total + n <= m_capacity)
        return true;
    // Example: capacity 1000, offset 600, total 300, n 200: 1100 exceeds 1000, but 500 is within
    // 750, so the bytes move down and nothing grows.
    if (m_total + static_cast<long long>(n) <= m_capacity / 2 + m_capacity / 4) {
        // Plenty of room once the taken front is dropped: move the bytes
        // down instead of growing.
        std::memmove(m_block, Front(), m_total);
        m_offset = 0;
        return true;
    }
    long long wanted = static_cast<long long>(m_total) + n;
    long long grown = static_cast<long long>(m_capacity) * 2;
    if (grown < wanted)
        grown = wanted;
    // Doubling, or exactly what is needed if more; SetRawData already rejected totals past this
    // cap.
    if (grown > 0x7FFFFFFF)
        grown = 0x7FFFFFFF;
    // Compacting first means a failed realloc still leaves a valid block with the content intact.
    if (m_offset > 0) {
        std::memmove(m_block, Front(), m_total);
        m_offset = 0;
    }
    unsigned char *bigger =
        static_cast<unsigned char *>(realloc(m_block, static_cast<size_t>(grown)));
    if (!bigger)
        return false;
    m_block = bigger;
    m_capacity = static_cast<int>(grown);
    return true;
}

int DataBuffer::SetRawData(const unsigned char *data, int n)
{
    if (n <= 0 || data == nullptr)
        return 0;
    if (n > 0x7FFFFFFF - m_total)
        return 0;
    if (!Reserve(n))
        return 0;
    std::memcpy(Front() + m_total, data, n);
    m_total += n;
    return 1;
}

unsigned char *DataBuffer::GetRawDataPtr()
{
    if (m_block == nullptr || m_total == 0) {
        log_debug(CLOG_PREFIX "iTotalSize is %d", CLOG_ARGS, m_total);
        return nullptr;
    }
    // A non-null result always has GetRawDataSize() raw bytes behind it.
    if (m_total == m_processed)
        return nullptr;
    return Front() + m_processed;
}

int DataBuffer::SetProcessedDataSize(int n)
{
    if (n < 0)
        return 0;
    long long p = static_cast<long long>(m_processed) + n;
    // Marking more than the raw part marks all of it.
    m_processed = p > m_total ? m_total : static_cast<int>(p);
    return 1;
}

int DataBuffer::RemoveFront(int n)
{
    // Callers pass at most m_processed bytes.
    m_offset += n;
    m_total -= n;
    m_processed -= n;
    if (m_total == 0)
        m_offset = 0;  // empty: the whole block is free again
    return n;
}

int DataBuffer::GetProcessedData(unsigned char *out, int size)
{
    if (size <= 0 || out == nullptr || m_processed == 0)
        return 0;
    int n = size < m_processed ? size : m_processed;
    std::memcpy(out, Front(), n);
    return RemoveFront(n);
}

int DataBuffer::GetProcessedData(DataBuffer *dest, int size)
{
    if (size <= 0 || dest == nullptr || m_processed == 0 || dest == this)
        return 0;
    int n = size < m_processed ? size : m_processed;
    // Since n never exceeds m_processed, n == m_total means no raw bytes remain; dest's old block
    // becomes this buffer's spare, and the bytes arrive in dest as raw.
    if (n == m_total && dest->m_total == 0) {
        // Everything moves into an empty buffer: the blocks change hands
        // instead of the bytes being copied.
        unsigned char *block = dest->m_block;
        const int capacity = dest->m_capacity;
        dest->m_block = m_block;
        dest->m_capacity = m_capacity;
        dest->m_offset = m_offset;
        dest->m_total = n;
        dest->m_processed = 0;
        m_block = block;
        m_capacity = capacity;
        m_offset = 0;
        m_total = 0;
        m_processed = 0;
        return n;
    }
    // On failure nothing is removed from this buffer.
    if (!dest->SetRawData(Front(), n))
        return 0;
    return RemoveFront(n);
}

int DataBuffer::GetAllData(unsigned char *out, int size) const
{
    // All or nothing: out must hold every byte, and nothing is removed.
    if (out == nullptr || m_total == 0 || size < m_total)
        return 0;
    std::memcpy(out, Front(), m_total);
    return m_total;
}
