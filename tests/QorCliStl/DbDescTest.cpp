/*
 * Exercises DbDesc, which keeps per-table record buffers and row lists over a DbStruct dictionary
 * that several DbDesc objects may share. The tests cover text conversion by field type letter, raw
 * record images, copies and assignment, reopening, and description files, using the ITEMS, LINKS
 * and NOKEY tables opened by qortest::OpenedItems. The ReadAgain tests open one dictionary through
 * two DbDescs. They show that the table ids, id hints and field ids one object hands out follow
 * the dictionary whenever the other object re-reads it. Failures are exceptions carrying an error
 * code and argument list, matched through ThrowsCode.
 */
#include "GenModules/QorCliStl/DbDesc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "DbdImageBuilder.h"
#include "FailingAllocation.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "ItemsImage.h"
#include "TempDir.h"
#include "TestSupport.h"

using qortest::ThrowsCode;

namespace {

// Fixture whose db and dict refer to the objects inside items, so each test starts from the opened
// test database.
class DbDescTest : public testing::Test {
  protected:
    // Returns the table's current record. GetRecordCopy hands over a buffer of GetRecordLength
    // bytes, which the caller must release with std::free.
    std::vector<char> Record(const std::string& table) {
        char* copy = nullptr;
        EXPECT_TRUE(db.GetRecordCopy(copy, table));
        std::vector<char> bytes(copy, copy + db.GetRecordLength(table));
        std::free(copy);
        return bytes;
    }

    qortest::OpenedItems items;
    // These references are declared after items, so items is constructed before they bind to its
    // members.
    DbStruct& dict = items.dict;
    DbDesc& db = items.db;
};

// One case: the field written, the text given to SetFieldValue, and the text GetFieldValue must
// return.
struct RoundTrip {
    const char* field;
    std::string written;
    std::string read;
};

// Every type letter, signed and unsigned, at and beyond its limits.
TEST_F(DbDescTest, TextConversionsRoundTripByTypeLetter) {
    // Numbers clamp or wrap by type. 'I' saturates 2147483648 to 2147483647, reads ' +12abc' as 12
    // and reads 'abc' as 0. 'LU' saturates 99999999999 to 4294967295, while the 16-bit 'S' wraps
    // 65535 to -1 and 32768 to -32768. 'CODE' takes one character as itself, or two hex digits
    // with an optional 0x prefix, so '41' gives 'A'. An empty CODE reads back empty, while FLAGC
    // returns its zero byte.
    const RoundTrip cases[] = {
        {"I", "-1", "-1"},
        {"I", "2147483647", "2147483647"},
        {"I", "-2147483648", "-2147483648"},
        {"I", "2147483648", "2147483647"},
        {"I", " +12abc", "12"},
        {"I", "abc", "0"},
        {"IU", "-1", "-1"},  // "i" reads signed even when marked unsigned
        {"ID", "4294967295", "2147483647"},
        {"LU", "4294967295", "4294967295"},
        {"LU", "2147483648", "2147483648"},
        {"LU", "-1", "4294967295"},
        {"LU", "99999999999", "4294967295"},
        {"D", "4294967295", "4294967295"},
        {"D", "-2", "4294967294"},
        {"S", "-1", "-1"},
        {"S", "65535", "-1"},
        {"S", "32768", "-32768"},
        {"SU", "65535", "65535"},
        {"SU", "-1", "65535"},
        {"CODE", "A", "A"},
        {"CODE", "41", "A"},
        {"CODE", "0x41", "A"},
        {"CODE", "0X7a", "z"},
        {"CODE", "", ""},
        {"FLAGC", "", std::string(1, '\0')},  // the zero byte is the value
        {"FLAGC", "0xFF", "\xFF"},
        {"NAME", "abcdefghij", "abcdefghij"},
        {"NAME", "", ""},
        {"RAW", "abc", "abc"},
        {"PRICE", "1.5", "1.5"},
        {"PRICE", "-1234567.25", "-1234567.25"},
        {"RATE", "0.5", "0.5"},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.written);
        // Table names match in any case: the value is written through 'items' and read through
        // 'ITEMS'.
        EXPECT_TRUE(db.SetFieldValue(c.written, "items", c.field));
        EXPECT_EQ(db.GetFieldValue("ITEMS", c.field), c.read);
    }
}

