// The byte buffer that batches, recordings and compressed payloads are assembled in: growth
// keeps the content, and an allocation that fails marks the buffer so that a caller sends
// nothing rather than a part.
#include "collab/ByteBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

TEST(ByteBuffer, GrowsToTwiceWhatItNeedsAndKeepsTheContent)
{
    CByteBuffer buffer;
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_TRUE(buffer.Append("abc", 3));
    EXPECT_EQ(buffer.GetCapacity(), 6u);
    EXPECT_TRUE(buffer.Append("defg", 4));
    EXPECT_EQ(buffer.GetCapacity(), 14u);
    EXPECT_TRUE(buffer.Append(nullptr, 5)); // nothing to add
    EXPECT_TRUE(buffer.Append("x", 0));
    ASSERT_EQ(buffer.GetSize(), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData()), 7), "abcdefg");
    buffer.Clear();
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetCapacity(), 0u);
}

TEST(ByteBuffer, AFailedAllocationLosesWhatItHeldUntilReset)
{
    CByteBuffer buffer;
    ASSERT_TRUE(buffer.Append("kept?", 5));
    // No allocator gives this much: the buffer fails and frees what it had.
    EXPECT_FALSE(buffer.Append("y", SIZE_MAX / 2 + 1));
    EXPECT_TRUE(buffer.HasFailed());
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_FALSE(buffer.Append("z", 1));
    EXPECT_EQ(buffer.GetSize(), 0u);
    buffer.Clear();
    EXPECT_TRUE(buffer.HasFailed());
    buffer.Reset();
    EXPECT_FALSE(buffer.HasFailed());
    EXPECT_TRUE(buffer.Append("z", 1));
}

TEST(ByteBuffer, ReserveGivesExactStorageWithoutKeepingTheContent)
{
    CByteBuffer buffer;
    ASSERT_TRUE(buffer.Reserve(8));
    EXPECT_EQ(buffer.GetCapacity(), 8u);
    EXPECT_EQ(buffer.GetSize(), 0u);
    buffer.SetSize(8);
    EXPECT_EQ(buffer.GetSize(), 8u);
    // Enough already: nothing changes.
    ASSERT_TRUE(buffer.Reserve(4));
    EXPECT_EQ(buffer.GetSize(), 8u);
    ASSERT_TRUE(buffer.Reserve(16));
    EXPECT_EQ(buffer.GetCapacity(), 16u);
    EXPECT_EQ(buffer.GetSize(), 0u);
    buffer.SetSize(99); // never past the storage
    EXPECT_EQ(buffer.GetSize(), 16u);
}
