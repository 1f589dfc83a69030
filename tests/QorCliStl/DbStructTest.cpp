/*
 * Checks the database dictionary held by DbStruct against images made by DbdImageBuilder. A loaded
 * image is written back byte for byte. A malformed image is refused with kBadImage, and the
 * earlier dictionary, name and id stay as they were. Lookups map names to ids and back. Table ids
 * are 10000 plus the record's index. Field ids are the record's index times 1000 plus the field's
 * ordinal in its record, with group and compound-key entries counted, so CAR's NAMEKIND is 11 and
 * OWNER's CARID is 1002. Failed lookups raise 2001 for files, 2002 for tables and 2003 for fields,
 * or give -1 or "" where the form returns a value.
 */
#include "GenModules/QorCliStl/DbStruct.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "DbdImageBuilder.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "TestSupport.h"

namespace {

using qortest::DbdImageBuilder;
using qortest::ThrownCode;

// Three tables: every type letter, a non-zero data offset, a group, compound
// keys, a name shared by two tables, carried set, member and sort entries.
DbdImageBuilder Sample() {
    DbdImageBuilder b;
    // The second file carries the type byte 'k', which is read back through GetFileEntry(1). The
    // set, member and sort counts pass through the header unchanged.
    b.File("CAR.DAT").File("CAR.KEY", 'k').Sets(2).Members(3).Sorts(4);
    // CAR has data offset 4 and 12 field-table entries: the PLATE group is at ordinal 8 and
    // NAMEKIND at 11, and the lookup tests rely on both.
    b.Table("CAR", 4)
        .Field("ID", 'l', 0, 'u')
        .Field("NAME", 'c', 21)
        .Field("PRICE", 'F')
        .Field("WEIGHT", 'f')
        .Field("SEATS", 'i')
        .Field("STAMP", 'd')
        .Field("KIND", 's', 0, 'n', 4)
        .Field("FLAG", 'c', 1)
        .Group("PLATE", 6, 'd')
        .Field("PLATEA", 'c', 3, 'n', 4)
        .Field("PLATEB", 'c', 3, 'n', 4)
        .CompoundKey("NAMEKIND", {"NAME", "KIND"}, 'd');
    // OWNER's entries follow CAR's 12 in the shared field table, so NICK is at index 12, OWNERID
    // at 13 and CARID at 14. Its two compound keys have the same members in opposite order.
    b.Table("OWNER")
        .Field("NICK", 'c', 11)
        .Field("OWNERID", 'l', 0, 'u')
        .Field("CARID", 'l')
        .CompoundKey("OWNERCAR", {"OWNERID", "CARID"})
        .CompoundKey("CAROWNER", {"CARID", "OWNERID"});
    // PART reuses the field name NAME, so field lookups must be scoped by table. Its SIZE is the
    // 19th and last entry of the field table.
    b.Table("PART").Field("NAME", 'c', 5).Field("SIZE", 's');
    return b;
}

// Loads under the name "cars" and id 20; the dictionary then reports the name upper-cased as CARS.
void Load(DbStruct& d, const std::string& image) {
    d.LoadImage(image.data(), static_cast<int32_t>(image.size()), "cars", 20);
}

TEST(DbStructImage, RoundTripIsByteExact) {
    const std::string image = Sample().Build();
    DbStruct d;
    Load(d, image);
    char* block = nullptr;
    int32_t length = -1;
    // The block GetImage fills belongs to the caller, who releases it with std::free.
    ASSERT_EQ(d.GetImage(block, length), 0);
    EXPECT_EQ(std::string(block, static_cast<size_t>(length)), image);
    std::free(block);
    EXPECT_STREQ(d.GetName(), "CARS");
    EXPECT_EQ(d.GetDbId(), 20);

    const DbdHeader h = d.GetHeader();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.engine), 8), image.substr(0, 8));
    EXPECT_EQ(h.sets, 2);
    EXPECT_EQ(h.members, 3);
    EXPECT_EQ(h.sorts, 4);
    // The key count is the number of key-member entries: NAMEKIND, OWNERCAR and CAROWNER have two
    // members each, 2 + 2 + 2 = 6.
    EXPECT_EQ(h.keys, 6);
    EXPECT_EQ(d.GetFileEntry(1).bytes[kDbdFileTypeOffset], 'k');

    // A copy is an equal dictionary.
    DbStruct copy = d;
    EXPECT_EQ(copy.Image(), image);
    EXPECT_STREQ(copy.GetName(), "CARS");
}

