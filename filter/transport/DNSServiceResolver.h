// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_TRANSPORT_DNSSERVICERESOLVER_H
#define FILTER_TRANSPORT_DNSSERVICERESOLVER_H

#include <string>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/simple-watch.h>

#include "filter/transport/URLResolver.h"

// Resolves a DNS-SD service instance to the numeric address of the service
// through the Avahi daemon. The wait for the daemon is bounded: when no
// callback ends the loop within resolveTimeoutMs, the resolution gives up and
// the host name stays as it was.
class DNSServiceResolver : public URLResolver {
public:
    DNSServiceResolver();
    ~DNSServiceResolver() override;

    int resolveService(std::string serviceInstance) override;

    void setResolveTimeoutMs(int milliseconds) { resolveTimeoutMs = milliseconds; }
    int getResolveTimeoutMs() const { return resolveTimeoutMs; }

    static void client_callback(AvahiClient *client, AvahiClientState state, void *userdata);
    static void resolve_callback(AvahiServiceResolver *resolver, AvahiIfIndex interface,
                                 AvahiProtocol protocol, AvahiResolverEvent event, const char *name,
                                 const char *type, const char *domain, const char *hostName,
                                 const AvahiAddress *address, uint16_t port, AvahiStringList *txt,
                                 AvahiLookupResultFlags flags, void *userdata);

    // The poll object of the running resolution; null between resolutions.
    static AvahiSimplePoll *simple_poll;

    // Upper bound of one resolution, in milliseconds.
    static constexpr int DEFAULT_RESOLVE_TIMEOUT_MS = 10000;

private:
    int resolveTimeoutMs;
};

#endif
