// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_SNMP_SNMPPROTOCOL_H
#define FILTER_SNMP_SNMPPROTOCOL_H

#include <string>
#include <vector>

#include "filter/Data.h"
#include "filter/npa/Protocol.h"

class Connection;
class SNMPDataPacket;

// SNMPv2c over UDP port 161. Walks a subtree with GetNextRequest (or asks
// for single objects with GetRequest) and delivers the result as text lines
// "OID=value\n" in walk order.
class SNMPProtocol : public Protocol {
public:
    explicit SNMPProtocol(Connection *connection);
    ~SNMPProtocol() override;

    // 0: `out` holds the response text; the connection's open error; -1 for
    // a missing request/connection/builder or an empty response; 10 when
    // nothing was answered.
    int doRequest(Data *request, Data &out) override;

    bool snmpWalk(Data *request);
    bool snmpGet(Data *request);
    // Sends one Get (pduType SNMP_PDU_GET) or GetNext request and waits for
    // the reply that carries its request-id. Until a community has answered,
    // the request goes out once per candidate community, back to back, and
    // the community of the first reply is kept. `heard`: whether any
    // datagram came from the printer.
    bool ask(unsigned char pduType, Data *oids, Data &reply, bool &heard);
    // Decodes one reply; true when its first binding lies in the subtree
    // `base` (`next` = its OID, `line` = "OID=value\n"). A reply that cannot
    // be decoded at all sets lastReplyMalformed.
    bool parseResponse(Data *message, const std::string &base, std::string &next, Data &line);

    // True when `oid` is `base` itself or lies below it, compared arc by arc.
    static bool isInsideBase(const std::string &oid, const std::string &base);
    // Orders two dotted OID texts arc by arc (-1, 0, 1); malformed texts order
    // after everything and equal to each other.
    static int compareOID(const std::string &a, const std::string &b);

    // Counts every message sent by any SNMPProtocol; its low 8 bits are the
    // request-id byte.
    static int requestID_;

    // Read attempts per walk step before the device counts as silent.
    static const int WALK_READ_ATTEMPTS = 3;
    // Replies to other requests passed over while waiting for one.
    static const int MAX_OTHER_REPLIES = 16;

    bool wasLastReplyMalformed() const { return lastReplyMalformed; }

    // The community in use (for tests; never logged).
    const std::string &currentCommunity() const { return community; }
    // An empty list turns SNMP off: nothing is sent.
    void setCommunityCandidates(const std::vector<std::string> &list);

private:
    // Tells the run whether the printer sent anything for a request.
    static void noteReachability(bool heard);

    // The configured communities and the default (empty: SNMP is off); the
    // first request sends one message per candidate and keeps the one
    // answered.
    std::vector<std::string> candidates;
    bool communitySettled;
    std::string community;
    SNMPDataPacket *codec;
    bool lastReplyMalformed;
};

#endif