TEST(DbStructImage, EmptyImageAndRunningOutOfNames) {
    DbStruct d;
    const std::string empty = DbdImageBuilder().Build();
    // A builder with nothing added yields only the 22-byte header, and that image round-trips with
    // no tables.
    ASSERT_EQ(empty.size(), 22u);
    Load(d, empty);
    EXPECT_EQ(d.Image(), empty);
    EXPECT_EQ(d.GetTableId("CAR"), -1);

    // Names end early: the last one lacks its line feed, the rest are empty.
    DbdImageBuilder b = Sample();
    std::string image = b.Build();
    image.resize(b.NamesPos() + 10);  // "CAR\nOWNER\n"
    image += "Part";
    Load(d, image);
    EXPECT_EQ(d.GetRecordNames(), (StrVector() << "CAR"
                                               << "OWNER"
                                               << "PART"));
    // All 19 field entries are built from the counts in the tables, but the names ran out before
    // any field name, so every field name is empty.
    const StrVector fields = d.GetFieldNames();
    ASSERT_EQ(fields.size(), d.GetFieldEntries().size());
    for (const std::string& name : fields)
        EXPECT_EQ(name, "");
    EXPECT_EQ(d.GetFieldEntries().size(), 19u);  // tables filled from the counts
}

TEST(DbStructImage, NamesAreHeldAndWrittenUpperCase) {
    DbdImageBuilder b;
    b.Table("Car").Field("Name\xe1", 'c', 8);  // accented bytes are left as they are
    DbStruct d;
    Load(d, b.Build());
    EXPECT_EQ(d.GetTableName(10000), "CAR");
    EXPECT_EQ(d.GetFieldName(0), "NAME\xe1");
    // The image written back carries the upper-cased forms, as its last 10 bytes show.
    const std::string image = d.Image();
    EXPECT_EQ(image.substr(image.size() - 10), "CAR\nNAME\xe1\n");
}

TEST(DbStructImage, SecondParseLeavesNothingOfTheFirst) {
    DbStruct d;
    Load(d, Sample().Build());
    DbdImageBuilder small;
    small.Table("OTHER").Field("X", 'l');
    const std::string image = small.Build();
    // Parse, unlike Load, takes no name or id and resets both, besides replacing every table.
    d.Parse(image.data(), static_cast<int32_t>(image.size()));
    EXPECT_EQ(d.Image(), image);
    EXPECT_EQ(d.GetTableId("CAR"), -1);
    EXPECT_EQ(d.GetFileEntries().size(), 0u);
    EXPECT_STREQ(d.GetName(), "");  // parsing clears name and id too
    EXPECT_EQ(d.GetDbId(), -1);
}

