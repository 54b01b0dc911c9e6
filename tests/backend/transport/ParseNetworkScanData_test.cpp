// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/transport/ParseNetworkScanData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// Copies the characters byte for byte, without a terminating zero, so text("SS") is exactly two
// bytes.
Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// Takes the left side by value and appends the right, so chains like a + b + c build one stream in
// order without changing either argument.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An 18-byte token, padded with blanks.
Bytes token(const std::string &s)
{
    std::string t = s;
    // A string longer than 18 would be cut rather than padded; "LINFO=9999999BYTES" is exactly 18
    // and so still fits.
    t.resize(18, ' ');
    return text(t);
}

Bytes info(const std::string &pairs)
{
    // The record begins with a line feed, and the LINFO length counts it: info("A=1") gives a
    // token holding "LINFO=4BYTES" padded to 18 bytes, then "\nA=1", 22 bytes in all.
    Bytes record = text("\n" + pairs);
    return token("LINFO=" + std::to_string(record.size()) + "BYTES") + record;
}

Bytes block(const Bytes &data)
{
    // The length in the token counts only the data, not the line feed after the token: a 3-byte
    // block is 18 + 1 + 3 = 22 bytes.
    return token("BLOCK=" + std::to_string(data.size()) + "BYTES") + text("\n") + data;
}

Bytes pixels(int n, unsigned char first)
{
    // Consecutive values from first, so each run in a test can be told apart from the others and
    // any shift or loss shows up.
    Bytes b;
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<unsigned char>(first + i));
    return b;
}

// What the parser delivered over a whole run, rebuilt from the bytes left in each chunk and from
// the result codes.
struct Outcome {
    std::vector<Bytes> pages;  // image bytes of each finished page
    Bytes open;                // bytes of a page not finished
    bool jobDone = false;
    bool cancelled = false;
};

// Feeds the stream in chunks whose sizes come from the generator, the way
// the USB transport does (including the calls without new input while the
// parser still holds bytes).
Outcome run(ParseNetworkScanData &p, const Bytes &stream, std::mt19937 &rng, int maxChunk)
{
    Outcome o;
    // maxChunk 0: the whole stream in one chunk.
    std::uniform_int_distribution<int> size(1, maxChunk > 0 ? maxChunk
                                                            : std::max<int>(1, stream.size()));
    // Read position in the stream; it advances only when a new chunk is handed over.
    size_t pos = 0;
    // doParse rewrites the chunk in place and updates len, so after the call data and len hold
    // only image bytes.
    auto handle = [&](int r, unsigned char *data, int len) {
        if (len > 0)
            o.open.insert(o.open.end(), data, data + len);
        // Bytes delivered together with NSD_PAGE_END belong to the page they end, so they are
        // appended before the page is closed.
        if (r == ParseNetworkScanData::NSD_PAGE_END) {
            o.pages.push_back(o.open);
            o.open.clear();
        } else if (r == ParseNetworkScanData::NSD_JOB_DONE) {
            o.jobDone = true;
        } else if (r == ParseNetworkScanData::NSD_CANCELLED) {
            o.cancelled = true;
        }
    };
    // Stops at job end or cancel, or, through the break below, when the stream is used up and the
    // parser holds nothing more.
    while (!o.jobDone && !o.cancelled) {
        unsigned char *data = nullptr;
        int len = 0;
        // While the parser still holds bytes from an earlier chunk, it is called with a null
        // buffer and length 0 to drain them before new input is given.
        if (!p.hasPendingData()) {
            if (pos >= stream.size())
                break;
            // maxChunk 0 asks for the whole stream at once; the min keeps the last chunk within
            // what is left.
            len = maxChunk > 0 ? size(rng) : static_cast<int>(stream.size());
            len = std::min<int>(len, static_cast<int>(stream.size() - pos));
            // A fresh buffer of exactly len bytes for each call, freed after handle has copied the
            // delivered bytes.
            data = new unsigned char[len];
            memcpy(data, stream.data() + pos, len);
            pos += len;
        }
        int r = p.doParse(data, len);
        handle(r, data, len);
        delete[] data;
    }
    return o;
}

