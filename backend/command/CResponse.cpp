// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/command/CResponse.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "backend/command/ByteOrder.h"
#include "backend/command/CProps.h"

namespace {
// The payload starts right after the 8-byte header, and its length is the little-endian 16-bit
// field at bytes 4 and 5.
const int PAYLOAD_OFFSET = 8;
}

CResponse::CResponse() : m_reply(), m_props(nullptr), m_len(-1) {}

CResponse::~CResponse()
{
    delete m_props;
}

int CResponse::setHeader(unsigned char *bytes, int len)
{
    if (bytes == nullptr)
        return 2;
    if (len <= 5)
        return 3;
    // The reply is copied, so the caller keeps ownership of bytes, and the previous copy is
    // released only once the new one is allocated.
    unsigned char *copy = new (std::nothrow) unsigned char[len];
    if (copy == nullptr)
        return 2;
    memcpy(copy, bytes, len);
    m_reply.reset(copy);
    m_len = len;
    // Codes 3 and 10 are the ones getReply maps to ids 2 and 9, so both properties and
    // custom-sizes replies are parsed into a CProps here.
    if (m_reply[2] == 3 || m_reply[2] == 10)
        processProps();
    return 0;
}

int CResponse::processProps()
{
    // Any earlier CProps is dropped first, so a reply too short to hold a payload leaves
    // getProperties returning NULL.
    delete m_props;
    m_props = nullptr;
    if (m_reply == nullptr || m_len < PAYLOAD_OFFSET)
        return 2;
    // The payload is what the length field names, cut at what was received.
    int payload = static_cast<int>(byteorder::getLE16(m_reply.get() + 4));
    const int held = m_len - PAYLOAD_OFFSET;
    // Example: a 20-byte reply whose field says 30 holds 12 payload bytes, so only those 12 are
    // parsed.
    if (payload > held) {
        log_debug(CLOG_PREFIX "reply names %d payload bytes but holds %d", CLOG_ARGS, payload,
                  held);
        payload = held;
    }
    m_props = new CProps();
    // A zero-length payload still yields an empty CProps rather than NULL.
    if (payload > 0)
        m_props->setData(m_reply.get() + PAYLOAD_OFFSET, payload);
    return 0;
}

CProps *CResponse::getProperties()
{
    return m_props;
}

int CResponse::getReply()
{
    int id = 0;
    if (m_reply != nullptr && m_len > 5 && m_reply[0] == 0x1B) {
        const unsigned char kind = m_reply[1];
        const unsigned char code = m_reply[2];
        // The codes map back to the indexes of the command header table: code 4 gives id 1
        // (status) and code 10 gives id 9 (custom sizes), and unknown codes give 0.
        if (kind == 0x53) {
            switch (code) {
            case 1: id = 4; break;
            case 2: id = 7; break;
            case 3: id = 2; break;
            case 4: id = 1; break;
            case 5: id = 3; break;
            case 6: id = 5; break;
            case 10: id = 9; break;
            case 11: id = 8; break;
            default: id = 0; break;
            }
        } else if (kind == 0x44 && code == 4) {
            log_debug(CLOG_PREFIX "entering command wake", CLOG_ARGS);
            id = 6;
        }
    }
    log_debug(CLOG_PREFIX "getReply value of %d", CLOG_ARGS, id);
    return id;
}

unsigned char *CResponse::getData(int *len)
{
    if (len)
        *len = m_reply ? m_len : 0;
    return m_reply.get();
}

int CResponse::getStatus()
{
    int status = -1;
    // Only ESC 'S' replies have a status byte here, while the ADF, record and flip getters below
    // read bytes 7 to 9 without checking the signature.
    if (m_reply != nullptr && m_len > 6 && m_reply[0] == 0x1B && m_reply[1] == 0x53)
        status = m_reply[6];
    log_debug(CLOG_PREFIX "getStatus value of %d", CLOG_ARGS, status);
    return status;
}

int CResponse::getADFStatus()
{
    return (m_reply != nullptr && m_len > 7) ? m_reply[7] : -1;
}

int CResponse::getRecordResponse()
{
    return (m_reply != nullptr && m_len > 8) ? m_reply[8] : -1;
}

int CResponse::isFlipped()
{
    return (m_reply != nullptr && m_len > 9 && m_reply[9] == 1) ? 1 : 0;
}
