// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/command/CProps.h"
#include "backend/command/CResponse.h"
#include "backend/command/CResponseQuor.h"
#include "backend/command/CScanRes.h"
#include "backend/command/CSources.h"
#include "backend/config/FlatFileReader.h"
#include "backend/config/SaneMapUtility.h"

namespace {

// Byte vector used to assemble replies as they would arrive from the scanner.
typedef std::vector<unsigned char> Bytes;

// Appends v as four little-endian bytes, low byte first, so 300 becomes 2C 01 00 00.
void putLE32(Bytes &b, unsigned v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}

// Source record: type, bar id, origin, width, height and (h, v, depth) resolutions.
Bytes sourceRecord(int type, unsigned width, unsigned height,
                   const std::vector<std::vector<unsigned>> &res, int declared = -1)
{
    // Layout: byte 0 is the type, byte 1 the bar id (fixed at 7), then a 4-byte origin, width,
    // height, a count byte and 9 bytes per resolution. Two resolutions give 15 + 18 = 33 bytes.
    Bytes b = {static_cast<unsigned char>(type), 7};
    putLE32(b, 0);
    putLE32(b, width);  // bytes 6..9; byte 9 doubles as the duplex byte
    putLE32(b, height);
    // A declared value that is not negative replaces the true count, so a record can name more
    // resolutions than it holds.
    b.push_back(static_cast<unsigned char>(declared < 0 ? res.size() : declared));
    for (const auto &r : res) {
        putLE32(b, r[0]);
        putLE32(b, r[1]);
        b.push_back(static_cast<unsigned char>(r[2]));
    }
    return b;
}

// Builds an 8-byte classic header (1B 53, reply code, 0, 16-bit length, two zero bytes) ahead of
// the payload.
Bytes classicReply(unsigned char code, const Bytes &payload, int claimed = -1)
{
    Bytes b = {0x1B, 0x53, code, 0x00};
    // claimed lets a test put a length in the header that differs from the payload actually
    // appended.
    const unsigned len = claimed < 0 ? payload.size() : static_cast<unsigned>(claimed);
    b.push_back(len & 0xFF);
    b.push_back((len >> 8) & 0xFF);
    b.push_back(0);
    b.push_back(0);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Builds a 10-byte Quor header (1B 4E, the code, 0, the JSON length as 32 bits, the response byte
// and 0), then the JSON text without a terminating null.
Bytes quorReply(unsigned char code, const std::string &json, unsigned char response = 0x08)
{
    Bytes b = {0x1B, 0x4E, code, 0x00};
    putLE32(b, static_cast<unsigned>(json.size()));
    b.push_back(response);
    b.push_back(0);
    b.insert(b.end(), json.begin(), json.end());
    return b;
}

std::vector<std::string> stringList(ConfigReader &store, const char *name)
{
    std::vector<std::string> out;
    // String options come back as a null-terminated array of C strings; a null list gives an empty
    // vector.
    const char **list = static_cast<const char **>(store.GetListOptions(name));
    for (int i = 0; list && list[i]; ++i)
        out.push_back(list[i]);
    return out;
}

std::string sane(const char *key, const char *word)
{
    // Expected strings go through the same device-to-SANE map, so the tests do not hard-code the
    // mapped words.
    return SaneMapUtility::GetSaneStringFromDeviceString(key, word);
}

}  // namespace

TEST(ClassicReply, HeaderFieldsAndReplyIds)
{
    struct Case {
        Bytes reply;
        int setResult, reply_id, status, adf, record, flipped;
    };
    // Reply codes map as 0x05→3, 0x01→4, 0x02→7, 0x04→1, 0x06→5 and 0x0B→8, and 1B 44 04 maps to
    // 6; an unknown code (0x07) or lead byte (0x1C) gives 0. Status, ADF, record and flip come
    // from bytes 6 to 9. Those past a short reply's end read -1, except the flip flag, which reads
    // 0. A reply under 6 bytes is refused with 3.
    const Case cases[] = {
        {{0x1B, 0x53, 0x05, 0, 0, 0, 0x82, 0x00, 0x00, 0x00}, 0, 3, 130, 0, 0, 0},
        {{0x1B, 0x53, 0x01, 0, 0, 0, 0x80, 0x02, 0x09, 0x01}, 0, 4, 128, 2, 9, 1},
        {{0x1B, 0x53, 0x02, 0, 0, 0, 0x80, 0x01}, 0, 7, 128, 1, -1, 0},
        {{0x1B, 0x53, 0x04, 0, 0, 0, 0x81}, 0, 1, 129, -1, -1, 0},
        {{0x1B, 0x53, 0x06, 0, 0, 0}, 0, 5, -1, -1, -1, 0},
        {{0x1B, 0x53, 0x0B, 0, 0, 0, 0x80, 0, 0, 0}, 0, 8, 128, 0, 0, 0},
        {{0x1B, 0x44, 0x04, 0, 0, 0, 0x80, 0}, 0, 6, -1, 0, -1, 0},
        {{0x1B, 0x53, 0x07, 0, 0, 0, 0x80, 0}, 0, 0, 128, 0, -1, 0},
        {{0x1C, 0x53, 0x05, 0, 0, 0, 0x80, 0}, 0, 0, -1, 0, -1, 0},
        {{0x1B, 0x53, 0x05, 0, 0}, 3, 0, -1, -1, -1, 0},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case &c = cases[i];
        CResponse r;
        Bytes reply = c.reply;
        EXPECT_EQ(c.setResult, r.setHeader(reply.data(), static_cast<int>(reply.size()))) << i;
        EXPECT_EQ(c.reply_id, r.getReply()) << i;
        EXPECT_EQ(c.status, r.getStatus()) << i;
        EXPECT_EQ(c.adf, r.getADFStatus()) << i;
        EXPECT_EQ(c.record, r.getRecordResponse()) << i;
        EXPECT_EQ(c.flipped, r.isFlipped()) << i;
    }
    CResponse none;
    // A null buffer is refused with 2 and leaves the reply id at 0.
    EXPECT_EQ(2, none.setHeader(nullptr, 10));
    EXPECT_EQ(0, none.getReply());
}

TEST(ClassicProperties, VersionFourAndFiveLayouts)
{
    // Version 4: source count at 6, records from 7.
    Bytes v4 = {4, 1, 2, 2, 8, 16, 1};
    // 33 bytes: 15 fixed bytes plus 9 for each of the two resolutions.
    Bytes fb = sourceRecord(1, 10200, 14040, {{75, 75, 3}, {300, 600, 3}});
    EXPECT_EQ(33u, fb.size());
    v4.insert(v4.end(), fb.begin(), fb.end());
    Bytes reply4 = classicReply(0x03, v4);
    CResponse r4;
    ASSERT_EQ(0, r4.setHeader(reply4.data(), static_cast<int>(reply4.size())));
    EXPECT_EQ(2, r4.getReply());
    CProps *p4 = r4.getProperties();
    ASSERT_NE(nullptr, p4);
    EXPECT_EQ(4, p4->getMajorVersion());
    EXPECT_EQ(2, p4->getCompressionTech());
    EXPECT_EQ(1, p4->getNumOfSources());
    // A version 4 reply has no image-processing field, so it reports -1 and its feature checks
    // read 0.
    EXPECT_EQ(-1, p4->ImageProcessingSupport());
    EXPECT_EQ(-1, p4->OriginalDocumentSupport());
    EXPECT_EQ(0, p4->isMirrorImageSupported());
    EXPECT_EQ(0, p4->isBackgroundRemovalSupported());
    std::vector<std::string> names;
    EXPECT_EQ(0, p4->GetSupportedOriginalTypes(&names));
    CSources *s = p4->getSource(0);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(1, s->getSourceType());
    EXPECT_EQ(7, s->getScanBarId());
    EXPECT_EQ(10200, s->getMaxWidth());
    EXPECT_EQ(14040, s->getMaxHeight());
    EXPECT_EQ(33, s->getRecordSize());
    ASSERT_EQ(2, s->getNumOfResolutions());
    // The first resolution has equal horizontal and vertical values (75/75); the second, 300/600,
    // does not.
    EXPECT_EQ(1, s->getResolution(0)->isEqual());
    EXPECT_EQ(0, s->getResolution(1)->isEqual());
    EXPECT_EQ(600, s->getResolution(1)->getVerticalRes());
    // An index past the resolutions held gives null.
    EXPECT_EQ(nullptr, s->getResolution(2));

    // Version 5: 6 more header bytes, count at 12, one skipped byte per record.
    Bytes v5 = {5, 0, 1, 2, 8, 16, 0x85, 0x1C, 0, 1, 0x0B, 0x01, 2};
    Bytes adf = sourceRecord(2, 10200, 16800, {{150, 150, 3}});
    v5.insert(v5.end(), fb.begin(), fb.end());
    // 0xEE is the byte skipped after each record; it must not be read as the start of the next
    // source.
    v5.push_back(0xEE);
    v5.insert(v5.end(), adf.begin(), adf.end());
    v5.push_back(0xEE);
    Bytes reply5 = classicReply(0x03, v5);
    CResponse r5;
    ASSERT_EQ(0, r5.setHeader(reply5.data(), static_cast<int>(reply5.size())));
    CProps *p5 = r5.getProperties();
    ASSERT_NE(nullptr, p5);
    EXPECT_EQ(6, p5->getHeaderExtension());
    ASSERT_EQ(2, p5->getNumOfSources());
    EXPECT_EQ(2, p5->getSource(1)->getSourceType());
    EXPECT_EQ(16800, p5->getSource(1)->getMaxHeight());
    EXPECT_EQ(1, p5->isMirrorImageSupported());
    EXPECT_EQ(0, p5->isNegativeImageSupported());
    EXPECT_EQ(1, p5->isColorDropoutSupported());
    EXPECT_EQ(1, p5->isColorBalanceSupported());
    EXPECT_EQ(1, p5->isPSSDBrightnessSupported());     // bit 10
    EXPECT_EQ(1, p5->isPSSDContrastSupported());       // bit 11
    EXPECT_EQ(0, p5->isISDBrightnessSupported());      // bit 14
    EXPECT_EQ(0, p5->isISDContrastSupported());        // bit 15
    EXPECT_EQ(1, p5->isBackgroundRemovalSupported());  // bit 12
    // Payload bytes 6..7, 0x85 and 0x1C, read little-endian as 0x1C85. Bits 0, 2, 7, 10, 11 and 12
    // are set and bits 1, 14 and 15 are clear, matching the checks above.
    EXPECT_EQ(0x1C85, p5->ImageProcessingSupport());
    names.clear();
    // The call returns how many original types it reports and fills names in order.
    EXPECT_EQ(4, p5->GetSupportedOriginalTypes(&names));
    EXPECT_EQ((std::vector<std::string>{"Auto/Other", "BW Laser", "Inkjet Plain", "Inkjet Glossy"}),
              names);
}

TEST(ClassicProperties, LyingCountsAreCutAtTheBytesHeld)
{
    struct Case {
        const char *name;
        Bytes payload;
        int claimed;           // payload length field, -1 = true length
        int sources;           // sources kept
        int resolutionsFirst;  // resolutions kept in the first source
    };
    // lyingRes declares 200 resolutions but holds the same two as good.
    Bytes good = sourceRecord(1, 10200, 14040, {{75, 75, 3}, {150, 150, 3}});
    Bytes lyingRes = sourceRecord(1, 10200, 14040, {{75, 75, 3}, {150, 150, 3}}, 200);
    std::vector<Case> cases;
    {  // names three sources, holds one
        Bytes p = {4, 0, 0, 0, 0, 0, 3};
        p.insert(p.end(), good.begin(), good.end());
        cases.push_back({"source count", p, -1, 1, 2});
    }
    {  // names 200 resolutions, holds two
        Bytes p = {4, 0, 0, 0, 0, 0, 1};
        p.insert(p.end(), lyingRes.begin(), lyingRes.end());
        cases.push_back({"resolution count", p, -1, 1, 2});
    }
    {  // record cut inside its second resolution
        Bytes p = {4, 0, 0, 0, 0, 0, 1};
        // Cutting 4 bytes leaves the second resolution with 5 of its 9 bytes, so only the first
        // resolution is kept.
        p.insert(p.end(), good.begin(), good.end() - 4);
        cases.push_back({"truncated resolution", p, -1, 1, 1});
    }
    {  // record cut inside its fixed part
        Bytes p = {4, 0, 0, 0, 0, 0, 2};
        // Ten bytes ends inside the 15-byte fixed part, so no source is kept despite the count of
        // two.
        p.insert(p.end(), good.begin(), good.begin() + 10);
        cases.push_back({"truncated source", p, -1, 0, 0});
    }
    {  // length field larger than the reply
        Bytes p = {4, 0, 0, 0, 0, 0, 1};
        p.insert(p.end(), good.begin(), good.end());
        // 60000 exceeds the reply, yet the record is parsed from the bytes actually present.
        cases.push_back({"length field", p, 60000, 1, 2});
    }
    {  // header only: nothing but the version byte
        cases.push_back({"one byte", Bytes{5}, -1, 0, 0});
    }
    for (const Case &c : cases) {
        Bytes reply = classicReply(0x03, c.payload, c.claimed);
        CResponse r;
        ASSERT_EQ(0, r.setHeader(reply.data(), static_cast<int>(reply.size()))) << c.name;
        CProps *p = r.getProperties();
        ASSERT_NE(nullptr, p) << c.name;
        int len = 0;
        p->getPayload(&len);
        // Whatever the counts claim, the payload kept never exceeds the bytes after the 8-byte
        // header.
        EXPECT_LE(len, static_cast<int>(reply.size()) - 8) << c.name;
        EXPECT_EQ(c.sources, p->getNumOfSources()) << c.name;
        if (c.sources > 0) {
            EXPECT_EQ(c.resolutionsFirst, p->getSource(0)->getNumOfResolutions()) << c.name;
        }
        // The first index past the kept sources gives null, so callers can stop there.
        EXPECT_EQ(nullptr, p->getSource(c.sources)) << c.name;
    }
}

TEST(ClassicProperties, CustomSizeAccessorsStayInsideThePayload)
{
    // Two records: "A4" 8268 x 11693, "Legal" 8500 x 14000.
    Bytes p = {2};
    // Each custom-size record holds the name length, a zero byte, the name, width and height as
    // 16-bit little-endian values, and a trailing zero, so it takes 2 + name + 5 bytes.
    auto add = [&p](const std::string &name, unsigned w, unsigned h) {
        p.push_back(static_cast<unsigned char>(name.size()));
        p.push_back(0);
        p.insert(p.end(), name.begin(), name.end());
        p.push_back(w & 0xFF);
        p.push_back(w >> 8);
        p.push_back(h & 0xFF);
        p.push_back(h >> 8);
        p.push_back(0);
    };
    add("A4", 8268, 11693);
    add("Legal", 8500, 14000);
    Bytes reply = classicReply(0x0A, p);
    CResponse r;
    ASSERT_EQ(0, r.setHeader(reply.data(), static_cast<int>(reply.size())));
    // Reply code 0x0A gives reply id 9.
    EXPECT_EQ(9, r.getReply());
    CProps *props = r.getProperties();
    ASSERT_NE(nullptr, props);
    EXPECT_EQ(2, props->getNumOfCustomSizes());
    EXPECT_EQ(2, props->getPaperNameLength(1));
    // Offsets are into the payload: the first record's name length is at 1, its name at 3, its
    // width at 5 and its height at 7.
    char *name = props->getPaperName(3, 2);
    EXPECT_STREQ("A4", name);
    free(name);
    // Sizes are divided by 1000 on read, so 8268 gives 8.268.
    EXPECT_DOUBLE_EQ(8.268, props->customScanSizeWidth(5));
    EXPECT_DOUBLE_EQ(11.693, props->customScanSizeLength(7));
    // 1 count byte, 2 length bytes, 2 name bytes and 5 size bytes put the second record at offset
    // 10.
    const int second = 1 + 2 + 2 + 5;
    EXPECT_EQ(5, props->getPaperNameLength(second));
    name = props->getPaperName(second + 2, 5);
    EXPECT_STREQ("Legal", name);
    free(name);
    // Past the end: zeros and a name cut at the payload's end.
    const int end = static_cast<int>(p.size());
    EXPECT_EQ(0, props->getPaperNameLength(end));
    EXPECT_DOUBLE_EQ(0.0, props->customScanSizeWidth(end - 1));
    // getPaperName returns an allocated buffer; asked for 200 bytes from 3 before the end, it
    // copies only the 3 bytes held.
    name = props->getPaperName(end - 3, 200);
    ASSERT_NE(nullptr, name);
    EXPECT_EQ(0, memcmp(name, &p[end - 3], 3));
    // The test reads 1024 bytes of the buffer, so it expects at least that size, zero after the
    // copied part.
    for (int i = 3; i < 1024; ++i)
        ASSERT_EQ(0, name[i]) << i;  // nothing from beyond the payload
    free(name);
}

TEST(QuorReply, HeaderStatusAndPostResponse)
{
    struct Case {
        const char *name;
        Bytes reply;
        int reply_id, status;
    };
    // A start reply (0x01) gives status 130 only when its JSON holds an error object with content;
    // no error, an empty error or unparsable JSON all give 128. Other codes keep the response byte
    // as the status, and a response byte of 3 turns the reply id to 0.
    const Case cases[] = {
        {"start, error object", quorReply(0x01, "{\"error\":{\"code\":\"5\"}}"), 4, 130},
        {"start, no error", quorReply(0x01, "{\"jobId\":\"7\"}"), 4, 128},
        {"start, empty error", quorReply(0x01, "{\"error\":{}}"), 4, 128},
        {"start, bad JSON", quorReply(0x01, "{not json"), 4, 128},
        {"status", quorReply(0x04, "{}", 0x08), 1, 8},
        {"properties", quorReply(0x03, "{}"), 2, 8},
        {"device error", quorReply(0x03, "{}", 0x03), 0, 3},
        {"header only", quorReply(0x02, ""), 7, 8},
    };
    for (const Case &c : cases) {
        CResponseQuor r;
        Bytes reply = c.reply;
        ASSERT_EQ(0, r.setHeader(reply.data(), static_cast<int>(reply.size()))) << c.name;
        EXPECT_EQ(c.reply_id, r.getReply()) << c.name;
        EXPECT_EQ(c.status, r.getStatus()) << c.name;
    }
    CResponseQuor shortReply;
    Bytes nine(9, 0x1B);
    // Fewer than 10 bytes is refused with 3; the status stays 0 and the ADF status -1.
    EXPECT_EQ(3, shortReply.setHeader(nine.data(), 9));
    EXPECT_EQ(0, shortReply.getStatus());
    EXPECT_EQ(-1, shortReply.getADFStatus());
    // A null payload is refused with 3 as well.
    EXPECT_EQ(3, shortReply.setPayload(nullptr, 4));

    CResponseQuor network;
    // Marking the device as networked sets the reply id to 2 without any header being read.
    network.setDeviceTypeNetwork(1);
    EXPECT_EQ(2, network.getReply());

    // Header first, JSON payload in a second read.
    CResponseQuor split;
    Bytes header = quorReply(0x03, std::string(300, ' '));
    // Only the 10 header bytes arrive first, and the header still reports the full 300-byte
    // length.
    header.resize(10);
    ASSERT_EQ(0, split.setHeader(header.data(), 10));
    int m = 0;
    split.getPayloadLength(&m);
    EXPECT_EQ(300, m);
    std::string body = "{\"status\":{\"ready\":true}}";
    // The body set afterwards is shorter than announced and is still accepted and parsed.
    ASSERT_EQ(0, split.setPayload(reinterpret_cast<unsigned char *>(&body[0]),
                                  static_cast<int>(body.size())));
    // ready true with no busy flag gives -1 for the scanner status, as in the status table below.
    EXPECT_EQ(-1, split.getScannerStatus());
}

TEST(QuorReply, AdfAndScannerStatusDocuments)
{
    struct Case {
        const char *json;
        int adf, scanner;
    };
    // ADF status is 0 when installed is false or not a boolean. Installed with no paper gives 1,
    // paper loaded 2, a jam 3 and cover open 4. Scanner status is -1 only for ready true and not
    // busy; anything else, a missing status object included, gives 6.
    const Case cases[] = {
        {"{\"adfStatus\":{\"installed\":true,\"adfCoverOpen\":false,\"jamPresent\":false,"
         "\"adfPaperLoaded\":false}}",
         1, 6},
        {"{\"adfStatus\":{\"installed\":true,\"adfCoverOpen\":false,\"jamPresent\":false,"
         "\"adfPaperLoaded\":true}}",
         2, 6},
        {"{\"adfStatus\":{\"installed\":true,\"adfCoverOpen\":false,\"jamPresent\":true,"
         "\"adfPaperLoaded\":true}}",
         3, 6},
        {"{\"adfStatus\":{\"installed\":true,\"adfCoverOpen\":true}}", 4, 6},
        {"{\"adfStatus\":{\"installed\":false}}", 0, 6},
        {"{\"status\":{\"ready\":true,\"busy\":false}}", 0, -1},
        {"{\"status\":{\"ready\":false,\"busy\":true}}", 0, 6},
        {"{\"status\":{\"ready\":\"maybe\"}}", 0, 6},
        {"{\"adfStatus\":{\"installed\":7}}", 0, 6},
    };
    for (const Case &c : cases) {
        CResponseQuor r;
        Bytes reply = quorReply(0x04, c.json);
        ASSERT_EQ(0, r.setHeader(reply.data(), static_cast<int>(reply.size()))) << c.json;
        EXPECT_EQ(c.adf, r.getADFStatus()) << c.json;
        EXPECT_EQ(c.scanner, r.getScannerStatus()) << c.json;
    }
}

namespace {
// Capability document shared by the property tests; the missing-key test renames one key of it per
// case.
const char *const kCapabilities =
    "{\"supportedContentTypes\":{\"text\":{},\"photo\":{}},"
    "\"supportedResolutions\":[300,300,600,300,600,600],"
    "\"advancedImagingFeatures\":{\"contentSource\":true,\"DocumentSource\":{\"magazine\":{}},"
    "\"brightness\":true,\"contrast\":false,\"colorDropout\":true,\"backgroundRemoval\":false},"
    "\"customScanSizeNames\":{\"letter\":\"Letter\",\"legal\":\"\"},"
    "\"supportedMediaSizes\":{\"adf\":{\"letter\":{},\"a4\":{}},\"flatbed\":{\"legal\":{}}},"
    "\"supportedDarknessInfo\":{\"start\":-3,\"end\":3},"
    "\"supportedColorDropoutInfo\":{\"red\":{},\"blue\":{\"start\":1,\"end\":255}}}";
}

TEST(QuorProperties, CapabilityDocumentFillsTheValueLists)
{
    CResponseQuor r;
    Bytes reply = quorReply(0x03, kCapabilities);
    ASSERT_EQ(0, r.setHeader(reply.data(), static_cast<int>(reply.size())));
    FlatFileReader store;
    // processProps fills the store's value lists from the held document; with a null store it
    // still returns QJ_OK.
    ASSERT_EQ(QJ_OK, r.processProps(&store));
    EXPECT_EQ(QJ_OK, r.processProps(nullptr));

    EXPECT_EQ((std::vector<std::string>{sane("CONTENTTYPE", "text"), sane("CONTENTTYPE", "photo")}),
              stringList(store, "CONTENTTYPE"));
    // Numeric lists are word lists whose first entry is the count; the pairs 300/300, 600/300 and
    // 600/600 give two entries, 300 and 600.
    const int *words = *static_cast<int **>(store.GetListOptions("SCANRESOLUTION"));
    ASSERT_EQ(2, words[0]);
    EXPECT_EQ(300, words[1]);
    EXPECT_EQ(600, words[2]);
    EXPECT_EQ(
        (std::vector<std::string>{sane("SCAN_SOURCE", "adf"), sane("SCAN_SOURCE", "flatbed")}),
        stringList(store, "SCAN_SOURCE"));
    EXPECT_EQ((std::vector<std::string>{sane("DOCUMENTSOURCE", "magazine")}),
              stringList(store, "DOCUMENTSOURCE"));
    EXPECT_EQ(
        (std::vector<std::string>{sane("ORIGINALSIZE", "letter"), sane("ORIGINALSIZE", "a4")}),
        stringList(store, "ADFORGPAGELIST"));
    // ADFPAGELIST maps letter through customScanSizeNames to Letter, while ADFORGPAGELIST keeps
    // the keys.
    EXPECT_EQ(
        (std::vector<std::string>{sane("ORIGINALSIZE", "Letter"), sane("ORIGINALSIZE", "a4")}),
        stringList(store, "ADFPAGELIST"));
    // legal has an empty custom name, and the flatbed list keeps the key legal.
    EXPECT_EQ((std::vector<std::string>{sane("ORIGINALSIZE", "legal")}),
              stringList(store, "FBPAGELIST"));
    const int *brightness = *static_cast<int **>(store.GetListOptions("BRIGHTNESS"));
    // Ranges are stored as minimum, maximum and step scaled by 65536, so darkness -3..3 becomes
    // -196608 and 196608 with a step of 65536.
    EXPECT_EQ(-3 * 65536, brightness[0]);
    EXPECT_EQ(3 * 65536, brightness[1]);
    EXPECT_EQ(65536, brightness[2]);
    const int *threshold = *static_cast<int **>(store.GetListOptions("COLORDROPOUTTHRESHOLD"));
    // The blue entry's end of 255 sets the threshold maximum.
    EXPECT_EQ(255 * 65536, threshold[1]);
    std::vector<std::string> dropout = stringList(store, "COLORDROPOUT");
    ASSERT_EQ(3u, dropout.size());
    // The dropout list has None first, then one entry per colour listed, three in all.
    EXPECT_EQ("None", dropout[0]);

    int value = -5;
    // A true value reads as 1.
    EXPECT_EQ(QJ_OK, r.getJsonBool("advancedImagingFeatures.brightness", &value));
    EXPECT_EQ(1, value);
    std::vector<int> res;
    EXPECT_EQ(QJ_OK, r.getJsonIntArray("supportedResolutions", &res));
    EXPECT_EQ(6u, res.size());
}

TEST(QuorProperties, MissingKeysGiveAnErrorStatusNotAnException)
{
    struct Case {
        const char *name;
        std::string from, to;
    };
    // Each case renames one key the capability pass needs, or makes a range end a string;
    // processProps must then report QJ_MISSING instead of throwing.
    const Case cases[] = {
        {"content types", "\"supportedContentTypes\"", "\"x1\""},
        {"resolutions", "\"supportedResolutions\"", "\"x2\""},
        {"document source", "\"DocumentSource\"", "\"x3\""},
        {"custom names", "\"customScanSizeNames\"", "\"x4\""},
        {"flatbed sizes", "\"flatbed\":{", "\"x5\":{"},
        {"darkness range", "\"supportedDarknessInfo\"", "\"x6\""},
        {"feature flag", "\"contrast\":false", "\"x7\":false"},
        {"range not a number", "\"end\":3", "\"end\":\"high\""},
    };
    for (const Case &c : cases) {
        std::string doc = kCapabilities;
        size_t at = doc.find(c.from);
        ASSERT_NE(std::string::npos, at) << c.name;
        // Only the first match is replaced, so each case breaks one key.
        doc.replace(at, c.from.size(), c.to);
        CResponseQuor r;
        Bytes reply = quorReply(0x03, doc);
        ASSERT_EQ(0, r.setHeader(reply.data(), static_cast<int>(reply.size())));
        FlatFileReader store;
        int rc = 0;
        EXPECT_NO_THROW(rc = r.processProps(&store)) << c.name;
        EXPECT_EQ(QJ_MISSING, rc) << c.name;
    }
    CResponseQuor r;
    int v = 0;
    // Before any reply has been read, the reads report QJ_NO_DOCUMENT.
    EXPECT_EQ(QJ_NO_DOCUMENT, r.getJsonInt("basicres", &v));
    FlatFileReader store;
    EXPECT_EQ(QJ_NO_DOCUMENT, r.processProps(&store));
    Bytes reply = quorReply(0x03, "{\"basicres\":\"x\",\"adf\":true}");
    ASSERT_EQ(0, r.setHeader(reply.data(), static_cast<int>(reply.size())));
    // A string where an int is wanted counts as missing.
    EXPECT_EQ(QJ_MISSING, r.getJsonInt("basicres", &v));
    EXPECT_EQ(QJ_MISSING, r.getJsonBool("duplex", &v));
    // getJsonBoolDefault gives the default when the key is absent and still returns QJ_OK.
    EXPECT_EQ(QJ_OK, r.getJsonBoolDefault("duplex", 1, &v));
    EXPECT_EQ(1, v);
    EXPECT_EQ(QJ_OK, r.getJsonBool("adf", &v));
    EXPECT_EQ(1, v);
}