TEST_F(DbDescTest, TextsAFieldCannotHoldAreRefusedWithTheirNames) {
    struct Bad {
        const char* field;
        const char* text;
        int32_t code;
    } cases[] = {
        {"NAME", "abcdefghijk", 2040}, {"RAW", "abcd", 2040},  {"CODE", "0x4", 2004},
        {"CODE", "abc", 2004},         {"CODE", "0y41", 2004}, {"CODE", "4g", 2004},
    };
    // A known value goes in first, so the final check shows that no refused write touched the
    // field.
    db.SetFieldValue("keep", "ITEMS", "NAME");
    for (const Bad& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.text);
        // 2040 marks a text too long for its field; RAW takes 'abc' but not 'abcd', leaving room
        // for a terminator. 2004 marks an unreadable CODE text. Both carry the table and field
        // names as arguments.
        EXPECT_TRUE(ThrowsCode([&] { db.SetFieldValue(c.text, "ITEMS", c.field); }, c.code,
                               StrVector("ITEMS") << c.field));
    }
    EXPECT_EQ(db.GetFieldValue("ITEMS", "NAME"), "keep");
}

TEST_F(DbDescTest, ShorterTextLeavesTheBytesBehindItsTerminator) {
    db.SetFieldValue("abcdefghij", "ITEMS", "NAME");
    // Only the new text and its zero byte are written, so after 'ab' the offsets 3 and 4 still
    // hold 'd' and 'e' from the longer text.
    db.SetFieldValue("ab", "ITEMS", "NAME");
    const std::vector<char> record = Record("ITEMS");
    const int32_t at = db.GetFieldOffset("ITEMS", "NAME");
    EXPECT_EQ(std::string(&record[at], 5), std::string("ab\0de", 5));
    EXPECT_EQ(db.GetFieldValue("ITEMS", "NAME"), "ab");
}

TEST_F(DbDescTest, StoredBytesReadByTypeLetter) {
    // A record image built by hand with every bit set in the integer fields. SetRecord loads it
    // whole, so the reads see raw stored bytes rather than converted input.
    std::vector<char> image(db.GetRecordLength("ITEMS"), 0);
    const auto put = [&](const char* field, const void* bytes, size_t n) {
        std::memcpy(&image[db.GetFieldOffset("ITEMS", field)], bytes, n);
    };
    const uint32_t all32 = 0xFFFFFFFF;
    const uint16_t all16 = 0xFFFF;
    put("I", &all32, 4);
    put("IU", &all32, 4);
    put("LU", &all32, 4);
    put("ID", &all32, 4);
    put("D", &all32, 4);
    put("S", &all16, 2);
    put("SU", &all16, 2);
    put("RAW", "wxyz", 4);  // no terminator: read no further than the field
    put("NAME", "0123456789", 10);
    ASSERT_TRUE(db.SetRecord(image.data(), "ITEMS"));
    // 0xFFFFFFFF reads as -1 for I, IU and ID, but as 4294967295 for LU and D; 0xFFFF reads as -1
    // for S and 65535 for SU. Zero-filled CODE reads as empty, FLAGC as its single zero byte.
    const std::pair<const char*, std::string> expected[] = {
        {"I", "-1"},
        {"IU", "-1"},
        {"LU", "4294967295"},
        {"ID", "-1"},
        {"D", "4294967295"},
        {"S", "-1"},
        {"SU", "65535"},
        {"RAW", "wxyz"},
        {"NAME", "0123456789"},
        {"CODE", ""},
        {"FLAGC", std::string(1, '\0')},
    };
    for (const auto& [field, text] : expected)
        EXPECT_EQ(db.GetFieldValue("ITEMS", field), text) << field;
}

