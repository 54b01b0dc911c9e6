// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_SNMP_SNMPRESP_H
#define FILTER_SNMP_SNMPRESP_H

#include "filter/Data.h"
#include "filter/npa/Response.h"

// Response builder of the SNMP protocol: joins the pieces stored under
// sequence numbers 0, 1, 2, ... into one buffer.
class SNMPResp : public Response {
public:
    SNMPResp() {}
    ~SNMPResp() override {}

    // 0 when `out` holds the joined pieces (the store is then cleared);
    // -1 for a gap in the sequence (pieces kept) or nothing to join.
    int repackResponse(Data &out, unsigned checkValue) override;
};

#endif