// Distinct byte ranges: page 1 arrives in two blocks, page 2 in one, and only the pixels come out,
// never the PXM header in front of kPage1a.
const Bytes kPage1a = pixels(8, 1);
const Bytes kPage1b = pixels(9, 100);
const Bytes kPage2 = pixels(6, 200);

// Order: SS start marker, record, two blocks for page 1, NEWFILE, a second record, one block for
// page 2, then JOBDONE with no NEWFILE before it.
Bytes twoPageJob()
{
    return text("SS") + info("FORMAT=RAW&WIDTH=4") + block(text("P5\n4 4\n255\n") + kPage1a) +
           block(kPage1b) + token("NEWFILE") + info("FORMAT=DOZEZO") + block(kPage2) +
           token("JOBDONE");
}

TEST(ParseNetworkScanData, JobSurvivesEveryChunking)
{
    const Bytes stream = twoPageJob();
    // Sizes 17, 18 and 19 cut just around the 18-byte token; 1 splits every byte; 8192 takes the
    // whole job in one call.
    for (int maxChunk : {1, 2, 3, 7, 17, 18, 19, 40, 8192}) {
        for (unsigned seed = 1; seed <= 25; ++seed) {
            SCOPED_TRACE("max chunk " + std::to_string(maxChunk) + ", seed " +
                         std::to_string(seed));
            std::mt19937 rng(seed);
            ParseNetworkScanData p;
            Outcome o = run(p, stream, rng, maxChunk);
            ASSERT_TRUE(o.jobDone);
            // Only page 1 ends with NSD_PAGE_END; page 2 is still open when JOBDONE arrives and so
            // stays in o.open.
            ASSERT_EQ(o.pages.size(), 1u);
            EXPECT_EQ(o.pages[0], kPage1a + kPage1b);
            EXPECT_EQ(o.open, kPage2);
            // Width, height and BPP come from the P5 header of page 1's first block (P5 gives 8
            // bits); FORMAT holds the value of the later record.
            ASSERT_NE(p.GetStringOption("BEGINPAGEWIDTH"), nullptr);
            EXPECT_STREQ(p.GetStringOption("BEGINPAGEWIDTH"), "4");
            EXPECT_STREQ(p.GetStringOption("BEGINPAGEHEIGHT"), "4");
            EXPECT_STREQ(p.GetStringOption("BPP"), "8");
            EXPECT_STREQ(p.GetStringOption("FORMAT"), "DOZEZO");
            EXPECT_FALSE(p.hasPendingData());
        }
    }
}