TEST(DbDescBytes, HexTexts) {
    // HexToByte takes an empty text as 0, one character as its own byte, or two hex digits with an
    // optional 0x or 0X prefix. A single digit after 0x, three characters or stray letters throw
    // 2004 with no arguments.
    const std::pair<const char*, int> good[] = {{"", 0},      {"A", 65},    {"41", 65},
                                                {"0x41", 65}, {"0X41", 65}, {"ff", 255}};
    for (const auto& [text, value] : good)
        EXPECT_EQ(DbDesc::HexToByte(text), value) << text;
    for (const char* bad : {"0x4", "abc", "0y41", "4g", "0x4g1"})
        EXPECT_TRUE(ThrowsCode([&] { DbDesc::HexToByte(bad); }, 2004, StrVector())) << bad;
    // ByteToHex writes 0x and two uppercase digits, padding 10 to 0x0A.
    EXPECT_EQ(DbDesc::ByteToHex(10), "0x0A");
    EXPECT_EQ(DbDesc::ByteToHex(255), "0xFF");
}

TEST_F(DbDescTest, OpenedTablesStartEmpty) {
    EXPECT_EQ(db.GetDbName(), std::string("TESTDB"));
    EXPECT_EQ(db.GetDbId(), 20);
    for (const char* table : {"ITEMS", "LINKS", "NOKEY"}) {
        SCOPED_TRACE(table);
        const std::vector<char> record = Record(table);
        // Each freshly opened table has a zeroed record, no rows, row index -1, no sort field and
        // option set {5}.
        EXPECT_EQ(std::count(record.begin(), record.end(), 0), static_cast<long>(record.size()));
        EXPECT_EQ(db.GetRowCount(table), 0);
        EXPECT_EQ(db.GetRowIndex(table), -1);
        EXPECT_EQ(db.GetSortField(table), "");
        EXPECT_EQ(db.GetOptionSet(table), OptionSet{5});
    }
    EXPECT_EQ(db.GetRecordLength("ITEMS"), 65);
    EXPECT_EQ(db.GetFieldOffset("ITEMS", "ID"), 0);
}

TEST_F(DbDescTest, ReopeningKeepsTheSettingsOfKnownTables) {
    // The option set, record and rows are all changed before reopening from the same image. Only
    // the option set survives; the record is zeroed and the rows are dropped.
    db.SetOptionSet("items", {0, 6});
    db.SetFieldValue("7", "ITEMS", "ID");
    db.SetRows("ITEMS", Record("ITEMS").data(), db.GetRecordLength("ITEMS"));
    const std::string image = qortest::ItemsImage();
    db.OpenFromImage(image.data(), static_cast<int32_t>(image.size()), "testdb", 20);
    EXPECT_EQ(db.GetOptionSet("ITEMS"), (OptionSet{0, 6}));
    EXPECT_EQ(db.GetFieldValue("ITEMS", "ID"), "0");
    EXPECT_EQ(db.GetRowCount("ITEMS"), 0);
}

TEST_F(DbDescTest, CopiesHaveTheirOwnBuffersAndRows) {
    db.SetFieldValue("1", "ITEMS", "ID");
    db.AppendCurrentRecord("ITEMS");
    db.UseSecondaryRows("LINKS");
    // Copy construction and assignment must both duplicate the rows and current record while
    // keeping the same dictionary pointer. The secondary-rows choice made for LINKS, table index
    // 1, is not carried over.
    DbDesc copy(db);
    DbDesc assigned;
    assigned = db;
    for (DbDesc* other : {&copy, &assigned}) {
        // The current record comes along with the rows.
        EXPECT_EQ(other->GetFieldValue("ITEMS", "ID"), "1");
        other->SetFieldValue("2", "ITEMS", "ID");
        other->AppendCurrentRecord("ITEMS");
        EXPECT_EQ(other->GetRowCount("ITEMS"), 2);
        EXPECT_FALSE(other->UsesSecondaryRows(1));
        EXPECT_EQ(other->GetDictionary(), &dict);
    }
    // The source stays at one row with ID 1, so neither copy shares a buffer with it.
    EXPECT_EQ(db.GetFieldValue("ITEMS", "ID"), "1");
    EXPECT_EQ(db.GetRowCount("ITEMS"), 1);
    EXPECT_TRUE(db.UsesSecondaryRows(1));
}

