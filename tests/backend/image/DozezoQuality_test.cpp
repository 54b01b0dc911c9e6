// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Quality factors straight from a chunk header: any 32-bit value.
#include "backend/image/DecompDozezo.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

TEST(DozezoQuality, OutOfRangeQualityGivesTheLimitTables)
{
    std::vector<int> base(64);
    for (int i = 0; i < 64; ++i)
        base[i] = 1 + i * 4;  // 1 .. 253
    std::vector<int> best(64), worst(64), out(64);
    Dozezo::ScaleTable(base.data(), 100, best.data());
    Dozezo::ScaleTable(base.data(), 0, worst.data());
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(best[i], 1) << i;

    struct Case {
        int quality;
        const std::vector<int> *expected;
    };
    const Case cases[] = {
        {101, &best}, {1510475776, &best}, {INT_MAX, &best}, {-1, &worst}, {INT_MIN, &worst}};
    for (const Case &c : cases) {
        Dozezo::ScaleTable(base.data(), c.quality, out.data());
        EXPECT_EQ(out, *c.expected) << c.quality;
    }

    // A band whose header carries such a quality decodes like any other.
    Dozezo dz(1);
    dz.QualityFactor(INT_MAX, 1510475776);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(dz.LuminanceTable()[i], 1);
        EXPECT_EQ(dz.ChrominanceTable()[i], 1);
    }
}
