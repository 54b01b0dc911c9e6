// SPDX-License-Identifier: GPL-2.0-or-later
#include <string>

#include <gtest/gtest.h>

#include "filter/transport/DNSServiceResolver.h"
#include "filter/transport/URLResolver.h"

namespace {

// Each row pairs one input text with the expected return code and output string of each of the
// three splitters, where 0 means the part was found and -1 means it was not.
struct ServiceCase {
    const char *text;
    int nameResult;
    const char *name;
    int typeResult;
    const char *type;
    int domainResult;
    const char *domain;
};

class ServiceParts : public ::testing::TestWithParam<ServiceCase> {};

TEST_P(ServiceParts, SplitsNameTypeAndDomain)
{
    const ServiceCase &c = GetParam();
    // The "stale" prefill shows that every splitter overwrites its output even when it returns -1:
    // for the empty text all three end up "", and for "x" the name becomes "x" while type and
    // domain become "".
    std::string name = "stale";
    std::string type = "stale";
    std::string domain = "stale";
    // The three splitters are static and each parses the whole text on its own, so a -1 from one
    // does not stop the others from being checked on the same row.
    EXPECT_EQ(c.nameResult, URLResolver::resolveServiceName(c.text, name));
    EXPECT_EQ(c.name, name);
    EXPECT_EQ(c.typeResult, URLResolver::resolveServiceType(c.text, type));
    EXPECT_EQ(c.type, type);
    EXPECT_EQ(c.domainResult, URLResolver::resolveServiceDomainName(c.text, domain));
    EXPECT_EQ(c.domain, domain);
}

// Rows show the domain is whatever follows the last dot, escaped or not: "printer.example.com"
// gives "com" though no type is found, and "a\\.b" gives "b" though no name is found.
INSTANTIATE_TEST_SUITE_P(
    Texts, ServiceParts,
    ::testing::Values(
        ServiceCase{"My Printer._pdl-datastream._tcp.local", 0, "My Printer", 0,
                    "_pdl-datastream._tcp", 0, "local"},
        ServiceCase{"My Printer._ipp._tcp.local", 0, "My Printer", 0, "_ipp._tcp", 0, "local"},
        // An escaped dot stays inside the instance name.
        ServiceCase{"Office\\.2._ipp._tcp.local", 0, "Office\\.2", 0, "_ipp._tcp", 0, "local"},
        // Upper-cased URIs keep their case.
        ServiceCase{"DNSSD://LASER._IPP._TCP.LOCAL/", 0, "DNSSD://LASER", 0, "_IPP._TCP", 0,
                    "LOCAL/"},
        // A final dot is not a separator.
        ServiceCase{"P._ipp._tcp.local.", 0, "P", 0, "_ipp._tcp", 0, "local."},
        // No underscore: no type.
        ServiceCase{"printer.example.com", 0, "printer", -1, "", 0, "com"},
        // Only one underscore and no dot after it.
        ServiceCase{"name_only", -1, "name_only", -1, "_only", -1, ""},
        // Every dot escaped: no name; the domain search does not look at escapes.
        ServiceCase{"a\\.b", -1, "a\\.b", -1, "", 0, "b"},
        // A dot at the very start counts as unescaped.
        ServiceCase{"._ipp._tcp.local", 0, "", 0, "_ipp._tcp", 0, "local"},
        ServiceCase{"", -1, "", -1, "", -1, ""}, ServiceCase{"x", -1, "x", -1, "", -1, ""}));

// Unlike decodeEscapes below, which turns a leading "%20" into a space, replaceCharacters leaves
// the whole text untouched when the text begins with it.
TEST(URLResolverReplace, DecodesEscapedSpacesExceptAtTheStart)
{
    DNSServiceResolver resolver;
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"dnssd://My%20Printer._ipp._tcp.local/", "dnssd://My Printer._ipp._tcp.local/"},
        {"a%20b%20%20c", "a b  c"},
        // An occurrence at position 0 ends the search: nothing is decoded.
        {"%20a%20b", "%20a%20b"},
        {"no escapes", "no escapes"},
        {"", ""},
        {"trailing%20", "trailing "},
    };
    // Streaming the input into the assertion names the failing row in the test output.
    for (const auto &c : cases)
        EXPECT_EQ(c.out, resolver.replaceCharacters(c.in)) << c.in;
}

TEST(URLResolverHostName, StoresWhatTheResolverSets)
{
    DNSServiceResolver resolver;
    // A fresh resolver starts with an empty host name, and setHostName hands back exactly the text
    // it was given.
    EXPECT_EQ("", resolver.getHostName());
    resolver.setHostName("192.0.2.7");
    EXPECT_EQ("192.0.2.7", resolver.getHostName());
}

}  // namespace

namespace {

// A well-formed escape with two hex digits in either case becomes that byte, and "%25" gives a
// literal percent, so "50%25%20off" becomes "50% off". An incomplete or non-hex escape is copied
// unchanged, and so is "%00", so the result never holds a NUL byte.
TEST(URLResolverDecode, EveryEscapeBecomesItsByte)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"B%C3%BCro%20Laser._pdl-datastream._tcp.local.",
         "B\xC3\xBCro Laser._pdl-datastream._tcp.local."},
        {"%20leading", " leading"},
        {"Laser%202.OG", "Laser 2.OG"},
        {"50%25%20off", "50% off"},
        {"%e2%82%ac", "\xE2\x82\xAC"},
        // Malformed escapes and NUL stay as written.
        {"%", "%"},
        {"a%2", "a%2"},
        {"%zz%4", "%zz%4"},
        {"x%00y", "x%00y"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.out, URLResolver::decodeEscapes(c.in)) << c.in;
}

// These instance names hold spaces, dots, underscores and raw UTF-8 bytes, yet every splitter
// returns 0, and the type is still the two underscore labels before the domain.
TEST(URLResolverDecode, InstanceNamesWithDotsAndUnderscores)
{
    const struct {
        const char *text;
        const char *name;
        const char *type;
        const char *domain;
    } cases[] = {
        {"Laser 2.OG._pdl-datastream._tcp.local.", "Laser 2.OG", "_pdl-datastream._tcp", "local."},
        {"B\xC3\xBCro Laser._ipp._tcp.local", "B\xC3\xBCro Laser", "_ipp._tcp", "local"},
        {"v1.2 Lab_Printer._printer._tcp.local", "v1.2 Lab_Printer", "_printer._tcp", "local"},
    };
    for (const auto &c : cases) {
        // The strings start empty rather than "stale", so these rows check only the successful
        // results.
        std::string name, type, domain;
        EXPECT_EQ(0, URLResolver::resolveServiceName(c.text, name)) << c.text;
        EXPECT_EQ(c.name, name);
        EXPECT_EQ(0, URLResolver::resolveServiceType(c.text, type)) << c.text;
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(0, URLResolver::resolveServiceDomainName(c.text, domain)) << c.text;
        EXPECT_EQ(c.domain, domain);
    }
}

}  // namespace
