// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Discovery replies of network scanners (any UDP datagram on the mDNS port)
// and the "KEY value" TXT strings they carry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "backend/transport/NValueObjects.h"
#include "backend/transport/NetComm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static NetComm *comm = new NetComm();
    // An exact-size copy so that any read past the datagram is caught.
    std::vector<unsigned char> datagram(data, data + size);
    NValueObjects record;
    comm->parsePacket(datagram.empty() ? nullptr : datagram.data(),
                      static_cast<int>(datagram.size()), &record);
    comm->checkValidityOfScannerUsingMfgname(&record, "Norvale", 7);

    // The same bytes as one TXT string (not terminated).
    NValueObjects text;
    std::vector<char> txt(data, data + size);
    comm->parseText(txt.empty() ? nullptr : txt.data(), static_cast<int>(txt.size()), &text);
    NetComm::manufacturerFromAdapterName(std::string(txt.begin(), txt.end()));
    return 0;
}
