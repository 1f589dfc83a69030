// Edits of a view of three levels (masters, their details, the details'
// lines) with the edit's own option set {0, 1, 2, 3}: every row stays with
// its own master, and what a commit answers is what the service file holds
// when read back with plain SQL.
#include "GenModules/QorCliStl/DbDescError.h"
#include "TestSupport.h"
#include "ViewService.h"

namespace qortest {
namespace {

class ViewTreeEditTest : public ViewServiceTest {
  protected:
    void SetUp() override {
        ViewServiceTest::SetUp();
        BuildOrders(view_);
        ASSERT_TRUE(view_.FindList("", RecStoreTab::kChildrenFirst));
        master_ = &view_.GetMaster();
        detail_ = &view_.GetTable("DETAIL");
        sub_ = &view_.GetTable("SUB");
    }
    void Begin() {
        std::string holder;
        ASSERT_TRUE(view_.BeginEdit(-1, holder, RecView::MakeClearOnFailSet()));
    }
    // Where the three tables stand: "master/detail/line" ids.
    std::string Position() const {
        return Value(view_, "MASTER", "ID") + "/" + Value(view_, "DETAIL", "DID") + "/" +
               Value(view_, "SUB", "SID");
    }
    Lines Subs() const {
        return Rows(R"(SELECT SID, DETAIL_ID, NOTE FROM "ORDERS.SUB" ORDER BY SID)");
    }
    // Every row combination of the service file, as the view walks them
    // (a master or detail without rows below shows 0 there).
    Lines Tree() const {
        return Rows(R"(SELECT m.ID || '/' || COALESCE(d.DID, 0) || '/' || COALESCE(s.SID, 0)
            FROM "ORDERS.MASTER" m LEFT JOIN "ORDERS.DETAIL" d ON d.MASTER_ID = m.ID
            LEFT JOIN "ORDERS.SUB" s ON s.DETAIL_ID = d.DID ORDER BY m.ID, d.DID, s.SID)");
    }
    // The view's row combinations from the first one.
    Lines Shown() {
        view_.ResetRows();
        return JoinRows(view_, {"MASTER.ID", "DETAIL.DID", "SUB.SID"});
    }
    // A new row in `table` with the values; its link field comes from the
    // parent row the view shows.
    static void Insert(RecStoreTab& table,
                       const std::vector<std::pair<std::string, int32_t>>& values) {
        table.ClearRecord();
        for (const auto& [field, value] : values)
            table.GetFld(field).SetLong(value);
        table.NewRec();
    }

