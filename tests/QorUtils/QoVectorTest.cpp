/*
 * Exercises the container helpers: QoVector's bounds-checked indexing on both const and non-const
 * access, StrVector's streaming of numbers and texts into string elements, and QoMap's
 * insert-once, lookup-or-throw and bulk add and remove.
 */
#include "GenModules/QorUtils/QoVector.h"

#include <gtest/gtest.h>

namespace {

TEST(QoVectorTest, IndexIsChecked) {
    QoVector<int> empty;
    EXPECT_THROW(empty[0], QoVectorExcept);
    QoVector<int> three{1, 2, 3};
    EXPECT_EQ(three[2], 3);
    try {
        // Index 3 equals the size, so it is out of range, and the code 17 can be read through the
        // base exception type.
        three[3];
        FAIL();
    } catch (const QorExceptBase& e) {
        EXPECT_EQ(e.GetErrCode(), 17);
    }
    const QoVector<int>& c = three;
    EXPECT_THROW(c[5], QoVectorExcept);
}

TEST(StrVectorTest, AppendOperators) {
    StrVector v;
    // The unsigned short cast of -2 wraps to 65534, and a NUL char and a null const char* each add
    // an empty string.
    v << static_cast<uint32_t>(4294967295u) << static_cast<unsigned short>(65535) << -1
      << static_cast<short>(-2) << static_cast<unsigned short>(static_cast<short>(-2)) << '\0'
      << 'x' << static_cast<long long>(-9000000000LL) << 18446744073709551615ULL << 2.5
      << static_cast<const char*>(nullptr);
    EXPECT_EQ(v, (StrVector() << "4294967295"
                              << "65535"
                              << "-1"
                              << "-2"
                              << "65534"
                              << ""
                              << "x"
                              << "-9000000000"
                              << "18446744073709551615"
                              << "2.5"
                              << ""));
    EXPECT_EQ(StrVector(static_cast<uint32_t>(7)).at(0), "7");
    EXPECT_EQ(StrVector(static_cast<int32_t>(-7)).at(0), "-7");
}

TEST(QoMapTest, GetAddRemoveAndWholeMapOperations) {
    QoMap<std::string, int> m;
    EXPECT_TRUE(m.Add("a", 1));
    // A repeated key is refused and the first value kept, which is also why AddAll below leaves
    // "a" at 1 and only brings in "c".
    EXPECT_FALSE(m.Add("a", 2));
    EXPECT_EQ(m.Get("a"), 1);
    EXPECT_THROW(m.Get("b"), QoMapExcept);
    const auto& cm = m;
    try {
        cm.Get("b");
        FAIL();
    } catch (const QorExceptBase& e) {
        EXPECT_EQ(e.GetErrCode(), 8);
    }
    m.Remove("zzz");
    QoMap<std::string, int> other{{"a", 9}, {"c", 3}};
    m.AddAll(other);
    EXPECT_EQ(m.Get("a"), 1);
    EXPECT_EQ(m.Get("c"), 3);
    // RemoveAll matches by key alone: its value 0 differs from the stored 1, yet "a" goes, leaving
    // just "c".
    m.RemoveAll(QoMap<std::string, int>{{"a", 0}});
    EXPECT_EQ(m.size(), 1u);
}

}  // namespace
