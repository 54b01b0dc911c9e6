// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/log/Utility.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <string>

namespace {

// Sets or clears an environment variable for one scope.
class EnvVar {
public:
    EnvVar(const char *name, const char *value) : name_(name)
    {
        const char *old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) {
            old_ = old;
        }
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    }
    ~EnvVar()
    {
        if (had_) {
            setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace

TEST(UtilityTest, ParsesKernelReleases)
{
    struct Case {
        const char *sysName;
        const char *release;
        SysOSType type;
        int major;
        int minor;
    } cases[] = {
        {"Darwin", "14.5.0", OS_DARWIN, 10, 5}, {"Darwin", "13.4.0", OS_DARWIN, 9, 4},
        {"Darwin", "10.8.0", OS_DARWIN, 6, 8},  {"Linux", "5.15.0-91-generic", OS_OTHER, 5, 15},
        {"Linux", "6", OS_OTHER, 6, 0},         {"Linux", "6.8", OS_OTHER, 6, 0},
        {"Linux", "", OS_OTHER, 0, 0},          {"darwin", "14.5.0", OS_OTHER, 14, 5},
    };
    for (const Case &c : cases) {
        SysOSType type = OS_DARWIN;
        int major = -7;
        int minor = -7;
        Utility::parseOSRelease(c.sysName, c.release, type, major, minor);
        EXPECT_EQ(type, c.type) << c.sysName << " " << c.release;
        EXPECT_EQ(major, c.major) << c.sysName << " " << c.release;
        EXPECT_EQ(minor, c.minor) << c.sysName << " " << c.release;
    }
}

TEST(UtilityTest, CurrentOSDetailsMatchTheRunningKernel)
{
    struct utsname info;
    ASSERT_EQ(uname(&info), 0);
    SysOSType type = OS_DARWIN;
    int major = 0;
    int minor = 0;
    ASSERT_EQ(Utility::getCurrentOSDetails(type, major, minor), 0);
    EXPECT_EQ(major, std::atoi(info.release) - (std::string(info.sysname) == "Darwin" ? 4 : 0));
    if (std::string(info.sysname) != "Darwin") {
        EXPECT_EQ(type, OS_OTHER);
        // Everything but new Darwin releases takes the NPA path for supplies.
        EXPECT_FALSE(Utility::isCUPS_2_0());
        EXPECT_FALSE(Utility::initCUPS_2_0());
    }
}

TEST(UtilityTest, LanguageComesFromAppleLangThenLang)
{
    struct Case {
        const char *appleLang;
        const char *lang;
        std::string expected;
    } cases[] = {
        {nullptr, nullptr, ""},      {nullptr, "de_DE.UTF-8", "de_DE"}, {nullptr, "POSIX", "POSIX"},
        {"ja", "de_DE.UTF-8", "ja"}, {"", "de_DE.UTF-8", ""},           {nullptr, ".UTF-8", ""},
    };
    for (const Case &c : cases) {
        EnvVar apple("APPLE_LANG", c.appleLang);
        EnvVar lang("LANG", c.lang);
        std::string result = "stale";
        EXPECT_EQ(Utility::getCurrentLocaleLang(result), 0);
        EXPECT_EQ(result, c.expected) << (c.lang ? c.lang : "(unset)");
    }
}

TEST(UtilityTest, ConvertsCodePagesToUTF8)
{
    struct Case {
        int codePage;
        std::string in;
        std::string expected;
    } cases[] = {
        {2009, "\x82", "\xC3\xA9"},              // CP850 e acute
        {2009, "Toner \x8E", "Toner \xC3\x84"},  // CP850 A umlaut
        {5, "\xB1", "\xC4\x85"},                 // ISO-8859-2 a ogonek
        {8, "\xD0", "\xD0\xB0"},                 // ISO-8859-5 Cyrillic a
        {12, "\xFD", "\xC4\xB1"},                // ISO-8859-9 dotless i
        {17, "\x82\xA0", "\xE3\x81\x82"},        // Shift_JIS hiragana a
        {106, "\xC3\xA9", "\xC3\xA9"},           // already UTF-8
        {4, "\x82 raw", "\x82 raw"},             // no row: taken as UTF-8
        {2009, "", ""},
        {2009, std::string("a\0b", 3), "a"},  // output ends at a zero byte
    };
    for (const Case &c : cases) {
        std::string out = "stale";
        EXPECT_EQ(Utility::convertStringToUTF8(c.codePage, c.in, out), 0) << c.codePage;
        EXPECT_EQ(out, c.expected) << c.codePage;
    }
}

TEST(UtilityTest, FailedConversionReturnsTheInputUnchanged)
{
    struct Case {
        int codePage;
        std::string in;
    } cases[] = {
        {2009, "\xC4\xC4\xC4"},  // box drawing: three UTF-8 bytes each, more than twice the input
        {17, "ab\x82"},          // Shift_JIS lead byte without its trail byte
        {17, "\xFF\xFF"},        // not Shift_JIS at all
    };
    for (const Case &c : cases) {
        std::string out = "stale";
        EXPECT_EQ(Utility::convertStringToUTF8(c.codePage, c.in, out), -1) << c.codePage;
        EXPECT_EQ(out, c.in) << c.codePage;
    }
}

TEST(UtilityTest, CodePageTableHasTheKnownRows)
{
    EXPECT_EQ(Utility::codePageStringMap.size(), 6u);
    EXPECT_EQ(Utility::codePageStringMap.at(5), "ISO-8859-2");
    EXPECT_EQ(Utility::codePageStringMap.at(8), "ISO-8859-5");
    EXPECT_EQ(Utility::codePageStringMap.at(12), "ISO-8859-9");
    EXPECT_EQ(Utility::codePageStringMap.at(17), "SHIFT_JIS");
    EXPECT_EQ(Utility::codePageStringMap.at(106), "UTF-8");
    EXPECT_EQ(Utility::codePageStringMap.at(2009), "CP850");
}

TEST(UtilityTest, ToUpperChangesAsciiLettersOnly)
{
    std::string text = "ipps://host.local:631/ipp/print?x=\xE9";
    Utility::toUpper(text);
    EXPECT_EQ(text, "IPPS://HOST.LOCAL:631/IPP/PRINT?X=\xE9");
}

TEST(UtilityTest, HidesThePasswordOfAUri)
{
    struct Case {
        std::string uri;
        std::string expected;
    } cases[] = {
        {"smb://user:secret@host/queue", "smb://user:***@host/queue"},
        {"ipp://user:p@ss@host:631/ipp", "ipp://user:***@host:631/ipp"},
        {"ipp://user@host/ipp", "ipp://user@host/ipp"},
        {"socket://host:9100", "socket://host:9100"},
        {"usb://Maker/Model?serial=1@2", "usb://Maker/Model?serial=1@2"},
        {"socket://[fe80::1]:9100/", "socket://[fe80::1]:9100/"},
        {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Utility::hideURIPassword(c.uri), c.expected) << c.uri;
    }
}
