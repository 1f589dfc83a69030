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

    // Every field of a table's record buffer.
    static std::string Record(RecStoreTab& table) {
        StrVector names;
        table.GetFldNames(names);
        std::string record;
        for (const std::string& name : names)
            record += name + "=" + table.GetFld(name).GetString() + ";";
        return record;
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

TEST_F(ViewTreeEditTest, DuringAnEditRowsBelowARowKeepItWhateverTheTablesShow) {
    // Outside an edit the guard looks at what the tables show: Anna's
    // details, shown ungrouped, do not keep her from being deleted.
    ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
    detail_->SetGrouped(false);
    EXPECT_FALSE(master_->ChildrenBlockDelete());
    detail_->SetGrouped(true);

    const Lines file = Tree();
    Begin();
    struct Case {
        const char* what;
        std::function<void()> stand;  // leaves the view on a row with rows below it
        RecStoreTab* table;           // whose row is deleted, or its key changed
        const char* key;
    };
    const std::vector<Case> cases = {
        {"Anna, her details shown ungrouped",
         [&] {
             ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
             detail_->SetGrouped(false);
         },
         master_, "ID"},
        {"Anna, the details still showing Bela's none",
         [&] {
             ASSERT_TRUE(master_->GoToRow(1, RecStoreTab::kChildrenFirst));
             ASSERT_TRUE(master_->SetRowIndex(0));
         },
         master_, "ID"},
        {"detail 11, its lines shown ungrouped",
         [&] {
             ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
             sub_->SetGrouped(false);
         },
         detail_, "DID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.stand();
        EXPECT_TRUE(c.table->ChildrenBlockDelete());
        EXPECT_TRUE(ThrowsCode([&] { c.table->DelRec(true); }, 2012));
        c.table->GetFld(c.key).SetLong(99);
        EXPECT_FALSE(c.table->ModRec(false));
        detail_->SetGrouped(true);
        sub_->SetGrouped(true);
    }
    EXPECT_TRUE(view_.CommitEdit());
    EXPECT_EQ(Tree(), file);
}

TEST_F(ViewTreeEditTest, WhatACommitOfTheRowsBelowARowWroteIsWhatACancelReturnsTo) {
    ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));  // Anna
    const int32_t anna = master_->GetCurrentRowId();
    // A detail written below Anna, then deleted in the same edit.
    Begin();
    Insert(*detail_, {{"DID", 14}, {"QTY", 1}});
    EXPECT_TRUE(master_->CommitChildren(anna));
    EXPECT_EQ(Tree()[4], "1/14/0");
    ASSERT_EQ(Value(view_, "DETAIL", "DID"), "14");
    ASSERT_TRUE(detail_->DelRec(true));
    // Kept with that deletion unwritten, the rows could not be written in full.
    EXPECT_TRUE(ThrowsCode([&] { master_->EndEdit(true); }, 2014, StrVector("MASTER")));
    EXPECT_TRUE(view_.CommitEdit());
    const Lines file = {"1/11/111", "1/11/112", "1/12/121", "1/13/0",
                        "2/0/0",    "3/31/311", "4/41/0"};
    EXPECT_EQ(Tree(), file);

    // Detail 11 changed and a line added under it, written below Anna; Dora's
    // detail changed, written as her group; Anna's name and Cili's detail
    // changed, not written: the cancel shows what the file holds.
    const auto changeQty = [&](int32_t master, int32_t qty) {
        ASSERT_TRUE(master_->GoToRow(master, RecStoreTab::kChildrenFirst));
        detail_->GetFld("QTY").SetLong(qty);
        ASSERT_TRUE(detail_->ModRec(true));
    };
    ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
    Begin();
    changeQty(0, 9);
    Insert(*sub_, {{"SID", 113}});
    master_->GetFld("NAME").SetString("Ann");
    ASSERT_TRUE(master_->ModRec(true));
    EXPECT_TRUE(master_->CommitChildren(anna));
    changeQty(2, 8);
    changeQty(3, 7);
    EXPECT_TRUE(detail_->Commit());
    EXPECT_FALSE(view_.CancelEdit());
    EXPECT_EQ(Shown(), Tree());
    EXPECT_EQ(Rows(R"(SELECT QTY FROM "ORDERS.DETAIL" WHERE DID IN (11, 31, 41) ORDER BY DID)"),
              (Lines{"9", "1", "7"}));
    const auto shows = [&](int32_t master, const char* name, const char* qty) {
        ASSERT_TRUE(master_->GoToRow(master, RecStoreTab::kChildrenFirst));
        EXPECT_EQ(Value(view_, "MASTER", "NAME"), name);
        EXPECT_EQ(Value(view_, "DETAIL", "QTY"), qty);
    };
    shows(0, "Anna", "9");
    shows(2, "Cili", "1");
    shows(3, "Dora", "7");
    // A commit of the whole tree is what a cancel returns to as well.
    Begin();
    changeQty(2, 6);
    EXPECT_TRUE(master_->CommitGroup(-1));
    EXPECT_FALSE(view_.CancelEdit());
    shows(2, "Cili", "6");

    // Rows below a master the file does not hold as they hang on it: a new
    // master, and Bela with a new id; nothing written.
    const Lines before = Tree();
    Begin();
    Insert(*master_, {{"ID", 5}});
    Insert(*detail_, {{"DID", 51}});
    EXPECT_FALSE(master_->CommitChildren(master_->GetCurrentRowId()));
    ASSERT_TRUE(master_->GoToRow(1, RecStoreTab::kChildrenFirst));  // Bela, no details
    master_->GetFld("ID").SetLong(6);
    ASSERT_TRUE(master_->ModRec(true));
    Insert(*detail_, {{"DID", 61}});
    EXPECT_FALSE(master_->CommitChildren(master_->GetCurrentRowId()));
    EXPECT_FALSE(detail_->Commit());
    EXPECT_EQ(Tree(), before);
    EXPECT_FALSE(view_.CancelEdit());
    EXPECT_EQ(Shown(), before);
}

