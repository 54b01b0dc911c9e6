// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Scanning side of the network transport: page header and description
// readers, the scan tool's argument vector, and whole jobs run with a
// stand-in tool that copies prepared page files.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include <gtest/gtest.h>

#include "backend/ScanSettings.h"
#include "backend/command/CResponse.h"
#include "backend/command/ICommand.h"
#include "backend/config/FlatFileReader.h"
#include "backend/config/ScannerModel.h"
#include "backend/image/ImageData.h"
#include "backend/transport/NetComm.h"
#include "backend/transport/ToolRunner.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Returns an empty string when mkdtemp fails, which SetUp asserts against; the returned
// std::string copies the name out of the local array before the array goes out of scope.
std::string makeTempDir()
{
    // The template must be a writable array because mkdtemp replaces the trailing XXXXXX in place.
    char path[] = "/tmp/bnet-scan-XXXXXX";
    return mkdtemp(path) != nullptr ? path : "";
}

// The temporary ofstream truncates or creates the file, writes the bytes and is closed at the end
// of its full expression, so chmod runs on the finished file; mode 0700 is what makes the tool
// script executable.
void writeFile(const std::string &path, const std::string &text, mode_t mode = 0600)
{
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

// lstat is used so a symbolic link counts as present by itself and is never followed.
bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A PXM page: magic, comment with the resolution after its fifth space,
// dimensions, maximum value unless 1-bit, then the pixels (zlib or stored).
std::string pxm(const char *magic, int dpi, int w, int h, bool maxval, const Bytes &pixels,
                bool zlib)
{
    // The comment line puts the dpi after its fifth space ("#", "page", "scanned", "at", "res");
    // with dpi 0 the line ends in "res 0", which the reader reports as a resolution of 0.
    std::string s = std::string(magic) + "\n# page scanned at res " + std::to_string(dpi) + "\n" +
                    std::to_string(w) + " " + std::to_string(h) + "\n";
    // P4 bitmaps carry no maximum value, so callers pass false for them and true for P5 and P6.
    if (maxval)
        s += "255\n";
    if (zlib) {
        // compressBound gives the worst-case output size; compress then lowers len to the bytes
        // actually written, and only those len bytes are appended.
        uLongf len = compressBound(pixels.size());
        Bytes out(len);
        compress(out.data(), &len, pixels.data(), pixels.size());
        s.append(reinterpret_cast<const char *>(out.data()), len);
    } else {
        s.append(reinterpret_cast<const char *>(pixels.data()), pixels.size());
    }
    return s;
}

// Byte i is i*7+1 truncated to 8 bits, e.g. i = 0..3 gives 1, 8, 15, 22 and i = 37 gives 260, kept
// as 4; neighbouring values always differ, so a misplaced pixel after scaling or turning changes
// the output.
Bytes ramp(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(i * 7 + 1);
    return b;
}

// tmpfile gives an anonymous file that disappears on fclose; the rewind puts the reader at byte 0,
// and the caller owns the handle and must close it.
FILE *memFile(const std::string &bytes)
{
    FILE *f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    return f;
}

}  // namespace

// readPxmHeader returns 0 on success, fills width, height and dpi, and leaves the stream at the
// first pixel byte; any other result is a rejection. The depth argument must match the magic, as
// the table pairs show: 0 with P4, 1 with P5, 2 with P6, and 3 with none.
TEST(NetCommPages, PxmHeaderReader)
{
    struct Case {
        const char *name;
        std::string bytes;
        int depth;
        int result, w, h, dpi;
        int nextByte;  // first pixel byte, -1 when not checked
    };
    // The size limits are 65536 pixels wide and 262144 lines tall: both exactly are accepted, one
    // more in either is rejected. A comment too short to hold a resolution still succeeds with dpi
    // 0, while letters where the resolution stands fail.
    const Case cases[] = {
        {"gray", "P5\n# page scanned at res 300\n4 2\n255\n\x11rest", 1, 0, 4, 2, 300, 0x11},
        {"colour", "P6\n# a b c d 600\n10 20\n255\n\x22", 2, 0, 10, 20, 600, 0x22},
        {"bitmap has no maxval", "P4\n# a b c d 150\n16 3\n\x33", 0, 0, 16, 3, 150, 0x33},
        {"no resolution", "P5\n# short\n4 2\n255\n\x44", 1, 0, 4, 2, 0, 0x44},
        {"letters in resolution", "P5\n# a b c d 3x0\n4 2\n255\n", 1, 1, 0, 0, 0, -1},
        {"ends in comment", "P5\n# a b c d 300", 1, 1, 0, 0, 0, -1},
        {"ends in width", "P5\n# a b c d 300\n12", 1, 1, 0, 0, 0, -1},
        {"ends in height", "P5\n# a b c d 300\n12 3", 1, 1, 0, 0, 0, -1},
        {"ends in maxval", "P5\n# a b c d 300\n12 3\n25", 1, 1, 0, 0, 0, -1},
        {"letter in width", "P5\n# a b c d 300\n1x 3\n255\n", 1, 1, 0, 0, 0, -1},
        {"zero width", "P5\n# a b c d 300\n0 3\n255\n", 1, 1, 0, 0, 0, -1},
        {"huge width", "P5\n# a b c d 300\n99999999 3\n255\n", 1, 1, 0, 0, 0, -1},
        {"magic only", "P5", 1, 1, 0, 0, 0, -1},
        {"colour page for a grey scan", "P6\n# a b c d 600\n10 20\n255\n\x22", 1, 1, 0, 0, 0, -1},
        {"grey page for a bitmap scan", "P5\n# a b c d 600\n10 20\n255\n\x22", 0, 1, 0, 0, 0, -1},
        {"unknown colour depth", "P4\n# a b c d 150\n16 3\n\x33", 3, 1, 0, 0, 0, -1},
        {"largest page", "P5\n# a b c d 300\n65536 262144\n255\n\x55", 1, 0, 65536, 262144, 300,
         0x55},
        {"too wide", "P5\n# a b c d 300\n65537 1\n255\n", 1, 1, 0, 0, 0, -1},
        {"too tall", "P5\n# a b c d 300\n1 262145\n255\n", 1, 1, 0, 0, 0, -1},
        {"empty", "", 1, 1, 0, 0, 0, -1},
    };
    // Each case gets its own file, and the outputs start at zero; on a rejection only the result
    // is compared, not what was left in them.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FILE *f = memFile(c.bytes);
        int w = 0, h = 0, dpi = 0;
        EXPECT_EQ(NetComm::readPxmHeader(f, c.depth, &w, &h, &dpi), c.result);
        if (c.result == 0) {
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h);
            EXPECT_EQ(dpi, c.dpi);
            // Reading the next byte proves the reader took exactly the one whitespace character
            // after the maximum value (or after the height for P4) and no pixel byte.
            EXPECT_EQ(fgetc(f), c.nextByte);
        }
        fclose(f);
    }
}

