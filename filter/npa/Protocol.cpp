// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/Protocol.h"

#include "filter/npa/Response.h"
#include "filter/transport/Connection.h"

Protocol::Protocol(Connection *conn)
    : connection(conn), protocolType(PROTOCOL_NONE), responseBuilder(nullptr), protocolPort(0)
{}

Protocol::~Protocol()
{
    // The handler owns both objects: the connection passed to the constructor and the last
    // assigned builder are deleted here, so no other code may delete them.
    delete connection;
    delete responseBuilder;
}

int Protocol::acceptResponse(Data *)
{
    return 0;
}

ProtocolType Protocol::getProtocolType()
{
    return protocolType;
}

int Protocol::getProtocolPort()
{
    return protocolPort;
}

void Protocol::assignResponseBuilder(Response *builder)
{
    // Passing the current builder again returns early, because deleting it first would leave the
    // member pointing at freed memory.
    if (builder == responseBuilder) {
        return;
    }
    delete responseBuilder;
    responseBuilder = builder;
}
