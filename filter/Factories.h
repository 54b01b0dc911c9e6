// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_FACTORIES_H
#define FILTER_FACTORIES_H

#include <string>

#include "filter/Types.h"

class Connection;
class Protocol;
class Parser;
class Response;

// Picks the transport from the device URI.
class ConnectionFactory {
public:
    ConnectionFactory() {}
    ~ConnectionFactory() {}
    int getConnectionType(std::string uri, RequestType requestType);
    // The new connection is owned by the caller; null when none can be made.
    Connection *createConnection(ExecutionType executionType, std::string uri,
                                 RequestType requestType);
};

// Builds the protocol handler of one request, with its connection and
// response builder.
class ProtocolFactory {
public:
    ProtocolFactory() {}
    ~ProtocolFactory() {}
    // Owned by the caller; null when no connection could be made.
    Protocol *CreateProtocol(RequestType requestType, ExecutionType executionType, std::string uri);
};

class ParserFactory {
public:
    ParserFactory() {}
    ~ParserFactory() {}
    Parser *createParser(ProtocolType type);
};

class ResponseFactory {
public:
    ResponseFactory() {}
    ~ResponseFactory() {}
    Response *createResponseBuilder(ProtocolType type);
};

#endif
