// The table object against a real service: construction and field access,
// every group of its operations, aliases and renames, cursors, and the "not
// attached" errors of a table without a database.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/FunctionLoader.h"
#include "GenModules/QorCliStl/RecTable.h"
#include "GenModules/QorUtils/QorUtils.h"
#include "RecTableFixture.h"
#include "TestSupport.h"
#include "qordbcli/qordbcli_admin.h"

using namespace qorutils;

using qortest::Column;
using qortest::RecTableTest;
using qortest::ThrowsCode;

namespace {

// ---- Construction and field access ----------------------------------------------

TEST_F(RecTableTest, ConstructionNamesFieldsAndSequence) {
    // The table is named in lower case: GetName reports it upper-cased, while the sequence name
    // joins the database name, the name exactly as given and "_NextID", so "SYSDB" and "dbuser"
    // give "SYSDB_dbuser_NextID".
    RecTable users(*sys, "dbuser");
    EXPECT_STREQ(users.GetName(), "DBUSER");
    EXPECT_EQ(users.GetNextIdName(), "SYSDB_dbuser_NextID");
    EXPECT_EQ(users.GetFullName(), "SYSDB.DBUSER");
    // Field lookup ignores case: both spellings must return the address of one and the same field
    // object.
    EXPECT_EQ(&users.GetFld("Name"), &users.GetFld("NAME"));
    EXPECT_TRUE(users.IsFldsBuilt());

    RecTable items(*db, "Items");
    StrVector names;
    // Only fields with a field object are listed, in the order the image defines them; the group
    // GRP and the compound key PK are left out.
    items.GetFldNames(names);
    EXPECT_EQ(names, StrVector("ID") << "PARENT"
                                     << "NAME"
                                     << "PRICE"
                                     << "CODE"
                                     << "FLAG"
                                     << "NOTE");
    EXPECT_EQ(items.GetFldCount(), 7);
    QoVector<DbdFieldEntry> entries;
    items.GetFldEntries(entries);
    EXPECT_EQ(entries.size(), 9u);  // the group and the compound key too
    EXPECT_EQ(items.GetFldAt(2).GetName(), "NAME");
    EXPECT_EQ(items.GetTableId(), 10000);

    // An unknown table raises 2002 with the database name and the table name as given, not
    // upper-cased; an unknown field, the group and the compound key each raise 2003 with the table
    // name and the upper-cased field name.
    EXPECT_TRUE(ThrowsCode([&] { RecTable(*db, "Nope"); }, 2002, StrVector("TABLEDB") << "Nope"));
    for (const char* name : {"GRP", "PK", "nope"})
        EXPECT_TRUE(
            ThrowsCode([&] { items.GetFld(name); }, 2003, StrVector("ITEMS") << ToUpper(name)));
}

// Table objects of one table on two descriptions over the same dictionary
// each reach their own record buffer; once the dictionary is read anew, a new
// table object has the fields it shows now.
TEST_F(RecTableTest, FieldsBelongToTheirOwnDescriptionAndFollowTheDictionary) {
    // A second description copied from the first works over the same dictionary, but each table
    // object reads and writes the record buffer of its own description. PRICE set to 2.5 through
    // "theirs" is seen by a new table object on "other", while one on "db" still reads 0.
    DbDesc other(*db);
    RecTable mine(*db, "ITEMS");
    RecTable theirs(other, "items");
    theirs.GetFld("NAME").SetString("theirs");
    mine.GetFld("NAME").SetString("mine");
    theirs.GetFld("PRICE").SetDouble(2.5);
    EXPECT_EQ(db->GetFieldValue("ITEMS", "NAME"), "mine");
    EXPECT_EQ(other.GetFieldValue("ITEMS", "NAME"), "theirs");
    EXPECT_EQ(RecTable(other, "ITEMS").GetFld("PRICE").GetDouble(), 2.5);
    EXPECT_EQ(RecTable(*db, "ITEMS").GetFld("PRICE").GetDouble(), 0);

    // ITEMS is rebuilt with only ID and a five-byte LABEL and loaded under the same name and id,
    // so the dictionary now differs from the one the earlier table objects were made on.
    qordb::ImageBuilder b;
    b.File("test.dat").Table("ITEMS").Field("ID", 'l', 0, 'u').Field("LABEL", 'c', 5);
    const std::string image = b.Build();
    ASSERT_EQ(db->OpenFromImage(image.data(), static_cast<int32_t>(image.size()), "TABLEDB", dbId),
              0);
    // A table object made after the reload takes the two fields of the new dictionary, and NAME is
    // no longer known.
    RecTable now(*db, "ITEMS");
    EXPECT_EQ(now.GetFldCount(), 2);
    EXPECT_EQ(now.GetFld("LABEL").GetDescriptor().length, 5);
    EXPECT_TRUE(ThrowsCode([&] { now.GetFld("NAME"); }, 2003));
}

TEST_F(RecTableTest, FieldPositionsAreCheckedWhole) {
    RecTable items(*db, "ITEMS");
    // With seven fields only 0 to 6 are valid. 65536, 65538 and -65536 would land on 0, 2 and 0 if
    // the index were cut to 16 bits, so they must fail too; the error carries the index as decimal
    // text.
    for (int32_t index : {-1, 7, 65536, 65536 + 2, -65536})
        EXPECT_TRUE(ThrowsCode([&] { items.GetFldAt(index); }, 2003,
                               StrVector("ITEMS") << std::to_string(index)))
            << index;
}

TEST_F(RecTableTest, CopiesShareRowsAndStartUnbuilt) {
    RecTable items(*db, "ITEMS");
    // RenameField takes the new name first and the field second: "KEY" now reaches ID.
    ASSERT_TRUE(items.RenameField("KEY", "ID"));
    items.FindList("", 5);
    // The copy has not built its field objects yet, but it carries the alias and the five rows
    // loaded by FindList.
    RecTable copy(items);
    EXPECT_FALSE(copy.IsFldsBuilt());
    EXPECT_EQ(copy.GetFld("key").GetName(), "ID");
    EXPECT_EQ(copy.GetRowCount(), 5);
    // Row 3 counted from 0 is ID 4; setting it through the copy is seen through "items", since
    // both use one record buffer.
    ASSERT_TRUE(copy.SetRowIndex(3));
    EXPECT_EQ(items.GetFld("KEY").GetString(), "4");  // one record buffer for both

    RecTable assigned;
    // Assigning a new table object replaces name and rows: NOKEY, no rows, fields not built.
    assigned = RecTable(*db, "NOKEY");
    EXPECT_FALSE(assigned.IsFldsBuilt());
    EXPECT_STREQ(assigned.GetName(), "NOKEY");
    EXPECT_EQ(assigned.GetRowCount(), 0);
}

TEST_F(RecTableTest, FieldSetsRebuilt) {
    RecTable items(*db, "ITEMS");
    items.SetFldList(StrVector("NAME") << "id");
    EXPECT_EQ(items.GetFldCount(), 2);
    EXPECT_EQ(items.GetFld("NAME").GetName(), "NAME");
    // Names are kept as listed, so only upper-case ones are found.
    EXPECT_TRUE(ThrowsCode([&] { items.GetFld("ID"); }, 2003));
    // A list naming an unknown field raises 2003 before anything is replaced.
    EXPECT_TRUE(ThrowsCode([&] { items.SetFldList(StrVector("NAME") << "NOPE"); }, 2003));
    EXPECT_EQ(items.GetFldCount(), 2);  // a failed rebuild keeps the set

    RecTable result;
    // A table without a database takes detached fields made from a name, a type letter and a
    // length; lookups upper-case the name, so "LABEL" finds "label" later.
    result.AddFld(RecFld("", "total", 'l', 0));
    result.AddFld(RecFld("", "label", 'c', 10));
    // A default-made field has no name and raises 2003 with no arguments.
    EXPECT_TRUE(ThrowsCode([&] { result.AddFld(RecFld()); }, 2003, StrVector()));
    RecTable copy(*db, "NOKEY");
    // Detached fields are copied as detached, keep their length of 10 and replace all of NOKEY's
    // own fields.
    copy.CopyFlds(result);
    EXPECT_EQ(copy.GetFldCount(), 2);
    EXPECT_TRUE(copy.GetFld("LABEL").IsDetached());
    EXPECT_EQ(copy.GetFld("LABEL").GetDescriptor().length, 10);
    // Bound fields are rebuilt on this table: a field it lacks fails, and the set stays.
    EXPECT_TRUE(ThrowsCode([&] { copy.CopyFlds(RecTable(*db, "ITEMS")); }, 2003));
    EXPECT_EQ(copy.GetFldCount(), 2);
    RecTable fresh(*db, "ITEMS");
    // Fields bound to a table are copied as bound fields of this table, so NAME is not detached
    // here.
    fresh.CopyFlds(items);
    EXPECT_EQ(fresh.GetFldCount(), 2);
    EXPECT_FALSE(fresh.GetFld("NAME").IsDetached());
}

// Table objects of one table share how its fields are laid out, yet each has
// its own field objects and aliases: a rename, a new field set or a field
// made detached in one leaves every other table object, and every later one,
// as it was.
TEST_F(RecTableTest, EachTableObjectKeepsItsOwnFieldsAndAliases) {
    RecTable first(*db, "ITEMS");
    RecTable second(*db, "Items");
    // Two table objects of one table each get their own field object for NAME.
    EXPECT_NE(&first.GetFld("NAME"), &second.GetFld("name"));
    ASSERT_TRUE(first.RenameField("LABEL", "NAME"));
    EXPECT_EQ(first.GetFld("label").GetName(), "NAME");
    EXPECT_TRUE(ThrowsCode([&] { second.GetFld("LABEL"); }, 2003));
    EXPECT_EQ(second.GetFld("Name").GetName(), "NAME");

    // A copy takes the aliases present when it is made; its own rename, detaching and new field
    // set made afterwards do not reach "first".
    RecTable copy(first);
    EXPECT_EQ(copy.GetFld("LABEL").GetName(), "NAME");
    ASSERT_TRUE(copy.RenameField("COST", "PRICE"));
    EXPECT_EQ(first.GetFld("price").GetName(), "PRICE");
    EXPECT_TRUE(ThrowsCode([&] { first.GetFld("COST"); }, 2003));
    copy.GetFld("COST").SetDetached();
    EXPECT_FALSE(first.GetFld("PRICE").IsDetached());
    copy.SetFldList(StrVector("ID"));
    EXPECT_EQ(first.GetFldCount(), 7);

    // A table object made after all of this sees the dictionary's seven fields, no alias and no
    // detached field.
    RecTable later(*db, "ITEMS");
    EXPECT_EQ(later.GetFldCount(), 7);
    EXPECT_EQ(later.GetFld("name").GetName(), "NAME");
    EXPECT_TRUE(ThrowsCode([&] { later.GetFld("LABEL"); }, 2003));
    EXPECT_FALSE(later.GetFld("PRICE").IsDetached());

    // Detached fields hold their values each: a copy's change stays its own.
    RecTable result;
    result.AddFld(RecFld("", "total", 'l', 0));
    result.GetFld("TOTAL").SetLong(1);
    // The copy starts with the value 1 of TOTAL, but setting 2 and adding EXTRA stay in the copy;
    // the original keeps 1 and one field.
    RecTable resultCopy(result);
    EXPECT_EQ(resultCopy.GetFld("total").GetLong(), 1);
    resultCopy.GetFld("total").SetLong(2);
    resultCopy.AddFld(RecFld("", "extra", 'l', 0));
    EXPECT_EQ(result.GetFld("TOTAL").GetLong(), 1);
    EXPECT_EQ(resultCopy.GetFld("TOTAL").GetLong(), 2);
    EXPECT_EQ(result.GetFldCount(), 1);
}

TEST_F(RecTableTest, FieldObjectsOnATable) {
    RecTable t(*db, "ITEMS");
    t.GetFld("ID").SetLong(2);
    // ID 2 with the key ID loads the record of "Apple".
    ASSERT_TRUE(t.FindRecByKey("ID"));
    // A field object made on the table reaches NAME through a name given in lower case.
    RecFld name(t, "name");
    EXPECT_EQ(name.GetString(), "Apple");
    name.SetString("Quince");
    // ModRec on the field writes the table's current record; RefreshRow then reads it back from
    // the server and shows "Quince".
    EXPECT_TRUE(name.ModRec());
    ASSERT_TRUE(t.RefreshRow(true));
    EXPECT_EQ(t.GetFld("NAME").GetString(), "Quince");
    t.GetFld("ID").SetLong(77);
    // With ID 77 no record matches: the field object made without the third argument reports
    // false.
    EXPECT_FALSE(name.ModRec());  // no such record: not strict

    try {
        // Made with true as the third argument, the same failed change raises 2010 with the table
        // and field names, thrown from RecFld.cpp.
        RecFld(t, "NAME", true).ModRec();
        ADD_FAILURE() << "no exception";
    } catch (const DbDescError& e) {
        EXPECT_EQ(e.GetErrCode(), 2010);
        EXPECT_EQ(e.GetArgs(), StrVector("ITEMS") << "NAME");
        EXPECT_EQ(e.GetLocation().File(), "RecFld.cpp");
    }
    EXPECT_TRUE(ThrowsCode([&] { RecFld(t, "NOPE"); }, 2003, StrVector("ITEMS") << "NOPE"));
    // A field on a table with no database raises 2011.
    EXPECT_TRUE(ThrowsCode([&] { RecFld(RecTable(), "ID"); }, 2011));
    try {
        RecFld(RecTable(), "ID");
    } catch (const DbDescError& e) {  // the location is the throw's own file and line
        // The text ThrowSiteLine returns for the recorded file and line must contain "QOR_HERE".
        EXPECT_NE(qortest::ThrowSiteLine(e.GetLocation()).find("QOR_HERE"), std::string::npos)
            << e.GetLocation().File() << ":" << e.GetLocation().Line();
    }
}

// ---- Navigation, key finds, list queries --------------------------------------------

TEST_F(RecTableTest, Navigation) {
    RecTable t(*db, "ITEMS");
    // The key name is stored upper-cased.
    t.SetKey("id");
    EXPECT_EQ(t.GetKey(), "ID");
    struct Step {
        int32_t direction;
        bool found;
        const char* id;
    } steps[] = {{0, true, "1"},  {2, true, "2"}, {3, true, "5"},
                 {2, false, "5"}, {1, true, "4"}, {4, true, "4"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.direction);
        EXPECT_EQ(t.Move(s.direction), s.found);
        EXPECT_EQ(Id(t), s.id);
    }
    // MoveByKey switches the key to NAME and moves first; in byte order upper-case "Apple" comes
    // before all the lower-case names.
    EXPECT_TRUE(t.MoveByKey(0, "NAME"));
    EXPECT_EQ(t.GetFld("name").GetString(), "Apple");
    EXPECT_EQ(t.GetKey(), "NAME");
    // Direction 1 from the first record finds nothing; direction 5 is outside the valid codes and
    // raises 2005.
    EXPECT_FALSE(t.Move(1));
    EXPECT_TRUE(ThrowsCode([&] { t.Move(5); }, 2005));
    // NOTE is a field with no key, so it cannot become the key: 2009.
    EXPECT_TRUE(ThrowsCode([&] { t.SetKey("NOTE"); }, 2009));

    ASSERT_TRUE(t.FindList("", 5));
    // Rows count from 0, so row 2 holds ID 3.
    EXPECT_TRUE(t.GoToRow(2));
    EXPECT_EQ(Id(t), "3");
    // MoveRow takes the same direction codes over the loaded rows, but 4, valid for Move, raises
    // 2005 here.
    EXPECT_TRUE(t.MoveRow(3));
    EXPECT_EQ(Id(t), "5");
    EXPECT_FALSE(t.MoveRow(2));
    EXPECT_TRUE(ThrowsCode([&] { t.MoveRow(4); }, 2005));
}

TEST_F(RecTableTest, KeyFinds) {
    RecTable t(*db, "ITEMS");
    t.GetFld("PARENT").SetLong(10);
    // The key name is matched without regard to case; with PARENT 10 the records with ID 1 and 2
    // match.
    ASSERT_TRUE(t.FindRecByKey("parent"));
    EXPECT_EQ(Id(t), "1");
    EXPECT_TRUE(t.FindRecNext());
    EXPECT_EQ(Id(t), "2");
    // The record after ID 2 in PARENT order has PARENT 20, which differs from the 10 in the
    // buffer, so the find fails.
    EXPECT_FALSE(t.FindRecNextByKey("PARENT"));
    // The value is set again since the failed find cleared the record, as the check at the end of
    // this block shows for loading finds.
    t.GetFld("PARENT").SetLong(10);
    EXPECT_TRUE(t.FindRecPrev());
    EXPECT_EQ(Id(t), "1");
    t.GetFld("ID").SetLong(3);
    EXPECT_TRUE(t.FindRecByKey("ID"));
    EXPECT_EQ(t.GetFld("NAME").GetString(), "fig");
    t.GetFld("ID").SetLong(99);
    // FindRec uses the current key, ID since the previous find.
    EXPECT_FALSE(t.FindRec());
    EXPECT_EQ(Id(t), "0");  // a failed loading find clears the record

    // Appending finds gather rows and leave the record buffer alone.
    t.ClearRows();
    // Each appending find by key adds the found record as a row.
    for (const char* id : {"4", "2"}) {
        t.GetFld("ID").SetString(id);
        EXPECT_TRUE(t.FindRecAppendByKey("id"));
    }
    t.GetFld("ID").SetLong(1);
    // FindRecAppend uses the current key, so ID 1 appends a third row.
    EXPECT_TRUE(t.FindRecAppend());
    EXPECT_EQ(Id(t), "1");
    EXPECT_EQ(Column(t, "ID"), "4,2,1");
    // Next and previous finds step from the server's current record (ID 1).
    t.GetFld("PARENT").SetLong(20);
    // From ID 1, the next record with PARENT 20 is ID 3, the next after it ID 4, and the previous
    // one ID 3 again: rows 4,2,1,3,4,3.
    EXPECT_TRUE(t.FindRecNextAppendByKey("PARENT"));
    EXPECT_TRUE(t.FindRecNextAppend());
    EXPECT_TRUE(t.FindRecPrevAppend());
    EXPECT_EQ(Column(t, "ID"), "4,2,1,3,4,3");
    t.GetFld("PARENT").SetLong(20);
    // From ID 3 the previous record in PARENT order is ID 2 with PARENT 10, so nothing matches 20.
    EXPECT_FALSE(t.FindRecPrevAppendByKey("PARENT"));
    EXPECT_TRUE(t.IsEmpty());  // a failed find empties the gathered rows
}

TEST_F(RecTableTest, ListQueries) {
    RecTable t(*db, "ITEMS");
    struct Query {
        const char* name;
        std::function<bool()> run;
        const char* ids;
    };
    const std::vector<Query> queries = {
        {"all", [&] { return t.FindList("", 5); }, "1,2,3,4,5"},
        {"equal",
         [&] {
             t.GetFld("PARENT").SetLong(20);
             return t.FindList("parent", 5);
         },
         "3,4"},
        {"greater",
         [&] {
             t.GetFld("ID").SetLong(4);
             // IDs 4 and 5 are returned, so the record equal to the given value is included.
             return t.FindGreater("id", 5);
         },
         "4,5"},
        {"less",
         [&] {
             t.GetFld("NAME").SetString("e");
             // In byte order only "Apple" (upper-case A) and "date" sort before "e", which gives
             // IDs 2 and 4.
             return t.FindLess("name", 5);
         },
         "2,4"},
        {"differs",
         [&] {
             t.GetFld("PARENT").SetLong(20);
             // The case named "differs" returns the records whose PARENT is not 20: IDs 1, 2 and
             // 5.
             return t.FindBetween("PARENT", 5);
         },
         "1,2,5"},
        {"any of",
         [&] {
             t.UseSecondaryRows();
             // The values are gathered in the secondary rows; the rows found follow the order of
             // the values, 30 first (ID 5), then 10 (IDs 1 and 2).
             t.AppendRowsForValues("PARENT", StrVector("30") << "10");
             return t.FindListOr("PARENT", 5);
         },
         "5,1,2"},
        {"between",
         [&] {
             t.UseSecondaryRows();
             t.AppendRowsForValues("ID", StrVector("2") << "3");
             return t.FindBetweenIds("ID", 5);
         },
         "2,3"},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.name);
        // Each query starts from a cleared record; afterwards the row index is -1, so
        // NextStoredRow steps from before the first row.
        t.ClearRecord();
        ASSERT_TRUE(q.run());
        EXPECT_EQ(t.GetRowIndex(), -1);
        std::string ids;
        while (t.NextStoredRow())
            ids += (ids.empty() ? "" : ",") + Id(t);
        EXPECT_EQ(ids, q.ids);
    }
    t.GetFld("PARENT").SetLong(99);
    // No record has PARENT 99: the query fails and leaves no rows.
    EXPECT_FALSE(t.FindList("PARENT", 0));
    EXPECT_TRUE(t.IsEmpty());

