// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// The decisions post-processing takes from a page's description and the
// scan's settings: which decoder reads the page, and whether it is turned.
#include <gtest/gtest.h>

#include "backend/transport/NetComm.h"

TEST(NetPostProcessDecisions, DozezoOnlyForItsFamiliesAtHighResolutionAndNotForBitmaps)
{
    struct Case {
        int familyId, colorDepth, dpi;
        bool dozezo;
    };
    const Case cases[] = {
        {14, 1, 1200, true},  {15, 2, 1200, true},
        {14, 2, 2400, true},  {14, 1, 1199, false},  // below the resolution that codes bands
        {15, 0, 1200, false},                        // bitmaps always come as zlib PXM
        {13, 2, 1200, false}, {16, 2, 1200, false},
        {0, 1, 1200, false},  {-1, 2, 1200, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NetComm::isDozezoPage(c.familyId, c.colorDepth, c.dpi), c.dozezo)
            << "family " << c.familyId << ", depth " << c.colorDepth << ", " << c.dpi << " dpi";
}

TEST(NetPostProcessDecisions, OnlyRotationsFromOneTo359DegreesTurnThePage)
{
    struct Case {
        int rotation;
        bool turn;
    };
    const Case cases[] = {
        {0, false},  {1, true},    {90, true},   {180, true},  {270, true},
        {359, true}, {360, false}, {450, false}, {-90, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NetComm::isTurn(c.rotation), c.turn) << "rotation " << c.rotation;
}