    RecView view_;
    RecStoreTab* master_ = nullptr;
    RecStoreTab* detail_ = nullptr;
    RecStoreTab* sub_ = nullptr;
};

TEST_F(ViewTreeEditTest, BeginningAnEditKeepsEveryLevelOnItsRow) {
    ASSERT_TRUE(detail_->GoToRow(1, RecStoreTab::kChildrenFirst));  // detail 12, line 121
    ASSERT_EQ(Position(), "1/12/121");
    Begin();
    EXPECT_EQ(Position(), "1/12/121");
    // A new line goes under the detail the view shows, and the commit that
    // answers true has written it.
    sub_->ClearRecord();
    sub_->GetFld("SID").SetLong(122);
    sub_->GetFld("NOTE").SetString("new");
    sub_->NewRec();
    EXPECT_TRUE(view_.CommitEdit());
    EXPECT_EQ(Subs(), (Lines{"111|11|s1", "112|11|s2", "121|12|t1", "122|12|new", "311|31|u1"}));
}

TEST_F(ViewTreeEditTest, WithoutKeptPositionsTheLevelsBelowHaveNoRowToAddTo) {
    ASSERT_TRUE(detail_->GoToRow(1, RecStoreTab::kChildrenFirst));  // detail 12, line 121
    std::string holder;
    ASSERT_TRUE(view_.BeginEdit(-1, holder, {0, 1, 3}));
    // The details were read again: none is current, so no line either.
    EXPECT_EQ(Position(), "1/0/0");
    EXPECT_EQ(sub_->GetGroupKey(), -1);
    EXPECT_EQ(sub_->GetRowCount(), 0);
    EXPECT_TRUE(ThrowsCode([&] { sub_->NewRec(); }, 2013, StrVector("SUB")));
    EXPECT_FALSE(view_.CancelEdit());
}

TEST_F(ViewTreeEditTest, ACommitLeavingAChangeUnwrittenAnswersFalseAndWritesNothing) {
    Begin();
    const auto changeQuantity = [&](int32_t master, int32_t quantity) {
        ASSERT_TRUE(master_->GoToRow(master, RecStoreTab::kChildrenFirst));
        detail_->GetFld("QTY").SetLong(quantity);
        ASSERT_TRUE(detail_->ModRec(true));
    };
    changeQuantity(0, 9);  // detail 11 of Anna
    changeQuantity(2, 8);  // detail 31 of Cili
    // Anna's details cleared from memory: the change of detail 11 is filed
    // under no stored row any more.
    ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
    ASSERT_TRUE(detail_->ClearRows());
    EXPECT_FALSE(view_.CommitEdit());
    EXPECT_TRUE(view_.IsEditing());
    EXPECT_EQ(Rows(R"(SELECT DID, QTY FROM "ORDERS.DETAIL" WHERE DID IN (11, 31))"),
              (Lines{"11|3", "31|1"}));
    EXPECT_FALSE(view_.CancelEdit());
}

TEST_F(ViewTreeEditTest, ARowIsNotDroppedFromMemoryWhileRowsBelowItHoldChanges) {
    // Each a change below Anna, in an edit of its own.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a line of her detail 11",
         [&] {
             sub_->GetFld("NOTE").SetString("x");
             ASSERT_TRUE(sub_->ModRec(true));
         }},
        {"her detail 11",
         [&] {
             detail_->GetFld("QTY").SetLong(9);
             ASSERT_TRUE(detail_->ModRec(true));
         }},
        {"her detail 13 deleted",
         [&] {
             ASSERT_TRUE(detail_->GoToRow(2, RecStoreTab::kChildrenFirst));
             ASSERT_TRUE(detail_->DelRec(true));
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
        Begin();
        change();
        EXPECT_TRUE(ThrowsCode([&] { master_->DropRow(0); }, 2014, StrVector("MASTER")));
        EXPECT_EQ(master_->GetRowCount(), 4);
        EXPECT_TRUE(view_.CommitEdit());
    }
    // Rows with nothing to write below them still go.
    Begin();
    ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
    detail_->GetFld("QTY").SetLong(7);
    ASSERT_TRUE(detail_->ModRec(true));
    EXPECT_TRUE(master_->DropRow(1));  // Bela
    EXPECT_TRUE(view_.CommitEdit());
    EXPECT_EQ(Subs()[0], "111|11|x");
    EXPECT_EQ(Rows(R"(SELECT DID, QTY FROM "ORDERS.DETAIL" WHERE MASTER_ID = 1 ORDER BY DID)"),
              (Lines{"11|7", "12|4"}));
}

TEST_F(ViewTreeEditTest, AnEditScriptOverThreeLevelsWritesWhatTheViewShows) {
    const Lines before = Tree();
    ASSERT_EQ(Shown(), before);
    ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
    ASSERT_EQ(Position(), "1/11/111");
    Begin();
    // A deletion at each level, then a cancel.
    ASSERT_TRUE(sub_->DelRec(true));                                // line 111 of detail 11
    ASSERT_TRUE(detail_->GoToRow(2, RecStoreTab::kChildrenFirst));  // detail 13, no lines
    ASSERT_TRUE(detail_->DelRec(true));
    ASSERT_TRUE(master_->GoToRow(1, RecStoreTab::kChildrenFirst));  // Bela, no details
    ASSERT_TRUE(master_->DelRec(true));
    EXPECT_EQ(Position(), "3/31/311");
    EXPECT_FALSE(view_.CancelEdit());
    EXPECT_EQ(Position(), "3/31/311");
    EXPECT_EQ(Tree(), before);

    // An insertion at each level, under the master the view shows and under
    // a new master.
    Begin();
    EXPECT_EQ(Position(), "3/31/311");
    Insert(*detail_, {{"DID", 32}, {"QTY", 6}});
    Insert(*sub_, {{"SID", 321}});
    EXPECT_EQ(Position(), "3/32/321");
    Insert(*master_, {{"ID", 5}, {"AMOUNT", 1}});
    Insert(*detail_, {{"DID", 51}});
    Insert(*sub_, {{"SID", 511}});
    EXPECT_EQ(Position(), "5/51/511");
    EXPECT_TRUE(view_.CommitEdit());

    const Lines written = {"1/11/111", "1/11/112", "1/12/121", "1/13/0",  "2/0/0",
                           "3/31/311", "3/32/321", "4/41/0",   "5/51/511"};
    EXPECT_EQ(Tree(), written);
    EXPECT_EQ(Shown(), written);
    // A view loaded again shows the same.
    ASSERT_TRUE(view_.FindList("", RecStoreTab::kChildrenFirst));
    EXPECT_EQ(Shown(), written);
}

}  // namespace
}  // namespace qortest
