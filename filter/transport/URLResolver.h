// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_TRANSPORT_URLRESOLVER_H
#define FILTER_TRANSPORT_URLRESOLVER_H

#include <map>
#include <string>

// Turns a service-instance authority of a device URI (name.type.domain, with
// escaped characters) into a host that a socket can reach.
class URLResolver {
public:
    URLResolver() {}
    virtual ~URLResolver() {}

    // 0 when a resolution ran, -1 on failure before it.
    virtual int resolveService(std::string serviceInstance) = 0;

    std::string getHostName() { return hostName; }
    void setHostName(std::string name) { hostName = name; }

    // Copy of text with every escape sequence of the table replaced.
    std::string replaceCharacters(const std::string &text);

    // Every percent escape ("%C3%BC", "%20", ...) of a URI authority turned
    // back into its byte. Malformed escapes and "%00" stay as written.
    static std::string decodeEscapes(const std::string &text);

    // Parts of a service instance "Name._type._proto.domain"; each empties its
    // output first and returns 0 when it found its part, -1 otherwise. The
    // name ends at the first "._" (an instance name may hold dots); a text
    // without one ends its name at the first dot.
    static int resolveServiceName(const std::string &text, std::string &name);
    static int resolveServiceType(const std::string &text, std::string &type);
    static int resolveServiceDomainName(const std::string &text, std::string &domain);

    URLResolver(const URLResolver &) = delete;
    URLResolver &operator=(const URLResolver &) = delete;

protected:
    std::string hostName;
    std::map<std::string, std::string> replacements;
};

#endif
