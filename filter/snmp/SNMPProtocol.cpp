// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/snmp/SNMPProtocol.h"

#include <cstdint>
#include <map>
#include <vector>

#include "filter/log/Logger.h"
#include "filter/npa/Response.h"
#include "filter/snmp/SNMPCommunity.h"
#include "filter/snmp/SNMPConstants.h"
#include "filter/snmp/SNMPDataPacket.h"
#include "filter/transport/Connection.h"
#include "filter/transport/PrinterReachability.h"

int SNMPProtocol::requestID_ = 1;

namespace {

bool splitArcs(const std::string &oid, std::vector<uint32_t> &arcs)
{
    arcs.clear();
    std::string::size_type start = 0;
    while (start <= oid.size()) {
        std::string::size_type dot = oid.find('.', start);
        if (dot == std::string::npos) {
            dot = oid.size();
        }
        if (dot > start) {
            uint64_t v = 0;
            if (dot - start > 10) {
                return false;
            }
            for (std::string::size_type i = start; i < dot; ++i) {
                char c = oid[i];
                if (c < '0' || c > '9') {
                    return false;
                }
                v = v * 10 + static_cast<uint64_t>(c - '0');
            }
            if (v > 0xFFFFFFFFull) {
                return false;
            }
            arcs.push_back(static_cast<uint32_t>(v));
        } else if (dot != 0 && dot != oid.size()) {
            return false;  // an empty arc inside the text
        }
        start = dot + 1;
    }
    return !arcs.empty();
}

// A copy of an SNMP message for the log, with the community's bytes blanked
// out: the community is a credential and stays out of the log files.
Data maskedForLog(const Data &message)
{
    Data copy(message);
    unsigned char *buf = copy.get();
    const int size = copy.size();
    int pos = 0;
    int length = 0;
    if (buf == nullptr || size < 2 || buf[0] != 0x30) {
        return copy;
    }
    pos = 1;
    if (!SNMPDataPacket::readLength(buf, size, pos, length)) {
        return copy;
    }
    if (pos < size && buf[pos] == 0x02) {
        ++pos;
        if (!SNMPDataPacket::readLength(buf, size, pos, length)) {
            return copy;
        }
        pos += length;
    }
    if (pos < size && buf[pos] == 0x04) {
        ++pos;
        if (SNMPDataPacket::readLength(buf, size, pos, length)) {
            for (int i = 0; i < length; ++i) {
                buf[pos + i] = '*';
            }
        }
    }
    return copy;
}

void logMessage(Logger &logger, const char *title, const Data &message)
{
    Data masked = maskedForLog(message);
    logger.Log("%s", title);
    logger.LogData(masked.get(), masked.size());
}

std::string requestText(Data *request)
{
    if (request == nullptr || request->get() == nullptr || request->size() <= 0) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char *>(request->get()),
                       static_cast<size_t>(request->size()));
}

}  // namespace

SNMPProtocol::SNMPProtocol(Connection *link)
    : Protocol(link), candidates(SNMPCommunity::lookupCandidates()), communitySettled(false),
      codec(new SNMPDataPacket()), lastReplyMalformed(false)
{
    protocolType = PROTOCOL_SNMP;
    protocolPort = SNMP_PORT;
    community = candidates.empty() ? std::string() : candidates.front();
}

void SNMPProtocol::setCommunityCandidates(const std::vector<std::string> &list)
{
    candidates = list;
    communitySettled = false;
    community = candidates.empty() ? std::string() : candidates.front();
}

SNMPProtocol::~SNMPProtocol()
{
    delete codec;
}

bool SNMPProtocol::isInsideBase(const std::string &oid, const std::string &base)
{
    std::vector<uint32_t> o;
    std::vector<uint32_t> b;
    if (!splitArcs(oid, o) || !splitArcs(base, b) || o.size() < b.size()) {
        return false;
    }
    for (size_t i = 0; i < b.size(); ++i) {
        if (o[i] != b[i]) {
            return false;
        }
    }
    return true;
}