TEST_F(ViewTreeEditTest, ARefusedFindLeavesTheNavigationKeyAsItWas) {
    using Find = std::function<bool(RecStoreTab&, const std::string&)>;
    const std::vector<std::pair<const char*, Find>> finds = {
        {"FindRecByKey", [](RecStoreTab& t, const std::string& k) { return t.FindRecByKey(k); }},
        {"FindRecNextByKey",
         [](RecStoreTab& t, const std::string& k) { return t.FindRecNextByKey(k); }},
        {"FindRecPrevByKey",
         [](RecStoreTab& t, const std::string& k) { return t.FindRecPrevByKey(k); }},
        {"FindRecByKeyNoLoad",
         [](RecStoreTab& t, const std::string& k) { return t.FindRecByKeyNoLoad(k); }},
        {"FindRecNextByKeyNoLoad",
         [](RecStoreTab& t, const std::string& k) { return t.FindRecNextByKeyNoLoad(k); }},
        {"FindRecPrevByKeyNoLoad",
         [](RecStoreTab& t, const std::string& k) { return t.FindRecPrevByKeyNoLoad(k); }},
    };
    const auto refused = [&](RecStoreTab& table, const std::string& key) {
        const std::string before = table.GetKey();
        for (const auto& [name, find] : finds) {
            SCOPED_TRACE(name);
            EXPECT_EQ(ThrownCode([&] { find(table, key); }), 2012);
            EXPECT_EQ(table.GetKey(), before);
        }
    };
    // A detail table finds nothing through the database; the master does
    // not once an edit has changed a table.
    refused(*detail_, "BYKIND");
    Begin();
    sub_->GetFld("NOTE").SetString("x");
    ASSERT_TRUE(sub_->ModRec(true));
    refused(*master_, "NAME");
    EXPECT_TRUE(view_.CommitEdit());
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

TEST_F(ViewTreeEditTest, OnlyTheWholeEditIsCancelled) {
    // A master's last detail deleted, then the master deleted or given
    // another id: cancelled on its own, the detail would come back under a
    // row that is gone or no longer holds its link value, and its deletion
    // would not be written.
    struct Case {
        const char* what;
        int32_t master;  // the row to stand on
        int32_t newId;   // 0: the master is deleted
    };
    const std::vector<Case> cases = {{"Dora deleted", 3, 0}, {"Cili's id changed", 2, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(master_->GoToRow(c.master, RecStoreTab::kChildrenFirst));
        Begin();
        while (sub_->GetRowCount() > 0)
            ASSERT_TRUE(sub_->DelRec(true));
        ASSERT_TRUE(detail_->DelRec(true));
        if (c.newId == 0) {
            ASSERT_TRUE(master_->DelRec(true));
        } else {
            master_->GetFld("ID").SetLong(c.newId);
            ASSERT_TRUE(master_->ModRec(true));
        }
        const Lines shown = Shown();
        for (RecStoreTab* table : {detail_, sub_})
            EXPECT_TRUE(
                ThrowsCode([&] { table->EndEdit(false); }, 2014, StrVector(table->GetName())));
        EXPECT_TRUE(detail_->IsSnapshotMade());
        EXPECT_EQ(detail_->GetChangeLog().GetEntries().size(), 1u);
        EXPECT_EQ(Shown(), shown);
        EXPECT_TRUE(view_.CommitEdit());
        EXPECT_EQ(Orphans(view_), Lines());
        EXPECT_EQ(Shown(), Tree());
    }
    EXPECT_EQ(Tree(), (Lines{"1/11/111", "1/11/112", "1/12/121", "1/13/0", "2/0/0", "8/0/0"}));
}

TEST_F(ViewTreeEditTest, ANewDetailRowGoesUnderTheRowItTakesItsLinkValuesFrom) {
    ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));  // Anna
    Begin();
    // Shown ungrouped, the details stay as they were when the master moves
    // to Cili; the new one is hers, as its link value says.
    detail_->SetGrouped(false);
    ASSERT_TRUE(master_->GoToRow(2, RecStoreTab::kChildrenFirst));
    Insert(*detail_, {{"DID", 7777}});
    EXPECT_EQ(Value(view_, "DETAIL", "MASTER_ID"), "3");
    EXPECT_EQ(Value(view_, "DETAIL", "DID"), "7777");
    // Grouped again, the details show Anna's group while the master stands
    // on Cili: a new row there would be neither current nor Anna's.
    detail_->SetGrouped(true);
    EXPECT_TRUE(ThrowsCode([&] { Insert(*detail_, {{"DID", 7778}}); }, 2013, StrVector("DETAIL")));
    EXPECT_EQ(detail_->GetLiveRows().GetRowCount(), 6);
    EXPECT_EQ(detail_->GetChangeLog().GetEntries().size(), 1u);
    EXPECT_TRUE(view_.CommitEdit());
    EXPECT_EQ(Rows(R"(SELECT DID, MASTER_ID FROM "ORDERS.DETAIL" WHERE DID > 100)"),
              (Lines{"7777|3"}));
    EXPECT_EQ(Shown(), Tree());
}

