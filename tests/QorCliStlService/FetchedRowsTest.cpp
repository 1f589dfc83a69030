// List queries through the client library and the row operations on what
// they fetched.
#include <gtest/gtest.h>

#include "GenModules/QorCliStl/DbDescError.h"
#include "ServiceFixture.h"
#include "TestSupport.h"

using qortest::ThrowsCode;

namespace {

class FetchedRowsTest : public qortest::ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        db = &service_.Open(service_.Login(), "TESTDB");
        AddItems(
            {{1, 10, "Anna"}, {2, 20, "bob"}, {3, 10, "ANNA"}, {4, 30, "dora"}, {5, 10, "eva"}});
    }
    DbDesc* db = nullptr;
};

TEST_F(FetchedRowsTest, ListQueriesReplaceAndAppend) {
    db->SetFieldValue("10", "ITEMS", "PARENT");
    EXPECT_TRUE(db->FindList("ITEMS", "PARENT", DbDesc::kBeforeFirst, true));
    EXPECT_EQ(Ids(*db), "135");
    EXPECT_EQ(db->GetRowIndex("ITEMS"), -1);
    std::string walked;
    while (db->NextRow("ITEMS"))
        walked += Id(*db);
    EXPECT_EQ(walked, "135");
    // Appending keeps position and record buffer.
    db->SetRowIndex("ITEMS", 1);
    db->SetFieldValue("30", "ITEMS", "PARENT");
    EXPECT_TRUE(db->FindList("ITEMS", "PARENT"));
    EXPECT_EQ(Ids(*db), "1354");
    EXPECT_EQ(db->GetRowIndex("ITEMS"), 1);
    EXPECT_EQ(db->GetFieldValue("ITEMS", "PARENT"), "30");
    // Nothing found: appending changes nothing, replacing empties.
    db->SetFieldValue("99", "ITEMS", "PARENT");
    EXPECT_FALSE(db->FindList("ITEMS", "PARENT"));
    EXPECT_EQ(Ids(*db), "1354");
    EXPECT_FALSE(db->FindList("ITEMS", "PARENT", DbDesc::kFirst));
    EXPECT_EQ(db->GetRowCount("ITEMS"), 0);
    EXPECT_EQ(Id(*db), "0");
    // No key: every record in insertion order, the first one loaded.
    EXPECT_TRUE(db->FindList("ITEMS", "", DbDesc::kFirst));
    EXPECT_EQ(Ids(*db), "12345");
    EXPECT_EQ(Id(*db), "1");
    EXPECT_TRUE(
        ThrowsCode([&] { db->FindList("ITEMS", "NOPE", 0); }, 2003, StrVector("ITEMS") << "NOPE"));
    // An unknown move code raises once the rows are in place.
    EXPECT_TRUE(ThrowsCode([&] { db->FindList("ITEMS", "", 4); }, 2005, StrVector("ITEMS")));
    EXPECT_EQ(db->GetRowCount("ITEMS"), 5);
}

TEST_F(FetchedRowsTest, RangesAndValueLists) {
    db->SetFieldValue("3", "ITEMS", "ID");
    EXPECT_TRUE(db->FindGreater("ITEMS", "ID", DbDesc::kLast));
    EXPECT_EQ(Ids(*db), "345");
    EXPECT_EQ(Id(*db), "5");
    db->SetFieldValue("2", "ITEMS", "ID");
    EXPECT_TRUE(db->FindLess("ITEMS", "ID"));  // appending still starts from an empty list
    EXPECT_EQ(Ids(*db), "12");
    // Every record whose field differs from the record buffer's value.
    db->SetFieldValue("anna", "ITEMS", "NAME");
    EXPECT_TRUE(db->FindBetween("ITEMS", "NAME", DbDesc::kFirst));
    EXPECT_EQ(Ids(*db), "245");
    // Values from the secondary list; the results go to the primary one.
    db->UseSecondaryRows("ITEMS");
    db->AppendRowsForValues("ITEMS", "PARENT", StrVector("30") << "20");
    EXPECT_TRUE(db->FindListOr("ITEMS", "PARENT", DbDesc::kFirst));
    EXPECT_FALSE(db->UsesSecondaryRows(0));
    EXPECT_EQ(Ids(*db), "42");
    EXPECT_EQ(Id(*db), "4");
    db->SelectRowListByName("ITEMS", true);
    EXPECT_EQ(db->GetRowCount("ITEMS"), 2);
    // Bounds from the first two rows of the active list.
    db->UseSecondaryRows("ITEMS");
    db->AppendRowsForValues("ITEMS", "ID", StrVector("2"));
    EXPECT_TRUE(ThrowsCode([&] { db->FindBetweenIds("ITEMS", "ID", 0); }, 2039,
                           StrVector("ITEMS") << "ID"));
    db->AppendRowsForValues("ITEMS", "ID", StrVector("4"));
    EXPECT_TRUE(db->FindBetweenIds("ITEMS", "ID", DbDesc::kFirst));
    EXPECT_EQ(Ids(*db), "234");
}

TEST_F(FetchedRowsTest, WorkingOnFetchedRows) {
    ASSERT_TRUE(db->FindList("ITEMS", "", DbDesc::kFirst));
    db->SortRows("ITEMS", "PARENT", false);
    EXPECT_EQ(Ids(*db), "13524");
    db->SortRows("ITEMS", "PARENT", true);
    EXPECT_EQ(Ids(*db), "42531");
    EXPECT_EQ(db->FindMatchField("ITEMS", "NAME", "anna", 0), 3);
    EXPECT_EQ(db->Aggregate("ITEMS", "PARENT", DbDesc::kSum), "80");
    EXPECT_EQ(db->Aggregate("ITEMS", "PARENT", DbDesc::kAverage), "16");
    EXPECT_EQ(db->Aggregate("ITEMS", "NAME", DbDesc::kMinimum), "ANNA");
    db->SetRowIndex("ITEMS", 4);
    EXPECT_TRUE(db->DropCurrentRow("ITEMS"));
    EXPECT_EQ(db->GetRowIndex("ITEMS"), 3);
    EXPECT_EQ(Id(*db), "3");
}

}  // namespace
