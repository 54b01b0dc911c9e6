// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/SaneStatusMap.h"

#include <gtest/gtest.h>

#include <climits>

#include "backend/ScanLib.h"

namespace {

struct Mapping {
    int session;
    SANE_Status sane;
};

// Every session result, written out pair by pair: a renumbered SLStatus or a
// dropped case shows up here rather than as a wrong status at the front end.
const Mapping kEverySessionResult[] = {
    {SL_STATUS_GOOD, SANE_STATUS_GOOD},
    {SL_STATUS_UNSUPPORTED, SANE_STATUS_UNSUPPORTED},
    {SL_STATUS_CANCELLED, SANE_STATUS_CANCELLED},
    {SL_STATUS_DEVICE_BUSY, SANE_STATUS_DEVICE_BUSY},
    {SL_STATUS_INVAL, SANE_STATUS_INVAL},
    {SL_STATUS_EOF, SANE_STATUS_EOF},
    {SL_STATUS_JAMMED, SANE_STATUS_JAMMED},
    {SL_STATUS_NO_DOCS, SANE_STATUS_NO_DOCS},
    {SL_STATUS_COVER_OPEN, SANE_STATUS_COVER_OPEN},
    {SL_STATUS_IO_ERROR, SANE_STATUS_IO_ERROR},
    {SL_STATUS_NO_MEM, SANE_STATUS_NO_MEM},
    {SL_STATUS_ACCESS_DENIED, SANE_STATUS_ACCESS_DENIED},
};

TEST(SaneStatusMap, EverySessionResultHasItsSaneStatus)
{
    for (const Mapping &m : kEverySessionResult)
        EXPECT_EQ(toSaneStatus(m.session), m.sane) << "session result " << m.session;
}

TEST(SaneStatusMap, AValueThatIsNoSessionResultIsAnIoError)
{
    // Codes of the layers below that could leak up: transport read error
    // (15), "read on" (18), cached pages (19), would-block (21), a device
    // reply code (144), negative libusb codes; and the first value past the
    // session's list.
    const int unknown[] = {-1,      -7,     SL_STATUS_ACCESS_DENIED + 1, 15, 18, 19, 21, 144,
                           INT_MAX, INT_MIN};
    for (int v : unknown)
        EXPECT_EQ(toSaneStatus(v), SANE_STATUS_IO_ERROR) << "value " << v;
}

}  // namespace
