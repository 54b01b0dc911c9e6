// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef BACKEND_IMAGE_DATABUFFER_H
#define BACKEND_IMAGE_DATABUFFER_H

#include "backend/config/CLogger.h"

// A byte queue split into a processed front and a raw back. Bytes enter at
// the back as raw bytes, a stage marks raw bytes processed from the front of
// the raw part, and consumers take processed bytes from the front.
class DataBuffer : private CLogger {
public:
    DataBuffer();
    ~DataBuffer();
    DataBuffer(const DataBuffer &) = delete;
    DataBuffer &operator=(const DataBuffer &) = delete;

    int SetRawData(const unsigned char *data, int n);
    unsigned char *GetRawDataPtr();
    int GetRawDataSize() const { return m_total - m_processed; }
    int SetProcessedDataSize(int n);
    int GetProcessedDataSize() const { return m_processed; }
    int GetAllDataSize() const { return m_total; }
    int GetProcessedData(unsigned char *out, int size);
    int GetProcessedData(DataBuffer *dest, int size);
    int GetAllData(unsigned char *out, int size) const;
    void Reset();

    // Replaces the whole content (used by the decompression stage to rebuild
    // the buffer); takes ownership of a malloc'ed block.
    void Adopt(unsigned char *data, int total, int processed);
    // Discards the raw part (a corrupt stream that cannot be decoded).
    void DropRawData() { m_total = m_processed; }

private:
    int RemoveFront(int n);
    // Makes room for n more bytes at the back; false when out of memory.
    bool Reserve(int n);
    unsigned char *Front() const { return m_block + m_offset; }

    // The bytes live in m_block from m_offset on: taking bytes from the
    // front only advances the offset, and the block grows geometrically,
    // so the queue does not move its content on every take and append.
    unsigned char *m_block;
    int m_capacity;
    int m_offset;
    int m_total;
    int m_processed;
};

#endif
