// Stored tables against the fixture service: moving over stored rows,
// searching, sorting and aggregating them, all without the client library.
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorUtils/QorUtils.h"
#include "StoredService.h"
#include "StoredTree.h"
#include "TestSupport.h"

using namespace qorutils;

using qortest::Column;
using qortest::StoredTree;
using qortest::ThrowsCode;
using qortest::Value;
using qortest::Walk;

namespace {

using Strings = std::vector<std::string>;

// Tests RecStoreTab's in-memory navigation over stored rows against the fixture service. SetUp
// builds a fresh StoredTree, loads every master record with its detail and sub rows, and keeps a
// raw pointer to the master. Each test then moves, finds, sorts or aggregates, and checks three
// things: the current record (Value), the rows in use (Column) and the detail rows that follow the
// master. Tests that rebuild the tree must reset `master`, because the old pointer dies with the
// old tree.
class StoredTableNavTest : public qortest::StoredServiceTest {
  protected:
    void SetUp() override {
        StoredServiceTest::SetUp();
        tree = std::make_unique<StoredTree>(Orders());
        // A fatal failure here stops the test before its body runs, so no test works on a
        // half-loaded tree.
        ASSERT_TRUE(tree->LoadAll());
        // Not owning: the tree holds the master through its unique_ptr.
        master = tree->master.get();
    }
    std::unique_ptr<StoredTree> tree;
    RecStoreTab* master = nullptr;
};

TEST_F(StoredTableNavTest, MovesWithinTheRowsAndTheChildrenFollow) {
    struct Step {
        const char* what;
        std::function<bool()> move;
        bool answer;
        int32_t index;     // the master's position afterwards
        const char* id;    // the master's record afterwards
        const char* kids;  // the detail rows shown
    };
    // The steps run in order, each starting from where the previous one left the master. Refused
    // moves (answer false) must leave the index, the record and the detail rows unchanged.
    const std::vector<Step> steps = {
        {"before the first", [&] { return master->MoveRow(5, 5); }, true, -1, "0", ""},
        {"next from none", [&] { return master->MoveRow(2, 0); }, true, 0, "1", "11,12,13"},
        {"previous from the first", [&] { return master->MoveRow(1, 0); }, false, 0, "1",
         "11,12,13"},
        {"last", [&] { return master->MoveRow(3, 0); }, true, 3, "4", "41"},
        {"next from the last", [&] { return master->MoveRow(2, 0); }, false, 3, "4", "41"},
        {"to a position", [&] { return master->GoToRow(2, 0); }, true, 2, "3", "31"},
        {"past the end", [&] { return master->GoToRow(4, 0); }, false, 2, "3", "31"},
        {"next row", [&] { return master->NextStoredRow(); }, true, 3, "4", "41"},
        {"next row at the end", [&] { return master->NextStoredRow(); }, false, 3, "4", "41"},
        {"to none", [&] { return master->GoToRow(-1, 5); }, true, -1, "0", ""},
    };
    // SCOPED_TRACE names the step in any failure, since all steps share these four checks.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.move(), step.answer);
        EXPECT_EQ(master->GetRowIndex(), step.index);
        EXPECT_EQ(Value(*master, "ID"), step.id);
        EXPECT_EQ(Column(*tree->detail, "DID"), step.kids);
    }
    // Move code 4 and GoToRow's second argument 1 are rejected with error 2005, which names the
    // table.
    EXPECT_TRUE(ThrowsCode([&] { master->MoveRow(4, 0); }, 2005, StrVector("MASTER")));
    EXPECT_TRUE(ThrowsCode([&] { master->GoToRow(0, 1); }, 2005, StrVector("MASTER")));
    // Code 5: the children stand before their first row.
    ASSERT_TRUE(master->GoToRow(0, 5));
    // Before its first row, the detail reports index -1 and a DID of "0".
    EXPECT_EQ(tree->detail->GetRowIndex(), -1);
    EXPECT_EQ(Value(*tree->detail, "DID"), "0");
    // A detail table without rows for its parent row answers only "none".
    ASSERT_TRUE(master->GoToRow(1, 0));
    // Bela (row 1) has no detail rows, so only code 5, the before-the-first move, succeeds.
    EXPECT_FALSE(tree->detail->MoveRow(0, 0));
    EXPECT_TRUE(tree->detail->MoveRow(5, 5));
}

