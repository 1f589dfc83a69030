/*
 * Tests QorBuf, an owning byte block with a read/write position. Construction and copying give
 * independent blocks, and replacing or growing the block resets the position to 0. Seeks and
 * checked writes keep the position within 0..size, either clamping or throwing. Detach and Attach
 * move ownership of the malloc'd block out and in.
 */
#include "GenModules/QorUtils/QorBuf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "TestSupport.h"

namespace {

using qortest::ThrowsCode;

std::string Bytes(const QorBuf& b) {
    // An empty buffer has null data, and std::string must not be built from a null pointer with a
    // size.
    return b.IsEmpty() ? std::string() : std::string(b.GetData(), b.GetSize());
}

TEST(QorBufTest, ConstructionGivesCopiesOrEmptyBuffers) {
    EXPECT_TRUE(QorBuf().IsEmpty());
    EXPECT_TRUE(QorBuf(nullptr, 5).IsEmpty());
    EXPECT_TRUE(QorBuf("abc", 0).IsEmpty());
    EXPECT_TRUE(QorBuf('x', 0).IsEmpty());
    EXPECT_EQ(Bytes(QorBuf('x', 3)), "xxx");
    EXPECT_EQ(QorBuf().GetData(), nullptr);
    EXPECT_EQ(Bytes(QorBuf("a\0b", 3)), std::string("a\0b", 3));
}

TEST(QorBufTest, AppendGrowsAndRewindsOnlyWhenDataWasThere) {
    QorBuf b("12345", 5);
    b.SetPos(4);
    // Appending to a non-empty block rewinds the position from 4 to 0.
    b.Append("abc", 3);
    EXPECT_EQ(Bytes(b), "12345abc");
    EXPECT_EQ(b.GetPos(), 0u);

    b.SetPos(2);
    // Null or zero-length sources add nothing and leave the position at 2.
    b.Append(nullptr, 3);
    b.Append("z", 0);
    EXPECT_EQ(Bytes(b), "12345abc");
    EXPECT_EQ(b.GetPos(), 2u);
}

TEST(QorBufTest, AssignAndFillReplaceTheBlock) {
    QorBuf b("12345", 5);
    b.SetPos(5);
    b.Assign("xy", 2);
    EXPECT_EQ(Bytes(b), "xy");
    EXPECT_EQ(b.GetPos(), 0u);
    b.Fill('-', 4);
    EXPECT_EQ(Bytes(b), "----");
    b.Free();
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.GetPos(), 0u);
}

TEST(QorBufTest, SourcesInsideTheOwnBlockAreSafe) {
    QorBuf b("abcdef", 6);
    b.Assign(b.GetData() + 2, 3);  // the old block is freed only after the copy
    EXPECT_EQ(Bytes(b), "cde");
    b.Append(b.GetData(), 3);
    EXPECT_EQ(Bytes(b), "cdecde");
    b.SetPos(4);
    QorBuf& self = b;
    // Self-assignment keeps both the bytes and the position 4.
    b = self;
    EXPECT_EQ(Bytes(b), "cdecde");
    EXPECT_EQ(b.GetPos(), 4u);
}

TEST(QorBufTest, CopiesOwnTheirBlocks) {
    QorBuf a("abc", 3);
    a.SetPos(2);
    QorBuf copy(a);
    EXPECT_NE(copy.GetData(), a.GetData());
    EXPECT_EQ(copy.GetPos(), 2u);
    copy.GetData()[0] = 'X';
    EXPECT_EQ(Bytes(a), "abc");

    QorBuf assigned;
    assigned = a;
    EXPECT_NE(assigned.GetData(), a.GetData());
    EXPECT_EQ(assigned.GetPos(), 2u);

    QorBuf moved(std::move(copy));
    EXPECT_EQ(Bytes(moved), "Xbc");
    EXPECT_TRUE(copy.IsEmpty());  // NOLINT(bugprone-use-after-move)
}

