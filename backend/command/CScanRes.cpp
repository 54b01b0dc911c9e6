// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/command/CScanRes.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "backend/command/ByteOrder.h"

CScanRes::CScanRes() : m_data() {}

CScanRes::~CScanRes() {}

int CScanRes::setData(const unsigned char *bytes, int len)
{
    // Only the first RECORD_SIZE bytes are copied; extra bytes are ignored, and a failed call
    // keeps any earlier record.
    if (bytes == nullptr || len < RECORD_SIZE)
        return 2;
    unsigned char *copy = new (std::nothrow) unsigned char[RECORD_SIZE];
    if (copy == nullptr)
        return 2;
    memcpy(copy, bytes, RECORD_SIZE);
    m_data.reset(copy);
    return 0;
}

int CScanRes::getHorizontalRes()
{
    // Both resolutions are little-endian 32-bit values at bytes 0 and 4, and the colour depth is
    // byte 8.
    return m_data ? static_cast<int>(byteorder::getLE32(m_data.get())) : -1;
}

int CScanRes::getVerticalRes()
{
    return m_data ? static_cast<int>(byteorder::getLE32(m_data.get() + 4)) : -1;
}

int CScanRes::getColorDepth()
{
    return m_data ? m_data[8] : -1;
}

int CScanRes::isEqual()
{
    // Without a record this gives 0, not -1.
    return (m_data && getHorizontalRes() == getVerticalRes()) ? 1 : 0;
}
