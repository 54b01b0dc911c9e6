// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "backend/config/FlatFileReader.h"
#include "backend/config/SaneConfReader.h"

namespace {

// A private temporary directory for the files of one test.
class TempDir {
public:
    // mkdtemp replaces the six X's of the writable template in place and creates the directory;
    // the path is kept only when that succeeds.
    TempDir()
    {
        char tmpl[] = "/tmp/tessel-test-conf-XXXXXX";
        const char *d = mkdtemp(tmpl);
        if (d)
            m_path = d;
    }
    // Removes every file written through write() before the directory, because rmdir only removes
    // an empty directory; anything else created inside it, such as the FIFO below, must be
    // unlinked by the test itself.
    ~TempDir()
    {
        for (const std::string &f : m_files)
            unlink(f.c_str());
        rmdir(m_path.c_str());
    }
    // Binary mode keeps the line endings exactly as given. The temporary ofstream is flushed and
    // closed at the end of the statement, so the file is complete before its path is returned.
    // Writing the same name again truncates it, and the set records the path only once.
    std::string write(const std::string &name, const std::string &text)
    {
        std::string path = m_path + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        m_files.insert(path);
        return path;
    }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
    // Every path handed out by write(), for the destructor to unlink.
    std::set<std::string> m_files;
};

// Only a section header decides how the lines below it are read, so the same text 8.5 is an
// integer 8 under [INTEGERS] and a double under [DOUBLES]. Blank lines, comments and whitespace
// around headers and lines are skipped.
TEST(FlatFileReader, SectionsDecideTheTypeOfEachSetting)
{
    TempDir dir;
    const std::string path = dir.write("model.cfg",
                                       "COMMANDVERSION=500\n"  // before any section: ignored
                                       "# comment\n"
                                       "   [INTEGERS]   \n"
                                       "COMMANDVERSION=402\n"
                                       "\t BOXKIND=1 \t\n"
                                       "\n"
                                       "A=1==B=2=C\n"  // pairs; "C" has no partner
                                       "FAMILYID=8.5\n"
                                       "[DOUBLES]\n"
                                       "FLATBEDWIDTHLIMIT=8.5\n"
                                       "[STRINGS]\n"
                                       "TEMPDIRECTORY=/tmp/scans\n"
                                       "BINARY=/usr/bin/tool --flag");  // no final newline
    FlatFileReader store;
    // LoadConfig reports 1 for a file it read and 0 otherwise.
    ASSERT_EQ(store.LoadConfig(path.c_str()), 1);
    EXPECT_EQ(store.GetIntOption("COMMANDVERSION"), 402);
    EXPECT_EQ(store.GetIntOption("BOXKIND"), 1);
    EXPECT_EQ(store.GetIntOption("A"), 1);
    EXPECT_EQ(store.GetIntOption("B"), 2);
    // An unpaired trailing piece is not stored, and an absent key reads as 0.
    EXPECT_EQ(store.GetIntOption("C"), 0);
    // Under [INTEGERS], 8.5 keeps only its integer part, 8.
    EXPECT_EQ(store.GetIntOption("FAMILYID"), 8);
    EXPECT_DOUBLE_EQ(store.GetDoubleOption("FLATBEDWIDTHLIMIT"), 8.5);
    EXPECT_STREQ(store.GetStringOption("TEMPDIRECTORY"), "/tmp/scans");
    EXPECT_STREQ(store.GetStringOption("BINARY"), "/usr/bin/tool --flag");
}

// A value that cannot be parsed, overflows or is nan is not stored, so an earlier good value of
// the same key survives. An overlong line is dropped whole, and its tail is not taken as a line of
// its own.
TEST(FlatFileReader, MalformedValuesAndOverlongLinesAreSkipped)
{
    TempDir dir;
    // 8 + 5000 = 5008 characters before the newline.
    const std::string longLine = "LONGKEY=" + std::string(5000, '7') + "\n";
    const std::string path = dir.write("bad.cfg",
                                       "[INTEGERS]\n"
                                       "ENABLE_NPA=1\n"
                                       "ENABLE_NPA=yes\n"  // keeps 1
                                       "BIG=99999999999999999999\n" +
                                           longLine +
                                           "AFTERLONG=5\n"
                                           "[DOUBLES]\n"
                                           "ADFWIDTHLIMIT=wide\n"
                                           "ADFHEIGHTLIMIT=nan\n"
                                           "FLATBEDHEIGHTLIMIT=11.69\n");
    FlatFileReader store;
    ASSERT_EQ(store.LoadConfig(path.c_str()), 1);
    EXPECT_EQ(store.GetIntOption("ENABLE_NPA"), 1);
    EXPECT_EQ(store.GetIntOption("BIG"), 0);
    EXPECT_EQ(store.GetIntOption("LONGKEY"), 0);
    EXPECT_EQ(store.GetIntOption("AFTERLONG"), 5);  // the line after the long one is read
    EXPECT_DOUBLE_EQ(store.GetDoubleOption("ADFWIDTHLIMIT"), 0.0);
    EXPECT_DOUBLE_EQ(store.GetDoubleOption("ADFHEIGHTLIMIT"), 0.0);
    EXPECT_DOUBLE_EQ(store.GetDoubleOption("FLATBEDHEIGHTLIMIT"), 11.69);
}

TEST(FlatFileReader, MissingOrUnreadableFileFails)
{
    TempDir dir;
    FlatFileReader store;
    EXPECT_EQ(store.LoadConfig((dir.path() + "/absent.cfg").c_str()), 0);
    // A directory is rejected like a missing file, and so is a null path.
    EXPECT_EQ(store.LoadConfig(dir.path().c_str()), 0);  // a directory
    EXPECT_EQ(store.LoadConfig(nullptr), 0);
}

// Model files are the administrator's, but a mistake in one must neither
// hang nor kill a front end: only regular files are read, and values the
// backend cannot work with make that model unusable, with a log line.
TEST(FlatFileReader, OnlyRegularFilesWithUsableValuesAreTaken)
{
    TempDir dir;
    // Each case appends a second section to this base, so a key repeated there replaces the base
    // value and decides whether the model loads.
    const std::string good = "[INTEGERS]\nCOMMANDVERSION=401\nCURRENTDPI=300\nCOLORDEPTH=2\n"
                             "[DOUBLES]\nFLATBEDWIDTHLIMIT=8.5\n[STRINGS]\nUSERNAME=scan\n";
    const struct {
        const char *what;
        std::string text;
        int loaded;
    } cases[] = {
        {"usable", good, 1},
        {"resolution 2147483647", good + "[INTEGERS]\nCURRENTDPI=2147483647\n", 0},
        {"resolution 0", good + "[INTEGERS]\nCURRENTDPI=0\n", 0},
        {"colour depth 99", good + "[INTEGERS]\nCOLORDEPTH=99\n", 0},
        {"colour depth -1", good + "[INTEGERS]\nCOLORDEPTH=-1\n", 0},
        {"command set 999", good + "[INTEGERS]\nCOMMANDVERSION=999\n", 0},
        {"flatbed of 1e9 inches", good + "[DOUBLES]\nFLATBEDHEIGHTLIMIT=1e9\n", 0},
        {"negative corner", good + "[DOUBLES]\nCURRENTBRX=-5\n", 0},
        {"user name of 50 bytes", good + "[STRINGS]\nUSERNAME=" + std::string(50, 'u') + "\n", 0},
        {"largest values", good + "[INTEGERS]\nCURRENTDPI=1200\n[DOUBLES]\nADFHEIGHTLIMIT=17\n", 1},
    };
    // Every case rewrites the same model.cfg and uses a fresh store, so no values carry over from
    // one case to the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write("model.cfg", c.text);
        FlatFileReader store;
        EXPECT_EQ(c.loaded, store.LoadConfig(path.c_str()));
    }

