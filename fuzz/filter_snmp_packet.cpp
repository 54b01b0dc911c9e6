// SPDX-License-Identifier: GPL-2.0-or-later
// SNMP GetResponse decoding: any datagram from the network.
#include <cstddef>
#include <cstdint>

#include "filter/Data.h"
#include "filter/snmp/SNMPDataPacket.h"
#include "fuzz/FilterParserQuestions.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzFilterLoggingOff();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Data message(data, static_cast<int>(size));
    SNMPDataPacket packet;
    SNMPDataPacket::VarBindMap values;
    bool malformed = false;
    packet.parsePDUGetResponse(&message, values, &malformed);
    // The element decoders are public too; run them over the raw bytes.
    int pos = 0;
    int length = 0;
    SNMPDataPacket::readLength(data, static_cast<int>(size), pos, length);
    values.clear();
    packet.parseOIDValue(data, static_cast<int>(size), 0, values);
    return 0;
}