TEST_F(StoredTableNavTest, MovesFindsAndListQueriesAnswerFromMemory) {
    // A detail table in sync mode (the master of another view attached here).
    auto synced = std::make_unique<RecStoreTab>(master, Orders(), "EXTRA", "SYNCED", true);
    synced->AddLink("ID", "MID", "MID");
    ASSERT_TRUE(master->FindList("", 0));
    master->SetClearOnFail(RecStoreTab::kCodeKeepPosition);

    // From here every library call is refused with 10038. Every answer below must therefore come
    // from rows already held in memory.
    RefuseLibrary();
    EXPECT_TRUE(ThrowsCode([&] { master->FindList("", 0); }, 10038));  // refused indeed
    EXPECT_TRUE(master->GoToRow(2, 0));
    EXPECT_EQ(Value(*synced, "INFO"), "e3");
    EXPECT_TRUE(synced->Move(DbDesc::kFirst, 0));
    EXPECT_TRUE(synced->FindRec(0));
    EXPECT_TRUE(synced->FindList("", 0));
    EXPECT_FALSE(synced->Move(DbDesc::kNext, 0));
    // Field name and value match regardless of case: "bela" finds Bela at row 1.
    EXPECT_EQ(master->FindMatchField("name", "bela", 0), 1);
    EXPECT_EQ(master->FindMatch({{"AMOUNT", "10"}, {"NAME", "Dora"}}, 0), 3);
    // The search starts at row 2, past Bela at row 1, so it finds nothing and returns -1.
    EXPECT_EQ(master->FindMatchField("NAME", "Bela", 2), -1);
    // Cili (ID 3) has amount -5, and its only detail row, 31, follows it.
    EXPECT_TRUE(master->GoToMatchField("AMOUNT", "-5", 0));
    EXPECT_EQ(Column(*tree->detail, "DID"), "31");
    master->SortRows("NAME", true);
    EXPECT_EQ(Column(*master, "NAME"), "Dora,Cili,Bela,Anna");
    EXPECT_EQ(Value(*master, "NAME"), "Cili");  // option 2 keeps the row
    EXPECT_EQ(master->Aggregate("AMOUNT", DbDesc::kSum), "24");
    // Walk counts each master/detail/synced combination once. Seven is the number this fixture
    // data yields.
    EXPECT_EQ(Walk(*master, {{master, "ID"}, {tree->detail, "DID"}, {synced.get(), "MID"}}).size(),
              7u);
    AllowLibrary();
}

