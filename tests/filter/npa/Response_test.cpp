// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/npa/Response.h"

#include <gtest/gtest.h>

#include <list>

#include "filter/npa/Protocol.h"

namespace {

// Makes Response concrete with a repack that does nothing, so the store and bookkeeping can be
// tested alone.
class StoreOnly : public Response {
public:
    int repackResponse(Data &, unsigned) override { return 0; }
};

const unsigned char kBytes[] = {0xA5, 0x00, 0x03, 0x20, 0xE0, 0x01};

}  // namespace

// Worked numbers: the expected sequence is the highest key plus one, 2 + 1 = 3, and the max size
// is the sum of stored sizes, 6 + 4 = 10. After key 2 is replaced by a 1-byte packet it is 6 + 1 =
// 7.
TEST(ResponseTest, StoresCopiesBySequenceAndTracksSizes)
{
    StoreOnly store;
    Data first(kBytes, 6);
    Data second(kBytes, 4);
    store.addData(2, &second);
    store.addData(0, &first);
    EXPECT_EQ(store.getExpectedSequence(), 3);
    EXPECT_EQ(store.getMaxSize(), 10);

    std::list<int> keys{99};
    store.getKeys(keys);
    // getKeys appends after what the list already holds, in ascending key order.
    EXPECT_EQ(keys, (std::list<int>{99, 0, 2}));

    Data *stored = store.getValue(0);
    ASSERT_NE(stored, nullptr);
    // The stored packet is a separate Data, not the caller's object.
    EXPECT_NE(stored, &first);
    EXPECT_EQ(stored->size(), 6);
    EXPECT_EQ(store.getValue(1), nullptr);

    // Empty and null packets are not stored.
    Data empty;
    store.addData(5, &empty);
    store.addData(6, nullptr);
    EXPECT_EQ(store.getExpectedSequence(), 3);
    EXPECT_EQ(store.getValue(5), nullptr);

    // Replacing a packet counts only the new one.
    Data shorter(kBytes, 1);
    store.addData(2, &shorter);
    EXPECT_EQ(store.getMaxSize(), 7);
    EXPECT_EQ(store.getValue(2)->size(), 1);

    store.clearResponse();
    EXPECT_EQ(store.getExpectedSequence(), 0);
    EXPECT_EQ(store.getMaxSize(), 0);
    keys.clear();
    store.getKeys(keys);
    EXPECT_TRUE(keys.empty());
}

// A bare Protocol reports no type, port 0, and 0 from acceptResponse even for null.
TEST(ProtocolTest, BaseDefaultsAndOwnership)
{
    class Bare : public Protocol {
    public:
        Bare() : Protocol(nullptr) {}
        int doRequest(Data *, Data &) override { return -1; }
    };
    Bare protocol;
    EXPECT_EQ(protocol.getProtocolType(), PROTOCOL_NONE);
    EXPECT_EQ(protocol.getProtocolPort(), 0);
    EXPECT_EQ(protocol.acceptResponse(nullptr), 0);
    // The protocol owns its builder: reassigning the same one keeps it,
    // replacing it destroys the old one, and the destructor the last one.
    int destroyed = 0;
    // Counts its own destruction in the shared counter so the test can see when the protocol
    // deletes a builder.
    class Counted : public StoreOnly {
    public:
        explicit Counted(int &counter) : counter_(counter) {}
        ~Counted() override { ++counter_; }

    private:
        int &counter_;
    };
    {
        Bare owner;
        Response *builder = new Counted(destroyed);
        owner.assignResponseBuilder(builder);
        owner.assignResponseBuilder(builder);
        EXPECT_EQ(destroyed, 0);
        owner.assignResponseBuilder(new Counted(destroyed));
        EXPECT_EQ(destroyed, 1);
    }
    // Leaving the scope destroys the second builder, making two in all; the builder passed twice
    // was destroyed once.
    EXPECT_EQ(destroyed, 2);
}
