// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/transport/DNSServiceResolver.h"

#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/timeval.h>

#include "filter/log/Logger.h"

// Resolves a DNS-SD instance name by running an Avahi simple-poll loop. resolveService builds a
// poll object, a client, a service resolver that gets this object as userdata, and a deadline
// timer, then runs the loop until resolve_callback, client_callback or resolveTimedOut quits it.
// The static simple_poll is the one piece of state the callbacks share with resolveService, so
// only one resolution can run at a time; once created it is set back to null on every path out. On
// success the numeric address text is stored with setHostName; after a failure or a time-out the
// host name is left as it was.
AvahiSimplePoll *DNSServiceResolver::simple_poll = nullptr;

namespace {

// Timer callback armed by resolveService: it only ends the loop, so no resolver result is stored
// and the host name keeps its earlier value.
void resolveTimedOut(AvahiTimeout * /*timeout*/, void * /*userdata*/)
{
    Logger logger("DNSServiceResolver", "resolveTimedOut");
    logger.Log("%s", "Resolver timed out.");
    if (DNSServiceResolver::simple_poll)
        avahi_simple_poll_quit(DNSServiceResolver::simple_poll);
}

}  // namespace

DNSServiceResolver::DNSServiceResolver() : resolveTimeoutMs(DEFAULT_RESOLVE_TIMEOUT_MS)
{
    // Adds an entry to the replacement table inherited from URLResolver; the table is set up once,
    // at construction.
    replacements["%20"] = " ";
}

DNSServiceResolver::~DNSServiceResolver() {}

int DNSServiceResolver::resolveService(std::string serviceInstance)
{
    Logger logger("DNSServiceResolver", "resolveService");
    // Returns before any Avahi object exists, so simple_poll stays null.
    if (serviceInstance.empty())
        return -1;

    // CUPS writes the instance name percent-encoded in UTF-8.
    std::string decoded = decodeEscapes(serviceInstance);
    std::string name;
    std::string type;
    std::string domain;
    resolveServiceName(decoded, name);
    resolveServiceType(decoded, type);
    resolveServiceDomainName(decoded, domain);
    logger.Log("Modified URI=%s, Service Name=%s, Service Type=%s, Domain=%s", decoded.c_str(),
               name.c_str(), type.c_str(), domain.c_str());
    // Only the domain and the type are required; an empty name is passed on to Avahi as it is.
    if (domain.empty() || type.empty())
        return -1;

    logger.Log("Calling %s", "Resolver");
    // Kept in the static member because the client and timer callbacks get no other handle on this
    // loop.
    simple_poll = avahi_simple_poll_new();
    if (!simple_poll)
        return -1;
    logger.Log("simple_poll =%s", "Not NULL");

    int error = 0;
    // client_callback gets null userdata; it only needs the static poll object.
    AvahiClient *client = avahi_client_new(avahi_simple_poll_get(simple_poll), (AvahiClientFlags)0,
                                           client_callback, nullptr, &error);
    if (!client) {
        logger.Log("avahi_client_new %s", avahi_strerror(error));
        avahi_simple_poll_free(simple_poll);
        simple_poll = nullptr;
        return -1;
    }
    logger.Log("avahi_client_new %s", "Created Client");

    // Passing this as userdata lets resolve_callback store the address on this object.
    AvahiServiceResolver *resolver = avahi_service_resolver_new(
        client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.c_str(), type.c_str(), domain.c_str(),
        AVAHI_PROTO_UNSPEC, (AvahiLookupFlags)0, resolve_callback, this);
    if (!resolver) {
        // No callback would ever end the loop.
        logger.Log("Failed to create resolver: %s", avahi_strerror(avahi_client_errno(client)));
        avahi_client_free(client);
        avahi_simple_poll_free(simple_poll);
        simple_poll = nullptr;
        return -1;
    }

    const AvahiPoll *api = avahi_simple_poll_get(simple_poll);
    struct timeval deadline;
    // A negative time-out is clamped to 0, so the timer fires at once; 10000 ms sets the deadline
    // ten seconds from now.
    avahi_elapse_time(&deadline, resolveTimeoutMs > 0 ? resolveTimeoutMs : 0, 0);
    // When the timer cannot be made, bound is null and only the two callbacks can end the loop.
    AvahiTimeout *bound = api->timeout_new(api, &deadline, resolveTimedOut, nullptr);

    // Blocks until one of the three callbacks calls avahi_simple_poll_quit.
    avahi_simple_poll_loop(simple_poll);

    // The timer belongs to the poll object, so it is freed before that object.
    if (bound)
        api->timeout_free(bound);
    // Frees a resolver still pending after a time-out as well.
    avahi_client_free(client);
    avahi_simple_poll_free(simple_poll);
    simple_poll = nullptr;
    // 0 means the loop ran, including after a failure or a time-out; the caller reads the result
    // with getHostName.
    return 0;
}

void DNSServiceResolver::client_callback(AvahiClient *client, AvahiClientState state,
                                         void * /*userdata*/)
{
    Logger logger("DNSServiceResolver", "client_callback");
    // Only a failure ends the loop; other client states leave it running.
    if (state == AVAHI_CLIENT_FAILURE) {
        logger.Log("Server connection failure: %s", avahi_strerror(avahi_client_errno(client)));
        if (simple_poll)
            avahi_simple_poll_quit(simple_poll);
    }
}

void DNSServiceResolver::resolve_callback(AvahiServiceResolver *resolver,
                                          AvahiIfIndex /*interface*/, AvahiProtocol /*protocol*/,
                                          AvahiResolverEvent event, const char * /*name*/,
                                          const char * /*type*/, const char * /*domain*/,
                                          const char *hostName, const AvahiAddress *address,
                                          uint16_t port, AvahiStringList * /*txt*/,
                                          AvahiLookupResultFlags /*flags*/, void *userdata)
{
    Logger logger("DNSServiceResolver", "resolve_callback");
    DNSServiceResolver *self = static_cast<DNSServiceResolver *>(userdata);
    switch (event) {
    case AVAHI_RESOLVER_FOUND: {
        logger.Log("resolve_callback Called for %s", "AVAHI_RESOLVER_FOUND");
        if (self)
            logger.Log("userdata =%s", "Valid");
        // Zero-filled so that, without an address, an empty string is stored rather than
        // uninitialised bytes.
        char text[AVAHI_ADDRESS_STR_MAX] = {0};
        if (address)
            avahi_address_snprint(text, sizeof(text), address);
        if (resolver && self) {
            logger.Log("Got Valid Resolver =%s", "True");
            // The numeric address text, not hostName, becomes the host name, so the connection
            // needs no further name look-up.
            self->setHostName(text);
        }
        logger.Log("host_name =%s, port =%u, address =%s", hostName ? hostName : "", port, text);
        break;
    }
    // A failure is only logged; the host name stays unchanged.
    case AVAHI_RESOLVER_FAILURE:
        logger.Log("Resolver Failed to resolve service. Error = %s",
                   avahi_strerror(avahi_client_errno(avahi_service_resolver_get_client(resolver))));
        break;
    }
    // Freed here whatever the event; a resolver that never reported is freed with the client in
    // resolveService instead.
    if (resolver)
        avahi_service_resolver_free(resolver);
    // Every event ends the loop, including events other than the two handled above.
    if (simple_poll)
        avahi_simple_poll_quit(simple_poll);
}