TEST_F(StoredTableNavTest, SortingIsByTypedValueWithTiesInOrder) {
    const struct {
        const char* field;
        bool descending;
        const char* ids;
    } cases[] = {
        {"AMOUNT", false, "3,1,2,4"},  // numbers, not texts: -5 9 10 10
        {"amount", true, "4,2,1,3"},   // descending turns the ties round too
        {"NAME", true, "4,3,2,1"},
        {"PRICE", false, "3,1,2,4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // The loop does not reset between cases, so each sort starts from the order left by the
        // previous one. Ties keep that order, reversed when descending.
        master->SortRows(c.field, c.descending);
        EXPECT_EQ(Column(*master, "ID"), c.ids);
        EXPECT_EQ(master->GetSortField(), ToUpper(c.field));  // grouped: the group's
    }
    // Without option 2 the position stays and shows the row now there.
    ASSERT_TRUE(master->GoToRow(1, 0));
    // The fixture's default options do not keep the row, so index 1 now holds ID 2. That record
    // has no detail rows, so the detail column comes out empty.
    master->SortRows("ID", false);
    EXPECT_EQ(Value(*master, "ID"), "2");
    EXPECT_EQ(Column(*tree->detail, "DID"), "");
    // Not grouped: all rows, under the table's own sort field.
    master->SetGrouped(false);
    master->SortRows("NAME", true);
    EXPECT_EQ(Column(*master, "NAME"), "Dora,Cili,Bela,Anna");
    EXPECT_EQ(master->GetSortField(), "NAME");
    // Every group of a detail table at once.
    tree->detail->SortRows("KIND", true, 1);
    ASSERT_TRUE(master->GoToRow(3, 0));  // Anna
    EXPECT_EQ(Column(*tree->detail, "KIND"), "xyz,ABC,abc");
}

TEST_F(StoredTableNavTest, ATableKeptOnItsRowTakesItsChildrenAlong) {
    struct Case {
        const char* what;
        OptionSet below;  // the details' and lines' options
        std::function<void()> act;
        const char* after;    // master/detail/line, and the details shown
        // The master keeps its row unless a case overrides this default.
        OptionSet own{2, 5};  // the master's: by default it keeps its row
    };
    const std::vector<Case> cases = {
        {"sorted, every table kept",
         {2, 5},
         [&] { master->SortRows("NAME", true); },
         "1/12/121 11,12,13"},
        {"sorted, the rows below not kept",
         {5},
         [&] { master->SortRows("NAME", true); },
         "1/11/111 11,12,13"},
        {"read again, every table kept",
         {2, 5},
         [&] { master->RefreshRow(true); },
         "1/12/121 11,12,13"},
        {"read again, the rows below not kept",
         {5},
         [&] { master->RefreshRow(true); },
         "1/11/111 11,12,13"},
        {"read again, the master not kept",
         {2, 5},
         [&] { master->RefreshRow(true); },
         "1/12/121 11,12,13",
         {5}},
        // Last: it changes the service file.
        {"read again, detail 12 deleted meanwhile",
         {2, 5},
         [&] {
             // Deletes detail 12 in the service itself, behind the tree's back, so that RefreshRow
             // must notice the row is gone.
             RecTable other(Orders(), "DETAIL");
             other.GetFld("DID").SetLong(12);
             ASSERT_TRUE(other.FindRecByKey("DID"));
             ASSERT_TRUE(other.DelRec(true));
             master->RefreshRow(true);
         },
         "1/0/0 11,13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh tree, and the master pointer must follow it. Otherwise
        // `master` would dangle into the destroyed tree.
        tree = std::make_unique<StoredTree>(Orders());
        ASSERT_TRUE(tree->LoadAll());
        master = tree->master.get();
        master->SetTableMapTree(c.below);
        master->SetOptionSet(c.own);
        // Starts every case on Anna's (ID 1) second detail row, 12, with its sub row 121.
        ASSERT_TRUE(tree->detail->GoToRow(1, 0));  // Anna's detail 12, its line 121
        c.act();
        EXPECT_EQ(Value(*master, "ID") + "/" + Value(*tree->detail, "DID") + "/" +
                      Value(*tree->sub, "SID") + " " + Column(*tree->detail, "DID"),
                  c.after);
    }
}

TEST_F(StoredTableNavTest, KeyValuesFoundTwiceGoToTheLastRow) {
    // Appends the same four masters again, so every key value occurs twice.
    ASSERT_TRUE(master->FindListAppend(""));  // every master twice
    ASSERT_EQ(Column(*master, "ID"), "1,2,3,4,1,2,3,4");
    // ID 2 stands at indexes 1 and 5; the last match, 5, is taken.
    EXPECT_TRUE(master->GoToKeyValues(StrVector("ID"), StrVector("2")));
    EXPECT_EQ(master->GetRowIndex(), 5);
    // A missing key returns false and leaves the index where it was.
    EXPECT_FALSE(master->GoToKeyValues(StrVector("ID"), StrVector("9")));
    EXPECT_EQ(master->GetRowIndex(), 5);
    // A detail table looks in the group it shows.
    ASSERT_TRUE(master->GoToRow(2, 0));  // Cili
    // Cili's group holds only 31, so detail 11 is not found and the detail stays on 31.
    EXPECT_FALSE(tree->detail->GoToKeyValues(StrVector("DID"), StrVector("11")));
    EXPECT_EQ(Value(*tree->detail, "DID"), "31");
}

TEST_F(StoredTableNavTest, AggregatesOverTheRowsInUse) {
    const struct {
        const char* field;
        int32_t kind;
        const char* result;
    } cases[] = {
        {"*", DbDesc::kCount, "4"},          {"AMOUNT", DbDesc::kSum, "24"},
        {"AMOUNT", DbDesc::kAverage, "6"},   {"AMOUNT", DbDesc::kMaximum, "10"},
        {"AMOUNT", DbDesc::kMinimum, "-5"},  {"NAME", DbDesc::kMinimum, "Anna"},
        {"PRICE", DbDesc::kSum, "8.25"},     {"PRICE", DbDesc::kMaximum, "4"},
        {"PRICE", DbDesc::kMinimum, "0.25"},  // from the first row, not from a zero
    };
    ASSERT_TRUE(master->GoToRow(2, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.kind));
        // AMOUNT works through as 9 + 10 - 5 + 10 = 24, and the average is 24 / 4 = 6.
        EXPECT_EQ(master->Aggregate(c.field, c.kind), c.result);
    }
    EXPECT_EQ(Value(*master, "NAME"), "Cili");  // the record buffer is left alone
    // Over no rows.
    ASSERT_TRUE(master->GoToRow(1, 0));
    // Bela has no detail rows, so count, average and maximum each return "0".
    EXPECT_EQ(tree->detail->Aggregate("QTY", DbDesc::kCount), "0");
    EXPECT_EQ(tree->detail->Aggregate("QTY", DbDesc::kAverage), "0");
    EXPECT_EQ(tree->detail->Aggregate("QTY", DbDesc::kMaximum), "0");
    // Aggregate kind 5 is rejected with error 2007, which names the table.
    EXPECT_TRUE(ThrowsCode([&] { master->Aggregate("AMOUNT", 5); }, 2007, StrVector("MASTER")));
}

}  // namespace
