// SPDX-License-Identifier: GPL-2.0-or-later
// The command file CUPS hands to the filter, read the way the filter's main
// loop reads it: CUPS configuration lines into a 1024-byte buffer, then the
// command names matched without regard to case. The device work behind a
// command needs a printer and is not part of this target.
#include <cups/file.h>
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/FilterParserQuestions.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzFilterLoggingOff();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzTempFile file;
    cups_file_t *commands = cupsFileOpen(file.write(data, size), "r");
    if (commands == nullptr)
        return 0;
    char line[1024];
    std::memset(line, 0, sizeof(line));
    char *value = nullptr;
    int lineNumber = 0;
    while (cupsFileGetConf(commands, line, sizeof(line), &value, &lineNumber) != nullptr) {
        // The line must stay a terminated text inside its buffer.
        if (std::memchr(line, '\0', sizeof(line)) == nullptr)
            __builtin_trap();
        if (strcasecmp(line, "ReportLevels") != 0 && strcasecmp(line, "AutoConfigure") != 0 &&
            strcasecmp(line, "PrintSelfTestPage") != 0)
            break;  // an unknown command ends the run
    }
    cupsFileClose(commands);
    return 0;
}
