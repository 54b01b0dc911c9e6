// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/Factories.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "filter/log/Utility.h"
#include "filter/npa/NPABiDiProtocol.h"
#include "filter/npa/NPAParser.h"
#include "filter/npa/NPAProtocol.h"
#include "filter/npa/NPAResp.h"
#include "filter/snmp/SNMPParser.h"
#include "filter/snmp/SNMPProtocol.h"
#include "filter/snmp/SNMPResp.h"
#include "filter/transport/CupsBackendConnection.h"
#include "filter/transport/NetworkConnection.h"

// Only the exact lower-case usb scheme selects CONNECTION_USB. An upper-case USB, the other
// schemes and even an empty URI all fall to CONNECTION_NETWORK.
TEST(ConnectionFactoryTest, OnlyALowerCaseUsbSchemeMeansUsb)
{
    struct Case {
        std::string uri;
        int kind;
    } cases[] = {
        {"usb://Maker/Model?serial=42", CONNECTION_USB},
        {"USB://Maker/Model", CONNECTION_NETWORK},
        {"socket://127.0.0.1:9100", CONNECTION_NETWORK},
        {"ipp://127.0.0.1/ipp/print", CONNECTION_NETWORK},
        {"", CONNECTION_NETWORK},
    };
    ConnectionFactory factory;
    for (const Case &c : cases) {
        // The request type is passed but stays the same in every row, so only the URI decides the
        // kind here.
        EXPECT_EQ(factory.getConnectionType(c.uri, REQUEST_SUPPLY), c.kind) << c.uri;
        // createConnection hands back an owned object; the unique_ptr deletes it at the end of
        // each row.
        std::unique_ptr<Connection> connection(
            factory.createConnection(EXECUTION_CUPS, c.uri, REQUEST_SUPPLY));
        ASSERT_NE(connection, nullptr) << c.uri;
        if (c.kind == CONNECTION_USB) {
            // The concrete class must agree with getConnectionType: CupsBackendConnection for USB
            // and NetworkConnection for everything else.
            EXPECT_NE(dynamic_cast<CupsBackendConnection *>(connection.get()), nullptr) << c.uri;
        } else {
            EXPECT_NE(dynamic_cast<NetworkConnection *>(connection.get()), nullptr) << c.uri;
        }
        // Both kinds of connection are expected to start with the same 5.0 timeout value.
        EXPECT_DOUBLE_EQ(connection->getTimeoutVal(), 5.0);
    }
}

TEST(ProtocolFactoryTest, HandlerFollowsTransportRequestAndSystem)
{
    // The expected protocol and port for supply over the network depend on this call, so that row
    // is computed at run time instead of fixed.
    const bool darwinCups2 = Utility::isCUPS_2_0();
    struct Case {
        std::string uri;
        RequestType request;
        bool usb;
        ProtocolType type;
        int port;
    } cases[] = {
        {"usb://Maker/Model", REQUEST_SUPPLY, true, PROTOCOL_NPA, 0},
        {"usb://Maker/Model", REQUEST_INSTALLABLE_OPTIONS, true, PROTOCOL_NPA, 0},
        {"socket://127.0.0.1:9100/queue", REQUEST_INSTALLABLE_OPTIONS, false, PROTOCOL_SNMP, 161},
        {"socket://127.0.0.1:9100/queue", REQUEST_DUPLEX_OPTIONS, false, PROTOCOL_SNMP, 161},
        {"USB://Maker/Model", REQUEST_INSTALLABLE_OPTIONS, false, PROTOCOL_SNMP, 161},
        {"socket://127.0.0.1:9100/queue", REQUEST_SUPPLY, false,
         darwinCups2 ? PROTOCOL_SNMP : PROTOCOL_NPA, darwinCups2 ? 161 : 9300},
    };
    ProtocolFactory factory;
    for (const Case &c : cases) {
        // The argument order here is request, execution mode, URI, unlike createConnection, which
        // takes mode, URI, request.
        std::unique_ptr<Protocol> protocol(
            factory.CreateProtocol(c.request, EXECUTION_CUPS, c.uri));
        ASSERT_NE(protocol, nullptr) << c.uri;
        // Over usb, both requests give NPA on port 0. Over the network, installable and duplex
        // options give SNMP on 161, and supply gives SNMP on 161 or NPA on 9300 as darwinCups2
        // decides. The upper-case USB row counts as network.
        EXPECT_EQ(protocol->getProtocolType(), c.type) << c.uri << " " << c.request;
        EXPECT_EQ(protocol->getProtocolPort(), c.port) << c.uri << " " << c.request;
        Connection *connection = protocol->getConnection();
        Response *builder = protocol->getResponseBuilder();
        // Over USB the test expects a plain NPAProtocol on a CupsBackendConnection. Over the
        // network, NPA must be NPABiDiProtocol and SNMP must be SNMPProtocol, both on a
        // NetworkConnection.
        if (c.usb) {
            EXPECT_NE(dynamic_cast<NPAProtocol *>(protocol.get()), nullptr) << c.uri;
            EXPECT_NE(dynamic_cast<CupsBackendConnection *>(connection), nullptr) << c.uri;
        } else {
            EXPECT_NE(dynamic_cast<NetworkConnection *>(connection), nullptr) << c.uri;
            if (c.type == PROTOCOL_NPA) {
                EXPECT_NE(dynamic_cast<NPABiDiProtocol *>(protocol.get()), nullptr) << c.uri;
            } else {
                EXPECT_NE(dynamic_cast<SNMPProtocol *>(protocol.get()), nullptr) << c.uri;
            }
        }
        // The response builder follows only the protocol type, whatever the transport, so the USB
        // NPA rows also expect NPAResp.
        if (c.type == PROTOCOL_NPA) {
            EXPECT_NE(dynamic_cast<NPAResp *>(builder), nullptr) << c.uri;
        } else {
            EXPECT_NE(dynamic_cast<SNMPResp *>(builder), nullptr) << c.uri;
        }
    }
}

TEST(ParserAndResponseFactoryTest, NpaGetsNpaObjectsEverythingElseSnmp)
{
    ParserFactory parsers;
    ResponseFactory responses;
    struct Case {
        ProtocolType type;
        bool npa;
    } cases[] = {{PROTOCOL_NPA, true}, {PROTOCOL_SNMP, false}, {PROTOCOL_NONE, false}};
    // Both factories split only on PROTOCOL_NPA: SNMP and PROTOCOL_NONE each get SNMP objects.
    for (const Case &c : cases) {
        // Both factories return owned objects, wrapped here so that each row frees them.
        std::unique_ptr<Parser> parser(parsers.createParser(c.type));
        std::unique_ptr<Response> builder(responses.createResponseBuilder(c.type));
        if (c.npa) {
            EXPECT_NE(dynamic_cast<NPAParser *>(parser.get()), nullptr);
            EXPECT_NE(dynamic_cast<NPAResp *>(builder.get()), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<SNMPParser *>(parser.get()), nullptr) << c.type;
            EXPECT_NE(dynamic_cast<SNMPResp *>(builder.get()), nullptr) << c.type;
        }
    }
}
