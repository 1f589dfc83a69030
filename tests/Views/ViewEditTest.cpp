// Moves, finds and list queries through a view, bookmarks and cursors, and
// edits committed or cancelled under a record lock that a second connection
// sees; the service file is read back after each step.
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "TestSupport.h"
#include "ViewService.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {
namespace {

class ViewEditTest : public ViewServiceTest {
  protected:
    void SetUp() override {
        ViewServiceTest::SetUp();
        view_.Open(Map(), "orders");
        view_.AddTable("", "ORDERS", "MASTER", "", "", "", "")
            .AddTable("", "ORDERS", "DETAIL", "MASTER_ID", "MASTER", "ID", "");
        ASSERT_TRUE(view_.FindList("", RecStoreTab::kChildrenFirst));
        master_ = &view_.GetMaster();
        detail_ = &view_.GetTable("DETAIL");
    }
    void TearDown() override {
        view_.Close();
        clerk_.Disconnect();
        ViewServiceTest::TearDown();
    }
    Lines Masters() const { return Rows(R"(SELECT ID, NAME FROM "ORDERS.MASTER" ORDER BY ID)"); }
    Lines Details() const {
        return Rows(R"(SELECT DID, MASTER_ID, QTY FROM "ORDERS.DETAIL" ORDER BY DID)");
    }
    // The walk from where the view stands.
    Lines Rest() { return JoinRows(view_, {"MASTER.ID", "DETAIL.DID"}); }
    // The table of masters on the clerk's own connection, on the record of `id`.
    RecTable ClerkAt(int32_t id) {
        if (!clerk_.IsConnected()) {
            EXPECT_TRUE(clerk_.Connect("STORED", "CLERK", "PW"));
            EXPECT_TRUE(clerk_.GetDbDescMap().LoadAll());
        }
        RecTable table(clerk_.GetDbDescMap().GetDbDescRef("ORDERS"), "MASTER");
        table.GetFld("ID").SetLong(id);
        EXPECT_TRUE(table.FindRecByKey("ID"));
        return table;
    }
    // The clerk's write of a master's name: "" or the code it was refused with.
    std::string ClerkRenames(int32_t id, const std::string& name) {
        RecTable table = ClerkAt(id);
        table.GetFld("NAME").SetString(name);
        try {
            table.ModRec(true);
        } catch (const DbDescError& e) {
            return std::to_string(e.GetErrCode());
        }
        return "";
    }
    // "" when the clerk can lock a master, else the holder's name.
    std::string ClerkLocks(int32_t id) {
        RecTable table = ClerkAt(id);
        std::string holder;
        if (!table.LockRecord(7, holder))
            return holder;
        table.UnlockRecord(7);
        return "";
    }

