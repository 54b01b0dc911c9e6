// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/transport/DeviceURI.h"

#include <cctype>

#include "filter/transport/URLResolver.h"

namespace {

// Splits a device URI into scheme, user information, host and port, and tells whether a queue
// speaks IPP. parseDeviceURI takes the authority between "://" and the first "/", "?" or "#", cuts
// the user information off at the last "@", and then reads either a bracketed IPv6 literal with an
// optional port, a bare IPv6 literal with several colons, or host and optional port.
// isIPPDeviceURI reuses the parser and checks either the scheme or the service type of a DNS-SD
// instance given as the host.
bool allDigits(const std::string &text)
{
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

std::string lowerCase(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A port after a host: empty, or ":" and digits.
bool takePort(const std::string &text, DeviceURIParts &parts)
{
    // "printer:9100" gives the tail ":9100" and port "9100"; a lone ":" also passes because an
    // empty digit string counts as all digits, and the port stays empty.
    if (text.empty())
        return true;
    if (text[0] != ':' || !allDigits(text.substr(1)))
        return false;
    parts.port = text.substr(1);
    return true;
}

}  // namespace

DeviceURIParts parseDeviceURI(const std::string &uri)
{
    DeviceURIParts parts;
    std::string::size_type start = 0;
    // Without "://" the whole text is read as the authority and the scheme stays empty, e.g.
    // "host:631/x".
    std::string::size_type schemeEnd = uri.find("://");
    if (schemeEnd != std::string::npos) {
        parts.scheme = uri.substr(0, schemeEnd);
        start = schemeEnd + 3;
    }
    std::string::size_type end = uri.find_first_of("/?#", start);
    std::string authority =
        uri.substr(start, end == std::string::npos ? std::string::npos : end - start);

    // The last "@" is used so that an "@" inside a password stays in the user information:
    // "u:p@ss@h" gives userInfo "u:p@ss" and host "h".
    std::string::size_type at = authority.rfind('@');
    std::string hostPort = authority;
    if (at != std::string::npos) {
        parts.userInfo = authority.substr(0, at);
        hostPort = authority.substr(at + 1);
    }

    bool wellFormed = true;
    if (!hostPort.empty() && hostPort[0] == '[') {
        std::string::size_type close = hostPort.find(']');
        if (close == std::string::npos) {
            // An unterminated literal is kept as it stands; no address has
            // that form, so the look-up fails.
            parts.host = hostPort;
            return parts;
        }
        // The tail after "]" must be empty or ":" and digits: "[fe80::1%25eth0]:631" gives host
        // "fe80::1%eth0" and port "631".
        wellFormed = takePort(hostPort.substr(close + 1), parts);
        // "[]" yields an empty host, which makes the parts invalid.
        parts.host = hostPort.substr(1, close - 1);
        // A zone in a URI is written "%25" + zone; the resolver wants "%".
        std::string::size_type zone = parts.host.find("%25");
        if (zone != std::string::npos)
            parts.host.replace(zone, 3, "%");
        parts.ipv6Literal = true;
    } else {
        std::string::size_type colon = hostPort.find(':');
        // With two or more colons no port can be split off, so the whole text is the host, e.g.
        // "fe80::1".
        if (colon != std::string::npos && hostPort.find(':', colon + 1) != std::string::npos) {
            // Several colons without brackets: a bare IPv6 literal.
            parts.host = hostPort;
            parts.ipv6Literal = true;
        } else if (colon != std::string::npos) {
            parts.host = hostPort.substr(0, colon);
            wellFormed = takePort(hostPort.substr(colon), parts);
        } else {
            parts.host = hostPort;
        }
    }
    // A bad port makes the parts invalid, yet the host is still filled in.
    parts.valid = wellFormed && !parts.host.empty();
    return parts;
}

bool isIPPDeviceURI(const std::string &uri)
{
    DeviceURIParts parts = parseDeviceURI(uri);
    // Lower-cased, so "IPP" and "Ipps" match as well.
    std::string scheme = lowerCase(parts.scheme);
    if (scheme == "ipp" || scheme == "ipps")
        return true;
    // A DNS-SD service instance: "name._type._tcp.domain".
    std::string instance = lowerCase(URLResolver::decodeEscapes(parts.host));
    std::string::size_type split = instance.find("._");
    if (split == std::string::npos)
        return false;
    std::string type = instance.substr(split + 1);
    // The type starts after the first "._": "my printer._ipp._tcp.local" gives "_ipp._tcp.local";
    // "_ipps." needs its own test because "_ipps" does not begin with "_ipp.".
    return type.compare(0, 5, "_ipp.") == 0 || type.compare(0, 6, "_ipps.") == 0;
}