// readPageConf returns 0 for any readable file, even an empty or unparsable one, and 1 for a
// missing file; ROTATE and FAMILYID with an empty value set 0, and absent keys leave the caller's
// values untouched.
TEST(NetCommPages, PageDescriptionReader)
{
    // One temporary directory serves all cases; p.conf is overwritten for each.
    const std::string dir = makeTempDir();
    struct Case {
        std::string text;
        int rotation, family;
    };
    const Case cases[] = {
        {"ROTATE=90\nFAMILYID=14\n", 90, 14},
        {"# ROTATE=180\n\nFAMILYID=15", -1, 15},  // comment and empty line skipped
        {"ROTATE=\n", 0, -1},
        {"FAMILYID=\n", -1, 0},
        {"", -1, -1},
        {std::string(2000, 'x'), -1, -1},  // one long line, read in pieces
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        writeFile(dir + "/p.conf", c.text);
        // The outputs are preset to -1 so that a key never seen can be told apart from one set to
        // 0.
        int rotation = -1, family = -1;
        EXPECT_EQ(NetComm::readPageConf((dir + "/p.conf").c_str(), &rotation, &family), 0);
        EXPECT_EQ(rotation, c.rotation);
        EXPECT_EQ(family, c.family);
    }
    int rotation = -1, family = -1;
    // A missing file must leave the preset output alone as well as return 1.
    EXPECT_EQ(NetComm::readPageConf((dir + "/missing.conf").c_str(), &rotation, &family), 1);
    EXPECT_EQ(rotation, -1);
    // Removing the directory through ToolRunner and checking it is gone also covers removeTree on
    // a tree holding a file.
    ToolRunner::removeTree(dir);
    EXPECT_FALSE(exists(dir));
}

namespace {

// Baseline option store for the argument tests and the scan jobs; the values differ from each
// other so that a swapped mapping shows, and some come out translated on the command line
// (ORIGINALSIZE 14 as 27, DOCUMENTSOURCE 9 as 10).
void setScanOptions(ConfigReader &o)
{
    o.SetStringOption("BINARY", "/opt/tool/imgfetch");
    o.SetStringOption("USERNAME", "scan");
    o.SetStringOption("PROFILENAME", "docs");
    o.SetIntOption("CONTENTTYPE", 1);
    o.SetIntOption("CURRENTDPI", 300);
    o.SetIntOption("COLORDEPTH", 2);
    o.SetIntOption("ORIGINALSIZE", 14);
    o.SetIntOption("ORIENTATION", 1);
    o.SetIntOption("BKGREMOVAL", 2);
    o.SetIntOption("MIRRORIMAGE", 0);
    o.SetIntOption("NEGATIVEIMAGE", 1);
    o.SetIntOption("SCANBOTHSIDES", 0);
    o.SetIntOption("BRIGHTNESS", 4);
    o.SetIntOption("COLORDROPOUT", 0);
    o.SetIntOption("COLORDROPOUTTHRESHOLD", 5);
    o.SetIntOption("CONTRAST", 6);
    o.SetIntOption("DOCUMENTSOURCE", 9);
    o.SetIntOption("SHARPNESS", 3);
    o.SetIntOption("SCAN_NOW", 1);
}

// Joins with '|' between elements; callers also wrap the result in bars so that find("|" + arg +
// "|") matches whole arguments only, e.g. "--mode=0" never matches inside "--mode=00".
std::string joined(const std::vector<std::string> &v)
{
    std::string s;
    for (const std::string &a : v)
        s += (s.empty() ? "" : "|") + a;
    return s;
}

}  // namespace

// Pins the whole vector for the baseline: the program path first, then one option per element
// without any quoting; with quor false no JSON profile is added.
TEST(NetCommArguments, ClassicScannerCommandLine)
{
    FlatFileReader o;
    setScanOptions(o);
    // The store and the settings built from that same store are both handed in, as a session does.
    const std::vector<std::string> argv = NetComm::buildScanArguments(
        &o, settingsFromOptions(o), "/tmp/d/docsscan.pxm", "192.0.2.9", false, "");
    // Several arguments come from no option at all (--interface=any, --compression=2, --debug,
    // --type=3, --text-mode=0); ORIGINALSIZE and DOCUMENTSOURCE appear translated, the rest pass
    // through unchanged.
    const std::vector<std::string> expected = {"/opt/tool/imgfetch",
                                               "--filename=/tmp/d/docsscan.pxm",
                                               "--ip-address=192.0.2.9",
                                               "--interface=any",
                                               "--user-name=scan",
                                               "--profile-name=docs",
                                               "--content-type=1",
                                               "--resolution=300",
                                               "--mode=2",
                                               "--original-size=27",
                                               "--orientation=1",
                                               "--bkgremoval=2",
                                               "--mirrorimage=0",
                                               "--negativeimage=1",
                                               "--scan-both-sides=0",
                                               "--brightness=4",
                                               "--colordropout=0",
                                               "--colordropoutthreshold=5",
                                               "--compression=2",
                                               "--debug",
                                               "--type=3",
                                               "--text-mode=0",
                                               "--contrast=6",
                                               "--documentsource=10",
                                               "--sharpness=3",
                                               "--start-now=1"};
    EXPECT_EQ(argv, expected);
}