    RecView view_;
    RecStoreTab* master_ = nullptr;
    RecStoreTab* detail_ = nullptr;
    QoConn clerk_;
};

const Lines kMasters = {"1|Anna", "2|Bela", "3|Cili", "4|Dora"};
const Lines kDetails = {"11|1|3", "12|1|4", "13|1|5", "31|3|1", "41|4|2"};

TEST_F(ViewEditTest, MovesAndFindsStartTheWalkAgainListQueriesDoNot) {
    ASSERT_TRUE(view_.NextRow());
    ASSERT_TRUE(view_.NextRow());  // 1/12
    // A list query repositions without restarting: the walk goes on from
    // the first row the query left.
    ASSERT_TRUE(view_.FindList("", RecStoreTab::kChildrenFirst));
    EXPECT_EQ(Rest(), (Lines{"1/12", "1/13", "2/0", "3/31", "4/41"}));

    master_->GetFld("ID").SetLong(3);
    ASSERT_TRUE(view_.FindRecByKey("ID"));
    EXPECT_EQ(Rest(), (Lines{"3/31"}));
    ASSERT_TRUE(view_.Move(DbDesc::kNext));
    EXPECT_EQ(Rest(), (Lines{"4/41"}));
    EXPECT_FALSE(view_.Move(DbDesc::kNext));
    ASSERT_TRUE(view_.MoveByKey(DbDesc::kFirst, "NAME"));
    EXPECT_EQ(Value(view_, "MASTER", "NAME"), "Anna");
    // From the value on, up to the value (in key order).
    master_->GetFld("AMOUNT").SetLong(10);
    ASSERT_TRUE(view_.FindGreater("AMOUNT", RecStoreTab::kChildrenFirst));
    view_.ResetRows();
    EXPECT_EQ(Rest(), (Lines{"2/0", "4/41"}));
    master_->GetFld("AMOUNT").SetLong(9);
    ASSERT_TRUE(view_.FindLess("AMOUNT", RecStoreTab::kChildrenFirst));
    view_.ResetRows();
    EXPECT_EQ(Rest(), (Lines{"3/31", "1/11", "1/12", "1/13"}));
    master_->GetFld("ID").SetLong(2);
    ASSERT_TRUE(view_.FindListAppend("ID"));
    view_.ResetRows();
    EXPECT_EQ(JoinRows(view_, {"MASTER.ID"}), (Lines{"3", "1", "1", "1", "2"}));
    master_->GetFld("ID").SetLong(9);
    EXPECT_FALSE(view_.FindRecByKey("ID"));

    // Grouped mode of one table.
    EXPECT_TRUE(view_.IsGrouped("DETAIL"));
    view_.SetGrouped("detail", false);
    EXPECT_FALSE(detail_->IsGrouped());
    EXPECT_TRUE(ThrowsCode([&] { view_.IsGrouped("NOPE"); }, 2002, StrVector("ORDERS") << "NOPE"));

    view_.ClearAllRows();
    EXPECT_EQ(view_.CountRows(), 0);
    EXPECT_EQ(detail_->GetRowCount(), 0);
}

TEST_F(ViewEditTest, BookmarksAndCursorsOfTheMaster) {
    ASSERT_TRUE(view_.Move(DbDesc::kFirst));
    view_.CreateBookmark("here");
    ASSERT_TRUE(view_.Move(DbDesc::kLast));
    EXPECT_EQ(Rest(), (Lines{"4/41"}));
    ASSERT_TRUE(view_.GoToBookmark("here"));
    view_.ResetRows();
    EXPECT_EQ(Rest(), (Lines{"1/11", "1/12", "1/13"}));
    view_.DropBookmark("here");
    EXPECT_TRUE(ThrowsCode([&] { view_.GoToBookmark2("here"); }, 2034));

    ASSERT_TRUE(view_.CreateCursor("byname", "NAME"));
    ASSERT_TRUE(view_.CursorMove("byname", DbDesc::kLast));
    EXPECT_EQ(Value(view_, "MASTER", "NAME"), "Dora");
    ASSERT_TRUE(view_.CursorMove("byname", DbDesc::kPrevious));
    EXPECT_EQ(Value(view_, "MASTER", "NAME"), "Cili");
    view_.ResetRows();  // a cursor does not restart the walk
    EXPECT_EQ(Rest(), (Lines{"3/31"}));
    view_.DropCursor("byname");

    // Option codes of the whole tree.
    view_.SetClearOnFail(4);
    EXPECT_EQ(detail_->GetOptionSet(), (OptionSet{4, 5}));
    RecView::OptionSets saved;
    view_.SaveClearOnFailSets(saved);
    view_.SetClearOnFailSetAll(RecView::MakeClearOnFailSet());
    EXPECT_EQ(master_->GetOptionSet(), (OptionSet{0, 1, 2, 3}));
    view_.RestoreClearOnFailSets(saved);
    view_.ResetClearOnFail(4);
    EXPECT_EQ(master_->GetOptionSet(), (OptionSet{5}));

    RecView empty(Map(), "empty");
    const std::vector<std::pair<int32_t, std::function<void()>>> refused = {
        {2008, [&] { empty.Move(DbDesc::kFirst); }},
        {2008, [&] { empty.FindRec(); }},
        {2008, [&] { empty.FindList("", 0); }},
        {2008, [&] { empty.FindBetweenAppend("ID"); }},
        {2011, [&] { empty.CreateBookmark("b"); }},
        {2011, [&] { empty.CursorMove("c", 0); }},
        {2011, [&] { empty.SetClearOnFail(4); }},
        {2011, [&] { empty.SetGrouped("MASTER", true); }},
    };
    for (const auto& [code, call] : refused)
        EXPECT_TRUE(ThrowsCode(call, code, StrVector("EMPTY")));
    std::string holder;
    EXPECT_FALSE(empty.BeginEdit(1, holder, {}));
    EXPECT_FALSE(empty.CommitEdit());
    EXPECT_TRUE(empty.CancelEdit());
}

TEST_F(ViewEditTest, AnEditIsCommittedUnderALockOthersSee) {
    ASSERT_TRUE(master_->GoToRow(1, RecStoreTab::kChildrenFirst));  // Bela, no details
    std::string holder;
    ASSERT_TRUE(view_.BeginEdit(1, holder, RecView::MakeClearOnFailSet()));
    EXPECT_TRUE(view_.IsEditing());
    EXPECT_EQ(ClerkRenames(2, "Clerk"), "10024");
    EXPECT_EQ(ClerkLocks(2), "ADMIN");
    EXPECT_EQ(ClerkRenames(1, "Anni"), "");  // the lock is on Bela's record alone

    master_->GetFld("NAME").SetString("Beata");
    ASSERT_TRUE(master_->ModRec(true));
    detail_->ClearRecord();
    detail_->GetFld("DID").SetLong(21);
    detail_->GetFld("QTY").SetLong(7);
    detail_->NewRec();  // takes MASTER_ID 2 from its master row (option 3)
    EXPECT_EQ(Masters(), (Lines{"1|Anni", "2|Bela", "3|Cili", "4|Dora"}));
    EXPECT_EQ(Details(), kDetails);

    // A write failing in the middle: nothing of the edit is written, and it
    // stays open under its lock, to commit again or cancel; the master's
    // key is its own again.
    master_->SetKey("NAME");
    qordb_admin_inject("_NewRec@20", 10006, 1);
    EXPECT_TRUE(ThrowsCode([&] { view_.CommitEdit(); }, 10006));
    EXPECT_EQ(master_->GetKey(), "NAME");
    EXPECT_TRUE(view_.IsEditing());
    EXPECT_EQ(Masters(), (Lines{"1|Anni", "2|Bela", "3|Cili", "4|Dora"}));
    EXPECT_EQ(Details(), kDetails);
    EXPECT_EQ(ClerkRenames(2, "Clerk"), "10024");

    EXPECT_TRUE(view_.CommitEdit());
    EXPECT_FALSE(view_.IsEditing());
    EXPECT_FALSE(master_->IsDeferred());
    EXPECT_EQ(master_->GetOptionSet(), (OptionSet{5}));
    EXPECT_EQ(Masters(), (Lines{"1|Anni", "2|Beata", "3|Cili", "4|Dora"}));
    EXPECT_EQ(Details(), (Lines{"11|1|3", "12|1|4", "13|1|5", "21|2|7", "31|3|1", "41|4|2"}));
    EXPECT_EQ(ClerkRenames(2, "Clerk"), "");
    EXPECT_EQ(Masters()[1], "2|Clerk");
    EXPECT_TRUE(ThrowsCode([&] { view_.CommitEdit(); }, 2012, StrVector("ORDERS")));
    EXPECT_TRUE(view_.CancelEdit());
}

TEST_F(ViewEditTest, ACommitInTheCallersTransactionLeavesItToTheCaller) {
    ASSERT_TRUE(master_->GoToRow(1, RecStoreTab::kChildrenFirst));  // Bela
    std::string holder;
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "failing commit" : "commit");
        const Lines before = Masters();
        ASSERT_TRUE(Map().BeginTransaction("OUTER", true));
        RecTable caller(Map().GetDbDescRef("ORDERS"), "MASTER");
        caller.GetFld("ID").SetLong(4);
        ASSERT_TRUE(caller.FindRecByKey("ID"));
        caller.GetFld("NAME").SetString(fails ? "Dorka" : "Dori");
        ASSERT_TRUE(caller.ModRec(true));
        ASSERT_TRUE(view_.BeginEdit(-1, holder, RecView::MakeClearOnFailSet()));
        master_->GetFld("NAME").SetString("Beata");
        ASSERT_TRUE(master_->ModRec(true));
        if (fails) {
            qordb_admin_inject("_ModRec@20", 10006, 1);
            EXPECT_TRUE(ThrowsCode([&] { view_.CommitEdit(); }, 10006));
            EXPECT_FALSE(view_.CancelEdit());
        } else {
            EXPECT_TRUE(view_.CommitEdit());
        }
        // Neither committed nor rolled back the caller's transaction.
        EXPECT_FALSE(Map().BeginTransaction("OTHER", false));
        EXPECT_EQ(Masters(), before);
        // The caller commits its own write, which the failure left alone, or
        // rolls back both.
        Map().EndTransaction(fails);
        EXPECT_EQ(Masters(), fails ? (Lines{"1|Anna", "2|Bela", "3|Cili", "4|Dorka"}) : before);
    }
}

