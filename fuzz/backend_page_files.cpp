// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// The files the network scan tool leaves for each page: the netpbm-style
// image header at the start of a page file and the page description
// (".conf"), both written by an outside program.
//
// Input: [colour depth], then the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "backend/transport/NetComm.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzTempFile file;
    if (size == 0)
        return 0;
    const int depth = data[0] % 4;
    const char *path = file.write(data + 1, size - 1);

    FILE *page = std::fopen(path, "rb");
    if (page != nullptr) {
        int width = 0, height = 0, dpi = 0;
        if (NetComm::readPxmHeader(page, depth, &width, &height, &dpi) == 0 &&
            (width <= 0 || height <= 0))
            __builtin_trap();  // a header taken as valid describes a real image
        std::fclose(page);
    }
    int rotation = -1, family = -1;
    NetComm::readPageConf(path, &rotation, &family);
    return 0;
}