TEST(DbStructImage, MalformedImagesAreRefusedAndChangeNothing) {
    DbdImageBuilder b = Sample();
    const std::string good = b.Build();
    // Byte positions in the good image that the patches below start from: the CAR record entry and
    // the PRICE and NAMEKIND field entries.
    const size_t car = b.RecordPos(0);
    const size_t price = b.FieldPos(2);      // 'F' in CAR (data offset 4)
    const size_t nameKind = b.FieldPos(11);  // 'k' in CAR
    DbdImageBuilder wide;
    wide.Table("WIDE");
    for (int i = 0; i < 1001; ++i)
        wide.Field("F" + std::to_string(i), 's');

    struct Case {
        const char* what;
        std::function<std::string()> image;
    };
    // Each patch copies the good image and overwrites one 16-bit value at the given byte offset.
    const auto patched = [&](size_t pos, int16_t value) {
        std::string image = good;
        DbdImageBuilder::Put16(image, pos, value);
        return image;
    };
    const Case cases[] = {
        {"truncated header", [&] { return good.substr(0, 21); }},
        {"truncated tables", [&] { return good.substr(0, b.NamesPos() - 1); }},
        {"count beyond the image", [&] { return patched(14, 30000); }},
        {"negative count", [&] { return patched(8, -1); }},
        {"data offset beyond record", [&] { return patched(car + 4, 200); }},
        {"negative data offset", [&] { return patched(car + 4, -2); }},
        {"first field outside table", [&] { return patched(car + 6, 20); }},
        {"field past record end", [&] { return patched(price + 14, 55); }},
        {"field before data part", [&] { return patched(price + 14, 2); }},
        {"field of no record", [&] { return patched(price + 16, 3); }},
        {"text field without bytes", [&] { return patched(b.FieldPos(1) + 2, 0); }},
        {"negative field length", [&] { return patched(b.FieldPos(8) + 2, -6); }},
        {"key outside key table", [&] { return patched(nameKind + 14, 6); }},
        {"key member of another table", [&] { return patched(b.KeyPos(0) + 2, 12); }},
        {"key of no field", [&] { return patched(b.KeyPos(0), 99); }},
        {"more than 1000 fields", [&] { return wide.Build(); }},
    };
    // Every case starts from a loaded good dictionary, so a refused Parse must leave its image,
    // name and id exactly as they were.
    for (const Case& c : cases) {
        DbStruct d;
        Load(d, good);
        const std::string bad = c.image();
        EXPECT_EQ(ThrownCode([&] { d.Parse(bad.data(), static_cast<int32_t>(bad.size())); }),
                  DbStruct::kBadImage)
            << c.what;
        EXPECT_EQ(d.Image(), good) << c.what;
        EXPECT_STREQ(d.GetName(), "CARS") << c.what;
        EXPECT_EQ(d.GetDbId(), 20) << c.what;
    }
    DbStruct d;
    // A null pointer with a non-zero length is refused as well.
    EXPECT_EQ(ThrownCode([&] { d.Parse(nullptr, 40); }), DbStruct::kBadImage);
    // A record of exactly 1000 fields is fine.
    DbdImageBuilder full;
    full.Table("FULL");
    for (int i = 0; i < 1000; ++i)
        full.Field("F" + std::to_string(i), 's');
    // 1000 fields is still accepted: the last ordinal, 999, resolves, while the 1001-field image
    // above is refused.
    Load(d, full.Build());
    EXPECT_EQ(d.GetFieldId("FULL", "F999"), 999);
}

// Fixture that loads the Sample image before each test.
class DbStructLookup : public ::testing::Test {
  protected:
    void SetUp() override { Load(d, Sample().Build()); }
    DbStruct d;
};

TEST_F(DbStructLookup, IdsByName) {
    struct Case {
        const char* table;
        const char* field;
        int32_t tableId;
        int32_t fieldId;
    };
    // Name lookups ignore case. PRICE exists only in CAR, so asking for it under PART gives -1. An
    // unknown or empty table gives -1 for both ids.
    const Case cases[] = {
        {"CAR", "ID", 10000, 0},         {"car", "name", 10000, 1},
        {"Car", "PlateB", 10000, 10},    {"CAR", "NAMEKIND", 10000, 11},
        {"OWNER", "CARID", 10001, 1002}, {"PART", "NAME", 10002, 2000},
        {"PART", "SIZE", 10002, 2001},   {"PART", "PRICE", 10002, -1},  // only in CAR
        {"NOSUCH", "ID", -1, -1},        {"", "", -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d.GetTableId(c.table), c.tableId) << c.table;
        EXPECT_EQ(d.GetFieldId(c.table, c.field), c.fieldId) << c.table << "." << c.field;
    }
    EXPECT_EQ(DbStruct().GetTableId("CAR"), -1);

    std::string table;
    // Given a pointer, GetFieldName also fills in the name of the owning table.
    EXPECT_EQ(d.GetFieldName(2001, &table), "SIZE");
    EXPECT_EQ(table, "PART");
    EXPECT_EQ(d.GetTableName(10001), "OWNER");
}

