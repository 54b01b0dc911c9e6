// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/image/ScanRecordDataMgr.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// TMPDIR is used only when it is an absolute path. An unset, empty or relative value falls back to
// /tmp.
std::string defaultTempDir()
{
    const char *t = getenv("TMPDIR");
    if (t && *t == '/')
        return t;
    return "/tmp";
}

// mkdtemp under 'parent'; "" on failure.
std::string makePrivateDir(const std::string &parent, const char *prefix)
{
    // mkdtemp needs a writable, NUL-terminated buffer: it replaces the six X's in place and
    // creates the directory with mode 0700.
    std::string templ = parent + "/" + prefix + "XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return "";
    return std::string(buf.data());
}

// Retries on EINTR and continues after short writes. A zero or failed write returns false, with an
// unknown part of the bytes already written.
bool writeAll(int fd, const unsigned char *bytes, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// ------------------------------------------------------------ page cache

ScanRecordDataMgr::ScanRecordDataMgr() : m_pageNumber(0), m_lastName(0), m_fd(-1) {}

ScanRecordDataMgr::~ScanRecordDataMgr()
{
    if (m_fd >= 0)
        close(m_fd);
    clearPages();
}

// The queued pages are deleted from the old place. The directory is dropped only when no page is
// open, so a page being written keeps its old directory.
void ScanRecordDataMgr::setBasePath(const std::string &path)
{
    clearPages();
    m_base = path;
    if (m_fd < 0)
        removeDirectoryIfIdle();
}

// The directory is created once, on first need, and reused until removeDirectoryIfIdle drops it.
bool ScanRecordDataMgr::ensureDirectory()
{
    if (!m_dir.empty())
        return true;
    m_dir = makePrivateDir(m_base.empty() ? defaultTempDir() : m_base, "tessel-pages.");
    return !m_dir.empty();
}

// Only with no page queued and none open. The counters are reset, so the next directory's names
// begin again at data.1.
void ScanRecordDataMgr::removeDirectoryIfIdle()
{
    if (!m_dir.empty() && m_pages.empty() && m_fd < 0) {
        rmdir(m_dir.c_str());
        m_dir.clear();
        m_pageNumber = 0;
        m_lastName = 0;
    }
}

// The first call for a page opens its file and queues it; later calls append to it. A call with
// length 0 only opens the page and returns 1. A null buffer or negative length returns 0, though
// the page is still opened.
int ScanRecordDataMgr::putPageFragment(const unsigned char *bytes, int length)
{
    if (m_fd < 0) {
        if (!ensureDirectory())
            return 0;
        // Names keep counting up while pages are taken, so that a new page
        // never lands in the file of a page still queued.
        std::string path = m_dir + "/data." + std::to_string(++m_lastName);
        // O_EXCL makes the open fail on an existing name instead of reusing it.
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return 0;
        m_fd = fd;
        m_pages.push_back(path);
        ++m_pageNumber;
    }
    if (length <= 0 || !bytes)
        return length == 0 ? 1 : 0;
    return writeAll(m_fd, bytes, static_cast<size_t>(length)) ? 1 : 0;
}

// The page stays queued for takePage. When close fails, 0 is returned and m_fd is kept.
int ScanRecordDataMgr::endPage()
{
    if (m_fd < 0)
        return 0;
    if (close(m_fd) != 0)
        return 0;
    m_fd = -1;
    return 1;
}

// The open page is always the newest entry, since putPageFragment pushes it at the back.
int ScanRecordDataMgr::discardOpenPage()
{
    if (m_fd < 0)
        return 0;
    close(m_fd);
    m_fd = -1;
    if (!m_pages.empty()) {
        unlink(m_pages.back().c_str());
        m_pages.pop_back();
        --m_pageNumber;
    }
    removeDirectoryIfIdle();
    return 1;
}

// Hands out the oldest page. It reads the whole file into a malloc'ed block, deletes the file, and
// only then removes the page from the queue. Any failure returns 0 with the page still first in
// the queue and the block freed, so a later call can try again.
int ScanRecordDataMgr::takePage(unsigned char **bytes, unsigned *length)
{
    if (!bytes || !length || m_pages.empty())
        return 0;
    const std::string path = m_pages.front();
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // The size limit keeps the length within int and unsigned range. A failed seek back to the
    // start is treated like a bad size.
    off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0 || size > 0x7FFFFFFF || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return 0;
    }
    // Handed out; the caller frees it.
    std::unique_ptr<unsigned char, decltype(&free)> owned(
        static_cast<unsigned char *>(malloc(size > 0 ? size : 1)), &free);
    // An empty page still gets a one-byte block, so a null block here means only that malloc
    // failed.
    unsigned char *block = owned.get();
    if (!block) {
        close(fd);
        return 0;
    }
    off_t done = 0;
    // Short reads are continued until the whole file is in. A zero read (end of file) or an error
    // other than EINTR stops the loop early.
    while (done < size) {
        ssize_t n = read(fd, block + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    close(fd);
    // A short read or a file that cannot be deleted leaves the page queued, so the same bytes are
    // never both handed out and left on disk.
    if (done != size || unlink(path.c_str()) != 0)
        return 0;
    m_pages.pop_front();
    --m_pageNumber;
    *bytes = owned.release();
    *length = static_cast<unsigned>(size);
    removeDirectoryIfIdle();
    return 1;
}

// ENOENT counts as removed. The first other unlink failure stops the loop, leaving that page and
// all later ones queued, and the directory is then kept.
void ScanRecordDataMgr::clearPages()
{
    while (!m_pages.empty()) {
        if (unlink(m_pages.front().c_str()) != 0 && errno != ENOENT)
            break;
        m_pages.pop_front();
    }
    removeDirectoryIfIdle();
}

// ------------------------------------------------------ progress display

ScanReadStatusDisplayMgr::ScanReadStatusDisplayMgr() : m_fd(-1), m_started(false) {}

ScanReadStatusDisplayMgr::~ScanReadStatusDisplayMgr()
{
    if (m_fd >= 0)
        close(m_fd);
}

// Clears both paths after trying to delete them, even when the unlink or rmdir failed.
void ScanReadStatusDisplayMgr::removeFiles()
{
    if (!m_dataFile.empty())
        unlink(m_dataFile.c_str());
    if (!m_dir.empty())
        rmdir(m_dir.c_str());
    m_dataFile.clear();
    m_dir.clear();
}

// Needs DISPLAY set and a non-empty command. For example, "viewer --small" becomes argv {"viewer",
// "--small", "<dir>/.tmp.display.<seconds>"}.
int ScanReadStatusDisplayMgr::start()
{
    if (m_started)
        return 0;
    const char *display = getenv("DISPLAY");
    if (!display || !*display || m_command.empty())
        return 0;

    // The program and its own arguments, split on blanks (no shell), then
    // the data file path.
    std::vector<std::string> args;
    std::istringstream words(m_command);
    for (std::string w; words >> w;)
        args.push_back(w);
    if (args.empty())
        return 0;

    // A data file from an earlier run is closed and removed before a new directory is made.
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
        removeFiles();
    }
    m_dir = makePrivateDir(m_base.empty() ? defaultTempDir() : m_base, "tessel-display.");
    if (m_dir.empty())
        return 0;
    m_dataFile = m_dir + "/.tmp.display." + std::to_string(static_cast<long long>(time(nullptr)));
    m_fd = open(m_dataFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        removeFiles();
        return 0;
    }
    args.push_back(m_dataFile);
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    // Run it in the background without leaving a zombie in the front end:
    // an intermediate child starts the program and exits at once.
    pid_t child = fork();
    // Fork failure returns with the data file left open.
    if (child < 0)
        return 0;
    if (child == 0) {
        pid_t grandchild = fork();
        if (grandchild == 0) {
            // setsid puts the program in its own session, away from the front end's terminal.
            setsid();
            execvp(argv[0], argv.data());
            _exit(127);
        }
        // The intermediate child's exit status reports only whether the second fork worked, not
        // whether execvp did.
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    // Reaping the intermediate child here is what keeps it from lingering as a zombie.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        m_started = true;
    return 0;
}

// Appends text plus a newline. Returns 0 until start has succeeded.
int ScanReadStatusDisplayMgr::update(const std::string &text)
{
    if (!m_started || m_fd < 0)
        return 0;
    std::string line = text + "\n";
    return writeAll(m_fd, reinterpret_cast<const unsigned char *>(line.data()), line.size()) ? 1
                                                                                             : 0;
}

// If the first "[END]" cannot be written, nothing is closed or removed. Returns 1 only when the
// data file was deleted.
int ScanReadStatusDisplayMgr::stop()
{
    if (!update("[END]"))
        return 0;
    update("[END]");
    m_started = false;
    if (close(m_fd) != 0)
        return 0;
    m_fd = -1;
    const bool removed = unlink(m_dataFile.c_str()) == 0;
    if (!m_dir.empty())
        rmdir(m_dir.c_str());
    m_dataFile.clear();
    m_dir.clear();
    return removed ? 1 : 0;
}
