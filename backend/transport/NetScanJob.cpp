// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Jobs of the outside scan tool: its argument vector, the job's private work
// directory and page files, starting a job, moving on to the next page and
// ending the job.
#include "backend/transport/NetComm.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

#include "backend/command/ICommand.h"
#include "backend/config/ConfigReader.h"
#include "backend/config/ScannerModel.h"
#include "backend/config/USBNetworkQuorProfileMaker.h"
#include "backend/transport/ToolRunner.h"
#include "backend/config/OptionKeys.h"

namespace {

// An empty path is false without calling stat; any entry stat finds, a directory included, counts.
bool fileExists(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

}  // namespace

// Splits on spaces and tabs only, with no quoting, and runs of blanks collapse. For example, "tool
// -v" gives "tool" and "-v", and a blank string gives no words.
std::vector<std::string> NetComm::splitProgram(const std::string &binary)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : binary) {
        if (c == ' ' || c == '\t') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// The program words from BINARY come first and the flags after them. An empty result means no
// usable command: no model, an empty BINARY, or text over the limits below.
std::vector<std::string> NetComm::buildScanArguments(ConfigReader *model,
                                                     const ScanSettings &settings,
                                                     const std::string &pagePath,
                                                     const std::string &ip, bool quor,
                                                     const std::string &jsonProfile)
{
    std::vector<std::string> argv;
    if (model == nullptr)
        return argv;
    const char *binaryText = model->GetStringOption(key::BINARY);
    const std::string binary = binaryText != nullptr ? binaryText : "";
    argv = splitProgram(binary);
    if (argv.empty())
        return argv;
    const ScanSettings &s = settings;
    const std::string &user = s.userName;
    const std::string &profile = s.profileName;

    const int depth = s.colorDepth;
    const int dpi = s.dpi;
    const int boxKind = model->model().boxKind();
    // Uses the same resolution and depth test as isDozezoPage, without the family check, to pick
    // compression 6 and type 4 over 2 and 3.
    const bool dozezo = dpi >= 1200 && depth != 0;
    // When boxKind is nonzero, brightness, and contrast where it is sent, are raised by 3. For
    // example, brightness 5 is sent as 8.
    const int boost = boxKind != 0 ? 3 : 0;
    auto num = [](const char *flag, int value) {
        return std::string(flag) + std::to_string(value);
    };

    std::vector<std::string> args = {
        "--filename=" + pagePath,
        "--ip-address=" + ip,
        "--interface=any",
        "--user-name=" + user,
        "--profile-name=" + profile,
        num("--content-type=", s.contentType),
        num("--resolution=", dpi),
        num("--mode=", depth),
        num("--original-size=", model->model().networkSizeCode(s.originalSize)),
        num("--orientation=", s.orientation),
        num("--bkgremoval=", s.backgroundRemoval),
        num("--mirrorimage=", s.mirrorImage),
        num("--negativeimage=", s.negativeImage),
        num("--scan-both-sides=", s.duplex),
        num("--brightness=", s.brightness + boost),
        num("--colordropout=", s.colorDropout),
        num("--colordropoutthreshold=", s.colorDropoutThreshold),
        num("--compression=", dozezo ? 6 : 2),
    };
    // --debug is always sent once: before --type without quor, or just before the JSON profile
    // with it.
    if (!quor)
        args.push_back("--debug");
    args.push_back(num("--type=", dozezo ? 4 : 3));
    args.push_back("--text-mode=0");
    if (depth != 0)
        args.push_back(num("--contrast=", s.contrast + boost));
    args.push_back(num("--documentsource=", model->model().networkSourceCode(s.documentSource)));
    args.push_back(num("--sharpness=", s.sharpness));
    args.push_back(num("--start-now=", s.scanNow));
    if (quor) {
        args.push_back("--debug");
        args.push_back("--json-profile=" + jsonProfile);
    }

    // The tool has always been given at most this much text (the quotes
    // around the profile name and the JSON profile included).
    std::size_t argText = args.size() - 1 + 2 + (quor ? 2 : 0);
    for (const std::string &a : args)
        argText += a.size();
    const std::size_t argLimit = quor ? 2999 : 599;
    const std::size_t commandLimit = quor ? 3049 : 1055;
    // The command limit also counts BINARY's text and one space. Crossing either limit gives an
    // empty vector, which startJob reports.
    if (argText > argLimit || binary.size() + 1 + argText > commandLimit)
        return std::vector<std::string>();
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

const ScanSettings &NetComm::jobSettings() const
{
    return m_settings;
}

bool NetComm::isMultiPage()
{
    // Without options, a job is single-page.
    if (m_options == nullptr)
        return false;
    const ScanSettings &s = jobSettings();
    // Multi-page when both sides are scanned, when source is 1, or when the size maps to network
    // code 15.
    return s.duplex == 1 || s.source == 1 ||
           m_options->model().networkSizeCode(s.originalSize) == 15;
}

// Counter 0 gives "<dir>/<profile>scan.pxm" and counter 2 gives "<dir>/<profile>scan.pxm.2", with
// the profile name taken as it stands.
std::string NetComm::pagePath(int counter) const
{
    std::string path = m_workDir + "/" + jobSettings().profileName + "scan.pxm";
    if (counter > 0)
        path += "." + std::to_string(counter);
    return path;
}

int NetComm::ensureWorkDirectory()
{
    // Any earlier work directory is removed first, so each job starts in a fresh one.
    if (!m_workDir.empty()) {
        ToolRunner::removeTree(m_workDir);
        m_workDir.clear();
    }
    const char *baseText = m_options->GetStringOption(key::TEMPDIRECTORY);
    std::string base = baseText != nullptr && baseText[0] != '\0' ? baseText : "/tmp";
    // Trailing slashes are trimmed, but "/" itself is kept.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    // Create the base (and its parents) when it is missing, private to us.
    struct stat st;
    if (stat(base.c_str(), &st) != 0) {
        // Walks every prefix: "/var/a/b" creates "/var", "/var/a" and then "/var/a/b", and an
        // existing one is passed over. Starting at 1 skips the empty prefix before a leading
        // slash.
        for (std::size_t at = 1; at <= base.size(); ++at) {
            if (at == base.size() || base[at] == '/') {
                const std::string part = base.substr(0, at);
                if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                    log_error(CLOG_PREFIX "[ERROR] command failed", CLOG_ARGS);
                    return 1;
                }
            }
        }
    }
    std::string templ = base + "/tessel-XXXXXX";
    // mkdtemp writes the generated name into its argument, so it needs a writable, NUL-ended copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        log_error(CLOG_PREFIX "[ERROR] command failed", CLOG_ARGS);
        return 1;
    }
    m_workDir = buf.data();
    chmod(m_workDir.c_str(), 0700);
    return 0;
}

