// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// The whole path of a network page: the page file and its description as the
// scan tool leaves them, decoded (zlib PXM, stored, or Dozezo bands), turned
// and enlarged into the image the front end reads.  Run with a memory limit
// (scripts/fuzz.sh): a page may cost no more than the scan it belongs to.
//
// Input: [colour depth] [asked resolution] [turn] [flags] [family], then the
// page file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "backend/command/ICommand.h"
#include "backend/config/FlatFileReader.h"
#include "backend/image/DataBuffer.h"
#include "backend/transport/NetComm.h"
#include "fuzz/FuzzInput.h"
#include "backend/config/OptionKeys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzTempFile file;
    static const int kDpi[] = {75, 150, 200, 300, 600, 1200, 100, 300};
    static const int kTurn[] = {0, 90, 180, 270, 0, 90, 270, 45};
    FuzzInput in(data, size);
    const int depth = in.byte() % 3;
    const int dpi = kDpi[in.byte() % 8];
    const int turn = kTurn[in.byte() % 8];
    const uint8_t flags = in.byte();
    const int family = in.byte() % 2 == 0 ? 14 : 0;
    const std::vector<unsigned char> page = in.rest();

    const std::string pagePath = file.dir() + "/scan.pxm";
    const std::string confPath = file.dir() + "/scan.conf";
    FILE *f = std::fopen(pagePath.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    if (!page.empty() && std::fwrite(page.data(), 1, page.size(), f) != page.size())
        std::abort();
    std::fclose(f);
    f = std::fopen(confPath.c_str(), "w");
    if (f == nullptr)
        std::abort();
    std::fprintf(f, "FAMILYID=%d\nROTATE=%d\n", family, turn);
    std::fclose(f);

    FlatFileReader options;
    options.SetIntOption(key::COLORDEPTH, depth);
    options.SetIntOption(key::CURRENTDPI, dpi);
    options.SetIntOption(key::ORIENTATION, flags & 1);
    options.SetIntOption(key::MIRRORIMAGE, (flags >> 1) & 3);
    std::unique_ptr<ICommand> command(ICommand::createCmdInstance(402, 0, 0));
    if (!command)
        std::abort();
    command->setConfigReader(&options);
    NetComm comm;
    comm.setCommand(command.get());
    if (comm.decodePageFile(pagePath) == 0) {
        // Hand the page out as a front end reads it; every piece stays
        // inside the decoded page.
        int n = 0;
        for (;;) {
            DataBuffer piece;
            if (comm.readBand(&n, &piece, nullptr) != 0)
                break;
            if (n <= 0 || n > 16384)
                __builtin_trap();
        }
    }
    std::remove(pagePath.c_str());
    std::remove(confPath.c_str());
    return 0;
}
