// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// The udev rules of the package are generated from the backend
// configuration's USB model lines: they must name exactly the models that
// the backend itself reads from the same file.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

#include "backend/config/SaneConfReader.h"

namespace {

using Ids = std::vector<std::pair<int, int>>;

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Vendor and product ID of every rule that marks a device as a scanner, in
// file order; a marking line in any other shape is a failure.
Ids ruleIds(const std::string &rules)
{
    static const std::regex rule(
        R"re(^ATTR\{idVendor\}=="([0-9a-f]{4})", ATTR\{idProduct\}=="([0-9a-f]{4})", ENV\{libsane_matched\}="yes"$)re");
    Ids ids;
    std::istringstream lines(rules);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_match(line, m, rule)) {
            ids.emplace_back(std::stoi(m[1], nullptr, 16), std::stoi(m[2], nullptr, 16));
        } else if (!line.empty() && line[0] != '#') {
            EXPECT_EQ(line.find("libsane_matched"), std::string::npos)
                << "unexpected rule: " << line;
        }
    }
    return ids;
}

Ids configIds(const std::string &path)
{
    SaneConfReader reader;
    EXPECT_EQ(reader.LoadConf(path.c_str()), 1) << path;
    Ids ids;
    for (const ScannerInfo &s : reader.Scanners())
        ids.emplace_back(s.vid, s.pid);
    return ids;
}

std::set<std::pair<int, int>> asSet(const Ids &ids)
{
    return {ids.begin(), ids.end()};
}

}  // namespace

TEST(UdevRules, BuiltRulesNameEveryConfiguredModel)
{
    const std::string dir = std::string(TESSEL_BINARY_DIR) + "/backend/config";
    const std::string rules = readFile(dir + "/55-libsane-tessel.rules");
    ASSERT_FALSE(rules.empty()) << "rules not generated in " << dir;
    const Ids fromRules = ruleIds(rules);
    const Ids fromConfig = configIds(dir + "/tessel.conf");
    ASSERT_FALSE(fromConfig.empty());
    EXPECT_EQ(fromRules, fromConfig);
    // The rules only act on USB devices being added, and end at one label.
    EXPECT_NE(rules.find("ACTION==\"remove\", GOTO=\"libsane_tessel_rules_end\""),
              std::string::npos);
    EXPECT_NE(rules.find("ENV{DEVTYPE}!=\"usb_device\", GOTO=\"libsane_tessel_rules_end\""),
              std::string::npos);
    EXPECT_NE(rules.find("\nLABEL=\"libsane_tessel_rules_end\"\n"), std::string::npos);
}

TEST(UdevRules, GeneratorReadsModelLinesLikeTheBackend)
{
    char tmpl[] = "/tmp/tessel-test-udev-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string conf = dir + "/tessel.conf";
    const std::string out = dir + "/out.rules";
    std::ofstream(conf, std::ios::binary)
        << "# usb 0x1111 0x2222 /m/commented.cfg Commented_Out 0\n"
           "VENDOR_NAMES=Norvale\n"
           "DISCOVER_USB_FLAG=1\n"
           "usb 0x1234 0x5678 /m/x.cfg Model_X 1\n"
           "   usb 0X00AB 0x0C /m/y.cfg Model_Y   \n"
           "usb 0x1234 0x9999 /m/four-fields.cfg\n"
           "usb 0x4321 0x0001 /m/k.cfg MODEL=K 0\n"
           "usb 3a7e 0326 /m/n.cfg Without_Prefix\n"
           "usb\t0x1234\t0x5678\t/m/again.cfg\tSame_Ids\t0\n"
           "usb 0xzz12 0x0001 /m/bad.cfg Bad_Vendor\n";
    const std::string command = "cmake -DCONF=" + conf + " -DOUT=" + out + " -P " +
                                TESSEL_SOURCE_DIR + "/backend/config/udev-rules.cmake";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const Ids fromRules = ruleIds(readFile(out));
    const Ids expected = {{0x1234, 0x5678}, {0x00ab, 0x000c}, {0x3a7e, 0x0326}};
    EXPECT_EQ(fromRules, expected);  // one rule per model, no repeats
    EXPECT_EQ(asSet(fromRules), asSet(configIds(conf)));

    unlink(conf.c_str());
    unlink(out.c_str());
    rmdir(dir.c_str());
}
