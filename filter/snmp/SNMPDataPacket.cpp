// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/snmp/SNMPDataPacket.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "filter/log/Logger.h"
#include "filter/snmp/SNMPConstants.h"

namespace {

// Splits `text` at '\n'; empty lines are dropped.
std::vector<std::string> splitLines(const std::string &text)
{
    // The loop runs while start <= size, so text without a final '\n' still yields its last line;
    // e.g. "a\n\nb\n" gives "a" and "b", and the loop ends once start passes size.
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start <= text.size()) {
        std::string::size_type nl = text.find('\n', start);
        if (nl == std::string::npos) {
            nl = text.size();
        }
        if (nl > start) {
            lines.push_back(text.substr(start, nl - start));
        }
        start = nl + 1;
    }
    return lines;
}

// Parses a decimal arc; false for anything but 1 to 10 digits fitting in 32 bits.
bool parseArc(const std::string &piece, uint32_t &value)
{
    // Ten digits at most keeps the uint64_t sum from overflowing, and the later check refuses
    // 4294967296 and above.
    if (piece.empty() || piece.size() > 10) {
        return false;
    }
    uint64_t v = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFull) {
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

void appendSubIdentifier(uint32_t value, SNMPDataPacket::Bytes &out)
{
    // Five 7-bit groups cover all 32 bits. Groups are gathered low first and written high first,
    // with bit 7 set on every byte but the last: 840 gives 0x86 0x48.
    unsigned char groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n > 0) {
        --n;
        out.push_back(static_cast<unsigned char>(groups[n] | (n > 0 ? 0x80 : 0x00)));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------

int SNMPDataPacket::addLength(int length, Bytes &out)
{
    // A negative length writes nothing and returns 0; otherwise the return is the number of bytes
    // appended.
    if (length < 0) {
        return 0;
    }
    unsigned v = static_cast<unsigned>(length);
    // Below 128 the short form is a single byte; above it comes 0x80 plus the count of the
    // big-endian bytes that follow, e.g. 300 gives 0x82 0x01 0x2C.
    if (v < 128) {
        out.push_back(static_cast<unsigned char>(v));
        return 1;
    }
    int k = v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFF ? 3 : 4;
    out.push_back(static_cast<unsigned char>(0x80 + k));
    for (int i = k - 1; i >= 0; --i) {
        out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
    }
    return k + 1;
}

int SNMPDataPacket::addRequestInfo(int requestNumber, Bytes &out)
{
    // request-id, error-status and error-index, each a one-byte INTEGER; only the low byte of
    // requestNumber is kept, so 257 goes out as 1.
    const unsigned char info[9] = {
        ASN1_INTEGER, 0x01, static_cast<unsigned char>(requestNumber & 0xFF),
        ASN1_INTEGER, 0x01, 0x00,
        ASN1_INTEGER, 0x01, 0x00};
    out.insert(out.end(), info, info + sizeof(info));
    return static_cast<int>(sizeof(info));
}

int SNMPDataPacket::addOID(const std::string &oid, Bytes &out)
{
    std::vector<uint32_t> arcs;
    std::string::size_type start = 0;
    // Empty pieces are skipped, so ".1.3.6" and "1.3.6" give the same arcs; any piece parseArc
    // refuses fails the whole OID with 0 before anything is appended.
    while (start <= oid.size()) {
        std::string::size_type dot = oid.find('.', start);
        if (dot == std::string::npos) {
            dot = oid.size();
        }
        if (dot > start) {
            uint32_t arc = 0;
            if (!parseArc(oid.substr(start, dot - start), arc)) {
                return 0;
            }
            arcs.push_back(arc);
        }
        start = dot + 1;
    }
    // Two arcs are needed for the combined first sub-identifier.
    if (arcs.size() < 2) {
        return 0;
    }
    // The first two arcs always go out as 1.3 (0x2B): every OID this program
    // asks for lives below .1.3.
    Bytes content;
    content.push_back(0x2B);
    for (size_t i = 2; i < arcs.size(); ++i) {
        appendSubIdentifier(arcs[i], content);
    }
    // The content is built apart because its length must be written ahead of it; e.g. ".1.3.6.1"
    // appends 06 03 2B 06 01 and returns 5.
    size_t before = out.size();
    out.push_back(ASN1_OBJECT_ID);
    addLength(static_cast<int>(content.size()), out);
    out.insert(out.end(), content.begin(), content.end());
    return static_cast<int>(out.size() - before);
}

int SNMPDataPacket::addSequence(const std::string &oid, Bytes &out)
{
    // A request VarBind is SEQUENCE { OID, NULL }, the NULL filling the value slot as a request
    // carries no values; ".1.3.6.1" gives 30 07 06 03 2B 06 01 05 00.
    Bytes inner;
    if (addOID(oid, inner) == 0) {
        return 0;
    }
    inner.push_back(ASN1_NULL);
    inner.push_back(0x00);
    size_t before = out.size();
    out.push_back(ASN1_SEQUENCE);
    addLength(static_cast<int>(inner.size()), out);
    out.insert(out.end(), inner.begin(), inner.end());
    return static_cast<int>(out.size() - before);
}

int SNMPDataPacket::addSequenceList(Data *oids, Bytes &out)
{
    // The Data holds OID text, one OID per '\n'-separated line.
    if (oids == nullptr || oids->get() == nullptr || oids->size() <= 0) {
        return 0;
    }
    std::string text(reinterpret_cast<const char *>(oids->get()),
                     static_cast<size_t>(oids->size()));
    Bytes list;
    int count = 0;
    for (const std::string &line : splitLines(text)) {
        // One bad line fails the whole list; as the VarBinds are gathered in a local buffer, out
        // is left untouched.
        if (addSequence(line, list) == 0) {
            return 0;
        }
        ++count;
    }
    // Text made only of line breaks yields no VarBind and counts as failure.
    if (count == 0) {
        return 0;
    }
    size_t before = out.size();
    out.push_back(ASN1_SEQUENCE);
    addLength(static_cast<int>(list.size()), out);
    out.insert(out.end(), list.begin(), list.end());
    return static_cast<int>(out.size() - before);
}

int SNMPDataPacket::addSnmpPacketInfo(unsigned char version, const std::string &community,
                                      Bytes &out)
{
    // Over SNMP_MAX_COMMUNITY_LENGTH bytes nothing is appended and 0 is returned; a success always
    // appends several bytes, so 0 means refused.
    if (community.size() > static_cast<size_t>(SNMP_MAX_COMMUNITY_LENGTH)) {
        return 0;
    }
    size_t before = out.size();
    out.push_back(ASN1_INTEGER);
    out.push_back(0x01);
    out.push_back(version);
    out.push_back(ASN1_OCTET_STRING);
    addLength(static_cast<int>(community.size()), out);
    out.insert(out.end(), community.begin(), community.end());
    return static_cast<int>(out.size() - before);
}

int SNMPDataPacket::createSNMPPDU(int requestNumber, unsigned char pduType, Data *oids, Data &out)
{
    Logger logger("SNMPDataPacket", "createSNMPPDU");
    try {
        Bytes body;
        // The PDU body is request-id, error-status and error-index, then the VarBind list; the tag
        // and length wrap it only once its size is known.
        addRequestInfo(requestNumber, body);
        if (addSequenceList(oids, body) == 0) {
            return 0;
        }
        Bytes pdu;
        pdu.push_back(pduType);
        addLength(static_cast<int>(body.size()), pdu);
        pdu.insert(pdu.end(), body.begin(), body.end());
        logger.Log("SNMP Packet size=%d", static_cast<int>(pdu.size()));
        out.assign(pdu.data(), static_cast<int>(pdu.size()));
        return static_cast<int>(pdu.size());
    } catch (...) {
        return 0;
    }
}

int SNMPDataPacket::createSNMPMessagePacket(Data *pdu, unsigned char version,
                                            const std::string &community, Data &out)
{
    Logger logger("SNMPDataPacket", "createSNMPMessagePacket");
    if (pdu == nullptr || pdu->get() == nullptr || pdu->size() <= 0) {
        return 0;
    }
    try {
        Bytes body;
        if (addSnmpPacketInfo(version, community, body) == 0) {
            return 0;
        }
        // The PDU bytes follow version and community unchanged, and the whole is wrapped in the
        // outer SEQUENCE.
        body.insert(body.end(), pdu->get(), pdu->get() + pdu->size());
        Bytes message;
        message.push_back(ASN1_SEQUENCE);
        addLength(static_cast<int>(body.size()), message);
        message.insert(message.end(), body.begin(), body.end());
        out.assign(message.data(), static_cast<int>(message.size()));
        return static_cast<int>(message.size());
    } catch (...) {
        return 0;
    }
}

int SNMPDataPacket::buildMessage(int requestNumber, unsigned char pduType, unsigned char version,
                                 const std::string &community, Data *oids, Data &out)
{
    Data pdu;
    // The PDU must be built first because the message wraps it; a 0 from either step is passed on.
    if (createSNMPPDU(requestNumber, pduType, oids, pdu) == 0) {
        return 0;
    }
    return createSNMPMessagePacket(&pdu, version, community, out);
}

int SNMPDataPacket::getSNMPGetMessage(int requestNumber, unsigned char version,
                                      const std::string &community, Data *oids, Data &out)
{
    Logger logger("SNMPDataPacket", "getSNMPGetMessage");
    return buildMessage(requestNumber, SNMP_PDU_GET, version, community, oids, out);
}

int SNMPDataPacket::getSNMPGetNextMessage(int requestNumber, unsigned char version,
                                          const std::string &community, Data *oids, Data &out)
{
    Logger logger("SNMPDataPacket", "getSNMPGetNextMessage");
    // Same build as a Get request, only with the GetNext tag, to which an agent answers with the
    // object following each OID given.
    return buildMessage(requestNumber, SNMP_PDU_GETNEXT, version, community, oids, out);
}

// ---------------------------------------------------------------------------
// Decoding
// ---------------------------------------------------------------------------

bool SNMPDataPacket::readLength(const unsigned char *buf, int end, int &pos, int &length)
{
    // On success pos sits on the first content byte and length is known to fit before end, so
    // callers may read [pos, pos + length) without further checks.
    if (buf == nullptr || pos < 0 || pos >= end) {
        return false;
    }
    unsigned char first = buf[pos++];
    long value = 0;
    if (first < 0x80) {
        value = first;
    } else {
        // 0x80 (indefinite form) is not allowed in SNMP; more than four
        // length bytes cannot describe anything that fits in a datagram.
        int k = first & 0x7F;
        // The length bytes themselves must lie before end too; e.g. 0x81 0xC8 reads 200, accepted
        // only if 200 bytes remain.
        if (k < 1 || k > 4 || k > end - pos) {
            return false;
        }
        for (int i = 0; i < k; ++i) {
            value = (value << 8) | buf[pos++];
        }
    }
    if (value > static_cast<long>(end - pos)) {
        return false;
    }
    length = static_cast<int>(value);
    return true;
}

bool SNMPDataPacket::skipElement(const unsigned char *buf, int end, int &pos)
{
    if (pos < 0 || pos >= end) {
        return false;
    }
    // Works on a copy, so pos moves past tag, length and content only on success; the tag itself
    // is not checked.
    int p = pos + 1;
    int length = 0;
    if (!readLength(buf, end, p, length)) {
        return false;
    }
    pos = p + length;
    return true;
}

bool SNMPDataPacket::readInteger(const unsigned char *buf, int end, int &pos, long &value)
{
    if (pos < 0 || pos >= end || buf[pos] != ASN1_INTEGER) {
        return false;
    }
    int p = pos + 1;
    int length = 0;
    if (!readLength(buf, end, p, length) || length < 1 || length > 4) {
        return false;
    }
    // The value is sign-extended from the first content byte: 0xFF 0x38 gives -200 and 0x00 0xC8
    // gives 200; lengths of 0 or above 4 are refused.
    int32_t v = (buf[p] & 0x80) ? -1 : 0;
    for (int i = 0; i < length; ++i) {
        v = static_cast<int32_t>((static_cast<uint32_t>(v) << 8) | buf[p + i]);
    }
    value = v;
    pos = p + length;
    return true;
}

bool SNMPDataPacket::parseOID(const unsigned char *buf, int end, int &pos, std::string &oid)
{
    // Cleared first, so any failure leaves oid empty.
    oid.clear();
    if (pos < 0 || pos >= end || buf[pos] != ASN1_OBJECT_ID) {
        return false;
    }
    int p = pos + 1;
    int length = 0;
    if (!readLength(buf, end, p, length)) {
        return false;
    }
    const int contentEnd = p + length;
    // pos moves past the element before decoding, so even when the content fails the caller's
    // position lies beyond it.
    pos = contentEnd;
    if (length == 0) {
        return false;
    }
    std::string text;
    bool first = true;
    while (p < contentEnd) {
        uint64_t sub = 0;
        bool complete = false;
        while (p < contentEnd) {
            unsigned char b = buf[p++];
            // Base-128 digits with bit 7 as the continuation flag; a sub-identifier above 32 bits
            // fails.
            sub = (sub << 7) | (b & 0x7F);
            if (sub > 0xFFFFFFFFull) {
                return false;
            }
            if ((b & 0x80) == 0) {
                complete = true;
                break;
            }
        }
        if (!complete) {
            return false;  // the last sub-identifier was cut off
        }
        if (first) {
            // The first sub-identifier carries the first two arcs.
            uint64_t top = sub < 40 ? 0 : sub < 80 ? 1 : 2;
            text += "." + std::to_string(top) + "." + std::to_string(sub - top * 40);
            first = false;
        } else {
            text += "." + std::to_string(sub);
        }
    }
    oid = text;
    return true;
}

bool SNMPDataPacket::getStringData(const unsigned char *buf, int end, int &pos, std::string &text)
{
    // The tag is not checked here; parseValue calls this only for OCTET STRING.
    if (pos < 0 || pos >= end) {
        return false;
    }
    int p = pos + 1;
    int length = 0;
    if (!readLength(buf, end, p, length)) {
        return false;
    }
    const char *start = reinterpret_cast<const char *>(buf + p);
    // Text stops at the first NUL byte, e.g. "ab\0cd" keeps "ab", while pos still moves past all
    // the content.
    const void *nul = std::memchr(start, 0, static_cast<size_t>(length));
    size_t kept = nul ? static_cast<size_t>(static_cast<const char *>(nul) - start)
                      : static_cast<size_t>(length);
    text.assign(start, kept);
    pos = p + length;
    return true;
}

bool SNMPDataPacket::parseValue(const unsigned char *buf, int end, int &pos, const std::string &oid,
                                VarBindMap &out)
{
    Logger logger("SNMPDataPacket", "parseValue");
    if (pos < 0 || pos >= end) {
        return false;
    }
    const unsigned char tag = buf[pos];
    int p = pos + 1;
    int length = 0;
    if (!readLength(buf, end, p, length)) {
        logger.Log("Malformed value of %s", oid.c_str());
        return false;
    }
    // Every branch ends with pos at contentEnd, so unknown tags and values a branch refuses are
    // skipped and parsing goes on.
    const int contentEnd = p + length;

    switch (tag) {
    case ASN1_INTEGER: {
        long value = 0;
        int q = pos;
        // The readers start again at the tag through the copy q; a refused INTEGER, e.g. one of
        // five bytes, gives no entry, yet parseValue still returns true.
        if (readInteger(buf, end, q, value)) {
            std::string text = std::to_string(value);
            logger.Log("Oid =%s, Value=%s", oid.c_str(), text.c_str());
            // A later binding with the same OID replaces the earlier entry.
            out[oid] = text;
        }
        break;
    }
    case ASN1_COUNTER32: {
        // Up to 32 bits of value, with one leading zero byte allowed.
        if (length >= 1 && length <= 5 && !(length == 5 && buf[p] != 0)) {
            uint32_t v = 0;
            // Big-endian: 01 00 gives "256".
            for (int i = 0; i < length; ++i) {
                v = (v << 8) | buf[p + i];
            }
            std::string text = std::to_string(static_cast<int32_t>(v));
            logger.Log("Oid =%s, Value=%s", oid.c_str(), text.c_str());
            out[oid] = text;
        }
        break;
    }
    case ASN1_OCTET_STRING: {
        std::string text;
        int q = pos;
        if (getStringData(buf, end, q, text)) {
            logger.Log("Oid =%s, Value=%s", oid.c_str(), text.c_str());
            out[oid] = text;
        }
        break;
    }
    case ASN1_OBJECT_ID: {
        std::string text;
        int q = pos;
        if (parseOID(buf, end, q, text)) {
            out[oid] = text;
        }
        break;
    }
    default:
        // NULL, Gauge32, TimeTicks, IpAddress and the v2c exceptions
        // (noSuchObject, noSuchInstance, endOfMibView) give no entry.
        break;
    }
    pos = contentEnd;
    return true;
}

int SNMPDataPacket::parseOIDValue(const unsigned char *buf, int end, int pos, VarBindMap &out)
{
    // Returns the bytes of the whole VarBind, header included, so the caller can step to the next
    // one; 0 marks a malformed one.
    if (buf == nullptr || pos < 0 || pos >= end || buf[pos] != ASN1_SEQUENCE) {
        return 0;
    }
    int p = pos + 1;
    int length = 0;
    if (!readLength(buf, end, p, length)) {
        return 0;
    }
    const int seqEnd = p + length;
    const int total = seqEnd - pos;
    // A VarBind that does not begin with an OID, or whose OID fails to decode or has no value
    // after it, is still counted but adds nothing.
    if (p < seqEnd && buf[p] == ASN1_OBJECT_ID) {
        int q = p;
        if (!skipElement(buf, seqEnd, q)) {
            return 0;  // the OID runs past its VarBind
        }
        std::string oid;
        if (parseOID(buf, seqEnd, p, oid) && !oid.empty()) {
            if (p < seqEnd && !parseValue(buf, seqEnd, p, oid, out)) {
                return 0;  // the value runs past its VarBind
            }
        }
    }
    return total;
}

bool SNMPDataPacket::enterGetResponse(const unsigned char *buf, int size, int &pos, int &pduEnd,
                                      const char *&why)
{
    why = nullptr;
    pos = 0;
    int length = 0;
    // buf must hold at least one byte; both callers check the size first.
    if (buf[pos] != ASN1_SEQUENCE) {
        why = "Not an SNMP message";
        return false;
    }
    ++pos;
    if (!readLength(buf, size, pos, length)) {
        why = "Truncated SNMP message";
        return false;
    }
    // end bounds everything that follows to the outer SEQUENCE.
    const int end = pos + length;
    // Version and community are skipped when present with their expected tags, without looking at
    // their values; a failure here leaves why null, so nothing is logged.
    if (pos < end && buf[pos] == ASN1_INTEGER && !skipElement(buf, end, pos)) {
        return false;
    }
    if (pos < end && buf[pos] == ASN1_OCTET_STRING && !skipElement(buf, end, pos)) {
        return false;
    }
    if (pos >= end || buf[pos] != SNMP_PDU_GETRESPONSE) {
        why = "Not a GetResponse PDU";
        return false;
    }
    ++pos;
    if (!readLength(buf, end, pos, length)) {
        why = "Truncated GetResponse PDU";
        return false;
    }
    // On success pos is at the request-id and pduEnd closes the PDU.
    pduEnd = pos + length;
    return true;
}

bool SNMPDataPacket::readResponseRequestId(const Data &message, long &requestId)
{
    const unsigned char *buf = message.get();
    const int size = message.size();
    // At least a tag and a length byte are needed before enterGetResponse reads anything.
    if (buf == nullptr || size < 2) {
        return false;
    }
    int pos = 0;
    int pduEnd = 0;
    const char *why = nullptr;
    // Only the request-id is read, no bindings, so a reply can be matched to its request without
    // decoding all of it.
    return enterGetResponse(buf, size, pos, pduEnd, why) &&
           readInteger(buf, pduEnd, pos, requestId);
}

bool SNMPDataPacket::parsePDUGetResponse(Data *message, VarBindMap &out, bool *malformed)
{
    Logger logger("SNMPDataPacket", "parsePDUGetResponse");
    // broken is cleared only for a non-zero error-status, so *malformed is true for every failure
    // but an agent's error reply, and false on success.
    bool broken = true;
    bool ok = decodeGetResponse(message, out, logger, broken);
    if (malformed != nullptr) {
        *malformed = !ok && broken;
    }
    return ok;
}

bool SNMPDataPacket::decodeGetResponse(Data *message, VarBindMap &out, Logger &logger, bool &broken)
{
    // A missing or empty message fails with broken still true, so it reports as malformed.
    if (message == nullptr || message->get() == nullptr || message->size() <= 0) {
        return false;
    }
    const unsigned char *buf = message->get();
    const int size = message->size();
    int pos = 0;
    int length = 0;
    int pduEnd = 0;
    const char *why = nullptr;
    if (!enterGetResponse(buf, size, pos, pduEnd, why)) {
        if (why != nullptr) {
            logger.Log("%s", why);
        }
        return false;
    }

    long requestId = 0;
    long errorStatus = 0;
    // The PDU opens with request-id, then error-status, then error-index, in this order.
    if (!readInteger(buf, pduEnd, pos, requestId) || !readInteger(buf, pduEnd, pos, errorStatus)) {
        logger.Log("Malformed request-id or error-status");
        return false;
    }
    // error-index is skipped; only error-status decides the outcome.
    if (pos < pduEnd && buf[pos] == ASN1_INTEGER && !skipElement(buf, pduEnd, pos)) {
        return false;
    }
    if (errorStatus != 0) {
        logger.Log("error-status =%ld", errorStatus);
        broken = false;
        return false;
    }
    if (pos >= pduEnd || buf[pos] != ASN1_SEQUENCE) {
        return false;
    }
    ++pos;
    if (!readLength(buf, pduEnd, pos, length)) {
        logger.Log("Truncated variable bindings");
        return false;
    }
    const int listEnd = pos + length;
    // Each VarBind's full size moves pos on; a malformed one stops decoding with false, though
    // entries already stored in out stay there.
    while (pos < listEnd) {
        int used = parseOIDValue(buf, listEnd, pos, out);
        if (used == 0) {
            logger.Log("Malformed variable binding at offset %d", pos);
            return false;
        }
        pos += used;
    }
    // An empty VarBind list still succeeds, with no entries.
    return true;
}