// The assignment fails at each of its allocations in turn: each time the
// target keeps its own rows and record, until the one that succeeds.
TEST_F(DbDescTest, AnAssignmentThatFailsHalfwayLeavesTheTargetAsItWas) {
    // target starts as a copy with two rows of its own and current ID 8, so its state reads '8 of
    // 2' before any assignment.
    DbDesc target(db);
    for (const char* id : {"7", "8"}) {
        target.SetFieldValue(id, "ITEMS", "ID");
        target.AppendCurrentRecord("ITEMS");
    }
    db.SetFieldValue("1", "ITEMS", "ID");
    db.AppendCurrentRecord("ITEMS");
    auto state = [](const DbDesc& d) {
        return d.GetFieldValue("ITEMS", "ID") + " of " + std::to_string(d.GetRowCount("ITEMS"));
    };
    const std::string before = state(target);
    int64_t failures = 0;
    // Each pass makes FailingAllocation fail at the point numbered by failures, and a bad_alloc
    // must leave target as it was. failures is also incremented after the pass that succeeds, so
    // EXPECT_GT(failures, 3) requires at least four attempts.
    for (bool assigned = false; !assigned; ++failures) {
        try {
            qortest::FailingAllocation fail(failures);
            target = db;
            assigned = true;
        } catch (const std::bad_alloc&) {
            ASSERT_EQ(state(target), before) << "allocation " << failures;
        }
    }
    EXPECT_GT(failures, 3);
    // After the successful pass, target holds the source's state: current ID 1 with one row.
    EXPECT_EQ(state(target), "1 of 1");
}

TEST(DbDescUnopened, KnowsNoTableOfTheEmptyDefaultDictionary) {
    // A default DbDesc points at the shared empty DefaultDictionary, reports connection handle
    // 10014, and gives -1 for each version number.
    DbDesc db;
    EXPECT_EQ(db.GetDictionary(), &DbDesc::DefaultDictionary());
    EXPECT_EQ(db.GetConnHandle(), 10014);
    int32_t v[4];
    db.GetVersion(v[0], v[1], v[2], v[3]);
    EXPECT_EQ(std::vector<int32_t>(v, v + 4), std::vector<int32_t>(4, -1));
    EXPECT_FALSE(db.HasTable("ITEMS"));
    // An unknown table gives false from HasTable and ClearRecord, but makes GetRowCount throw 2002
    // with the name as given.
    EXPECT_FALSE(db.ClearRecord("ITEMS"));
    EXPECT_TRUE(ThrowsCode([&] { db.GetRowCount("ITEMS"); }, 2002, StrVector("ITEMS")));
}

// A DbDesc without buffers for the tables its dictionary knows (never opened,
// or its shared dictionary re-read with another layout) refuses to touch them.
TEST_F(DbDescTest, BuffersThatDoNotFitTheDictionaryAreRefused) {
    // unopened shares dict but never got buffers. stale copies db and then sees dict re-read by
    // other with a wider ITEMS, so its buffers no longer fit.
    DbDesc unopened;
    unopened.SetDictionary(&dict);
    DbDesc stale(db);
    const std::string wider = qortest::DbdImageBuilder()
                                  .Table("ITEMS")
                                  .Field("ID", 'l', 0, 'u')
                                  .Field("MORE", 'c', 100)
                                  .Build();
    DbDesc other;
    other.SetDictionary(&dict);
    other.OpenFromImage(wider.data(), static_cast<int32_t>(wider.size()), "testdb", 20);
    // Field values of a table without any buffer are unknown fields (2003).
    for (auto [d, code] : {std::pair{&unopened, 2003}, std::pair{&stale, 2011}}) {
        EXPECT_TRUE(ThrowsCode([&] { d->GetFieldValue("ITEMS", "ID"); }, code));
        EXPECT_TRUE(ThrowsCode([&] { d->SetFieldValue("1", "ITEMS", "ID"); }, code));
        EXPECT_TRUE(ThrowsCode([&] { d->ClearRecord("ITEMS"); }, 2011, StrVector("ITEMS")));
        EXPECT_TRUE(ThrowsCode([&] { d->MoveRow(0, "ITEMS"); }, 2011, StrVector("ITEMS")));
    }
    // other opened the wider layout itself, so its new MORE field reads as empty.
    EXPECT_EQ(other.GetFieldValue("ITEMS", "MORE"), "");
}

