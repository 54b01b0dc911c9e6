// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/log/Logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "filter/log/LogSettings.h"

namespace {

// Reads the whole file in binary mode. A file that cannot be opened gives an empty string.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string &path, const std::string &text)
{
    // trunc, so that no old content lingers past the new text.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool exists(const std::string &path)
{
    // lstat rather than stat: a symbolic link is seen as existing, not followed, even when its
    // target is gone.
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Lines of a log with the time stamps removed; each stamp must be well formed.
std::vector<std::string> logLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    std::string line;
    // The stamp is [hh:mm:ss:mmm], two digits for each time part and three for milliseconds,
    // anchored at the start of the line.
    const std::regex stamp(R"(^\[\d\d:\d\d:\d\d:\d\d\d\])");
    while (std::getline(in, line)) {
        std::smatch match;
        // A line without a stamp fails the test; match.length() is then 0, so the whole line is
        // kept for the later comparison.
        EXPECT_TRUE(std::regex_search(line, match, stamp)) << line;
        lines.push_back(line.substr(match.length()));
    }
    return lines;
}

// Gives each test a private marker file and log directory.
class LoggingTest : public ::testing::Test {
protected:
    // Each test gets a new mkdtemp directory that holds the marker path and a logs directory.
    // TMPDIR points at logs, so the expected log file is logs/CommandFileFilter, and the shared
    // indentation counter starts at 0.
    void SetUp() override
    {
        char pattern[] = "/tmp/loggertest.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        marker_ = dir_ + "/startlog";
        logDir_ = dir_ + "/logs";
        ASSERT_EQ(mkdir(logDir_.c_str(), 0700), 0);
        // The old instance is dropped before the marker path is changed, so nothing from an
        // earlier test's initialize carries over.
        LogSettings::deleteInstance();
        LogSettings::setStartLogPath(marker_);
        const char *tmp = std::getenv("TMPDIR");
        hadTmp_ = tmp != nullptr;
        if (hadTmp_) {
            savedTmp_ = tmp;
        }
        // The previous TMPDIR was saved just above, so that TearDown can restore it or remove it.
        setenv("TMPDIR", logDir_.c_str(), 1);
        Logger::m_indentation = 0;
    }

    void TearDown() override
    {
        // Undoes SetUp: the settings are dropped, the marker path goes back to /tmp/startlog,
        // TMPDIR is restored or removed, and the whole directory is deleted.
        LogSettings::deleteInstance();
        LogSettings::setStartLogPath("/tmp/startlog");
        if (hadTmp_) {
            setenv("TMPDIR", savedTmp_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        Logger::m_indentation = 0;
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // The log file is named after the module passed to initialize and lives in TMPDIR.
    std::string logFile() const { return logDir_ + "/CommandFileFilter"; }

    std::string dir_;
    std::string marker_;
    std::string logDir_;
    bool hadTmp_ = false;
    std::string savedTmp_;
};

TEST_F(LoggingTest, WithoutMarkerNothingIsWrittenAnywhere)
{
    testing::internal::CaptureStderr();
    // With no marker file, initialize must leave logging off: nothing goes to standard error, no
    // log file appears and no marker is created.
    LogSettings::initialize(true, "CommandFileFilter", "");
    {
        Logger logger("CommandFileFilter", "main");
        logger.Log("value %d", 5);
        unsigned char bytes[] = {1, 2};
        logger.LogData(bytes, 2);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(LogSettings::instance(), nullptr);
    EXPECT_FALSE(LogSettings::instance()->isLogEnabled());
    EXPECT_FALSE(exists(logFile()));
    EXPECT_FALSE(exists(marker_));
}

TEST_F(LoggingTest, MarkerEnablesLoggingAndRegistersTheModule)
{
    // An empty marker file is enough to turn logging on.
    writeFile(marker_, "");
    // TMPDIR without a trailing slash still names a directory.
    testing::internal::CaptureStderr();
    LogSettings::initialize(true, "CommandFileFilter", "");
    // With logging on, initialize announces the log path on standard error once, ending in a
    // newline.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "CommandFileFilter Logfile Path : " + logFile() + "\n");
    ASSERT_NE(LogSettings::instance(), nullptr);
    EXPECT_TRUE(LogSettings::instance()->isLogEnabled());
    EXPECT_EQ(LogSettings::instance()->getLogFilePath(), logFile());
    // The module is registered in the marker as name=path, with no line break after a sole entry.
    EXPECT_EQ(readFile(marker_), "CommandFileFilter=" + logFile());

    {
        Logger logger("CommandFileFilter", "main");
    }
    // A Logger that logs nothing still writes an entry line when it is built and an exit line when
    // it is destroyed.
    EXPECT_EQ(logLines(logFile()), (std::vector<std::string>{"<+CommandFileFilter:main+>",
                                                             "<-CommandFileFilter:main>"}));

    // The log holds what a user may not want others to read.
    struct stat info;
    ASSERT_EQ(stat(logFile().c_str(), &info), 0);
    // Only the owner may read or write the log, so the mode bits are 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A second initialise keeps the first settings.
    LogSettings *first = LogSettings::instance();
    // A different module and directory, yet the same instance comes back: the second call changes
    // nothing.
    LogSettings::initialize(true, "Other", "/nowhere/");
    EXPECT_EQ(LogSettings::instance(), first);
}

TEST_F(LoggingTest, MarkerWithAnEntryForTheModuleIsLeftUnchanged)
{
    // The entries end in CRLF and the module already has one, so the marker must come out
    // unchanged byte for byte, trailing CRLF included.
    const std::string content = "Alpha=/a/Alpha\r\nCommandFileFilter=/elsewhere/x\r\n";
    writeFile(marker_, content);
    testing::internal::CaptureStderr();
    // The directory given ends in a slash, and the log path is that directory followed by the
    // module name.
    LogSettings::initialize(true, "CommandFileFilter", dir_ + "/");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile(marker_), content);
    // The log goes to the directory given, not to the registry's path.
    EXPECT_EQ(LogSettings::instance()->getLogFilePath(), dir_ + "/CommandFileFilter");
}

TEST_F(LoggingTest, MarkerEntriesOfOtherModulesAreKeptInKeyOrder)
{
    // Blank lines and lines without '=' are dropped, and text after a second '=' is dropped.
    // Entries are rewritten sorted by key and joined by CRLF, with no separator after the last
    // one.
    writeFile(marker_, "Zeta=/z/Zeta\r\n\r\nno separator here\r\nAlpha=/a/Alpha=ignored");
    testing::internal::CaptureStderr();
    LogSettings::initialize(true, "CommandFileFilter", "");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile(marker_),
              "Alpha=/a/Alpha\r\nCommandFileFilter=" + logFile() + "\r\nZeta=/z/Zeta");
}

TEST_F(LoggingTest, DisabledByTheCallerEvenWithMarker)
{
    writeFile(marker_, "");
    testing::internal::CaptureStderr();
    // Passing false wins over an existing marker, and no log file appears.
    LogSettings::initialize(false, "CommandFileFilter", "");
    testing::internal::GetCapturedStderr();
    {
        Logger logger("CommandFileFilter", "main");
    }
    EXPECT_FALSE(exists(logFile()));
}

TEST_F(LoggingTest, NestedLoggersIndentByDepth)
{
    writeFile(marker_, "");
    testing::internal::CaptureStderr();
    LogSettings::initialize(true, "CommandFileFilter", "");
    testing::internal::GetCapturedStderr();
    {
        // Each live Logger adds one space to lines written while it exists. A message sits one
        // level deeper than its logger's entry line, and the counter is back to 0 once all three
        // are gone.
        Logger outer("A", "one");
        {
            Logger middle("B", "two");
            {
                Logger inner("C", "three");
                inner.Log("count=%d name=%s", 42, "tray");
            }
        }
        outer.Log("%s", "back");
    }
    EXPECT_EQ(logLines(logFile()), (std::vector<std::string>{
                                       "<+A:one+>",
                                       " <+B:two+>",
                                       "  <+C:three+>",
                                       "   count=42 name=tray",
                                       "  <-C:three>",
                                       " <-B:two>",
                                       " back",
                                       "<-A:one>",
                                   }));
    EXPECT_EQ(Logger::m_indentation, 0);
}

TEST_F(LoggingTest, LogReturnWritesTheExitLineOnce)
{
    writeFile(marker_, "");
    testing::internal::CaptureStderr();
    LogSettings::initialize(true, "CommandFileFilter", "");
    testing::internal::GetCapturedStderr();
    {
        Logger logger("CommandFileFilter", "main()...latest one");
        // LogReturn called twice, followed by the destructor, still yields a single exit line and
        // leaves the indentation at 0. The name's punctuation passes through unchanged.
        logger.LogReturn();
        logger.LogReturn();
    }
    EXPECT_EQ(logLines(logFile()),
              (std::vector<std::string>{"<+CommandFileFilter:main()...latest one+>",
                                        "<-CommandFileFilter:main()...latest one>"}));
    EXPECT_EQ(Logger::m_indentation, 0);
}

TEST_F(LoggingTest, LoggersAfterReleaseWriteNothing)
{
    writeFile(marker_, "");
    testing::internal::CaptureStderr();
    LogSettings::initialize(true, "CommandFileFilter", "");
    testing::internal::GetCapturedStderr();
    // After deleteInstance, instance() is null. A Logger built then must neither create a file nor
    // fall back to standard error.
    LogSettings::deleteInstance();
    EXPECT_EQ(LogSettings::instance(), nullptr);
    testing::internal::CaptureStderr();
    {
        Logger logger("X", "y");
        logger.Log("z");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(exists(logFile()));
}

TEST_F(LoggingTest, LogDataDumpsBytesBetweenBracketLines)
{
    writeFile(marker_, "");
    testing::internal::CaptureStderr();
    LogSettings::initialize(true, "CommandFileFilter", "");
    testing::internal::GetCapturedStderr();
    {
        Logger logger("M", "f");
        unsigned char bytes[] = {0xA5, 0x00, 0x06, 0xff};
        // Only the count passed is dumped: 3 of the 4 bytes, each as 0x and two lower-case hex
        // digits followed by a comma, then dumped N bytes. A zero count still gives the bracket
        // lines and <>dumped 0 bytes, one level deeper than the logger.
        logger.LogData(bytes, 3);
        logger.LogData(bytes, 0);
    }
    EXPECT_EQ(logLines(logFile()), (std::vector<std::string>{
                                       "<+M:f+>",
                                       " <+Dumping Data+>",
                                       " <0xa5,0x00,0x06,>dumped 3 bytes",
                                       " <-Dumping Data>",
                                       " <+Dumping Data+>",
                                       " <>dumped 0 bytes",
                                       " <-Dumping Data>",
                                       "<-M:f>",
                                   }));
}

TEST_F(LoggingTest, FormatLogIndentationLimits)
{
    writeFile(marker_, "");
    testing::internal::CaptureStderr();
    LogSettings::initialize(true, "CommandFileFilter", "");
    testing::internal::GetCapturedStderr();
    LogSettings *settings = LogSettings::instance();
    Logger logger("M", "f");
    const std::regex stamp(R"(^\[\d\d:\d\d:\d\d:\d\d\d\])");
    struct Case {
        int depth;
        int kind;
        std::string expected;
    } cases[] = {
        {-3, 0, " text\n"},
        {0, 1, "<+text+>\n"},
        {2, 2, "  <-text>\n"},
        {250, 0, std::string(100, ' ') + "text\n"},
    };
    for (const Case &c : cases) {
        // formatLog is called directly with a forced depth. A negative depth still gives one
        // space, 0 gives none, and 250 is capped at 100 spaces. Kind 0 writes plain text, 1 wraps
        // it in <+ +>, and 2 in <- >.
        Logger::m_indentation = c.depth;
        std::string line = logger.formatLog(settings, "text", c.kind);
        std::smatch match;
        ASSERT_TRUE(std::regex_search(line, match, stamp)) << line;
        EXPECT_EQ(line.substr(match.length()), c.expected) << c.depth;
    }
    // This test's one Logger is still alive; 1 is the count it left when it was built, so its
    // destructor brings the counter back to 0 as the other tests expect.
    Logger::m_indentation = 1;
}

TEST_F(LoggingTest, LogFileIsNeverWrittenThroughALink)
{
    writeFile(marker_, "");
    const std::string target = dir_ + "/victim";
    writeFile(target, "keep");
    // The log path is a symbolic link to another file before initialize, and that target must
    // still read keep afterwards.
    ASSERT_EQ(symlink(target.c_str(), logFile().c_str()), 0);
    testing::internal::CaptureStderr();
    LogSettings::initialize(true, "CommandFileFilter", "");
    {
        Logger logger("CommandFileFilter", "main");
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile(target), "keep");
    // The lines that could not go to the file go to standard error instead.
    EXPECT_NE(err.find("<+CommandFileFilter:main+>\n"), std::string::npos) << err;
    EXPECT_NE(err.find("<-CommandFileFilter:main>\n"), std::string::npos) << err;
}

TEST_F(LoggingTest, MarkerThatIsALinkDoesNotEnableLoggingNorGetWritten)
{
    const std::string target = dir_ + "/realmarker";
    writeFile(target, "");
    // A marker that is a symbolic link, even one to an empty file, must not turn logging on, and
    // nothing may be written through it.
    ASSERT_EQ(symlink(target.c_str(), marker_.c_str()), 0);
    testing::internal::CaptureStderr();
    LogSettings::initialize(true, "CommandFileFilter", "");
    {
        Logger logger("CommandFileFilter", "main");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(LogSettings::instance()->isLogEnabled());
    EXPECT_EQ(readFile(target), "");
    EXPECT_FALSE(exists(logFile()));
}

// Runs work in a child process and reports whether it finished by itself; a
// child still blocked after a generous bound is killed. Only a hang makes
// this false, so the bound measures nothing.
bool finishesInChild(const std::function<void()> &work)
{
    // stdio buffers are flushed before fork, so output buffered in the parent is not written a
    // second time by the child.
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        work();
        // _exit skips atexit handlers and stdio flushing, which the child shares with the parent's
        // test framework. A work function that calls _exit with a non-zero code reports failure.
        _exit(0);
    }
    if (child < 0) {
        return false;
    }
    int status = 0;
    // Polls 600 times at 50 ms, about 30 seconds, before giving up on the child.
    for (int i = 0; i < 600; ++i) {
        if (waitpid(child, &status, WNOHANG) == child) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        usleep(50000);
    }
    // A child still running is killed and then reaped, so no zombie is left behind.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
}

// What may stand at the marker's or the log's place instead of the filter
// user's own plain file.
enum class Stranger { Fifo, HardLink, OtherOwner };

// Puts a stranger at path; a hard link goes to victim, which keeps its text.
void placeStranger(Stranger kind, const std::string &path, const std::string &victim)
{
    // The FIFO is made with mode 0666. A hard link makes path a second name of victim, so any
    // write through path would show in victim. OtherOwner writes a file and hands it to user and
    // group 65534, which needs root.
    switch (kind) {
    case Stranger::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); break;
    case Stranger::HardLink: ASSERT_EQ(link(victim.c_str(), path.c_str()), 0); break;
    case Stranger::OtherOwner:
        writeFile(path, "Other=/x/Other");
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        break;
    }
}

const char *strangerName(Stranger kind)
{
    // A label for SCOPED_TRACE, so that a failure names the case.
    return kind == Stranger::Fifo       ? "FIFO"
           : kind == Stranger::HardLink ? "hard link"
                                        : "other owner";
}

TEST_F(LoggingTest, MarkerThatIsNotTheFiltersOwnPlainFileIsLeftAlone)
{
    // For each kind, the marker's place holds something other than a plain file of the test's own
    // with one link. Logging must stay off, and neither the victim nor the marker may change.
    for (Stranger kind : {Stranger::Fifo, Stranger::HardLink, Stranger::OtherOwner}) {
        SCOPED_TRACE(strangerName(kind));
        if (kind == Stranger::OtherOwner && geteuid() != 0) {
            continue;  // only root can give a file away
        }
        const std::string victim = dir_ + "/victim";
        writeFile(victim, "Alpha=/a/Alpha");
        placeStranger(kind, marker_, victim);
        // A FIFO with no writer would block a plain open for good.
        EXPECT_TRUE(finishesInChild([] {
            testing::internal::CaptureStderr();
            LogSettings::initialize(true, "CommandFileFilter", "");
            {
                Logger logger("CommandFileFilter", "main");
            }
            testing::internal::GetCapturedStderr();
            // The lambda runs in the child, so it reports through its exit status: 3 when logging
            // came on, 0 otherwise.
            if (LogSettings::instance()->isLogEnabled()) {
                _exit(3);
            }
        }));
        EXPECT_EQ(readFile(victim), "Alpha=/a/Alpha");
        if (kind == Stranger::OtherOwner) {
            EXPECT_EQ(readFile(marker_), "Other=/x/Other");
        }
        EXPECT_FALSE(exists(logFile()));
        // Marker and victim are removed so that the next kind starts from an empty slot.
        ASSERT_EQ(unlink(marker_.c_str()), 0);
        ASSERT_EQ(unlink(victim.c_str()), 0);
    }
}

TEST_F(LoggingTest, LogThatIsNotTheFiltersOwnPlainFileIsNotWritten)
{
    for (Stranger kind : {Stranger::Fifo, Stranger::HardLink, Stranger::OtherOwner}) {
        SCOPED_TRACE(strangerName(kind));
        if (kind == Stranger::OtherOwner && geteuid() != 0) {
            continue;
        }
        // Here the marker is a plain file of the test's own that already names the log path, so
        // logging turns on and only the log's place holds the odd object.
        writeFile(marker_, "CommandFileFilter=" + logFile());
        const std::string victim = dir_ + "/victim";
        writeFile(victim, "keep");
        placeStranger(kind, logFile(), victim);
        EXPECT_TRUE(finishesInChild([] {
            testing::internal::CaptureStderr();
            LogSettings::initialize(true, "CommandFileFilter", "");
            {
                Logger logger("CommandFileFilter", "main");
                logger.Log("%s", "a message");
            }
            std::string err = testing::internal::GetCapturedStderr();
            // The lines went to standard error instead.
            if (!LogSettings::instance()->isLogEnabled() ||
                err.find("a message") == std::string::npos) {
                // Exit 3 when logging stayed off or the message never reached standard error.
                _exit(3);
            }
        }));
        EXPECT_EQ(readFile(victim), "keep");
        if (kind == Stranger::OtherOwner) {
            EXPECT_EQ(readFile(logFile()), "Other=/x/Other");
        }
        // All three names are removed so that the next kind starts fresh.
        ASSERT_EQ(unlink(logFile().c_str()), 0);
        ASSERT_EQ(unlink(victim.c_str()), 0);
        ASSERT_EQ(unlink(marker_.c_str()), 0);
    }
}

TEST_F(LoggingTest, OwnMarkerIsRewrittenOnlyAfterItPassedTheChecks)
{
    // A marker of the filter's own, with one link, gains the module's entry.
    writeFile(marker_, "Alpha=/a/Alpha");
    testing::internal::CaptureStderr();
    LogSettings::initialize(true, "CommandFileFilter", "");
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(LogSettings::instance()->isLogEnabled());
    // A marker of the test's own with a single link gains the module's entry after the existing
    // one, joined by CRLF.
    EXPECT_EQ(readFile(marker_), "Alpha=/a/Alpha\r\nCommandFileFilter=" + logFile());
}

TEST(LogSettingsTest, TmpDirPathAlwaysEndsInSlash)
{
    const char *saved = std::getenv("TMPDIR");
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // the setenv calls below.
    std::string savedValue = saved != nullptr ? saved : "";
    struct Case {
        const char *value;
        std::string expected;
    } cases[] = {
        {nullptr, "/tmp/"}, {"/var/spool/tmp", "/var/spool/tmp/"}, {"/var/tmp/", "/var/tmp/"}};
    for (const Case &c : cases) {
        if (c.value == nullptr) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", c.value, 1);
        }
        // An unset TMPDIR gives /tmp/. A value gets exactly one slash added when it lacks one and
        // is kept as it is when it already ends in one.
        EXPECT_EQ(LogSettings::getCUPSTmpDirPath(), c.expected);
    }
    if (saved != nullptr) {
        setenv("TMPDIR", savedValue.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

TEST_F(LoggingTest, RegistryStreamsRoundTrip)
{
    writeFile(marker_, "");
    testing::internal::CaptureStderr();
    LogSettings::initialize(true, "CommandFileFilter", "");
    testing::internal::GetCapturedStderr();
    LogSettings *settings = LogSettings::instance();

    const std::string registry = dir_ + "/registry";
    writeFile(registry, "B=/b\r\nA=/a=x\r\n\r\njunk\r\n");
    std::fstream in(registry, std::ios::in);
    // initStartLog parses the stream by the same rules as the marker, so A maps to /a, the blank
    // line is dropped, and junk, which has no '=', has no entry.
    ASSERT_TRUE(settings->initStartLog(in));
    EXPECT_EQ(settings->getLogFilePath("A"), "/a");
    EXPECT_EQ(settings->getLogFilePath("B"), "/b");
    EXPECT_EQ(settings->getLogFilePath("junk"), "");
    EXPECT_TRUE(settings->putLogFilePath("B", "/b2"));
    // The buffer lists the entries sorted by key and joined by CRLF, with no trailing separator,
    // and shows B's updated path.
    EXPECT_EQ(settings->getOutputBuffer(), "A=/a\r\nB=/b2");

    std::fstream out(registry, std::ios::out | std::ios::trunc);
    // The write reports true while the registry still has entries to write.
    EXPECT_TRUE(settings->updateStartLogFile(out));
    out.close();
    EXPECT_EQ(readFile(registry), "A=/a\r\nB=/b2");
    // The registry is emptied by the write; a second write has nothing to say.
    std::fstream again(registry, std::ios::out | std::ios::app);
    EXPECT_FALSE(settings->updateStartLogFile(again));
}

}  // namespace

TEST_F(LoggingTest, StandardErrorFallbackCannotCarryACupsMessage)
{
    // The log file cannot be opened (a directory stands in its place): lines
    // go to standard error, which CUPS reads as filter messages.
    writeFile(marker_, "");
    testing::internal::CaptureStderr();
    LogSettings::initialize(true, "CommandFileFilter", "");
    testing::internal::GetCapturedStderr();
    // A directory made at the log path after initialize makes the file impossible to open once the
    // Logger writes.
    ASSERT_EQ(mkdir(logFile().c_str(), 0700), 0);
    testing::internal::CaptureStderr();
    {
        Logger logger("NPAParser", "parse");
        // The message embeds a newline and a carriage return. On standard error each must appear
        // as '?', so the message stays on one line and PPD: never starts a line of its own.
        logger.Log("Value =%s", "Tray\nPPD: DefaultOptTray2=True\r");
    }
    const std::string err = testing::internal::GetCapturedStderr();
    std::istringstream lines(err);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_NE(line.rfind("PPD:", 0), 0u) << "a printer text started a line: " << line;
        EXPECT_EQ(line.find('\r'), std::string::npos);
    }
    EXPECT_EQ(count, 3) << err;  // entry, message, exit
    EXPECT_NE(err.find("Tray?PPD: DefaultOptTray2=True?"), std::string::npos) << err;
}
