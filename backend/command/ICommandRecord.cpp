// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/command/ICommand.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "backend/image/DataBuffer.h"

// Image record headers (ESC S 02, little-endian length at offset 4) are
// removed from the raw part of the buffer; their payload is marked processed.

int ICommand::removeESC(DataBuffer *buffer)
{
    if (buffer == nullptr)
        return 0;
    int raw = buffer->GetRawDataSize();
    if (m_remaining <= 0) {
        m_remaining = 0;
        const unsigned char *p = buffer->GetRawDataPtr();
        if (p != nullptr && raw >= 3 && p[0] == 0x1B && p[1] == 0x53 && p[2] == 0x02) {
            if (raw < m_stripSize || m_stripSize < 6)
                return 0;  // header not complete yet: wait for more data
            int remaining = (p[5] * 256 + p[4]) - m_stripMin;
            m_remaining = remaining > 0 ? remaining : 0;
            // Drop the header: keep the processed front and the raw bytes behind it.
            const int processed = buffer->GetProcessedDataSize();
            const int total = buffer->GetAllDataSize();
            const int kept = total - m_stripSize;
            std::unique_ptr<unsigned char[]> all(
                new (std::nothrow) unsigned char[total > 0 ? total : 1]);
            // Adopted by the buffer, which frees it.
            std::unique_ptr<unsigned char, decltype(&free)> rebuilt(
                static_cast<unsigned char *>(malloc(kept > 0 ? kept : 1)), &free);
            if (!all || !rebuilt || buffer->GetAllData(all.get(), total) != total) {
                m_remaining = 0;
                return 0;
            }
            memcpy(rebuilt.get(), all.get(), processed);
            memcpy(rebuilt.get() + processed, all.get() + processed + m_stripSize,
                   kept - processed);
            all.reset();
            buffer->Adopt(rebuilt.release(), kept, processed);
            raw = buffer->GetRawDataSize();
        } else {
            m_remaining = raw;
        }
    }
    const int n = raw < m_remaining ? raw : m_remaining;
    if (n > 0)
        buffer->SetProcessedDataSize(n);
    m_remaining -= n;
    return (raw - n) > m_stripSize ? 1 : 0;
}
