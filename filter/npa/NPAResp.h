// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_NPARESP_H
#define FILTER_NPA_NPARESP_H

#include <vector>

#include "filter/npa/Response.h"

class Logger;

// Joins the stored NPA reply packets into one NPA packet: the first packet
// whole, then the data bytes of each continuation packet.
class NPAResp : public Response {
public:
    NPAResp() {}
    ~NPAResp() override {}

    // 0 with the joined packet in response; -1 when the stored packets do not
    // form a reply (gap in the numbering, wrong start or echo byte, lengths
    // that point outside what was received).
    int repackResponse(Data &response, unsigned checkValue) override;

    // Largest joined packet whose length field can describe it.
    static constexpr int MAX_PACKET_SIZE = 0xFFFF + 3;

private:
    // The stored packets in order, cut or padded to the announced total;
    // false (logged) when a packet is missing or nothing was announced.
    bool gatherPackets(Logger &logger, std::vector<unsigned char> &input);
};

#endif
