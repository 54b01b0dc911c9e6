// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_TRANSPORT_DEVICEURI_H
#define FILTER_TRANSPORT_DEVICEURI_H

#include <string>

// The parts of a device URI (scheme://userinfo@host:port/path) that the
// transports need. The user information may hold a password: it is kept
// apart so that it never ends up in a host name, and it is never logged.
struct DeviceURIParts {
    std::string scheme;    // as written; empty when the URI has no "://"
    std::string userInfo;  // text before the last "@" of the authority
    std::string host;      // IPv6 literals without their brackets
    std::string port;      // decimal digits, empty when none is given
    bool ipv6Literal = false;
    bool valid = false;  // false: no host, or an authority out of form
};

DeviceURIParts parseDeviceURI(const std::string &uri);

// True for the queues whose back end speaks IPP to the printer: the schemes
// ipp and ipps, and DNS-SD services of the types _ipp and _ipps. Such a
// printer takes everything it is sent as a print job.
bool isIPPDeviceURI(const std::string &uri);

#endif
