// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// The tagged scan data stream of Quor scanners, fed in chunks whose sizes
// come from the input (and calls without new input while the parser still
// holds bytes, as the USB transport makes them).
//
// Input: [chunk size seed (2 bytes)], then the stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "backend/transport/ParseNetworkScanData.h"
#include "fuzz/FuzzInput.h"
#include "backend/config/OptionKeys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    uint32_t state = in.word() * 2654435761u + 1;
    std::vector<unsigned char> stream = in.rest();

    ParseNetworkScanData parser;
    size_t pos = 0;
    long long fed = 0, delivered = 0;
    for (int calls = 0; calls < 100000; ++calls) {
        unsigned char *chunk = nullptr;
        int length = 0;
        if (!parser.hasPendingData()) {
            if (pos >= stream.size())
                break;
            state = state * 1103515245u + 12345u;
            // Mostly small chunks so that tokens are cut everywhere.
            size_t n = 1 + (state >> 16) % ((state & 0x100) ? 4096 : 24);
            if (n > stream.size() - pos)
                n = stream.size() - pos;
            chunk = new unsigned char[n];
            std::memcpy(chunk, stream.data() + pos, n);
            pos += n;
            length = static_cast<int>(n);
            fed += length;
        }
        int result = parser.doParse(chunk, length);
        if (length < 0)
            __builtin_trap();
        if (length > 0 && chunk == nullptr)
            __builtin_trap();
        delivered += length;
        // Framing is only ever removed: no more image bytes than were received.
        if (delivered > fed)
            __builtin_trap();
        delete[] chunk;
        if (result == ParseNetworkScanData::NSD_JOB_DONE ||
            result == ParseNetworkScanData::NSD_CANCELLED)
            break;
    }
    parser.GetStringOption(key::FORMAT);
    parser.GetStringOption(key::BEGINPAGEWIDTH);
    return 0;
}
