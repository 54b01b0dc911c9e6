// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/transport/NetworkConnection.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <unistd.h>

#include "filter/log/Logger.h"
#include "filter/log/Utility.h"
#include "filter/npa/Protocol.h"
#include "filter/transport/DeviceURI.h"

// UDP transport to a networked printer. The constructor passes the URI through the character
// replacement of the "dnssd" resolver, takes the host from the parsed URI and, when a resolver is
// registered under the URI's scheme and succeeds, replaces the host with what it resolved. doOpen
// looks up that host and the protocol's port and keeps the first address to which a datagram
// socket can be bound and connected; doWrite and doRead then send and receive on that connected
// socket. The refused flag, set when the kernel reports the peer unreachable, makes later reads
// fail at once until the socket is released. The connection deletes every resolver in its table.
NetworkConnection::NetworkConnection(std::string uri, std::map<std::string, URLResolver *> table)
    : socket_(-1), opened(false), refused(false), peerAddress(nullptr), peerAddressLength(0),
      resolvers(table)
{
    Logger logger("NetworkConnection", "NetworkConnection");

    auto dnssd = resolvers.find("dnssd");
    if (dnssd != resolvers.end() && dnssd->second)
        uri = dnssd->second->replaceCharacters(uri);
    logger.Log("sDevURI : %s", Utility::hideURIPassword(uri).c_str());
    // The user information of the URI is neither the host nor ever logged.
    DeviceURIParts parts = parseDeviceURI(uri);
    if (parts.ipv6Literal)
        logger.Log("%s", "IPV6");
    host = parts.host;

    auto resolver = resolvers.find(parts.scheme);
    if (!host.empty() && resolver != resolvers.end() && resolver->second) {
        if (resolver->second->resolveService(host) == 0)
            host = resolver->second->getHostName();
    }
}

// Every resolver in the table is deleted here, so the pointers handed in must belong to this
// connection alone.
NetworkConnection::~NetworkConnection()
{
    releaseSocket();
    for (auto &entry : resolvers)
        delete entry.second;
    resolvers.clear();
    free(peerAddress);
    peerAddress = nullptr;
}

void NetworkConnection::releaseSocket()
{
    if (socket_ != -1) {
        close(socket_);
        socket_ = -1;
    }
    // refused is cleared as well, so a fresh open gets a new chance at the printer.
    opened = false;
    refused = false;
}

bool NetworkConnection::isUnreachableError(int error)
{
    // Only errors meaning that nobody receives set refused; others, such as EAGAIN, leave it
    // unset.
    return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH ||
           error == EHOSTDOWN;
}

int NetworkConnection::doOpen()
{
    Logger logger("NetworkConnection", "doOpen");
    // A socket left from an earlier open is not leaked.
    releaseSocket();
    free(peerAddress);
    peerAddress = nullptr;
    peerAddressLength = 0;
    // A new open means the first read waits the whole time-out.
    beginReply();

    // With no protocol the port is 0.
    int portNumber = protocol ? protocol->getProtocolPort() : 0;
    std::string port = std::to_string(portNumber);
    logger.Log("sHostAddress_ =%s", host.c_str());

    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    struct addrinfo *list = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) {
        logger.Log("getaddrinfo status =%s", "FAIL");
        // 10 is this method's failure code, both for a failed look-up and for no usable socket.
        return 10;
    }
    logger.Log("getaddrinfo status =%s", "Success");

    // Candidates are tried in getaddrinfo's order; AF_UNSPEC lets both IPv4 and IPv6 addresses
    // appear.
    for (struct addrinfo *entry = list; entry; entry = entry->ai_next) {
        int fd = ::socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
        if (fd == -1)
            continue;
        logger.Log("Socket creation status = %s", "Success");

        struct sockaddr_storage local;
        memset(&local, 0, sizeof(local));
        socklen_t localLength;
        // The wildcard address with port 0 lets the kernel choose the local port; for IPv4 the
        // zero-filled storage already means any address.
        if (entry->ai_family == AF_INET6) {
            struct sockaddr_in6 *in6 = reinterpret_cast<struct sockaddr_in6 *>(&local);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_any;
            localLength = sizeof(struct sockaddr_in6);
        } else {
            local.ss_family = static_cast<sa_family_t>(entry->ai_family);
            localLength = sizeof(struct sockaddr_in);
        }

        // The copy block is at least the family's address size and at least ai_addrlen, so the
        // memcpy below always fits.
        size_t blockSize =
            entry->ai_family == AF_INET6 ? sizeof(struct sockaddr_in6) : sizeof(struct sockaddr_in);
        if (blockSize < entry->ai_addrlen)
            blockSize = entry->ai_addrlen;
        if (bind(fd, reinterpret_cast<struct sockaddr *>(&local), localLength) == 0) {
            // A connected socket takes datagrams from the printer's address
            // and port only: the kernel drops whatever anyone else sends.
            bool connected = connect(fd, entry->ai_addr, entry->ai_addrlen) == 0;
            if (!connected)
                logger.Log("socket connect error: [%d]", errno);
            // A failed allocation is treated like a failed connect: the socket is closed and the
            // next address tried.
            void *block = connected ? calloc(1, blockSize) : nullptr;
            if (block) {
                logger.Log("socket bind status = %s", "Success");
                memcpy(block, entry->ai_addr, entry->ai_addrlen);
                peerAddress = static_cast<struct sockaddr *>(block);
                peerAddressLength = entry->ai_addrlen;
                socket_ = fd;
                opened = true;
                break;
            }
        }
        // Reached after a failed bind, connect or allocation; the descriptor is closed before the
        // next candidate.
        logger.Log("socket bind error: [%d]", -1);
        close(fd);
    }
    // The list is freed here, which is why the chosen address was copied into peerAddress.
    freeaddrinfo(list);
    return opened ? 0 : 10;
}

