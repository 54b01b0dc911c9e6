// Joining of NPA reply packets: every back-channel read is checked by the
// protocol and stored, then the stored packets are joined into one reply.
//
// Input: [echo byte index][header size][echo value], then packets as
// [8-bit length][bytes] (each one back-channel read).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "filter/Data.h"
#include "filter/npa/NPAProtocol.h"
#include "filter/npa/NPAResp.h"
#include "fuzz/FilterParserQuestions.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzFilterLoggingOff();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const int checkIndex = in.byte() % 16;
    const int headerSize = in.byte() % 16;
    const unsigned checkValue = in.byte();

    NPAProtocol protocol(nullptr);
    protocol.assignResponseBuilder(new NPAResp());
    int packets = 0;
    while (!in.empty() && packets++ < 64) {
        std::vector<unsigned char> read = in.piece8();
        Data packet(read.data(), static_cast<int>(read.size()));
        if (protocol.processResponse(&packet, checkIndex, checkValue) != 11) break;
    }
    Data joined;
    joined.setErrorCheckingByte(checkIndex);
    joined.setHeaderSize(headerSize);
    protocol.getResponseBuilder()->repackResponse(joined, checkValue);
    return 0;
}
