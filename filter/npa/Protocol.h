// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_PROTOCOL_H
#define FILTER_NPA_PROTOCOL_H

#include "filter/Data.h"
#include "filter/Types.h"

class Connection;
class Response;

// Protocol handler base: owns its connection and its reply joiner.
class Protocol {
public:
    explicit Protocol(Connection *connection);
    virtual ~Protocol();

    virtual int doRequest(Data *request, Data &response) = 0;
    virtual int acceptResponse(Data *packet);
    virtual ProtocolType getProtocolType();
    virtual int getProtocolPort();

    // Takes ownership; a builder assigned before is destroyed.
    void assignResponseBuilder(Response *builder);
    // Borrowed views of what the handler owns.
    Connection *getConnection() { return connection; }
    Response *getResponseBuilder() { return responseBuilder; }

    Protocol(const Protocol &) = delete;
    Protocol &operator=(const Protocol &) = delete;

protected:
    Connection *connection;
    ProtocolType protocolType;
    Response *responseBuilder;
    int protocolPort;
};

#endif