TEST_F(ViewEditTest, ACancelledEditLeavesTheDatabaseAsItWas) {
    ASSERT_TRUE(master_->GoToRow(2, RecStoreTab::kChildrenFirst));  // Cili with detail 31
    std::string holder;
    ASSERT_TRUE(view_.BeginEdit(3, holder, RecView::MakeClearOnFailSet()));
    // One edit at a time.
    EXPECT_TRUE(ThrowsCode([&] { view_.BeginEdit(-1, holder, {}); }, 2012));
    EXPECT_TRUE(view_.IsEditing());
    // The master's row was read again, with the rows below it.
    ASSERT_TRUE(detail_->GoToRow(0, RecStoreTab::kChildrenFirst));
    master_->GetFld("NAME").SetString("Cecil");
    ASSERT_TRUE(master_->ModRec(true));
    ASSERT_TRUE(detail_->DelRec(true));
    EXPECT_EQ(detail_->GetRowCount(), 0);
    EXPECT_EQ(ClerkRenames(3, "Clerk"), "10024");

    EXPECT_FALSE(view_.CancelEdit());
    EXPECT_FALSE(view_.IsEditing());
    EXPECT_FALSE(master_->IsDeferred());
    EXPECT_FALSE(detail_->IsDeferred());
    EXPECT_EQ(Value(view_, "MASTER", "NAME"), "Cili");
    EXPECT_EQ(detail_->GetRowCount(), 1);
    EXPECT_EQ(Masters(), kMasters);
    EXPECT_EQ(Details(), kDetails);
    EXPECT_EQ(ClerkLocks(3), "");
    EXPECT_TRUE(view_.CancelEdit());

    // Without a lock another connection may write the row meanwhile.
    ASSERT_TRUE(view_.BeginEdit(-1, holder, {}));
    EXPECT_EQ(ClerkRenames(3, "Clerk"), "");
    EXPECT_TRUE(view_.CommitEdit());
    EXPECT_EQ(Masters()[2], "3|Clerk");
}