// A table's own commit of a group (CommitGroup, and Commit of the group it
// shows) writes the group's rows under the parent's row of that group, with
// that row's link values, wherever the parent stands and whatever its record
// holds; the parent keeps its position and its record. A detail's Commit
// that leaves no change in its subtree ends its own part of the edit,
// keeping the rows, while the view's edit goes on.
TEST_F(ViewTreeEditTest, ADetailsOwnCommitWritesEachRowUnderTheRowItsGroupBelongsTo) {
    // The group a case commits: the id of the parent's row, taken in the
    // edit (rows read again by its begin get new ids).
    int32_t group = -1;
    const auto details = [](int32_t did) {
        return R"(SELECT DID, MASTER_ID, QTY FROM "ORDERS.DETAIL" WHERE DID = )" +
               std::to_string(did);
    };
    struct Case {
        const char* what;
        std::function<void()> change;  // in the edit, from Anna, detail 11 and line 111
        RecStoreTab* parent;
        std::function<bool()> commit;
        std::string sql;
        Lines file;
    };
    const std::vector<Case> cases = {
        {"detail 11 written as Anna's group while the master stands on Cili",
         [&] {
             group = master_->GetCurrentRowId();
             detail_->GetFld("QTY").SetLong(21);
             ASSERT_TRUE(detail_->ModRec(true));
             ASSERT_TRUE(master_->GoToRow(2, RecStoreTab::kChildrenFirst));
         },
         master_,
         [&] { return detail_->CommitGroup(group); },
         details(11),
         {"11|1|21"}},
        {"a new detail filed under Cili, shown ungrouped, written while the master stands on Anna",
         [&] {
             ASSERT_TRUE(master_->GoToRow(2, RecStoreTab::kChildrenFirst));
             detail_->SetGrouped(false);
             Insert(*detail_, {{"DID", 32}, {"QTY", 6}});
             ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
         },
         master_,
         [&] { return detail_->Commit(); },
         details(32),
         {"32|3|6"}},
        {"detail 12's lines, changed and new, written while the details stand on 13",
         [&] {
             ASSERT_TRUE(detail_->GoToMatchField("DID", "12", 0));  // line 121
             group = detail_->GetCurrentRowId();
             sub_->GetFld("NOTE").SetString("n121");
             ASSERT_TRUE(sub_->ModRec(true));
             Insert(*sub_, {{"SID", 122}});
             ASSERT_TRUE(detail_->GoToMatchField("DID", "13", 0));
         },
         detail_,
         [&] { return sub_->CommitGroup(group); },
         R"(SELECT SID, DETAIL_ID, NOTE FROM "ORDERS.SUB" WHERE SID IN (121, 122) ORDER BY SID)",
         {"121|12|n121", "122|12|"}},
        {"detail 41 written with another id typed into the master's record",
         [&] {
             ASSERT_TRUE(master_->GoToRow(3, RecStoreTab::kChildrenFirst));  // Dora, detail 41
             detail_->GetFld("QTY").SetLong(23);
             ASSERT_TRUE(detail_->ModRec(true));
             master_->GetFld("ID").SetLong(99);
         },
         master_,
         [&] { return detail_->Commit(); },
         details(41),
         {"41|4|23"}},
        // Last: it deletes Cili.
        {"Cili's details and their line deleted, then Cili, written as Cili's group",
         [&] {
             ASSERT_TRUE(master_->GoToRow(2, RecStoreTab::kChildrenFirst));
             group = master_->GetCurrentRowId();
             while (detail_->GetRowCount() > 0) {  // 31 with line 311, and 32
                 while (sub_->GetRowCount() > 0)
                     ASSERT_TRUE(sub_->DelRec(true));
                 ASSERT_TRUE(detail_->DelRec(true));
             }
             ASSERT_TRUE(master_->DelRec(true));
         },
         master_,
         [&] { return detail_->CommitGroup(group); },
         R"(SELECT DID FROM "ORDERS.DETAIL" WHERE MASTER_ID = 3 UNION ALL
            SELECT SID FROM "ORDERS.SUB" WHERE SID = 311)",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
        Begin();
        c.change();
        const int32_t at = c.parent->GetRowIndex();
        const std::string record = Record(*c.parent);
        EXPECT_TRUE(c.commit());
        EXPECT_EQ(Rows(c.sql), c.file);
        EXPECT_EQ(c.parent->GetRowIndex(), at);
        EXPECT_EQ(Record(*c.parent), record);
        EXPECT_TRUE(view_.CommitEdit());
        EXPECT_EQ(Rows(c.sql), c.file);
        detail_->SetGrouped(true);
    }
    EXPECT_EQ(Orphans(view_), Lines());
    EXPECT_EQ(Shown(), Tree());
}

