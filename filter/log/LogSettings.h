// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_LOG_LOGSETTINGS_H
#define FILTER_LOG_LOGSETTINGS_H

#include <fstream>
#include <map>
#include <string>

// Process-wide log settings. Logging is on only while the marker file
// "/tmp/startlog" exists; that file also keeps the module-to-log-file registry.
class LogSettings {
public:
    static void initialize(bool enabled, std::string moduleName, std::string logDirectory);
    static LogSettings *instance();
    static void deleteInstance();

    bool isLogEnabled() { return enabled; }
    std::string getLogFilePath() { return logFilePath; }
    int getMaxIndentation() { return maxIndentation; }
    bool logTime() { return timeStamps; }
    bool logTidPid() { return threadIds; }

    static std::string getCUPSTmpDirPath();

    std::string getLogFilePath(std::string moduleName);
    bool putLogFilePath(std::string moduleName, std::string path);
    bool initStartLog(std::fstream &stream);
    bool updateStartLogFile(std::fstream &stream);
    std::string getOutputBuffer();

    // Location of the marker file; only tests change it.
    static const char *startLogPath();
    static void setStartLogPath(const std::string &path);

    LogSettings(const LogSettings &) = delete;
    LogSettings &operator=(const LogSettings &) = delete;

private:
    LogSettings(bool enabled, std::string moduleName, std::string logDirectory);
    ~LogSettings();

    std::string logFilePath;
    bool enabled;
    int maxIndentation;
    bool timeStamps;
    bool threadIds;
    std::map<std::string, std::string> logFileRegistry;

    static LogSettings *m_instance;
};

#endif
