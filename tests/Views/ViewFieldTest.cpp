// Field access over a view's whole tree: the alias index, the tree's field
// names, detached fields, link values and row filters.
#include "GenModules/QorCliStl/DbDescError.h"
#include "TestSupport.h"
#include "ViewService.h"

namespace qortest {
namespace {

class ViewFieldTest : public ViewServiceTest {
  protected:
    // MASTER and DETAIL, DETAIL linked on its compound key BYKIND (MASTER_ID, KIND).
    void BuildByKind(RecView& view) {
        view.Open(Map(), "kinds");
        view.AddTable("", "ORDERS", "MASTER", "", "", "", "")
            .AddTable("", "ORDERS", "DETAIL", "MASTER_ID", "MASTER", "ID", "BYKIND");
    }
    // Every master loaded, the walk started again.
    Lines Load(RecView& view) {
        EXPECT_TRUE(view.GetMaster().FindList("", RecStoreTab::kChildrenFirst));
        view.ResetRows();
        return JoinRows(view, {"MASTER.ID", "DETAIL.DID"});
    }
};

TEST_F(ViewFieldTest, FindsFieldsByAliasOverTheWholeTree) {
    RecView view;
    BuildOrders(view);
    EXPECT_EQ(&view.GetField("NAME"), &view.GetTable("MASTER").GetFld("NAME"));
    EXPECT_EQ(&view.GetField("NOTE"), &view.GetTable("SUB").GetFld("NOTE"));
    EXPECT_TRUE(ThrowsCode([&] { view.GetField("name"); }, 2003, StrVector("ORDERS") << "name"));
    Lines numbered;
    for (uint32_t i = 0; i < 11; ++i)
        numbered.push_back(view.GetFieldAt(i).GetTableName() + "." + view.GetFieldAt(i).GetName());
    EXPECT_EQ(numbered, (Lines{"MASTER.AMOUNT", "MASTER.ID", "MASTER.NAME", "MASTER.PRICE",
                               "DETAIL.DID", "DETAIL.KIND", "DETAIL.MASTER_ID", "DETAIL.QTY",
                               "SUB.DETAIL_ID", "SUB.NOTE", "SUB.SID"}));
    EXPECT_TRUE(ThrowsCode([&] { view.GetFieldAt(11); }, 2003, StrVector("ORDERS") << "11"));
    EXPECT_EQ(view.GetFieldCount(), 11);

    // A detached field joins the index.
    view.AddField("detail", "CALC", 'l', 4, 0);
    EXPECT_EQ(&view.GetField("CALC"), &view.GetTable("DETAIL").GetFld("CALC"));
    EXPECT_TRUE(ThrowsCode([&] { view.AddField("DETAIL", "BAD", 'x', 4, 0); }, 2006));
    EXPECT_TRUE(ThrowsCode([&] { view.AddField("NOPE", "X", 'l', 4, 0); }, 2002,
                           StrVector("ORDERS") << "NOPE"));

    // A child view whose fields ID and MASTER_ID other tables have: two
    // tables cannot be indexed under one alias, at every try, until one of
    // them is known by another name.
    RecView notes(Map(), "notes");
    notes.AddTable("", "NOTES", "NOTE", "", "", "", "");
    ASSERT_TRUE(view.AddChildView(notes, "MASTER_ID", "MASTER", "ID", "", "N", true));
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_TRUE(ThrowsCode([&] { view.GetField("NAME"); }, 2017,
                               StrVector("MASTER") << "NNOTE"
                                                   << "ID"));
    RecStoreTab& note = view.GetChildView("N").GetMaster();
    ASSERT_TRUE(note.RenameField("NOTE_ID", "ID"));
    EXPECT_TRUE(ThrowsCode([&] { view.GetField("NAME"); }, 2017,
                           StrVector("DETAIL") << "NNOTE"
                                               << "MASTER_ID"));
    ASSERT_TRUE(note.RenameField("NOTE_MASTER", "MASTER_ID"));
    EXPECT_EQ(&view.GetField("NOTE_ID"), &note.GetFld("NOTE_ID"));
    EXPECT_EQ(&view.GetField("ID"), &view.GetTable("MASTER").GetFld("ID"));
    // The child view's fields are numbered but not counted or named.
    EXPECT_EQ(view.GetFieldAt(12).GetTableName(), "NOTE");
    EXPECT_EQ(view.GetFieldCount(), 12);
    StrVector names;
    view.GetFldNames(names);
    EXPECT_EQ(names.size(), 12u);  // the detached field included
    EXPECT_EQ(names.front(), "ID");

    // A child view closed on its own leaves the view's index and table list.
    EXPECT_EQ(view.GetTableAt(3).GetName(), "NNOTE");
    view.GetChildView("N").Close();
    EXPECT_TRUE(ThrowsCode([&] { view.GetField("NOTE_ID"); }, 2003));
    EXPECT_TRUE(ThrowsCode([&] { view.GetTableAt(3); }, 2002));
    EXPECT_EQ(&view.GetField("ID"), &view.GetTable("MASTER").GetFld("ID"));
}

TEST_F(ViewFieldTest, FieldCollectionsRestartTheWalk) {
    RecView view;
    BuildOrders(view);
    ASSERT_TRUE(view.GetMaster().FindList("", RecStoreTab::kChildrenFirst));
    ASSERT_TRUE(view.NextRow());
    ASSERT_TRUE(view.NextRow());
    EXPECT_EQ(Value(view, "SUB", "SID"), "112");
    QoVector<DbdFieldEntry> entries;
    view.GetFldEntries(entries);
    EXPECT_EQ(entries.size(), 12u);  // with the compound key BYKIND
    ASSERT_TRUE(view.NextRow());
    EXPECT_EQ(Value(view, "SUB", "SID"), "111");
}

TEST_F(ViewFieldTest, LinkValuesAndRowFiltersChooseTheDetailRows) {
    RecView view;
    BuildByKind(view);
    // A link value fills the second member of the link key.
    view.SetLinkValue("DETAIL", "kind", "xyz");
    EXPECT_EQ(Load(view), (Lines{"1/13", "2/0", "3/0", "4/0"}));
    view.ClearAllLinkValues();
    view.SetLinkValue("DETAIL", "KIND", "q");
    EXPECT_EQ(Load(view), (Lines{"1/0", "2/0", "3/0", "4/41"}));
    view.RemoveLinkValue("DETAIL", "KIND");
    view.ClearLinkValues("DETAIL");

    // A row filter keeps the records that match it without regard to case.
    RecView orders(Map(), "orders");
    orders.AddTable("", "ORDERS", "MASTER", "", "", "", "")
        .AddTable("", "ORDERS", "DETAIL", "MASTER_ID", "MASTER", "ID", "");
    orders.SetRowFilter("DETAIL", {{"KIND", "ABC"}});
    EXPECT_EQ(Load(orders), (Lines{"1/11", "1/12", "2/0", "3/31", "4/0"}));
    orders.SetFilterValue("DETAIL", "KIND", "Q");
    orders.SetFilterValue("DETAIL", "QTY", "2");
    EXPECT_EQ(orders.GetRowFilter("DETAIL"), (TextPairs{{"KIND", "Q"}, {"QTY", "2"}}));
    EXPECT_EQ(orders.GetFilterValue("DETAIL", "KIND"), "Q");
    EXPECT_EQ(orders.GetFilterValue("DETAIL", "DID"), "");
    EXPECT_EQ(Load(orders), (Lines{"1/0", "2/0", "3/0", "4/41"}));
    orders.RemoveFilterValue("DETAIL", "KIND");
    EXPECT_EQ(orders.GetRowFilter("DETAIL"), (TextPairs{{"QTY", "2"}}));
    orders.ClearRowFilter("DETAIL");
    EXPECT_EQ(Load(orders).size(), 6u);

    EXPECT_TRUE(orders.IsLinkField("DETAIL", "MASTER_ID", true));
    EXPECT_TRUE(orders.IsLinkField("DETAIL", "ID", true));
    EXPECT_FALSE(orders.IsLinkField("DETAIL", "KIND", true));
    EXPECT_FALSE(orders.IsLinkField("MASTER", "ID", false));
    // The alias test asks the named table.
    EXPECT_TRUE(orders.HasFieldAlias("DETAIL", "KIND"));
    EXPECT_FALSE(orders.HasFieldAlias("DETAIL", "NAME"));
    EXPECT_FALSE(orders.HasFieldAlias("NOPE", "ID"));
}

TEST_F(ViewFieldTest, WithoutAMasterEveryCallIsRefused) {
    RecView empty(Map(), "empty");
    StrVector names;
    QoVector<DbdFieldEntry> entries;
    const std::vector<std::pair<int32_t, std::function<void()>>> calls = {
        {2011, [&] { empty.GetField("ID"); }},
        {2011, [&] { empty.GetFieldAt(0); }},
        {2011, [&] { empty.ClearAllLinkValues(); }},
        {2011, [&] { empty.SetLinkValue("MASTER", "ID", "1"); }},
        {2011, [&] { empty.IsLinkField("MASTER", "ID", true); }},
        {2011, [&] { empty.SetRowFilter("MASTER", {}); }},
        {2008, [&] { empty.GetFldNames(names); }},
        {2008, [&] { empty.GetFldEntries(entries); }},
        {2008, [&] { empty.GetFieldCount(); }},
        {2008, [&] { empty.AddField("MASTER", "X", 'l', 4, 0); }},
    };
    for (const auto& [code, call] : calls)
        EXPECT_TRUE(ThrowsCode(call, code, StrVector("EMPTY")));
    EXPECT_FALSE(empty.HasFieldAlias("MASTER", "ID"));
}

}  // namespace
}  // namespace qortest