int SNMPProtocol::compareOID(const std::string &a, const std::string &b)
{
    std::vector<uint32_t> x;
    std::vector<uint32_t> y;
    bool okX = splitArcs(a, x);
    bool okY = splitArcs(b, y);
    if (!okX || !okY) {
        return okX == okY ? 0 : (okX ? -1 : 1);
    }
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        if (x[i] != y[i]) {
            return x[i] < y[i] ? -1 : 1;
        }
    }
    if (x.size() == y.size()) {
        return 0;
    }
    return x.size() < y.size() ? -1 : 1;
}

int SNMPProtocol::doRequest(Data *request, Data &out)
{
    Logger logger("SNMPProtocol", "doRequest");
    if (request == nullptr || connection == nullptr || responseBuilder == nullptr) {
        return -1;
    }
    if (candidates.empty()) {
        logger.Log("%s", "SNMP is turned off in snmp.conf (Community without a name)");
        return 10;
    }
    if (PrinterReachability::isSilent()) {
        logger.Log("%s", "Printer did not answer earlier in this run: not asked");
        return 10;
    }
    int status = 0;
    try {
        status = connection->doOpen();
    } catch (...) {
        return -1;
    }
    if (status != 0) {
        return status;
    }
    bool ok = false;
    try {
        if (request->getCommandDataType() == CMD_DATA_SNMP_WALK) {
            ok = snmpWalk(request);
        } else {
            ok = snmpGet(request);
        }
    } catch (...) {
        ok = false;
    }
    connection->doClose();
    if (!ok) {
        responseBuilder->clearResponse();
        return 10;
    }
    return responseBuilder->repackResponse(out, 0);
}

bool SNMPProtocol::ask(unsigned char pduType, Data *oids, Data &reply, bool &heard)
{
    Logger logger("SNMPProtocol", "ask");
    heard = false;
    if (candidates.empty()) {
        return false;
    }
    // Until one community has been answered, the request goes out once with
    // each candidate, back to back: an agent ignores a community it does not
    // know, so waiting for each in turn would cost a whole time-out per
    // wrong one. Whichever reply comes first names the community kept.
    const bool probing = !communitySettled && candidates.size() > 1;
    const size_t count = probing ? candidates.size() : 1;
    std::vector<std::pair<int, size_t>> outstanding;  // request-id byte, candidate
    for (size_t i = 0; i < count; ++i) {
        const std::string &name = probing ? candidates[i] : community;
        const int id = requestID_++;
        Data message;
        const int built =
            pduType == SNMP_PDU_GET
                ? codec->getSNMPGetMessage(id, SNMP_VERSION_2C, name, oids, message)
                : codec->getSNMPGetNextMessage(id, SNMP_VERSION_2C, name, oids, message);
        if (built == 0) {
            logger.Log("%s", "Could not build the request");
            continue;
        }
        logMessage(logger, "SNMP Packet buffer", message);
        const int rc = connection->doWrite(&message);
        logger.Log("Send command. Return value =%d", rc);
        if (rc == 0) {
            outstanding.push_back(std::make_pair(id & 0xFF, i));
        }
    }
    if (outstanding.empty()) {
        return false;
    }

    // Only the printer's own address and port reach the connected socket;
    // of what it sends, only the reply carrying a request-id sent here
    // counts. A late reply to an earlier request is passed over, and so is
    // a flood of them, within a bounded number of datagrams.
    int failures = 0;
    int others = 0;
    while (failures < WALK_READ_ATTEMPTS && others < MAX_OTHER_REPLIES) {
        Data received;
        // An SNMP reply is one datagram: every read here waits for a reply
        // of its own, with the whole time-out, whatever earlier requests of
        // the run took.
        connection->beginReply();
        if (connection->doRead(received) != 0) {
            ++failures;
            continue;
        }
        heard = true;
        logMessage(logger, "Received buffer", received);
        long id = 0;
        if (!SNMPDataPacket::readResponseRequestId(received, id)) {
            // Broken before its request-id: the decoder reports it.
            reply = received;
            communitySettled = communitySettled || !probing;
            return true;
        }
        for (const auto &sent : outstanding) {
            if ((id & 0xFF) == sent.first) {
                if (probing) {
                    community = candidates[sent.second];
                    logger.Log("Community %d of %d answered", static_cast<int>(sent.second) + 1,
                               static_cast<int>(candidates.size()));
                }
                communitySettled = true;
                reply = received;
                return true;
            }
        }
        ++others;
        logger.Log("Reply with request-id %ld ignored", id);
    }
    return false;
}