    // A FIFO (nobody writes to it: opening it for reading would wait for
    // ever) and a character device are skipped at once.
    const std::string fifo = dir.path() + "/fifo.cfg";
    // TempDir does not track the FIFO, so it is unlinked below before the destructor's rmdir.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    FlatFileReader store;
    EXPECT_EQ(0, store.LoadConfig(fifo.c_str()));
    // /dev/zero is a character device that would never reach end of file.
    EXPECT_EQ(0, store.LoadConfig("/dev/zero"));
    SaneConfReader conf;
    EXPECT_EQ(0, conf.LoadConf(fifo.c_str()));
    unlink(fifo.c_str());
}

// Lines with a missing field, a malformed ID or an ID over 16 bits are dropped. Underscores in the
// model name become spaces, and a duplicate vendor and product pair is still listed, but lookups
// stop at the first match.
TEST(SaneConfReader, ModelLinesAndSettings)
{
    TempDir dir;
    const std::string path =
        dir.write("tessel.conf",
                  "# models\n"
                  "usb 0x1234 0x5678 /opt/models/x.cfg Model_X 1\n"
                  "usb 0x1234 0x0001 /opt/models/y.cfg Model_Y\n"     // no Quor flag: 0
                  "usb 0x1234 0x0002 /opt/models/z.cfg\n"             // four fields: ignored
                  "usb 12zz 0x0003 /opt/models/w.cfg Model_W 0\n"     // malformed ID: ignored
                  "usb 0x1ffff 0x0004 /opt/models/v.cfg Model_V 0\n"  // beyond 16 bits: ignored
                  "usb 0x1234 0x5678 /opt/models/dup.cfg Dup 0\n"     // first match wins
                  "  DISCOVER_USB_FLAG=1  \n"
                  "DISCOVER_NET_FLAG=0=1\n"  // last piece wins
                  "VENDOR_NAMES=Name:12\n");
    SaneConfReader conf;
    ASSERT_EQ(conf.LoadConf(path.c_str()), 1);
    // Model_X, Model_Y and the Dup line; the other three usb lines were rejected.
    ASSERT_EQ(conf.Scanners().size(), 3u);
    const ScannerInfo &x = conf.Scanners()[0];
    EXPECT_EQ(x.vid, 0x1234);
    EXPECT_EQ(x.pid, 0x5678);
    EXPECT_EQ(x.model, "Model X");
    EXPECT_EQ(x.quor, 1);
    EXPECT_EQ(conf.isFound(0x1234, 0x5678), 1);
    EXPECT_STREQ(conf.GetFeatureFile(0x1234, 0x5678), "/opt/models/x.cfg");
    EXPECT_EQ(conf.GetQuorDevice(0x1234, 0x5678), 1);
    EXPECT_EQ(conf.GetQuorDevice(0x1234, 0x0001), 0);
    EXPECT_EQ(conf.isFound(0x1234, 0x0002), 0);
    EXPECT_EQ(conf.GetFeatureFile(0x1234, 0x0002), nullptr);
    // The pair is matched in order, so swapped IDs are not found.
    EXPECT_EQ(conf.isFound(0x5678, 0x1234), 0);

    EXPECT_STREQ(conf.getConfigValue("DISCOVER_USB_FLAG"), "1");
    // With several '=' the last piece is the value: "0=1" gives "1".
    EXPECT_STREQ(conf.getConfigValue("DISCOVER_NET_FLAG"), "1");
    EXPECT_EQ(conf.getConfigValue("SHOW_PSEUDO_NETWORK_FLAG"), nullptr);
    // VENDOR_NAMES splits at its last colon: "Name:12" gives "Name" and OEM byte 12.
    EXPECT_EQ(conf.GetManufacturer(), "Name");
    EXPECT_EQ(conf.GetOemByte(), 12);
}

