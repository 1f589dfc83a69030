// Edits of a view of three levels (masters, their details, the details'
// lines) with the edit's own option set {0, 1, 2, 3}: every row stays with
// its own master, and what a commit answers is what the service file holds
// when read back with plain SQL.
#include <algorithm>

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

TEST_F(ViewTreeEditTest, OnceAnEditHasChangedATableNothingLoadsTheTreeAgain) {
    view_.CreateBookmark("here");
    ASSERT_TRUE(view_.CreateCursor("byname", "NAME"));
    // Every way of loading the tree's rows anew, through the view and on the master.
    const std::vector<std::pair<const char*, std::function<void()>>> reloads = {
        {"Move", [&] { view_.Move(DbDesc::kFirst); }},
        {"MoveByKey", [&] { view_.MoveByKey(DbDesc::kFirst, "NAME"); }},
        {"FindRec", [&] { view_.FindRec(); }},
        {"FindRecByKey", [&] { view_.FindRecByKey("ID"); }},
        {"FindRecNext", [&] { view_.FindRecNext(); }},
        {"FindRecNextByKey", [&] { view_.FindRecNextByKey("ID"); }},
        {"FindRecPrev", [&] { view_.FindRecPrev(); }},
        {"FindRecPrevByKey", [&] { view_.FindRecPrevByKey("ID"); }},
        {"FindRecNoLoad", [&] { master_->FindRecNoLoad(); }},
        {"FindRecByKeyNoLoad", [&] { master_->FindRecByKeyNoLoad("ID"); }},
        {"FindRecNextNoLoad", [&] { master_->FindRecNextNoLoad(); }},
        {"FindRecNextByKeyNoLoad", [&] { master_->FindRecNextByKeyNoLoad("ID"); }},
        {"FindRecPrevNoLoad", [&] { master_->FindRecPrevNoLoad(); }},
        {"FindRecPrevByKeyNoLoad", [&] { master_->FindRecPrevByKeyNoLoad("ID"); }},
        {"FindList", [&] { view_.FindList("", RecStoreTab::kChildrenFirst); }},
        {"FindListOr", [&] { view_.FindListOr("ID", RecStoreTab::kChildrenFirst); }},
        {"FindGreater", [&] { view_.FindGreater("ID", RecStoreTab::kChildrenFirst); }},
        {"FindLess", [&] { view_.FindLess("ID", RecStoreTab::kChildrenFirst); }},
        {"FindBetween", [&] { view_.FindBetween("ID", RecStoreTab::kChildrenFirst); }},
        {"FindBetweenIds", [&] { view_.FindBetweenIds("ID", RecStoreTab::kChildrenFirst); }},
        {"FindListAppend", [&] { view_.FindListAppend(""); }},
        {"FindListOrAppend", [&] { view_.FindListOrAppend("ID"); }},
        {"FindGreaterAppend", [&] { view_.FindGreaterAppend("ID"); }},
        {"FindLessAppend", [&] { master_->FindLessAppend("ID"); }},
        {"FindBetweenAppend", [&] { view_.FindBetweenAppend("ID"); }},
        {"FindBetweenIdsAppend", [&] { view_.FindBetweenIdsAppend("ID"); }},
        {"GoToBookmark", [&] { view_.GoToBookmark("here"); }},
        {"GoToBookmark2", [&] { view_.GoToBookmark2("here"); }},
        {"GoToBookmarkLoad", [&] { master_->GoToBookmarkLoad("here", 0); }},
        {"CursorMove", [&] { view_.CursorMove("byname", DbDesc::kFirst); }},
        {"ClearAllRows", [&] { view_.ClearAllRows(); }},
        {"ClearRows", [&] { master_->ClearRows(); }},
    };
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a line two levels below the master",
         [&] {
             sub_->GetFld("NOTE").SetString("x");  // line 111 of Anna's detail 11
             ASSERT_TRUE(sub_->ModRec(true));
         }},
        {"the master's own row",
         [&] {
             ASSERT_TRUE(master_->GoToRow(1, RecStoreTab::kChildrenFirst));
             master_->GetFld("NAME").SetString("Beata");
             ASSERT_TRUE(master_->ModRec(true));
         }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        Begin();
        // Before the edit's first change a query still loads the tree anew.
        ASSERT_TRUE(view_.FindList("", RecStoreTab::kChildrenFirst));
        ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
        change();
        const Lines shown = Shown();
        for (const auto& [name, reload] : reloads) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(ThrowsCode(reload, 2012, StrVector("MASTER")));
        }
        EXPECT_EQ(Shown(), shown);
        EXPECT_TRUE(view_.CommitEdit());
    }
    EXPECT_EQ(Subs()[0], "111|11|x");
    EXPECT_EQ(Rows(R"(SELECT NAME FROM "ORDERS.MASTER" WHERE ID = 2)"), (Lines{"Beata"}));
}