    // The appending forms add to the rows.
    t.GetFld("PARENT").SetLong(10);
    // PARENT 10 appends IDs 1 and 2.
    EXPECT_TRUE(t.FindListAppend("PARENT"));
    t.GetFld("ID").SetLong(5);
    EXPECT_TRUE(t.FindGreaterAppend("ID"));
    EXPECT_EQ(Column(t, "ID"), "5");  // the range queries start from no rows
    t.GetFld("ID").SetLong(1);
    // FindLessAppend also starts from no rows: only ID 1 remains, then all five are appended and
    // the PARENT 10 query appends 3, 4 and 5, nine rows.
    EXPECT_TRUE(t.FindLessAppend("ID"));
    EXPECT_TRUE(t.FindListAppend(""));
    t.GetFld("PARENT").SetLong(10);
    EXPECT_TRUE(t.FindBetweenAppend("PARENT"));
    EXPECT_EQ(Column(t, "ID"), "1,1,2,3,4,5,3,4,5");
    t.UseSecondaryRows();
    t.AppendRowsForValues("ID", StrVector("4") << "5");
    // IDs 4 and 5 bring the rows to 11, and PARENT 30 adds ID 5 for 12.
    EXPECT_TRUE(t.FindBetweenIdsAppend("ID"));
    t.UseSecondaryRows();
    t.AppendRowsForValues("PARENT", StrVector("30"));
    EXPECT_TRUE(t.FindListOrAppend("PARENT"));
    EXPECT_EQ(t.GetRowCount(), 12);
}

