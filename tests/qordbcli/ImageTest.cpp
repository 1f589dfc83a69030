// The engine's reading of description images, on images written byte by
// byte here: every type letter at its offset behind a non-zero data offset,
// and the damaged images it refuses.

#include <bit>

#include "EngineFixture.h"

namespace qordbtest {
namespace {

// One field entry of a raw image: kind and type letters, then length, offset counted from the
// stored record's start, the record it belongs to and flags.
struct RawField {
    char kind, type;
    int16_t length, offset, record, flags;
};

// Header, one record, the fields, optional key entries, then the names.
std::string RawImage(int16_t recordLength, int16_t dataOffset, const std::vector<RawField>& fields,
                     const std::vector<std::string>& names,
                     const std::vector<std::pair<int16_t, int16_t>>& keys = {}) {
    // Eight leading bytes the engine carries without reading them as counts, so the counts start
    // at byte 8.
    std::string out(8, 'E');  // engine bytes, carried
    // Every number in the image is two bytes, low byte first: 300 becomes 0x2C, 0x01.
    auto i16 = [&](int v) {
        out += static_cast<char>(v & 0xff);
        out += static_cast<char>((v >> 8) & 0xff);
    };
    // Seven header counts: one record, the fields and, last, the key entries; the others stay
    // zero.
    for (int count :
         {0, 1, static_cast<int>(fields.size()), 0, 0, 0, static_cast<int>(keys.size())}) {
        i16(count);
    }
    // The one record entry: its length second, its data offset third and its field count fifth.
    for (int v : {0, static_cast<int>(recordLength), static_cast<int>(dataOffset), 0,
                  static_cast<int>(fields.size()), 0}) {
        i16(v);
    }
    // Each field entry is 20 bytes: the two letters, the length, five zero words, the offset, the
    // record and the flags.
    for (const RawField& f : fields) {
        out += f.kind;
        out += f.type;
        i16(f.length);
        for (int d = 0; d < 5; ++d)
            i16(0);
        i16(f.offset);
        i16(f.record);
        i16(f.flags);
    }
    // A key entry pairs the index of a key field with the index of one of its members; a compound
    // key gets one entry per member.
    for (auto [k, m] : keys) {
        i16(k);
        i16(m);
        i16(0);
        i16(0);
    }
    // Names follow the tables, one per line: the record's first, then one per field in field
    // order.
    out += "rec\n";
    for (const std::string& n : names)
        out += n + "\n";
    return out;
}

TEST_F(Engine, EveryTypeLetterIsReadAtItsOffset) {
    // Stored record: 8 bytes before the data part, then the fields below
    // (offsets count from the start of the stored record).
    const std::vector<RawField> fields = {
        {'n', 'F', 8, 8, 0, 0},  {'n', 'f', 4, 16, 0, 0}, {'n', 'd', 4, 20, 0, 0},
        {'n', 'i', 4, 24, 0, 0}, {'n', 'l', 4, 28, 0, 4}, {'n', 's', 2, 32, 0, 0},
        {'n', 'c', 1, 34, 0, 0}, {'n', 'c', 6, 35, 0, 0}, {'n', 'g', 3, 41, 0, 0},
        {'u', 'k', 0, 0, 0, 0},
    };
    const std::vector<std::string> names = {"DBL", "FLT", "DW",  "INT", "UL",
                                            "SH",  "CH",  "TXT", "GRP", "K"};
    // Record length 44 and data offset 8 leave a 36-byte stored part; entries {9, 3} and {9, 5}
    // make K the compound of INT and SH.
    std::string image = RawImage(44, 8, fields, names, {{9, 3}, {9, 5}});
    const int32_t dbId = service_.AddDatabase("RAW", image);
    std::string rec(36, '\0');
    // Offsets are given as in the image, so 8 is subtracted to index the 36-byte buffer.
    auto put = [&](int at, uint64_t v, int width) {
        for (int i = 0; i < width; ++i)
            rec[at - 8 + i] = static_cast<char>(v >> (8 * i));
    };
    put(8, std::bit_cast<uint64_t>(-2.5), 8);
    put(16, std::bit_cast<uint32_t>(0.75f), 4);
    put(20, 0xFFFFFFFEu, 4);
    put(24, static_cast<uint32_t>(-7), 4);
    put(28, 0xFFFFFFFFu, 4);
    put(32, static_cast<uint16_t>(-300), 2);
    put(34, 0xE1, 1);
    rec.replace(35 - 8, 6, std::string("ab\0zz\0", 6));
    rec.replace(41 - 8, 3, "xyz");
    ASSERT_EQ(qordb_admin_put_record(kServer, kService, dbId, "rec", rec.data(), 36), 0);
    // One byte short of the 36-byte data part is refused with 10036.
    EXPECT_EQ(qordb_admin_put_record(kServer, kService, dbId, "rec", rec.data(), 35), 10036);
    // 'd' and flag 4 read as unsigned, the one-byte text 0xE1 as 225, the six-byte text up to its
    // first zero, and the group's three bytes whole.
    EXPECT_EQ(service_.Rows("SELECT * FROM \"RAW.REC\""),
              qortest::Lines{"-2.5|0.75|4294967294|-7|4294967295|-300|225|ab|xyz"});
    // The unique compound key (INT, SH) refuses a second record with the same pair.
    EXPECT_EQ(qordb_admin_put_record(kServer, kService, dbId, "rec", rec.data(), 36), 10005);
    // This is INT's low byte, so -7 (0xFFFFFFF9) becomes 0xFFFFFF01, -255, and the pair is new.
    rec[24 - 8] = 1;
    EXPECT_EQ(qordb_admin_put_record(kServer, kService, dbId, "rec", rec.data(), 36), 0);
}

TEST_F(Engine, DamagedImagesAreRefused) {
    // Names for the two-field images, a long field and its compound key.
    const std::vector<std::string> two = {"A", "B"};
    struct Case {
        const char* what;
        std::string image;
    } cases[] = {
        {"shorter than its header", std::string(10, '\0')},
        {"tables past the end", RawImage(8, 0, {{'n', 'l', 4, 0, 0, 0}}, {"A"}).substr(0, 40)},
        {"field past the record", RawImage(8, 0, {{'n', 'l', 4, 6, 0, 0}}, {"A"})},
        {"field before the data part", RawImage(8, 4, {{'n', 'l', 4, 2, 0, 0}}, {"A"})},
        {"unknown type letter", RawImage(8, 0, {{'n', 'q', 4, 0, 0, 0}}, {"A"})},
        {"text of length 0", RawImage(8, 0, {{'n', 'c', 0, 0, 0, 0}}, {"A"})},
        {"key member of no record",
         RawImage(8, 0, {{'n', 'l', 4, 0, 0, 0}, {'u', 'k', 0, 0, 0, 0}}, two, {{1, 7}})},
        {"compound key without members",
         RawImage(8, 0, {{'n', 'l', 4, 0, 0, 0}, {'u', 'k', 0, 0, 0, 0}}, two)},
        {"data offset past the record", RawImage(4, 8, {}, {})},
    };
    // Each damaged image is refused with 10070.
    for (const Case& c : cases) {
        EXPECT_EQ(
            qordb_admin_add_database(kServer, kService, "BAD", 0, c.image.data(),
                                     static_cast<int32_t>(c.image.size()), nullptr, 1, nullptr),
            10070)
            << c.what;
    }
    std::string negative = RawImage(8, 0, {}, {});
    // Byte 9 is the high byte of the first header count, right after the eight engine bytes.
    negative[9] = '\x80';  // file count -32768
    EXPECT_EQ(qordb_admin_add_database(kServer, kService, "BAD", 0, negative.data(),
                                       static_cast<int32_t>(negative.size()), nullptr, 1, nullptr),
              10070);
    // Names are optional: an image whose names end early is still read.
    std::string nameless = RawImage(4, 0, {{'n', 'l', 4, 0, 0, 0}}, {});
    // With "rec\n" gone, the image ends right after its tables and holds no names at all.
    nameless.resize(nameless.size() - 4);  // drops "rec\n"
    EXPECT_EQ(qordb_admin_add_database(kServer, kService, "NAMELESS", 0, nameless.data(),
                                       static_cast<int32_t>(nameless.size()), nullptr, 1, nullptr),
              0);
}

}  // namespace
}  // namespace qordbtest