// A DbDesc remembers the table ids of the names it was asked for, and each
// table's entry; another DbDesc reading their shared dictionary again (tables
// in another order, one dropped) changes what the names reach.
TEST(DbDescReadAgain, TableNamesFollowTheSharedDictionary) {
    // Builds a dictionary image whose tables, in the given order, each hold one 'l' field named V.
    const auto image = [](std::initializer_list<const char*> tables) {
        qortest::DbdImageBuilder b;
        for (const char* table : tables)
            b.Table(table).Field("V", 'l');
        return b.Build();
    };
    DbStruct dict;
    DbDesc db;
    DbDesc other;
    const auto open = [&](DbDesc& d, const std::string& bytes) {
        d.SetDictionary(&dict);
        d.OpenFromImage(bytes.data(), static_cast<int32_t>(bytes.size()), "testdb", 20);
    };
    open(db, image({"ONE", "TWO"}));
    // Table ids are 10000 plus the table's position in the dictionary: ONE comes first and gets
    // 10000.
    EXPECT_EQ(db.GetTableId("one"), 10000);
    db.SetFieldValue("7", "one", "V");
    db.AppendCurrentRecord("one");
    db.SortRows("one", "V", false);
    // A copy's table entries are its own.
    DbDesc copy(db);
    // ClearRows on the copy clears table 0 (ONE) and its sort field, but only in the copy.
    copy.ClearRows(0);
    EXPECT_EQ(copy.GetSortField("ONE"), "");
    EXPECT_EQ(db.GetSortField("ONE"), "V");

    // Once other re-reads dict with the tables swapped, db's names reach their new positions. ONE
    // keeps its sort field because each entry follows its name.
    open(other, image({"TWO", "ONE"}));
    EXPECT_EQ(db.GetTableId("one"), 10001);
    EXPECT_EQ(db.GetTableId("two"), 10000);
    EXPECT_EQ(db.GetSortField("ONE"), "V");
    // ClearRows takes a position, which is now 1 for ONE.
    db.ClearRows(1);
    EXPECT_EQ(db.GetSortField("ONE"), "");
    open(other, image({"TWO"}));
    // With ONE dropped, its name gives -1. GetRowCount reports the name as given, while FindRec
    // reports it upper-cased.
    EXPECT_EQ(db.GetTableId("one"), -1);
    EXPECT_TRUE(ThrowsCode([&] { db.GetRowCount("one"); }, 2002, StrVector("one")));
    EXPECT_TRUE(ThrowsCode([&] { db.FindRec("one"); }, 2002, StrVector("ONE")));
}

// A table id hint (kept by a caller per name) holds while the shared
// dictionary stays as it was, and follows it once another DbDesc reads it
// again, tables reordered or dropped.
TEST(DbDescReadAgain, TableIdHintsFollowTheSharedDictionary) {
    struct Reading {
        std::vector<const char*> tables;
        int32_t one;  // the ids the names reach afterwards
        int32_t two;
    };
    const Reading readings[] = {
        {{"ONE", "TWO"}, 10000, 10001}, {{"TWO", "ONE"}, 10001, 10000}, {{"TWO"}, -1, 10000}};
    DbStruct dict;
    DbDesc db;
    DbDesc other;
    // The test keeps one hint per name and passes it to every call.
    DbDesc::TableIdHint one;
    DbDesc::TableIdHint two;
    for (const Reading& reading : readings) {
        qortest::DbdImageBuilder builder;
        for (const char* table : reading.tables)
            builder.Table(table).Field("V", 'l');
        const std::string bytes = builder.Build();
        // The first reading opens db itself, the others come from another DbDesc.
        DbDesc& reader = &reading == readings ? db : other;
        reader.SetDictionary(&dict);
        reader.OpenFromImage(bytes.data(), static_cast<int32_t>(bytes.size()), "testdb", 20);
        EXPECT_EQ(db.GetTableId("one", one), reading.one) << reading.tables.size();
        EXPECT_EQ(db.GetTableId("two", two), reading.two) << reading.tables.size();
        // While the dictionary is unchanged, the hint for TWO reaches its row: after ClearRecord,
        // NextRow loads the appended 7 and then reports no further row.
        if (&reading == readings) {
            db.SetFieldValue("7", "two", "V");
            db.AppendCurrentRecord("two");
            db.ClearRecord("two");
            EXPECT_TRUE(db.NextRow("two", two));
            EXPECT_EQ(db.GetFieldValue("two", "V"), "7");
            EXPECT_FALSE(db.NextRow("two", two));
        }
    }
    // After ONE is dropped, calls made with its old hint throw 2002 instead of reaching another
    // table.
    EXPECT_TRUE(ThrowsCode([&] { db.NextRow("one", one); }, 2002, StrVector("one")));
    EXPECT_TRUE(ThrowsCode([&] { db.FindRec("one", one, true); }, 2002, StrVector("ONE")));
    EXPECT_TRUE(ThrowsCode([&] { db.NewRec("one", one); }, 2002, StrVector("one")));
}

