// What an edit of a view's tree lets the tables and the view do: every public
// call that replaces or drops stored rows, files rows under another row than
// the parent's, or ends the edit or its deferred writes below the master,
// tried with the edit begun and with a change logged at each of three
// levels, is refused without changing anything (and the change is committed
// after it), or loads the tree as the service file holds it; the list of
// those calls is checked against the public members the two headers declare.
#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <utility>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecStoreTabImage.h"
#include "TestSupport.h"
#include "ViewService.h"

namespace qortest {
namespace {

// What the edit lets a call do.
enum class Edit {
    Load,       // reads rows from the database: 2012 once a change is logged
    Refresh,    // re-reads them: 2014 once a change is logged
    LoadOne,    // stores rows of one table alone: 2012 during the edit
    Drop,       // drops rows without reading: 2014 during the edit
    EndBelow,   // ends the edit below its master: 2014 during the edit
    Direct,     // turns deferred writes off: 2014 once a change is logged
    NoParent,   // loads rows under a key no row of the parent has: 2012
    Elsewhere,  // files a new row under a row its table does not show: 2013
    EndsEdit,   // gives up the view's tables: the edit ends, nothing written
};

class ViewEditGuardTest : public ViewServiceTest {
  public:
    struct Call {
        const char* member;  // as the header declares it
        Edit edit;
        const char* tables;  // the tables it is called on ("M", "D", "S"), or "V": on the view
        std::function<void(ViewEditGuardTest&, RecStoreTab&)> run;
    };
    static const std::vector<Call>& Calls();

