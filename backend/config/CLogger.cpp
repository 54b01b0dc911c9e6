// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/config/CLogger.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <mutex>

namespace {

// Only the exact text "1" enables output; values such as "true" or "yes" leave logging off.
bool enabled(const char *variable)
{
    const char *value = getenv(variable);
    return value != nullptr && strcmp(value, "1") == 0;
}

const char UNKNOWN_ERROR[] = "<unknown error>";

}  // namespace

namespace {
// 0 means the pid is not known yet; processId fills it in on first use.
std::atomic<int> g_pid{0};
// Registered as the atfork child handler, so after fork the child's next processId call asks for
// its own pid instead of returning the parent's cached one.
void forgetPid()
{
    g_pid.store(0, std::memory_order_relaxed);
}
}  // namespace

int CLogger::processId()
{
    // call_once registers the fork handler once per process, even when several threads log for the
    // first time together.
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, forgetPid); });
    int pid = g_pid.load(std::memory_order_relaxed);
    // Two threads that both see 0 each call getpid and store the same value, so the race is
    // harmless.
    if (pid == 0) {
        pid = static_cast<int>(getpid());
        g_pid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

// Returns a pointer into path without copying: "a/b/c.cpp" gives "c.cpp", and a path ending in "/"
// gives "".
const char *CLogger::baseName(const char *path)
{
    if (path == nullptr)
        return "";
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The limit keeps one byte for the terminator. A piece that would cross it is dropped whole rather
// than cut: "x%m" becomes "x<unknown error>", and a trailing "%m" that does not fit ends the copy.
void CLogger::do_percentm(char *dest, const char *format)
{
    const size_t limit = BUFFER_SIZE - 1;
    size_t out = 0;
    if (format == nullptr) {
        dest[0] = '\0';
        return;
    }
    for (const char *p = format; *p != '\0';) {
        if (p[0] == '%' && p[1] == 'm') {
            size_t n = sizeof(UNKNOWN_ERROR) - 1;
            if (out + n > limit)
                break;
            memcpy(dest + out, UNKNOWN_ERROR, n);
            out += n;
            p += 2;
        } else if (p[0] == '%' && p[1] != '\0') {
            // Any other escape (including "%%") is copied whole, so the
            // character after it is never taken as the start of "%m".
            if (out + 2 > limit)
                break;
            dest[out++] = p[0];
            dest[out++] = p[1];
            p += 2;
        } else {
            // A lone "%" at the very end of the format lands here and is copied as a single
            // character.
            if (out + 1 > limit)
                break;
            dest[out++] = *p++;
        }
    }
    dest[out] = '\0';
}

void CLogger::vwrite(const char *format, va_list args)
{
    // "%m" is replaced before vsnprintf sees the format, and the result is cut at BUFFER_SIZE - 1
    // characters.
    do_percentm(m_format, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vsnprintf(m_message, sizeof(m_message), m_format, args);
#pragma GCC diagnostic pop
    fprintf(stderr, "%s\n", m_message);
}

void CLogger::log_debug(const char *format, ...)
{
    if (!enabled("ENABLE_SL_LOG"))
        return;
    va_list args;
    va_start(args, format);
    vwrite(format, args);
    va_end(args);
}

void CLogger::log_error(const char *format, ...)
{
    if (!enabled("ENABLE_SL_LOG"))
        return;
    va_list args;
    va_start(args, format);
    vwrite(format, args);
    va_end(args);
}

void CLogger::log_info(const char *format, ...)
{
    if (!enabled("ENABLE_INFO_LOG"))
        return;
    va_list args;
    va_start(args, format);
    vwrite(format, args);
    va_end(args);
}

void CLogger::log_fatal(const char *format, ...)
{
    if (enabled("ENABLE_SL_LOG")) {
        va_list args;
        va_start(args, format);
        vwrite(format, args);
        va_end(args);
        fflush(stderr);
    }
    // The process exits with status 1 whether or not logging is enabled.
    exit(1);
}

// Prints 33 bytes per line as "xx ", which is 99 characters plus the terminator inside the
// 106-byte buffer. For 70 bytes this gives lines of 33, 33 and 4 bytes.
void CLogger::log_dump(const unsigned char *bytes, int length)
{
    if (!enabled("ENABLE_SL_LOG"))
        return;
    // The size line is written even when bytes is null or length is not positive.
    log_debug("(size: %d)", length);
    if (bytes == nullptr || length <= 0)
        return;
    char line[106];
    size_t used = 0;
    line[0] = '\0';
    for (int i = 0; i < length; ++i) {
        snprintf(line + used, sizeof(line) - used, "%.2x ", bytes[i]);
        used += 3;
        if ((i + 1) % 33 == 0 || i + 1 == length) {
            log_debug("%s", line);
            used = 0;
            line[0] = '\0';
        }
    }
}
