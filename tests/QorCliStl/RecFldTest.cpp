/*
 * Checks RecFld, a field value that either stands alone with its own bytes or is bound to a table
 * field of a DbDesc and then reads and writes that table's record buffer. Standalone fields take
 * their length from the type letter and are compared, converted and measured for SQL on their own.
 * Bound fields come from the OpenedItems fixture, or from images built with DbdImageBuilder and
 * opened against a DbStruct dictionary that two DbDesc objects share. The ReadAgain tests have the
 * second DbDesc read a new layout into that dictionary, then check where the first one's bound
 * fields read and write. RowSortEntry is checked last, as a copied key paired with a row pointer.
 */
#include "GenModules/QorCliStl/RecFld.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "DbdImageBuilder.h"
#include "GenModules/QorCliStl/DbDesc.h"
#include "ItemsImage.h"
#include "TestSupport.h"

using qortest::ThrowsCode;

namespace {

// Fixture giving each test an opened database that has the ITEMS table.
class RecFldTest : public testing::Test {
  protected:
    qortest::OpenedItems items;
    // A reference into items, so it must stay declared after items: members are initialised in
    // declaration order.
    DbDesc& db = items.db;
};

TEST(RecFldByType, ConstructionFixesTheLength) {
    // Each type letter with the descriptor length it must end up with; only 'c' takes the size
    // argument.
    const std::pair<char, int16_t> ok[] = {{'F', 8}, {'d', 4}, {'f', 4}, {'i', 4},
                                           {'l', 4}, {'s', 2}, {'c', 10}};
    for (const auto& [type, length] : ok) {
        // The size argument is 10. Only the 'c' row shows it, as length 10; every other type keeps
        // its fixed length.
        RecFld f("T", "F", type, 99 - 89);
        EXPECT_EQ(f.GetDescriptor().length, length) << type;
        // A field built without a DbDesc is detached and has index -1.
        EXPECT_TRUE(f.IsDetached());
        EXPECT_EQ(f.GetIndex(), -1);
    }
    // Passing true as the fifth argument sets descriptor flag 4.
    EXPECT_EQ(RecFld("T", "F", 'i', 99, true).GetDescriptor().flags, 4);
    // A 'c' field of size 0 and the letters g, k and x are refused with 2006, which carries the
    // table and field names.
    for (const auto& [type, size] :
         {std::pair<char, uint16_t>{'c', 0}, {'g', 4}, {'k', 4}, {'x', 4}})
        EXPECT_TRUE(ThrowsCode([&] { RecFld("T", "F", type, size); }, 2006, StrVector("T") << "F"))
            << type;
    // With no DbDesc the database part of the full name is empty, so the name starts with a dot.
    EXPECT_EQ(RecFld("T", "F", 'i', 4).GetFullName(), ".T.F");
}

TEST(RecFldByType, ReadsByType) {
    // A one-byte 'c' field reads as its character code in the numeric getters.
    RecFld one("T", "C", 'c', 1);
    one.SetChar('A');
    EXPECT_EQ(one.GetLong(), 65);
    EXPECT_EQ(one.GetDouble(), 65);
    // A zero byte reads as an empty string and as 0.
    one.SetChar('\0');
    EXPECT_EQ(one.GetString(), "");
    EXPECT_EQ(one.GetLong(), 0);
    one.SetString("\xE1");  // an accented letter reads as a negative code
    // The byte 0xE1 is 225 unsigned and 225 - 256 = -31 as a signed char, so GetLong and GetUChar
    // disagree.
    EXPECT_EQ(one.GetLong(), -31);
    EXPECT_EQ(one.GetUChar(), 0xE1);
    RecFld text("T", "N", 'c', 10);
    text.SetString("word");
    // A 'c' field longer than one byte holds text, so a numeric read fails with 2006.
    EXPECT_TRUE(ThrowsCode([&] { text.GetLong(); }, 2006, StrVector("T") << "N"));
    EXPECT_STREQ(text.GetCStr(), "word");
    EXPECT_EQ(text.GetChar(), 'w');
    RecFld number("T", "L", 'l', 4, true);
    // With the unsigned flag, a 4-byte 'l' field holds the full 32-bit range.
    number.SetString("4294967295");
    EXPECT_EQ(number.GetULong(), 4294967295u);
    // -1 is stored as all ones, so the unsigned 32-bit read is 4294967295 and the 16-bit read is
    // 65535.
    number.SetLong(-1);
    EXPECT_EQ(number.GetULong(), 4294967295u);
    EXPECT_EQ(number.GetUShort(), 65535);
    // Assigning an int16_t writes through the field's conversion, so the text reads "-2".
    number = int16_t{-2};
    EXPECT_EQ(number.GetString(), "-2");
    // The double written here keeps its fraction in the text.
    number.SetDouble(2.5);
    EXPECT_EQ(number.GetString(), "2.5");
}

// One row of the comparison table: two field values of the same type, size and signedness, and
// their expected order.
struct Comparison {
    char type;
    uint16_t size;
    bool isUnsigned;
    const char* a;
    const char* b;
    int order;  // sign of a compared with b
};

TEST(RecFldByType, ComparisonsFollowTheLeftFieldsType) {
    // Unsigned fields compare the stored bits as unsigned. "-1" in an unsigned 'i' field therefore
    // sorts after 1, and 65535 in an unsigned 's' field sorts after 1. 'c' fields compare without
    // regard to case.
    const Comparison cases[] = {
        {'s', 2, true, "65535", "1", 1},
        {'s', 2, false, "-1", "1", -1},
        {'i', 4, true, "-1", "1", 1},
        {'i', 4, false, "-1", "1", -1},
        {'l', 4, true, "4294967295", "2147483648", 1},
        {'l', 4, false, "10", "9", 1},
        {'F', 8, false, "1.5", "1.25", 1},
        {'f', 4, false, "0.1", "0.1", 0},
        {'c', 10, false, "alma", "ALMA", 0},
        {'c', 10, false, "alma", "korte", -1},
        {'c', 1, false, "\xE1", "a", -1},  // 128 and up sort before plain letters
        {'c', 1, false, "b", "a", 1},
    };
    for (const Comparison& c : cases) {
        SCOPED_TRACE(std::string(1, c.type) + " " + c.a + " vs " + c.b);
        // Both operands are built from the same row, so only type, size and signedness vary
        // between cases.
        RecFld a("T", "A", c.type, c.size, c.isUnsigned);
        RecFld b("T", "B", c.type, c.size, c.isUnsigned);
        a.SetString(c.a);
        b.SetString(c.b);
        EXPECT_EQ(a < b, c.order < 0);
        EXPECT_EQ(a > b, c.order > 0);
        EXPECT_EQ(a == b, c.order == 0);
        EXPECT_EQ(a != b, c.order != 0);
        // Comparing with a std::string follows the same equality as comparing two fields.
        EXPECT_EQ(a == std::string(c.b), c.order == 0);
    }
    RecFld d1("T", "D", 'd', 4), d2("T", "D", 'd', 4);
    // Fields of type 'd' have no ordering and throw 2006.
    EXPECT_TRUE(ThrowsCode([&] { (void)(d1 < d2); }, 2006, StrVector("T") << "D"));
    RecFld i("T", "I", 'i', 4);
    i.SetInt(10);
    EXPECT_TRUE(i == std::string("10"));
    EXPECT_TRUE(i != std::string("11"));
    RecFld text("T", "N", 'c', 10);
    text.SetString("x");
    // A numeric field compared with a text field throws 2006 naming the right-hand field, N.
    EXPECT_TRUE(ThrowsCode([&] { (void)(i < text); }, 2006, StrVector("T") << "N"));
}

// Fields without SQL information take the rules of SQL type code 0.
TEST(RecFldByType, SqlLengthsWithoutSqlInformation) {
    // Each case pairs a type, size and signedness with its expected SQL length. A signed 'c' of
    // size 9 gives 8 and an unsigned one gives 9, while 'd' gives 0.
    struct Case {
        char type;
        uint16_t size;
        bool isUnsigned;
        int32_t length;
    } cases[] = {
        {'F', 8, false, 15}, {'c', 9, false, 8}, {'c', 9, true, 9},
        {'c', 1, false, 1},  {'f', 4, false, 6}, {'i', 4, false, 12},
        {'l', 4, false, 12}, {'s', 2, false, 7}, {'d', 4, false, 0},
    };
    for (const Case& c : cases) {
        RecFld f("T", "F", c.type, c.size, c.isUnsigned);
        EXPECT_EQ(f.GetSqlLength(), c.length) << c.type;
        // GetLength reports the descriptor length whatever the SQL length is.
        EXPECT_EQ(f.GetLength(), f.GetDescriptor().length);
        EXPECT_EQ(f.GetSqlPrecision(), 0);
    }
}

TEST_F(RecFldTest, BoundFieldsReadAndWriteTheRecordBuffer) {
    // A field bound to ITEMS.NAME reads and writes the table's record buffer directly.
    RecFld bound(&db, "ITEMS", "NAME");
    // The fourth argument true makes the field detached: it has the table's descriptor but its own
    // bytes.
    RecFld detached(&db, "ITEMS", "ID", true);
    EXPECT_FALSE(bound.IsDetached());
    EXPECT_EQ(bound.GetIndex(), 2);
    EXPECT_EQ(bound.GetFullName(), "TESTDB.ITEMS.NAME");
    bound.SetString("alma");
    EXPECT_EQ(db.GetFieldValue("ITEMS", "NAME"), "alma");
    db.SetFieldValue("korte", "ITEMS", "NAME");
    EXPECT_EQ(bound.GetString(), "korte");
    // A shorter text keeps the bytes after its zero, as the text rule does.
    bound.SetString("ab");
    char* record = nullptr;
    ASSERT_TRUE(db.GetRecordCopy(record, "ITEMS"));
    // After "korte", writing "ab" gives a, b, a zero byte, then the old "te" in the two bytes
    // after it.
    EXPECT_EQ(std::string(record + db.GetFieldOffset("ITEMS", "NAME"), 5),
              std::string("ab\0te", 5));
    // GetRecordCopy hands back a buffer the caller releases with std::free.
    std::free(record);
    bound.SetString("korte");
    detached.SetInt(12);
    EXPECT_EQ(detached.GetString(), "12");
    // The detached field's write left the record's ID at 0.
    EXPECT_EQ(db.GetFieldValue("ITEMS", "ID"), "0");
    EXPECT_EQ(detached.GetDbName(), "");
    // A failed write keeps the old text.
    EXPECT_TRUE(ThrowsCode([&] { bound.SetString("far too long"); }, 2040));
    EXPECT_EQ(bound.GetString(), "korte");
    EXPECT_TRUE(
        ThrowsCode([&] { RecFld(&db, "ITEMS", "NOPE"); }, 2003, StrVector("ITEMS") << "NOPE"));
    // PK can be bound, but reading it as a string throws 2006.
    EXPECT_TRUE(ThrowsCode([&] { RecFld(&db, "ITEMS", "PK").GetString(); }, 2006));
    // Copies are independent values of the same binding.
    RecFld copy(bound);
    // SetDetached gives the copy its own bytes, so its writes no longer reach the record.
    copy.SetDetached();
    copy.SetString("szilva");
    EXPECT_EQ(bound.GetString(), "korte");
    // The bound field reports that its table has no current row; the detached copy does not depend
    // on one.
    EXPECT_TRUE(bound.HasNoCurrentRow());
    EXPECT_FALSE(copy.HasNoCurrentRow());
}

// Bound fields reach their bytes directly; when another DbDesc reads the
// shared dictionary again and the field's id now lies elsewhere in a record
// of the same length, they read and write where the dictionary says.
TEST(RecFldReadAgain, BoundFieldsFollowTheSharedDictionary) {
    // One field of a built image. Length 0 leaves the type's own length, so 'l' is 4 and 's' is 2.
    struct Spec {
        const char* name;
        char type;
        int16_t length;
    };
    const auto image = [](std::initializer_list<Spec> fields) {
        qortest::DbdImageBuilder b;
        b.Table("T");
        for (const Spec& f : fields)
            b.Field(f.name, f.type, f.length);
        return b.Build();
    };
    // Record length 4 + 8 + 4 + 1 = 17, with NAME at offset 4, Z at 12 and C at 16.
    const std::string before =
        image({{"X", 'l', 0}, {"NAME", 'c', 8}, {"Z", 'l', 0}, {"C", 'c', 1}});
    // Record length 2 + 8 + 4 + 1 + 2 = 17 as well, but NAME moves to offset 2, Z to 10 and C to
    // 14.
    const std::string after =
        image({{"W", 's', 0}, {"NAME", 'c', 8}, {"Z", 'l', 0}, {"C", 'c', 1}, {"P", 'c', 2}});
    DbStruct dict;
    DbDesc db;
    DbDesc other;
    // Both DbDesc objects point at the same dictionary, so a layout one of them reads becomes the
    // other's too.
    for (DbDesc* d : {&db, &other})
        d->SetDictionary(&dict);
    db.OpenFromImage(before.data(), static_cast<int32_t>(before.size()), "testdb", 20);
    RecFld name(&db, "T", "NAME");
    RecFld z(&db, "T", "Z");
    RecFld c(&db, "T", "C");
    // Writes go through the bound fields under the first layout; reading them back through the
    // DbDesc gives "abc5q".
    name.SetString("abc");
    z.SetLong(5);
    c.SetChar('q');
    EXPECT_EQ(
        db.GetFieldValue("T", "NAME") + db.GetFieldValue("T", "Z") + db.GetFieldValue("T", "C"),
        "abc5q");
    // The second DbDesc reads the new layout into the shared dictionary.
    other.OpenFromImage(after.data(), static_cast<int32_t>(after.size()), "testdb", 20);
    // The record is cleared and refilled through the DbDesc by field name, so the values sit at
    // the new offsets.
    db.ClearRecord("T");
    db.SetFieldValue("alma", "T", "NAME");
    db.SetFieldValue("-9", "T", "Z");
    db.SetFieldValue("r", "T", "C");
    // The old bound fields find the values at the new offsets.
    EXPECT_EQ(name.GetString(), "alma");
    EXPECT_EQ(z.GetLong(), -9);
    EXPECT_EQ(c.GetChar(), 'r');
    name.SetString("korte");
    z.SetLong(11);
    c.SetChar('s');
    EXPECT_EQ(db.GetFieldValue("T", "NAME"), "korte");
    EXPECT_EQ(db.GetFieldValue("T", "Z"), "11");
    EXPECT_EQ(db.GetFieldValue("T", "C"), "s");
    EXPECT_EQ(db.GetFieldValue("T", "W") + db.GetFieldValue("T", "P"), "0");
}

// A copy of a DbDesc whose rows were made for a layout the shared dictionary
// no longer has gets buffers of the new layout but keeps those rows; its bound
// fields refuse the record (2011) as every record call of the copy does.
TEST(RecFldReadAgain, FieldsOfACopyWithRowsOfAnOldLayoutAreRefused) {
    // One 4-byte field gives the narrow record; the wide layout adds an 8-byte NAME.
    const std::string narrow = qortest::DbdImageBuilder().Table("T").Field("X", 'l').Build();
    const std::string wide =
        qortest::DbdImageBuilder().Table("T").Field("X", 'l').Field("NAME", 'c', 8).Build();
    DbStruct dict;
    DbDesc db;
    DbDesc other;
    for (DbDesc* d : {&db, &other})
        d->SetDictionary(&dict);
    db.OpenFromImage(narrow.data(), static_cast<int32_t>(narrow.size()), "testdb", 20);
    other.OpenFromImage(wide.data(), static_cast<int32_t>(wide.size()), "testdb", 20);
    // The copy is made after the dictionary changed, so its buffers have the wide layout while its
    // rows were made for the narrow one.
    DbDesc copy(db);
    RecFld x(&copy, "T", "X");
    // NAME exists only in the new layout, and binding to it still succeeds on the copy.
    RecFld name(&copy, "T", "NAME");
    // Every read or write through a field of the copy fails with 2011 naming the table.
    EXPECT_TRUE(ThrowsCode([&] { x.GetLong(); }, 2011, StrVector("T")));
    EXPECT_TRUE(ThrowsCode([&] { x.SetLong(1); }, 2011, StrVector("T")));
    EXPECT_TRUE(ThrowsCode([&] { name.SetString("a"); }, 2011, StrVector("T")));
    EXPECT_TRUE(ThrowsCode([&] { name.GetString(); }, 2011, StrVector("T")));
    // The DbDesc that read the dictionary reaches the same fields.
    RecFld y(&other, "T", "X");
    y.SetLong(4);
    EXPECT_EQ(y.GetLong(), 4);
    EXPECT_EQ(other.GetFieldValue("T", "X"), "4");
}

TEST_F(RecFldTest, AssignReadsRawBytesWithinTheField) {
    // A zero-filled record image that the test fills by hand at each field's offset.
    std::vector<char> image(db.GetRecordLength("ITEMS"), 0);
    // The 11 characters are copied without a zero after them, so the read must stop at the field's
    // own bytes.
    std::memcpy(&image[db.GetFieldOffset("ITEMS", "NAME")], "0123456789A", 11);  // no terminator
    const uint32_t big = 4000000000u;
    std::memcpy(&image[db.GetFieldOffset("ITEMS", "LU")], &big, 4);
    const double price = 2.75;
    std::memcpy(&image[db.GetFieldOffset("ITEMS", "PRICE")], &price, 8);
    // Each field with the text its raw bytes should read as. CODE stays zero bytes and so reads
    // empty.
    const std::pair<const char*, std::string> cases[] = {
        {"NAME", "0123456789A"}, {"LU", "4000000000"}, {"PRICE", "2.75"}, {"CODE", ""}};
    for (const auto& [field, text] : cases) {
        // Detached fields, so Assign fills the field's own bytes and not the database's record.
        RecFld f(&db, "ITEMS", field, true);
        f.Assign(&image[db.GetFieldOffset("ITEMS", field)]);
        EXPECT_EQ(f.GetString(), text) << field;
    }
    RecFld raw(&db, "ITEMS", "RAW", true);
    // RAW accepts no raw assignment and throws 2006.
    EXPECT_TRUE(ThrowsCode([&] { raw.Assign(image.data()); }, 2006, StrVector("ITEMS") << "RAW"));
}

TEST_F(RecFldTest, RowSortEntriesCopyTheirKey) {
    RecFld key(&db, "ITEMS", "ID", true);
    key.SetInt(3);
    const char row[4] = {};
    // The entry copies the key's value at construction, so changing the key afterwards leaves it
    // at 3.
    RowSortEntry a(key, row);
    key.SetInt(5);
    RowSortEntry b(key, row);
    RowSortEntry c(a);
    // The copy c keeps a's key 3, which orders before b's 5.
    EXPECT_TRUE(c < b);
    EXPECT_FALSE(b < c);
    // The row pointer is stored as given, not copied.
    EXPECT_EQ(c.row, row);
}

}  // namespace
