// Key order for every type letter: signed and unsigned numbers, bytes of
// texts and byte arrays, floating point with -0 and NaN, compound keys; ties
// by insertion. Each case is one table "T<n>" with a key field V and the
// insertion number N.
#include <bit>
#include <cmath>
#include <limits>

#include "EngineFixture.h"

namespace qordbtest {
namespace {

// Lowest `width` bytes of the two's complement, low first: Le(-3, 2) is 0xFD, 0xFF.
std::string Le(int64_t v, int width) {
    std::string out(width, '\0');
    for (int i = 0; i < width; ++i) {
        out[i] = static_cast<char>(static_cast<uint64_t>(v) >> (8 * i));
    }
    return out;
}
// The double's bit pattern, passed through Le, so NaN and -0 keep their exact bits.
std::string F64(double d) {
    return Le(static_cast<int64_t>(std::bit_cast<uint64_t>(d)), 8);
}
std::string F32(float f) {
    return Le(std::bit_cast<uint32_t>(f), 4);
}

// One key type under test; flags 4 is the unsigned marker, as in the unsigned cases below.
struct Case {
    const char* name;
    char type;
    int length;
    int flags;
    std::vector<std::string> values;  // in insertion order
    // Worked for "s unsigned": 5, 0xFFFF, 0 and 40000 read unsigned give 0 (#2), 5 (#0), 40000
    // (#3), 65535 (#1).
    std::vector<int> order;           // insertion numbers in key order
};

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const std::vector<Case>& Cases() {
    // For "F", NaN (#2) comes before -inf, then -2, -0 (#1) before 0 (#3); for "d", 0x80000000
    // sorts between 1 and 0xFFFFFFFF, so 'd' compares unsigned.
    static const std::vector<Case> cases = {
        {"s signed",
         's',
         0,
         0,
         {Le(5, 2), Le(-3, 2), Le(0, 2), Le(32767, 2), Le(-32768, 2)},
         {4, 1, 2, 0, 3}},
        {"s unsigned", 's', 0, 4, {Le(5, 2), Le(-1, 2), Le(0, 2), Le(40000, 2)}, {2, 0, 3, 1}},
        {"i signed", 'i', 0, 0, {Le(7, 4), Le(-7, 4), Le(INT32_MIN, 4)}, {2, 1, 0}},
        {"i unsigned", 'i', 0, 4, {Le(7, 4), Le(-7, 4), Le(0, 4)}, {2, 0, 1}},
        {"l signed", 'l', 0, 0, {Le(1, 4), Le(-1, 4), Le(INT32_MAX, 4)}, {1, 0, 2}},
        {"l unsigned", 'l', 0, 4, {Le(1, 4), Le(-1, 4), Le(INT32_MAX, 4)}, {0, 2, 1}},
        {"d", 'd', 0, 0, {Le(1, 4), Le(-1, 4), Le(0x80000000, 4)}, {0, 2, 1}},
        {"c1 as unsigned byte",
         'c',
         1,
         0,
         {"A", "\xE1", std::string(1, '\0'), "\x7F"},
         {2, 0, 3, 1}},
        {"c text bytewise",
         'c',
         8,
         0,
         {"b", "", "ab", "\xE1", "a", std::string("a\0zz", 4)},
         {1, 4, 5, 2, 0, 3}},
        {"c bytes with zeros",
         'c',
         4,
         4,
         {std::string("\0\0\0\1", 4), std::string("\0\1\0\0", 4), std::string("\0\0\0\0", 4),
          "\xFF\0\0\0"},
         {2, 0, 1, 3}},
        {"F",
         'F',
         0,
         0,
         {F64(1.5), F64(-0.0), F64(kNan), F64(0.0), F64(-kInf), F64(-2), F64(1e300)},
         {2, 4, 5, 1, 3, 0, 6}},
        {"f",
         'f',
         0,
         0,
         {F32(0.25f), F32(-1e30f), F32(std::nanf("")), F32(-0.0f), F32(3)},
         {2, 1, 3, 0, 4}},
        {"g raw span", 'g', 2, 0, {"\x02\x01", "\x01\xFF", "\x01\x02"}, {2, 1, 0}},
    };
    return cases;
}

class KeyOrder : public Engine {
  protected:
    // One table per case, in the order of Cases(), so "T<i>" matches Cases()[i].
    void SetUp() override {
        Engine::SetUp();
        for (size_t i = 0; i < Cases().size(); ++i) {
            const Case& c = Cases()[i];
            image_.Table("T" + std::to_string(i));
            // A group spans its two one-byte texts, so V is compared as a raw two-byte span:
            // 0x01,0x02 before 0x01,0xFF before 0x02,0x01.
            if (c.type == 'g') {
                image_.Group("V", c.length, 'd').Field("G1", 'c', 1).Field("G2", 'c', 1);
            } else {
                // V is a 'd' key: the PAIR test stores two equal pairs, so such keys accept
                // duplicates.
                image_.Field("V", c.type, c.length, 'd', c.flags);
            }
            image_.Field("N", 'l');
        }
        // A compound key: A ascending, then B, then insertion.
        image_.Table("PAIR").Field("A", 'l').Field("B", 's').Field("N", 'l').Compound("AB", 'd',
                                                                                      {"A", "B"});
        dbId_ = service_.AddDatabase("KEYS", image_);
        conn_ = service_.Login();
        Open(conn_, dbId_, "KEYS");
    }