TEST_F(DbStructLookup, IdsThatNameNothingAreRefused) {
    // Ordinals past a record's own fields, negative ids and table ids whose
    // offset does not fit 16 bits name nothing (no neighbour's field, no wrap).
    for (int32_t fieldId : {-1, -5, -1001, 12, 1005, 2002, 3000, 99999}) {
        EXPECT_EQ(ThrownCode([&] { d.GetFieldEntry(fieldId); }), 2003) << fieldId;
        EXPECT_EQ(ThrownCode([&] { d.GetSqlFieldInfo(fieldId); }), 2003) << fieldId;
        std::string table = "kept";
        EXPECT_EQ(d.GetFieldName(fieldId, &table), "") << fieldId;
        EXPECT_EQ(table, "kept");
    }
    // 75536 is 10000 + 65536, so it must be refused rather than taken as record 0.
    for (int32_t tableId : {-1, 9999, 10003, 75536, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(ThrownCode([&] { d.GetRecordEntry(tableId); }), 2002) << tableId;
        EXPECT_EQ(d.GetTableName(tableId), "") << tableId;
        EXPECT_EQ(d.GetUniqueKeyField(tableId), -1) << tableId;
    }
    // Only two files exist, so index 2 is out of range.
    EXPECT_EQ(ThrownCode([&] { d.GetFileEntry(2); }), 2001);
    EXPECT_EQ(ThrownCode([&] { d.GetFileEntry(-1); }), 2001);
    EXPECT_EQ(ThrownCode([&] { d.GetRecordEntryAt(3); }), 2002);
    // The field table has 19 entries, indices 0 to 18; the last is PART's SIZE, of type 's'.
    EXPECT_EQ(ThrownCode([&] { d.GetFieldEntryAt(19); }), 2003);
    EXPECT_EQ(d.GetFieldEntryAt(18).type, 's');
}

TEST_F(DbStructLookup, ManyRecords) {
    DbdImageBuilder b;
    for (int t = 0; t < 11; ++t)
        b.Table("T" + std::to_string(t)).Field("A", 'l').Field("B", 'l');
    Load(d, b.Build());
    // Field id 10000 is record 10, ordinal 0; as a table id it is record 0.
    EXPECT_EQ(d.GetFieldName(10000, nullptr), "A");
    std::string table;
    d.GetFieldName(10000, &table);
    EXPECT_EQ(table, "T10");
    EXPECT_EQ(d.GetTableName(10000), "T0");
    // T2's second field: 2 * 1000 + 1 = 2001.
    EXPECT_EQ(d.GetFieldId("T2", "B"), 2001);
}

TEST_F(DbStructLookup, LengthsAndKinds) {
    struct Case {
        const char* table;
        const char* field;
        int32_t length;
        int32_t textLength;
    };
    // NAME reports one byte less as text (21 stored, 20 as text), while FLAG, PLATEA and the
    // numeric fields report the same length either way.
    const Case cases[] = {
        {"CAR", "NAME", 21, 20}, {"CAR", "FLAG", 1, 1},  {"CAR", "PLATEA", 3, 3},  // unsigned
        {"CAR", "ID", 4, 4},     {"CAR", "PRICE", 8, 8}, {"CAR", "KIND", 2, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d.GetFieldLength(c.table, c.field, false), c.length) << c.field;
        EXPECT_EQ(d.GetFieldLength(c.table, c.field, true), c.textLength) << c.field;
    }
    EXPECT_EQ(d.GetRecordLength("car"), 54);  // 58 stored bytes, data offset 4
    // PART's 7 is NAME's 5 bytes plus SIZE's 2, with no data offset to subtract.
    EXPECT_EQ(d.GetRecordLength("PART"), 7);

    // ID carries the 'u' flag in Sample, which makes it CAR's unique key; NAME does not.
    EXPECT_TRUE(d.IsUniqueKey("CAR", "ID"));
    EXPECT_FALSE(d.IsUniqueKey("CAR", "NAME"));
    EXPECT_FALSE(d.IsUniqueKey("CAR", ""));
    EXPECT_TRUE(d.IsCompoundKey("OWNER", "OWNERCAR"));
    EXPECT_FALSE(d.IsCompoundKey("OWNER", "CARID"));
    EXPECT_TRUE(d.IsCompoundKey(1003));
    // OWNERID, ordinal 1 of record 1, is OWNER's unique key field.
    EXPECT_EQ(d.GetUniqueKeyField("OWNER"), 1001);
    EXPECT_EQ(d.GetUniqueKeyField("PART"), -1);
    EXPECT_EQ(d.GetUniqueKeyField("NOSUCH"), -1);
    EXPECT_EQ(d.GetUniqueKeyFieldEntry("CAR").type, 'l');
    // The entry form has no -1 to return, so a table without a unique key raises 2003.
    EXPECT_EQ(ThrownCode([&] { d.GetUniqueKeyFieldEntry("PART"); }), 2003);
    EXPECT_EQ(d.GetSqlFieldInfo("CAR", "ID").sqlType, 0);
}

TEST_F(DbStructLookup, NameFormsRaiseWithTheNamesAsGiven) {
    // Field lookups by name raise DbDescError with the names exactly as passed, not upper-cased,
    // and with its location set.
    try {
        d.GetFieldEntry("Car", "Nope");
        FAIL();
    } catch (const DbDescError& e) {
        EXPECT_EQ(e.GetErrCode(), 2003);
        EXPECT_EQ(e.GetArgs(), (StrVector() << "Car"
                                            << "Nope"));
        EXPECT_TRUE(e.GetLocation().IsSet());
    }
    for (const auto& call : std::initializer_list<std::function<void()>>{
             [&] { d.GetFieldLength("CAR", "NOPE", true); }, [&] { d.IsUniqueKey("NOPE", "ID"); },
             [&] { d.IsCompoundKey("CAR", "NOPE"); }, [&] { d.GetSqlFieldInfo("CAR", "NOPE"); },
             [&] {
                 StrVector names;
                 d.GetKeyMemberNames("CAR", "NOPE", names);
             },
             [&] {
                 StrVector names;
                 d.GetKeyMembersOrSelf("CAR", "NOPE", names);
             }})
        EXPECT_EQ(ThrownCode(call), 2003);

    // By name, an unknown table is a plain coded exception without a location.
    for (const auto& call : std::initializer_list<std::function<void()>>{
             [&] { d.GetRecordEntry("Nope"); }, [&] { d.GetRecordLength("Nope"); }}) {
        // DbDescError is caught first so that the test fails if the table form raises the located
        // kind. The expected exception has code 2002, the table name as its only argument and no
        // location.
        try {
            call();
            FAIL();
        } catch (const DbDescError&) {
            FAIL() << "not a DbDescError";
        } catch (const QorExceptBaseArg& e) {
            EXPECT_EQ(e.GetErrCode(), 2002);
            EXPECT_EQ(e.GetArgs(), StrVector("Nope"));
            EXPECT_FALSE(e.GetLocation().IsSet());
        }
    }
}

TEST_F(DbStructLookup, CheckedFormsRaiseAtTheCallersLocation) {
    const ExceptLocation here("Caller.cpp", "NULL", 77);
    EXPECT_EQ(d.CheckedTableId("owner", here), 10001);
    EXPECT_EQ(d.CheckedFieldId("owner", "carid", here), 1002);
    EXPECT_EQ(d.CheckedIds("PART", "SIZE", here), std::make_pair(10002, 2001));
    struct Case {
        std::function<void()> call;
        int32_t code;
        StrVector args;
    };
    // CheckedIds looks up the table first, so an unknown table raises 2002 with only the table
    // name before any field is tried.
    const Case cases[] = {
        {[&] { d.CheckedTableId("X", here); }, 2002, StrVector("X")},
        {[&] { d.CheckedFieldId("X", "Y", here); }, 2003, StrVector("X") << "Y"},
        {[&] { d.CheckedIds("X", "Y", here); }, 2002, StrVector("X")},
        {[&] { d.CheckedIds("CAR", "Y", here); }, 2003, StrVector("CAR") << "Y"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE();
        } catch (const DbDescError& e) {
            EXPECT_EQ(e.GetErrCode(), c.code);
            EXPECT_EQ(e.GetArgs(), c.args);
            EXPECT_EQ(e.GetLocation().File(), "Caller.cpp");
            EXPECT_EQ(e.GetLocation().Line(), 77);
        }
    }
}

TEST_F(DbStructLookup, CompoundKeys) {
    QoVector<DbdKeyEntry> keys;
    // GetKeyEntries replaces the vector's contents: two entries for OWNERCAR, then none for the
    // plain field CARID.
    d.GetKeyEntries(1003, keys);  // OWNERCAR
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].memberField, 13);  // OWNERID's field-table index
    EXPECT_EQ(keys[1].memberField, 14);
    d.GetKeyEntries(1002, keys);  // not a compound key
    EXPECT_TRUE(keys.empty());

    // CAROWNER gives CARID before OWNERID, the order in which its members were declared.
    StrVector names("kept");
    d.GetKeyMemberNames(1004, names);  // appends
    EXPECT_EQ(names, (StrVector() << "kept"
                                  << "CARID"
                                  << "OWNERID"));
    d.GetKeyMemberNames(-1, names);  // nothing for a bad id
    EXPECT_EQ(names.size(), 3u);

    QoVector<DbdFieldEntry> members(5);
    d.GetKeyMemberFields(11, members);  // replaces
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].type, 'c');
    EXPECT_EQ(members[1].type, 's');
    d.GetKeyMemberFields(99999, members);
    EXPECT_TRUE(members.empty());

    // Field 11 is NAMEKIND. An id outside every record raises 2003 instead of returning false.
    EXPECT_TRUE(d.IsKeyMember(11, "KIND"));
    EXPECT_FALSE(d.IsKeyMember(11, "kind"));  // by id: exact
    EXPECT_FALSE(d.IsKeyMember(1, "NAME"));   // not a compound key
    EXPECT_EQ(ThrownCode([&] { d.IsKeyMember(-1, "NAME"); }), 2003);
    EXPECT_TRUE(d.IsKeyMember("car", "namekind", "kind"));  // by name: upper-cased
    EXPECT_FALSE(d.IsKeyMember("car", "nosuch", "kind"));
    EXPECT_FALSE(d.IsKeyMember("nosuch", "namekind", "kind"));

    StrVector list;
    // For a compound key its members are appended in key order. For a plain field the name is
    // appended as the caller wrote it, "Nick" rather than NICK.
    d.GetKeyMembersOrSelf("OWNER", "OwnerCar", list);
    d.GetKeyMembersOrSelf("OWNER", "Nick", list);
    EXPECT_EQ(list, (StrVector() << "OWNERID"
                                 << "CARID"
                                 << "Nick"));

    struct Case {
        const char* table;
        StrVector fields;
        std::string key;
    };
    // Members match regardless of case and order, and the first matching key wins, so
    // CARID,OWNERID gives OWNERCAR before CAROWNER. A list whose size differs from the key's
    // member count finds nothing. KIND,KIND matches NAMEKIND because each listed name is a member
    // and the count is two.
    const Case cases[] = {
        {"OWNER", StrVector("ownerid") << "carid", "OWNERCAR"},
        {"OWNER", StrVector("CARID") << "OWNERID", "OWNERCAR"},  // first key that matches
        {"CAR", StrVector("KIND") << "NAME", "NAMEKIND"},
        {"CAR", StrVector("KIND"), ""},
        {"CAR",
         StrVector("KIND") << "NAME"
                           << "ID",
         ""},
        {"CAR", StrVector("KIND") << "KIND", "NAMEKIND"},  // a set test, sized by the list
        {"NOSUCH", StrVector("KIND"), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d.FindCompoundKey(c.table, c.fields), c.key);
}

