// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef BACKEND_IMAGE_SCANRECORDDATAMGR_H
#define BACKEND_IMAGE_SCANRECORDDATAMGR_H

#include <deque>
#include <string>

// Page cache of USB feeder jobs read ahead in full: each page goes into a
// file of its own ("data.1", "data.2", ...) and is handed out oldest first.
//
// The files live in a private directory (mode 0700) created on first use
// under $TMPDIR or /tmp, and are created with O_EXCL|O_NOFOLLOW, mode 0600:
// scanned pages are private and the names must not be predictable targets.
// setBasePath() chooses another parent directory for that private one.
//
// Each USB transport owns one: the pages of one scanner's job are never
// seen by another handle.
class ScanRecordDataMgr {
public:
    ScanRecordDataMgr();
    virtual ~ScanRecordDataMgr();
    ScanRecordDataMgr(const ScanRecordDataMgr &) = delete;
    ScanRecordDataMgr &operator=(const ScanRecordDataMgr &) = delete;

    void setBasePath(const std::string &path);
    int putPageFragment(const unsigned char *bytes, int length);
    int endPage();
    // Closes and deletes the page being written, if any (a job that broke
    // off inside a page); 1 when a page was dropped.
    int discardOpenPage();
    int getTotalPages() const { return static_cast<int>(m_pages.size()); }
    int takePage(unsigned char **bytes, unsigned *length);
    void clearPages();

    // The private directory in use ("" before the first page).
    const std::string &pageDirectory() const { return m_dir; }

private:
    bool ensureDirectory();
    void removeDirectoryIfIdle();

    std::string m_base;
    std::string m_dir;
    int m_pageNumber;  // pages created and not yet taken
    int m_lastName;    // number in the name of the newest page file
    int m_fd;
    std::deque<std::string> m_pages;
};

// Progress display of a feeder job being read ahead: an outside program is
// started with the path of a data file to which one line per finished page
// is appended ("1", "2", ...), then two "[END]" lines. One per USB
// transport, like the page cache.
class ScanReadStatusDisplayMgr {
public:
    ScanReadStatusDisplayMgr();
    virtual ~ScanReadStatusDisplayMgr();
    ScanReadStatusDisplayMgr(const ScanReadStatusDisplayMgr &) = delete;
    ScanReadStatusDisplayMgr &operator=(const ScanReadStatusDisplayMgr &) = delete;

    void setBasePath(const std::string &path) { m_base = path; }
    void setProgressWindowAppCommand(const std::string &command) { m_command = command; }
    int start();
    int update(const std::string &text);
    int stop();

    bool isStarted() const { return m_started; }
    const std::string &dataFilePath() const { return m_dataFile; }

private:
    void removeFiles();

    std::string m_base;
    std::string m_command;
    std::string m_dataFile;
    std::string m_dir;
    int m_fd;
    bool m_started;
};

#endif
