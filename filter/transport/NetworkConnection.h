// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_TRANSPORT_NETWORKCONNECTION_H
#define FILTER_TRANSPORT_NETWORKCONNECTION_H

#include <map>
#include <string>

#include <sys/socket.h>

#include "filter/transport/Connection.h"
#include "filter/transport/URLResolver.h"

// UDP datagrams to a network printer. The host comes from the device URI (or
// a service-name resolver); the port from the protocol handler.
class NetworkConnection : public Connection {
public:
    // Owns every resolver of the table.
    NetworkConnection(std::string uri, std::map<std::string, URLResolver *> resolvers);
    ~NetworkConnection() override;

    int doOpen() override;
    int doClose() override;
    int doWrite(Data *out) override;
    int doRead(Data &in) override;

    std::string getHost() const { return host; }

    // Largest datagram taken in by one read.
    static constexpr int MAX_DATAGRAM = 6144;
    // Wait for a further datagram of a reply that has begun, in seconds.
    static constexpr double FOLLOWING_WAIT = 0.25;

private:
    void releaseSocket();
    static bool isUnreachableError(int error);

    std::string host;
    int socket_;
    bool opened;
    // The printer's host reported (ICMP) since doOpen that the port or host
    // cannot be reached; reads then fail at once.
    bool refused;
    struct sockaddr *peerAddress;
    socklen_t peerAddressLength;
    std::map<std::string, URLResolver *> resolvers;
};

#endif
