// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_LOG_LOGGER_H
#define FILTER_LOG_LOGGER_H

#include <string>

class LogSettings;

// Scope logger: writes an entry line when created and an exit line when
// destroyed; lines in between are indented by the call depth.
class Logger {
public:
    enum LineKind { LOG_MESSAGE = 0, LOG_ENTRY = 1, LOG_EXIT = 2 };

    Logger(std::string moduleName, std::string functionName);
    ~Logger();

    void LogReturn();
    void Log(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void LogData(unsigned char *bytes, int count);
    void writeLog(std::string text, int kind);
    std::string formatLog(LogSettings *settings, std::string text, int kind);

    static int m_indentation;

    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

private:
    std::string moduleName;
    std::string functionName;
    bool returned;
};

#endif
