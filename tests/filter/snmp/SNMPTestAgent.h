// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef TESTS_FILTER_SNMP_SNMPTESTAGENT_H
#define TESTS_FILTER_SNMP_SNMPTESTAGENT_H

// Test helpers for the SNMP side: a small BER encoder for GetResponse
// messages and an in-memory agent behind a Connection that answers Get and
// GetNext requests from a table of objects.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "filter/Data.h"
#include "filter/snmp/SNMPDataPacket.h"
#include "filter/snmp/SNMPProtocol.h"
#include "filter/transport/Connection.h"

namespace snmptest {

typedef std::vector<unsigned char> Bytes;

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

inline Bytes tlv(unsigned char tag, const Bytes &content)
{
    Bytes out{tag};
    SNMPDataPacket::addLength(static_cast<int>(content.size()), out);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline Bytes oid(const std::string &text)
{
    Bytes out;
    SNMPDataPacket codec;
    codec.addOID(text, out);
    return out;
}

inline Bytes integer(long v)
{
    // minimal two's complement of a 32-bit value
    uint32_t u = static_cast<uint32_t>(v);
    Bytes content{static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
                  static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
    while (content.size() > 1 && ((content[0] == 0x00 && !(content[1] & 0x80)) ||
                                  (content[0] == 0xFF && (content[1] & 0x80)))) {
        content.erase(content.begin());
    }
    return tlv(0x02, content);
}

inline Bytes str(const std::string &s)
{
    return tlv(0x04, Bytes(s.begin(), s.end()));
}

inline Bytes varbind(const std::string &name, const Bytes &value)
{
    return tlv(0x30, cat({oid(name), value}));
}

// A whole GetResponse message with community "public".
inline Bytes getResponse(const std::vector<Bytes> &bindings, long errorStatus = 0,
                         long requestId = 1)
{
    Bytes list;
    for (const Bytes &b : bindings) {
        list.insert(list.end(), b.begin(), b.end());
    }
    Bytes pdu =
        tlv(0xA2, cat({integer(requestId), integer(errorStatus), integer(0), tlv(0x30, list)}));
    return tlv(0x30, cat({integer(1), str("public"), pdu}));
}

inline Data toData(const Bytes &b)
{
    return Data(b.data(), static_cast<int>(b.size()));
}

inline std::string text(const Data &d)
{
    if (d.get() == nullptr) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char *>(d.get()), static_cast<size_t>(d.size()));
}

// What the agent learnt from one request it received.
struct Request {
    unsigned char pduType = 0;
    int requestId = 0;
    std::string community;
    std::string oid;
};

// Decodes a request the way an agent would; false when it is malformed.
inline bool decodeRequest(const Data &msg, Request &req)
{
    const unsigned char *b = msg.get();
    const int end = msg.size();
    int pos = 0;
    int len = 0;
    if (b == nullptr || end < 2 || b[pos++] != 0x30 ||
        !SNMPDataPacket::readLength(b, end, pos, len)) {
        return false;
    }
    if (b[pos++] != 0x02 || !SNMPDataPacket::readLength(b, end, pos, len)) {
        return false;
    }
    pos += len;
    if (b[pos++] != 0x04 || !SNMPDataPacket::readLength(b, end, pos, len)) {
        return false;
    }
    req.community.assign(reinterpret_cast<const char *>(b + pos), static_cast<size_t>(len));
    pos += len;
    req.pduType = b[pos++];
    if (!SNMPDataPacket::readLength(b, end, pos, len)) {
        return false;
    }
    if (b[pos] != 0x02 || b[pos + 1] != 0x01) {
        return false;
    }
    req.requestId = b[pos + 2];
    pos += 9;  // request-id, error-status, error-index
    if (b[pos++] != 0x30 || !SNMPDataPacket::readLength(b, end, pos, len)) {
        return false;
    }
    if (b[pos++] != 0x30 || !SNMPDataPacket::readLength(b, end, pos, len)) {
        return false;
    }
    SNMPDataPacket codec;
    return codec.parseOID(b, end, pos, req.oid);
}

// Orders OID texts arc by arc, as an agent does.
struct OidLess {
    bool operator()(const std::string &a, const std::string &b) const
    {
        return SNMPProtocol::compareOID(a, b) < 0;
    }
};

// A Connection to an in-memory agent. Each write is decoded and answered by
// queueing one reply datagram, unless the agent has gone silent. Tests can
// also override the reply to a request with `respond`.
class FakeAgentConnection : public Connection {
public:
    std::map<std::string, Bytes, OidLess> objects;  // OID -> value TLV
    std::vector<Request> requests;
    std::deque<Bytes> pending;
    int answersLeft = 1 << 30;  // answers before the agent stops replying
    int openResult = 0;
    int opens = 0;
    int closes = 0;
    int reads = 0;
    int failedReads = 0;
    std::function<bool(const Request &, Bytes &)> respond;  // custom answer

    int doOpen() override
    {
        ++opens;
        return openResult;
    }
    int doClose() override
    {
        ++closes;
        return 0;
    }
    int doWrite(Data *out) override
    {
        Request req;
        if (!decodeRequest(*out, req)) {
            return -1;
        }
        requests.push_back(req);
        if (answersLeft <= 0) {
            return 0;
        }
        --answersLeft;
        Bytes reply;
        if (respond && respond(req, reply)) {
            pending.push_back(reply);
            return 0;
        }
        pending.push_back(answer(req));
        return 0;
    }
    int doRead(Data &in) override
    {
        ++reads;
        if (pending.empty()) {
            ++failedReads;
            return -1;
        }
        Bytes b = pending.front();
        pending.pop_front();
        in.assign(b.data(), static_cast<int>(b.size()));
        return 0;
    }

    // The reply an agent gives, echoing the request's request-id.
    Bytes answer(const Request &req) const
    {
        const long id = req.requestId;
        if (req.pduType == 0xA0) {
            auto it = objects.find(req.oid);
            if (it == objects.end()) {
                return getResponse({varbind(req.oid, Bytes{0x80, 0x00})}, 0, id);
            }
            return getResponse({varbind(it->first, it->second)}, 0, id);
        }
        auto it = objects.upper_bound(req.oid);
        if (it == objects.end()) {
            return getResponse({varbind(req.oid, Bytes{0x82, 0x00})}, 0, id);  // endOfMibView
        }
        return getResponse({varbind(it->first, it->second)}, 0, id);
    }
};

}  // namespace snmptest

#endif