// ---- Changes, rows, sorting, counts, next ids -------------------------------------------

TEST_F(RecTableTest, ChangesCountsAndNextIds) {
    RecTable t(*db, "ITEMS");
    EXPECT_EQ(t.GetCount(), 5);
    t.ClearRecord();
    t.GetFld("ID").SetLong(6);
    t.GetFld("NAME").SetString("lime");
    // NewRec inserts the buffer as ID 6, so the count rises from 5 to 6.
    t.NewRec();
    EXPECT_EQ(t.GetCount(), 6);
    // Inserting the same unique ID again raises 10005 with the table name.
    EXPECT_TRUE(ThrowsCode([&] { t.NewRec(); }, 10005, StrVector("ITEMS")));

    t.GetFld("ID").SetLong(3);
    ASSERT_TRUE(t.FindRecByKey("ID"));
    t.GetFld("NAME").SetString("plum");
    EXPECT_TRUE(t.ModRec(true));
    t.GetFld("NAME").SetString("changed here only");
    // RefreshRow reads the stored record again and drops the change made only in the buffer.
    EXPECT_TRUE(t.RefreshRow(true));
    EXPECT_EQ(t.GetFld("NAME").GetString(), "plum");
    EXPECT_TRUE(t.DelRec(true));
    EXPECT_EQ(t.GetCount(), 5);
    t.GetFld("ID").SetLong(3);
    // ID 3 was deleted: with false the delete only reports false, while ModRec with true raises
    // 10002.
    EXPECT_FALSE(t.DelRec(false));
    EXPECT_TRUE(ThrowsCode([&] { t.ModRec(true); }, 10002, StrVector("ITEMS")));

    // Each sequence name counts from 1, so switching to another name starts again at 1.
    EXPECT_EQ(t.GetNextId(), 1);
    EXPECT_EQ(t.GetNextId(), 2);
    t.SetNextIdName("OTHER_SEQ");
    EXPECT_EQ(t.GetNextIdName(), "OTHER_SEQ");
    EXPECT_EQ(t.GetNextId(), 1);

    // TruncateFile removes every record: the count is 0 and moving first finds nothing.
    t.TruncateFile();
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_FALSE(t.Move(0));
}

