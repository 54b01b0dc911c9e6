// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/Factories.h"

#include <map>

#include "filter/log/Logger.h"
#include "filter/log/Utility.h"
#include "filter/npa/NPABiDiProtocol.h"
#include "filter/npa/NPAParser.h"
#include "filter/npa/NPAProtocol.h"
#include "filter/npa/NPAResp.h"
#include "filter/snmp/SNMPParser.h"
#include "filter/snmp/SNMPProtocol.h"
#include "filter/snmp/SNMPResp.h"
#include "filter/transport/CupsBackendConnection.h"
#include "filter/transport/DNSServiceResolver.h"
#include "filter/transport/NetworkConnection.h"

// Turns a device URI and request into a ready protocol handler. CreateProtocol classifies the URI
// and asks ConnectionFactory for the transport. It then picks NPA, SNMP or NPA BiDi from the
// connection kind, request and execution type, and links connection and handler both ways. Last,
// it fits a response builder matching the handler's reported protocol type. ParserFactory follows
// the same NPA-or-else-SNMP rule for parsers.
int ConnectionFactory::getConnectionType(std::string uri, RequestType)
{
    Logger logger("ConnectionFactory", "getConnectionType");
    logger.Log("Device URI =%s", Utility::hideURIPassword(uri).c_str());
    // A URI containing "usb:" anywhere counts as USB; everything else, an empty URI included, is
    // treated as network. The request type is ignored.
    return uri.find("usb:") != std::string::npos ? CONNECTION_USB : CONNECTION_NETWORK;
}

Connection *ConnectionFactory::createConnection(ExecutionType executionType, std::string uri,
                                                RequestType requestType)
{
    Logger logger("ConnectionFactory", "createConnection");
    int kind = getConnectionType(uri, requestType);
    if (kind == CONNECTION_USB) {
        if (executionType == EXECUTION_CUPS) {
            logger.Log("Connection =%s", "CupsBackendConnection");
            return new CupsBackendConnection();
        }
        // A USB device outside a CUPS run gets no connection, and CreateProtocol then returns
        // null.
        return nullptr;
    }
    std::map<std::string, URLResolver *> resolvers;
    // Only the dnssd scheme gets a resolver here.
    resolvers["dnssd"] = new DNSServiceResolver();
    logger.Log("Connection =%s", "NetworkConnection");
    return new NetworkConnection(uri, resolvers);
}

Protocol *ProtocolFactory::CreateProtocol(RequestType requestType, ExecutionType executionType,
                                          std::string uri)
{
    Logger logger("ProtocolFactory", "CreateProtocol");
    ConnectionFactory connections;
    int kind = connections.getConnectionType(uri, requestType);
    Connection *connection = connections.createConnection(executionType, uri, requestType);
    if (connection == nullptr) {
        return nullptr;
    }
    logger.Log("ConnectionType : [%d], RequestType: [%d], ExecutionType : [%d]", kind, requestType,
               executionType);

    Protocol *handler = nullptr;
    // Example: a usb URI always gets NPAProtocol. A network URI gets SNMP for option requests. For
    // supplies it gets SNMP under CUPS 2.0 as judged by Utility::isCUPS_2_0, and NPA BiDi
    // otherwise.
    if (kind == CONNECTION_USB) {
        handler = new NPAProtocol(connection);
    } else if (requestType != REQUEST_SUPPLY) {
        handler = new SNMPProtocol(connection);
    } else if (executionType == EXECUTION_CUPS && Utility::isCUPS_2_0()) {
        handler = new SNMPProtocol(connection);
    } else {
        handler = new NPABiDiProtocol(connection);
    }
    connection->setProtocol(handler);
    ResponseFactory responses;
    // The builder follows the handler's own reported type, not the branch taken above, so the two
    // cannot disagree.
    handler->assignResponseBuilder(responses.createResponseBuilder(handler->getProtocolType()));
    return handler;
}

Parser *ParserFactory::createParser(ProtocolType type)
{
    Logger logger("ParserFactory", "createParser");
    // Every type other than PROTOCOL_NPA, PROTOCOL_NONE included, gets the SNMP parser; the
    // response factory below follows the same rule.
    if (type == PROTOCOL_NPA) {
        return new NPAParser();
    }
    return new SNMPParser();
}

Response *ResponseFactory::createResponseBuilder(ProtocolType type)
{
    Logger logger("ResponseFactory", "createResponseBuilder");
    if (type == PROTOCOL_NPA) {
        return new NPAResp();
    }
    return new SNMPResp();
}