TEST(QorBufTest, WriteAtChecksTheRangeWithoutOverflow) {
    QorBuf b("abcde", 5);
    // The range rule is offset + length <= size, so writing nothing at offset 5 of a 5-byte block
    // passes, while 4 + 2 = 6 fails.
    EXPECT_TRUE(b.WriteAt(5, "", 0, true));
    EXPECT_TRUE(b.WriteAt(3, "XY", 2, true));
    EXPECT_EQ(Bytes(b), "abcXY");
    EXPECT_FALSE(b.WriteAt(4, "12", 2, false));
    EXPECT_FALSE(b.WriteAt(0xFFFFFFFFu, "12", 2, false));  // offset + length wraps in 32 bits
    EXPECT_FALSE(b.WriteAt(2, "12", 0xFFFFFFFFu, false));
    EXPECT_EQ(Bytes(b), "abcXY");
    // With the last argument true, the same overflow throws code 12 carrying the arguments 5 and
    // 4.
    EXPECT_TRUE(ThrowsCode([&] { b.WriteAt(4, "12", 2, true); }, 12, StrVector("5") << "4"));
    b.SetPos(3);
    b.WriteAt(0, "z", 1, true);
    EXPECT_EQ(b.GetPos(), 3u);
}

TEST(QorBufTest, SeekClampsOrThrows) {
    QorBuf b("abcde", 5);
    b.SetPos(2);
    // With false, a seek from position 2 is clamped: 2 - 3 goes to 0, and 2 + 10 goes to the size
    // 5.
    EXPECT_EQ(b.Seek(-3, false), 0u);
    b.SetPos(2);
    EXPECT_EQ(b.Seek(10, false), 5u);
    b.SetPos(2);
    EXPECT_EQ(b.Seek(2, true), 4u);
    EXPECT_EQ(b.Seek(-4, true), 0u);
    EXPECT_TRUE(ThrowsCode([&] { b.Seek(-1, true); }, 11, StrVector("-1")));
    EXPECT_TRUE(ThrowsCode([&] { b.Seek(6, true); }, 10, StrVector("6")));
    // The extreme offsets must give the out-of-range codes rather than wrap into range, and none
    // of the failed seeks moves the position from 0.
    EXPECT_TRUE(ThrowsCode([&] { b.Seek(INT32_MAX, true); }, 10, StrVector("2147483647")));
    EXPECT_TRUE(ThrowsCode([&] { b.Seek(INT32_MIN, true); }, 11, StrVector("-2147483648")));
    EXPECT_EQ(b.GetPos(), 0u);
}

TEST(QorBufTest, SetPosAcceptsTheSizeAndNothingBeyond) {
    QorBuf b("abc", 3);
    b.SetPos(3);
    EXPECT_EQ(b.GetPos(), 3u);
    EXPECT_TRUE(ThrowsCode([&] { b.SetPos(4); }, 10, StrVector("4")));
    EXPECT_TRUE(ThrowsCode([] { QorBuf().SetPos(1); }, 10, StrVector("1")));
}

TEST(QorBufTest, DetachAttachAndResetHandOverTheBlock) {
    QorBuf b("abc", 3);
    char* data = nullptr;
    int32_t size = 0;
    // After Detach the caller owns the block and must free it, which the end of the test does.
    b.Detach(data, size);
    EXPECT_TRUE(b.IsEmpty());
    ASSERT_EQ(size, 3);
    EXPECT_EQ(std::string(data, 3), "abc");

    b.Attach(data, size);
    EXPECT_EQ(Bytes(b), "abc");
    char* again = b.Detach(size);
    EXPECT_EQ(again, data);

    char* block = static_cast<char*>(std::malloc(2));
    std::memcpy(block, "xy", 2);
    b.Attach(block, 2);
    b.ResetData();  // forgets without freeing
    EXPECT_TRUE(b.IsEmpty());
    std::free(block);
    std::free(again);
}

TEST(QorBufTest, Equality) {
    const QorBuf empty, abc("abc", 3), abd("abd", 3), ab("ab", 2);
    EXPECT_TRUE(empty == QorBuf());
    EXPECT_FALSE(empty == abc);
    EXPECT_FALSE(abc == empty);
    EXPECT_TRUE(abc == QorBuf("abc", 3));
    EXPECT_FALSE(abc == abd);
    EXPECT_FALSE(abc == ab);
    EXPECT_TRUE(empty == nullptr);
    EXPECT_FALSE(abc == nullptr);
    EXPECT_FALSE(empty == static_cast<const void*>("abc"));
    // Comparing with a raw pointer reads only the buffer's size in bytes, so "abc" matches the
    // start of "abcdef"; an empty buffer equals only null.
    EXPECT_TRUE(abc == static_cast<const void*>("abcdef"));
}

}  // namespace
