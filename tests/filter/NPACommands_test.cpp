// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/NPACommands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FakePipeline.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Takes the pointer that getCommand or getResponse returns. Unlike the helper in Data_test, it
// does not check for null.
Bytes bytesOf(Data *data)
{
    return Bytes(data->get(), data->get() + data->size());
}

// Sets LANG (and clears APPLE_LANG) for one scope.
class Language {
public:
    // Both variables are saved before anything changes, so the destructor can restore the exact
    // earlier state, including a variable that was absent. APPLE_LANG is removed for the scope.
    explicit Language(const char *lang)
    {
        save("LANG", lang_, hadLang_);
        save("APPLE_LANG", apple_, hadApple_);
        setenv("LANG", lang, 1);
        unsetenv("APPLE_LANG");
    }
    ~Language()
    {
        restore("LANG", lang_, hadLang_);
        restore("APPLE_LANG", apple_, hadApple_);
    }

private:
    // Records whether the variable was set at all, because an unset variable and an empty one are
    // restored differently.
    static void save(const char *name, std::string &value, bool &had)
    {
        const char *old = std::getenv(name);
        had = old != nullptr;
        value = had ? old : "";
    }
    // A variable that was absent before is removed again instead of being set to an empty string.
    static void restore(const char *name, const std::string &value, bool had)
    {
        if (had) {
            setenv(name, value.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    std::string lang_, apple_;
    bool hadLang_ = false, hadApple_ = false;
};

}  // namespace

TEST(NPACommandsTest, RequestsAreByteExactNPAPackets)
{
    struct Case {
        std::unique_ptr<DevCommand> command;
        CommandID id;
        Bytes bytes;
        int errorCheckingByte;
    };
    // Each row gives the exact bytes that getCommand(0) must build, and the error-checking byte
    // the request carries: 4 for the supply and RDC packets, 0 for the three shorter ones.
    Case cases[] = {
        {std::make_unique<RDCSupply>(),
         CMD_SUPPLY,
         {0xA5, 0x00, 0x08, 0x50, 0xE0, 0x21, 0x01, 0x00, 0x00, 0x01, 0x08},
         4},
        {std::make_unique<RDCCmd>(),
         CMD_RDC,
         {0xA5, 0x00, 0x07, 0x50, 0xE0, 0x21, 0x01, 0x00, 0x00, 0x00},
         4},
        {std::make_unique<RDCSummaryCmd>(REQUEST_INSTALLABLE_OPTIONS),
         CMD_RDC_SUMMARY,
         {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00},
         0},
        {std::make_unique<RDCInputCmd>(REQUEST_DUPLEX_OPTIONS),
         CMD_RDC_INPUT,
         {0xA5, 0x00, 0x04, 0x50, 0x01, 0x02, 0x00},
         0},
        {std::make_unique<ROCCmd>(REQUEST_SUPPLY),
         CMD_ROC,
         {0xA5, 0x00, 0x03, 0x50, 0x01, 0x04},
         0},
    };
    for (Case &c : cases) {
        Data *request = c.command->getCommand(0);
        ASSERT_NE(request, nullptr) << c.id;
        EXPECT_EQ(bytesOf(request), c.bytes) << c.id;
        // The length field covers everything after itself.
        EXPECT_EQ((request->get()[1] << 8) | request->get()[2], request->size() - 3) << c.id;
        // Every command's request header and response header is expected to be 5 bytes.
        EXPECT_EQ(request->getHeaderSize(), 5) << c.id;
        EXPECT_EQ(request->getErrorCheckingByte(), c.errorCheckingByte) << c.id;
        EXPECT_EQ(c.command->getRespHeaderSize(), 5) << c.id;
        EXPECT_EQ(c.command->getCommandID(), c.id);
        // No response exists until Execute has run.
        EXPECT_EQ(c.command->getResponse(), nullptr) << c.id;
    }
    // The shared tables are not changed by a command's copy.
    RDCSupply supply;
    // Byte 8 is the supply request's language byte (see the language tests). Changing it in the
    // command's own Data must leave NPA_COMMAND_RDC_SUPPLY as it was.
    supply.getCommand(0)->get()[8] = 0x33;
    EXPECT_EQ(NPA_COMMAND_RDC_SUPPLY[8], 0x00);
}

TEST(NPACommandsTest, ExecutePassesTheReplyToTheParserOnlyOnSuccess)
{
    struct Case {
        int status;
        bool parsed;
    } cases[] = {{0, true}, {10, false}, {13, false}, {-1, false}};
    for (const Case &c : cases) {
        RDCCmd command;
        ScriptedProtocol protocol({c.status}, {0xA5, 0x00, 0x03, 0x00, 0xE0, 0x7F});
        RecordingParser parser;
        EXPECT_EQ(command.Execute(&protocol, &parser), c.status);
        ASSERT_EQ(protocol.requests.size(), 1u);
        // Whatever the status, exactly one request goes out for RDCCmd, and it is the
        // NPA_COMMAND_RDC table byte for byte, so there is no retry here.
        EXPECT_EQ(protocol.requests[0],
                  Bytes(NPA_COMMAND_RDC, NPA_COMMAND_RDC + sizeof(NPA_COMMAND_RDC)));
        if (c.parsed) {
            ASSERT_EQ(parser.ids, std::vector<CommandID>{CMD_RDC});
            EXPECT_EQ(parser.replies[0], (Bytes{0xA5, 0x00, 0x03, 0x00, 0xE0, 0x7F}));
            // On success the command also keeps the reply, the same bytes the parser was given.
            ASSERT_NE(command.getResponse(), nullptr);
            EXPECT_EQ(bytesOf(command.getResponse()), parser.replies[0]);
        } else {
            EXPECT_TRUE(parser.ids.empty()) << c.status;
        }
    }
}

TEST(NPACommandsTest, ExecuteWithoutProtocolOrParserSendsNothing)
{
    ScriptedProtocol protocol({0});
    RecordingParser parser;
    ROCCmd roc(REQUEST_INSTALLABLE_OPTIONS);
    RDCSupply supply;
    // A null protocol or a null parser makes Execute return -1 before anything is sent or parsed,
    // for both ROCCmd and RDCSupply.
    EXPECT_EQ(roc.Execute(nullptr, &parser), -1);
    EXPECT_EQ(roc.Execute(&protocol, nullptr), -1);
    EXPECT_EQ(supply.Execute(nullptr, &parser), -1);
    EXPECT_EQ(supply.Execute(&protocol, nullptr), -1);
    EXPECT_TRUE(protocol.requests.empty());
    EXPECT_TRUE(parser.ids.empty());
}

TEST(NPACommandsTest, SupplyRequestFallsBackToTheDefaultLanguageOnce)
{
    // A German locale makes the first request carry a non-default language, so a retry can be told
    // apart from it.
    Language german("de_DE.UTF-8");
    struct Case {
        std::deque<int> statuses;
        int result;
        size_t requests;
        bool parsed;
    } cases[] = {
        {{0}, 0, 1, true},
        {{10}, 10, 1, false},   // no reply at all: asking again would not
                                // help
        {{13, 0}, 0, 2, true},  // language rejected, default accepted
        {{-1, 0}, 0, 2, true},
        {{13, 13}, 13, 2, false},
        {{13, 10}, 10, 2, false},
    };
    for (const Case &c : cases) {
        RDCSupply supply;
        ScriptedProtocol protocol(c.statuses);
        RecordingParser parser;
        // Status 10 returns at once after one request. A 13 or a -1 on the first request leads to
        // exactly one retry in the default language, and the retry's status becomes the result.
        // There is never a third request.
        EXPECT_EQ(supply.Execute(&protocol, &parser), c.result);
        ASSERT_EQ(protocol.requests.size(), c.requests);
        // German is language 1; the retry asks in the device default, 0.
        EXPECT_EQ(protocol.requests[0][8], 0x01);
        if (c.requests == 2) {
            EXPECT_EQ(protocol.requests[1][8], 0x00);
            // Apart from byte 8, the retry must repeat the first request exactly: both copies zero
            // that byte and are then compared.
            Bytes rest0(protocol.requests[0]), rest1(protocol.requests[1]);
            rest0[8] = rest1[8] = 0;
            EXPECT_EQ(rest0, rest1);
        }
        EXPECT_EQ(parser.ids,
                  c.parsed ? std::vector<CommandID>{CMD_SUPPLY} : std::vector<CommandID>{});
    }
}

TEST(NPACommandsTest, SupplyLanguageByteFollowsTheLocale)
{
    struct Case {
        const char *lang;
        unsigned char id;
    } cases[] = {{"fr_CA.UTF-8", 3}, {"ja_JP.UTF-8", 9}, {"en_GB.UTF-8", 0}, {"C", 0}};
    for (const Case &c : cases) {
        Language language(c.lang);
        RDCSupply supply;
        // setlangId(false) takes the language from the locale, while setlangId(true) forces 0, the
        // same byte the retry above sends. Each getCommand(0) is read right after its setlangId
        // call.
        supply.setlangId(false);
        EXPECT_EQ(supply.getCommand(0)->get()[8], c.id) << c.lang;
        supply.setlangId(true);
        EXPECT_EQ(supply.getCommand(0)->get()[8], 0) << c.lang;
    }
}
