// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/log/LogSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "filter/log/LogFile.h"

// The single instance behind instance(). It stays null until initialize runs, so every caller of
// instance() has to cope with null.
LogSettings *LogSettings::m_instance = nullptr;

namespace {

// The marker path lives in a function-local static, so it is built on first use and
// setStartLogPath and startLogPath share one string.
std::string &startLogPathStorage()
{
    static std::string path = "/tmp/startlog";
    return path;
}

// Opens the marker file. Reading it only turns logging on, so a marker that
// root made for the filter is taken; it is rewritten only when it is the
// filter user's own.
int openMarker(int flags)
{
    // Only a read-only open accepts a root-owned marker. Any open for writing demands the filter
    // user's own file.
    return LogFile::open(startLogPathStorage(), flags,
                         (flags & O_ACCMODE) == O_RDONLY ? LogFile::OWNER_SELF_OR_ROOT
                                                         : LogFile::OWNER_SELF);
}

bool readAll(int fd, std::string &out)
{
    char chunk[4096];
    // Reads in 4096-byte chunks until read returns 0. An interrupted read is retried; any other
    // error returns false, with whatever was read so far left in out.
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof(chunk));
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        out.append(chunk, static_cast<size_t>(got));
    }
}

bool writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    // Loops because write may take only part of the text. A zero-length text writes nothing and
    // succeeds.
    while (done < text.size()) {
        ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// Reads "name=path" lines into the registry.
void readRegistry(std::istream &in, std::map<std::string, std::string> &registry)
{
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, equals);
        std::string rest = line.substr(equals + 1);
        // Text after a second '=' is dropped, so "mod=/tmp/a=b" stores "/tmp/a" under "mod". A
        // later line for the same name replaces the earlier one.
        size_t further = rest.find('=');
        if (further != std::string::npos) {
            rest = rest.substr(0, further);
        }
        registry[name] = rest;
    }
}

}  // namespace

const char *LogSettings::startLogPath()
{
    return startLogPathStorage().c_str();
}

void LogSettings::setStartLogPath(const std::string &path)
{
    startLogPathStorage() = path;
}

void LogSettings::initialize(bool enabled, std::string moduleName, std::string logDirectory)
{
    // Only the first call builds the instance; later calls are ignored, even with different
    // arguments.
    if (m_instance != nullptr) {
        return;
    }
    if (logDirectory.empty()) {
        // An empty directory means the temp directory, so the log path is for example
        // "/tmp/CommandFileFilter" when TMPDIR is unset.
        logDirectory = getCUPSTmpDirPath();
    }
    m_instance = new LogSettings(enabled, moduleName, logDirectory);
}

LogSettings *LogSettings::instance()
{
    return m_instance;
}

void LogSettings::deleteInstance()
{
    delete m_instance;
    m_instance = nullptr;
}

LogSettings::LogSettings(bool enabledArg, std::string moduleName, std::string logDirectory)
    : logFilePath(logDirectory + moduleName), enabled(false), maxIndentation(100), timeStamps(true),
      threadIds(false)
{
    // enabled starts false and is set only once the marker opens, so a missing or refused marker
    // leaves logging off whatever enabledArg says. An exception leaves whatever state was reached
    // by then.
    try {
        int fd = openMarker(O_RDONLY);
        if (fd < 0) {
            return;
        }
        enabled = enabledArg;
        std::cerr << moduleName << " Logfile Path : " << logFilePath << std::endl;

        std::string content;
        bool readOk = readAll(fd, content);
        ::close(fd);
        // A failed read skips the registry, so it looks empty and the module registers itself
        // below.
        if (readOk) {
            std::istringstream in(content);
            readRegistry(in, logFileRegistry);
        }
        // A module already named in the marker leaves the file untouched. A new one is added, the
        // whole registry is written back, and then the in-memory copy is cleared.
        if (getLogFilePath(moduleName).empty()) {
            putLogFilePath(moduleName, logFilePath);
            // Rewrite the existing marker in place; never create it and never
            // write through a link.
            int out = openMarker(O_WRONLY | O_TRUNC);
            // Without O_CREAT this open succeeds only if the marker still exists. A failed open or
            // write is ignored.
            if (out >= 0) {
                writeAll(out, getOutputBuffer());
                ::close(out);
            }
            logFileRegistry.clear();
        }
    } catch (...) {
        // Logging never stops the program.
    }
}

LogSettings::~LogSettings() {}

std::string LogSettings::getCUPSTmpDirPath()
{
    const char *tmp = std::getenv("TMPDIR");
    if (tmp == nullptr) {
        // TMPDIR unset gives "/tmp/". A set value ends with exactly one added slash when it lacks
        // one, so "/var/tmp" becomes "/var/tmp/" and an empty TMPDIR becomes "/".
        return "/tmp/";
    }
    std::string path = tmp;
    if (path.empty() || path.back() != '/') {
        path += "/";
    }
    return path;
}

std::string LogSettings::getLogFilePath(std::string moduleName)
{
    auto found = logFileRegistry.find(moduleName);
    // An unknown module gives an empty string, which the constructor reads as not registered.
    return found == logFileRegistry.end() ? std::string() : found->second;
}

bool LogSettings::putLogFilePath(std::string moduleName, std::string path)
{
    logFileRegistry[moduleName] = path;
    return true;
}

bool LogSettings::initStartLog(std::fstream &stream)
{
    // The stream must already be open and good. Reading stops at end of file, so clear() resets
    // that state before the rewind, letting a later write work.
    if (!stream.is_open() || !stream.good()) {
        return false;
    }
    stream.seekg(0, std::ios::beg);
    readRegistry(stream, logFileRegistry);
    stream.clear();
    stream.seekg(0, std::ios::beg);
    return true;
}

bool LogSettings::updateStartLogFile(std::fstream &stream)
{
    // An empty registry writes nothing. Otherwise the text goes at the stream's current position
    // and the registry is cleared afterwards.
    if (logFileRegistry.empty() || !stream.is_open() || !stream.good()) {
        return false;
    }
    stream << getOutputBuffer();
    stream.flush();
    logFileRegistry.clear();
    return true;
}

std::string LogSettings::getOutputBuffer()
{
    std::string out;
    // The map is ordered by name, and entries are joined by "\r\n" with none after the last:
    // {"A":"/x","B":"/y"} gives "A=/x\r\nB=/y".
    for (const auto &entry : logFileRegistry) {
        if (!out.empty()) {
            out += "\r\n";
        }
        out += entry.first + "=" + entry.second;
    }
    return out;
}
