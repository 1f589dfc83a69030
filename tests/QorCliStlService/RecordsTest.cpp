// Moves, finds, inserts, changes, truncation, counts, sequences and named
// transactions through the client library.
#include <gtest/gtest.h>

#include "GenModules/QorCliStl/DbDescError.h"
#include "ServiceFixture.h"
#include "TestSupport.h"
#include "qordbcli/qordbcli_admin.h"

using qortest::ThrowsCode;

namespace {

class RecordsTest : public qortest::ServiceTest {
  protected:
    // The connection from the default login opens TESTDB, and SetUp fills ITEMS with five records
    // whose parents are 10, 20, 10, 30 and 10; the key-order and find tests rely on three of them
    // sharing parent 10.
    void SetUp() override {
        ServiceTest::SetUp();
        db = &service_.Open(service_.Login(), "TESTDB");
        AddItems({{1, 10, "a"}, {2, 20, "b"}, {3, 10, "c"}, {4, 30, "d"}, {5, 10, "e"}});
    }
    // Points into a DbDesc that service_ owns, so it stays valid only for the life of the fixture.
    DbDesc* db = nullptr;
};

TEST_F(RecordsTest, MovesInKeyOrder) {
    // The lower-case table name is accepted, and GetKey reports the key under the upper-case name.
    db->DefineKey("items", "PARENT");
    EXPECT_EQ(db->GetKey("ITEMS"), "PARENT");
    std::string seen;
    for (bool on = db->MoveRec(DbDesc::kFirst, "ITEMS"); on;
         on = db->MoveRec(DbDesc::kNext, "ITEMS"))
        seen += Id(*db);
    // Ordered by PARENT, then by ID within a parent: parent 10 gives 1, 3, 5, then parent 20 gives
    // 2, then parent 30 gives 4, so the string is "13524".
    EXPECT_EQ(seen, "13524");
    // Past the last record: false, record buffer and row unchanged.
    EXPECT_EQ(Id(*db), "4");
    EXPECT_EQ(db->GetRowCount("ITEMS"), 1);
    // The failed kNext left record 4 current, so kPrevious steps back to 2, the record before 4 in
    // PARENT order.
    EXPECT_TRUE(db->MoveRec(DbDesc::kPrevious, "ITEMS"));
    EXPECT_EQ(Id(*db), "2");
    // An empty key name clears the defined key, and kLast then lands on ID 5.
    EXPECT_TRUE(db->MoveByKey(DbDesc::kLast, "", "ITEMS"));
    EXPECT_EQ(db->GetKey("ITEMS"), "");
    EXPECT_EQ(Id(*db), "5");
    // A move code outside the named constants raises 2005 with the table name as its argument.
    EXPECT_TRUE(ThrowsCode([&] { db->MoveRec(5, "ITEMS"); }, 2005, StrVector("ITEMS")));
    EXPECT_TRUE(ThrowsCode([&] { db->MoveRec(0, "NOPE"); }, 2002, StrVector("NOPE")));
    EXPECT_TRUE(
        ThrowsCode([&] { db->DefineKey("ITEMS", "CODE"); }, 2009, StrVector("ITEMS") << "CODE"));
    // A move returns the table to its primary rows.
    db->UseSecondaryRows("ITEMS");
    EXPECT_TRUE(db->MoveRec(DbDesc::kFirst, "ITEMS"));
    EXPECT_FALSE(db->UsesSecondaryRows(0));
    // An empty table: false, record buffer zero, no rows.
    db->SetFieldValue("7", "LINKS", "A");
    db->AppendCurrentRecord("LINKS");
    EXPECT_FALSE(db->MoveRec(DbDesc::kFirst, "LINKS"));
    EXPECT_EQ(db->GetFieldValue("LINKS", "A"), "0");
    EXPECT_EQ(db->GetRowCount("LINKS"), 0);
}

TEST_F(RecordsTest, FindsByKey) {
    db->SetFieldValue("10", "ITEMS", "PARENT");
    // The key value comes from the record buffer, so setting PARENT to 10 makes the find match IDs
    // 1, 3 and 5 in turn.
    EXPECT_TRUE(db->FindRecByKey("ITEMS", "PARENT"));
    EXPECT_EQ(Id(*db), "1");
    EXPECT_TRUE(db->FindRecNext("ITEMS"));
    EXPECT_EQ(Id(*db), "3");
    EXPECT_TRUE(db->FindRecNext("ITEMS"));
    EXPECT_EQ(Id(*db), "5");
    EXPECT_FALSE(db->FindRecNext("ITEMS"));
    // The failed FindRecNext may have changed the buffer, so the key value is set again before
    // searching backwards from 5.
    db->SetFieldValue("10", "ITEMS", "PARENT");
    EXPECT_TRUE(db->FindRecPrev("ITEMS"));
    EXPECT_EQ(Id(*db), "3");
    // Appending finds collect rows; a failing one empties them.
    EXPECT_TRUE(db->FindRecAppend("ITEMS"));
    EXPECT_TRUE(db->FindRecAppend("ITEMS"));
    // Ids joins the IDs without separators, so "311" is the rows 3, 1 and 1.
    EXPECT_EQ(Ids(*db), "311");
    db->SetFieldValue("99", "ITEMS", "PARENT");
    EXPECT_FALSE(db->FindRecAppend("ITEMS"));
    EXPECT_EQ(db->GetRowCount("ITEMS"), 0);
    EXPECT_EQ(db->GetFieldValue("ITEMS", "PARENT"), "99");  // option 5 only when loading
    EXPECT_FALSE(db->FindRec("ITEMS"));
    // A failed FindRec clears the buffer by default, which reads PARENT back as "0".
    EXPECT_EQ(db->GetFieldValue("ITEMS", "PARENT"), "0");
    // With the clear-on-fail option reset, a failed find keeps the search value in the buffer.
    db->ResetClearOnFail("ITEMS", DbDesc::kOptionClearOnFail);
    db->SetFieldValue("99", "ITEMS", "PARENT");
    EXPECT_FALSE(db->FindRec("ITEMS"));
    EXPECT_EQ(db->GetFieldValue("ITEMS", "PARENT"), "99");
}

TEST_F(RecordsTest, InsertModifyDelete) {
    // The record buffer holds the record as the library stored it.
    db->SetFieldValue("6", "ITEMS", "ID");
    db->SetFieldValue("new", "ITEMS", "NAME");
    db->NewRec("ITEMS");
    EXPECT_EQ(db->GetFieldValue("ITEMS", "NAME"), "new");
    EXPECT_EQ(db->GetCount("ITEMS"), 6);
    // A second insert with the same ID 6 raises 10005.
    EXPECT_TRUE(ThrowsCode([&] { db->NewRec("ITEMS"); }, 10005, StrVector("ITEMS")));
    // Modify the record found by the unique key.
    db->SetFieldValue("3", "ITEMS", "ID");
    ASSERT_TRUE(db->FindRecByKey("ITEMS", "ID"));
    db->SetFieldValue("changed", "ITEMS", "NAME");
    // The second argument is true here; later lines show a failing change raising an error rather
    // than returning false.
    EXPECT_TRUE(db->ModRec("ITEMS", true));
    // The buffer is cleared and read back by ID, so the stored NAME is checked rather than the
    // buffer's own value.
    db->ClearRecord("ITEMS");
    db->SetFieldValue("3", "ITEMS", "ID");
    ASSERT_TRUE(db->FindRec("ITEMS"));
    EXPECT_EQ(db->GetFieldValue("ITEMS", "NAME"), "changed");
    EXPECT_TRUE(db->ReadCurrentRec("ITEMS", true));
    EXPECT_EQ(db->GetFieldValue("ITEMS", "NAME"), "changed");
    // Delete; the record buffer keeps the deleted values.
    EXPECT_TRUE(db->DelRec("ITEMS", true));
    EXPECT_EQ(Id(*db), "3");
    // Deleting the same record again returns false because the flag is false; the ModRec after it
    // raises 10002.
    EXPECT_FALSE(db->DelRec("ITEMS", false));
    EXPECT_TRUE(ThrowsCode([&] { db->ModRec("ITEMS", true); }, 10002, StrVector("ITEMS")));
    EXPECT_FALSE(db->ReadCurrentRec("ITEMS", false));
    // The count is 6 after the insert, minus the deleted ID 3, which gives 5.
    EXPECT_EQ(db->GetCount("ITEMS"), 5);
}

TEST_F(RecordsTest, UniqueKeyAroundChanges) {
    // With this option, ModRec locates the record by its unique ID even though PARENT is the
    // defined key, and the PARENT key is defined again afterwards.
    db->SetOptionSet("ITEMS", {DbDesc::kOptionUniqueKeyAround});
    db->DefineKey("ITEMS", "PARENT");
    db->SetFieldValue("4", "ITEMS", "ID");
    db->SetFieldValue("30", "ITEMS", "PARENT");
    db->SetFieldValue("by id", "ITEMS", "NAME");
    EXPECT_TRUE(db->ModRec("ITEMS", true));
    EXPECT_EQ(db->GetKey("ITEMS"), "PARENT");
    // The key is defined again also when the change fails with a raised result.
    ASSERT_EQ(qordb_admin_inject("_ModRec@20", 10057, 1), 0);
    EXPECT_TRUE(ThrowsCode([&] { db->ModRec("ITEMS", false); }, 10057, StrVector("ITEMS")));
    EXPECT_EQ(db->GetKey("ITEMS"), "PARENT");
    db->SetOptionSet("NOKEY", {DbDesc::kOptionUniqueKeyAround});
    // A table with the option but without a unique key raises 10028.
    EXPECT_TRUE(ThrowsCode([&] { db->DelRec("NOKEY", false); }, 10028, StrVector("NOKEY")));
    EXPECT_TRUE(ThrowsCode([&] { db->ModRec("NOPE", false); }, 8));
}

TEST_F(RecordsTest, TruncationCountsAndSequences) {
    // The sequence counts upward on each call, here 1 and then 2.
    EXPECT_EQ(db->GetNextId("TESTDB_Items_NextID"), 1);
    EXPECT_EQ(db->GetNextId("TESTDB_Items_NextID"), 2);
    EXPECT_EQ(db->GetCount("ITEMS"), 5);
    db->TruncateFile("items");
    EXPECT_EQ(db->GetCount("ITEMS"), 0);
    EXPECT_EQ(db->GetCount("LINKS"), 0);
    EXPECT_TRUE(ThrowsCode([&] { db->TruncateFile(""); }, 10012));
    EXPECT_TRUE(ThrowsCode([&] { db->TruncateFile("NOPE"); }, 2002, StrVector("NOPE")));
}

TEST_F(RecordsTest, NamedTransactionsAcrossTwoDatabases) {
    // OTHERDB is opened on db's own connection, so one transaction covers both databases.
    DbDesc& other = service_.Open(db->GetConnHandle(), "OTHERDB");
    // A second login as BOB watches the data from outside the transaction.
    DbDesc& watcher = service_.Open(service_.Login("BOB", "BOB"), "TESTDB");
    DbDesc& otherWatcher = service_.Open(watcher.GetConnHandle(), "OTHERDB");
    const auto write = [&](int id) {
        db->ClearRecord("ITEMS");
        db->SetFieldValue(std::to_string(id), "ITEMS", "ID");
        db->NewRec("ITEMS");
        other.ClearRecord("NOTES");
        other.SetFieldValue(std::to_string(id), "NOTES", "NR");
        other.NewRec("NOTES");
    };
    EXPECT_TRUE(db->BeginTransaction("T1", true));
    // A second begin on the same connection fails: with the flag false it returns false, and with
    // true it raises 10023 naming T2.
    EXPECT_FALSE(other.BeginTransaction("T2", false));
    EXPECT_TRUE(ThrowsCode([&] { db->BeginTransaction("T2", true); }, 10023, StrVector("T2")));
    write(100);
    // Rolling back removes the writes to both databases: ITEMS stays at 5 and NOTES stays empty.
    db->EndTransaction(false);
    EXPECT_EQ(watcher.GetCount("ITEMS"), 5);
    EXPECT_EQ(otherWatcher.GetCount("NOTES"), 0);
    EXPECT_TRUE(other.BeginTransaction("T3", true));
    write(101);
    // The commit goes through other, yet the TESTDB insert of 101 also becomes visible, because
    // both databases share the connection's transaction.
    other.EndTransaction(true);
    EXPECT_EQ(watcher.GetCount("ITEMS"), 6);
    EXPECT_EQ(otherWatcher.GetCount("NOTES"), 1);
}

}  // namespace