TEST_F(ViewEditTest, ARefusedOrFailedBeginLeavesNothingBehind) {
    // Another connection holds the row.
    RecTable held = ClerkAt(1);
    std::string holder;
    ASSERT_TRUE(held.LockRecord(1, holder));
    ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
    EXPECT_FALSE(view_.BeginEdit(1, holder, RecView::MakeClearOnFailSet()));
    EXPECT_EQ(holder, "CLERK");
    EXPECT_FALSE(view_.IsEditing());
    EXPECT_FALSE(master_->IsDeferred());
    EXPECT_EQ(master_->GetOptionSet(), (OptionSet{5}));
    ASSERT_TRUE(held.UnlockRecord(1));

    // An error after the lock (the master holds a change of its own edit):
    // unlocked again, the sets back, no edit, the master's own edit as it was.
    master_->SetDeferred(true);
    master_->GetFld("NAME").SetString("Ann");
    ASSERT_TRUE(master_->ModRec(true));
    EXPECT_TRUE(ThrowsCode([&] { view_.BeginEdit(1, holder, {0}); }, 2014));
    EXPECT_FALSE(view_.IsEditing());
    EXPECT_TRUE(master_->IsDeferred());
    EXPECT_EQ(master_->GetChangeLog().GetEntries().size(), 1u);
    EXPECT_EQ(master_->GetOptionSet(), (OptionSet{5}));
    EXPECT_EQ(ClerkLocks(1), "");
    master_->EndEdit(false);
    master_->SetDeferred(false);

    // Refused by the re-read (the details hold a change of their own edit):
    // the master writes at once again, the details' edit as it was.
    detail_->SetDeferred(true);
    detail_->GetFld("QTY").SetLong(8);
    ASSERT_TRUE(detail_->ModRec(true));
    EXPECT_TRUE(ThrowsCode([&] { view_.BeginEdit(1, holder, {0}); }, 2014));
    EXPECT_FALSE(view_.IsEditing());
    EXPECT_FALSE(master_->IsDeferred());
    EXPECT_TRUE(detail_->IsDeferred());
    EXPECT_EQ(detail_->GetChangeLog().GetEntries().size(), 1u);
    EXPECT_EQ(ClerkLocks(1), "");
    detail_->EndEdit(false);
    detail_->SetDeferred(false);
    EXPECT_EQ(Details(), kDetails);

    // No current row, no unique key.
    ASSERT_TRUE(master_->GoToRow(-1, RecStoreTab::kChildrenNone));
    EXPECT_TRUE(ThrowsCode([&] { view_.BeginEdit(1, holder, {}); }, 10002,
                           StrVector("ORDERS") << "MASTER"));
    RecView nokey(Map(), "nokey");
    nokey.AddTable("", "ORDERS", "NOKEY", "", "", "", "");
    ASSERT_TRUE(nokey.FindList("", RecStoreTab::kChildrenFirst));
    EXPECT_TRUE(
        ThrowsCode([&] { nokey.BeginEdit(1, holder, {}); }, 10028, StrVector("NOKEY") << "NOKEY"));
    // Option 0 needs the unique key to write: refused before anything is
    // written, the edit stays open.
    // (Without a unique key the row is not found again: false, the edit open.)
    EXPECT_FALSE(nokey.BeginEdit(-1, holder, {0}));
    ASSERT_TRUE(nokey.IsEditing());
    nokey.GetMaster().GetFld("TEXT").SetString("uno");
    ASSERT_TRUE(nokey.GetMaster().ModRec(true));
    EXPECT_TRUE(ThrowsCode([&] { nokey.CommitEdit(); }, 10028, StrVector("NOKEY") << "NOKEY"));
    EXPECT_TRUE(nokey.IsEditing());
    EXPECT_EQ(Rows(R"(SELECT TEXT FROM "ORDERS.NOKEY" ORDER BY CODE)"), (Lines{"one", "two"}));
    EXPECT_FALSE(nokey.CancelEdit());
}

