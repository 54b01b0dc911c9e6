// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_NPAPROTOCOL_H
#define FILTER_NPA_NPAPROTOCOL_H

#include "filter/npa/Protocol.h"

// NPA exchange with a USB printer through the CUPS back-channel: each query
// is preceded by the NPA mode command; the reply bytes are cut into packets
// by NPAPacketStream, whatever way the back-channel reads split them.
class NPAProtocol : public Protocol {
public:
    explicit NPAProtocol(Connection *connection);
    ~NPAProtocol() override {}

    int doRequest(Data *request, Data &response) override;

    // 11 more packets expected (or the read was unusable), 12 last packet
    // stored, 13 the device failed the command.
    int processResponse(Data *packet, int checkIndex, unsigned checkValue);

    static const unsigned char START_NPA_MODE[19];
    // Bytes read for one reply before the exchange gives up on it.
    static constexpr int MAX_REPLY_BYTES = 256 * 1024;

private:
    int packetCount;
};

#endif