TEST_F(RecTableTest, RowsInMemory) {
    RecTable t(*db, "ITEMS");
    ASSERT_TRUE(t.FindList("", 0));
    // The declared lengths add up: ID 4, PARENT 4, NAME 21, PRICE 8, CODE 1, FLAG 1 and NOTE 8
    // make 47 bytes.
    EXPECT_EQ(t.GetRecordLength(), 4 + 4 + 21 + 8 + 1 + 1 + 8);
    // With true the length reported for NAME is 20, one less than the 21 declared.
    EXPECT_EQ(t.GetFldLength("name", true), 20u);
    t.GetFld("NAME").SetString("PEAR");
    EXPECT_TRUE(t.SaveRow(true));
    EXPECT_EQ(t.FindMatchField("name", "pear", 1), -1);
    EXPECT_EQ(t.FindMatchField("name", "pear", 0), 0);
    // With 0 the match ignores case: "DATE" with PARENT 20 finds row 3, which holds "date".
    EXPECT_EQ(t.FindMatch({{"parent", "20"}, {"name", "DATE"}}, 0), 3);
    EXPECT_TRUE(t.GoToMatch({{"PARENT", "20"}}, 0));
    EXPECT_EQ(Id(t), "3");
    EXPECT_TRUE(t.GoToMatchField("ID", "5", 0));
    EXPECT_EQ(t.GetRowIndex(), 4);
    StrVector texts;
    // Field names are matched without regard to case; the texts come from the current row, row 4
    // (ID 5).
    t.GetFldTexts(StrVector("name") << "ID", texts);
    EXPECT_EQ(texts, StrVector("kiwi") << "5");
    // With 1 the prices are added: 2.5 + 1.25 + 4 + 3 + 0.5 = 11.25.
    EXPECT_EQ(t.Aggregate("price", 1), "11.25");
    EXPECT_EQ(t.Aggregate("ID", 0), "5");
    EXPECT_TRUE(ThrowsCode([&] { t.Aggregate("*", 0); }, 2003));

    // Dropping the current row 4 leaves IDs 1 to 4; ID 1 is then found and dropped at row 0, and
    // dropping row 0 removes ID 2, leaving 3 and 4.
    EXPECT_TRUE(t.DropCurrentRow());
    EXPECT_EQ(t.DropMatchField("ID", "1", 0), 0);
    EXPECT_TRUE(t.DropRow(0));
    EXPECT_EQ(Column(t, "ID"), "3,4");
    // Both remaining rows have PARENT 20 and are dropped together.
    t.DropAllMatchField("PARENT", "20", 0);
    EXPECT_TRUE(t.IsEmpty());

    t.ClearRecord();
    t.GetFld("ID").SetLong(7);
    // The buffer's ID 7 becomes a row, and the map adds one row for each of its values, 8 and 9.
    t.AppendCurrentRow();
    QoMap<std::string, StrVector> values;
    values.Add("ID", StrVector("8") << "9");
    EXPECT_TRUE(t.AppendRowsFromMap(values));
    EXPECT_EQ(Column(t, "ID"), "7,8,9");
    EXPECT_TRUE(t.ClearRows());
    EXPECT_EQ(t.GetRowCount(), 0);
}