    // Insertion numbers met walking the whole table by `keyId`, forwards or backwards.
    std::vector<int> Walk(const std::string& table, int32_t keyId, bool forward) {
        int32_t tableId = image_.TableId(table);
        Rec rec(image_, table);
        // keyId -1 walks by insertion rather than by any key.
        EXPECT_EQ(qordbcli_DefineKey_16(conn_, dbId_, tableId, keyId), 0);
        std::vector<int> seen;
        auto move = forward ? qordbcli_NextRec_20 : qordbcli_PrevRec_20;
        auto start = forward ? qordbcli_FirstRec_20 : qordbcli_LastRec_20;
        void* out = nullptr;
        // The walk ends on the first non-zero answer; each returned block is copied into rec and
        // freed before the next move.
        for (int32_t rc = start(conn_, dbId_, tableId, rec.Len(), &out); rc == 0;
             rc = move(conn_, dbId_, tableId, rec.Len(), &out)) {
            rec.Assign(out);
            qordbcli_FreePtr_4(out);
            seen.push_back(static_cast<int>(rec.GetInt("N")));
        }
        return seen;
    }

    qordb::ImageBuilder image_;
    int32_t dbId_ = 0;
    int32_t conn_ = 0;
};

TEST_F(KeyOrder, EveryTypeLetter) {
    for (size_t i = 0; i < Cases().size(); ++i) {
        const Case& c = Cases()[i];
        SCOPED_TRACE(c.name);
        std::string table = "T" + std::to_string(i);
        for (size_t n = 0; n < c.values.size(); ++n) {
            Rec rec(image_, table);
            rec.Bytes("V", c.values[n]).Int("N", static_cast<int64_t>(n));
            ASSERT_EQ(qordbcli_NewRec_20(conn_, dbId_, image_.TableId(table), rec.Len(), rec.Ptr()),
                      0);
        }
        EXPECT_EQ(Walk(table, image_.FieldId(table, "V"), true), c.order);
        // The backward walk must give exactly the reverse, ties included.
        std::vector<int> reversed(c.order.rbegin(), c.order.rend());
        EXPECT_EQ(Walk(table, image_.FieldId(table, "V"), false), reversed);
        std::vector<int> natural;
        for (size_t n = 0; n < c.values.size(); ++n) {
            natural.push_back(static_cast<int>(n));
        }
        // Without a key the records come back in insertion order, whatever their values.
        EXPECT_EQ(Walk(table, -1, true), natural);
    }
}

TEST_F(KeyOrder, CompoundKeyMemberByMemberThenInsertion) {
    // Pairs #1 and #3 are equal, so only their insertion order separates them.
    const int32_t pairs[][2] = {{1, 2}, {0, 5}, {1, -1}, {0, 5}, {-4, 9}};
    for (int n = 0; n < 5; ++n) {
        Rec rec(image_, "PAIR");
        // B is stored in two bytes, the width of an 's' field.
        rec.Int("A", pairs[n][0]).Int("B", pairs[n][1], 2).Int("N", n);
        ASSERT_EQ(qordbcli_NewRec_20(conn_, dbId_, image_.TableId("PAIR"), rec.Len(), rec.Ptr()),
                  0);
    }
    // By A then B: (-4,9) #4, (0,5) #1 and #3 in insertion order, (1,-1) #2, (1,2) #0.
    EXPECT_EQ(Walk("PAIR", image_.FieldId("PAIR", "AB"), true), (std::vector<int>{4, 1, 3, 2, 0}));
    // Backwards the tie reverses too, #3 before #1.
    EXPECT_EQ(Walk("PAIR", image_.FieldId("PAIR", "AB"), false), (std::vector<int>{0, 2, 3, 1, 4}));
}

}  // namespace
}  // namespace qordbtest