TEST_F(ViewEditTest, AViewClosedWhileItsEditChangedTheKeyReleasesTheLock) {
    ASSERT_TRUE(master_->GoToRow(1, RecStoreTab::kChildrenFirst));  // Bela, no details
    std::string holder;
    ASSERT_TRUE(view_.BeginEdit(1, holder, RecView::MakeClearOnFailSet()));
    master_->GetFld("ID").SetLong(5);
    ASSERT_TRUE(master_->ModRec(true));
    EXPECT_EQ(ClerkRenames(2, "Clerk"), "10024");
    view_.Close();
    EXPECT_EQ(ClerkLocks(2), "");
    EXPECT_EQ(Masters(), kMasters);
}

TEST_F(ViewEditTest, ACommitThatChangedTheKeyReleasesTheLock) {
    ASSERT_TRUE(master_->GoToRow(1, RecStoreTab::kChildrenFirst));  // Bela, no details
    std::string holder;
    // Without option 0 the write reaches the locked record as it stands.
    ASSERT_TRUE(view_.BeginEdit(1, holder, {2, 3}));
    master_->GetFld("ID").SetLong(5);
    ASSERT_TRUE(master_->ModRec(true));
    EXPECT_TRUE(view_.CommitEdit());
    EXPECT_EQ(Masters(), (Lines{"1|Anna", "3|Cili", "4|Dora", "5|Bela"}));
    EXPECT_EQ(ClerkLocks(5), "");
}