TEST_F(RecTableTest, SortingByFieldAndAlias) {
    RecTable t(*db, "ITEMS");
    ASSERT_TRUE(t.RenameField("LABEL", "NAME"));
    ASSERT_TRUE(t.FindList("", 0));
    // Sorting by the alias records the field's own name; false sorts upward in byte order, so
    // "Apple" comes first.
    t.SortRows("label", false);
    EXPECT_EQ(t.GetSortField(), "NAME");
    EXPECT_EQ(Column(t, "LABEL"), "Apple,date,fig,kiwi,pear");
    // With true PRICE sorts downward: 4 (ID 3), 3 (ID 4), 2.5 (ID 1), 1.25 (ID 2), 0.5 (ID 5).
    t.SortRows("PRICE", true);
    EXPECT_EQ(Column(t, "ID"), "3,4,1,2,5");
    // After the rename NAME no longer reaches the field, so sorting by it raises 2003.
    EXPECT_TRUE(ThrowsCode([&] { t.SortRows("NAME", false); }, 2003));
}

TEST_F(RecTableTest, KeyQuestions) {
    RecTable t(*db, "ITEMS");
    RecTable nokey(*db, "NOKEY");
    EXPECT_EQ(t.GetUniqueKeyName(), "ID");
    // NOKEY has no unique key: its name is empty and SetUniqueKey reports false.
    EXPECT_EQ(nokey.GetUniqueKeyName(), "");
    EXPECT_FALSE(nokey.SetUniqueKey());
    EXPECT_TRUE(t.SetUniqueKey());
    EXPECT_EQ(t.GetKey(), "ID");
    EXPECT_TRUE(t.IsUniqueKey("id"));
    // PARENT is a key with duplicates, so it is not unique; an empty name is not a unique key
    // either.
    EXPECT_FALSE(t.IsUniqueKey("PARENT"));
    EXPECT_FALSE(t.IsUniqueKey(""));
    EXPECT_TRUE(t.IsUniqueKeyField("Id"));
    EXPECT_FALSE(t.IsUniqueKeyField("NAME"));
    EXPECT_TRUE(t.IsCompoundKey("pk"));
    EXPECT_FALSE(t.IsCompoundKey("ID"));
    EXPECT_TRUE(t.IsKeyMember("pk", "parent"));
    EXPECT_FALSE(t.IsKeyMember("pk", "NAME"));
    // The members are given in a different order than PK declares them, PARENT then ID, and PK is
    // still found.
    EXPECT_EQ(t.FindCompoundKey(StrVector("ID") << "PARENT"), "PK");

    // Member names come back under the names that reach them.
    ASSERT_TRUE(t.RenameField("OWNER", "PARENT"));
    // The starting content "stale" is replaced, not kept; members come in declared order under the
    // names that reach them.
    StrVector members("stale");
    t.GetCompoundKeyMembers("PK", members);
    EXPECT_EQ(members, StrVector("OWNER") << "ID");
    t.GetKeyMembers("owner", members);
    EXPECT_EQ(members, StrVector("OWNER"));
    t.GetKeyMembers("PK", members);
    EXPECT_EQ(members, StrVector("OWNER") << "ID");
    t.SetKey("owner");
    EXPECT_EQ(t.GetKey(), "OWNER");
}