TEST(ParseNetworkScanData, BoundaryCases)
{
    struct Case {
        const char *name;
        Bytes stream;
        bool jobDone;
        bool cancelled;
        Bytes image;  // all image bytes delivered, pages joined
    };
    // A JOBCANCEL word counts even when it does not begin the token; a length beyond the data, an
    // unknown token or a huge LINFO length all leave bytes delivered as image data.
    const Case cases[] = {
        {"cancel at a block boundary",
         text("SS") + info("FORMAT=DOZEZO") + block(pixels(5, 1)) + token("xxJOBCANCEL"), false,
         true, pixels(5, 1)},
        {"empty block",
         text("SS") + info("FORMAT=DOZEZO") + block(Bytes()) + block(pixels(3, 9)) +
             token("JOBDONE"),
         true, false, pixels(3, 9)},
        {"block length beyond the data",
         text("SS") + info("FORMAT=DOZEZO") + token("BLOCK=9999999BYTES") + text("\n") +
             pixels(3, 1),
         false, false, pixels(3, 1)},
        {"unknown size token left as data",
         text("SS") + info("FORMAT=DOZEZO") + token("BLOCKX9BYTES"), false, false,
         token("BLOCKX9BYTES")},
        {"huge information length", text("SS") + token("LINFO=9999999BYTES") + pixels(4, 1), false,
         false, token("LINFO=9999999BYTES") + pixels(4, 1)},
        {"job end right after the record", text("SS") + info("A=1") + token("JOBDONE"), true, false,
         Bytes()},
        {"truncated stream",
         text("SS") + info("FORMAT=DOZEZO") + token("BLOCK=50BYTES") + text("\n") + pixels(7, 3),
         false, false, pixels(7, 3)},
    };
    for (const Case &c : cases) {
        for (int maxChunk : {1, 5, 64, 0}) {
            SCOPED_TRACE(std::string(c.name) + ", max chunk " + std::to_string(maxChunk));
            // The same seed for every case and chunk limit, so a failure can be repeated exactly.
            std::mt19937 rng(7);
            ParseNetworkScanData p;
            Outcome o = run(p, c.stream, rng, maxChunk);
            EXPECT_EQ(o.jobDone, c.jobDone);
            EXPECT_EQ(o.cancelled, c.cancelled);
            if (!c.cancelled) {
                // Unrecognised framing comes out as image data; in small
                // chunks the parser may still hold the last bytes, waiting
                // for a size token to complete.
                Bytes all;
                for (const Bytes &page : o.pages)
                    all = all + page;
                all = all + o.open;
                // In small chunks the output may only be a prefix of the expected image; the full
                // match is required only when the whole stream comes in one call.
                ASSERT_LE(all.size(), c.image.size());
                EXPECT_TRUE(std::equal(all.begin(), all.end(), c.image.begin()));
                if (maxChunk == 0) {
                    EXPECT_EQ(all, c.image);
                }
            }
        }
    }
}

