// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef BACKEND_CONFIG_CLOGGER_H
#define BACKEND_CONFIG_CLOGGER_H

// Diagnostic output of the SANE backend.
//
// Logging is off unless ENABLE_SL_LOG (debug, error, fatal, dump) or
// ENABLE_INFO_LOG (info) holds exactly "1"; the variables are read on every
// call. Lines go to standard error of the front end process.
//
// Classes derive from CLogger (plain, non-virtual base) so that their members
// can log; free functions create a local CLogger. By convention each line
// starts with the prefix below:
//
//   log_debug(CLOG_PREFIX "opened %s", CLOG_ARGS, name);

#include <cstdarg>
#include <pthread.h>
#include <stdint.h>
#include <unistd.h>

#define CLOG_PREFIX "[P:%d T:0x%X] %-10.10s:%-5d %-20.20s -- "
#define CLOG_ARGS                                                                                  \
    CLogger::processId(),                                                                          \
        static_cast<unsigned int>(                                                                 \
            reinterpret_cast<uintptr_t>(reinterpret_cast<void *>(pthread_self()))),                \
        CLogger::baseName(__FILE__), __LINE__, __func__

#define CLOG_METHOD_START "::::::::::::::: METHOD START ::::::::::::::: "
#define CLOG_METHOD_END "::::::::::::::: METHOD END ::::::::::::::: "

class CLogger {
public:
    static const int BUFFER_SIZE = 1024;

    CLogger() {}
    ~CLogger() {}

    void log_debug(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void log_error(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void log_info(const char *format, ...) __attribute__((format(printf, 2, 3)));
    [[noreturn]] void log_fatal(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void log_dump(const unsigned char *bytes, int length);

    // Copies format into dest (BUFFER_SIZE bytes), replacing "%m" with
    // "<unknown error>"; stops before 1023 characters and NUL-terminates.
    static void do_percentm(char *dest, const char *format);

    // Last path component of a source file name (for CLOG_ARGS).
    static const char *baseName(const char *path);

    // The process id for CLOG_ARGS, without a system call on every log line
    // (the arguments are formed even when logging is off); a forked child
    // asks again.
    static int processId();

private:
    void vwrite(const char *format, va_list args);

    char m_message[BUFFER_SIZE];
    char m_format[BUFFER_SIZE];
};

#endif