TEST_F(RecTableTest, OptionsLocksAndTransactions) {
    RecTable t(*db, "ITEMS");
    // The option numbers are compared as sets: ResetClearOnFail(5) takes 5 out, SetClearOnFail(0)
    // puts 0 in, and SetOptionSet replaces the whole set.
    EXPECT_EQ(t.GetOptionSet(), OptionSet{5});
    t.ResetClearOnFail(5);
    t.SetClearOnFail(0);
    EXPECT_EQ(t.GetOptionSet(), OptionSet{0});
    t.SetOptionSet({5, 6});
    EXPECT_EQ(t.GetOptionSet(), (OptionSet{5, 6}));

    EXPECT_TRUE(t.BeginTransaction("T1", true));
    // A second transaction while one is open is refused.
    EXPECT_FALSE(t.BeginTransaction("T2", false));
    t.GetFld("ID").SetLong(9);
    t.NewRec();
    // Ending with false undoes the insert of ID 9, so the count stays 5.
    t.EndTransaction(false);
    EXPECT_EQ(t.GetCount(), 5);
}

// ---- Aliases and renames -------------------------------------------------------------

TEST_F(RecTableTest, RenamesAndTheirErrors) {
    RecTable t(*db, "ITEMS");
    struct Case {
        const char* newName;
        const char* field;
        int32_t code;  // 0: true
    } cases[] = {
        {"name", "NAME", 0}, {"X", "id", 0},    {"x", "ID", 0},           {"X", "PARENT", 2015},
        {"Y", "NOPE", 2003}, {"Y", "ID", 2003}, {"PARENT", "NAME", 2015},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.newName) + " <- " + c.field);
        if (c.code)
            EXPECT_TRUE(
                ThrowsCode([&] { t.RenameField(c.newName, c.field); }, c.code,
                           StrVector(c.code == 2015 ? ToUpper(c.newName) : ToUpper(c.field))));
        else
            EXPECT_TRUE(t.RenameField(c.newName, c.field));
    }
    // The alias reaches the field at position 0, ID.
    EXPECT_EQ(&t.GetFld("x"), &t.GetFldAt(0));
    EXPECT_TRUE(ThrowsCode([&] { t.GetFld("ID"); }, 2003, StrVector("ITEMS") << "ID"));
    // Asked by the field's own name, the alias is X; an unknown name gives an empty text with
    // false and 2003 with true.
    EXPECT_EQ(t.GetFieldAlias("id", true), "X");
    EXPECT_EQ(t.GetFieldAlias("nope", false), "");
    EXPECT_TRUE(
        ThrowsCode([&] { t.GetFieldAlias("nope", true); }, 2003, StrVector("ITEMS") << "NOPE"));
    // The three cases show the second argument choosing how the name is read: with false "x" is an
    // alias, with true "id" is a field's own name.
    EXPECT_TRUE(t.HasAlias("x", false));
    EXPECT_FALSE(t.HasAlias("x", true));
    EXPECT_TRUE(t.HasAlias("id", true));

    QoMap<std::string, std::string> aliases;
    aliases.Add("ID", "kept");
    // An entry already in the map, "kept" for ID, is left as it is; a field without an alias maps
    // to its own name.
    t.GetAliases(aliases);
    EXPECT_EQ(aliases.Get("ID"), "kept");
    EXPECT_EQ(aliases.Get("NAME"), "NAME");
    // Positions in the byte order of the field names: CODE FLAG ID NAME NOTE PARENT PRICE.
    EXPECT_EQ(t.GetFldIndex("X"), 2);
    EXPECT_EQ(t.GetFldIndex("price"), 6);
    // A field reached only through an alias is not found under its own name; the error carries
    // just "ID".
    EXPECT_TRUE(ThrowsCode([&] { t.GetFldIndex("ID"); }, 2003, StrVector("ID")));

    EXPECT_TRUE(t.SetAliases({}));
    EXPECT_TRUE(t.SetAliases({{"P", "PRICE"}, {"C", "CODE"}}));
    EXPECT_EQ(t.GetFld("c").GetName(), "CODE");
    // Q is set on NOTE first; P is already on PRICE, so the second pair raises 2015.
    EXPECT_TRUE(ThrowsCode([&] { t.SetAliases({{"Q", "NOTE"}, {"P", "FLAG"}}); }, 2015));
    EXPECT_EQ(t.GetFld("Q").GetName(), "NOTE");  // pairs before the failure stay
}