// The field ids a DbDesc gives for names it was asked for before follow the
// shared dictionary when another DbDesc reads it again: fields and tables
// reordered, a field dropped; in any case of the name.
TEST(DbDescReadAgain, FieldIdsFollowTheSharedDictionary) {
    using Tables = std::vector<std::pair<const char*, std::vector<const char*>>>;
    const Tables readings[] = {{{"ONE", {"A", "B"}}, {"TWO", {"C"}}},
                               {{"TWO", {"C"}}, {"ONE", {"B", "A"}}},
                               {{"ONE", {"A"}}, {"TWO", {"B", "C"}}}};
    DbStruct dict;
    DbDesc db;
    DbDesc other;
    for (const Tables& reading : readings) {
        qortest::DbdImageBuilder builder;
        for (const auto& [table, fields] : reading) {
            builder.Table(table);
            for (const char* field : fields)
                builder.Field(field, 'l');
        }
        const std::string bytes = builder.Build();
        DbDesc& reader = &reading == readings ? db : other;
        reader.SetDictionary(&dict);
        reader.OpenFromImage(bytes.data(), static_cast<int32_t>(bytes.size()), "testdb", 20);
        for (const char* table : {"one", "TWO"}) {
            for (const char* field : {"a", "B", "c"}) {
                // db must agree with the dictionary's own lookup for every name, including dropped
                // fields and other cases. Asking twice shows that a remembered answer is not left
                // behind after another re-read.
                const int32_t id = dict.GetFieldId(table, field);
                EXPECT_EQ(db.GetFieldId(table, field), id) << table << "." << field;
                EXPECT_EQ(db.GetFieldId(table, field), id) << table << "." << field;
            }
        }
    }
}

TEST_F(DbDescTest, DescriptionFiles) {
    qortest::TempDir dir;
    db.SetFieldValue("5", "ITEMS", "ID");
    // Opening reports failures as return codes, not exceptions: 10011 for an unreadable file and
    // 10070 for a malformed one.
    EXPECT_EQ(db.OpenFromFile(dir.Path() + "missing.dbd", "testdb", 20), 10011);
    qortest::WriteFile(dir.Path() + "bad.dbd", "short");
    EXPECT_EQ(db.OpenFromFile(dir.Path() + "bad.dbd", "testdb", 20), 10070);
    EXPECT_EQ(db.GetFieldValue("ITEMS", "ID"), "5");  // unchanged by the refusals
    // SaveDbd writes the dictionary byte for byte to the directory followed by the upper-case
    // database name and .dbd.
    ASSERT_EQ(db.SaveDbd(dir.Path()), 0);
    EXPECT_EQ(qortest::ReadFile(dir.Path() + "TESTDB.dbd"), qortest::ItemsImage());
    DbStruct otherDict;
    DbDesc other;
    other.SetDictionary(&otherDict);
    // Opening the saved file under another name and id gives COPY with the same 65-byte ITEMS
    // record.
    EXPECT_EQ(other.OpenFromFile(dir.Path() + "TESTDB.dbd", "copy", 21), 0);
    EXPECT_EQ(other.GetDbName(), std::string("COPY"));
    EXPECT_EQ(other.GetRecordLength("ITEMS"), 65);
}