// Each case edits the baseline store and then checks that whole arguments are present or absent;
// quor selects the JSON-profile form.
TEST(NetCommArguments, VariationsOfTheCommandLine)
{
    struct Case {
        const char *name;
        // A null change runs the baseline unchanged.
        void (*change)(ConfigReader &);
        bool quor;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {"bitmap has no contrast",
         [](ConfigReader &o) { o.SetIntOption("COLORDEPTH", 0); },
         false,
         {"--mode=0"},
         {"--contrast=6"}},
        {"a model of box kind 1 raises brightness and contrast and has codes of its own",
         [](ConfigReader &o) {
             // Setting BOXKIND alone changes nothing (see the next case); only the model built
             // from the store and attached with setModel raises brightness 4 to 7 and contrast 6
             // to 9 and gives original size 30 and document source 5 as 6.
             o.SetIntOption("BOXKIND", 1);
             // Static so that the model outlives the lambda, since setModel is given only its
             // address; it is built once, on the first run of this case.
             static const ScannerModel boxKind1 = ScannerModel::fromFeatureFile(o, false);
             o.setModel(&boxKind1);
             o.SetIntOption("DOCUMENTSOURCE", 5);
         },
         false,
         {"--brightness=7", "--contrast=9", "--original-size=30", "--documentsource=6"},
         {"--brightness=4", "--original-size=27"}},
        {"the BOXKIND key alone is not the model",
         [](ConfigReader &o) { o.SetIntOption("BOXKIND", 1); },
         false,
         {"--brightness=4", "--original-size=27"},
         {"--brightness=7"}},
        {"1200 dpi colour is Dozezo",
         [](ConfigReader &o) { o.SetIntOption("CURRENTDPI", 1200); },
         false,
         {"--compression=6", "--type=4"},
         {"--compression=2"}},
        {"1200 dpi bitmap is not",
         [](ConfigReader &o) {
             // With 1200 dpi a bitmap scan keeps compression 2 and type 3, while the colour
             // baseline at 1200 dpi switches to compression 6 and type 4.
             o.SetIntOption("CURRENTDPI", 1200);
             o.SetIntOption("COLORDEPTH", 0);
         },
         false,
         {"--compression=2", "--type=3"},
         {}},
        {"shell text stays one argument",
         [](ConfigReader &o) {
             // Quotes, semicolons, $() and backticks must come out unchanged inside a single
             // element.
             o.SetStringOption("PROFILENAME", "a'; touch /tmp/x; '");
             o.SetStringOption("USERNAME", "$(id) `id` > y");
         },
         false,
         {"--profile-name=a'; touch /tmp/x; '", "--user-name=$(id) `id` > y"},
         {}},
        {"program words of BINARY",
         [](ConfigReader &o) { o.SetStringOption("BINARY", "/opt/tool/imgfetch  --verbose"); },
         false,
         {"/opt/tool/imgfetch", "--verbose"},
         {}},
        {"quor adds the profile last", nullptr, true, {"--json-profile={\"a\": 1}", "--debug"}, {}},
    };
    // A fresh store per case keeps one case's changes out of the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlatFileReader o;
        setScanOptions(o);
        if (c.change != nullptr)
            c.change(o);
        std::vector<std::string> argv = NetComm::buildScanArguments(
            &o, settingsFromOptions(o), "/p", "192.0.2.9", c.quor, "{\"a\": 1}");
        // Asserted so that the indexing into argv further down is always in range.
        ASSERT_FALSE(argv.empty());
        const std::string all = "|" + joined(argv) + "|";
        for (const std::string &p : c.present)
            EXPECT_NE(all.find("|" + p + "|"), std::string::npos) << p << " in " << all;
        for (const std::string &a : c.absent)
            EXPECT_EQ(all.find("|" + a + "|"), std::string::npos) << a << " in " << all;
        // In the quor form the JSON profile is the last argument and --debug directly precedes it.
        if (c.quor) {
            EXPECT_EQ(argv.back(), "--json-profile={\"a\": 1}");
            EXPECT_EQ(argv[argv.size() - 2], "--debug");
        }
    }
}

// An empty vector means no command: an empty BINARY, a null option store, a page path over the
// length allowance, or JSON text over its own larger one.
TEST(NetCommArguments, MissingProgramOrTooMuchTextGivesNoCommand)
{
    FlatFileReader o;
    setScanOptions(o);
    o.SetStringOption("BINARY", "");
    EXPECT_TRUE(
        NetComm::buildScanArguments(&o, settingsFromOptions(o), "/p", "ip", false, "").empty());
    EXPECT_TRUE(
        NetComm::buildScanArguments(nullptr, ScanSettings(), "/p", "ip", false, "").empty());

    // Reapplying the baseline restores BINARY, so that only the length of the text decides the
    // remaining results.
    setScanOptions(o);
    // A 400-character path is refused, while the 2000-character JSON profile below is still taken
    // and a 3000-character one is not.
    const std::string longPath(400, 'p');
    EXPECT_FALSE(
        NetComm::buildScanArguments(&o, settingsFromOptions(o), "/p", "ip", false, "").empty());
    EXPECT_TRUE(
        NetComm::buildScanArguments(&o, settingsFromOptions(o), longPath, "ip", false, "").empty());
    // the JSON profile gets the larger allowance
    EXPECT_FALSE(NetComm::buildScanArguments(&o, settingsFromOptions(o), "/p", "ip", true,
                                             std::string(2000, 'j'))
                     .empty());
    EXPECT_TRUE(NetComm::buildScanArguments(&o, settingsFromOptions(o), "/p", "ip", true,
                                            std::string(3000, 'j'))
                    .empty());
}

namespace {

// One scan job against a stand-in tool. The tool records its arguments, one
// per line, and copies every file of the fixture directory next to the page
// path it is given, prefixed with the profile name.
class ScanJob : public ::testing::Test {
protected:
    // The root directory holds the fixture pages, the tool script, its args file and the work
    // directory named by TEMPDIRECTORY, which is left for the transport to create. The command
    // object is attached to the store and handed to the transport, whose setCommand must return 0
    // before any job runs.
    void SetUp() override
    {
        m_root = makeTempDir();
        ASSERT_FALSE(m_root.empty());
        m_fixture = m_root + "/fixture";
        m_temp = m_root + "/work";
        // Only the fixture directory is made here; the work directory must not exist yet.
        mkdir(m_fixture.c_str(), 0700);
        setScanOptions(m_options);
        // Grey is the default depth for every job test unless a test sets another.
        m_options.SetIntOption("COLORDEPTH", 1);
        m_options.SetStringOption("TEMPDIRECTORY", m_temp);  // created by the transport
        // Installs a tool that succeeds and points BINARY at it.
        writeTool(0);
        m_command.reset(ICommand::createCmdInstance(402, 0, 0));
        m_command->setConfigReader(&m_options);
        ASSERT_EQ(m_comm.setCommand(m_command.get()), 0);
        m_comm.setIPAddress("192.0.2.9");
    }
    // Removing the root also removes any job directory a failing test left behind.
    void TearDown() override { ToolRunner::removeTree(m_root); }

