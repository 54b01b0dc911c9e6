// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/Data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies a Data's bytes into a vector for comparison. A null buffer gives an empty vector, so an
// empty Data compares equal to {}.
std::vector<unsigned char> bytesOf(const Data &data)
{
    if (data.get() == nullptr) {
        return {};
    }
    return std::vector<unsigned char>(data.get(), data.get() + data.size());
}

// Five bytes shared by the tests; only their values matter here: kSample[0] is 0xA5, kSample[3] is
// 0x40 and kSample[4] is 0x03.
const unsigned char kSample[] = {0xA5, 0x00, 0x06, 0x40, 0x03};

}  // namespace

TEST(DataTest, ConstructorsCopyTheBytesAndStartWithDefaults)
{
    // A default Data holds no buffer at all, not an empty allocation, and reports the raw type
    // with every number zero.
    Data empty;
    EXPECT_EQ(empty.get(), nullptr);
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.getCommandDataType(), CMD_DATA_RAW);
    EXPECT_EQ(empty.getHeaderSize(), 0);
    EXPECT_EQ(empty.getErrorCheckingByte(), 0);
    EXPECT_EQ(empty.getErrorCode(), 0);

    Data fromBytes(kSample, sizeof(kSample));
    // A different address shows that the constructor copied the bytes instead of keeping the
    // caller's pointer.
    EXPECT_NE(fromBytes.get(), kSample);
    EXPECT_EQ(bytesOf(fromBytes), std::vector<unsigned char>(kSample, kSample + sizeof(kSample)));

    // A string keeps embedded zero bytes and gets no terminator.
    Data fromText(std::string("ab\0c", 4));
    EXPECT_EQ(bytesOf(fromText), (std::vector<unsigned char>{'a', 'b', 0, 'c'}));
}

TEST(DataTest, AssignAndAppendIgnoreNullOrNonPositiveLengths)
{
    Data data(kSample, 2);
    struct Case {
        const unsigned char *bytes;
        int length;
    } cases[] = {{nullptr, 5}, {kSample, 0}, {kSample, -3}};
    for (const Case &c : cases) {
        data.assign(c.bytes, c.length);
        data.append(c.bytes, c.length);
        EXPECT_EQ(bytesOf(data), (std::vector<unsigned char>{0xA5, 0x00})) << c.length;
    }
    // A null source with a positive length also yields an empty Data with no buffer.
    Data nothing(nullptr, 4);
    EXPECT_EQ(nothing.size(), 0);
    EXPECT_EQ(nothing.get(), nullptr);
}

TEST(DataTest, AppendGrowsAndKeepsOldBytesInFront)
{
    Data data;
    data.append(kSample, 3);
    EXPECT_EQ(bytesOf(data), (std::vector<unsigned char>{0xA5, 0x00, 0x06}));
    data.append(kSample + 3, 2);
    EXPECT_EQ(bytesOf(data), std::vector<unsigned char>(kSample, kSample + 5));
    // Appending the buffer to itself must not read freed memory.
    data.append(data.get(), data.size());
    // 5 + 5 = 10 bytes. Index 5 starts the appended copy (kSample[0] = 0xA5) and index 9 is its
    // last byte (kSample[4] = 0x03).
    ASSERT_EQ(data.size(), 10);
    EXPECT_EQ(data.get()[5], 0xA5);
    EXPECT_EQ(data.get()[9], 0x03);
}

TEST(DataTest, AssignReplacesContentIncludingFromItsOwnBuffer)
{
    Data data(kSample, sizeof(kSample));
    // The source points into the buffer being replaced. Bytes 3 and 4, 0x40 0x03, must still be
    // read correctly while that buffer is swapped out.
    data.assign(data.get() + 3, 2);
    EXPECT_EQ(bytesOf(data), (std::vector<unsigned char>{0x40, 0x03}));
}

TEST(DataTest, CopyResetsTheTagButAssignmentKeepsTheTargetTag)
{
    Data source(kSample, sizeof(kSample));
    source.setCommandDataType(CMD_DATA_SNMP_WALK);
    source.setHeaderSize(5);
    source.setErrorCheckingByte(4);
    source.setErrorCode(7);

    // Copy construction keeps the bytes, the header size and the error-checking byte. It resets
    // the data type to CMD_DATA_RAW and the error code to 0, even though the source had 7.
    Data copy(source);
    EXPECT_EQ(bytesOf(copy), bytesOf(source));
    EXPECT_NE(copy.get(), source.get());
    EXPECT_EQ(copy.getCommandDataType(), CMD_DATA_RAW);
    EXPECT_EQ(copy.getHeaderSize(), 5);
    EXPECT_EQ(copy.getErrorCheckingByte(), 4);
    EXPECT_EQ(copy.getErrorCode(), 0);

    Data target(kSample, 1);
    target.setCommandDataType(CMD_DATA_SNMP_GET);
    target.setErrorCode(3);
    // Copy assignment takes the bytes, header size and error-checking byte from source. It keeps
    // the target's own type CMD_DATA_SNMP_GET, and the error code ends at 0 although the target
    // had 3 and the source 7.
    target = source;
    EXPECT_EQ(bytesOf(target), bytesOf(source));
    EXPECT_NE(target.get(), source.get());
    EXPECT_EQ(target.getCommandDataType(), CMD_DATA_SNMP_GET);
    EXPECT_EQ(target.getHeaderSize(), 5);
    EXPECT_EQ(target.getErrorCheckingByte(), 4);
    EXPECT_EQ(target.getErrorCode(), 0);

    // Assigning an empty buffer empties the target.
    Data empty;
    // Assigning from a Data with no buffer frees the target's bytes and leaves it null, not an
    // empty allocation.
    target = empty;
    EXPECT_EQ(target.size(), 0);
    EXPECT_EQ(target.get(), nullptr);
}

TEST(DataTest, SelfAssignmentKeepsTheBytes)
{
    Data data(kSample, sizeof(kSample));
    data.setErrorCode(9);
    Data &alias = data;
    // Assigning through an alias of itself must keep the five bytes and, unlike assigning from
    // another object, keep the error code 9.
    data = alias;
    EXPECT_EQ(bytesOf(data), std::vector<unsigned char>(kSample, kSample + sizeof(kSample)));
    EXPECT_EQ(data.getErrorCode(), 9);
}