TEST_F(ViewEditTest, ACommitByTheUniqueKeyGivesAChangedKeyToTheRecordItWasReadFrom) {
    std::string holder;
    // Bela's key onto Dora's: refused, and Dora's record stays hers.
    ASSERT_TRUE(master_->GoToRow(1, RecStoreTab::kChildrenFirst));  // Bela, no details
    ASSERT_TRUE(view_.BeginEdit(1, holder, RecView::MakeClearOnFailSet()));
    master_->GetFld("ID").SetLong(4);
    ASSERT_TRUE(master_->ModRec(true));
    EXPECT_TRUE(ThrowsCode([&] { view_.CommitEdit(); }, 10005));
    EXPECT_TRUE(view_.IsEditing());
    EXPECT_EQ(Masters(), kMasters);
    EXPECT_FALSE(view_.CancelEdit());

    // Keys changed to free values at both levels, and a row whose key was
    // changed then deleted.
    ASSERT_TRUE(master_->GoToRow(1, RecStoreTab::kChildrenFirst));
    ASSERT_TRUE(view_.BeginEdit(1, holder, RecView::MakeClearOnFailSet()));
    master_->GetFld("ID").SetLong(5);
    ASSERT_TRUE(master_->ModRec(true));
    ASSERT_TRUE(master_->GoToRow(3, RecStoreTab::kChildrenFirst));  // Dora, detail 41
    detail_->GetFld("DID").SetLong(45);
    ASSERT_TRUE(detail_->ModRec(true));
    ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));  // Anna, details 11-13
    detail_->GetFld("DID").SetLong(14);
    ASSERT_TRUE(detail_->ModRec(true));
    ASSERT_TRUE(detail_->DelRec(true));
    EXPECT_TRUE(view_.CommitEdit());
    EXPECT_EQ(Masters(), (Lines{"1|Anna", "3|Cili", "4|Dora", "5|Bela"}));
    EXPECT_EQ(Details(), (Lines{"12|1|4", "13|1|5", "31|3|1", "45|4|2"}));
    EXPECT_EQ(ClerkLocks(5), "");
}