    // Starts the job with the option values of the store as the scan's
    // settings, as a session's start gives them to the transport.
    int openJob()
    {
        // openDevice must succeed before start; the start result (0 or a TR_ code) is what the
        // tests compare.
        EXPECT_EQ(m_comm.openDevice(), TR_SUCCESS);
        return m_comm.start(settingsFromOptions(m_options));
    }

    // The script empties args, appends each argument on its own line and keeps the value of
    // --filename; it then copies every fixture file into that path's directory with "docs" before
    // its name, so scan.pxm, scan.pxm.1 and scan.conf arrive as docsscan.pxm, docsscan.pxm.1 and
    // docsscan.conf. The -e test skips the unexpanded glob when the fixture is empty, and the
    // script ends with the given exit code.
    void writeTool(int exitCode)
    {
        m_options.SetStringOption("BINARY", m_root + "/imgfetch");
        writeFile(m_root + "/imgfetch",
                  "#!/bin/sh\n"
                  ": > '" +
                      m_root +
                      "/args'\n"
                      "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                      m_root +
                      "/args'\n"
                      "  case \"$a\" in --filename=*) f=\"${a#--filename=}\";; esac; done\n"
                      "d=$(dirname \"$f\")\n"
                      "for src in '" +
                      m_fixture +
                      "'/*; do [ -e \"$src\" ] && "
                      "cp \"$src\" \"$d/docs$(basename \"$src\")\"; done\n"
                      "exit " +
                      std::to_string(exitCode) + "\n",
                  0700);
    }

    // Yields an empty string when args is missing, which is how the tests tell that the tool did
    // not run.
    std::string args() const
    {
        std::ifstream in(m_root + "/args");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Calls readBand until it returns nonzero, checking that each band holds 1 to 16384 bytes; the
    // guard stops after 100000 calls. The image collects every band, and its whole buffer is
    // copied out at the end.
    Bytes readAll()
    {
        ImageData image;
        Bytes out;
        int n = 0;
        int guard = 0;
        while (m_comm.readBand(&n, nullptr, &image) == 0 && ++guard < 100000) {
            EXPECT_GT(n, 0);
            EXPECT_LE(n, 16384);
        }
        out.resize(static_cast<std::size_t>(image.m_buffer.GetAllDataSize()));
        image.m_buffer.GetAllData(out.data(), static_cast<int>(out.size()));
        return out;
    }

    // Counts the entries of TEMPDIRECTORY through ls -A; a missing directory counts 0, since ls
    // prints nothing on stdout and its error goes to /dev/null. The unique_ptr closes the pipe
    // with pclose, and a failed popen leaves the loop unrun.
    int workDirCount() const
    {
        int count = 0;
        std::unique_ptr<FILE, int (*)(FILE *)> ls(
            popen(("ls -A '" + m_temp + "' 2>/dev/null").c_str(), "r"), pclose);
        char line[256];
        while (ls && fgets(line, sizeof(line), ls.get()) != nullptr)
            ++count;
        return count;
    }

    std::string m_root, m_fixture, m_temp;
    FlatFileReader m_options;
    std::unique_ptr<ICommand> m_command;
    NetComm m_comm;
};

}  // namespace

// A 4 x 3 grey page at 300 dpi, asked for at 600, is doubled to 8 x 6 by repeating pixels:
// out[y*8+x] = pixels[(y/2)*4 + x/2], e.g. x=5, y=3 reads pixels[1*4+2] = pixels[6]. The decoded
// width stays the file's 4, and with no SCAN_SOURCE set no pages remain after this one.
TEST_F(ScanJob, GrayPageAtLowerResolutionIsEnlarged)
{
    const Bytes pixels = ramp(4 * 3);
    writeFile(m_fixture + "/scan.pxm", pxm("P5", 300, 4, 3, true, pixels, true));
    m_options.SetIntOption("CURRENTDPI", 600);

    ASSERT_EQ(openJob(), 0);
    EXPECT_EQ(m_comm.getPageCounter(), 0);
    const std::optional<NetPageResult> page = m_comm.lastPage();
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->fileDpi, 300);
    EXPECT_EQ(page->pixelsPerLine, 8);
    EXPECT_EQ(page->lines, 6);
    EXPECT_EQ(page->decodedWidth, 4);
    EXPECT_EQ(page->dpi, 600);
    EXPECT_EQ(m_options.GetIntOption("CURRENTDPI"), 600);

