// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>

#include "filter/NPACommands.h"
#include "filter/npa/NPALangSettings.h"
#include "filter/npa/NPAParser.h"
#include "filter/npa/Protocol.h"
#include "filter/npa/RDCGenInfoParser.h"
#include "filter/npa/RDCSupplyParser.h"
#include "tests/filter/npa/NPAReplyBuilder.h"

using namespace npatest;

namespace {

// Supply n of a reply: container 1.2.8.<n> with its values in ".1".
Node supply(unsigned n, unsigned fixedID, const std::string &name, unsigned type, unsigned max,
            unsigned level)
{
    // Items .12 to .14 get distinct values so each record field can be traced to its source item.
    // Item .15 is the capacity and .16 the current level.
    return C(n, {C(1, {I(1, fixedID), S(3, name), S(5, "P/N 50F0Z00"), I(6, 60), I(7, type),
                       I(12, 120), I(13, 130), I(14, 140), I(15, max), I(16, level)})});
}

// The code page goes in the 1.1 branch and the supplies in container 8 of branch 1.2. with129 adds
// a sibling container 9 beside them.
Node supplyTree(unsigned codePage, std::vector<Node> supplies, bool with129 = false)
{
    std::vector<Node> branch12 = {C(8, std::move(supplies))};
    if (with129) {
        branch12.push_back(C(9, {I(1, 5)}));
    }
    return C(1, {C(1, {C(1, {I(1, codePage)})}), C(2, std::move(branch12))});
}

// genInfo is declared before parser, so it is constructed first and parser is built with its
// address.
struct RDCSupplyParserTest : testing::Test {
    RDCGenInfoParser genInfo;
    RDCSupplyParser parser{&genInfo};