// "A:B:7" shows the split is at the last colon. An empty, non-numeric or out-of-range OEM part
// gives -1. Without VENDOR_NAMES, the manufacturer follows the file name regardless of letter
// case, and any other name gives the whole list.
TEST(SaneConfReader, ManufacturerAndOemByte)
{
    struct Case {
        const char *file;
        const char *line;
        const char *manufacturer;
        int oem;
    } cases[] = {
        {"tessel.conf", "VENDOR_NAMES=Name:\n", "Name", -1},
        {"tessel.conf", "VENDOR_NAMES=A:B:7\n", "A:B", 7},
        {"tessel.conf", "VENDOR_NAMES=Name:x1\n", "Name", -1},   // not a number
        {"tessel.conf", "VENDOR_NAMES=Name:300\n", "Name", -1},  // not a byte
        {"norVALE_1_0_0.conf", "DISCOVER_USB_FLAG=1\n", "Norvale", -1},
        {"kest.conf", "DISCOVER_USB_FLAG=1\n", "Kest", -1},
        {"tessel.conf", "DISCOVER_USB_FLAG=1\n", "Norvale,Kest,Tessel", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.line);
        // A new directory per case lets each case choose its own file name.
        TempDir dir;
        SaneConfReader conf;
        ASSERT_EQ(conf.LoadConf(dir.write(c.file, c.line).c_str()), 1);
        EXPECT_EQ(conf.GetManufacturer(), c.manufacturer);
        EXPECT_EQ(conf.GetOemByte(), c.oem);
    }

    SaneConfReader conf;
    // The 38-character name is cut to its first 31 characters.
    conf.PushManufacturer("A-very-long-list,of,manufacturer,names");
    EXPECT_EQ(conf.GetManufacturer(),
              std::string("A-very-long-list,of,manufacturer,names").substr(0, 31));
}

