// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_SNMP_SNMPDATAPACKET_H
#define FILTER_SNMP_SNMPDATAPACKET_H

#include <map>
#include <string>
#include <vector>

#include "filter/Data.h"

class Logger;

// Hand-written BER codec for the few SNMPv2c messages the filter exchanges:
// GetRequest and GetNextRequest out, GetResponse in. Keeps no state.
//
// Every decoding step reads through a cursor that is bounded by the end of
// the enclosing element, so a reply whose lengths lie or that was cut short
// is rejected instead of being read past its buffer.
class SNMPDataPacket {
public:
    typedef std::vector<unsigned char> Bytes;
    typedef std::map<std::string, std::string> VarBindMap;

    SNMPDataPacket() {}
    virtual ~SNMPDataPacket() {}

    // Whole messages; result: total message length, 0 on failure.
    int getSNMPGetMessage(int requestNumber, unsigned char version, const std::string &community,
                          Data *oids, Data &out);
    int getSNMPGetNextMessage(int requestNumber, unsigned char version,
                              const std::string &community, Data *oids, Data &out);

    // PDU: type, length, request info, variable bindings. Result: PDU length or 0.
    int createSNMPPDU(int requestNumber, unsigned char pduType, Data *oids, Data &out);
    // Message: SEQUENCE of version, community and the PDU. Result: length or 0.
    int createSNMPMessagePacket(Data *pdu, unsigned char version, const std::string &community,
                                Data &out);

    // Building blocks; each appends to `out` and returns the bytes produced
    // (0 when the input cannot be encoded).
    int addRequestInfo(int requestNumber, Bytes &out);
    int addSequenceList(Data *oids, Bytes &out);
    int addSequence(const std::string &oid, Bytes &out);
    int addOID(const std::string &oid, Bytes &out);
    int addSnmpPacketInfo(unsigned char version, const std::string &community, Bytes &out);
    static int addLength(int length, Bytes &out);

    // Decodes a GetResponse. True when the message was a GetResponse with
    // error-status 0 and all of its variable bindings were read.
    // `malformed` (when given) tells a message that is broken or not a
    // GetResponse at all apart from a well-formed one carrying an error-status.
    bool parsePDUGetResponse(Data *message, VarBindMap &out, bool *malformed = nullptr);

    // The request-id of a GetResponse message (what the agent echoes of the
    // request it answers); false when the message is no GetResponse or is
    // broken before its request-id.
    static bool readResponseRequestId(const Data &message, long &requestId);

    // The decoders below work on buf[pos..end) and advance pos.
    // One VarBind; result: the bytes it occupies, 0 when it is not a
    // well-formed SEQUENCE inside [pos, end).
    int parseOIDValue(const unsigned char *buf, int end, int pos, VarBindMap &out);
    // An OBJECT IDENTIFIER into dotted text with a leading dot.
    bool parseOID(const unsigned char *buf, int end, int &pos, std::string &oid);
    // A value stored in `out` under `oid`; false only for a malformed element.
    bool parseValue(const unsigned char *buf, int end, int &pos, const std::string &oid,
                    VarBindMap &out);
    // An OCTET STRING, kept up to its first NUL byte.
    bool getStringData(const unsigned char *buf, int end, int &pos, std::string &text);

    // Reads a definite BER length at pos; false when it is malformed or does
    // not fit in [pos, end).
    static bool readLength(const unsigned char *buf, int end, int &pos, int &length);

private:
    bool decodeGetResponse(Data *message, VarBindMap &out, Logger &logger, bool &broken);
    int buildMessage(int requestNumber, unsigned char pduType, unsigned char version,
                     const std::string &community, Data *oids, Data &out);
    // Skips one whole TLV element; false when it does not fit.
    static bool skipElement(const unsigned char *buf, int end, int &pos);
    // Steps over the message header into a GetResponse PDU of the `size`
    // bytes at buf (at least one): pos is then at the request-id and pduEnd
    // is the PDU's end. On failure `why` says what was wrong, or is null when
    // it is not worth a log line.
    static bool enterGetResponse(const unsigned char *buf, int size, int &pos, int &pduEnd,
                                 const char *&why);
    // Reads an INTEGER element (1 to 4 content bytes).
    static bool readInteger(const unsigned char *buf, int end, int &pos, long &value);
};

#endif