// A detail loaded flat (its rows under no parent row) is written with the
// link values its rows hold; taking them from the parent's row (option 3),
// it has none to take: nothing is written, the change stays logged.
TEST_F(ViewTreeEditTest, ADetailLoadedFlatIsWrittenUnderNoOtherRowThanItsOwn) {
    for (const bool fromParent : {false, true}) {
        SCOPED_TRACE(fromParent ? "link values from the parent" : "link values of the rows");
        ASSERT_TRUE(master_->GoToRow(2, RecStoreTab::kChildrenFirst));  // Cili, detail 31
        detail_->LoadCurrent();
        detail_->SetGrouped(false);
        ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));  // Anna
        if (fromParent)
            detail_->SetClearOnFail(RecStoreTab::kCodeLinkFields);
        detail_->SetDeferred(true);
        ASSERT_TRUE(detail_->GoToRow(0, RecStoreTab::kChildrenFirst));
        ASSERT_EQ(Value(view_, "DETAIL", "DID"), "31");
        detail_->GetFld("QTY").SetLong(fromParent ? 8 : 7);
        ASSERT_TRUE(detail_->ModRec(true));
        EXPECT_EQ(detail_->Commit(), !fromParent);
        EXPECT_EQ(Rows(R"(SELECT DID, MASTER_ID, QTY FROM "ORDERS.DETAIL" WHERE DID = 31)"),
                  (Lines{"31|3|7"}));
        EXPECT_EQ(detail_->GetChangeLog().IsEmpty(), !fromParent);
        detail_->EndEdit(false);
        detail_->SetDeferred(false);
        detail_->ResetClearOnFail(RecStoreTab::kCodeLinkFields);
        detail_->SetGrouped(true);
        ASSERT_TRUE(view_.FindList("", RecStoreTab::kChildrenFirst));
    }
}

