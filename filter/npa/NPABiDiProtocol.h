// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_NPABIDIPROTOCOL_H
#define FILTER_NPA_NPABIDIPROTOCOL_H

#include "filter/npa/Protocol.h"

// NPA exchange with a network printer over UDP port 9300: requests carry an
// 8-byte network header, replies a 12-byte one with the packet's sequence
// number, and every reply datagram is acknowledged.
class NPABiDiProtocol : public Protocol {
public:
    explicit NPABiDiProtocol(Connection *connection);
    ~NPABiDiProtocol() override {}

    int doRequest(Data *request, Data &response) override;

    // Acknowledges the datagram and stores its packet: 11 more packets
    // expected (or the datagram was unusable), 12 last, 13 device failure.
    int processResponse(Data *datagram);
    // True for a reply datagram whose NPA packet says that more follow.
    static bool announcesMore(const Data &datagram);

    // New buffer, owned by the caller: request header and packet.
    Data *addNetworkHeader(Data *packet);

    static constexpr int NPA_PORT = 9300;
    static constexpr int MAX_REPLY_BYTES = 256 * 1024;

private:
    int networkHeaderSize;
};

#endif