  protected:
    void SetUp() override {
        ViewServiceTest::SetUp();
        Build();
    }
    void Build() {
        view_.Close();
        BuildOrders(view_, "orders");
        ASSERT_TRUE(view_.FindList("", RecStoreTab::kChildrenFirst));
        view_.CreateBookmark("here");
        ASSERT_TRUE(view_.CreateCursor("byname", "NAME"));
    }
    RecStoreTab& Table(char level) {
        return level == 'M' ? view_.GetMaster() : view_.GetTable(level == 'D' ? "DETAIL" : "SUB");
    }
    // Anna, her detail 11 and its line 111 current.
    void StandOnFirstRows() {
        ASSERT_TRUE(view_.GetMaster().GoToRow(0, RecStoreTab::kChildrenFirst));
        ASSERT_EQ(Value(view_, "SUB", "SID"), "111");
    }
    // A change of the current row at a level, with a value of its own.
    void Change(char level, int value) {
        RecStoreTab& table = Table(level);
        if (level == 'M')
            table.GetFld("NAME").SetString("A" + std::to_string(value));
        else if (level == 'D')
            table.GetFld("QTY").SetLong(value);
        else
            table.GetFld("NOTE").SetString("n" + std::to_string(value));
        ASSERT_TRUE(table.ModRec(true));
    }
    std::string Written(char level) const {
        const char* sql = level == 'M'   ? R"(SELECT NAME FROM "ORDERS.MASTER" WHERE ID = 1)"
                          : level == 'D' ? R"(SELECT QTY FROM "ORDERS.DETAIL" WHERE DID = 11)"
                                         : R"(SELECT NOTE FROM "ORDERS.SUB" WHERE SID = 111)";
        const Lines rows = Rows(sql);
        return rows.empty() ? "" : rows[0];
    }
    static std::string Expected(char level, int value) {
        return (level == 'M' ? "A" : level == 'D' ? "" : "n") + std::to_string(value);
    }
    // Everything of the tables a call could change: rows, snapshots, logs,
    // positions, keys and record buffers.
    std::string State() {
        std::ostringstream out;
        for (uint32_t i = 0; i < static_cast<uint32_t>(view_.GetTableCount()); ++i) {
            RecStoreTab& table = view_.GetTableAt(i);
            StrVector names;
            table.GetFldNames(names);
            const auto image = [&](const char* data) {
                for (const std::string& name : names)
                    out << ImageField(table, name).Text(data) << ',';
            };
            out << table.GetName() << " key " << table.GetKey() << " group " << table.GetGroupKey()
                << " at " << table.GetRowIndex() << " grouped " << table.IsGrouped() << " deferred "
                << table.IsDeferred() << " snapshot " << table.IsSnapshotMade() << " parent "
                << (table.GetParent() ? table.GetParent()->GetName() : "-") << " children "
                << table.GetChildren().size() << "\nbuffer ";
            for (const std::string& name : names)
                out << table.GetFld(name).GetString() << ',';
            for (const RowStore* rows : {&table.GetLiveRows(), &table.GetSnapshotRows()}) {
                out << "\nrows";
                for (const StoredRow* row : rows->Rows()) {
                    out << ' ' << row->id << '@' << row->groupKey << ':';
                    image(row->data);
                }
            }
            out << "\nlog";
            for (const auto& [id, entry] : table.GetChangeLog().GetEntries()) {
                out << ' ' << id << '/' << int(entry->flags) << ':';
                image(entry->data.get());
            }
            out << '\n';
        }
        return out.str();
    }
    // The combinations the view shows and those of the service file, for
    // the masters the view holds (each once), with the values of the levels.
    Lines Shown() {
        view_.ResetRows();
        Lines shown = JoinRows(
            view_, {"MASTER.ID", "DETAIL.DID", "SUB.SID", "MASTER.NAME", "DETAIL.QTY", "SUB.NOTE"});
        std::sort(shown.begin(), shown.end());
        shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
        return shown;
    }
    Lines FileFor(const Lines& shown) const {
        std::set<std::string> masters;
        for (const std::string& line : shown)
            masters.insert(line.substr(0, line.find('/')));
        Lines file;
        for (const std::string& line : Rows(
                 R"(SELECT m.ID || '/' || COALESCE(d.DID, 0) || '/' || COALESCE(s.SID, 0) || '/' ||
                    m.NAME || '/' || COALESCE(d.QTY, 0) || '/' || COALESCE(s.NOTE, '')
                    FROM "ORDERS.MASTER" m LEFT JOIN "ORDERS.DETAIL" d ON d.MASTER_ID = m.ID
                    LEFT JOIN "ORDERS.SUB" s ON s.DETAIL_ID = d.DID)"))
            if (masters.count(line.substr(0, line.find('/'))) != 0)
                file.push_back(line);
        std::sort(file.begin(), file.end());
        return file;
    }

    RecView view_;
};

using T = ViewEditGuardTest;
using Tab = RecStoreTab;

// A copy of a table known by another name, for the calls that take one.
std::unique_ptr<RecStoreTab> Renamed(RecStoreTab& table) {
    auto copy = std::make_unique<RecStoreTab>(table);
    copy->Rename(table.GetName() + "2");
    return copy;
}

// The first field of a table (its unique key) and its current value.
std::pair<std::string, std::string> KeyOf(RecStoreTab& table) {
    const std::string key = table.GetUniqueKeyName();
    return {key, table.GetFld(key).GetString()};
}

const std::vector<T::Call>& T::Calls() {
    static const std::vector<Call> calls = {
        // Queries on the master, through the table and through the view.
        {"RecStoreTab::Move", Edit::Load, "M", [](T&, Tab& t) { t.Move(DbDesc::kFirst); }},
        {"RecStoreTab::MoveByKey", Edit::Load, "M",
         [](T&, Tab& t) { t.MoveByKey(DbDesc::kLast, "NAME"); }},
        {"RecStoreTab::FindRec", Edit::Load, "M", [](T&, Tab& t) { t.FindRec(); }},
        {"RecStoreTab::FindRecByKey", Edit::Load, "M", [](T&, Tab& t) { t.FindRecByKey("NAME"); }},
        {"RecStoreTab::FindRecNext", Edit::Load, "M", [](T&, Tab& t) { t.FindRecNext(); }},
        {"RecStoreTab::FindRecNextByKey", Edit::Load, "M",
         [](T&, Tab& t) { t.FindRecNextByKey("NAME"); }},
        {"RecStoreTab::FindRecPrev", Edit::Load, "M", [](T&, Tab& t) { t.FindRecPrev(); }},
        {"RecStoreTab::FindRecPrevByKey", Edit::Load, "M",
         [](T&, Tab& t) { t.FindRecPrevByKey("NAME"); }},
        {"RecStoreTab::FindRecNoLoad", Edit::Load, "M", [](T&, Tab& t) { t.FindRecNoLoad(); }},
        {"RecStoreTab::FindRecByKeyNoLoad", Edit::Load, "M",
         [](T&, Tab& t) { t.FindRecByKeyNoLoad("NAME"); }},
        {"RecStoreTab::FindRecNextNoLoad", Edit::Load, "M",
         [](T&, Tab& t) { t.FindRecNextNoLoad(); }},
        {"RecStoreTab::FindRecNextByKeyNoLoad", Edit::Load, "M",
         [](T&, Tab& t) { t.FindRecNextByKeyNoLoad("NAME"); }},
        {"RecStoreTab::FindRecPrevNoLoad", Edit::Load, "M",
         [](T&, Tab& t) { t.FindRecPrevNoLoad(); }},
        {"RecStoreTab::FindRecPrevByKeyNoLoad", Edit::Load, "M",
         [](T&, Tab& t) { t.FindRecPrevByKeyNoLoad("NAME"); }},
        {"RecStoreTab::FindList", Edit::Load, "M", [](T&, Tab& t) { t.FindList("", 0); }},
        {"RecStoreTab::FindListOr", Edit::Load, "M", [](T&, Tab& t) { t.FindListOr("ID", 0); }},
        {"RecStoreTab::FindGreater", Edit::Load, "M", [](T&, Tab& t) { t.FindGreater("ID", 0); }},
        {"RecStoreTab::FindLess", Edit::Load, "M", [](T&, Tab& t) { t.FindLess("AMOUNT", 0); }},
        {"RecStoreTab::FindBetween", Edit::Load, "M", [](T&, Tab& t) { t.FindBetween("ID", 0); }},
        {"RecStoreTab::FindBetweenIds", Edit::Load, "M",
         [](T&, Tab& t) { t.FindBetweenIds("ID", 0); }},
        {"RecStoreTab::FindListAppend", Edit::Load, "M", [](T&, Tab& t) { t.FindListAppend(""); }},
        {"RecStoreTab::FindListOrAppend", Edit::Load, "M",
         [](T&, Tab& t) { t.FindListOrAppend("ID"); }},
        {"RecStoreTab::FindGreaterAppend", Edit::Load, "M",
         [](T&, Tab& t) { t.FindGreaterAppend("ID"); }},
        {"RecStoreTab::FindLessAppend", Edit::Load, "M",
         [](T&, Tab& t) { t.FindLessAppend("AMOUNT"); }},
        {"RecStoreTab::FindBetweenAppend", Edit::Load, "M",
         [](T&, Tab& t) { t.FindBetweenAppend("ID"); }},
        {"RecStoreTab::FindBetweenIdsAppend", Edit::Load, "M",
         [](T&, Tab& t) { t.FindBetweenIdsAppend("ID"); }},
        {"RecStoreTab::GoToBookmarkLoad", Edit::Load, "M",
         [](T&, Tab& t) { t.GoToBookmarkLoad("here", 0); }},
        {"RecStoreTab::GoToBookmarkLoad2", Edit::Load, "M",
         [](T&, Tab& t) { t.GoToBookmarkLoad2("here", 0); }},
        {"RecStoreTab::CursorMove", Edit::Load, "M",
         [](T&, Tab& t) { t.CursorMove("byname", DbDesc::kFirst); }},
        {"RecView::Move", Edit::Load, "V", [](T& f, Tab&) { f.view_.Move(DbDesc::kFirst); }},
        {"RecView::MoveByKey", Edit::Load, "V",
         [](T& f, Tab&) { f.view_.MoveByKey(DbDesc::kLast, "NAME"); }},
        {"RecView::FindRec", Edit::Load, "V", [](T& f, Tab&) { f.view_.FindRec(); }},
        {"RecView::FindRecByKey", Edit::Load, "V",
         [](T& f, Tab&) { f.view_.FindRecByKey("NAME"); }},
        {"RecView::FindRecNext", Edit::Load, "V", [](T& f, Tab&) { f.view_.FindRecNext(); }},
        {"RecView::FindRecNextByKey", Edit::Load, "V",
         [](T& f, Tab&) { f.view_.FindRecNextByKey("NAME"); }},
        {"RecView::FindRecPrev", Edit::Load, "V", [](T& f, Tab&) { f.view_.FindRecPrev(); }},
        {"RecView::FindRecPrevByKey", Edit::Load, "V",
         [](T& f, Tab&) { f.view_.FindRecPrevByKey("NAME"); }},
        {"RecView::FindList", Edit::Load, "V", [](T& f, Tab&) { f.view_.FindList("", 0); }},
        {"RecView::FindListOr", Edit::Load, "V", [](T& f, Tab&) { f.view_.FindListOr("ID", 0); }},
        {"RecView::FindGreater", Edit::Load, "V",
         [](T& f, Tab&) { f.view_.FindGreater("ID", 0); }},
        {"RecView::FindLess", Edit::Load, "V", [](T& f, Tab&) { f.view_.FindLess("AMOUNT", 0); }},
        {"RecView::FindBetween", Edit::Load, "V",
         [](T& f, Tab&) { f.view_.FindBetween("ID", 0); }},
        {"RecView::FindBetweenIds", Edit::Load, "V",
         [](T& f, Tab&) { f.view_.FindBetweenIds("ID", 0); }},
        {"RecView::FindListAppend", Edit::Load, "V",
         [](T& f, Tab&) { f.view_.FindListAppend(""); }},
        {"RecView::FindListOrAppend", Edit::Load, "V",
         [](T& f, Tab&) { f.view_.FindListOrAppend("ID"); }},
        {"RecView::FindGreaterAppend", Edit::Load, "V",
         [](T& f, Tab&) { f.view_.FindGreaterAppend("ID"); }},
        {"RecView::FindBetweenAppend", Edit::Load, "V",
         [](T& f, Tab&) { f.view_.FindBetweenAppend("ID"); }},
        {"RecView::FindBetweenIdsAppend", Edit::Load, "V",
         [](T& f, Tab&) { f.view_.FindBetweenIdsAppend("ID"); }},
        {"RecView::GoToBookmark", Edit::Load, "V", [](T& f, Tab&) { f.view_.GoToBookmark("here"); }},
        {"RecView::GoToBookmark2", Edit::Load, "V",
         [](T& f, Tab&) { f.view_.GoToBookmark2("here"); }},
        {"RecView::CursorMove", Edit::Load, "V",
         [](T& f, Tab&) { f.view_.CursorMove("byname", DbDesc::kFirst); }},
        // Loads of a table and what lies below it.
        {"RecStoreTab::CascadeLoad", Edit::Load, "MDS", [](T&, Tab& t) { t.CascadeLoad(); }},
        {"RecStoreTab::ReloadGroup", Edit::Load, "MDS",
         [](T&, Tab& t) { t.ReloadGroup(t.GetGroupKey()); }},
        {"RecStoreTab::ReloadGroup", Edit::NoParent, "DS", [](T&, Tab& t) { t.ReloadGroup(-1); }},
        {"RecStoreTab::RefreshRow", Edit::Refresh, "MDS", [](T&, Tab& t) { t.RefreshRow(true); }},
        {"RecStoreTab::RereadCurrentRow", Edit::Refresh, "MDS",
         [](T&, Tab& t) { t.RereadCurrentRow(true); }},
        {"RecStoreTab::RefreshChildrenOf", Edit::Refresh, "MDS",
         [](T&, Tab& t) { t.RefreshChildrenOf(true, t.GetCurrentRowId()); }},
        // Loads of one table alone.
        {"RecStoreTab::LoadAll", Edit::LoadOne, "MDS", [](T&, Tab& t) { t.LoadAll(); }},
        {"RecStoreTab::LoadCurrent", Edit::LoadOne, "MDS", [](T&, Tab& t) { t.LoadCurrent(); }},
        {"RecStoreTab::LoadChildRows", Edit::LoadOne, "MDS",
         [](T&, Tab& t) { t.LoadChildRows(); }},
        {"RecStoreTab::LoadChildRowsBulk", Edit::LoadOne, "MDS",
         [](T&, Tab& t) { t.LoadChildRowsBulk(); }},
        // Rows or tables dropped without reading.
        {"RecStoreTab::ClearStore", Edit::Drop, "MDS", [](T&, Tab& t) { t.ClearStore(); }},
        {"RecStoreTab::ResetStores", Edit::Drop, "MDS", [](T&, Tab& t) { t.ResetStores(true); }},
        {"RecStoreTab::ResetStores", Edit::Drop, "MD", [](T&, Tab& t) { t.ResetStores(false); }},
        {"RecStoreTab::ClearStoreTree", Edit::Drop, "MDS", [](T&, Tab& t) { t.ClearStoreTree(); }},
        {"RecStoreTab::ClearRows", Edit::Drop, "MDS", [](T&, Tab& t) { t.ClearRows(); }},
        {"RecStoreTab::ClearRows", Edit::Drop, "DS",
         [](T&, Tab& t) {
             t.SetGrouped(false);
             const struct Regroup {
                 Tab& table;
                 ~Regroup() { table.SetGrouped(true); }
             } regroup{t};
             t.ClearRows();
         }},
        {"RecStoreTab::DropGroupRows", Edit::Drop, "MDS",
         [](T&, Tab& t) { t.DropGroupRows(t.GetGroupKey(), true, true); }},
        {"RecStoreTab::DropGroupRows", Edit::Drop, "MD",
         [](T&, Tab& t) { t.DropGroupRows(t.GetGroupKey(), false, true); }},
        {"RecStoreTab::DropChildRowsOf", Edit::Drop, "MD",
         [](T&, Tab& t) { t.DropChildRowsOf(t.GetCurrentRowId()); }},
        {"RecStoreTab::DropCurrentChildRows", Edit::Drop, "MD",
         [](T&, Tab& t) { t.DropCurrentChildRows(); }},
        {"RecStoreTab::DropRowTree", Edit::Drop, "MDS",
         [](T&, Tab& t) { t.DropRowTree(t.GetGroupKey()); }},
        {"RecStoreTab::DropRow", Edit::Drop, "MDS", [](T&, Tab& t) { t.DropRow(0); }},
        {"RecStoreTab::DropMatchField", Edit::Drop, "MDS",
         [](T&, Tab& t) {
             const auto [field, value] = KeyOf(t);
             t.DropMatchField(field, value, 0);
         }},
        {"RecStoreTab::DropAllMatchField", Edit::Drop, "MDS",
         [](T&, Tab& t) {
             const auto [field, value] = KeyOf(t);
             t.DropAllMatchField(field, value, 0);
         }},
        {"RecStoreTab::CopyStore", Edit::Drop, "MDS", [](T&, Tab& t) { t.CopyStore(*Renamed(t)); }},
        {"RecStoreTab::Assign", Edit::Drop, "MDS", [](T&, Tab& t) { t.Assign(*Renamed(t)); }},
        {"RecStoreTab::operator=", Edit::Drop, "D", [](T&, Tab& t) { t = *Renamed(t); }},
        {"RecStoreTab::DeleteChildren", Edit::Drop, "MD", [](T&, Tab& t) { t.DeleteChildren(); }},
        {"RecStoreTab::RemoveChild", Edit::Drop, "MD",
         [](T&, Tab& t) { t.RemoveChild(t.GetChildren().begin()->first); }},
        {"RecStoreTab::SetParent", Edit::Drop, "DS", [](T&, Tab& t) { t.SetParent(nullptr); }},
        {"RecView::ClearAllRows", Edit::Drop, "V", [](T& f, Tab&) { f.view_.ClearAllRows(); }},
        // The edit, or its deferred writes, ended below the table that opened it.
        {"RecStoreTab::EndEdit", Edit::EndBelow, "DS", [](T&, Tab& t) { t.EndEdit(false); }},
        {"RecStoreTab::SetDeferred", Edit::EndBelow, "DS",
         [](T&, Tab& t) { t.SetDeferred(false); }},
        {"RecStoreTab::SetDeferred", Edit::EndBelow, "DS",
         [](T&, Tab& t) { t.SetDeferred(true); }},
        {"RecStoreTab::SetDeferred", Edit::Direct, "M", [](T&, Tab& t) { t.SetDeferred(false); }},
        // A new row while the parent stands on another row than the one
        // whose group the table shows (and back on its row after).
        {"RecStoreTab::NewRec", Edit::Elsewhere, "DS",
         [](T&, Tab& t) {
             Tab& parent = *t.GetParent();
             const struct Back {
                 Tab& table;
                 int32_t at;
                 ~Back() { table.SetRowIndex(at); }
             } back{parent, parent.GetRowIndex()};
             ASSERT_TRUE(parent.SetRowIndex(back.at + 1));
             t.NewRec();
         }},
        // The view's tables given up.
        {"RecView::Close", Edit::EndsEdit, "V", [](T& f, Tab&) { f.view_.Close(); }},
        {"RecView::Reopen", Edit::EndsEdit, "V",
         [](T& f, Tab&) { f.view_.Reopen(f.Map(), "orders"); }},
        {"RecView::Assign", Edit::EndsEdit, "V",
         [](T& f, Tab&) {
             RecView other;
             f.BuildOrders(other, "other");
             f.view_.Assign(other);
         }},
        {"RecView::operator=", Edit::EndsEdit, "V", [](T& f, Tab&) { f.view_ = RecView(); }},
    };
    return calls;
}

// Members that leave every table's rows as they are: they read, navigate,
// sort, set links, filters, fields and options, add tables, or write what
// the edit logged (the edit's own calls, tried by the edit scripts).
// A constructor makes a table or view; a destructor ends one (a child table
// is detached first, with SetParent, which an edit refuses).
const std::set<std::string> kLeaveRows = {
    // RecStoreTab
    "RecStoreTab", "~RecStoreTab", "CloneTree", "GetName", "GetParent", "GetChildren",
    "GetSyncMode", "AddChild", "RenameChild", "Rename", "FindTable", "FindInTree", "CountTables",
    "SetLink", "AddLink", "GetLinkPairs", "GetLinkKey", "SetLinkValue", "RemoveLinkValue",
    "ClearLinkValues", "ClearLinkValuesWithChildren", "GetLinkValues", "IsLinkField",
    "RenameLinkField", "RenameField", "GetRowFilter", "SetRowFilter", "GetFilterValue",
    "SetFilterValue", "RemoveFilterValue", "ClearRowFilter", "ApplyLinkValues",
    "CopyLinkFieldsFromParent", "AddField", "ClearRecordTree", "CollectTables", "CollectTableNames",
    "CollectFldNames", "CollectFldEntries", "CountFlds", "AnyFldsBuilt", "SetFldsBuiltTree",
    "IndexAliases", "IndexAliasesTree", "GetAliasesTree", "ListAliasFields", "ListAliasFieldsTree",
    "SetGroupedTree", "SetClearOnFailTree", "ResetClearOnFailTree", "SetTableMapTree",
    "SaveTableMaps", "RestoreTableMaps", "SavePositions", "RestorePositions", "IsGrouped",
    "SetGrouped", "GetGroupKey", "GetCurrentList", "GetCurrentRow", "GetCurrentRowId",
    "GetRowIndex", "GetRowCount", "SetRowIndex", "GoToRow", "MoveRow", "NextStoredRow",
    "SyncChildren", "FollowParentRow", "IndexOfId", "IndexOfIdInGroup", "NextJoinedRow",
    "NextRowInGroup", "FindMatchField", "FindMatch", "GoToMatchField", "GoToMatch", "SortRows",
    "GetSortField", "Aggregate", "GoToKeyValues", "CanEditRows", "LinkKeyCoversUniqueKey",
    "LinkKeyIsUnique", "ChildrenBlockDelete", "IsDeferred", "IsSnapshotMade", "ApplyLogEntry",
    "GetLiveRows", "GetSnapshotRows", "GetChangeLog", "GetStoredRecordLength",
    // the edit's own: change or write what the edit logged (NewRec, EndEdit
    // and SetDeferred are tried above where they are refused)
    "ModRec", "DelRec", "Commit", "CommitGroup", "CommitChildren",
    // RecView (an open view answers Open with false, changing nothing)
    "RecView", "~RecView", "Open", "IsOpen", "GetPrefix", "SetPrefix", "GetDbDesc", "UseDbMap",
    "GetDatabases", "GetDbNameByHandle", "AddTable", "LookupTable", "GetTable", "RequireMaster",
    "GetMaster", "HasTable", "IsMaster", "GetMasterName", "GetTableCount", "GetTableAt",
    "GetTableName", "AddChildView", "FindChildView", "GetChildView", "NextRow", "StartRows",
    "ResetRows", "SetGroupedAll", "CountRows", "GetField", "GetFieldAt", "RefreshFieldIndex",
    "GetFldNames", "GetFldEntries", "GetFieldCount", "ClearAllLinkValues", "HasFieldAlias",
    "CreateBookmark", "DropBookmark", "CreateCursor", "DropCursor", "SetClearOnFail",
    "ResetClearOnFail", "SetClearOnFailSetAll", "SaveClearOnFailSets", "RestoreClearOnFailSets",
    "MakeClearOnFailSet", "BeginEdit", "CommitEdit", "CancelEdit", "IsEditing"};

// The names of the public members `cls` declares in a header: each
// declaration at the class's own level after "public:", by the name before
// its first parenthesis.
std::set<std::string> PublicMembers(const std::string& header, const std::string& cls) {
    std::ifstream in(std::string(QOR_HEADERS_DIR) + "/" + header);
    std::string text;
    for (std::string line; std::getline(in, line);)
        text += line.substr(0, line.find("//")) + '\n';
    std::smatch start;
    EXPECT_TRUE(std::regex_search(text, start, std::regex("class\\s+" + cls + "\\b[^;{]*\\{")))
        << cls << " not found in " << header;
    std::set<std::string> names;
    const std::regex name(R"((operator\s*[^\s(]+|~?[A-Za-z_]\w*)\s*\()");
    bool isPublic = false;
    std::string statement;
    const auto finish = [&] {
        std::smatch m;
        const bool skipped = statement.find("using ") != std::string::npos ||
                             statement.find("friend ") != std::string::npos;
        if (isPublic && !skipped && std::regex_search(statement, m, name))
            names.insert(m[1]);
        statement.clear();
    };
    int depth = 1;
    for (size_t i = static_cast<size_t>(start.position() + start.length());
         i < text.size() && depth > 0; ++i) {
        const char c = text[i];
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 1 && statement.find('(') != std::string::npos)
                finish();  // an inline body ends the declaration
        } else if (depth == 1) {
            if (c == ';') {
                finish();
                continue;
            }
            std::string label = statement;
            label.erase(std::remove_if(label.begin(), label.end(), ::isspace), label.end());
            if (c == ':' && text[i + 1] != ':' && text[i - 1] != ':' &&
                (label == "public" || label == "private" || label == "protected")) {
                isPublic = label == "public";
                statement.clear();
                continue;
            }
            statement += c;
        }
    }
    return names;
}

TEST(ViewEditGuardListTest, EveryPublicMemberIsTriedOrLeavesTheRowsAsTheyAre) {
    std::set<std::string> tried;
    for (const T::Call& call : T::Calls()) {
        const std::string member = call.member;
        tried.insert(member.substr(member.find("::") + 2));
    }
    std::set<std::string> declared;
    for (const auto& [header, cls] :
         {std::pair{"RecStoreTab.h", "RecStoreTab"}, std::pair{"RecView.h", "RecView"}}) {
        const std::set<std::string> members = PublicMembers(header, cls);
        EXPECT_GT(members.size(), 50u) << header;
        for (const std::string& member : members) {
            EXPECT_TRUE(tried.count(member) + kLeaveRows.count(member) > 0)
                << cls << "::" << member
                << " is new: try it during an edit below, or list it as leaving the rows";
            declared.insert(member);
        }
    }
    // Nothing listed that the headers no longer declare.
    for (const std::set<std::string>* list : {&std::as_const(tried), &kLeaveRows})
        for (const std::string& member : *list)
            EXPECT_EQ(declared.count(member), 1u) << member << " is declared by neither header";
}

TEST_F(ViewEditGuardTest, EveryCallThatReplacesOrDropsRowsIsRefusedOrLoadsWhatTheFileHolds) {
    std::string holder;
    int value = 0;
    for (const Call& call : Calls()) {
        for (const char table : std::string(call.tables)) {
            for (const char changed : std::string("-MDS")) {
                SCOPED_TRACE(std::string(call.member) + " on " + table + ", changed " + changed);
                StandOnFirstRows();
                ASSERT_TRUE(view_.BeginEdit(-1, holder, RecView::MakeClearOnFailSet()));
                ++value;
                if (changed != '-')
                    Change(changed, value);
                const std::string before = State();
                const auto file = [&] { return Rows(R"(SELECT * FROM "ORDERS.MASTER")"); };
                const Lines written = call.edit == Edit::EndsEdit ? file() : Lines();
                RecStoreTab& target = table == 'V' ? view_.GetMaster() : Table(table);
                const int32_t code = ThrownCode([&] { call.run(*this, target); });

                if (call.edit == Edit::EndsEdit) {
                    EXPECT_EQ(code, 0);
                    EXPECT_FALSE(view_.IsEditing());
                    EXPECT_EQ(file(), written);
                    if (changed != '-') {
                        EXPECT_NE(Written(changed), Expected(changed, value));
                    }
                    Build();
                    continue;
                }
                const bool untilChanged = call.edit == Edit::Load || call.edit == Edit::Refresh ||
                                          call.edit == Edit::Direct;
                if (untilChanged && changed == '-') {
                    // Before the first change a load brings the tree as the file
                    // holds it, and deferred writes may stop.
                    EXPECT_NE(code, 2012);
                    EXPECT_NE(code, 2014);
                    EXPECT_FALSE(view_.CancelEdit());
                    const Lines shown = Shown();
                    EXPECT_EQ(shown, FileFor(shown));
                    Build();
                    continue;
                }
                const std::map<Edit, int32_t> refused = {
                    {Edit::Load, 2012},     {Edit::Refresh, 2014},  {Edit::LoadOne, 2012},
                    {Edit::Drop, 2014},     {Edit::EndBelow, 2014}, {Edit::Direct, 2014},
                    {Edit::NoParent, 2012}, {Edit::Elsewhere, 2013}};
                EXPECT_EQ(code, refused.at(call.edit));
                EXPECT_EQ(State(), before);
                // The change stays logged as it was: a commit writes it (shown for
                // a change two levels below the master; the others are cancelled).
                if (changed != 'S') {
                    EXPECT_FALSE(view_.CancelEdit());
                    continue;
                }
                EXPECT_TRUE(view_.CommitEdit());
                EXPECT_EQ(Written(changed), Expected(changed, value));
            }
        }
    }
}

}  // namespace
}  // namespace qortest