TEST(SaneConfReader, UnreadableFileAndOverlongLines)
{
    TempDir dir;
    SaneConfReader conf;
    EXPECT_EQ(conf.LoadConf((dir.path() + "/none.conf").c_str()), 0);
    // A failed load leaves the reader usable, as the successful load below shows.
    EXPECT_EQ(conf.LoadConf(dir.path().c_str()), 0);

    // The model line is over 6000 characters, so it is dropped and 0x1/0x2 is not found, while the
    // short line after it is still parsed.
    const std::string longModel = "usb 0x1 0x2 /f " + std::string(6000, 'M') + " 0\n";
    const std::string path = dir.write("long.conf", longModel + "usb 0x1 0x3 /g Short 0\n");
    ASSERT_EQ(conf.LoadConf(path.c_str()), 1);
    EXPECT_EQ(conf.isFound(0x1, 0x2), 0);
    EXPECT_STREQ(conf.GetFeatureFile(0x1, 0x3), "/g");
}

// The shipped sample configuration lists one model per command set, and each
// model's feature file names that command set.
TEST(SampleConfiguration, EveryModelHasAMatchingFeatureFile)
{
    // TESSEL_SOURCE_DIR must be defined for the build. The template's feature file paths begin
    // with the unexpanded model directory placeholder, which is stripped off so the files are read
    // from the data directory.
    const std::string data = std::string(TESSEL_SOURCE_DIR) + "/backend/config/data";
    SaneConfReader conf;
    ASSERT_EQ(conf.LoadConf((data + "/tessel.conf.in").c_str()), 1);
    EXPECT_EQ(conf.GetManufacturer(), "Norvale");
    std::set<int> commandSets;
    for (const ScannerInfo &s : conf.Scanners()) {
        SCOPED_TRACE(s.model);
        const std::string prefix = "@TESSEL_MODEL_DIR@/";
        ASSERT_EQ(s.featureFile.compare(0, prefix.size(), prefix), 0);
        FlatFileReader store;
        ASSERT_EQ(store.LoadConfig((data + "/" + s.featureFile.substr(prefix.size())).c_str()), 1);
        const int version = store.GetIntOption("COMMANDVERSION");
        commandSets.insert(version);
        // The Quor flag must be exactly 1 for command set 600 and 0 for all others.
        EXPECT_EQ(s.quor, version == 600 ? 1 : 0);
        EXPECT_GT(store.GetDoubleOption("FLATBEDWIDTHLIMIT"), 0.0);
    }
    // The set also rules out two models sharing one command set.
    EXPECT_EQ(commandSets, (std::set<int>{326, 401, 402, 500, 600}));
}

}  // namespace
