// Stored tables against the fixture service: inserting, modifying and
// deleting rows directly and in deferred-write mode, commit and cancel, each
// checked against the service file read with plain SQL.
#include "GenModules/QorCliStl/DbDescError.h"
#include "StoredService.h"
#include "StoredTree.h"
#include "TestSupport.h"
#include "qordbcli/qordbcli_admin.h"

using qortest::Column;
using qortest::StoredTree;
using qortest::ThrowsCode;
using qortest::Value;

namespace {

using Strings = std::vector<std::string>;

class StoredTableEditTest : public qortest::StoredServiceTest {
  protected:
    void SetUp() override {
        StoredServiceTest::SetUp();
        tree = std::make_unique<StoredTree>(Orders(), false);
        ASSERT_TRUE(tree->LoadAll());
        master = tree->master.get();
        detail = tree->detail;
    }
    Strings Masters() const { return Sql(R"(SELECT ID, NAME FROM "ORDERS.MASTER" ORDER BY ID)"); }
    Strings Details() const {
        return Sql(R"(SELECT DID, MASTER_ID, KIND, QTY FROM "ORDERS.DETAIL" ORDER BY DID)");
    }
    // The edit a view opens: deferred writes, with the unique key as the
    // navigation key while writing (0), positions kept (2), link fields from
    // the parent row (3).
    void BeginEdit() {
        master->SetTableMapTree({0, 2, 3, 5});
        master->SetDeferred(true);
    }
    std::unique_ptr<StoredTree> tree;
    RecStoreTab* master = nullptr;
    RecStoreTab* detail = nullptr;
};

const Strings kMasters = {"1|Anna", "2|Bela", "3|Cili", "4|Dora"};
const Strings kDetails = {"11|1|abc|3", "12|1|ABC|4", "13|1|xyz|5", "31|3|abc|1", "41|4|q|2"};

TEST_F(StoredTableEditTest, DirectChangesGoToTheDatabaseAtOnce) {
    master->SetUniqueKey();  // modify and delete find their record by ID
    ASSERT_TRUE(master->GoToRow(1, 0));
    master->GetFld("NAME").SetString("Beata");
    EXPECT_TRUE(master->ModRec(true));
    EXPECT_EQ(Masters()[1], "2|Beata");
    EXPECT_EQ(Column(*master, "NAME"), "Anna,Beata,Cili,Dora");

    master->ClearRecord();
    master->GetFld("ID").SetLong(5);
    master->GetFld("NAME").SetString("Emil");
    master->NewRec();
    EXPECT_EQ(master->GetRowIndex(), 4);
    EXPECT_EQ(Masters().back(), "5|Emil");
    // A refused insert stores nothing.
    master->GetFld("ID").SetLong(5);
    EXPECT_TRUE(ThrowsCode([&] { master->NewRec(); }, 10005));
    EXPECT_EQ(master->GetRowCount(), 5);
    // The row keeps the record as the insert left it: here the id of a blob
    // written with it, in a number field.
    detail->SetClearOnFail(DbDesc::kOptionQueueBlobs);
    detail->ClearRecord();
    detail->GetFld("DID").SetLong(51);
    const std::string blob = "blob";
    ASSERT_TRUE(
        Orders().NewFieldBlob("DETAIL", "QTY", blob.data(), blob.data() + blob.size(), false));
    detail->NewRec();
    const Strings written = Sql(R"(SELECT QTY FROM "ORDERS.DETAIL" WHERE DID = 51)");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_NE(written[0], "0");
    EXPECT_EQ(Column(*detail, "QTY"), written[0]);
    detail->SetUniqueKey();
    ASSERT_TRUE(detail->DelRec(true));

    // Deleting the last row makes the new last one current.
    ASSERT_TRUE(master->GoToRow(4, 0));
    EXPECT_TRUE(master->DelRec(true));
    EXPECT_EQ(Masters(), (Strings{"1|Anna", "2|Beata", "3|Cili", "4|Dora"}));
    EXPECT_EQ(master->GetRowIndex(), 3);
    EXPECT_EQ(Value(*master, "NAME"), "Dora");
    EXPECT_EQ(Column(*detail, "DID"), "41");

    // A master row whose details show is not deleted.
    ASSERT_TRUE(master->GoToRow(0, 0));
    EXPECT_FALSE(master->DelRec(false));
    EXPECT_TRUE(ThrowsCode([&] { master->DelRec(true); }, 2012, StrVector("MASTER")));
    // Deleting a detail row: the next one takes its place, its children follow.
    detail->SetUniqueKey();
    ASSERT_TRUE(detail->GoToRow(1, 0));
    EXPECT_TRUE(detail->DelRec(true));
    EXPECT_EQ(Value(*detail, "DID"), "13");
    EXPECT_EQ(Details(), (Strings{"11|1|abc|3", "13|1|xyz|5", "31|3|abc|1", "41|4|q|2"}));
    // Without a current row.
    ASSERT_TRUE(detail->GoToRow(-1, 5));
    EXPECT_TRUE(ThrowsCode([&] { detail->DelRec(true); }, 10002, StrVector("DETAIL")));
    EXPECT_TRUE(ThrowsCode([&] { detail->ModRec(false); }, 2012, StrVector("DETAIL")));
}

TEST_F(StoredTableEditTest, DeferredChangesWaitForTheCommit) {
    BeginEdit();
    const std::string key = master->GetKey();
    ASSERT_TRUE(master->GoToRow(0, 0));  // Anna
    master->GetFld("NAME").SetString("Ann");
    ASSERT_TRUE(master->ModRec(true));
    master->GetFld("NAME").SetString("Anni");  // twice: one entry, the last data
    ASSERT_TRUE(master->ModRec(true));
    EXPECT_EQ(master->GetChangeLog().Find(0)->flags, RowChangeEntry::kModified);

    // A new detail row takes its link field from its master row, even when
    // the master stands elsewhere at the commit.
    detail->ClearRecord();
    detail->GetFld("DID").SetLong(14);
    detail->GetFld("KIND").SetString("new");
    detail->NewRec();
    EXPECT_EQ(Column(*detail, "DID"), "11,12,13,14");
    ASSERT_TRUE(detail->GoToRow(2, 0));  // 13
    ASSERT_TRUE(detail->DelRec(true));
    EXPECT_EQ(Column(*detail, "DID"), "11,12,14");
    EXPECT_EQ(Value(*detail, "DID"), "14");
    // Inserted and deleted in one edit: nothing to write.
    detail->ClearRecord();
    detail->GetFld("DID").SetLong(15);
    detail->NewRec();
    ASSERT_TRUE(detail->DelRec(true));

    ASSERT_TRUE(master->GoToRow(2, 0));  // Cili
    ASSERT_TRUE(detail->GoToRow(0, 0));
    detail->GetFld("QTY").SetLong(9);
    ASSERT_TRUE(detail->ModRec(true));
    // Modified and then deleted: deleted.
    ASSERT_TRUE(master->GoToRow(3, 0));  // Dora
    detail->GetFld("QTY").SetLong(8);
    ASSERT_TRUE(detail->ModRec(true));
    ASSERT_TRUE(detail->DelRec(true));
    EXPECT_EQ(Masters(), kMasters);
    EXPECT_EQ(Details(), kDetails);
    // No query while an edit is open.
    EXPECT_TRUE(ThrowsCode([&] { master->FindList("", 0); }, 2012, StrVector("MASTER")));
    EXPECT_TRUE(ThrowsCode([&] { detail->RefreshRow(true); }, 2014, StrVector("DETAIL")));

    ASSERT_TRUE(master->Commit());
    EXPECT_EQ(Masters(), (Strings{"1|Anni", "2|Bela", "3|Cili", "4|Dora"}));
    EXPECT_EQ(Details(), (Strings{"11|1|abc|3", "12|1|ABC|4", "14|1|new|0", "31|3|abc|9"}));
    EXPECT_TRUE(master->GetChangeLog().IsEmpty());
    EXPECT_TRUE(detail->GetChangeLog().IsEmpty());
    EXPECT_FALSE(master->IsSnapshotMade());
    EXPECT_EQ(master->GetKey(), key);
    EXPECT_EQ(Value(*master, "NAME"), "Dora");
    EXPECT_EQ(Value(*detail, "DID"), "0");
}

TEST_F(StoredTableEditTest, CancelRestoresTheRowsAndForgetsTheChanges) {
    BeginEdit();
    ASSERT_TRUE(master->GoToRow(0, 0));
    master->GetFld("NAME").SetString("Ann");
    ASSERT_TRUE(master->ModRec(true));
    ASSERT_TRUE(detail->GoToRow(0, 0));
    ASSERT_TRUE(detail->DelRec(true));
    detail->ClearRecord();
    detail->GetFld("DID").SetLong(16);
    detail->NewRec();
    EXPECT_EQ(Column(*detail, "DID"), "12,13,16");

    master->EndEdit(false);
    EXPECT_EQ(Column(*master, "NAME"), "Anna,Bela,Cili,Dora");
    EXPECT_EQ(Column(*detail, "DID"), "11,12,13");
    EXPECT_TRUE(master->GetChangeLog().IsEmpty());
    EXPECT_TRUE(detail->GetChangeLog().IsEmpty());
    // A commit after the cancel writes nothing.
    ASSERT_TRUE(master->Commit());
    EXPECT_EQ(Masters(), kMasters);
    EXPECT_EQ(Details(), kDetails);
    // Out of the edit, queries work again.
    master->SetDeferred(false);
    EXPECT_TRUE(master->FindList("", 0));
}

TEST_F(StoredTableEditTest, AFailureInTheMiddleOfACommitLeavesTheDatabaseAsItWas) {
    BeginEdit();
    const std::string key = master->GetKey();
    ASSERT_TRUE(master->GoToRow(0, 0));
    master->GetFld("NAME").SetString("Ann");
    ASSERT_TRUE(master->ModRec(true));
    detail->ClearRecord();
    detail->GetFld("DID").SetLong(17);
    detail->NewRec();
    ASSERT_TRUE(detail->GoToRow(0, 0));
    ASSERT_TRUE(detail->DelRec(true));

    // The modification and the insert are written, then the deletion fails.
    ASSERT_EQ(qordb_admin_inject("_DelRec@20", 10024, 1), 0);
    EXPECT_TRUE(ThrowsCode([&] { master->Commit(); }, 10024));
    EXPECT_EQ(Masters(), kMasters);
    EXPECT_EQ(Details(), kDetails);
    EXPECT_EQ(master->GetKey(), key);
    EXPECT_EQ(master->GetChangeLog().GetEntries().size(), 1u);
    EXPECT_EQ(detail->GetChangeLog().GetEntries().size(), 2u);
    EXPECT_TRUE(master->IsSnapshotMade());

    // Nothing was lost: the commit can be made again.
    ASSERT_TRUE(master->Commit());
    EXPECT_EQ(Masters()[0], "1|Ann");
    EXPECT_EQ(Details(),
              (Strings{"12|1|ABC|4", "13|1|xyz|5", "17|1||0", "31|3|abc|1", "41|4|q|2"}));
}

TEST_F(StoredTableEditTest, CommittingTheRowsBelowOneRowWritesThemUnderThatRow) {
    BeginEdit();
    ASSERT_TRUE(master->GoToRow(1, 0));  // Bela, no details
    const int32_t bela = master->GetCurrentRowId();
    ASSERT_TRUE(master->DelRec(true));  // Cili takes her place
    const int32_t cili = master->GetCurrentRowId();
    detail->ClearRecord();
    detail->GetFld("DID").SetLong(32);
    detail->NewRec();
    detail->SetKey("MASTER_ID");
    ASSERT_TRUE(master->GoToRow(2, 0));  // Dora on screen, her name being typed
    master->GetFld("NAME").SetString("Dorka");

    // A row id the table never had: nothing written.
    EXPECT_FALSE(master->CommitChildren(99));
    EXPECT_EQ(Details(), kDetails);
    // Bela, deleted in this edit, has nothing below her; her deletion
    // itself waits for the commit.
    EXPECT_TRUE(master->CommitChildren(bela));
    EXPECT_EQ(Masters(), kMasters);
    // Cili's new detail goes under Cili, not under the row on screen.
    EXPECT_TRUE(master->CommitChildren(cili));
    EXPECT_EQ(Details(), (Strings{"11|1|abc|3", "12|1|ABC|4", "13|1|xyz|5", "31|3|abc|1", "32|3||0",
                                  "41|4|q|2"}));
    EXPECT_TRUE(detail->GetChangeLog().IsEmpty());
    EXPECT_EQ(master->GetRowIndex(), 2);
    EXPECT_EQ(Value(*master, "NAME"), "Dorka");
    EXPECT_EQ(detail->GetKey(), "MASTER_ID");

    ASSERT_TRUE(master->GoToRow(2, 0));
    ASSERT_TRUE(master->Commit());
    EXPECT_EQ(Masters(), (Strings{"1|Anna", "3|Cili", "4|Dora"}));
}

TEST_F(StoredTableEditTest, GuardsOfTheEdit) {
    // Option 0 needs a unique key before anything is written.
    RecStoreTab plain(nullptr, Orders(), "NOKEY", "NOKEY");
    ASSERT_TRUE(plain.FindList("", 0));
    plain.SetOptionSet({0, 5});
    plain.SetDeferred(true);
    plain.GetFld("TEXT").SetString("changed");
    ASSERT_TRUE(plain.ModRec(true));
    EXPECT_TRUE(ThrowsCode([&] { plain.Commit(); }, 10028, StrVector("NOKEY")));
    EXPECT_EQ(Sql(R"(SELECT TEXT FROM "ORDERS.NOKEY")"), (Strings{"one", "two"}));

    // A detail table linked by its unique key is not changed under option 3.
    auto* extra = new RecStoreTab(master, Orders(), "EXTRA", "EXTRA");
    extra->AddLink("ID", "MID", "MID");
    ASSERT_TRUE(master->FindList("", 0));
    extra->SetClearOnFail(3);
    EXPECT_FALSE(extra->CanEditRows());
    EXPECT_FALSE(extra->ModRec(false));
    EXPECT_TRUE(ThrowsCode([&] { extra->DelRec(true); }, 2012, StrVector("EXTRA")));
    // Its rows do not stop the master's deletion; the details' do.
    EXPECT_TRUE(extra->LinkKeyIsUnique());
    EXPECT_TRUE(master->ChildrenBlockDelete());
    detail->SetGrouped(false);  // then it shows no rows of the master's
    EXPECT_FALSE(master->ChildrenBlockDelete());
    detail->SetGrouped(true);
    // A new detail row needs a master row, one that is stored.
    ASSERT_TRUE(master->GoToRow(-1, 5));
    EXPECT_TRUE(ThrowsCode([&] { detail->NewRec(); }, 2013, StrVector("DETAIL")));
    detail->FollowParentRow(99, 5);
    EXPECT_TRUE(ThrowsCode([&] { detail->NewRec(); }, 2013, StrVector("DETAIL")));
    EXPECT_EQ(detail->GetLiveRows().GetRowCount(), 5);
}

TEST_F(StoredTableEditTest, ANewRowTakesEachLinkFieldFromItsOwnParentField) {
    DbDesc childDb(Orders());
    auto* kinds = new RecStoreTab(master, childDb, "DETAIL", "KINDS");
    kinds->AddLink("ID", "MASTER_ID", "BYKIND");
    kinds->AddLink("NAME", "KIND", "BYKIND");
    // Constant values go into the other fields, but not into one whose name
    // the parent knows.
    ASSERT_TRUE(master->RenameField("DID", "AMOUNT"));
    kinds->SetLinkValue("DID", "99");
    kinds->SetLinkValue("QTY", "7");
    kinds->SetClearOnFail(RecStoreTab::kCodeLinkFields);
    ASSERT_TRUE(master->FindList("", 0));
    ASSERT_TRUE(master->GoToRow(1, 0));  // Bela
    kinds->ClearRecord();
    kinds->GetFld("DID").SetLong(21);
    kinds->NewRec();
    EXPECT_EQ(Sql(R"(SELECT DID, MASTER_ID, KIND, QTY FROM "ORDERS.DETAIL" WHERE DID = 21)"),
              (Strings{"21|2|Bela|7"}));
}

TEST_F(StoredTableEditTest, DroppingRowsFromMemoryKeepsTheCurrentRow) {
    tree = std::make_unique<StoredTree>(Orders());
    ASSERT_TRUE(tree->LoadAll());
    master = tree->master.get();
    ASSERT_TRUE(master->GoToRow(2, 0));  // Cili
    ASSERT_TRUE(master->DropRow(0));     // Anna, with her details and their lines
    EXPECT_EQ(Column(*master, "ID"), "2,3,4");
    EXPECT_EQ(master->GetRowIndex(), 1);
    EXPECT_EQ(Value(*master, "NAME"), "Cili");
    EXPECT_EQ(Column(*tree->detail, "DID"), "31");
    EXPECT_EQ(tree->detail->GetLiveRows().GetRowCount(), 2);
    EXPECT_EQ(tree->sub->GetLiveRows().GetRowCount(), 1);
    // Dropping the current row: the next takes its place.
    ASSERT_TRUE(master->DropRow(1));
    EXPECT_EQ(Value(*master, "NAME"), "Dora");
    EXPECT_EQ(Column(*tree->detail, "DID"), "41");
    EXPECT_FALSE(master->DropRow(5));
    EXPECT_EQ(master->DropMatchField("NAME", "bela", 0), 0);
    EXPECT_EQ(Masters(), kMasters);  // memory only
}

}  // namespace
