// The view tree against the fixture service: building, looking tables up,
// child views, copies, and the walk over row combinations.
#include "GenModules/QorCliStl/DbDescError.h"
#include "TestSupport.h"
#include "ViewService.h"

namespace qortest {
namespace {

class ViewTreeTest : public ViewServiceTest {
  protected:
    // The orders tree with every master loaded.
    void LoadOrders(RecView& view) {
        BuildOrders(view);
        ASSERT_TRUE(view.GetMaster().FindList("", RecStoreTab::kChildrenFirst));
    }
    // The notes of every master, in a view of their own.
    void LoadNotes(RecView& view) {
        view.Open(Map(), "notes");
        view.AddTable("", "NOTES", "NOTE", "", "", "", "");
        ASSERT_TRUE(view.GetMaster().FindList("", RecStoreTab::kChildrenFirst));
    }
};

const std::vector<std::string> kOrderColumns = {"MASTER.ID", "DETAIL.DID", "SUB.SID"};
// Masters 2 and 4 and detail 13 have no rows below them: their children show
// an empty record.
const Lines kOrderRows = {"1/11/111", "1/11/112", "1/12/121", "1/13/0",
                          "2/0/0",    "3/31/311", "4/41/0"};

TEST_F(ViewTreeTest, WalksEveryRowCombinationAndCountsThem) {
    RecView view;
    LoadOrders(view);
    EXPECT_EQ(view.CountRows(), 7);
    EXPECT_EQ(JoinRows(view, kOrderColumns), kOrderRows);
    // Finished: no restart until the rows are reset.
    EXPECT_FALSE(view.NextRow());
    view.ResetRows();
    ASSERT_TRUE(view.NextRow());
    ASSERT_TRUE(view.NextRow());
    // Counting leaves the walk where it stands.
    EXPECT_EQ(view.CountRows(), 7);
    EXPECT_EQ(Value(view, "SUB", "SID"), "112");
    EXPECT_EQ(JoinRows(view, kOrderColumns), Lines(kOrderRows.begin() + 2, kOrderRows.end()));

    // Option 4: parent rows without rows below are skipped.
    view.GetMaster().SetClearOnFailTree(RecStoreTab::kCodeInnerJoin);
    view.ResetRows();
    EXPECT_EQ(JoinRows(view, kOrderColumns),
              (Lines{"1/11/111", "1/11/112", "1/12/121", "3/31/311"}));
    EXPECT_EQ(view.CountRows(), 4);

    // A master alone: one combination per row.
    RecView masters(Map(), "masters");
    masters.AddTable("", "ORDERS", "MASTER", "", "", "", "");
    EXPECT_EQ(masters.CountRows(), 0);
    ASSERT_TRUE(masters.GetMaster().FindList("", RecStoreTab::kChildrenFirst));
    EXPECT_EQ(JoinRows(masters, {"MASTER.NAME"}), (Lines{"Anna", "Bela", "Cili", "Dora"}));
}

TEST_F(ViewTreeTest, FindsTablesByQualifiedName) {
    RecView view;
    BuildOrders(view);
    view.AddTable("LINES", "ORDERS", "SUB", "DETAIL_ID", "DETAIL", "DID", "");
    EXPECT_EQ(view.GetTableCount(), 4);
    Lines order;
    for (uint32_t i = 0; i < 4; ++i)
        order.push_back(view.GetTableAt(i).GetName());
    EXPECT_EQ(order, (Lines{"MASTER", "DETAIL", "LINES", "SUB"}));
    EXPECT_EQ(view.GetTableName("LINES", true), "SUB");
    EXPECT_EQ(view.GetTableName("lines", false), "");  // exact spelling
    EXPECT_EQ(&view.GetTable("lines"), &view.GetTableAt(2));
    EXPECT_TRUE(view.HasTable("Detail"));
    EXPECT_EQ(view.FindTable("NOTE"), nullptr);
    EXPECT_TRUE(view.IsMaster("MASTER"));
    EXPECT_FALSE(view.IsMaster("master"));
    EXPECT_EQ(view.GetMasterName(), "MASTER");
    // Form B on a database the view already has.
    view.AddTable("", "orders", "EXTRA", "MASTER", {{"ID", "MID"}}, "MID");
    EXPECT_EQ(view.GetTableAt(4).GetName(), "EXTRA");
    EXPECT_EQ(view.GetTable("EXTRA").GetLinkPairs(), (RecStoreTab::LinkPairs{{"ID", "MID"}}));
    EXPECT_EQ(view.GetDbNameByHandle(20), "ORDERS");
    EXPECT_EQ(view.GetDbNameByHandle(21), "");
}

TEST_F(ViewTreeTest, RefusesWhatItCannotBuildOrFind) {
    RecView view;
    BuildOrders(view);
    RecView empty(Map(), "empty");
    RecView unopened;
    const RecView::LinkPairs pair = {{"ID", "MID"}};
    struct Case {
        const char* what;
        std::function<void()> call;
        int32_t code;
        StrVector args;
    };
    const std::vector<Case> cases = {
        {"unknown table", [&] { view.GetTable("NOPE"); }, 2002, StrVector("ORDERS") << "NOPE"},
        {"second master", [&] { view.AddTable("X", "ORDERS", "EXTRA", "", "", "", ""); }, 2002,
         StrVector("ORDERS")},
        {"missing parent", [&] { view.AddTable("X", "ORDERS", "EXTRA", "MID", "NOPE", "ID", ""); },
         2002, StrVector("ORDERS") << "NOPE"},
        {"name taken", [&] { view.AddTable("", "ORDERS", "SUB", "SID", "MASTER", "ID", ""); }, 2002,
         StrVector("ORDERS") << "SUB"},
        {"unknown database",
         [&] { view.AddTable("X", "SHOP", "EXTRA", "MID", "MASTER", "ID", ""); }, 2000,
         StrVector("SHOP")},
        {"unknown table of a database",
         [&] { view.AddTable("X", "ORDERS", "NOPE", "MID", "MASTER", "ID", ""); }, 2002,
         StrVector("ORDERS") << "NOPE"},
        {"B without master", [&] { empty.AddTable("X", "ORDERS", "EXTRA", "MASTER", pair, "MID"); },
         2011, StrVector("EMPTY")},
        {"B without parent", [&] { view.AddTable("X", "ORDERS", "EXTRA", "", pair, "MID"); }, 2002,
         StrVector("ORDERS") << "X"},
        {"B without pairs", [&] { view.AddTable("X", "ORDERS", "EXTRA", "MASTER", {}, "MID"); },
         2003, StrVector("ORDERS") << "X"},
        {"B without key", [&] { view.AddTable("X", "ORDERS", "EXTRA", "MASTER", pair, ""); }, 10021,
         StrVector("ORDERS") << "X"},
        {"B with a database the view has no copy of",
         [&] { view.AddTable("X", "NOTES", "NOTE", "MASTER", pair, "MID"); },
         8,
         {}},
        {"index out of range", [&] { view.GetTableAt(3); }, 2002, StrVector("ORDERS") << "3"},
        {"unknown qualified name", [&] { view.GetTableName("NOPE", true); }, 2015,
         StrVector("ORDERS") << "NOPE"},
        {"no master to count", [&] { empty.GetTableCount(); }, 2011, StrVector("EMPTY")},
        {"no master to count rows", [&] { empty.CountRows(); }, 2011, StrVector("EMPTY")},
        {"no master to look in", [&] { empty.GetTable("MASTER"); }, 2011, StrVector("EMPTY")},
        {"no master to name", [&] { empty.SetPrefix("P"); }, 2011, StrVector("EMPTY")},
        {"no descriptor map", [&] { unopened.GetDbDesc("ORDERS"); }, 2000, StrVector("ORDERS")},
        {"no child view", [&] { view.GetChildView("k"); }, 2016, StrVector("k")},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.code == 8 ? ThrowsCode(c.call, c.code) : ThrowsCode(c.call, c.code, c.args))
            << c.what;
    // Nothing of it stayed.
    EXPECT_EQ(view.GetTableCount(), 3);
    EXPECT_EQ(view.GetDatabases().size(), 1u);
    EXPECT_FALSE(empty.NextRow());
    EXPECT_TRUE(ThrowsCode([&] { empty.FindTable("MASTER"); }, 2011));
}

TEST_F(ViewTreeTest, OpensOnceAndClosesToEmpty) {
    RecView view;
    EXPECT_FALSE(view.IsOpen());
    BuildOrders(view);
    EXPECT_TRUE(view.IsOpen());
    EXPECT_STREQ(view.GetName(), "ORDERS");
    EXPECT_FALSE(view.Open(Map(), "other"));
    EXPECT_STREQ(view.GetName(), "ORDERS");
    EXPECT_EQ(view.GetTableCount(), 3);
    view.Close();
    EXPECT_FALSE(view.IsOpen());
    EXPECT_STREQ(view.GetName(), "ORDERS");
    EXPECT_TRUE(view.GetDatabases().empty());
    EXPECT_TRUE(ThrowsCode([&] { view.GetMaster(); }, 2011));
    EXPECT_TRUE(view.Reopen(Map(), "again"));
    EXPECT_STREQ(view.GetName(), "AGAIN");
    view.AddTable("", "ORDERS", "MASTER", "", "", "", "");
    EXPECT_EQ(view.GetTableCount(), 1);
}

TEST_F(ViewTreeTest, ChildViewsHangUnderATableWithTheirKeyAsPrefix) {
    RecView view;
    LoadOrders(view);
    RecView notes;
    LoadNotes(notes);
    EXPECT_EQ(notes.GetDbNameByHandle(21), "NOTES");
    EXPECT_EQ(view.GetTableAt(2).GetName(), "SUB");  // the table list is made
    ASSERT_TRUE(view.AddChildView(notes, "MASTER_ID", "MASTER", "ID", "", "n", false));
    RecView& child = view.GetChildView("n");
    EXPECT_EQ(view.FindChildView("N"), &child);
    EXPECT_EQ(child.GetPrefix(), "N");
    EXPECT_EQ(child.GetMasterName(), "NNOTE");
    EXPECT_EQ(&child.GetTable("NOTE"), &child.GetMaster());
    EXPECT_EQ(child.GetMaster().GetParent(), &view.GetMaster());
    // The view counts and lists the child's tables but does not find them by name.
    EXPECT_EQ(view.GetTableCount(), 4);
    EXPECT_EQ(view.GetTableAt(3).GetName(), "NNOTE");
    EXPECT_FALSE(view.HasTable("NNOTE"));
    // The source view is not attached; its copy is.
    EXPECT_EQ(notes.GetMaster().GetParent(), nullptr);

    // The child's rows follow the master's row: loaded again they are the
    // notes of each master, one more wheel of the walk.
    ASSERT_TRUE(view.GetMaster().FindList("", RecStoreTab::kChildrenFirst));
    EXPECT_EQ(JoinRows(view, {"MASTER.ID", "DETAIL.DID", "SUB.SID", "NNOTE.TEXT"}),
              (Lines{"1/11/111/n1", "1/11/112/n1", "1/12/121/n1", "1/13/0/n1", "2/0/0/",
                     "3/31/311/n3", "3/31/311/n3b", "4/41/0/"}));

    // A key taken.
    EXPECT_FALSE(view.AddChildView(notes, "MASTER_ID", "MASTER", "ID", "", "N", false));
    EXPECT_TRUE(
        ThrowsCode([&] { view.AddChildView(notes, "MASTER_ID", "MASTER", "ID", "", "N", true); },
                   10005, StrVector("ORDERS") << "N"));
    // Form B: the key is upper-cased too, and the parent field is a field of
    // the parent table (DETAIL, not the master).
    ASSERT_TRUE(
        view.AddChildView(notes, "DETAIL", {{"MASTER_ID", "MASTER_ID"}}, "MASTER_ID", "m", true));
    EXPECT_EQ(view.GetChildView("m").GetMasterName(), "MNOTE");
    EXPECT_EQ(view.GetChildView("M").GetMaster().GetParent(), &view.GetTable("DETAIL"));
    EXPECT_TRUE(ThrowsCode(
        [&] {
            view.AddChildView(notes, "DETAIL", {{"MASTER_ID", "MASTER_ID"}}, "K", "M", true);
        },
        10005, StrVector("M")));

    RecView none(Map(), "none");
    const std::vector<std::pair<const char*, std::function<void()>>> refused = {
        {"child without master",
         [&] { view.AddChildView(none, "MASTER_ID", "MASTER", "ID", "", "X", false); }},
        {"child field unknown",
         [&] { view.AddChildView(notes, "NOPE", "MASTER", "ID", "", "X", false); }},
        {"parent field unknown",
         [&] { view.AddChildView(notes, "MASTER_ID", "MASTER", "NOPE", "", "X", false); }},
        {"parent missing",
         [&] { view.AddChildView(notes, "MASTER_ID", "NOPE", "ID", "", "X", false); }},
        {"B parent field unknown",
         [&] {
             view.AddChildView(notes, "MASTER", {{"MASTER_ID", "MASTER_ID"}}, "K", "X", false);
         }},
        {"B two pairs",
         [&] {
             view.AddChildView(notes, "MASTER", {{"ID", "MASTER_ID"}, {"ID", "ID"}}, "K", "X",
                               false);
         }},
    };
    const std::vector<std::pair<int32_t, StrVector>> expected = {
        {2016, StrVector()},
        {2003, StrVector("ORDERS") << "NOTE"
                                   << "NOPE"},
        {2003, StrVector("ORDERS") << "MASTER"
                                   << "NOPE"},
        {2002, StrVector("ORDERS") << "NOPE"},
        {2003, StrVector("ORDERS") << "MASTER_ID"},
        {10021, StrVector("ORDERS")},
    };
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_TRUE(ThrowsCode(refused[i].second, expected[i].first, expected[i].second))
            << refused[i].first;
    EXPECT_EQ(view.FindChildView("X"), nullptr);
    EXPECT_EQ(view.GetTableCount(), 5);
}

TEST_F(ViewTreeTest, ATableTakingAnotherTablesContentStaysWithItsOwner) {
    RecView view;
    LoadOrders(view);
    RecView notes;
    LoadNotes(notes);
    ASSERT_TRUE(view.AddChildView(notes, "MASTER_ID", "MASTER", "ID", "", "N", true));
    RecView details(Map(), "details");
    details.AddTable("", "ORDERS", "DETAIL", "", "", "", "");
    ASSERT_TRUE(details.FindList("", RecStoreTab::kChildrenFirst));
    // The child view's master takes the content of a table of no view, and
    // the view's detail that of another view's master: each stays owned as
    // before (by the child view, by its parent), so the view still finds
    // its detail but not the child view's table, and closing the view ends
    // every table once.
    RecStoreTab loose(nullptr, Map().GetDbDescRef("NOTES"), "NOTE", "NNOTE");
    view.GetChildView("N").GetMaster() = loose;
    view.GetTable("DETAIL") = details.GetMaster();
    EXPECT_TRUE(view.GetChildView("N").GetMaster().GetSyncMode());
    EXPECT_FALSE(view.GetTable("DETAIL").GetSyncMode());
    EXPECT_TRUE(view.HasTable("DETAIL"));
    EXPECT_FALSE(view.HasTable("NNOTE"));
    view.Close();
    EXPECT_EQ(view.GetMasterName(), "");
}

TEST_F(ViewTreeTest, CopiesShareNothingWithTheirSource) {
    RecView view;
    LoadOrders(view);
    RecView notes;
    LoadNotes(notes);
    ASSERT_TRUE(view.AddChildView(notes, "MASTER_ID", "DETAIL", "MASTER_ID", "", "N", true));
    ASSERT_TRUE(view.GetMaster().FindList("", RecStoreTab::kChildrenFirst));
    const std::vector<std::string> columns = {"MASTER.ID", "DETAIL.DID", "SUB.SID", "NNOTE.ID"};
    const Lines rows = {"1/11/111/1", "1/11/112/1", "1/12/121/1", "1/13/0/1",
                        "2/0/0/0",    "3/31/311/2", "3/31/311/3", "4/41/0/0"};

    RecView copy(view);
    EXPECT_STREQ(copy.GetName(), "ORDERS");
    EXPECT_FALSE(copy.IsOpen());
    RecView& child = copy.GetChildView("N");
    EXPECT_EQ(child.GetMaster().GetParent(), &copy.GetTable("DETAIL"));
    EXPECT_NE(&copy.GetDbDesc("ORDERS"), &view.GetDbDesc("ORDERS"));
    EXPECT_NE(&child.GetDbDesc("NOTES"), &view.GetChildView("N").GetDbDesc("NOTES"));
    EXPECT_EQ(JoinRows(copy, columns), rows);
    // The copy's current records are its own.
    copy.GetTable("MASTER").GetFld("NAME").SetString("Zoe");
    EXPECT_EQ(Value(view, "MASTER", "NAME"), "Anna");
    EXPECT_EQ(JoinRows(view, columns), rows);

    // Assigned to itself, from its own child view, and from an empty view.
    RecView& same = copy;
    copy = same;
    copy.ResetRows();
    EXPECT_EQ(JoinRows(copy, columns), rows);
    copy = copy.GetChildView("N");
    EXPECT_STREQ(copy.GetName(), "NOTES");
    EXPECT_EQ(copy.GetMasterName(), "NNOTE");
    EXPECT_EQ(copy.GetMaster().GetParent(), nullptr);
    ASSERT_TRUE(copy.GetMaster().FindList("", RecStoreTab::kChildrenFirst));
    EXPECT_EQ(copy.CountRows(), 3);
    copy = RecView();
    EXPECT_STREQ(copy.GetName(), "");
    EXPECT_FALSE(copy.NextRow());
    EXPECT_TRUE(copy.GetDatabases().empty());
    EXPECT_TRUE(ThrowsCode([&] { copy.GetDbDesc("ORDERS"); }, 2000));
    // The source is as it was.
    EXPECT_EQ(view.GetTableCount(), 4);
}

}  // namespace
}  // namespace qortest