// The documented result codes of single calls, in one job fed piece by piece.
TEST(ParseNetworkScanData, ResultCodesOfSingleCalls)
{
    ParseNetworkScanData p;
    auto feed = [&](const Bytes &b, Bytes *out = nullptr) {
        int len = static_cast<int>(b.size());
        // At least one byte is allocated, so even the empty call passes a real buffer.
        unsigned char *data = new unsigned char[len > 0 ? len : 1];
        if (len > 0)
            memcpy(data, b.data(), len);
        int r = p.doParse(data, len);
        if (out != nullptr)
            out->assign(data, data + len);
        delete[] data;
        return r;
    };
    // An empty call before any input gives NSD_NO_DATA.
    EXPECT_EQ(feed(Bytes()), ParseNetworkScanData::NSD_NO_DATA);
    EXPECT_EQ(feed(text("SS")), ParseNetworkScanData::NSD_START_DONE);
    const Bytes record = info("FORMAT=RAW&DPI=300");
    // Exactly the 18-byte LINFO token gives NSD_TOKEN_DONE; the record body in the next call gives
    // NSD_INFO_DONE and makes its pairs readable.
    EXPECT_EQ(feed(Bytes(record.begin(), record.begin() + 18)),
              ParseNetworkScanData::NSD_TOKEN_DONE);
    EXPECT_EQ(feed(Bytes(record.begin() + 18, record.end())), ParseNetworkScanData::NSD_INFO_DONE);
    EXPECT_STREQ(p.GetStringOption("DPI"), "300");
    Bytes out;
    // In the Z6 header, Z sets the compression to ZLIB, 6 gives 24 bits per pixel and the
    // comment's X and Y values become the horizontal and vertical DPI; only the 6 pixels after the
    // header come out.
    const Bytes first = block(text("Z6\n# X 300 Y 600\n2 1\n255\n") + pixels(6, 1));
    EXPECT_EQ(feed(first, &out), ParseNetworkScanData::NSD_DATA);
    EXPECT_EQ(out, pixels(6, 1));
    EXPECT_STREQ(p.GetStringOption("COMPRESSION"), "1");
    EXPECT_STREQ(p.GetStringOption("COMPRESSIONTYPE"), "ZLIB");
    EXPECT_STREQ(p.GetStringOption("BPP"), "24");
    EXPECT_STREQ(p.GetStringOption("HORIZONTALDPI"), "300");
    EXPECT_STREQ(p.GetStringOption("VERTICALDPI"), "600");
    // A block, the next block header and the start of that block in one chunk.
    const Bytes second = block(pixels(3, 50)) + block(pixels(4, 60));
    // Cutting off the last 2 bytes leaves 2 of the second block's 4 pixels in this chunk, so 3 + 2
    // bytes come out.
    EXPECT_EQ(feed(Bytes(second.begin(), second.end() - 2), &out), ParseNetworkScanData::NSD_DATA);
    EXPECT_EQ(out, pixels(3, 50) + pixels(2, 60));
    // NEWFILE in the middle of a chunk: page end with the bytes before it.
    EXPECT_EQ(feed(Bytes(second.end() - 2, second.end()) + token("NEWFILE") + text("SS"), &out),
              ParseNetworkScanData::NSD_PAGE_END);
    // The last two pixels of pixels(4, 60) are 62 and 63; the trailing SS stays inside the parser,
    // hence the pending data.
    EXPECT_EQ(out, pixels(2, 62));
    EXPECT_TRUE(p.hasPendingData());
    // JOBDONE at the end of a chunk: data now, job end at the next call.
    ParseNetworkScanData q;
    const Bytes job = text("SS") + info("FORMAT=DOZEZO") + block(pixels(4, 1)) + token("JOBDONE");
    int len = static_cast<int>(job.size());
    unsigned char *data = new unsigned char[len];
    memcpy(data, job.data(), len);
    // The whole job is one call: the data comes first with NSD_DATA and the trailing JOBDONE is
    // held back.
    EXPECT_EQ(q.doParse(data, len), ParseNetworkScanData::NSD_DATA);
    EXPECT_EQ(Bytes(data, data + len), pixels(4, 1));
    len = 0;
    // A call with len 0 drains the held JOBDONE.
    EXPECT_EQ(q.doParse(data, len), ParseNetworkScanData::NSD_JOB_DONE);
    delete[] data;
}

TEST(ParseNetworkScanData, StatusWordsAndClear)
{
    // Status 0 is JOBDONE, 1 NEWFILE, 2 no bytes, 3 JOBCANCEL anywhere within the first 18 bytes,
    // 4 anything else, including a cut word or JOBCANCEL that begins past byte 18.
    struct Case {
        std::string bytes;
        int status;
    } cases[] = {{"JOBDONE", 0},
                 {"NEWFILE    ", 1},
                 {"", 2},
                 {"..JOBCANCEL.......", 3},
                 {"NEWF", 4},
                 {"BLOCK=12BYTES     ", 4},
                 {"0123456789ABCDEFGJOBCANCEL", 4}};
    for (const Case &c : cases) {
        int consumed = -1;
        EXPECT_EQ(ParseNetworkScanData::verifyBlockStatus(
                      reinterpret_cast<const unsigned char *>(c.bytes.data()),
                      static_cast<int>(c.bytes.size()), &consumed),
                  c.status)
            << c.bytes;
        // At most one 18-byte token is consumed, even when more bytes follow.
        EXPECT_EQ(consumed, std::min<int>(18, static_cast<int>(c.bytes.size())));
    }
    Bytes b = text("abcdef");
    // Removes 2 bytes starting at index 1, so "bc" goes from "abcdef".
    ParseNetworkScanData::clear(b, 2, 1);
    EXPECT_EQ(b, text("adef"));
    ParseNetworkScanData::clear(b, 5, 0);  // more than there is: untouched
    EXPECT_EQ(b, text("adef"));
}

}  // namespace