int NetworkConnection::doClose()
{
    Logger logger("NetworkConnection", "doClose");
    // Closing without an open socket returns -1.
    if (socket_ == -1) {
        opened = false;
        return -1;
    }
    releaseSocket();
    return 0;
}

int NetworkConnection::doWrite(Data *out)
{
    Logger logger("NetworkConnection", "doWrite");
    // Needs a successful doOpen first.
    if (!opened || socket_ == -1 || !out || !peerAddress)
        return -1;
    // A negative size is sent as 0 bytes, which still sends an empty datagram.
    ssize_t sent = send(socket_, out->get(), out->size() > 0 ? out->size() : 0, 0);
    if (sent == -1) {
        // On a connected UDP socket this is usually an ICMP error left over from an earlier
        // datagram.
        if (isUnreachableError(errno)) {
            logger.Log("Printer unreachable: %s", strerror(errno));
            refused = true;
        }
        return -1;
    }
    logger.Log("Write return = %d", static_cast<int>(sent));
    return 0;
}

int NetworkConnection::doRead(Data &in)
{
    Logger logger("NetworkConnection", "doRead");
    if (!opened || socket_ == -1)
        return -1;
    // The printer's host has already said that nobody takes these datagrams:
    // waiting for an answer would only wait out the time-out.
    if (refused)
        return -1;

    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    // The first datagram of a reply gets the whole time-out (plus the short
    // wait); further datagrams of the same reply only the short wait.
    const double seconds = (isAwaitingReply() && timeout > 0 ? timeout : 0.0) + FOLLOWING_WAIT;
    struct timeval wait;
    wait.tv_sec = static_cast<long>(seconds);
    // The fraction becomes microseconds: 5.25 s gives tv_sec 5 and tv_usec 250000.
    wait.tv_usec = static_cast<long>((seconds - static_cast<double>(wait.tv_sec)) * 1000000.0);
    // Both a time-out (0) and an error such as EINTR (-1) are reported as a time-out.
    if (select(socket_ + 1, &readable, nullptr, nullptr, &wait) <= 0 ||
        !FD_ISSET(socket_, &readable)) {
        logger.Log("%s", "Timed out.");
        return -1;
    }

    // A datagram longer than MAX_DATAGRAM is cut to that length by recv.
    unsigned char buffer[MAX_DATAGRAM];
    memset(buffer, 0, sizeof(buffer));
    // The socket is connected: what arrives comes from the printer's address
    // and port, and the peer stays the one chosen in doOpen.
    ssize_t received = recv(socket_, buffer, sizeof(buffer), 0);
    if (received < 0 && isUnreachableError(errno)) {
        // An ICMP error for an earlier datagram: the port or host is closed.
        logger.Log("Printer unreachable: %s", strerror(errno));
        refused = true;
    }
    // An empty datagram fails too and does not count as the start of the reply.
    if (received < 1)
        return -1;
    // Only a read that brought data shortens the wait of the reads that follow.
    replyStarted();
    in.assign(buffer, static_cast<int>(received));
    logger.Log("Read Size =%d", static_cast<int>(received));
    return 0;
}
