// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Image record framing of classic scanners: the ESC record headers are cut
// out of the raw data as it arrives in pieces of any size, and the image
// bytes are handed on.
//
// Input: [command set][drain flags], then pieces as [8-bit length][bytes].
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "backend/command/ICommand.h"
#include "backend/image/DataBuffer.h"
#include "fuzz/FuzzInput.h"

namespace {
const int kVersions[] = {326, 401, 402, 500, 600};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const int version = kVersions[in.byte() % 5];
    const unsigned drain = in.byte();
    std::unique_ptr<ICommand> cmd(ICommand::createCmdInstance(version, 1, 0));
    if (!cmd)
        return 0;
    DataBuffer buffer;
    std::vector<unsigned char> out;
    int piece = 0;
    while (!in.empty() && piece < 64) {
        std::vector<unsigned char> bytes = in.piece8();
        cmd->getESCDataSize(bytes.data(), static_cast<int>(bytes.size()));
        buffer.SetRawData(bytes.data(), static_cast<int>(bytes.size()));
        const int before = buffer.GetAllDataSize();
        int rounds = 0;
        while (cmd->removeESC(&buffer) == 1 && rounds < 1000)
            ++rounds;
        if (buffer.GetAllDataSize() > before)
            __builtin_trap();  // framing never adds bytes
        if (buffer.GetProcessedDataSize() > buffer.GetAllDataSize())
            __builtin_trap();
        if (drain & (1u << (piece % 8))) {
            std::vector<unsigned char> chunk(static_cast<size_t>(buffer.GetProcessedDataSize()) +
                                             1);
            buffer.GetProcessedData(chunk.data(), static_cast<int>(chunk.size()));
        }
        ++piece;
    }
    return 0;
}
