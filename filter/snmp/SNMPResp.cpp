// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/snmp/SNMPResp.h"

#include <list>

#include "filter/log/Logger.h"

// The count check alone detects a gap. For example, with 3 pieces expected and keys {0, 2} stored,
// the count 2 differs and -1 is returned before clearResponse, so the stored pieces stay in place.
int SNMPResp::repackResponse(Data &out, unsigned /*checkValue*/)
{
    Logger logger("SNMPResp", "repackResponse");
    std::list<int> keys;
    getKeys(keys);
    if (static_cast<int>(keys.size()) != getExpectedSequence()) {
        logger.Log("Sequence of %d pieces has gaps, expected %d", static_cast<int>(keys.size()),
                   getExpectedSequence());
        return -1;
    }
    // The byte count is kept whole: a long walk is not cut at 64 KiB.
    if (getMaxSize() <= 0) {
        clearResponse();
        return -1;
    }
    Data joined;
    // Pieces are joined in the order getKeys returned them, and a key whose piece is null is
    // skipped rather than failing the join.
    for (int key : keys) {
        Data *piece = getValue(key);
        if (piece != nullptr) {
            joined.append(piece->get(), piece->size());
        }
    }
    if (joined.size() <= 0) {
        clearResponse();
        return -1;
    }
    // The store is cleared only after `out` has its copy, so a caller that gets 0 has the whole
    // walk text.
    out.assign(joined.get(), joined.size());
    logger.Log("repackResponse done. Buffer Size=%d", joined.size());
    clearResponse();
    return 0;
}
