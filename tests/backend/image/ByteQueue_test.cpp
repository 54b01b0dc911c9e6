// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/image/ByteQueue.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <vector>

namespace {

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

}  // namespace

// Bytes come out once and in order, whatever the sizes of the blocks put in
// and of the pieces taken out.
TEST(ByteQueue, TakesAcrossBlockBoundariesInOrder)
{
    ByteQueue q;
    std::vector<unsigned char> sent;
    for (int block = 1; block <= 5; ++block) {
        std::vector<unsigned char> b(static_cast<size_t>(block * 3));
        for (auto &c : b)
            c = static_cast<unsigned char>(sent.size() + (&c - b.data()));
        sent.insert(sent.end(), b.begin(), b.end());
        q.push(std::move(b));
    }
    q.push({});  // ignored
    ASSERT_EQ(q.size(), sent.size());
    std::vector<unsigned char> got;
    const size_t pieces[] = {1, 4, 7, 2, 100};
    for (size_t piece : pieces) {
        std::vector<unsigned char> buf(piece);
        const size_t n = q.take(buf.data(), piece);
        EXPECT_LE(n, piece);
        got.insert(got.end(), buf.begin(), buf.begin() + static_cast<long>(n));
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(q.size(), 0u);
    unsigned char spare = 0;
    EXPECT_EQ(q.take(&spare, 1), 0u);
}

// The descriptor is readable exactly while the owner says something is
// ready, however often it says so; clearing drops every byte.
TEST(ByteQueue, DescriptorFollowsTheSignal)
{
    ByteQueue q;
    ASSERT_GE(q.fd(), 0);
    EXPECT_FALSE(readable(q.fd()));
    q.signal(true);
    q.signal(true);
    EXPECT_TRUE(readable(q.fd()));
    q.signal(false);
    EXPECT_FALSE(readable(q.fd()));
    q.push(std::vector<unsigned char>(10, 7));
    q.clear();
    EXPECT_EQ(q.size(), 0u);
}
