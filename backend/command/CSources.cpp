// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/command/CSources.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "backend/command/ByteOrder.h"
#include "backend/command/CScanRes.h"

CSources::CSources() : m_data(), m_recordSize(0) {}

CSources::~CSources()
{
    // The source owns its CScanRes records and deletes them here.
    for (size_t i = 0; i < m_resolutions.size(); ++i)
        delete m_resolutions[i];
}

int CSources::setData(const unsigned char *bytes, int len)
{
    if (bytes == nullptr || len < HEADER_SIZE)
        return 2;
    // Byte 14 names the resolution count, and only complete 9-byte records after the 15-byte fixed
    // part are kept. Example: 40 bytes naming 3 hold (40-15)/9 = 2, so size is 33.
    const int declared = bytes[14];
    int held = (len - HEADER_SIZE) / CScanRes::RECORD_SIZE;
    if (held > declared)
        held = declared;
    if (held < declared)
        log_debug(CLOG_PREFIX "source names %d resolutions but holds %d", CLOG_ARGS, declared,
                  held);
    const int size = HEADER_SIZE + held * CScanRes::RECORD_SIZE;
    unsigned char *copy = new (std::nothrow) unsigned char[size];
    if (copy == nullptr)
        return 2;
    memcpy(copy, bytes, size);

    // Old records are freed only after the new copy is allocated, so an allocation failure leaves
    // the previous record intact.
    for (size_t i = 0; i < m_resolutions.size(); ++i)
        delete m_resolutions[i];
    m_resolutions.clear();
    m_data.reset(copy);
    // m_recordSize counts the bytes actually kept, not the declared size.
    m_recordSize = size;
    for (int i = 0; i < held; ++i) {
        CScanRes *res = new CScanRes();
        res->setData(m_data.get() + HEADER_SIZE + i * CScanRes::RECORD_SIZE, CScanRes::RECORD_SIZE);
        m_resolutions.push_back(res);
    }
    return 0;
}

int CSources::getSourceType()
{
    return m_data ? m_data[0] : -1;
}
int CSources::getScanBarId()
{
    return m_data ? m_data[1] : -1;
}
int CSources::getOriginOffset()
{
    // Offset, width and height are little-endian 32-bit values at bytes 2, 6 and 10, while bytes
    // 0, 1 and 9 are single-byte fields.
    return m_data ? static_cast<int>(byteorder::getLE32(m_data.get() + 2)) : -1;
}
int CSources::getMaxWidth()
{
    return m_data ? static_cast<int>(byteorder::getLE32(m_data.get() + 6)) : -1;
}
int CSources::getDuplexSupport()
{
    return m_data ? m_data[9] : -1;
}
int CSources::getMaxHeight()
{
    return m_data ? static_cast<int>(byteorder::getLE32(m_data.get() + 10)) : -1;
}
int CSources::getNumOfResolutions()
{
    return static_cast<int>(m_resolutions.size());
}
int CSources::getDeclaredNumOfResolutions()
{
    // Without data the declared count reads 0, not -1.
    return m_data ? m_data[14] : 0;
}

CScanRes *CSources::getResolution(int index)
{
    if (index < 0 || index >= static_cast<int>(m_resolutions.size()))
        return nullptr;
    return m_resolutions[index];
}
