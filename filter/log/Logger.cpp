// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/log/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

#include "filter/log/LogFile.h"
#include "filter/log/LogSettings.h"

// Call depth shared by every Logger in the process. Each live Logger adds one until its exit line
// is written.
int Logger::m_indentation = 0;

namespace {

// Opens the log for appending. The log lives in a shared directory under a
// well-known name, so it is created private to this user and refused when it
// is anything but this user's own plain file.
int openLogFile(const std::string &path)
{
    // Each line opens and closes the file, and O_APPEND puts every write at the current end of the
    // file.
    return LogFile::open(path, O_WRONLY | O_APPEND | O_CREAT, LogFile::OWNER_SELF);
}

void writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    // Loops over partial writes. A failing write other than an interrupt drops the rest of the
    // line without any report.
    while (done < text.size()) {
        ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        done += static_cast<size_t>(put);
    }
}

}  // namespace

Logger::Logger(std::string module, std::string function)
    : moduleName(std::move(module)), functionName(std::move(function)), returned(false)
{
    // The entry line is written before the depth rises, so it sits at the caller's indentation and
    // the lines inside it one space deeper.
    writeLog(moduleName + ":" + functionName, LOG_ENTRY);
    ++m_indentation;
}

Logger::~Logger()
{
    // LogReturn may already have written the exit line and lowered the depth; this keeps it to one
    // exit per Logger.
    if (!returned) {
        --m_indentation;
        writeLog(moduleName + ":" + functionName, LOG_EXIT);
    }
}

void Logger::LogReturn()
{
    if (returned) {
        return;
    }
    returned = true;
    --m_indentation;
    writeLog(moduleName + ":" + functionName, LOG_EXIT);
}

void Logger::Log(const char *format, ...)
{
    LogSettings *settings = LogSettings::instance();
    if (settings == nullptr || !settings->isLogEnabled() || format == nullptr) {
        return;
    }
    try {
        va_list args;
        va_start(args, format);
        va_list copy;
        va_copy(copy, args);
        // The first vsnprintf only measures, and it works on a copy because it uses up its
        // va_list. A format error (negative result) logs nothing.
        int needed = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (needed < 0) {
            va_end(args);
            return;
        }
        // Holds one extra byte for the terminator vsnprintf writes; the string is then built from
        // exactly needed characters.
        std::vector<char> text(static_cast<size_t>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        va_end(args);
        writeLog(std::string(text.data(), static_cast<size_t>(needed)), LOG_MESSAGE);
    } catch (...) {
    }
}

void Logger::LogData(unsigned char *bytes, int count)
{
    LogSettings *settings = LogSettings::instance();
    if (settings == nullptr || !settings->isLogEnabled()) {
        return;
    }
    try {
        writeLog("Dumping Data", LOG_ENTRY);
        std::string body = "<";
        if (bytes != nullptr) {
            char hex[8];
            // Each byte takes five characters plus a terminator, which fits hex[8]. Bytes 0x01 and
            // 0xAB give "<0x01,0xab,>dumped 2 bytes". A null pointer, or a count of zero or less,
            // leaves "<>" with the count still printed.
            for (int i = 0; i < count; ++i) {
                std::snprintf(hex, sizeof(hex), "0x%02x,", bytes[i]);
                body += hex;
            }
        }
        char tail[48];
        std::snprintf(tail, sizeof(tail), ">dumped %d bytes", count);
        body += tail;
        writeLog(body, LOG_MESSAGE);
        writeLog("Dumping Data", LOG_EXIT);
    } catch (...) {
    }
}

void Logger::writeLog(std::string text, int kind)
{
    try {
        LogSettings *settings = LogSettings::instance();
        if (settings == nullptr || !settings->isLogEnabled()) {
            return;
        }
        // An empty log path drops the line altogether, without the standard error fallback.
        std::string path = settings->getLogFilePath();
        if (path.empty()) {
            return;
        }
        std::string line = formatLog(settings, text, kind);
        int fd = openLogFile(path);
        if (fd < 0) {
            // CUPS reads the filter's standard error as commands: printer
            // text in a log line must not be able to start a line of its own.
            for (size_t i = 0; i + 1 < line.size(); ++i) {
                unsigned char c = static_cast<unsigned char>(line[i]);
                if (c < 0x20 || c == 0x7F)
                    line[i] = '?';
            }
            // formatLog always ends the line with "\n", so the loop above stops before it; this
            // covers a last character that is not a newline. For example, "a\nERROR: x\n" goes out
            // as "a?ERROR: x\n".
            if (!line.empty() && line.back() != '\n') {
                unsigned char c = static_cast<unsigned char>(line.back());
                if (c < 0x20 || c == 0x7F)
                    line.back() = '?';
            }
            std::fputs(line.c_str(), stderr);
            return;
        }
        writeAll(fd, line);
        ::close(fd);
    } catch (...) {
    }
}

std::string Logger::formatLog(LogSettings *settings, std::string text, int kind)
{
    std::string line;
    int maxIndent = 100;
    if (settings != nullptr) {
        maxIndent = settings->getMaxIndentation();
        if (settings->logTime()) {
            struct timeval now;
            gettimeofday(&now, nullptr);
            struct tm local;
            time_t seconds = now.tv_sec;
            localtime_r(&seconds, &local);
            char stamp[32];
            // Local time to the millisecond, taken from gettimeofday and localtime_r, for example
            // "[09:05:03:042]".
            std::snprintf(stamp, sizeof(stamp), "[%02d:%02d:%02d:%03d]", local.tm_hour,
                          local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 1000));
            line += stamp;
        }
    }
    // Depth is clamped: a negative depth gives one space, and anything above the maximum gives the
    // maximum. Depth 3 gives three spaces, and depth 250 gives 100 with the default.
    int indent = m_indentation < 0 ? 1 : (m_indentation < maxIndent ? m_indentation : maxIndent);
    if (indent > 0) {
        line.append(static_cast<size_t>(indent), ' ');
    }
    switch (kind) {
    // Entry and exit lines wrap the text as "<+mod:fn+>" and "<-mod:fn>". LOG_MESSAGE or any other
    // kind is written as it is.
    case LOG_ENTRY: line += "<+" + text + "+>"; break;
    case LOG_EXIT: line += "<-" + text + ">"; break;
    default: line += text; break;
    }
    line += "\n";
    return line;
}
