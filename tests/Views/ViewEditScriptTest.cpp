// Random edit scripts over a view of three levels (masters, details, lines),
// each step checked against a model of the service file kept apart from the
// view: changes, inserts and deletions at every level (inserts also into a
// table shown ungrouped, under the parent's current row), refreshes,
// queries and reloads of a group (allowed until the edit's first change),
// clearing, reloads of a group no parent row has, new rows while the parent
// stands elsewhere, and ending the edit or its deferred writes below the
// master (refused), commits of the rows below one row, and a commit or a
// cancel at the end. After every step the view shows what the model says
// the edit shows and no stored row hangs on a row that is gone; after every
// write and at the end the file holds what the model holds, and after a
// cancel the view shows the file.
#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <utility>

#include "GenModules/QorCliStl/DbDescError.h"
#include "TestSupport.h"
#include "ViewService.h"

namespace qortest {
namespace {

#ifdef QOR_TEST_SANITIZED
constexpr int kScripts = 100;
#else
constexpr int kScripts = 400;
#endif
constexpr int kStepsMin = 8;
constexpr int kStepsMax = 24;

// The file as the model knows it: masters (id -> name), details (id ->
// master, quantity) and lines (id -> detail, note).
struct Orders {
    std::map<int, std::string> masters;
    std::map<int, std::pair<int, int>> details;
    std::map<int, std::pair<int, std::string>> lines;