TEST_F(RecTableTest, CommitOfABaseTableIsUnavailable) {
    RecTable t(*db, "ITEMS");
    // Commit on a table of a database raises 10038 with no arguments.
    EXPECT_TRUE(ThrowsCode([&] { t.Commit(); }, 10038, StrVector()));
}

// ---- Cursors ----------------------------------------------------------------------------

TEST_F(RecTableTest, Cursors) {
    RecTable t(*db, "ITEMS");
    ASSERT_TRUE(t.RenameField("LABEL", "NAME"));
    t.SetKey("ID");
    // The cursor is built on the alias "label" and keeps its own order, by NAME.
    EXPECT_TRUE(t.CreateCursor("byName", "label"));
    EXPECT_TRUE(ThrowsCode([&] { t.CreateCursor("byName", "ID"); }, 2038, StrVector("byName")));
    // Cursor names keep their case: "ByName" is unknown, 2037, while a second "byName" raises
    // 2038.
    EXPECT_TRUE(ThrowsCode([&] { t.CursorMove("ByName", 0); }, 2037, StrVector("ByName")));
    struct Step {
        int32_t direction;
        bool found;
        const char* name;
    } steps[] = {{0, true, "Apple"}, {2, true, "date"}, {3, true, "pear"}, {2, false, "pear"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.direction);
        EXPECT_EQ(t.CursorMove("byName", s.direction), s.found);
        EXPECT_EQ(t.GetFld("label").GetString(), s.name);
        EXPECT_EQ(t.GetKey(), "ID");  // the table's own key stays
    }
    t.DropCursor("byName");
    // Dropping a cursor that is already gone is accepted without an error.
    t.DropCursor("byName");
    EXPECT_TRUE(ThrowsCode([&] { t.CursorMove("byName", 0); }, 2037));

    RecCursor cursor(t, "NAME");
    // A cursor made directly on the table has no server handle, -1, and a copy of it still answers
    // Position with 0.
    EXPECT_EQ(cursor.GetHandle(), -1);
    RecCursor copy(cursor);
    EXPECT_EQ(copy.Position(0), 0);
}

TEST_F(RecTableTest, CursorRestoresTheKeyWhenItsMoveFails) {
    RecTable t(*db, "ITEMS");
    t.SetKey("PARENT");
    ASSERT_TRUE(t.CreateCursor("byName", "NAME"));
    ASSERT_TRUE(t.CreateCursor("byNote", "NOTE"));  // no key: defining it fails
    // The next first-record call fails once with 10013, so the cursor's move fails after it
    // switched the key.
    ASSERT_EQ(qordb_admin_inject("_FirstRec@20", 10013, 1), 0);
    EXPECT_TRUE(ThrowsCode([&] { t.CursorMove("byName", 0); }, 10013));
    EXPECT_EQ(t.GetKey(), "PARENT");
    // The cursor on NOTE was created, but moving it tries to make NOTE the key and raises 2009;
    // the key is restored again.
    EXPECT_TRUE(ThrowsCode([&] { t.CursorMove("byNote", 0); }, 2009));
    EXPECT_EQ(t.GetKey(), "PARENT");
    // The server's key was restored as well: moves follow PARENT.
    ASSERT_TRUE(t.Move(3));
    // Direction 3 goes to the last record by PARENT, ID 5 with PARENT 30.
    EXPECT_EQ(Id(t), "5");
}

}  // namespace

// ---- Not attached ----------------------------------------------------------------------