    // private job directory below TEMPDIRECTORY, the page file consumed
    const std::string work = m_comm.getWorkDirectory();
    // The job directory must lie directly inside TEMPDIRECTORY, so the prefix checked includes the
    // slash.
    ASSERT_EQ(work.compare(0, m_temp.size() + 1, m_temp + "/"), 0) << work;
    struct stat st;
    ASSERT_EQ(stat(work.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The tool was given this path, yet the file is gone once start returns, because the transport
    // took the page in.
    EXPECT_FALSE(exists(work + "/docsscan.pxm"));
    EXPECT_NE(args().find("--filename=" + work + "/docsscan.pxm\n"), std::string::npos);

    const Bytes out = readAll();
    // 8 x 6 grey bytes, one byte per pixel.
    ASSERT_EQ(out.size(), 8u * 6u);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(out[y * 8 + x], pixels[(y / 2) * 4 + x / 2]) << x << "," << y;
    // Once the page is drained, readBand returns 1 even when given only null pointers.
    EXPECT_EQ(m_comm.readBand(nullptr, nullptr, nullptr), 1);

    // Closing a finished job removes its directory and leaves TEMPDIRECTORY empty.
    EXPECT_EQ(m_comm.closeDevice(), 0);
    EXPECT_FALSE(exists(work));
    EXPECT_EQ(workDirCount(), 0);
}

// An uncompressed colour page at the asked resolution must come out byte for byte: 5 x 4 pixels x
// 3 = 60 bytes.
TEST_F(ScanJob, StoredPageAtRequestedResolutionIsTakenAsItIs)
{
    const Bytes pixels = ramp(5 * 4 * 3);
    writeFile(m_fixture + "/scan.pxm", pxm("P6", 300, 5, 4, true, pixels, false));
    m_options.SetIntOption("COLORDEPTH", 2);
    m_options.SetIntOption("CURRENTDPI", 300);
    ASSERT_EQ(openJob(), 0);
    ASSERT_TRUE(m_comm.lastPage().has_value());
    EXPECT_FALSE(m_comm.lastPage()->enlarged);
    EXPECT_EQ(m_comm.lastPage()->pixelsPerLine, 5);
    EXPECT_EQ(readAll(), pixels);
}

// ROTATE=90 turns the 3 x 2 page into 2 x 3; each output row is an input column read from the
// bottom up, so the rows are (4,1), (5,2), (6,3), and the decoded size reported is the turned one.
TEST_F(ScanJob, QuarterTurnSwapsTheDimensions)
{
    // 3 x 2 gray page: rows 1 2 3 / 4 5 6
    writeFile(m_fixture + "/scan.pxm", pxm("P5", 300, 3, 2, true, {1, 2, 3, 4, 5, 6}, true));
    writeFile(m_fixture + "/scan.conf", "# page\nROTATE=90\n");
    m_options.SetIntOption("ORIENTATION", 0);
    ASSERT_EQ(openJob(), 0);
    const std::optional<NetPageResult> page = m_comm.lastPage();
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->pixelsPerLine, 2);
    EXPECT_EQ(page->lines, 3);
    EXPECT_EQ(page->decodedWidth, 2);
    EXPECT_EQ(page->decodedHeight, 3);
    EXPECT_EQ(readAll(), (Bytes{4, 1, 5, 2, 6, 3}));
}

// Input row 0 is 0x80 0x00 (pixel 0 on) and row 1 is 0x00 0x01 (pixel 15 on); after the turn each
// line holds 2 pixels, which fit in one padded byte.
TEST_F(ScanJob, BitmapQuarterTurnUsesTheTurnedSize)
{
    // 16 x 2 bitmap: the turned page has 16 rows of one byte each
    writeFile(m_fixture + "/scan.pxm",
              pxm("P4", 300, 16, 2, false, {0x80, 0x00, 0x00, 0x01}, true));
    writeFile(m_fixture + "/scan.conf", "ROTATE=270\n");
    m_options.SetIntOption("COLORDEPTH", 0);
    ASSERT_EQ(openJob(), 0);
    const std::optional<NetPageResult> page = m_comm.lastPage();
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->pixelsPerLine, 2);
    EXPECT_EQ(page->lines, 16);
    EXPECT_EQ(page->bytesPerLine, 1);
    const Bytes out = readAll();
    // 16 lines of one byte each.
    ASSERT_EQ(out.size(), 16u);
    EXPECT_EQ(out[0], 0x40);   // input column 0: bottom pixel off, top pixel on
    EXPECT_EQ(out[15], 0x80);  // input column 15: bottom pixel on
}

TEST_F(ScanJob, FeederJobWalksThroughThePageFiles)
{
    writeFile(m_fixture + "/scan.pxm", pxm("P5", 300, 2, 1, true, {1, 2}, true));
    writeFile(m_fixture + "/scan.pxm.1", pxm("P5", 300, 2, 1, true, {3, 4}, true));
    m_options.SetIntOption("SCAN_SOURCE", 1);

    ASSERT_EQ(openJob(), 0);
    EXPECT_EQ(m_comm.getPageCounter(), 1);
    EXPECT_EQ(readAll(), (Bytes{1, 2}));
    const std::string work = m_comm.getWorkDirectory();
    EXPECT_EQ(m_comm.closeDevice(), 0);
    EXPECT_TRUE(exists(work));  // job still in progress

    ASSERT_EQ(openJob(), 0);
    EXPECT_EQ(m_comm.getPageCounter(), 0);  // no third page
    // The last page file has been taken, so the job directory goes even before closeDevice.
    EXPECT_FALSE(exists(work));
    EXPECT_EQ(readAll(), (Bytes{3, 4}));
    EXPECT_EQ(m_comm.closeDevice(), 0);

    // The job took every sheet: the next start finds the feeder empty,
    // without running the tool, and ends the batch.
    unlink((m_root + "/args").c_str());
    EXPECT_EQ(openJob(), TR_NO_DOCS);
    EXPECT_TRUE(args().empty());

    // The next job starts afresh with a new run of the tool.
    ASSERT_EQ(openJob(), 0);
    EXPECT_FALSE(args().empty());
    EXPECT_EQ(readAll(), (Bytes{1, 2}));
    EXPECT_EQ(m_comm.closeDevice(), 0);
    ASSERT_EQ(openJob(), 0);
    EXPECT_EQ(readAll(), (Bytes{3, 4}));
    EXPECT_EQ(m_comm.closeDevice(), 0);
    // The same empty-feeder answer comes after each complete job, not only the first.
    EXPECT_EQ(openJob(), TR_NO_DOCS);

    // A feeder job of one sheet: out of documents after its only page.
    unlink((m_fixture + "/scan.pxm.1").c_str());
    ASSERT_EQ(openJob(), 0);
    EXPECT_EQ(m_comm.getPageCounter(), 0);
    EXPECT_EQ(readAll(), (Bytes{1, 2}));
    EXPECT_EQ(m_comm.closeDevice(), 0);
    EXPECT_EQ(openJob(), TR_NO_DOCS);

    // A flatbed job never runs out.
    m_options.SetIntOption("SCAN_SOURCE", 0);
    // Each flatbed start is a new run of the tool serving its first page, and no start ever
    // answers TR_NO_DOCS.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(openJob(), 0);
        EXPECT_EQ(readAll(), (Bytes{1, 2}));
        EXPECT_EQ(m_comm.closeDevice(), 0);
    }
}