TEST_F(ViewEditTest, WithoutOption0EachRowIsWrittenOverTheRecordItWasReadFrom) {
    std::string holder;
    const OptionSet options = {1, 2, 3};
    // Reading Anna's row again leaves the database on her record.
    ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
    ASSERT_TRUE(view_.BeginEdit(-1, holder, options));
    // Cili's details read again in the edit: rows the edit's start did not have.
    ASSERT_TRUE(master_->GoToRow(2, RecStoreTab::kChildrenFirst));  // Cili, detail 31
    ASSERT_TRUE(detail_->RefreshRow(true));
    ASSERT_TRUE(master_->GoToRow(1, RecStoreTab::kChildrenFirst));  // Bela, no details
    master_->GetFld("ID").SetLong(9);
    master_->GetFld("NAME").SetString("Beata");
    ASSERT_TRUE(master_->ModRec(true));
    ASSERT_TRUE(master_->GoToRow(2, RecStoreTab::kChildrenFirst));
    master_->GetFld("NAME").SetString("Cecil");
    ASSERT_TRUE(master_->ModRec(true));
    detail_->GetFld("DID").SetLong(35);
    detail_->GetFld("QTY").SetLong(6);
    ASSERT_TRUE(detail_->ModRec(true));
    EXPECT_TRUE(view_.CommitEdit());
    EXPECT_EQ(Masters(), (Lines{"1|Anna", "3|Cecil", "4|Dora", "9|Beata"}));
    EXPECT_EQ(Details(), (Lines{"11|1|3", "12|1|4", "13|1|5", "35|3|6", "41|4|2"}));

    // A key another record holds: refused, nothing written.
    ASSERT_TRUE(master_->GoToRow(0, RecStoreTab::kChildrenFirst));
    ASSERT_TRUE(view_.BeginEdit(-1, holder, options));
    master_->GetFld("NAME").SetString("Anni");  // written first
    ASSERT_TRUE(master_->ModRec(true));
    ASSERT_TRUE(master_->GoToRow(1, RecStoreTab::kChildrenFirst));  // Beata
    master_->GetFld("ID").SetLong(3);
    ASSERT_TRUE(master_->ModRec(true));
    EXPECT_TRUE(ThrowsCode([&] { view_.CommitEdit(); }, 10005));
    EXPECT_EQ(Masters(), (Lines{"1|Anna", "3|Cecil", "4|Dora", "9|Beata"}));
    EXPECT_FALSE(view_.CancelEdit());

    // Without a unique key no record can be told from another.
    RecView nokey(Map(), "nokey");
    nokey.AddTable("", "ORDERS", "NOKEY", "", "", "", "");
    ASSERT_TRUE(nokey.FindList("", RecStoreTab::kChildrenFirst));
    nokey.BeginEdit(-1, holder, options);
    ASSERT_TRUE(nokey.GetMaster().GoToRow(1, RecStoreTab::kChildrenFirst));
    nokey.GetMaster().GetFld("TEXT").SetString("dos");
    ASSERT_TRUE(nokey.GetMaster().ModRec(true));
    EXPECT_TRUE(ThrowsCode([&] { nokey.CommitEdit(); }, 10028, StrVector("NOKEY")));
    EXPECT_EQ(Rows(R"(SELECT CODE, TEXT FROM "ORDERS.NOKEY" ORDER BY CODE)"),
              (Lines{"1|one", "2|two"}));
    EXPECT_FALSE(nokey.CancelEdit());
}

TEST_F(ViewEditTest, ClosingAViewOrItsCopyLeavesTheLockToTheView) {
    ASSERT_TRUE(master_->GoToRow(3, RecStoreTab::kChildrenFirst));  // Dora
    std::string holder;
    ASSERT_TRUE(view_.BeginEdit(2, holder, RecView::MakeClearOnFailSet()));
    {
        // A copy holds no lock: its end does not release the view's.
        RecView copy(view_);
        EXPECT_FALSE(copy.IsEditing());
    }
    EXPECT_EQ(ClerkRenames(4, "Clerk"), "10024");
    view_.Close();
    EXPECT_EQ(ClerkRenames(4, "Clerk"), "");
    EXPECT_FALSE(view_.IsEditing());
    EXPECT_TRUE(view_.CancelEdit());
    EXPECT_EQ(Masters()[3], "4|Clerk");
}

}  // namespace
}  // namespace qortest
