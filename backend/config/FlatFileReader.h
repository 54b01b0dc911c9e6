// The option store loaded from a model feature file: "[INTEGERS]",
// "[DOUBLES]" and "[STRINGS]" sections of KEY=VALUE lines.
#ifndef TESSEL_BACKEND_CONFIG_FLATFILEREADER_H
#define TESSEL_BACKEND_CONFIG_FLATFILEREADER_H

#include "backend/config/ConfigReader.h"

class FlatFileReader : public ConfigReader {
public:
    FlatFileReader() = default;
    ~FlatFileReader() override = default;

    // 1 when read, 0 when the file is missing or cannot be opened.
    int LoadConfig(const char *path) override;
};

#endif