// A cancel lets go of the page in hand; a cancel of the whole job drops its
// remaining page files, so that the next start runs a new job instead of
// handing out the cancelled job's next sheet.
TEST_F(ScanJob, CancelledJobIsNotContinuedByTheNextStart)
{
    writeFile(m_fixture + "/scan.pxm", pxm("P5", 300, 2, 1, true, {1, 2}, true));
    writeFile(m_fixture + "/scan.pxm.1", pxm("P5", 300, 2, 1, true, {3, 4}, true));
    m_options.SetIntOption("SCAN_SOURCE", 1);

    ASSERT_EQ(openJob(), 0);
    const std::string work = m_comm.getWorkDirectory();
    m_comm.cancel(false);
    int n = -1;
    EXPECT_EQ(m_comm.readBand(&n, nullptr, nullptr), TR_NO_MORE_DATA) << "the page is let go";
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(exists(work)) << "the job goes on";
    EXPECT_EQ(m_comm.getPageCounter(), 1);

    m_comm.cancel(true);
    EXPECT_FALSE(exists(work));
    EXPECT_EQ(m_comm.getPageCounter(), 0);
    EXPECT_EQ(m_comm.closeDevice(), 0);
    // Removing args proves the next start runs the tool again instead of serving scan.pxm.1.
    unlink((m_root + "/args").c_str());
    ASSERT_EQ(openJob(), 0);
    EXPECT_FALSE(args().empty()) << "a new run of the tool";
    EXPECT_EQ(readAll(), (Bytes{1, 2}));
}

// A nonzero tool exit or no page written gives TR_OPEN_FAILED, and a page whose header cannot be
// read gives TR_READ_ERROR; in every case nothing is left: no pages, no work directory name, no
// entries and no data to read.
TEST_F(ScanJob, FailuresEndTheJobWithOpenFailed)
{
    struct Case {
        const char *name;
        int toolExit;
        std::string page;
        int result;
    };
    const Case cases[] = {
        {"tool fails", 3, pxm("P5", 300, 2, 1, true, {1, 2}, true), TR_OPEN_FAILED},
        {"no page written", 0, "", TR_OPEN_FAILED},
        {"malformed header", 0, "P5\n# a b c d 300\nxx yy\n255\n", TR_READ_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the previous page first makes "no page written" run with an empty fixture.
        unlink((m_fixture + "/scan.pxm").c_str());
        if (!c.page.empty())
            writeFile(m_fixture + "/scan.pxm", c.page);
        writeTool(c.toolExit);
        EXPECT_EQ(openJob(), c.result);
        EXPECT_EQ(m_comm.getPageCounter(), 0);
        EXPECT_EQ(m_comm.getWorkDirectory(), "");
        EXPECT_EQ(workDirCount(), 0);
        EXPECT_EQ(m_comm.readBand(nullptr, nullptr, nullptr), 1);
    }
    // a missing program is a failure too, not the end of the process
    m_options.SetStringOption("BINARY", m_root + "/no-such-tool");
    // A path that does not exist must come back as a failed start.
    EXPECT_EQ(openJob(), TR_OPEN_FAILED);
}

// A cancel while the scan tool runs (raised from another thread, as from a
// front end's thread or signal handler) stops the tool, removes the job's
// directory and ends the start.
TEST_F(ScanJob, CancelWhileTheToolRunsStopsItAndRemovesTheJob)
{
    // exec makes the sleep keep the shell's pid, so the pid written is the process that must be
    // stopped.
    writeFile(m_root + "/imgfetch", "#!/bin/sh\necho $$ > '" + m_root + "/pid'\nexec sleep 30\n",
              0700);
    // watchCancel hands the transport the address of this flag, which the later thread sets while
    // start is still waiting on the tool.
    std::atomic<int> cancel(0);
    m_comm.watchCancel(&cancel);
    // Waits up to 10 s for the pid file, then 100 ms more, then sets the flag; if the tool never
    // starts, the flag is still set at the end.
    std::thread later([&] {
        // Once the tool runs (its pid is written), plus a little.
        for (int i = 0; i < 1000 && !exists(m_root + "/pid"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel.store(1);
    });
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(openJob(), TR_OPEN_FAILED);
    // Joined before the checks so that the thread has finished with the flag and the files.
    later.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(15))
        << "the tool's 30 s were not waited out";
    EXPECT_EQ(m_comm.getWorkDirectory(), "");
    EXPECT_EQ(workDirCount(), 0);
    std::ifstream in(m_root + "/pid");
    pid_t pid = 0;
    ASSERT_TRUE(in >> pid);
    // Signal 0 only probes: ESRCH means no such process, so this also fails while the tool lingers
    // unreaped as a zombie.
    EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << "the tool was stopped";
    // Cleared before the flag goes out of scope, so the transport keeps no pointer to it.
    m_comm.watchCancel(nullptr);
}

// The marker would exist only if a shell had run the text after the semicolon; the tool must
// instead receive it whole as one argument.
TEST_F(ScanJob, ShellTextInOptionsReachesTheToolVerbatim)
{
    writeFile(m_fixture + "/scan.pxm", pxm("P5", 300, 2, 1, true, {1, 2}, true));
    const std::string marker = m_root + "/injected";
    m_options.SetStringOption("USERNAME", "x; touch " + marker);
    ASSERT_EQ(openJob(), 0);
    EXPECT_FALSE(exists(marker));
    EXPECT_NE(args().find("--user-name=x; touch " + marker + "\n"), std::string::npos);
    EXPECT_NE(args().find("--ip-address=192.0.2.9\n"), std::string::npos);
}

// The tool's --ip-address= carries a checked IPv4 literal only: any other
// address text fails the scan before the tool runs.
TEST_F(ScanJob, ScannerAddressMustBeAPlainIPv4Literal)
{
    // A valid page is present, so each failure can only come from the address check.
    writeFile(m_fixture + "/scan.pxm", pxm("P5", 300, 2, 1, true, {1, 2}, true));
    for (const char *address :
         {"$(touch /tmp/x)", "192.0.2.2:8081/steal#", "192.0.2.9 --debug", "scanner.local", ""}) {
        SCOPED_TRACE(address);
        // With args removed, its absence afterwards shows that the tool never ran.
        unlink((m_root + "/args").c_str());
        // Covers shell text, a port and path, an extra option, a host name and an empty string.
        m_comm.setIPAddress(address);
        EXPECT_EQ(openJob(), TR_OPEN_FAILED);
        EXPECT_FALSE(exists(m_root + "/args"));
        EXPECT_EQ(workDirCount(), 0);
    }
}

namespace {
// Writes the most significant byte first, e.g. 0x12345678 as 12 34 56 78.
void putBe32(std::string &s, unsigned v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>((v >> shift) & 0xFF);
}

// A Dozezo chunk of a flat mid-gray band: every 8x8 block codes a zero DC
// difference (00) and an end of block (1010).
std::string flatChunk(int width, int height)
{
    // One block per started 8 x 8 square: 12 x 8 gives 2 x 1 = 2 blocks, i.e. 12 bits
    // "001010001010".
    const int blocks = ((width + 7) / 8) * ((height + 7) / 8);
    std::string bits;
    for (int i = 0; i < blocks; ++i)
        bits += "001010";
    // Pads to a whole byte with 1 bits: the 12 bits above become 16, i.e. 2 data bytes.
    while (bits.size() % 8 != 0)
        bits += '1';
    std::string data;
    for (std::size_t i = 0; i < bits.size(); i += 8)
        data += static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2));
    std::string chunk;
    // The header is four 32-bit words: the chunk size counting the 16 header bytes (18 for 12 x
    // 8), the height, the width and 50.
    putBe32(chunk, static_cast<unsigned>(data.size() + 16));
    putBe32(chunk, static_cast<unsigned>(height));
    putBe32(chunk, static_cast<unsigned>(width));
    putBe32(chunk, 50);
    return chunk + data;
}
}  // namespace

