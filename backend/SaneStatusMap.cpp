// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/SaneStatusMap.h"

#include "backend/ScanLib.h"

// Translates a session result into the front end's status with one case for each of the twelve
// SLStatus values. Anything outside them, whether negative or a transport code, falls to
// SANE_STATUS_IO_ERROR, so an unexpected code never reads as success.
SANE_Status toSaneStatus(int sessionStatus)
{
    switch (sessionStatus) {
    case SL_STATUS_GOOD: return SANE_STATUS_GOOD;
    case SL_STATUS_UNSUPPORTED: return SANE_STATUS_UNSUPPORTED;
    case SL_STATUS_CANCELLED: return SANE_STATUS_CANCELLED;
    case SL_STATUS_DEVICE_BUSY: return SANE_STATUS_DEVICE_BUSY;
    case SL_STATUS_INVAL: return SANE_STATUS_INVAL;
    case SL_STATUS_EOF: return SANE_STATUS_EOF;
    case SL_STATUS_JAMMED: return SANE_STATUS_JAMMED;
    case SL_STATUS_NO_DOCS: return SANE_STATUS_NO_DOCS;
    case SL_STATUS_COVER_OPEN: return SANE_STATUS_COVER_OPEN;
    case SL_STATUS_IO_ERROR: return SANE_STATUS_IO_ERROR;
    case SL_STATUS_NO_MEM: return SANE_STATUS_NO_MEM;
    case SL_STATUS_ACCESS_DENIED: return SANE_STATUS_ACCESS_DENIED;
    default: return SANE_STATUS_IO_ERROR;
    }
}
