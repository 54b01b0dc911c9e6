// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// The option store loaded from a model feature file: "[INTEGERS]",
// "[DOUBLES]" and "[STRINGS]" sections of KEY=VALUE lines.
#ifndef TESSEL_BACKEND_CONFIG_FLATFILEREADER_H
#define TESSEL_BACKEND_CONFIG_FLATFILEREADER_H

#include <map>
#include <string>

#include "backend/config/ConfigReader.h"

class FlatFileReader : public ConfigReader {
public:
    FlatFileReader() = default;
    ~FlatFileReader() override = default;

    // 1 when read, 0 when the file is missing, is no regular file, cannot
    // be opened, or holds a value the backend cannot work with (logged).
    int LoadConfig(const char *path) override;

private:
    bool checkModelValues(const char *path, const std::map<std::string, int> &ints,
                          const std::map<std::string, double> &doubles);
};

#endif