TEST_F(ViewTreeEditTest, RowsBelowAChangeAreNeitherReadAgainNorDroppedBeforeItIsWritten) {
    using Calls = std::vector<std::pair<const char*, std::function<void()>>>;
    const auto readAgain = [&](RecStoreTab* table) { return [table] { table->RefreshRow(true); }; };
    const auto clearAllLines = [&] {
        sub_->SetGrouped(false);
        const struct Regroup {
            RecStoreTab* table;
            ~Regroup() { table->SetGrouped(true); }
        } regroup{sub_};
        sub_->ClearRows();
    };
    struct Scenario {
        const char* what;
        std::function<void()> change;  // made, then the view stands on Anna's detail 11
        Calls refused;
        const char* line;  // what the line holds afterwards
    };
    const std::vector<Scenario> scenarios = {
        {"a line added under Anna's detail 11",
         [&] {
             Insert(*sub_, {{"SID", 113}});
         },
         {{"the details read again", readAgain(detail_)},
          {"the master read again", readAgain(master_)},
          {"the details cleared", [&] { detail_->ClearRows(); }},
          {"the details' group dropped",
           [&] { detail_->DropGroupRows(detail_->GetGroupKey(), true, true); }},
          {"the lines cleared", [&] { sub_->ClearRows(); }},
          {"every line cleared, not grouped", clearAllLines}},
         "113|11|"},
        {"a line of Cili's detail 31 changed",
         [&] {
             ASSERT_TRUE(master_->GoToRow(2, RecStoreTab::kChildrenFirst));
             sub_->GetFld("NOTE").SetString("x");
             ASSERT_TRUE(sub_->ModRec(true));
         },
         {{"the details read again", readAgain(detail_)},
          {"the master read again", readAgain(master_)},
          {"every line cleared, not grouped", clearAllLines}},
         "311|31|x"},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.what);
        Begin();
        scenario.change();
        ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
        const std::string position = Position();
        const int32_t details = detail_->GetLiveRows().GetRowCount();
        const int32_t lines = sub_->GetLiveRows().GetRowCount();
        for (const auto& [name, call] : scenario.refused) {
            SCOPED_TRACE(name);
            EXPECT_EQ(ThrownCode(call), 2014);
            EXPECT_EQ(Position(), position);
            EXPECT_EQ(detail_->GetLiveRows().GetRowCount(), details);
            EXPECT_EQ(sub_->GetLiveRows().GetRowCount(), lines);
        }
        EXPECT_TRUE(view_.CommitEdit());
        const Lines written = Subs();
        EXPECT_NE(std::find(written.begin(), written.end(), scenario.line), written.end());
    }
}

TEST_F(ViewTreeEditTest, RowsRemovedFromMemoryDuringAnEditComeBackWithACancel) {
    const Lines file = Tree();
    const std::vector<std::pair<const char*, std::function<void()>>> removals = {
        {"Anna's details cleared", [&] { ASSERT_TRUE(detail_->ClearRows()); }},
        {"a line of her detail 11 dropped", [&] { ASSERT_TRUE(sub_->DropRow(0)); }},
        {"Anna dropped", [&] { ASSERT_TRUE(master_->DropRow(0)); }},
        {"every line cleared, not grouped",
         [&] {
             sub_->SetGrouped(false);
             ASSERT_TRUE(sub_->ClearRows());
             sub_->SetGrouped(true);
         }},
    };
    for (const auto& [what, remove] : removals) {
        SCOPED_TRACE(what);
        Begin();
        ASSERT_TRUE(master_->GoToRow(3, RecStoreTab::kChildrenFirst));  // Dora
        detail_->GetFld("QTY").SetLong(7);                              // her detail 41
        ASSERT_TRUE(detail_->ModRec(true));
        ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));  // Anna
        remove();
        EXPECT_FALSE(view_.CancelEdit());
        EXPECT_EQ(Shown(), file);
    }
    // Detail 11 shows its lines again, so it is not deleted from under them.
    Begin();
    ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
    EXPECT_TRUE(ThrowsCode([&] { detail_->DelRec(true); }, 2012, StrVector("DETAIL")));
    EXPECT_TRUE(view_.CommitEdit());
    EXPECT_EQ(Tree(), file);
}

TEST_F(ViewTreeEditTest, AValueRowsBelowHangOnIsNotChangedUnderThem) {
    // Directly: nothing is written.
    ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));  // Anna, details 11-13
    master_->GetFld("ID").SetLong(9);
    EXPECT_FALSE(master_->ModRec(false));
    EXPECT_EQ(Rows(R"(SELECT ID FROM "ORDERS.MASTER" ORDER BY ID)"), (Lines{"1", "2", "3", "4"}));

    Begin();
    struct Case {
        const char* what;
        int32_t master;  // the master row, and
        int32_t detail;  // the detail row (-1: none) to stand on
        RecStoreTab* table;
        const char* field;
        int32_t value;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"Anna's id, her details below", 0, -1, master_, "ID", 9, false},
        {"detail 11's id, its lines below", 0, 0, detail_, "DID", 19, false},
        {"detail 13's id, no lines below", 0, 2, detail_, "DID", 14, true},
        {"Bela's id, no details below", 1, -1, master_, "ID", 5, true},
        {"Anna's amount, no link", 0, -1, master_, "AMOUNT", 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(master_->GoToRow(c.master, RecStoreTab::kChildrenFirst));
        if (c.detail != -1) {
            ASSERT_TRUE(detail_->GoToRow(c.detail, RecStoreTab::kChildrenFirst));
        }
        const bool logged = !c.table->GetChangeLog().IsEmpty();
        c.table->GetFld(c.field).SetLong(c.value);
        if (c.allowed) {
            EXPECT_TRUE(c.table->ModRec(true));
            continue;
        }
        EXPECT_FALSE(c.table->ModRec(false));
        EXPECT_TRUE(
            ThrowsCode([&] { c.table->ModRec(true); }, 2012, StrVector(c.table->GetName())));
        EXPECT_EQ(!c.table->GetChangeLog().IsEmpty(), logged);
    }
    EXPECT_TRUE(view_.CommitEdit());
    EXPECT_EQ(Tree(),
              (Lines{"1/11/111", "1/11/112", "1/12/121", "1/14/0", "3/31/311", "4/41/0", "5/0/0"}));
    EXPECT_EQ(Rows(R"(SELECT AMOUNT FROM "ORDERS.MASTER" WHERE ID = 1)"), (Lines{"8"}));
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
