// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/transport/DeviceURI.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "filter/log/LogSettings.h"
#include "filter/log/Logger.h"
#include "filter/transport/URLResolver.h"
#include "filter/transport/NetworkConnection.h"

namespace {

struct URICase {
    const char *uri;
    const char *scheme;
    const char *userInfo;
    const char *host;
    const char *port;
    bool ipv6;
    bool valid;
};

TEST(DeviceURIParse, AuthorityParts)
{
    const URICase cases[] = {
        {"ipp://alice:secret@192.0.2.77/ipp/print", "ipp", "alice:secret", "192.0.2.77", "", false,
         true},
        {"ipp://alice:secret@192.0.2.77:631/ipp/print", "ipp", "alice:secret", "192.0.2.77", "631",
         false, true},
        {"ipps://bob@printer.example:443", "ipps", "bob", "printer.example", "443", false, true},
        // The last "@" ends the user information.
        {"ipp://u:p@ss@host/x", "ipp", "u:p@ss", "host", "", false, true},
        {"socket://192.0.2.9:9100", "socket", "", "192.0.2.9", "9100", false, true},
        {"socket://192.0.2.9:9100/?contimeout=30", "socket", "", "192.0.2.9", "9100", false, true},
        {"lpd://printer?queue=x", "lpd", "", "printer", "", false, true},
        {"lpd://printer#frag", "lpd", "", "printer", "", false, true},
        {"ipp://[2001:db8::5]:631/ipp", "ipp", "", "2001:db8::5", "631", true, true},
        {"ipp://carol:pw@[2001:db8::5]/ipp", "ipp", "carol:pw", "2001:db8::5", "", true, true},
        {"ipp://[fe80::1%25eth0]:631/", "ipp", "", "fe80::1%eth0", "631", true, true},
        // A bare IPv6 literal is taken whole; there is no port to find in it.
        {"socket://2001:db8::7/", "socket", "", "2001:db8::7", "", true, true},
        // Out of form: junk after the literal, a port that is not a number,
        // an unterminated literal, no host at all.
        {"ipp://[2001:db8::5]x/", "ipp", "", "2001:db8::5", "", true, false},
        {"ipp://host:abc/", "ipp", "", "host", "", false, false},
        {"ipp://alice:secret@[fe80::1", "ipp", "alice:secret", "[fe80::1", "", false, false},
        {"ipp://alice:secret@/ipp", "ipp", "alice:secret", "", "", false, false},
        {"socket://", "socket", "", "", "", false, false},
        // No scheme: the text is the authority.
        {"192.0.2.10", "", "", "192.0.2.10", "", false, true},
        {"printer:9100", "", "", "printer", "9100", false, true},
        {"dnssd://B%C3%BCro%20Laser._pdl-datastream._tcp.local./?uuid=1", "dnssd", "",
         "B%C3%BCro%20Laser._pdl-datastream._tcp.local.", "", false, true},
        {"", "", "", "", "", false, false},
    };
    for (const URICase &c : cases) {
        SCOPED_TRACE(c.uri);
        DeviceURIParts parts = parseDeviceURI(c.uri);
        EXPECT_EQ(c.scheme, parts.scheme);
        EXPECT_EQ(c.userInfo, parts.userInfo);
        EXPECT_EQ(c.host, parts.host);
        EXPECT_EQ(c.port, parts.port);
        EXPECT_EQ(c.ipv6, parts.ipv6Literal);
        EXPECT_EQ(c.valid, parts.valid);
    }
}

TEST(DeviceURIParse, ConnectionTalksToTheHostNotTheUser)
{
    const struct {
        const char *uri;
        const char *host;
    } cases[] = {
        {"ipp://alice:secret@192.0.2.77/ipp/print", "192.0.2.77"},
        {"socket://alice@192.0.2.78:9100", "192.0.2.78"},
        {"ipp://alice:secret@[2001:db8::9]:631/ipp", "2001:db8::9"},
        {"lpd://u:p@ss@192.0.2.79/queue", "192.0.2.79"},
    };
    for (const auto &c : cases) {
        NetworkConnection connection(c.uri, {});
        EXPECT_EQ(c.host, connection.getHost()) << c.uri;
    }
}

TEST(DeviceURIIPP, QueuesWhoseBackEndSpeaksIPP)
{
    const struct {
        const char *uri;
        bool ipp;
    } cases[] = {
        {"ipp://127.0.0.1:8632/ipp/print", true},
        {"IPP://printer/ipp", true},
        {"ipps://printer/ipp/print", true},
        {"ipps://alice:pw@printer/ipp/print", true},
        {"dnssd://Office%20Laser._ipp._tcp.local/", true},
        {"dnssd://Office%20Laser._ipps._tcp.local./?uuid=1", true},
        {"dnssd://Office._IPP._TCP.LOCAL/", true},
        {"dnssd://Laser%202.OG._ipp._tcp.local/", true},
        {"dnssd://Office%20Laser._pdl-datastream._tcp.local./", false},
        {"dnssd://ipp%20box._printer._tcp.local/", false},
        {"socket://192.0.2.9:9100", false},
        {"socket://ipp.example:9100", false},
        {"lpd://printer/ipp", false},
        {"usb://Tessel/Laser?serial=1", false},
        {"ippusb://Tessel/Laser", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.ipp, isIPPDeviceURI(c.uri)) << c.uri;
}

// Keeps what it is asked to resolve; resolves nothing.
class RecordingResolver : public URLResolver {
public:
    explicit RecordingResolver(std::string *asked) : asked_(asked) {}
    int resolveService(std::string serviceInstance) override
    {
        *asked_ = serviceInstance;
        return -1;
    }

private:
    std::string *asked_;
};

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The password of a device URI is never written to the log, while the rest of
// the URI is (masked).
TEST(DeviceURILog, PasswordNeverLogged)
{
    char pattern[] = "/tmp/deviceuritest.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern;
    std::ofstream(dir + "/startlog") << "";
    LogSettings::deleteInstance();
    LogSettings::setStartLogPath(dir + "/startlog");
    LogSettings::initialize(true, "CommandFileFilter", dir + "/");
    std::string asked;
    {
        NetworkConnection connection("ipp://alice:Sup3rS3cret@192.0.2.77:631/ipp/print", {});
        NetworkConnection dnssd("dnssd://alice:Sup3rS3cret@Laser._ipp._tcp.local/",
                                {{"dnssd", new RecordingResolver(&asked)}});
    }
    LogSettings::deleteInstance();
    LogSettings::setStartLogPath("/tmp/startlog");
    const std::string log = readFile(dir + "/CommandFileFilter");
    EXPECT_EQ(std::string::npos, log.find("Sup3rS3cret")) << log;
    EXPECT_EQ("Laser._ipp._tcp.local", asked);
    EXPECT_NE(std::string::npos, log.find("ipp://alice:***@192.0.2.77:631/ipp/print")) << log;
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(0, std::system(command.c_str()));
}

}  // namespace
