// SPDX-License-Identifier: GPL-2.0-or-later
// Joining of NPA reply packets: the back-channel reads go into the packet
// stream as the USB exchange feeds it, every whole packet is checked by the
// protocol and stored, then the stored packets are joined into one reply.
//
// Input: [echo byte index][header size][echo value], then reads as
// [8-bit length][bytes] (each one back-channel read).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "filter/Data.h"
#include "filter/npa/NPAPacketStream.h"
#include "filter/npa/NPAProtocol.h"
#include "filter/npa/NPAResp.h"
#include "fuzz/FilterParserQuestions.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzFilterLoggingOff();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const int checkIndex = in.byte() % 16;
    const int headerSize = in.byte() % 16;
    const unsigned checkValue = in.byte();

    NPAProtocol protocol(nullptr);
    protocol.assignResponseBuilder(new NPAResp());
    NPAPacketStream stream(checkIndex, checkValue);
    int reads = 0;
    int status = 11;
    while (status == 11 && !in.empty() && reads++ < 64) {
        std::vector<unsigned char> read = in.piece8();
        stream.append(read.data(), static_cast<int>(read.size()));
        Data packet;
        while (status == 11 && stream.next(packet))
            status = protocol.processResponse(&packet, checkIndex, checkValue);
    }
    Data joined;
    joined.setErrorCheckingByte(checkIndex);
    joined.setHeaderSize(headerSize);
    protocol.getResponseBuilder()->repackResponse(joined, checkValue);
    return 0;
}