TEST_F(ScanJob, DozezoPageIsDecodedBandByBand)
{
    // Two 12 x 8 chunks in one file make a single 12 x 16 page of two bands.
    writeFile(m_fixture + "/scan.pxm", flatChunk(12, 8) + flatChunk(12, 8));
    // The family in the page description together with 1200 dpi gives the Dozezo form, which the
    // tool is asked for with --compression=6.
    writeFile(m_fixture + "/scan.conf", "FAMILYID=14\n");
    m_options.SetIntOption("CURRENTDPI", 1200);
    ASSERT_EQ(openJob(), 0);
    ASSERT_TRUE(m_comm.lastPage().has_value());
    EXPECT_EQ(m_comm.lastPage()->pixelsPerLine, 12);
    EXPECT_EQ(m_comm.lastPage()->lines, 16);
    EXPECT_NE(args().find("--compression=6\n"), std::string::npos);
    // Every block codes only a zero difference, so all 12 x 16 pixels come out as mid-gray 128.
    EXPECT_EQ(readAll(), Bytes(12 * 16, 128));

    // a band whose size runs past the end of the file fails the page
    std::string cut = flatChunk(12, 8);
    // Byte 3 is the low byte of the size word, so the chunk now claims 127 bytes while the file
    // holds 18.
    cut[3] = 0x7F;
    writeFile(m_fixture + "/scan.pxm", cut);
    EXPECT_EQ(openJob(), TR_READ_ERROR);
    EXPECT_FALSE(m_comm.lastPage().has_value()) << "a failed page leaves no result";
}