int NetComm::removeDir()
{
    // With no directory there is nothing to remove, which counts as success.
    if (m_workDir.empty())
        return 0;
    int rc = ToolRunner::removeTree(m_workDir);
    // The name is cleared even when removal fails, so later calls do not try it again.
    m_workDir.clear();
    return rc == 0 ? 0 : 1;
}

void NetComm::endJob()
{
    closePageFile();
    if (removeDir() != 0)
        log_debug(CLOG_PREFIX "[ERROR] failed to remove temp dir's", CLOG_ARGS);
    // Resets the counter and the feeder flag, so the next job starts at page 0.
    m_pageCounter = 0;
    m_feederEmptied = false;
}

int NetComm::scan()
{
    return startJob(false);
}
int NetComm::scanQuor()
{
    return startJob(true);
}

std::string NetComm::quorProfile()
{
    std::string profile;
    char *text = nullptr;
    USBNetworkQuorProfileMaker maker;
    maker.MakeProfile(m_options, jobSettings(), true, &text);
    // Frees the maker's text on every path; a null text leaves the profile empty.
    const std::unique_ptr<char, decltype(&free)> owned(text, &free);  // the maker mallocs it
    if (text != nullptr)
        profile = text;
    // The tool reads the profile as one argument; the maker's final
    // newline is not part of it.
    while (!profile.empty() && (profile.back() == '\n' || profile.back() == '\r'))
        profile.pop_back();
    log_debug(CLOG_PREFIX "Profile:%s", CLOG_ARGS, profile.c_str());
    return profile;
}