    bool HasRowsBelow(char level, int id) const {
        if (level == 'M')
            return std::any_of(details.begin(), details.end(),
                               [&](const auto& d) { return d.second.first == id; });
        if (level == 'D')
            return std::any_of(lines.begin(), lines.end(),
                               [&](const auto& l) { return l.second.first == id; });
        return false;
    }
    // Every combination a view walks, as "master/detail/line/name/qty/note".
    Lines Combinations() const {
        Lines out;
        for (const auto& [m, name] : masters) {
            bool anyDetail = false;
            for (const auto& [d, detail] : details) {
                if (detail.first != m)
                    continue;
                anyDetail = true;
                bool anyLine = false;
                for (const auto& [l, line] : lines)
                    if (line.first == d) {
                        anyLine = true;
                        out.push_back(Join(m, d, l, name, detail.second, line.second));
                    }
                if (!anyLine)
                    out.push_back(Join(m, d, 0, name, detail.second, ""));
            }
            if (!anyDetail)
                out.push_back(Join(m, 0, 0, name, 0, ""));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The three tables, a line per row.
    Lines Dump() const {
        Lines out;
        for (const auto& [m, name] : masters)
            out.push_back("M|" + std::to_string(m) + "|" + name);
        for (const auto& [d, detail] : details)
            out.push_back("D|" + std::to_string(d) + "|" + std::to_string(detail.first) + "|" +
                          std::to_string(detail.second));
        for (const auto& [l, line] : lines)
            out.push_back("S|" + std::to_string(l) + "|" + std::to_string(line.first) + "|" +
                          line.second);
        std::sort(out.begin(), out.end());
        return out;
    }
    // `written` takes this model's rows below the row `id` of `level` (a
    // master's details and their lines, or a detail's lines), gone ones too.
    void WriteBelow(char level, int id, Orders& written) const {
        std::vector<int> parents{id};
        if (level == 'M') {
            parents.clear();
            for (const Orders* side : {this, &std::as_const(written)})
                for (const auto& [d, detail] : std::map(side->details))
                    if (detail.first == id) {
                        parents.push_back(d);
                        Copy(details, written.details, d);
                    }
        }
        for (const int d : parents)
            for (const Orders* side : {this, &std::as_const(written)})
                for (const auto& [l, line] : std::map(side->lines))
                    if (line.first == d)
                        Copy(lines, written.lines, l);
    }

  private:
    static std::string Join(int m, int d, int l, const std::string& name, int qty,
                            const std::string& note) {
        std::ostringstream out;
        out << m << '/' << d << '/' << l << '/' << name << '/' << qty << '/' << note;
        return out.str();
    }
    template <class Map>
    static void Copy(const Map& from, Map& to, int id) {
        if (const auto it = from.find(id); it != from.end())
            to[id] = it->second;
        else
            to.erase(id);
    }
};

class ViewEditScriptTest : public ViewServiceTest {
  protected:
    void SetUp() override {
        ViewServiceTest::SetUp();
        BuildOrders(view_);
        file_ = Read();
    }
    RecStoreTab& Table(char level) {
        return level == 'M' ? view_.GetMaster() : view_.GetTable(level == 'D' ? "DETAIL" : "SUB");
    }
    static const char* IdField(char level) {
        return level == 'M' ? "ID" : level == 'D' ? "DID" : "SID";
    }
    // The id of the current row of a level; 0 when none.
    int Current(char level) {
        RecStoreTab& table = Table(level);
        return table.GetCurrentRow() ? static_cast<int>(table.GetFld(IdField(level)).GetLong()) : 0;
    }
    Orders Read() const {
        Orders orders;
        const auto split = [](const std::string& row) {
            std::vector<std::string> parts;
            std::stringstream in(row);
            for (std::string part; std::getline(in, part, '|');)
                parts.push_back(part);
            parts.resize(4);
            return parts;
        };
        for (const std::string& row : Rows(R"(SELECT 'M', ID, NAME, '' FROM "ORDERS.MASTER"
                UNION ALL SELECT 'D', DID, MASTER_ID, QTY FROM "ORDERS.DETAIL"
                UNION ALL SELECT 'S', SID, DETAIL_ID, NOTE FROM "ORDERS.SUB")")) {
            const auto p = split(row);
            const int id = std::stoi(p[1]);
            if (p[0] == "M")
                orders.masters[id] = p[2];
            else if (p[0] == "D")
                orders.details[id] = {std::stoi(p[2]), std::stoi(p[3])};
            else
                orders.lines[id] = {std::stoi(p[2]), p[3]};
        }
        return orders;
    }
    Lines Shown() {
        view_.ResetRows();
        Lines shown = JoinRows(
            view_, {"MASTER.ID", "DETAIL.DID", "SUB.SID", "MASTER.NAME", "DETAIL.QTY", "SUB.NOTE"});
        std::sort(shown.begin(), shown.end());
        return shown;
    }
    // Stands on a random row at each level that has rows.
    void StandSomewhere(std::mt19937& rng) {
        for (const char level : {'M', 'D', 'S'}) {
            RecStoreTab& table = Table(level);
            const int32_t count = table.GetRowCount();
            if (count == 0)
                return;
            table.GoToRow(std::uniform_int_distribution<int32_t>(0, count - 1)(rng),
                          RecStoreTab::kChildrenFirst);
        }
    }
    // One random step of an edit; what it did, for a failure's message.
    std::string Step(std::mt19937& rng);
    // A new row at a level under the parent row `parent` (0 for a master).
    std::string Insert(char level, int parent, int value);
    // One script; false after a failure.
    bool Script(int seed);

    RecView view_;
    Orders file_;           // what the file holds
    Orders edit_;           // what the edit shows
    bool changed_ = false;  // the edit has logged a change
    int nextId_ = 5000;
    int nextValue_ = 0;
};

std::string ViewEditScriptTest::Step(std::mt19937& rng) {
    StandSomewhere(rng);
    const char level = "MDS"[std::uniform_int_distribution<int>(0, 2)(rng)];
    RecStoreTab& table = Table(level);
    const int id = Current(level);
    const int value = ++nextValue_;
    std::string what = std::string(1, level) + std::to_string(id) + " ";
    switch (std::uniform_int_distribution<int>(0, 13)(rng)) {
        case 0:
        case 1: {  // a change of the current row
            if (id == 0)
                return what + "nothing";
            if (level == 'M') {
                table.GetFld("NAME").SetString("m" + std::to_string(value));
                edit_.masters[id] = "m" + std::to_string(value);
            } else if (level == 'D') {
                table.GetFld("QTY").SetLong(value);
                edit_.details[id].second = value;
            } else {
                table.GetFld("NOTE").SetString("s" + std::to_string(value));
                edit_.lines[id].second = "s" + std::to_string(value);
            }
            EXPECT_TRUE(table.ModRec(true));
            changed_ = true;
            return what + "changed";
        }
        case 2:
        case 3: {  // a new row under the rows the view stands on
            const int parent = level == 'M' ? 0 : Current(level == 'D' ? 'M' : 'D');
            if (level != 'M' && parent == 0)
                return what + "nothing";
            return what + Insert(level, parent, value);
        }
        case 4:
        case 5: {  // a deletion, refused while rows hang on the row
            if (id == 0)
                return what + "nothing";
            const bool allowed = !edit_.HasRowsBelow(level, id);
            EXPECT_EQ(table.DelRec(false), allowed);
            if (allowed) {
                if (level == 'M')
                    edit_.masters.erase(id);
                else if (level == 'D')
                    edit_.details.erase(id);
                else
                    edit_.lines.erase(id);
                changed_ = true;
            }
            return what + (allowed ? "deleted" : "not deleted");
        }
        case 6: {  // the rows below one row written
            if (level == 'S' || id == 0)
                return what + "nothing";
            const bool inFile =
                level == 'M' ? file_.masters.count(id) != 0 : file_.details.count(id) != 0;
            EXPECT_EQ(table.CommitChildren(table.GetCurrentRowId()), inFile);
            if (inFile) {
                edit_.WriteBelow(level, id, file_);
                EXPECT_EQ(Read().Dump(), file_.Dump());
            }
            return what + "children committed";
        }
        case 7:  // read again
            EXPECT_EQ(ThrownCode([&] { table.RefreshRow(true); }), changed_ ? 2014 : 0);
            return what + "refreshed";
        case 8:  // the tree loaded anew
            EXPECT_EQ(ThrownCode([&] { view_.FindList("", RecStoreTab::kChildrenFirst); }),
                      changed_ ? 2012 : 0);
            return what + "queried";
        case 9:  // rows dropped from memory
            EXPECT_EQ(ThrownCode([&] { table.ClearRows(); }), 2014);
            return what + "cleared";
        case 10: {  // a new row of a table shown ungrouped, the parent moved meanwhile
            if (level == 'M')
                return what + "nothing";
            const char above = level == 'D' ? 'M' : 'D';
            RecStoreTab& parent = Table(above);
            table.SetGrouped(false);
            if (const int32_t count = parent.GetRowCount(); count > 0)
                parent.GoToRow(std::uniform_int_distribution<int32_t>(0, count - 1)(rng),
                               RecStoreTab::kChildrenFirst);
            std::string done =
                "ungrouped, " + std::string(1, above) + std::to_string(Current(above)) + " ";
            if (Current(above) == 0)
                EXPECT_EQ(ThrownCode([&] { table.NewRec(); }), 2013);
            else
                done += Insert(level, Current(above), value);
            table.SetGrouped(true);
            return what + done;
        }
        case 11: {  // a new row while the parent stands on another row than the one shown
            if (level == 'M')
                return what + "nothing";
            RecStoreTab& parent = Table(level == 'D' ? 'M' : 'D');
            const int32_t at = parent.GetRowIndex();
            const int32_t other = at + 1 < parent.GetRowCount() ? at + 1 : at - 1;
            if (at == -1 || other < 0)
                return what + "nothing";
            EXPECT_TRUE(parent.SetRowIndex(other));
            EXPECT_EQ(ThrownCode([&] { table.NewRec(); }), 2013);
            return what + "new elsewhere refused";
        }
        case 12:  // a group reloaded: its own, or one no parent row has
            if (level == 'M' || std::uniform_int_distribution<int>(0, 1)(rng) == 0) {
                const int32_t key = table.GetGroupKey();
                const bool named = level == 'M' || table.GetParent()->GetLiveRows().Find(key);
                EXPECT_EQ(ThrownCode([&] { table.ReloadGroup(key); }),
                          changed_ || !named ? 2012 : 0);
                return what + "group reloaded";
            }
            EXPECT_EQ(ThrownCode([&] { table.ReloadGroup(-1); }), 2012);
            return what + "no group reloaded";
        default: {  // the edit or its deferred writes ended below the master
            const bool on = std::uniform_int_distribution<int>(0, 1)(rng) == 0;
            if (level == 'M') {
                EXPECT_EQ(ThrownCode([&] { table.SetDeferred(false); }), changed_ ? 2014 : 0);
                table.SetDeferred(true);
                return what + "deferred off and on";
            }
            EXPECT_EQ(ThrownCode([&] { table.SetDeferred(on); }), 2014);
            EXPECT_EQ(ThrownCode([&] { table.EndEdit(false); }), 2014);
            EXPECT_TRUE(table.IsDeferred());
            return what + "not ended";
        }
    }
}

std::string ViewEditScriptTest::Insert(char level, int parent, int value) {
    RecStoreTab& table = Table(level);
    const int newId = ++nextId_;
    table.ClearRecord();
    table.GetFld(IdField(level)).SetLong(newId);
    if (level == 'M') {
        table.GetFld("NAME").SetString("m" + std::to_string(value));
        edit_.masters[newId] = "m" + std::to_string(value);
    } else if (level == 'D') {
        table.GetFld("QTY").SetLong(value);
        edit_.details[newId] = {parent, value};
    } else {
        table.GetFld("NOTE").SetString("s" + std::to_string(value));
        edit_.lines[newId] = {parent, "s" + std::to_string(value)};
    }
    table.NewRec();
    changed_ = true;
    return "new " + std::to_string(newId);
}

bool ViewEditScriptTest::Script(int seed) {
    std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
    std::string trace = "seed " + std::to_string(seed) + ":";
    const auto agrees = [&](const Lines& shown, const Lines& expected) {
        if (shown == expected)
            return true;
        ADD_FAILURE() << trace << "\nthe view shows\n"
                      << testing::PrintToString(shown) << "\nthe model\n"
                      << testing::PrintToString(expected);
        return false;
    };
    if (!view_.FindList("", RecStoreTab::kChildrenFirst) || !agrees(Shown(), file_.Combinations()))
        return false;
    std::string holder;
    StandSomewhere(rng);
    EXPECT_TRUE(view_.BeginEdit(-1, holder, RecView::MakeClearOnFailSet()));
    edit_ = file_;
    changed_ = false;
    const int steps = std::uniform_int_distribution<int>(kStepsMin, kStepsMax)(rng);
    for (int i = 0; i < steps; ++i) {
        trace += " " + Step(rng) + ";";
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << trace;
            return false;
        }
        if (!agrees(Shown(), edit_.Combinations()) || !agrees(Orphans(view_), Lines()))
            return false;
    }
    if (std::uniform_int_distribution<int>(0, 2)(rng) != 0) {
        trace += " commit";
        EXPECT_TRUE(view_.CommitEdit()) << trace;
        file_ = edit_;
    } else {
        trace += " cancel";
        EXPECT_FALSE(view_.CancelEdit());
    }
    return agrees(Read().Dump(), file_.Dump()) && agrees(Shown(), file_.Combinations()) &&
           agrees(Orphans(view_), Lines());
}

TEST_F(ViewEditScriptTest, RandomEditsAgreeWithAModelOfTheFile) {
    for (int seed = 1; seed <= kScripts; ++seed)
        if (!Script(seed))
            return;
}

}  // namespace
}  // namespace qortest
