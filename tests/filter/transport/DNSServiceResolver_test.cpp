// SPDX-License-Identifier: GPL-2.0-or-later
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "filter/transport/DNSServiceResolver.h"

namespace {

// Points the D-Bus system bus at a socket that does not exist, so that no
// Avahi daemon can answer, and restores the environment afterwards.
class NoDaemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *old = getenv("DBUS_SYSTEM_BUS_ADDRESS");
        hadOld = old != nullptr;
        if (hadOld)
            oldValue = old;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tessel-test-bus", 1);
    }
    void TearDown() override
    {
        if (hadOld)
            setenv("DBUS_SYSTEM_BUS_ADDRESS", oldValue.c_str(), 1);
        else
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    bool hadOld = false;
    std::string oldValue;
};

TEST_F(NoDaemon, ResolutionEndsWithoutAHost)
{
    DNSServiceResolver resolver;
    resolver.setResolveTimeoutMs(2000);
    int result = resolver.resolveService("My%20Printer._pdl-datastream._tcp.local");
    // Whichever way the client library reports the missing daemon, the call
    // returns and leaves no host behind.
    EXPECT_TRUE(result == -1 || result == 0) << result;
    EXPECT_EQ("", resolver.getHostName());
    EXPECT_EQ(nullptr, DNSServiceResolver::simple_poll);
}

TEST(DNSServiceResolverInput, RejectsTextsWithoutTypeOrDomain)
{
    DNSServiceResolver resolver;
    resolver.setHostName("unchanged");
    for (const char *text : {"", "printer", "printer.example.com", "name_only"}) {
        EXPECT_EQ(-1, resolver.resolveService(text)) << text;
        EXPECT_EQ("unchanged", resolver.getHostName()) << text;
    }
    EXPECT_EQ(nullptr, DNSServiceResolver::simple_poll);
}

}  // namespace