TEST_F(DbStructLookup, TableFieldLists) {
    StrVector names("stale");
    // The stale entry is dropped, because the list is replaced. With false, the PLATE group and
    // NAMEKIND are left out. With true, compound keys are included, and the entry form with true
    // also keeps the group: 12 entries, with 'g' at index 8.
    d.GetTableFieldNames("CAR", names, false);
    EXPECT_EQ(names, (StrVector() << "ID"
                                  << "NAME"
                                  << "PRICE"
                                  << "WEIGHT"
                                  << "SEATS"
                                  << "STAMP"
                                  << "KIND"
                                  << "FLAG"
                                  << "PLATEA"
                                  << "PLATEB"));
    d.GetTableFieldNames(10001, names, true);
    EXPECT_EQ(names, (StrVector() << "NICK"
                                  << "OWNERID"
                                  << "CARID"
                                  << "OWNERCAR"
                                  << "CAROWNER"));
    QoVector<DbdFieldEntry> entries;
    d.GetTableFieldEntries("CAR", entries, true);
    ASSERT_EQ(entries.size(), 12u);
    EXPECT_EQ(entries[8].type, 'g');
    d.GetTableFieldEntries("NOSUCH", entries, true);
    EXPECT_TRUE(entries.empty());
    // 75536 names no table, so the names come back empty.
    d.GetTableFieldNames(75536, names, true);
    EXPECT_TRUE(names.empty());
}

}  // namespace
