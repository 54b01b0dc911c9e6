// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/command/CScanRes.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "backend/command/ByteOrder.h"

CScanRes::CScanRes() : m_pData() {}

CScanRes::~CScanRes() {}

int CScanRes::setData(const unsigned char *bytes, int len)
{
    if (bytes == nullptr || len < RECORD_SIZE)
        return 2;
    unsigned char *copy = new (std::nothrow) unsigned char[RECORD_SIZE];
    if (copy == nullptr)
        return 2;
    memcpy(copy, bytes, RECORD_SIZE);
    m_pData.reset(copy);
    return 0;
}

int CScanRes::getHorizontalRes()
{
    return m_pData ? static_cast<int>(byteorder::getLE32(m_pData.get())) : -1;
}

int CScanRes::getVerticalRes()
{
    return m_pData ? static_cast<int>(byteorder::getLE32(m_pData.get() + 4)) : -1;
}

int CScanRes::getColorDepth()
{
    return m_pData ? m_pData[8] : -1;
}

int CScanRes::isEqual()
{
    return (m_pData && getHorizontalRes() == getVerticalRes()) ? 1 : 0;
}