TEST_F(ViewTreeEditTest, AGroupNoParentRowHasIsNotLoaded) {
    const Lines file = Tree();
    // Outside an edit: no link values to load it by.
    for (const int32_t key : {-1, 9999}) {
        EXPECT_TRUE(ThrowsCode([&] { detail_->ReloadGroup(key); }, 2012, StrVector("DETAIL")));
        EXPECT_TRUE(ThrowsCode([&] { sub_->ReloadGroup(key); }, 2012, StrVector("SUB")));
    }
    EXPECT_EQ(Orphans(view_), Lines());
    // In an edit before its first change the tree may be read again; the
    // details, read again, show no group.
    ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
    Begin();
    master_->CascadeLoad();
    ASSERT_EQ(detail_->GetGroupKey(), -1);
    EXPECT_TRUE(ThrowsCode([&] { detail_->ReloadGroup(detail_->GetGroupKey()); }, 2012,
                           StrVector("DETAIL")));
    EXPECT_EQ(Orphans(view_), Lines());
    ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
    detail_->GetFld("QTY").SetLong(42);
    ASSERT_TRUE(detail_->ModRec(true));
    EXPECT_TRUE(view_.CommitEdit());
    EXPECT_EQ(Rows(R"(SELECT QTY FROM "ORDERS.DETAIL" WHERE DID = 11)"), (Lines{"42"}));
    EXPECT_EQ(Shown(), Tree());

    // Nor read again once the master's rows are gone: refused before any row
    // leaves memory.
    ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
    master_->ClearStore();
    const int32_t details = detail_->GetLiveRows().GetRowCount();
    const int32_t lines = sub_->GetLiveRows().GetRowCount();
    ASSERT_GT(details, 0);
    EXPECT_TRUE(ThrowsCode([&] { detail_->RefreshRow(true); }, 2012, StrVector("DETAIL")));
    EXPECT_EQ(detail_->GetLiveRows().GetRowCount(), details);
    EXPECT_EQ(sub_->GetLiveRows().GetRowCount(), lines);
}

