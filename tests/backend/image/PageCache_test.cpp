// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// The on-disk page cache of feeder jobs and the progress display feed.
#include "backend/config/FlatFileReader.h"
#include "backend/image/ImageData.h"
#include "backend/image/RawDataHandler.h"
#include "backend/image/ScanRecordDataMgr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Cache : ScanRecordDataMgr {};
struct Display : ScanReadStatusDisplayMgr {};

// mkdtemp fills in the trailing XXXXXX of the writable array in place and creates the directory;
// each test ends with rmdir on it, which only succeeds if nothing was left inside.
std::string makeTempDir()
{
    char templ[] = "/tmp/tessel-test-cache-XXXXXX";
    return mkdtemp(templ);
}

// lstat does not follow symbolic links, so a link whose target is gone still counts as existing.
bool exists(const std::string &p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty string, which the polling loops below treat as
// output not yet written.
std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// putPageFragment appends to the page currently open and answers 1 on success; ASSERT only returns
// from this helper, so the failure is recorded and the calling test keeps running.
void put(Cache &c, const std::string &text)
{
    ASSERT_EQ(c.putPageFragment(reinterpret_cast<const unsigned char *>(text.data()), text.size()),
              1);
}

std::string takeText(Cache &c)
{
    unsigned char *b = nullptr;
    unsigned n = 0;
    if (!c.takePage(&b, &n))
        return "<none>";
    std::string s(reinterpret_cast<char *>(b), n);
    free(b);
    return s;
}

}  // namespace