int NetComm::startJob(bool quor)
{
    log_debug(CLOG_PREFIX CLOG_METHOD_START, CLOG_ARGS);
    if (m_options == nullptr) {
        log_debug(CLOG_PREFIX "[ERROR] config reader is null", CLOG_ARGS);
        // m_toolStarted stays 0 for every failure before the tool is launched.
        m_toolStarted = 0;
        return TR_OPEN_FAILED;
    }
    releaseImage();
    m_page.reset();
    m_pageCounter = 0;
    // The tool is told the scanner's address, and nothing else through it.
    if (!isPlainIPv4(m_ipAddress)) {
        log_error(CLOG_PREFIX "[ERROR] scanner address is not a plain IPv4 address", CLOG_ARGS);
        m_toolStarted = 0;
        endJob();
        return TR_OPEN_FAILED;
    }
    if (ensureWorkDirectory() != 0)
        return TR_OPEN_FAILED;
    // The first page is always counter 0. A multi-page job moves the counter to 1, so the next
    // file looked for is "scan.pxm.1".
    m_currentPage = pagePath(0);
    if (isMultiPage())
        ++m_pageCounter;

    const std::string profile = quor ? quorProfile() : std::string();
    std::vector<std::string> argv =
        buildScanArguments(m_options, jobSettings(), m_currentPage, m_ipAddress, quor, profile);
    if (argv.empty()) {
        log_error(CLOG_PREFIX "[ERROR] no usable scan command (BINARY missing or too long)",
                  CLOG_ARGS);
        endJob();
        return TR_OPEN_FAILED;
    }
    std::string joined;
    // The joined text skips the program word and is used only for the log.
    for (std::size_t i = 1; i < argv.size(); ++i)
        joined += (i > 1 ? " " : "") + argv[i];
    log_debug(CLOG_PREFIX "scaning now using %s", CLOG_ARGS, argv[0].c_str());
    log_debug(CLOG_PREFIX "cScanCmd , launching imgfetch %s", CLOG_ARGS, joined.c_str());
    m_toolStarted = 1;

    // A cancel seen by the runner is told apart from a failing tool, though both end the job with
    // TR_OPEN_FAILED.
    int status = ToolRunner::run(argv, nullptr, 0, m_cancelWatch);
    if (status == ToolRunner::kCancelled) {
        log_debug(CLOG_PREFIX "scan tool stopped: the scan is being cancelled", CLOG_ARGS);
        endJob();
        return TR_OPEN_FAILED;
    }
    if (status != 0) {
        log_error(CLOG_PREFIX "[ERROR] failed scanning using network", CLOG_ARGS);
        endJob();
        return TR_OPEN_FAILED;
    }
    // The tool's first page is decoded at once, so the image is ready when startJob returns.
    int rc = decodePage(m_currentPage.c_str());
    if (rc != TR_SUCCESS) {
        endJob();
        return rc;
    }
    // With no next file the job is over: the counter goes back to 0, m_feederEmptied marks a spent
    // multi-page job, and the work directory goes. For example, a two-sided scan that wrote only
    // "scan.pxm" ends here.
    if ((quor || isMultiPage()) && !fileExists(pagePath(m_pageCounter))) {
        log_debug(CLOG_PREFIX "There is no other file present.Resetting conuter to 0", CLOG_ARGS);
        m_pageCounter = 0;
        m_feederEmptied = isMultiPage();
        removeDir();
    }
    log_debug(CLOG_PREFIX CLOG_METHOD_END "%d", CLOG_ARGS, 0);
    return TR_SUCCESS;
}

// Decodes a page file from any path and records it as the current page.
int NetComm::decodePageFile(const std::string &path)
{
    if (m_options == nullptr)
        return TR_OPEN_FAILED;
    releaseImage();
    m_currentPage = path;
    return decodePage(path.c_str());
}

int NetComm::decodePage(const char *path)
{
    // postProcess reads m_pageFile, and it is closed whatever the outcome.
    m_pageFile = fopen(path, "rb");
    if (m_pageFile == nullptr) {
        log_error(CLOG_PREFIX "[ERROR] failed to open image file", CLOG_ARGS);
        return TR_OPEN_FAILED;
    }
    log_debug(CLOG_PREFIX "performing post processing...", CLOG_ARGS);
    int rc = postProcess();
    closePageFile();
    if (rc != 0) {
        // A page the scan cannot have produced (malformed, or larger than the
        // scan or its own file): the scan ends with an I/O error.
        log_error(CLOG_PREFIX "[ERROR] post process failed", CLOG_ARGS);
        // A failed page leaves no image, and the scan sees TR_READ_ERROR.
        releaseImage();
        return TR_READ_ERROR;
    }
    log_debug(CLOG_PREFIX "ret is successfull", CLOG_ARGS);
    log_debug(CLOG_PREFIX "closing file now", CLOG_ARGS);
    return TR_SUCCESS;
}

int NetComm::nextPage()
{
    // The counter names the page to decode now. After a multi-page start it is 1: this call
    // decodes "scan.pxm.1", moves the counter to 2 and looks for "scan.pxm.2".
    const int n = m_pageCounter;
    log_debug(CLOG_PREFIX "scanning is both sides or scan source is ADF for Multiple Pages...",
              CLOG_ARGS);
    releaseImage();
    m_page.reset();
    m_currentPage = pagePath(n);
    if (isMultiPage()) {
        m_pageCounter = n + 1;
        log_debug(CLOG_PREFIX "incrementing counter to: %d", CLOG_ARGS, m_pageCounter);
    }
    // When the counter did not move, the next path equals the current one. postProcess unlinks
    // that file, so the check below finds no next page and the job ends.
    m_nextPage = pagePath(m_pageCounter);
    // A missing current page ends the job as an open failure.
    if (!fileExists(m_currentPage)) {
        log_debug(CLOG_PREFIX "failed to stat image file", CLOG_ARGS);
        endJob();
        return TR_OPEN_FAILED;
    }
    const int rc = decodePage(m_currentPage.c_str());
    if (rc != TR_SUCCESS) {
        log_debug(CLOG_PREFIX "[ERROR] reading image file failed", CLOG_ARGS);
        endJob();
        return rc;
    }
    // Clears the same state as startJob when the tool wrote no further page.
    if (!fileExists(m_nextPage)) {
        m_pageCounter = 0;
        m_feederEmptied = isMultiPage();
        removeDir();
    }
    return TR_SUCCESS;
}