TEST_F(ViewTreeEditTest, TheMasterSwitchesDeferredWritesForTheWholeEdit) {
    ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));  // Anna, detail 11
    const Lines details = Rows(R"(SELECT DID, QTY FROM "ORDERS.DETAIL" ORDER BY DID)");
    Begin();
    // Below the master neither way, before or after a change.
    const auto refusedBelow = [&] {
        for (RecStoreTab* table : {detail_, sub_})
            for (const bool deferred : {false, true}) {
                EXPECT_TRUE(ThrowsCode([&] { table->SetDeferred(deferred); }, 2014,
                                       StrVector(table->GetName())));
                EXPECT_TRUE(table->IsDeferred());
            }
    };
    refusedBelow();
    detail_->GetFld("QTY").SetLong(42);
    ASSERT_TRUE(detail_->ModRec(true));
    refusedBelow();
    // The master keeps it while the tree holds a change.
    EXPECT_TRUE(ThrowsCode([&] { master_->SetDeferred(false); }, 2014, StrVector("MASTER")));
    EXPECT_TRUE(master_->IsDeferred());
    detail_->GetFld("QTY").SetLong(43);
    ASSERT_TRUE(detail_->ModRec(true));
    EXPECT_EQ(Rows(R"(SELECT DID, QTY FROM "ORDERS.DETAIL" ORDER BY DID)"), details);
    EXPECT_FALSE(view_.CancelEdit());
    EXPECT_EQ(Value(view_, "DETAIL", "QTY"), "3");
    EXPECT_EQ(Shown(), Tree());

    // Nor once the rows below a row are written while the edit goes on: a
    // cancel still returns to the rows as that commit left them.
    ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
    Begin();
    detail_->GetFld("QTY").SetLong(44);
    ASSERT_TRUE(detail_->ModRec(true));
    EXPECT_TRUE(master_->CommitChildren(master_->GetCurrentRowId()));
    ASSERT_TRUE(detail_->IsSnapshotMade());
    EXPECT_TRUE(ThrowsCode([&] { master_->SetDeferred(false); }, 2014, StrVector("MASTER")));
    EXPECT_TRUE(master_->IsDeferred());
    detail_->GetFld("QTY").SetLong(45);
    ASSERT_TRUE(detail_->ModRec(true));
    EXPECT_FALSE(view_.CancelEdit());
    EXPECT_EQ(Value(view_, "DETAIL", "QTY"), "44");
    EXPECT_EQ(Rows(R"(SELECT QTY FROM "ORDERS.DETAIL" WHERE DID = 11)"), (Lines{"44"}));

    // Before a change the master may leave it, and take it up again.
    Begin();
    master_->SetDeferred(false);
    EXPECT_FALSE(sub_->IsDeferred());
    master_->SetDeferred(true);
    EXPECT_TRUE(sub_->IsDeferred());
    EXPECT_TRUE(view_.CommitEdit());
    // Outside an edit a detail's subtree switches on its own.
    detail_->SetDeferred(true);
    EXPECT_TRUE(sub_->IsDeferred());
    EXPECT_FALSE(master_->IsDeferred());
    detail_->SetDeferred(false);
    EXPECT_FALSE(sub_->IsDeferred());
}

TEST_F(ViewTreeEditTest, ACancelAfterACommitBelowARowLeavesNoRowsUnderRowsThatAreGone) {
    ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));  // Anna, detail 11
    const int32_t anna = master_->GetCurrentRowId();
    Begin();
    // Detail 11's lines deleted, then detail 11, and written below Anna: the
    // lines were filed under a row the snapshot still has.
    ASSERT_TRUE(sub_->DelRec(true));
    ASSERT_TRUE(sub_->DelRec(true));
    ASSERT_TRUE(detail_->DelRec(true));
    EXPECT_TRUE(master_->CommitChildren(anna));
    EXPECT_FALSE(view_.CancelEdit());
    EXPECT_EQ(Orphans(view_), Lines());
    EXPECT_EQ(sub_->GetLiveRows().GetRowCount(), 2);  // 121 and 311
    EXPECT_EQ(Shown(), Tree());
    EXPECT_EQ(Tree()[0], "1/12/121");
}

