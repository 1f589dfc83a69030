// Stored tables against the fixture service: the tree of tables, loading
// master and detail rows (one query per parent row, or one for all), link
// keys and values, row filters and the walk over row combinations.
#include <functional>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecStoreTabLinkKey.h"
#include "StoredService.h"
#include "StoredTree.h"
#include "TestSupport.h"

using qortest::Column;
using qortest::StoredTree;
using qortest::ThrowsCode;
using qortest::Value;
using qortest::Walk;

namespace {

using Strings = std::vector<std::string>;

class StoredTableLoadTest : public qortest::StoredServiceTest {};

TEST_F(StoredTableLoadTest, ATreeOfThreeLevelsLoadsAndWalksItsCombinations) {
    StoredTree t(Orders());
    ASSERT_TRUE(t.LoadAll());
    EXPECT_EQ(Column(*t.master, "ID"), "1,2,3,4");
    EXPECT_EQ(Value(*t.master, "NAME"), "Anna");
    EXPECT_EQ(Column(*t.detail, "DID"), "11,12,13");
    EXPECT_EQ(Value(*t.detail, "DID"), "11");
    EXPECT_EQ(Column(*t.sub, "SID"), "111,112");

    ASSERT_TRUE(t.master->GoToRow(2, 0));
    EXPECT_EQ(Column(*t.detail, "DID"), "31");
    EXPECT_EQ(Value(*t.sub, "NOTE"), "u1");
    // A master row without detail rows: the details have no row list.
    ASSERT_TRUE(t.master->GoToRow(1, 0));
    EXPECT_EQ(t.detail->GetRowCount(), 0);
    EXPECT_EQ(Value(*t.detail, "DID"), "0");
    EXPECT_EQ(t.sub->GetRowCount(), 0);

    const std::vector<std::pair<RecStoreTab*, std::string>> columns = {
        {t.master.get(), "ID"}, {t.detail, "DID"}, {t.sub, "SID"}};
    // A row without a row below it comes once, with that table cleared ...
    EXPECT_EQ(Walk(*t.master, columns), (Strings{"1/11/111", "1/11/112", "1/12/121", "1/13/0",
                                                 "2/0/0", "3/31/311", "4/41/0"}));
    // ... unless option 4 skips it.
    t.master->SetTableMapTree({4, 5});
    EXPECT_EQ(Walk(*t.master, columns), (Strings{"1/11/111", "1/11/112", "1/12/121", "3/31/311"}));
    EXPECT_TRUE(t.master->IsGrouped());
}

TEST_F(StoredTableLoadTest, TheChildWithTheGreatestNameTurnsFastestAndTheLastOneDecidesOption4) {
    // Two detail tables under the masters, each on a description of its own
    // (so that each keeps its own record), the second with lines below it.
    struct Case {
        const char* what;
        const char* firstKind;  // row filters: "" keeps every row
        const char* secondKind;
        OptionSet options;
        Strings rows;  // master/first/second/line
    };
    const std::vector<Case> cases = {
        {"every row",
         "",
         "",
         {5},
         {"1/11/11/111", "1/11/11/112", "1/11/12/121", "1/11/13/0", "1/12/11/111", "1/12/11/112",
          "1/12/12/121", "1/12/13/0", "1/13/11/111", "1/13/11/112", "1/13/12/121", "1/13/13/0",
          "2/0/0/0", "3/31/31/311", "4/41/41/0"}},
        {"filtered",
         "q",
         "abc",
         {5},
         {"1/0/11/111", "1/0/11/112", "1/0/12/121", "2/0/0/0", "3/0/31/311", "4/41/0/0"}},
        // The second (last) table alone decides which master rows option 4 skips.
        {"filtered, inner join",
         "q",
         "abc",
         {4, 5},
         {"1/0/11/111", "1/0/11/112", "1/0/12/121", "3/0/31/311"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DbDesc firstDb(Orders());
        DbDesc secondDb(Orders());
        RecStoreTab master(nullptr, Orders(), "MASTER", "MASTER");
        auto* first = new RecStoreTab(&master, firstDb, "DETAIL", "FIRST");
        first->AddLink("ID", "MASTER_ID", "MASTER_ID");
        auto* second = new RecStoreTab(&master, secondDb, "DETAIL", "SECOND");
        second->AddLink("ID", "MASTER_ID", "MASTER_ID");
        auto* lines = new RecStoreTab(second, secondDb, "SUB", "LINES");
        lines->AddLink("DID", "DETAIL_ID", "DETAIL_ID");
        if (*c.firstKind) {
            first->SetFilterValue("KIND", c.firstKind);
            second->SetFilterValue("KIND", c.secondKind);
        }
        ASSERT_TRUE(master.FindList("", 0));
        master.SetTableMapTree(c.options);
        EXPECT_EQ(Walk(master, {{&master, "ID"}, {first, "DID"}, {second, "DID"}, {lines, "SID"}}),
                  c.rows);
    }
}

TEST_F(StoredTableLoadTest, ReloadingAGroupLoadsItsParentRowsRowsOnceAndUnfiltered) {
    for (const bool grouped : {true, false}) {
        SCOPED_TRACE(grouped ? "grouped" : "not grouped");
        StoredTree t(Orders(), false);
        t.detail->SetFilterValue("KIND", "abc");
        ASSERT_TRUE(t.LoadAll());
        EXPECT_EQ(Column(*t.detail, "DID"), "11,12");
        t.detail->SetGrouped(grouped);
        t.detail->ReloadGroup(t.master->GetCurrentRowId());  // Anna's
        t.detail->SetGrouped(true);
        EXPECT_EQ(Column(*t.detail, "DID"), "11,12,13");
        EXPECT_EQ(t.detail->GetLiveRows().GetRowCount(), 4);  // and Cili's 31
    }
    // The rows of the parent row the key names, wherever the parent stands.
    StoredTree t(Orders());
    ASSERT_TRUE(t.LoadAll());
    ASSERT_TRUE(t.master->GoToRow(2, 0));  // Cili
    const int32_t cili = t.master->GetCurrentRowId();
    ASSERT_TRUE(t.master->GoToRow(0, 0));
    t.detail->ReloadGroup(cili);
    ASSERT_TRUE(t.master->GoToRow(2, 0));
    EXPECT_EQ(Column(*t.detail, "DID"), "31");
    EXPECT_EQ(Column(*t.sub, "SID"), "311");
}

// A detail reads the rows of its group again whether it shows them grouped
// or all at once, after another connection changed one of them.
TEST_F(StoredTableLoadTest, ADetailReadsItsGroupAgainGroupedOrNot) {
    RecTable other(service_.Connect().GetDbDescMap().GetDbDescRef("ORDERS"), "DETAIL");
    int32_t qty = 7;
    for (const bool grouped : {true, false}) {
        SCOPED_TRACE(grouped ? "grouped" : "not grouped");
        StoredTree t(Orders());
        ASSERT_TRUE(t.LoadAll());  // on Anna, her details 11, 12 and 13
        t.detail->SetGrouped(grouped);
        other.GetFld("DID").SetLong(12);
        ASSERT_TRUE(other.FindRecByKey("DID"));
        other.GetFld("QTY").SetLong(++qty);
        ASSERT_TRUE(other.ModRec(true));
        EXPECT_TRUE(t.detail->RefreshRow(true));
        t.detail->SetGrouped(true);
        EXPECT_EQ(Column(*t.detail, "QTY"), "3," + std::to_string(qty) + ",5");
    }
}

TEST_F(StoredTableLoadTest, RowsLeavingMemoryTakeTheRowsBelowThemAtEveryLevel) {
    struct Case {
        const char* what;
        std::function<bool(StoredTree&)> act;
        const char* lines;  // every line stored afterwards
    };
    const std::vector<Case> cases = {
        {"the details read again", [](StoredTree& t) { return t.detail->RefreshRow(true); },
         "311,111,112,121"},
        {"the master read again", [](StoredTree& t) { return t.master->RefreshRow(true); },
         "311,111,112,121"},
        {"the details cleared", [](StoredTree& t) { return t.detail->ClearRows(); }, "311"},
        {"a detail dropped", [](StoredTree& t) { return t.detail->DropRow(0); }, "121,311"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoredTree t(Orders());
        ASSERT_TRUE(t.LoadAll());  // on Anna, her details 11, 12 and 13
        // The lines walked as one list: a line left under a detail no
        // longer stored would show there.
        t.sub->SetGrouped(false);
        ASSERT_TRUE(c.act(t));
        EXPECT_EQ(Column(*t.sub, "SID"), c.lines);
    }
}

// Each table's stored rows as "id@group key=field" in their flat order, then
// where it stands: [index in use, group key, the record's field].
std::string Stored(const std::vector<std::pair<RecStoreTab*, std::string>>& tables) {
    std::string out;
    for (const auto& [table, field] : tables) {
        out += table->GetName() + ":";
        const ImageField column(*table, field);
        for (const StoredRow* row : table->GetLiveRows().Rows())
            out += " " + std::to_string(row->id) + "@" + std::to_string(row->groupKey) + "=" +
                   column.Text(row->data);
        out += " [" + std::to_string(table->GetRowIndex()) + "," +
               std::to_string(table->GetGroupKey()) + "," + Value(*table, field) + "]\n";
    }
    return out;
}

// A read that fails part-way leaves every table as it was, and none of the
// rows it read meanwhile: a row never stays without the rows below it, so
// its deletion is refused as before and the file keeps no row under a
// missing parent. The tree: masters, details, their lines and, below every
// detail and read before the lines, the whole of EXTRA (no link, so read by
// an export of its own: the lowest level fails after the levels above it
// were read again).
TEST_F(StoredTableLoadTest, AReadThatFailsPartWayLeavesEveryLevelAsItWas) {
    using Read = std::function<void(StoredTree&)>;
    struct Case {
        const char* what;
        const char* failing;  // the export whose next call fails
        Read read;
        bool lowest = false;  // failing below the details: detail 31 is deleted, else Cili
        bool edit = true;     // in an edit before its first change; else directly
    };
    const std::vector<Case> cases = {
        {"the master's row read again", "_FindRec@20",
         [](StoredTree& t) { t.master->RefreshRow(true); }},
        {"the details read again", "_FindList@28",
         [](StoredTree& t) { t.detail->RefreshRow(true); }},
        {"the master's row read again, the details failing", "_FindList@28",
         [](StoredTree& t) { t.master->RefreshRow(true); }},
        {"the master's row read again, the lowest level failing", "_GetAllRec@20",
         [](StoredTree& t) { t.master->RefreshRow(true); }, true},
        {"the details' group reloaded, the lowest level failing", "_GetAllRec@20",
         [](StoredTree& t) { t.detail->ReloadGroup(t.master->GetCurrentRowId()); }, true},
        {"the tree below the master loaded again", "_FindList@28",
         [](StoredTree& t) { t.master->CascadeLoad(); }},
        {"the master's record found again, the rows below failing", "_FindList@28",
         [](StoredTree& t) { t.master->FindRecByKey("ID"); }},
        {"the details loaded on their own", "_FindList@28",
         [](StoredTree& t) { t.detail->LoadChildRows(); }, false, false},
        {"the details loaded on their own in one query", "_FindListOr@28",
         [](StoredTree& t) { t.detail->LoadChildRowsBulk(); }, false, false},
    };
    const auto file = [&] {
        return Sql(R"(SELECT m.ID || '/' || COALESCE(d.DID, 0) || '/' || COALESCE(s.SID, 0)
            FROM "ORDERS.MASTER" m LEFT JOIN "ORDERS.DETAIL" d ON d.MASTER_ID = m.ID
            LEFT JOIN "ORDERS.SUB" s ON s.DETAIL_ID = d.DID ORDER BY m.ID, d.DID, s.SID)");
    };
    const auto orphans = [&] {
        return Sql(R"(SELECT 'detail ' || DID FROM "ORDERS.DETAIL" WHERE MASTER_ID NOT IN
            (SELECT ID FROM "ORDERS.MASTER") UNION ALL SELECT 'line ' || SID FROM "ORDERS.SUB"
            WHERE DETAIL_ID NOT IN (SELECT DID FROM "ORDERS.DETAIL"))");
    };
    const Strings held = file();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoredTree t(Orders());
        RecStoreTab* extra = new RecStoreTab(t.detail, Orders(), "EXTRA", "EXTRA");
        ASSERT_TRUE(t.LoadAll());
        ASSERT_TRUE(t.master->GoToRow(2, 0));  // Cili, detail 31, line 311
        if (c.edit)
            t.master->SetDeferred(true);
        const auto stored = [&] {
            return Stored(
                {{t.master.get(), "ID"}, {t.detail, "DID"}, {t.sub, "SID"}, {extra, "MID"}});
        };
        const std::string before = stored();
        ASSERT_EQ(qordb_admin_inject(c.failing, 10038, 1), 0);
        EXPECT_EQ(qortest::ThrownCode([&] { c.read(t); }), 10038);
        qordb_admin_inject(c.failing, 1, 0);
        EXPECT_EQ(stored(), before);
        ASSERT_TRUE(t.master->GoToRow(2, 0));
        EXPECT_FALSE((c.lowest ? t.detail : t.master.get())->DelRec(false));
        if (c.edit) {
            EXPECT_TRUE(t.master->Commit());
            t.master->SetDeferred(false);
        }
        EXPECT_EQ(orphans(), Strings());
        EXPECT_EQ(file(), held);
    }
}

TEST_F(StoredTableLoadTest, QueriesStoreTheirResultAndPositionTheTree) {
    StoredTree t(Orders());
    // Code 5: no table of the tree has a current row.
    ASSERT_TRUE(t.LoadAll(RecStoreTab::kChildrenNone));
    EXPECT_EQ(t.master->GetRowCount(), 4);
    EXPECT_EQ(t.master->GetRowIndex(), -1);
    EXPECT_EQ(Value(*t.master, "ID"), "0");
    EXPECT_EQ(t.detail->GetRowIndex(), -1);

    t.master->GetFld("AMOUNT").SetLong(10);
    ASSERT_TRUE(t.master->FindList("AMOUNT", 0));
    EXPECT_EQ(Column(*t.master, "ID"), "2,4");
    EXPECT_EQ(Value(*t.master, "ID"), "2");
    // Appending adds after what is stored, all under one group.
    t.master->GetFld("AMOUNT").SetLong(9);
    ASSERT_TRUE(t.master->FindListAppend("AMOUNT"));
    EXPECT_EQ(Column(*t.master, "ID"), "2,4,1");
    EXPECT_EQ(t.master->GetLiveRows().FindGroup(-1)->rows.size(), 3u);
    EXPECT_EQ(t.master->GetLiveRows().Groups().size(), 1u);
    // Nothing found: the stored rows stay.
    t.master->GetFld("AMOUNT").SetLong(77);
    EXPECT_FALSE(t.master->FindList("AMOUNT", 0));
    EXPECT_EQ(Column(*t.master, "ID"), "2,4,1");

    // A move or a find keeps the one record, with the rows below it.
    ASSERT_TRUE(t.master->Move(DbDesc::kLast, 0));
    EXPECT_EQ(Column(*t.master, "ID"), "4");
    EXPECT_EQ(Column(*t.detail, "DID"), "41");
    t.master->GetFld("ID").SetLong(3);
    ASSERT_TRUE(t.master->FindRecByKey("ID", 0));
    EXPECT_EQ(Column(*t.master, "NAME"), "Cili");
    EXPECT_EQ(Column(*t.sub, "SID"), "311");
    t.master->GetFld("AMOUNT").SetLong(10);
    ASSERT_TRUE(t.master->FindRecByKey("AMOUNT", 0));
    EXPECT_EQ(Column(*t.master, "NAME"), "Bela");
    ASSERT_TRUE(t.master->FindRecNextNoLoad(0));
    EXPECT_EQ(Column(*t.master, "ID"), "4");
    EXPECT_EQ(Column(*t.detail, "DID"), "41");
    // Backwards in the key's order; at its first record nothing is found
    // and the rows stay.
    ASSERT_TRUE(t.master->FindRecPrevNoLoad(0));
    EXPECT_EQ(Column(*t.master, "ID"), "2");
    t.master->GetFld("AMOUNT").SetLong(-5);
    ASSERT_TRUE(t.master->FindRecByKey("AMOUNT", 0));
    EXPECT_FALSE(t.master->FindRecPrevNoLoad(0));
    EXPECT_EQ(Column(*t.master, "ID"), "3");
    EXPECT_EQ(Column(*t.detail, "DID"), "31");

    // Bookmarks and cursors store the record they reach.
    ASSERT_TRUE(t.master->Move(DbDesc::kFirst, 0));
    t.master->CreateBookmark("first");
    ASSERT_TRUE(t.master->Move(DbDesc::kLast, 0));
    ASSERT_TRUE(t.master->GoToBookmarkLoad("first", 0));  // first by AMOUNT, the key in use
    EXPECT_EQ(Column(*t.master, "NAME"), "Cili");
    EXPECT_EQ(Value(*t.master, "NAME"), "Cili");
    EXPECT_EQ(Column(*t.detail, "DID"), "31");
    t.master->CreateCursor("byName", "NAME");
    ASSERT_TRUE(t.master->CursorMove("byName", DbDesc::kLast, 0));
    EXPECT_EQ(Column(*t.master, "NAME"), "Dora");
    EXPECT_EQ(Value(*t.master, "ID"), "4");
    EXPECT_EQ(Column(*t.detail, "DID"), "41");

    // Detail tables are loaded, never queried themselves.
    EXPECT_TRUE(ThrowsCode([&] { t.detail->FindList("", 0); }, 2012, StrVector("DETAIL")));
    EXPECT_TRUE(ThrowsCode([&] { t.sub->Move(0); }, 2012, StrVector("SUB")));
}

// One detail table under one parent, loaded row by row and in one query.
struct LinkCase {
    const char* name;
    const char* parentTable;
    const char* childTable;
    std::function<void(RecStoreTab&)> link;
    const char* field;     // shown of the child's rows
    Strings perParentRow;  // the child's rows for each parent row, in order
};

TEST_F(StoredTableLoadTest, LinkKeysValuesAndFiltersGiveEachParentRowItsRows) {
    const std::vector<LinkCase> cases = {
        {"non-unique key",
         "MASTER",
         "DETAIL",
         [](RecStoreTab& c) { c.AddLink("ID", "MASTER_ID", "MASTER_ID"); },
         "DID",
         {"11,12,13", "", "31", "41"}},
        {"compound key with a link value",
         "MASTER",
         "DETAIL",
         [](RecStoreTab& c) {
             c.AddLink("ID", "MASTER_ID", "BYKIND");
             c.SetLinkValue("kind", "abc");
         },
         "DID",
         {"11", "", "31", ""}},
        {"row filter without regard to case",
         "MASTER",
         "DETAIL",
         [](RecStoreTab& c) {
             c.AddLink("ID", "MASTER_ID", "MASTER_ID");
             c.SetFilterValue("KIND", "abc");
         },
         "DID",
         {"11,12", "", "31", ""}},
        {"unique key",
         "MASTER",
         "EXTRA",
         [](RecStoreTab& c) { c.AddLink("ID", "MID", "MID"); },
         "INFO",
         {"e1", "", "e3", ""}},
        {"link values alone",
         "MASTER",
         "NOKEY",
         [](RecStoreTab& c) {
             c.SetLink({}, "CODE");
             c.SetLinkValue("CODE", "2");
         },
         "TEXT",
         {"two", "two", "two", "two"}},
        {"parent rows sharing a unique value",
         "DETAIL",
         "MASTER",
         [](RecStoreTab& c) { c.AddLink("MASTER_ID", "ID", "ID"); },
         "NAME",
         {"Anna", "Anna", "Anna", "Cili", "Dora"}},
        {"two link pairs, texts apart by case",
         "DETAIL",
         "DETAIL",
         [](RecStoreTab& c) {
             c.AddLink("MASTER_ID", "MASTER_ID", "BYKIND");
             c.AddLink("KIND", "KIND", "BYKIND");
         },
         "DID",
         {"11", "12", "13", "31", "41"}},
        {"a link value on a link field leaves it to the pair",
         "MASTER",
         "DETAIL",
         [](RecStoreTab& c) {
             c.AddLink("ID", "MASTER_ID", "MASTER_ID");
             c.SetLinkValue("MASTER_ID", "3");
         },
         "DID",
         {"11,12,13", "", "31", "41"}},
        {"parent rows sharing a non-unique value",
         "DETAIL",
         "DETAIL",
         [](RecStoreTab& c) { c.AddLink("MASTER_ID", "MASTER_ID", "MASTER_ID"); },
         "DID",
         {"11,12,13", "11,12,13", "11,12,13", "31", "41"}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The child works on a description of its own, so that a table
        // under itself keeps two record buffers.
        DbDesc childDb(Orders());
        RecStoreTab parent(nullptr, Orders(), c.parentTable, "PARENT");
        auto* child = new RecStoreTab(&parent, childDb, c.childTable, "CHILD");
        c.link(*child);
        const auto shown = [&] {
            Strings rows;
            for (int32_t i = 0; i < parent.GetRowCount(); ++i) {
                parent.GoToRow(i, 0);
                rows.push_back(Column(*child, c.field));
            }
            return rows;
        };
        ASSERT_TRUE(parent.FindList("", 0));
        EXPECT_EQ(shown(), c.perParentRow) << "one query per parent row";
        child->LoadChildRowsBulk();
        EXPECT_EQ(shown(), c.perParentRow) << "one query for all parent rows";
    }
}

TEST_F(StoredTableLoadTest, TheLinkKeyCacheFilesParentRowsByValueAsTheDatabaseComparesThem) {
    RecStoreTab detail(nullptr, Orders(), "DETAIL", "DETAIL");
    const LinkKeyLess number(detail, "QTY");
    const LinkKeyLess text(detail, "KIND");
    for (const auto& [less, more] : std::vector<std::pair<const char*, const char*>>{
             {"9", "10"}, {"12", "21"}, {"-12", "-3"}, {"-21", "-12"}, {"-1", "0"}}) {
        EXPECT_TRUE(number(less, more)) << less << " < " << more;
        EXPECT_FALSE(number(more, less)) << more << " < " << less;
    }
    EXPECT_FALSE(number("07", "7"));  // as numbers, one value
    EXPECT_FALSE(number("7", "07"));
    EXPECT_TRUE(text("10", "9"));
    EXPECT_TRUE(text("ABC", "abc"));  // two values, as in the database
    const LinkKeyMembersLess members(detail, StrVector("MASTER_ID") << "KIND");
    EXPECT_FALSE(members(StrVector("1") << "abc", StrVector("1") << "abc"));
    EXPECT_TRUE(members(StrVector("9") << "b", StrVector("10") << "a"));
    EXPECT_TRUE(members(StrVector("1") << "ABC", StrVector("1") << "abc"));

    const auto set = [&](int32_t master, const char* kind) {
        detail.GetFld("MASTER_ID").SetLong(master);
        detail.GetFld("KIND").SetString(kind);
    };
    LinkKeyCache cache(detail);
    EXPECT_FALSE(cache.Build("MASTER_ID", 0));
    EXPECT_FALSE(cache.IsCompound());
    const auto add = [&](int32_t id, int32_t master) {
        set(master, "");
        return cache.Add(id);
    };
    EXPECT_TRUE(add(100, 1));
    EXPECT_TRUE(add(101, 3));
    EXPECT_FALSE(add(102, 1));
    cache.Reset();
    // Each record of a value gets every parent row of it, in filing order.
    set(1, "");
    std::vector<int32_t> answers;
    for (int i = 0; i < 5; ++i)
        answers.push_back(cache.Lookup());
    EXPECT_EQ(answers, (std::vector<int32_t>{100, 102, -1, 100, 102}));
    cache.Reset();
    EXPECT_EQ(cache.Lookup(), 100);
    set(2, "");
    EXPECT_EQ(cache.Lookup(), -1);

    EXPECT_FALSE(cache.Build("BYKIND", 0));
    EXPECT_TRUE(cache.IsCompound());
    set(1, "abc");
    EXPECT_TRUE(cache.AddCompound(7));
    set(1, "ABC");
    EXPECT_TRUE(cache.AddCompound(8));
    EXPECT_EQ(cache.LookupCompound(), 8);
    EXPECT_EQ(cache.LookupCompound(), -1);

    EXPECT_TRUE(cache.Build("DID", 0));
    EXPECT_TRUE(cache.IsUnique());
    detail.GetFld("DID").SetLong(11);
    EXPECT_TRUE(cache.AddUnique(1));
    EXPECT_FALSE(cache.AddUnique(2));
    cache.LookupUnique(answers);
    EXPECT_EQ(answers, (std::vector<int32_t>{1, 2}));
    detail.GetFld("DID").SetLong(12);
    cache.LookupUnique(answers);
    EXPECT_TRUE(answers.empty());
}

TEST_F(StoredTableLoadTest, TheRegistryFindsRenamesAndForgetsTables) {
    DbDesc& db = Orders();
    RecStoreTab master(nullptr, db, "MASTER", "kMaster");
    EXPECT_EQ(master.GetName(), "KMASTER");
    EXPECT_STREQ(master.RecTable::GetName(), "MASTER");
    auto* detail = new RecStoreTab(&master, db, "DETAIL", "detail");
    new RecStoreTab(detail, db, "SUB", "SUB");
    // Qualified names are upper-cased: another "Detail" is a duplicate.
    EXPECT_TRUE(ThrowsCode([&] { new RecStoreTab(&master, db, "EXTRA", "Detail"); }, 2017,
                           StrVector("DETAIL")));

    EXPECT_EQ(master.FindTable("master", "k"), &master);   // prefix and name
    EXPECT_EQ(master.FindTable("kmaster", "k"), &master);  // the bare qualified name
    EXPECT_EQ(master.FindTable("MASTER", ""), nullptr);
    EXPECT_EQ(master.FindTable("sub", "k"), detail->FindTable("SUB", ""));
    int32_t count = 0;
    master.CountTables(count);
    EXPECT_EQ(count, 3);

    // A name given to Rename stays as given, so the upper-cased search misses it.
    detail->Rename("Lower");
    EXPECT_EQ(master.FindTable("lower", ""), nullptr);
    EXPECT_EQ(master.FindInTree("Lower"), detail);
    EXPECT_TRUE(ThrowsCode([&] { master.RemoveChild("DETAIL"); }, 2015, StrVector("DETAIL")));
    EXPECT_TRUE(ThrowsCode([&] { master.RenameChild("NONE", "X"); }, 2015, StrVector("NONE")));

    // A child destroyed by anyone leaves its parent's registry.
    delete detail;
    EXPECT_TRUE(master.GetChildren().empty());
    EXPECT_FALSE(master.IsLinkField("ID", false));

    // A child given another table's name by assignment is filed under it,
    // and leaves the registry under it; a name taken is refused, nothing changed.
    auto* first = new RecStoreTab(&master, db, "DETAIL", "FIRST");
    auto* second = new RecStoreTab(&master, db, "SUB", "SECOND");
    *first = RecStoreTab(nullptr, db, "DETAIL", "RENAMED");
    EXPECT_EQ(master.GetChildren().count("RENAMED"), 1u);
    EXPECT_TRUE(ThrowsCode([&] { *second = *first; }, 2017, StrVector("RENAMED")));
    EXPECT_EQ(second->GetName(), "SECOND");
    delete first;
    EXPECT_EQ(master.GetChildren().size(), 1u);

    // A table in sync mode belongs to someone else: its parent leaves it alive.
    auto synced = std::make_unique<RecStoreTab>(nullptr, db, "DETAIL", "SYNCED", true);
    {
        RecStoreTab parent(nullptr, db, "MASTER", "OWNER");
        synced->SetParent(&parent);
        EXPECT_EQ(parent.FindTable("SYNCED", ""), nullptr);
        int32_t all = 0;
        parent.CountTables(all);
        EXPECT_EQ(all, 2);
    }
    EXPECT_EQ(synced->GetParent(), nullptr);
}

TEST_F(StoredTableLoadTest, AParentFieldRenamedKeepsItsChildrenLinked) {
    StoredTree t(Orders());
    EXPECT_TRUE(t.master->RenameField("MASTER_KEY", "ID"));
    EXPECT_EQ(t.detail->GetLinkPairs(), (RecStoreTab::LinkPairs{{"MASTER_KEY", "MASTER_ID"}}));
    EXPECT_EQ(t.sub->GetLinkPairs(), (RecStoreTab::LinkPairs{{"DID", "DETAIL_ID"}}));
    ASSERT_TRUE(t.LoadAll());
    ASSERT_TRUE(t.master->GoToRow(2, 0));
    EXPECT_EQ(Column(*t.detail, "DID"), "31");
}

TEST_F(StoredTableLoadTest, ACloneHasTheSameRowsOnItsOwnDescriptions) {
    StoredTree t(Orders());
    ASSERT_TRUE(t.LoadAll());
    t.detail->SetFilterValue("KIND", "abc");
    QoMap<std::string, DbDesc> databases;
    databases.Add("ORDERS", Orders());
    RecStoreTab copy(nullptr, databases.Get("ORDERS"), "MASTER", "MASTER", true);
    copy.CopyFlds(*t.master);
    copy.CopyStore(*t.master);
    RecStoreTab::CloneTree(*t.master, copy, databases);

    RecStoreTab* detail = copy.FindTable("DETAIL", "");
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->GetLinkKey(), "MASTER_ID");
    EXPECT_TRUE(detail->GetRowFilter().empty());  // the filter is not copied
    EXPECT_EQ(Column(*detail, "DID"), "11,12,13");
    ASSERT_TRUE(copy.GoToRow(2, 0));
    EXPECT_EQ(Value(*copy.FindTable("SUB", ""), "SID"), "311");
    EXPECT_EQ(Value(*t.master, "ID"), "1");  // the original's records are its own

    QoMap<std::string, DbDesc> none;
    RecStoreTab other(nullptr, Orders(), "MASTER", "MASTER");
    EXPECT_TRUE(ThrowsCode([&] { RecStoreTab::CloneTree(*t.master, other, none); }, 8));
}

}  // namespace