bool SNMPProtocol::snmpGet(Data *request)
{
    Logger logger("SNMPProtocol", "snmpGet");
    if (request == nullptr || connection == nullptr || responseBuilder == nullptr) {
        return false;
    }
    Data reply;
    bool heard = false;
    const bool answered = ask(SNMP_PDU_GET, request, reply, heard);
    noteReachability(heard);
    if (!answered) {
        return false;
    }
    responseBuilder->addData(0, &reply);
    return true;
}

void SNMPProtocol::noteReachability(bool heard)
{
    if (heard) {
        PrinterReachability::noteAnswer();
    } else {
        PrinterReachability::noteSilence();
    }
}

bool SNMPProtocol::snmpWalk(Data *request)
{
    Logger logger("SNMPProtocol", "snmpWalk");
    if (request == nullptr || connection == nullptr || responseBuilder == nullptr) {
        return false;
    }
    std::string base = requestText(request);
    if (!base.empty() && base.back() == '\n') {
        base.erase(base.size() - 1);
    }
    logger.Log("SNMP Walk Base MIB %s", base.c_str());

    std::string current = base;
    int step = 0;
    bool nothingFound = true;
    bool result = false;
    for (;;) {
        Data oid(current);
        Data collected;
        bool heard = false;
        const bool answered = ask(SNMP_PDU_GETNEXT, &oid, collected, heard);
        noteReachability(heard);
        if (!heard) {
            // Not a single datagram: the printer is off or ignores every
            // community tried. No fallback, no further table.
            logger.Log("No answer from the printer for %s", current.c_str());
            return false;
        }
        if (!answered) {
            break;
        }
        std::string next;
        Data line;
        if (!parseResponse(&collected, base, next, line)) {
            if (lastReplyMalformed) {
                // A table with a broken reply in it is not known: drop what
                // was collected rather than report a part of it.
                logger.Log("Walk of %s dropped after a malformed reply", base.c_str());
                responseBuilder->clearResponse();
                return false;
            }
            break;
        }
        // GetNext must move forward; a device answering the same or an
        // earlier OID would otherwise keep the walk going for ever.
        if (compareOID(next, current) <= 0) {
            logger.Log("Walk does not advance at %s", next.c_str());
            break;
        }
        responseBuilder->addData(step, &line);
        ++step;
        current = next;
        nothingFound = false;
        result = true;
    }

    if (nothingFound) {
        if (!snmpGet(request)) {
            return false;
        }
        Data joined;
        responseBuilder->repackResponse(joined, 0);
        std::string next;
        Data line;
        bool ok = parseResponse(&joined, base, next, line);
        responseBuilder->addData(step, &line);
        return ok;
    }
    return result;
}

bool SNMPProtocol::parseResponse(Data *message, const std::string &base, std::string &next,
                                 Data &line)
{
    Logger logger("SNMPProtocol", "parseResponse");
    lastReplyMalformed = false;
    if (message == nullptr || message->get() == nullptr || message->size() <= 0) {
        return false;
    }
    SNMPDataPacket::VarBindMap bindings;
    if (!codec->parsePDUGetResponse(message, bindings, &lastReplyMalformed) || bindings.empty()) {
        if (lastReplyMalformed) {
            logger.Log("Malformed reply for %s", base.c_str());
        }
        return false;
    }
    const std::string &oid = bindings.begin()->first;
    if (oid.empty() || !isInsideBase(oid, base)) {
        return false;
    }
    next = oid;
    std::string text = oid + "=" + bindings.begin()->second + "\n";
    line.assign(reinterpret_cast<const unsigned char *>(text.data()),
                static_cast<int>(text.size()));
    return true;
}