TEST_F(ViewTreeEditTest, ARowWrittenAtOnceKeepsTheRowsADeferredTableBelowDeletedInMemoryOnly) {
    // The details edit on their own; the master writes at once, on Dora's record.
    master_->GetFld("ID").SetLong(4);
    ASSERT_TRUE(master_->FindRecByKey("ID"));  // Dora, detail 41
    detail_->SetDeferred(true);
    ASSERT_TRUE(detail_->DelRec(true));
    // Detail 41 is still in the file under Dora.
    EXPECT_TRUE(ThrowsCode([&] { master_->DelRec(true); }, 2012, StrVector("MASTER")));
    master_->GetFld("ID").SetLong(8);
    EXPECT_FALSE(master_->ModRec(false));
    EXPECT_EQ(Tree().back(), "4/41/0");
    // Cancelled, the detail is back under Dora; written, Dora may go.
    detail_->EndEdit(false);
    EXPECT_EQ(Orphans(view_), Lines());
    ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
    EXPECT_EQ(Value(view_, "DETAIL", "DID"), "41");
    ASSERT_TRUE(detail_->DelRec(true));
    EXPECT_TRUE(detail_->Commit());
    ASSERT_TRUE(master_->DelRec(true));
    EXPECT_EQ(Tree().back(), "3/31/311");
    EXPECT_EQ(Rows(R"(SELECT COUNT(*) FROM "ORDERS.DETAIL" WHERE MASTER_ID = 4)"), (Lines{"0"}));
    detail_->SetDeferred(false);
}

// A parent writing at once meets the database as it is: a pet whose deletion
// the deferred pets only logged still hangs on its owner's name, which is
// not the owner's unique key (a unique key changed is refused by the record
// write itself).
TEST(ViewTreeEditGuardTest, AParentWritingAtOnceKeepsTheValueADeletionOnlyLoggedHangsOn) {
    FixtureService service("OWNERS", {QOR_FIXTURES "/views/owners.fixture"});
    QoConn& conn = service.Connect();
    RecView view;
    view.Open(conn.GetDbDescMap(), "owners");
    view.AddTable("", "PETS", "OWNER", "", "", "", "")
        .AddTable("", "PETS", "PET", "OWNER_NAME", "OWNER", "NAME", "");
    RecStoreTab& owner = view.GetMaster();
    RecStoreTab& pet = view.GetTable("PET");
    owner.GetFld("OID").SetLong(1);
    ASSERT_TRUE(owner.FindRecByKey("OID"));  // Anna, her cat
    ASSERT_EQ(Value(view, "PET", "KIND"), "cat");
    const auto file = [&] {
        return service.Rows(R"(SELECT o.NAME || '/' || COALESCE(p.KIND, '') FROM "PETS.OWNER" o
            LEFT JOIN "PETS.PET" p ON p.OWNER_NAME = o.NAME ORDER BY o.OID)");
    };
    ASSERT_EQ(file(), (Lines{"Anna/cat", "Bela/"}));
    pet.SetDeferred(true);
    ASSERT_TRUE(pet.DelRec(true));
    owner.GetFld("NAME").SetString("Anni");
    EXPECT_FALSE(owner.ModRec(false));
    EXPECT_TRUE(ThrowsCode([&] { owner.ModRec(true); }, 2012, StrVector("OWNER")));
    EXPECT_EQ(file(), (Lines{"Anna/cat", "Bela/"}));
    // Written, the name may change.
    EXPECT_TRUE(pet.Commit());
    pet.SetDeferred(false);
    owner.GetFld("NAME").SetString("Anni");
    EXPECT_TRUE(owner.ModRec(true));
    EXPECT_EQ(file(), (Lines{"Anni/", "Bela/"}));
}

}  // namespace
}  // namespace qortest
