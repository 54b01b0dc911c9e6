#include "backend/image/DataBuffer.h"

#include <cstdlib>
#include <cstring>

DataBuffer::DataBuffer() : m_data(nullptr), m_total(0), m_processed(0) {}

DataBuffer::~DataBuffer() { Reset(); }

void DataBuffer::Reset() {
    free(m_data);
    m_data = nullptr;
    m_total = 0;
    m_processed = 0;
}

void DataBuffer::Adopt(unsigned char *data, int total, int processed) {
    free(m_data);
    m_data = data;
    m_total = data ? total : 0;
    m_processed = data ? (processed < 0 ? 0 : (processed > total ? total : processed)) : 0;
}

int DataBuffer::SetRawData(const unsigned char *data, int n) {
    if (n <= 0 || data == nullptr) return 0;
    if (n > 0x7FFFFFFF - m_total) return 0;
    unsigned char *grown = static_cast<unsigned char *>(realloc(m_data, static_cast<size_t>(m_total) + n));
    if (!grown) return 0;
    m_data = grown;
    std::memcpy(m_data + m_total, data, n);
    m_total += n;
    return 1;
}

unsigned char *DataBuffer::GetRawDataPtr() {
    if (m_data == nullptr || m_total == 0) {
        log_debug(CLOG_PREFIX "iTotalSize is %d", CLOG_ARGS, m_total);
        return nullptr;
    }
    if (m_total == m_processed) return nullptr;
    return m_data + m_processed;
}

int DataBuffer::SetProcessedDataSize(int n) {
    if (n < 0) return 0;
    long long p = static_cast<long long>(m_processed) + n;
    m_processed = p > m_total ? m_total : static_cast<int>(p);
    return 1;
}

int DataBuffer::RemoveFront(int n) {
    std::memmove(m_data, m_data + n, m_total - n);
    m_total -= n;
    m_processed -= n;
    if (m_total == 0) {
        free(m_data);
        m_data = nullptr;
    }
    return n;
}

int DataBuffer::GetProcessedData(unsigned char *out, int size) {
    if (size <= 0 || out == nullptr || m_processed == 0) return 0;
    int n = size < m_processed ? size : m_processed;
    std::memcpy(out, m_data, n);
    return RemoveFront(n);
}

int DataBuffer::GetProcessedData(DataBuffer *dest, int size) {
    if (size <= 0 || dest == nullptr || m_processed == 0) return 0;
    int n = size < m_processed ? size : m_processed;
    if (n == m_total && dest->m_total == 0 && dest != this) {
        // Everything moves into an empty buffer: hand over the block
        // instead of copying it.
        dest->Adopt(m_data, n, 0);
        m_data = nullptr;
        m_total = 0;
        m_processed = 0;
        return n;
    }
    if (!dest->SetRawData(m_data, n)) return 0;
    return RemoveFront(n);
}

int DataBuffer::GetAllData(unsigned char *out, int size) const {
    if (out == nullptr || m_total == 0 || size < m_total) return 0;
    std::memcpy(out, m_data, m_total);
    return m_total;
}
