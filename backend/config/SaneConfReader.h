// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Reader of the backend configuration file in /etc/sane.d: the supported USB
// models with their feature files, and a few global KEY=VALUE settings.
#ifndef TESSEL_BACKEND_CONFIG_SANECONFREADER_H
#define TESSEL_BACKEND_CONFIG_SANECONFREADER_H

#include <map>
#include <string>
#include <vector>

#include "backend/config/CLogger.h"

// One supported USB model.
struct ScannerInfo {
    int vid = 0;
    int pid = 0;
    std::string featureFile;
    std::string model;  // underscores of the file turned into blanks
    int quor = 0;       // 1 for the Quor generation
};

class SaneConfReader : public CLogger {
public:
    static constexpr std::size_t kManufacturerMax = 31;

    SaneConfReader() = default;
    ~SaneConfReader() = default;

    // 1 when the file was read, 0 when it cannot be opened.
    int LoadConf(const char *path);

    int isFound(int vid, int pid) const;
    // Feature-file path of the model (valid while the reader lives), NULL
    // when the model is not listed.
    const char *GetFeatureFile(int vid, int pid) const;
    int GetQuorDevice(int vid, int pid) const;
    // VENDOR_NAMES when set, otherwise the name derived from the file name.
    std::string GetManufacturer() const;
    // OEM byte given after the last ':' of VENDOR_NAMES, -1 when none (or
    // when it is not a number from 0 to 255).
    int GetOemByte() const;
    // Text of a global setting, NULL when absent.
    const char *getConfigValue(const char *key) const;

    void Add(int vid, int pid, const std::string &featureFile, const std::string &model,
             int quorFlag);
    void PushManufacturer(const char *text);

    const std::vector<ScannerInfo> &Scanners() const { return m_scanners; }

private:
    const ScannerInfo *find(int vid, int pid) const;
    void parseModelLine(const std::string &line);

    std::vector<ScannerInfo> m_scanners;
    std::string m_manufacturer;
    std::map<std::string, std::string> m_settings;
};

#endif