TEST_F(DbDescTest, FieldBytesOfRecordImages) {
    std::vector<char> image(db.GetRecordLength("ITEMS"), 0);
    const int32_t value = 0x01020304;
    // PutFieldBytes copies PARENT's four raw bytes into the image at the field's offset;
    // GetFieldBytes reads them back by field id.
    db.PutFieldBytes(image.data(), &value, "ITEMS", "PARENT");
    int32_t back = 0;
    db.GetFieldBytes(image.data(), &back, db.GetFieldId("ITEMS", "PARENT"));
    EXPECT_EQ(back, value);
    EXPECT_EQ(std::memcmp(&image[db.GetFieldOffset("ITEMS", "PARENT")], &value, 4), 0);
    // A compound key such as PK has no bytes of its own, so raw access to it throws 2003 with no
    // arguments. GetFieldValue on an unknown field throws 2003 naming the table and field.
    EXPECT_TRUE(ThrowsCode([&] { db.GetFieldBytes(image.data(), &back, "ITEMS", "PK"); }, 2003,
                           StrVector()));
    EXPECT_TRUE(
        ThrowsCode([&] { db.GetFieldValue("ITEMS", "NOPE"); }, 2003, StrVector("ITEMS") << "NOPE"));
}

// A group's bytes belong to the fields it spans: they are refused like a compound key's.
TEST(DbDescGroupTest, FieldBytesRefuseGroupFields) {
    qortest::DbdImageBuilder b;
    // CAR holds a 4-byte ID and a group PLATE whose members A and B are 2 characters each.
    b.File("g.dat")
        .Table("CAR")
        .Field("ID", 'l', 0, 'u')
        .Group("PLATE", 4, 'd')
        .Field("A", 'c', 2, 'n', 4)
        .Field("B", 'c', 2, 'n', 4);
    const std::string image = b.Build();
    DbStruct dict;
    DbDesc db;
    db.SetDictionary(&dict);
    ASSERT_EQ(db.OpenFromImage(image.data(), static_cast<int32_t>(image.size()), "g", 20), 0);
    // Both buffers are filled with marker bytes, so any write by a refused call would show.
    std::string record(static_cast<size_t>(db.GetRecordLength("CAR")), 'r');
    char bytes[4] = {'b', 'b', 'b', 'b'};
    EXPECT_TRUE(ThrowsCode([&] { db.GetFieldBytes(record.data(), bytes, "CAR", "PLATE"); }, 2003,
                           StrVector()));
    EXPECT_TRUE(ThrowsCode([&] { db.PutFieldBytes(record.data(), bytes, "CAR", "PLATE"); }, 2003,
                           StrVector()));
    EXPECT_EQ(record, std::string(record.size(), 'r'));
    EXPECT_EQ(std::string(bytes, 4), "bbbb");
    // The group's members still take raw bytes: A's two bytes land at offset 4, and the rest of
    // the record stays untouched.
    db.PutFieldBytes(record.data(), "xy", "CAR", "A");  // its members stay reachable
    EXPECT_EQ(record.substr(4), "xyrr");
}

TEST_F(DbDescTest, DictionaryQuestionsAboutKeys) {
    // IsUniqueKeyField matches names exactly, while IsKeyMember matches them in any case. Asking
    // about a table without a unique key throws 2003.
    EXPECT_EQ(db.GetUniqueKeyName("ITEMS"), "ID");
    EXPECT_EQ(db.GetUniqueKeyName("NOKEY"), "");
    EXPECT_TRUE(db.IsUniqueKeyField("ITEMS", "ID"));
    EXPECT_FALSE(db.IsUniqueKeyField("ITEMS", "id"));  // exact names only
    EXPECT_TRUE(db.IsUniqueKeyField("LINKS", "B"));
    EXPECT_TRUE(ThrowsCode([&] { db.IsUniqueKeyField("NOKEY", "V"); }, 2003, StrVector()));
    EXPECT_TRUE(db.IsKeyMember("items", "PK", "parent"));
    EXPECT_FALSE(db.IsKeyMember("items", "NAME", "parent"));
    StrVector members;
    // GetKeyMembers appends rather than replaces: PK adds PARENT and ID, and the plain field NAME
    // adds itself.
    db.GetKeyMembers("ITEMS", "PK", members);
    db.GetKeyMembers("ITEMS", "NAME", members);
    EXPECT_EQ(members, (StrVector("PARENT") << "ID"
                                            << "NAME"));
    // FindCompoundKey matches members in any case and order: 'id' and 'parent' find PK, whose
    // members are PARENT and ID.
    EXPECT_EQ(db.FindCompoundKey("ITEMS", StrVector("id") << "parent"), "PK");
}

}  // namespace