// Fragments build up one page until endPage closes it. Each closed page becomes a data.N file in a
// private directory under the base path, and takePage returns pages in the order they were closed.
TEST(PageCache, PagesAreHandedOutOldestFirstFromAPrivateDirectory)
{
    const std::string base = makeTempDir();
    {
        Cache c;
        c.setBasePath(base);
        put(c, "page one, ");
        put(c, "part two");
        ASSERT_EQ(c.endPage(), 1);
        // endPage right after another endPage answers 0, because no page is open any more.
        EXPECT_EQ(c.endPage(), 0) << "no page open";
        put(c, "page two");
        ASSERT_EQ(c.endPage(), 1);

        const std::string dir = c.pageDirectory();
        ASSERT_FALSE(dir.empty());
        struct stat st;
        ASSERT_EQ(stat(dir.c_str(), &st), 0);
        // The private directory is owner-only (0700) and each page file is owner read/write only
        // (0600).
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(stat((dir + "/data.1").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(exists(dir + "/data.2"));
        EXPECT_EQ(c.getTotalPages(), 2);

        // The two fragments of the first page come back joined, and taking the page deletes its
        // file.
        EXPECT_EQ(takeText(c), "page one, part two");
        EXPECT_FALSE(exists(dir + "/data.1"));
        EXPECT_EQ(c.getTotalPages(), 1);

        // A page added after a take never reuses a queued page's file.
        put(c, "page three");
        ASSERT_EQ(c.endPage(), 1);
        EXPECT_EQ(takeText(c), "page two");
        EXPECT_EQ(takeText(c), "page three");
        EXPECT_EQ(takeText(c), "<none>");
        EXPECT_FALSE(exists(dir)) << "the private directory goes when the cache is empty";
    }
    // rmdir fails on a non-empty directory, so this proves that neither the cache nor its
    // destructor left anything under the base path.
    EXPECT_EQ(rmdir(base.c_str()), 0) << "nothing left behind";
}

// discardOpenPage drops the fragments of an unfinished page and answers 1; with no page open it
// answers 0, and pages already closed are not touched.
TEST(PageCache, APageBrokenOffIsDroppedAndEarlierPagesStay)
{
    const std::string base = makeTempDir();
    {
        Cache c;
        c.setBasePath(base);
        put(c, "whole page");
        ASSERT_EQ(c.endPage(), 1);
        put(c, "half a pa");
        EXPECT_EQ(c.discardOpenPage(), 1);
        EXPECT_EQ(c.discardOpenPage(), 0) << "nothing open any more";
        EXPECT_EQ(c.getTotalPages(), 1);
        // The dropped page would have been the second file, so no data.2 may appear.
        EXPECT_FALSE(exists(c.pageDirectory() + "/data.2"));
        EXPECT_EQ(takeText(c), "whole page");
        EXPECT_EQ(takeText(c), "<none>");
    }
    EXPECT_EQ(rmdir(base.c_str()), 0);
}

TEST(PageCache, ClearPagesDeletesQueuedFiles)
{
    const std::string base = makeTempDir();
    {
        Cache c;
        c.setBasePath(base);
        put(c, "a");
        // The return values are not checked here; this test only needs two queued pages.
        c.endPage();
        put(c, "b");
        c.endPage();
        const std::string dir = c.pageDirectory();
        // clearPages deletes every queued file and then the private directory itself.
        c.clearPages();
        EXPECT_EQ(c.getTotalPages(), 0);
        EXPECT_FALSE(exists(dir + "/data.1"));
        EXPECT_FALSE(exists(dir));
    }
    EXPECT_EQ(rmdir(base.c_str()), 0);
}

TEST(ProgressDisplay, NotStartedWithoutDisplayOrCommand)
{
    // getenv's pointer may not survive a later setenv, so the old value is copied before DISPLAY
    // is changed.
    const char *old = getenv("DISPLAY");
    std::string saved = old ? old : "";
    Display d;
    d.setProgressWindowAppCommand("/bin/true");
    // The null entry stands for DISPLAY unset and the empty string for DISPLAY set but empty; in
    // both cases start, update and stop all answer 0.
    for (const char *value : {static_cast<const char *>(nullptr), ""}) {
        if (value)
            setenv("DISPLAY", value, 1);
        else
            unsetenv("DISPLAY");
        EXPECT_EQ(d.start(), 0);
        EXPECT_FALSE(d.isStarted());
        EXPECT_EQ(d.update("1"), 0);
        EXPECT_EQ(d.stop(), 0);
    }
    // With DISPLAY now non-empty, this instance never had setProgressWindowAppCommand called, so
    // it must still refuse to start.
    setenv("DISPLAY", ":0", 1);
    Display noCommand;
    noCommand.start();
    EXPECT_FALSE(noCommand.isStarted());
    if (old)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

// The command string is split into plain words, and the program reads a data file under the base
// path. Each update adds one line, and after stop the program logs [END].
TEST(ProgressDisplay, FeedsTheProgramWithoutAShell)
{
    const std::string base = makeTempDir();
    const std::string log = base + "/display.log";
    const char *old = getenv("DISPLAY");
    std::string saved = old ? old : "";
    setenv("DISPLAY", ":99", 1);
    {
        Display d;
        d.setBasePath(base);
        // Shell syntax in the command must stay plain words.
        d.setProgressWindowAppCommand(std::string(TESSEL_BINARY_DIR) +
                                      "/tests/sim/imaging/tessel-progress-display --log " + log);
        d.start();
        ASSERT_TRUE(d.isStarted());
        // The data file sits under the base path with a .tmp.display. name and mode 0600.
        const std::string data = d.dataFilePath();
        EXPECT_NE(data.find("/.tmp.display."), std::string::npos);
        struct stat st;
        ASSERT_EQ(stat(data.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(d.update("1"), 1);
        EXPECT_EQ(d.update("2"), 1);
        // Give the program time to open the file before it is deleted.
        for (int i = 0; i < 200 && slurp(log).find("2\n") == std::string::npos; ++i)
            usleep(10000);
        EXPECT_EQ(d.stop(), 1);
        EXPECT_FALSE(exists(data));
        for (int i = 0; i < 200 && slurp(log).find("[END]") == std::string::npos; ++i)
            usleep(10000);
        // Each update shows up as one line, and [END] follows only after stop.
        EXPECT_EQ(slurp(log), "1\n2\n[END]\n");
    }
    if (old)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
    // stop has already removed the data file, so deleting the log leaves the directory empty for
    // rmdir.
    unlink(log.c_str());
    EXPECT_EQ(rmdir(base.c_str()), 0) << "data file and its directory are gone";
}

TEST(ColourCorrection, StandInLibraryIsLoadedAndApplied)
{
    const std::string dir = makeTempDir();
    const std::string clut = dir + "/color0.bin", glut = dir + "/gray0.bin";
    {
        std::ofstream c(clut, std::ios::binary), g(glut, std::ios::binary);
        // Colour table layout: three 256-byte curves one after another; the first curve maps v to
        // 255 − v and the other two leave v unchanged.
        for (int curve = 0; curve < 3; ++curve)
            for (int v = 0; v < 256; ++v)
                c.put(static_cast<char>(curve == 0 ? 255 - v : v));
        // Gray table: one 256-byte curve mapping v to v / 2.
        for (int v = 0; v < 256; ++v)
            g.put(static_cast<char>(v / 2));
    }
    FlatFileReader o;
    o.SetIntOption("COLORCORRECT", 1);
    o.SetStringOption("SCLIB", std::string(TESSEL_BINARY_DIR) +
                                   "/tests/sim/imaging/libtessel-colorcorrect.so");
    o.SetStringOption("SCFUNC", "TesselCorrect");
    o.SetStringOption("COLORLUT", clut);
    o.SetStringOption("GRAYLUT", glut);
    RawDataHandler h;
    h.SetUp(&o);

    ImageData colour;  // 2 pixels + 2 padding bytes
    colour.SetAttributes(2, 1, 8, TRIPLET_RGB, FLIP_NONE, COMPRESSION_NONE, 0);
    const unsigned char px[8] = {10, 20, 30, 40, 50, 60, 7, 7};
    colour.SetRawData(px, 8);
    ASSERT_EQ(h.Perform(&colour), 1);
    unsigned char out[8];
    ASSERT_EQ(colour.m_buffer.GetProcessedData(out, 8), 8);
    // Only the first byte of each pixel goes through the inverting curve: 255 − 10 = 245 and 255 −
    // 40 = 215. The second and third bytes stay as they were, and the two padding bytes (7, 7) are
    // left alone.
    EXPECT_EQ(std::vector<unsigned char>(out, out + 8),
              (std::vector<unsigned char>{245, 20, 30, 215, 50, 60, 7, 7}));

    ImageData gray;
    gray.SetAttributes(2, 1, 2, TRIPLET_GRAY, FLIP_NONE, COMPRESSION_NONE, 0);
    const unsigned char g[2] = {100, 200};
    gray.SetRawData(g, 2);
    h.Perform(&gray);
    ASSERT_EQ(gray.m_buffer.GetProcessedData(out, 2), 2);
    // The halving curve gives 100 / 2 = 50 and 200 / 2 = 100.
    EXPECT_EQ(out[0], 50);
    EXPECT_EQ(out[1], 100);
    unlink(clut.c_str());
    unlink(glut.c_str());
    rmdir(dir.c_str());
}