// What each kind of page turns out to be: the image handed out, the
// resolution of its pixels (the file's unless enlarged or not named) and
// what the file said. The option values stay as the scan asked.
TEST_F(ScanJob, PageResultOfEachKind)
{
    struct Case {
        const char *name;
        std::string page;
        const char *conf;
        int depth, dpi;
        NetPageResult
            want;  // pixels, lines, bytes, bits, dpi, file dpi, decoded w/h, enlarged, Dozezo
    };
    const Case cases[] = {
        {"grey at the asked resolution",
         pxm("P5", 300, 4, 3, true, ramp(12), true),
         "",
         1,
         300,
         {4, 3, 4, 8, 300, 300, 4, 3, false, false}},
        {"grey below it is enlarged",
         pxm("P5", 150, 4, 3, true, ramp(12), true),
         "",
         1,
         300,
         {8, 6, 8, 8, 300, 150, 4, 3, true, false}},
        {"colour below it is enlarged",
         pxm("P6", 150, 3, 2, true, ramp(18), true),
         "",
         2,
         300,
         {6, 4, 18, 24, 300, 150, 3, 2, true, false}},
        {"colour above it keeps its own",
         pxm("P6", 600, 5, 4, true, ramp(60), false),
         "",
         2,
         300,
         {5, 4, 15, 24, 600, 600, 5, 4, false, false}},
        {"1-bit below it keeps its own",
         pxm("P4", 150, 10, 3, false, ramp(6), true),
         "",
         0,
         300,
         {10, 3, 2, 1, 150, 150, 10, 3, false, false}},
        {"file naming no resolution",
         pxm("P5", 0, 4, 3, true, ramp(12), true),
         "",
         1,
         300,
         {4, 3, 4, 8, 300, 0, 4, 3, false, false}},
        {"turned colour",
         pxm("P6", 300, 3, 2, true, ramp(18), true),
         "ROTATE=90\n",
         2,
         300,
         {2, 3, 6, 24, 300, 300, 2, 3, false, false}},
        {"Dozezo bands",
         flatChunk(12, 8) + flatChunk(12, 8),
         "FAMILYID=14\n",
         1,
         1200,
         {12, 16, 12, 8, 1200, 0, 12, 16, false, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(m_fixture + "/scan.pxm", c.page);
        // An empty description is written too, so no ROTATE or FAMILYID carries over from the case
        // before.
        writeFile(m_fixture + "/scan.conf", c.conf);
        m_options.SetIntOption("COLORDEPTH", c.depth);
        m_options.SetIntOption("CURRENTDPI", c.dpi);
        ASSERT_EQ(openJob(), 0);
        const std::optional<NetPageResult> page = m_comm.lastPage();
        ASSERT_TRUE(page.has_value());
        // Compared with the type's own ==; the message prints every field so that a mismatch shows
        // which one.
        EXPECT_TRUE(*page == c.want)
            << page->pixelsPerLine << "x" << page->lines << " " << page->bytesPerLine << " bytes, "
            << page->bitsPerPixel << " bits, " << page->dpi << " dpi (file " << page->fileDpi
            << "), decoded " << page->decodedWidth << "x" << page->decodedHeight
            << (page->enlarged ? ", enlarged" : "") << (page->dozezo ? ", Dozezo" : "");
        // The data handed out must be exactly bytesPerLine times lines.
        EXPECT_EQ(readAll().size(), static_cast<std::size_t>(c.want.bytesPerLine) * c.want.lines);
        EXPECT_EQ(m_options.GetIntOption("CURRENTDPI"), c.dpi);
        // Ends the job so that the next case runs the tool again on its own page.
        m_comm.closeDevice();
    }
}

// A classic network scanner takes no commands (the scan tool does the whole
// job): each one answers "not supported", and no reply is made up.
TEST(NetCommCommands, ClassicCommandsAnswerWithoutTraffic)
{
    // A fresh transport with no command set.
    NetComm comm;
    for (int id : {CMD_ABORT, CMD_STATUS, CMD_PROPERTIES, CMD_LOCK, CMD_START, CMD_UNLOCK, CMD_WAKE,
                   CMD_SCAN_PARAMS, CMD_CUSTOM_SIZES}) {
        SCOPED_TRACE(id);
        CResponse reply;
        // Each command id answers TR_NOT_SUPPORTED and leaves the reply with zero bytes of data.
        EXPECT_EQ(comm.writeCommand(id, &reply), TR_NOT_SUPPORTED);
        int len = -1;
        reply.getData(&len);
        EXPECT_EQ(len, 0) << "no reply header";
    }
    EXPECT_EQ(comm.writeCommand(CMD_START, nullptr), TR_NOT_SUPPORTED);
    // A null command is refused and leaves none set.
    EXPECT_EQ(comm.setCommand(nullptr), TR_MISSING_ARGUMENT);
    EXPECT_EQ(comm.getCommand(), nullptr);

    // A 40-character address is cut to its first 31 characters.
    comm.setIPAddress("192.0.2.123:80801234567890123456789");
    EXPECT_EQ(strlen(comm.getIPAddress()), 31u);
}

// Page files that declare more than the scan asked for or more than they can
// hold fail the page before anything that size is allocated, and leave
// nothing behind.
TEST_F(ScanJob, PagesLargerThanTheScanOrTheirFileAreRefused)
{
    // Every case ends in TR_READ_ERROR with no page result, an image size of 0, no job directory
    // and nothing in TEMPDIRECTORY: resolutions far from the asked one, sizes no sheet reaches,
    // files shorter than their header declares, oversized or short Dozezo bands, and bands of two
    // widths.
    std::string huge = "P5\n# page scanned at res 300\n65536 32768\n255\n";
    huge += std::string(10, 'x');  // the 56-byte header of a 2 GiB page
    std::string thin = pxm("P5", 300, 3000, 4000, true, Bytes(20, 7), false);  // 20 bytes of 12 MB
    std::string wideBand = flatChunk(8, 8);
    // Bytes 4 to 11 are the height and width words; the size word stays, so the file still holds
    // all the data it declares.
    wideBand.replace(4, 8, std::string("\x00\x00\x2A\xAA\x00\x01\x00\x00", 8));  // 65536 x 10922
    std::string shortBand = flatChunk(8, 8);
    // The size word still matches the few data bytes, which are far too few for the size now
    // declared.
    shortBand.replace(4, 8, std::string("\x00\x00\x03\xE8\x00\x00\x03\xE8", 8));  // 1000 x 1000
    struct Case {
        const char *name;
        std::string page;
        const char *conf;
        int depth, dpi;
    };
    const Case cases[] = {
        {"1 dpi page at 1200 dpi", pxm("P5", 1, 40, 40, true, ramp(1600), true), "", 1, 1200},
        {"page far above the asked resolution", pxm("P5", 2400, 40, 40, true, ramp(1600), true), "",
         1, 300},
        {"header beyond any sheet", huge, "", 1, 300},
        {"colour header beyond any sheet", pxm("P6", 300, 5100, 9000, true, Bytes(30, 1), false),
         "", 2, 300},
        {"file cannot hold the page", thin, "", 1, 300},
        {"bitmap beyond any sheet", pxm("P4", 300, 6000, 6000, false, Bytes(30, 0), false), "", 0,
         300},
        {"Dozezo band beyond any sheet", wideBand, "FAMILYID=14\n", 1, 1200},
        {"Dozezo band longer than its data", shortBand, "FAMILYID=14\n", 1, 1200},
        {"Dozezo bands of two widths", flatChunk(16, 8) + flatChunk(8, 8), "FAMILYID=14\n", 1,
         1200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(m_fixture + "/scan.pxm", c.page);
        writeFile(m_fixture + "/scan.conf", c.conf);
        m_options.SetIntOption("COLORDEPTH", c.depth);
        m_options.SetIntOption("CURRENTDPI", c.dpi);
        EXPECT_EQ(openJob(), TR_READ_ERROR);
        EXPECT_FALSE(m_comm.lastPage().has_value());
        EXPECT_EQ(m_comm.getImageSize(), 0u);
        EXPECT_EQ(m_comm.getWorkDirectory(), "");
        EXPECT_EQ(workDirCount(), 0);
    }

    // Within the bounds: a page at a quarter of the asked resolution, a
    // Letter page at 600 dpi that compresses well, and a page scanned above
    // the asked resolution are taken.
    const struct {
        std::string page;
        int dpi, width;
    } good[] = {
        {pxm("P5", 150, 8, 4, true, ramp(32), true), 600, 32},
        {pxm("P5", 600, 5100, 6600, true, Bytes(5100 * 6600, 255), true), 600, 5100},
        {pxm("P5", 300, 8, 4, true, ramp(32), true), 150, 8},
    };
    for (const auto &g : good) {
        SCOPED_TRACE(g.width);
        writeFile(m_fixture + "/scan.pxm", g.page);
        // The description is emptied so that the Dozezo family from the refused cases does not
        // apply here.
        writeFile(m_fixture + "/scan.conf", "");
        m_options.SetIntOption("COLORDEPTH", 1);
        m_options.SetIntOption("CURRENTDPI", g.dpi);
        ASSERT_EQ(openJob(), 0);
        ASSERT_TRUE(m_comm.lastPage().has_value());
        EXPECT_EQ(m_comm.lastPage()->pixelsPerLine, g.width);
        // Closing between pages ends each job so that the next start runs the tool again.
        m_comm.closeDevice();
    }
}
