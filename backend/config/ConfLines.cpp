// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/config/ConfLines.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace conflines {

FILE *OpenRegular(const char *path, CLogger &log)
{
    if (path == nullptr)
        return nullptr;
    // Non-blocking: opening a FIFO for reading would wait for a writer.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        log.log_debug(CLOG_PREFIX "cannot open %s: %s", CLOG_ARGS, path, strerror(errno));
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        log.log_error(CLOG_PREFIX "[ERROR] %s is not a regular file: skipped", CLOG_ARGS, path);
        close(fd);
        return nullptr;
    }
    // O_NONBLOCK is cleared once the file is known to be regular, so stdio reads block normally.
    // If F_GETFL fails, the flag simply stays set.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *file = fdopen(fd, "r");
    // No FILE owns the descriptor when fdopen fails, so it is closed here.
    if (file == nullptr)
        close(fd);
    return file;
}

std::vector<std::string> ReadLines(FILE *file, CLogger &log)
{
    std::vector<std::string> lines;
    // 4097 bytes lets fgets return a line of exactly 4095 characters together with its newline in
    // one call.
    char buf[kMaxLine + 2];  // line, newline, terminator
    int lineNo = 0;
    while (fgets(buf, sizeof buf, file)) {
        ++lineNo;
        // The test runs after the line past the limit has been read, so exactly kMaxLines lines
        // are kept.
        if (lines.size() >= kMaxLines) {
            log.log_error(CLOG_PREFIX "[ERROR] more than %zu lines: the rest is ignored", CLOG_ARGS,
                          kMaxLines);
            break;
        }
        std::size_t len = strlen(buf);
        // A final line without a newline at end of file counts as complete. A 5000-character line
        // fills the buffer without a newline, so the rest is consumed and the whole line is
        // dropped.
        const bool complete = (len > 0 && buf[len - 1] == '\n') || feof(file);
        if (!complete) {
            // Overlong: drop the rest of it and the line itself.
            int c;
            while ((c = fgetc(file)) != EOF && c != '\n') {
            }
            log.log_debug(CLOG_PREFIX "line %d longer than %zu characters ignored", CLOG_ARGS,
                          lineNo, kMaxLine);
            continue;
        }
        // Trimming the end also removes the newline and any carriage return.
        while (len > 0 && isspace(static_cast<unsigned char>(buf[len - 1])))
            buf[--len] = '\0';
        const char *start = buf;
        while (*start && isspace(static_cast<unsigned char>(*start)))
            ++start;
        // "#" starts a comment only as the first non-blank character, so "a=1 # x" keeps its tail.
        if (*start == '\0' || *start == '#')
            continue;
        lines.emplace_back(start);
    }
    return lines;
}

// "key==value=" gives {"key","value"} and an empty string gives {}. The pos <= size test lets the
// last piece be taken, and pos = size + 1 ends the loop.
std::vector<std::string> SplitAtEquals(const std::string &line)
{
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    while (pos <= line.size()) {
        std::size_t next = line.find('=', pos);
        if (next == std::string::npos)
            next = line.size();
        if (next > pos)
            pieces.emplace_back(line.substr(pos, next - pos));
        pos = next + 1;
    }
    return pieces;
}

}  // namespace conflines