    // Parses the bytes as a CMD_SUPPLY reply, checks the status, then collects the record pointers
    // that getSupplyInfo appends to an empty list.
    std::list<supplyInfo_ *> parse(const Bytes &bytes, int expected = 0)
    {
        Data reply = toData(bytes);
        EXPECT_EQ(parser.parseData(&reply, CMD_SUPPLY), expected);
        std::list<supplyInfo_ *> out;
        parser.getSupplyInfo(out);
        return out;
    }
};

// Records come back in container order. The expected names are the UTF-8 forms of the CP850 bytes:
// o-acute becomes C3 B3 and e-acute C3 A9.
TEST_F(RDCSupplyParserTest, RecordsInReplyOrderWithNamesConvertedFromTheCodePage)
{
    // Code page 2009 is CP850: 0x82 is e-acute, 0xA2 o-acute.
    const auto supplies =
        parse(rdcReply(supplyTree(2009, {
                                            supply(1, 1, "T\xa2ner negro", 2, 100, 80),
                                            supply(2, 16, "Unidad de im\x82genes", 4, 60000, 15000),
                                            supply(3, 112, "Waste", 7, 100, 30),
                                        })));
    ASSERT_EQ(supplies.size(), 3u);
    auto it = supplies.begin();
    const supplyInfo_ &black = **it++;
    EXPECT_EQ(black.fixedID, 1);
    EXPECT_EQ(black.name, "T\xc3\xb3ner negro");
    EXPECT_EQ(black.item5Text, "P/N 50F0Z00");
    EXPECT_EQ(black.item6, 60);
    EXPECT_EQ(black.supplyType, 2);
    EXPECT_EQ(black.item12, 120);
    EXPECT_EQ(black.item13, 130);
    EXPECT_EQ(black.item14, 140);
    EXPECT_EQ(black.maxCapacity, 100);
    EXPECT_EQ(black.currentLevel, 80);
    const supplyInfo_ &drum = **it++;
    EXPECT_EQ(drum.fixedID, 16);
    EXPECT_EQ(drum.name, "Unidad de im\xc3\xa9genes");
    EXPECT_EQ(drum.maxCapacity, 60000);
    EXPECT_EQ(drum.currentLevel, 15000);
    EXPECT_EQ((*it)->fixedID, 112);
}

// Under code page 106 the UTF-8 bytes come back unchanged.
TEST_F(RDCSupplyParserTest, Utf8CodePageKeepsNamesAsTheyAre)
{
    const auto supplies =
        parse(rdcReply(supplyTree(106, {supply(1, 2, "Cyan \xc3\xa9", 2, 10, 5)})));
    ASSERT_EQ(supplies.size(), 1u);
    EXPECT_EQ(supplies.front()->name, "Cyan \xc3\xa9");
}

TEST_F(RDCSupplyParserTest, NumberingGapEndsTheSupplyList)
{
    // 1.2.8.1 then 1.2.8.3: the third is never recognised as a supply.
    const auto supplies = parse(rdcReply(
        supplyTree(106, {supply(1, 1, "Black", 2, 100, 50), supply(3, 2, "Cyan", 2, 100, 40)})));
    ASSERT_EQ(supplies.size(), 1u);
    EXPECT_EQ(supplies.front()->name, "Black");
    EXPECT_EQ(supplies.front()->currentLevel, 50);
}

// The sibling container yields one extra record with type 0, ID 0 and an empty name after the real
// supply.
TEST_F(RDCSupplyParserTest, ContainerBeside128AddsAnEmptyRecord)
{
    const auto supplies =
        parse(rdcReply(supplyTree(106, {supply(1, 1, "Black", 2, 100, 50)}, true)));
    ASSERT_EQ(supplies.size(), 2u);
    const supplyInfo_ &extra = *supplies.back();
    EXPECT_EQ(extra.supplyType, 0);
    EXPECT_EQ(extra.fixedID, 0);
    EXPECT_TRUE(extra.name.empty());
}

TEST_F(RDCSupplyParserTest, ItemsOutsideASupplyAreIgnored)
{
    // Integer items directly under 1.2 and 1.2.8 come before any supply.
    const Node tree =
        C(1, {C(2, {I(1, 9), C(8, {I(1, 77), supply(1, 3, "Magenta", 2, 100, 10)})})});
    const auto supplies = parse(rdcReply(tree));
    ASSERT_EQ(supplies.size(), 1u);
    EXPECT_EQ(supplies.front()->fixedID, 3);
}

// Each case uses fresh parsers. The sentinel proves a failed parse appends nothing and does not
// clear the caller's list.
TEST_F(RDCSupplyParserTest, MalformedReplyLeavesNoRecordsAndTheCallersListAlone)
{
    Bytes good = rdcReply(
        supplyTree(106, {supply(1, 1, "Black", 2, 100, 50), supply(2, 2, "Cyan", 2, 100, 40)}));
    struct Case {
        const char *name;
        Bytes reply;
        int result;
    };
    // fixLength rewrites the length field after cutting 5 bytes, so the frame stays consistent and
    // only the container walk inside the second supply fails.
    Bytes truncated(good.begin(), good.end() - 5);
    fixLength(truncated);
    Bytes lyingFrame = good;
    // Byte 1 is the high length byte, so the frame's declared length no longer matches its size.
    lyingFrame[1] = 0x7F;
    const Case cases[] = {
        {"truncated inside the second supply", truncated, NPA_CONTAINER_WALK_ERROR},
        {"length field does not match", lyingFrame, INVALID_RESPONSE_DATA_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RDCGenInfoParser freshGenInfo;
        RDCSupplyParser fresh(&freshGenInfo);
        Data reply = toData(c.reply);
        EXPECT_EQ(fresh.parseData(&reply, CMD_SUPPLY), c.result);
        supplyInfo_ sentinel;
        std::list<supplyInfo_ *> out{&sentinel};
        fresh.getSupplyInfo(out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out.front(), &sentinel);
    }
}

// Only the second parse's single record remains; the first parse's two are not kept.
TEST_F(RDCSupplyParserTest, ReparsingReplacesTheRecords)
{
    parse(rdcReply(
        supplyTree(106, {supply(1, 1, "Black", 2, 100, 50), supply(2, 2, "Cyan", 2, 100, 40)})));
    const auto supplies = parse(rdcReply(supplyTree(106, {supply(1, 4, "Yellow", 2, 100, 5)})));
    ASSERT_EQ(supplies.size(), 1u);
    EXPECT_EQ(supplies.front()->name, "Yellow");
}

// Sets APPLE_LANG and LANG for one test and puts the old values back.
class LocaleEnv {
public:
    // Saves both variables before changing either, so the destructor can restore the state from
    // before the test. A null argument removes the variable.
    LocaleEnv(const char *appleLang, const char *lang)
    {
        save("APPLE_LANG", savedApple_, hadApple_);
        save("LANG", savedLang_, hadLang_);
        set("APPLE_LANG", appleLang);
        set("LANG", lang);
    }
    // Variables that existed before are restored to their saved text; those that did not are unset
    // again.
    ~LocaleEnv()
    {
        set("APPLE_LANG", hadApple_ ? savedApple_.c_str() : nullptr);
        set("LANG", hadLang_ ? savedLang_.c_str() : nullptr);
    }

private:
    // had separates an unset variable from one set to the empty string, since the two restore
    // differently.
    static void save(const char *name, std::string &value, bool &had)
    {
        const char *current = std::getenv(name);
        had = current != nullptr;
        value = had ? current : "";
    }
    static void set(const char *name, const char *value)
    {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    std::string savedApple_, savedLang_;
    bool hadApple_ = false, hadLang_ = false;
};

// APPLE_LANG wins over LANG ("ja" with de_DE gives 9, not 1). The region matters (fr_CA 3, fr_FR
// 2; zh_TW 11, zh_HK 0), and unknown, C, POSIX or unset locales give 0.
TEST(NPALangSettings, LanguageIdFromTheLocale)
{
    struct Case {
        const char *appleLang;
        const char *lang;
        int id;
    };
    const Case cases[] = {
        {nullptr, "de_DE.UTF-8", 1}, {nullptr, "fr_CA.UTF-8", 3}, {nullptr, "fr_FR.UTF-8", 2},
        {nullptr, "pt_BR", 16},      {nullptr, "zh_TW.Big5", 11}, {nullptr, "zh_HK.UTF-8", 0},
        {nullptr, "en_US.UTF-8", 0}, {nullptr, "en_GB.UTF-8", 0}, {nullptr, "ar_EG", 25},
        {nullptr, "POSIX", 0},       {nullptr, "C.UTF-8", 0},     {nullptr, nullptr, 0},
        {"ja", "de_DE", 9},          {"ro_RO", nullptr, 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.appleLang ? c.appleLang : "-") << " / " << (c.lang ? c.lang : "-"));
        LocaleEnv env(c.appleLang, c.lang);
        // Constructed after LocaleEnv has set the environment, so it sees this case's locale.
        NPALangSettings settings;
        EXPECT_EQ(settings.getNPALangID(), c.id);
    }
}

// A protocol stand-in that answers with canned statuses and one reply, and
// keeps a copy of every request it was given.
class ScriptedProtocol : public Protocol {
public:
    ScriptedProtocol(std::vector<int> statuses, Bytes reply)
        : Protocol(nullptr), statuses_(std::move(statuses)), reply_(std::move(reply))
    {}

    // Copies each request, then takes the next scripted status, or 10 once the script runs out.
    // Only a status of 0 fills the response with the canned reply.
    int doRequest(Data *request, Data &response) override
    {
        requests.emplace_back(request->get(), request->get() + request->size());
        const int status = calls_ < statuses_.size() ? statuses_[calls_] : 10;
        ++calls_;
        if (status == 0) {
            response.assign(reply_.data(), static_cast<int>(reply_.size()));
        }
        return status;
    }

    std::vector<Bytes> requests;

private:
    std::vector<int> statuses_;
    Bytes reply_;
    size_t calls_ = 0;
};

// de_DE maps to language 1, carried in byte 8 of the 11-byte request. Status 13 or -1 leads to one
// resend with language 0, while 10 ends at once. After two refusals the second status is returned
// and no supplies are stored.
TEST(RDCSupplyLanguageRetry, RefusedLanguageIsRetriedInTheDefault)
{
    LocaleEnv env(nullptr, "de_DE.UTF-8");
    const Bytes reply = rdcReply(supplyTree(2009, {supply(1, 1, "Schwarz", 2, 100, 90)}));
    struct Case {
        const char *name;
        std::vector<int> statuses;
        std::vector<int> languageBytes;  // byte 8 of every request sent
        int result;
        size_t supplies;
    };
    const Case cases[] = {
        {"accepted at once", {0}, {1}, 0, 1},
        {"device failure, then default", {13, 0}, {1, 0}, 0, 1},
        {"joining rejected, then default", {-1, 0}, {1, 0}, 0, 1},
        {"no reply is not retried", {10}, {1}, 10, 0},
        {"both refused", {13, 13}, {1, 0}, 13, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedProtocol protocol(c.statuses, reply);
        NPAParser parser;
        RDCSupply command;
        EXPECT_EQ(command.Execute(&protocol, &parser), c.result);
        ASSERT_EQ(protocol.requests.size(), c.languageBytes.size());
        for (size_t i = 0; i < c.languageBytes.size(); ++i) {
            ASSERT_EQ(protocol.requests[i].size(), 11u);
            EXPECT_EQ(protocol.requests[i][8], c.languageBytes[i]) << "request " << i;
        }
        std::list<supplyInfo_ *> out;
        parser.getSupplyInfo(out);
        EXPECT_EQ(out.size(), c.supplies);
    }
}

}  // namespace
