/*
 * Checks qoLongLong, a non-negative 64-bit value kept as a low and a high 32-bit word. The tests
 * cover carry and borrow between the words, mixing with signed 32-bit operands, narrowing, and
 * comparisons with signed and unsigned numbers. Overflow and underflow throw error code 12 with
 * the operands as arguments and leave the value as it was.
 */
#include "GenModules/QorUtils/qoLongLong.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using qortest::ThrowsCode;

constexpr uint32_t kMax = 0xFFFFFFFFu;

void ExpectWords(const qoLongLong& v, uint32_t low, uint32_t high) {
    EXPECT_EQ(v.Low(), low);
    EXPECT_EQ(v.High(), high);
}

TEST(qoLongLongTest, CarryAndBorrowBetweenWords) {
    ExpectWords(qoLongLong(kMax) + 1u, 0, 1);
    ExpectWords(qoLongLong(0, 1) - 1u, kMax, 0);
    // (2^32-1) twice is 2^33-2: low word kMax-1, high word 1.
    ExpectWords(qoLongLong(kMax, 0) + qoLongLong(kMax, 0), kMax - 1, 1);
    ExpectWords(qoLongLong(0, 2) - qoLongLong(1, 1), kMax, 0);
    ExpectWords(qoLongLong(10) + -5, 5, 0);
    ExpectWords(qoLongLong(10) - -5, 15, 0);
    // 2^32 plus INT32_MIN is 2^31, which is 0x80000000 in the low word.
    ExpectWords(qoLongLong(0, 1) + INT32_MIN, 0x80000000u, 0);
    qoLongLong v(3, 4);
    // 3 + (kMax-2) is 2^32, so the low word wraps to 0 and the carry lifts the high word from 4 to
    // 5.
    v += qoLongLong(kMax - 2, 0);
    ExpectWords(v, 0, 5);
}

TEST(qoLongLongTest, OverflowThrowsAndLeavesTheValue) {
    struct Case {
        const char* name;
        qoLongLong start;
        std::function<void(qoLongLong&)> op;
        StrVector args;
    } cases[] = {
        {"0 - 1", qoLongLong(), [](qoLongLong& v) { v -= 1u; }, StrVector("0") << "1"},
        {"max + 1", qoLongLong(kMax, kMax), [](qoLongLong& v) { v += 1u; },
         StrVector("4294967295") << "1"},
        {"high overflow", qoLongLong(0, kMax), [](qoLongLong& v) { v += qoLongLong(0, 1); },
         StrVector("4294967295") << "1"},
        // The carry fails after the high words were added: the value must not change.
        {"carry after high add", qoLongLong(kMax, kMax - 1),
         [](qoLongLong& v) { v += qoLongLong(1, 1); }, StrVector("4294967295") << "1"},
        {"borrow after high sub", qoLongLong(0, 1), [](qoLongLong& v) { v -= qoLongLong(1, 1); },
         StrVector("0") << "1"},
        {"high underflow", qoLongLong(5, 0), [](qoLongLong& v) { v -= qoLongLong(0, 1); },
         StrVector("0") << "1"},
        {"signed", qoLongLong(2), [](qoLongLong& v) { v += -3; }, StrVector("0") << "3"},
        {"assign negative", qoLongLong(1, 7), [](qoLongLong& v) { v = -4; },
         StrVector("7") << "-4"},
    };
    for (Case& c : cases) {
        qoLongLong v = c.start;
        // Each case expects code 12 with the listed arguments, and afterwards the value must still
        // equal its start.
        EXPECT_TRUE(ThrowsCode([&] { c.op(v); }, 12, c.args)) << c.name;
        EXPECT_EQ(v, c.start) << c.name;
    }
    // A negative start value is refused, so no qoLongLong holds one.
    EXPECT_TRUE(ThrowsCode([] { qoLongLong v(-1); }, 12, StrVector("0") << "-1"));
}

TEST(qoLongLongTest, Narrowing) {
    EXPECT_EQ(qoLongLong(2147483647u).ToLong(), 2147483647);
    EXPECT_TRUE(
        ThrowsCode([] { qoLongLong(2147483648u).ToLong(); }, 12, StrVector("0") << "2147483648"));
    // The arguments are the high word, then the low word: (0, 1) names "1" and "0", while
    // 2147483648 names "0" and "2147483648".
    EXPECT_TRUE(ThrowsCode([] { qoLongLong(0, 1).ToLong(); }, 12, StrVector("1") << "0"));
    EXPECT_EQ(qoLongLong(kMax).ToULong(), kMax);
    // ToULong fails on any nonzero high word and names only that word.
    EXPECT_TRUE(ThrowsCode([] { qoLongLong(0, 1).ToULong(); }, 12, StrVector("1")));
    EXPECT_EQ(qoLongLong(5, 1).ToUInt64(), 0x100000005ull);
}

TEST(qoLongLongTest, Comparisons) {
    EXPECT_TRUE(qoLongLong(0, 1) > kMax);
    EXPECT_FALSE(qoLongLong(0, 1) == 0u);
    EXPECT_TRUE(qoLongLong(7, 0) == 7u);
    EXPECT_TRUE(qoLongLong(7, 0) == 7);
    EXPECT_TRUE(7u < qoLongLong(8, 0));
    EXPECT_TRUE(7 < qoLongLong(8, 0));
    // Every value is at least 0, so it is greater than any negative int.
    EXPECT_TRUE(qoLongLong() > -1);
    EXPECT_TRUE(qoLongLong(kMax, 0) < qoLongLong(0, 1));
    EXPECT_TRUE(qoLongLong(1, 1) >= qoLongLong(0, 1));
    EXPECT_TRUE(qoLongLong(1, 1) != qoLongLong(1, 2));
    EXPECT_TRUE(qoLongLong(3, 0) <= 3u);
}

}  // namespace