TEST(RecTableUnattached, EveryForwardingOperationRaises2011AtItsOwnPlace) {
    RecTable t;
    EXPECT_STREQ(t.GetName(), "");
    EXPECT_EQ(t.GetFldCount(), 0);
    // Without a database the name is empty and there are no fields; GetFld raises 2003 with an
    // empty table name, not 2011.
    EXPECT_TRUE(ThrowsCode([&] { t.GetFld("ID"); }, 2003, StrVector("") << "ID"));
    StrVector list;
    std::string text;
    QoVector<DbdFieldEntry> entries;
    // Each operation here must raise 2011 with no arguments, from RecTable.cpp.
    const std::vector<std::function<void()>> operations = {
        [&] { t.Move(0); },
        [&] { t.MoveByKey(0, "K"); },
        [&] { t.GoToRow(0); },
        [&] { t.MoveRow(0); },
        [&] { t.SetKey("K"); },
        [&] { t.GetKey(); },
        [&] { t.GetUniqueKeyName(); },
        [&] { t.SetUniqueKey(); },
        [&] { t.IsUniqueKeyField("F"); },
        [&] { t.IsUniqueKey("F"); },
        [&] { t.FindRec(); },
        [&] { t.FindRecByKey("K"); },
        [&] { t.FindRecNext(); },
        [&] { t.FindRecNextByKey("K"); },
        [&] { t.FindRecPrev(); },
        [&] { t.FindRecPrevByKey("K"); },
        [&] { t.FindRecAppend(); },
        [&] { t.FindRecAppendByKey("K"); },
        [&] { t.FindRecNextAppend(); },
        [&] { t.FindRecNextAppendByKey("K"); },
        [&] { t.FindRecPrevAppend(); },
        [&] { t.FindRecPrevAppendByKey("K"); },
        [&] { t.UseSecondaryRows(); },
        [&] { t.FindList("K", 5); },
        [&] { t.FindListOr("K", 5); },
        [&] { t.FindGreater("K", 5); },
        [&] { t.FindLess("K", 5); },
        [&] { t.FindBetween("K", 5); },
        [&] { t.FindBetweenIds("K", 5); },
        [&] { t.FindListAppend("K"); },
        [&] { t.FindListOrAppend("K"); },
        [&] { t.FindGreaterAppend("K"); },
        [&] { t.FindLessAppend("K"); },
        [&] { t.FindBetweenAppend("K"); },
        [&] { t.FindBetweenIdsAppend("K"); },
        [&] { t.NextStoredRow(); },
        [&] { t.Aggregate("F", 0); },
        [&] { t.NewRec(); },
        [&] { t.ModRec(false); },
        [&] { t.DelRec(false); },
        [&] { t.TruncateFile(); },
        [&] { t.SaveRow(false); },
        [&] { t.DropCurrentRow(); },
        [&] { t.GetRowIndex(); },
        [&] { t.SetRowIndex(0); },
        [&] { t.ClearRecord(); },
        [&] { t.ClearRows(); },
        [&] { t.GetRecordLength(); },
        [&] { t.GetFldLength("F", true); },
        [&] { t.RefreshRow(false); },
        [&] { t.GetRowCount(); },
        [&] { t.SortRows("F", false); },
        [&] { t.GetSortField(); },
        [&] { t.GetCompoundKeyMembers("K", list); },
        [&] { t.IsCompoundKey("K"); },
        [&] { t.IsKeyMember("K", "F"); },
        [&] { t.GetKeyMembers("K", list); },
        [&] { t.GetFldTexts(StrVector("F"), list); },
        [&] {
            t.GoToMatch({{"F", "1"}}, 0);
        },
        [&] { t.GoToMatchField("F", "1", 0); },
        [&] {
            t.FindMatch({{"F", "1"}}, 0);
        },
        [&] { t.FindMatchField("F", "1", 0); },
        [&] { t.DropRow(0); },
        [&] { t.DropMatchField("F", "1", 0); },
        [&] { t.DropAllMatchField("F", "1", 0); },
        [&] { t.GetNextId(); },
        [&] { t.GetCount(); },
        [&] { t.CreateBookmark("B"); },
        [&] { t.CreateCursor("C", "K"); },
        [&] { t.GetDbName(); },
        [&] { t.GetFullName(); },
        [&] { t.GetFldEntries(entries); },
        [&] { t.AppendCurrentRow(); },
        [&] { t.AppendRowsForValues("F", list); },
        [&] { t.AppendRowsFromMap({}); },
        [&] { t.LockRecord(0, text); },
        [&] { t.UnlockRecord(0); },
        [&] { t.WhoMadeLock(0, text); },
        [&] { t.BeginTransaction("T", false); },
        [&] { t.EndTransaction(false); },
        [&] { t.SetRows(nullptr, 0); },
        [&] { t.SetOptionSet({}); },
        [&] { t.GetOptionSet(); },
        [&] { t.SetClearOnFail(5); },
        [&] { t.ResetClearOnFail(5); },
        [&] { t.FindCompoundKey(list); },
        [&] { t.GetSqlFieldInfoById(0); },
        [&] { t.GetSqlFieldInfo("F"); },
        [&] { t.SetFldList(StrVector("F")); },
    };
    std::set<int32_t> lines;
    for (size_t i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE(i);
        try {
            operations[i]();
            ADD_FAILURE() << "no exception";
        } catch (const DbDescError& e) {
            EXPECT_EQ(e.GetErrCode(), 2011);
            EXPECT_TRUE(e.GetArgs().empty());
            EXPECT_EQ(e.GetLocation().File(), "RecTable.cpp");
            // Collecting the lines shows how many distinct throw places the operations reach.
            lines.insert(e.GetLocation().Line());
        }
    }
    // GoToRow reports through SetRowIndex and GetFullName through GetDbName;
    // every other operation has its own place.
    EXPECT_EQ(lines.size(), operations.size() - 2);

    // What needs no database still answers.
    EXPECT_EQ(t.GetNextIdName(), "");
    // Dropping a bookmark or a cursor needs no database and raises nothing.
    t.DropBookmark("B");
    t.DropCursor("C");
    EXPECT_TRUE(ThrowsCode([&] { t.GoToBookmark("B"); }, 2034));
    EXPECT_TRUE(ThrowsCode([&] { t.CursorMove("C", 0); }, 2037));
    // These answer with the codes they give on an attached table: 2034, 2037, 10038 and 2003.
    EXPECT_TRUE(ThrowsCode([&] { t.Commit(); }, 10038));
    EXPECT_TRUE(ThrowsCode([&] { t.RenameField("X", "ID"); }, 2003));
}

TEST(RecTableUnattached, ServerObjectsWithoutOwner) {
    try {
        // GetOwner of a bookmark with no table raises 2011 from RecSrvObject.h.
        RecBookmark().GetOwner();
        ADD_FAILURE() << "no exception";
    } catch (const DbDescError& e) {
        EXPECT_EQ(e.GetErrCode(), 2011);
        EXPECT_EQ(e.GetLocation().File(), "RecSrvObject.h");
    }
    RecTable t;
    // A bookmark cannot be made on a table without a database.
    EXPECT_TRUE(ThrowsCode([&] { RecBookmark b(t); }, 2011));
    RecBookmark empty;
    EXPECT_EQ(empty.GetHandle(), -1);
    // An empty bookmark has the handle -1; Set and GoTo return 2034 instead of raising.
    EXPECT_EQ(empty.Set(), 2034);
    EXPECT_EQ(empty.GoTo(), 2034);
    RecCursor cursor;
    // A cursor made with no table raises 2011 on Position.
    EXPECT_TRUE(ThrowsCode([&] { cursor.Position(0); }, 2011));
}
