// RecSqlBase: the conditions of a WHERE clause and the query that applies
// them to the master table of the result view.
#include <algorithm>
#include <optional>
#include <utility>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecSqlBase.h"
#include "GenModules/QorCliStl/RecSqlValue.h"
#include "GenModules/QorUtils/QorUtils.h"

using namespace qorutils;

namespace {

// The three texts of a condition as its errors show them (none of a
// password's).
std::string ConditionText(const SqlCondition& c) {
    auto shown = [](const SqlOperand& o, const std::string& text) {
        return o.token->secret ? std::string() : text;
    };
    return shown(c.left, c.left.column) + shown(c.op, c.op.value) + shown(c.right, c.right.column);
}

// The operator that keeps a condition's meaning when its operands change
// sides; nullopt for operators whose sides cannot change.
std::optional<std::string> Mirrored(const std::string& op) {
    if (op == "=" || op == "<>")
        return op;
    if (op == ">=")
        return std::string("<=");
    if (op == "<=")
        return std::string(">=");
    if (op == "<")
        return std::string(">");
    if (op == ">")
        return std::string("<");
    return std::nullopt;
}

bool IsOperator(const std::string& op, std::string_view name) {
    return EqualNoCase(op, std::string(name));
}

// The literal start of a LIKE pattern (before its first wildcard).
std::string LikePrefix(const std::string& pattern) {
    return pattern.substr(0, std::min(pattern.find('%'), pattern.find('_')));
}

// Whether the text matches a LIKE pattern: "%" any run of bytes, "_" one
// byte, anything else itself (exact bytes).
bool LikeMatches(std::string_view text, std::string_view pattern) {
    size_t t = 0, p = 0;
    size_t starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '_' || pattern[p] == text[t])) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '%') {
            starP = p++;
            starT = t;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '%')
        ++p;
    return p == pattern.size();
}

bool IsKeyField(const DbdFieldEntry& entry) {
    return entry.keyKind != 'n' && entry.keyKind != 0 && entry.keyKind != ' ';
}

// Compares a field of the current record with a value written into a
// detached field of the same type, in the order the database keeps keys:
// numbers by value, texts as unsigned bytes (exact case).
int CompareAsStored(const RecFld& field, const RecFld& value) {
    const DbdFieldEntry entry = field.GetDescriptor();
    const bool isUnsigned = (entry.flags & kDbdFieldUnsigned) != 0;
    auto order = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
    switch (entry.type) {
        case 'F':
        case 'f':
            return order(field.GetDouble(), value.GetDouble());
        case 'i':
        case 'l':
        case 's':
            if (isUnsigned)
                return order(field.GetULong(), value.GetULong());
            return order(field.GetLong(), value.GetLong());
        case 'd':
            return order(field.GetULong(), value.GetULong());
        case 'c':
            if (entry.length == 1)
                return order(field.GetUChar(), value.GetUChar());
            return order(field.GetString(), value.GetString());
        default:
            // Groups, compound keys, blobs: the field raises its own 2006.
            return order(field.GetString(), value.GetString());
    }
}

}  // namespace

// ---- Conditions ---------------------------------------------------------------------------

void RecSqlBase::ParseCondition(Position first, Position end) {
    conditions_.clear();
    joinConditions_.clear();
    valueConditions_.clear();
    // The statement's ";" ends the conditions wherever the caller's range ends.
    end = std::find_if(first, end, [](const SqlToken& t) { return t.IsStatementEnd(); });
    Position position = first;
    while (position != end) {
        // Each condition starts from empty operands, so that a condition cut
        // short never borrows what an earlier one left.
        SqlCondition c;
        const int leftIsValue = TryResolveColumn(position, c.left);
        const std::string leftText = position->ShownText();
        ++position;
        if (position == end)
            ThrowSqlErrorStr(dberr::kBadCondition, "Incomplete condition: " + leftText, position,
                             QOR_HERE);
        c.op.token = position;
        c.op.value = position->text;
        c.op.column = position->text;
        ++position;
        if (position == end)
            ThrowSqlErrorStr(dberr::kBadCondition,
                             "Incomplete condition: " + leftText + " " + c.op.token->ShownText(),
                             position, QOR_HERE);
        const int rightIsValue = TryResolveColumn(position, c.right);
        ++position;
        if (leftIsValue && rightIsValue) {
            std::swap(c.left, c.right);
            ThrowSqlErrorStr(dberr::kBadCondition, ConditionText(c), position, QOR_HERE);
        }
        if (leftIsValue) {
            // A value on the left: the column goes left and the operator is
            // mirrored, so 5 < A reads A > 5.
            const std::optional<std::string> mirrored = Mirrored(c.op.value);
            if (!mirrored)
                ThrowSqlErrorStr(dberr::kBadCondition,
                                 "The column must stand left of " + c.op.token->ShownText() + ": " +
                                     ConditionText(c),
                                 c.op.token, QOR_HERE);
            std::swap(c.left, c.right);
            c.op.value = *mirrored;
        }
        if (IsOperator(c.op.value, "BETWEEN")) {
            if (position == end || !position->Matches("AND"))
                ThrowSqlErrorStr(dberr::kBadCondition, "Missing AND keyword! " + ConditionText(c),
                                 position, QOR_HERE);
            ++position;
            if (position == end)
                ThrowSqlErrorStr(dberr::kBadCondition,
                                 "Missing second value after the AND keyword! " + ConditionText(c),
                                 position, QOR_HERE);
            if (TryResolveColumn(position, c.upper) == 0)
                ThrowSqlErrorStr(dberr::kBadCondition,
                                 "The second value of BETWEEN is a column: " + ConditionText(c),
                                 position, QOR_HERE);
            ++position;
        }
        c.kind = leftIsValue || rightIsValue ? SqlCondition::kValue : SqlCondition::kJoin;
        if (c.kind == SqlCondition::kJoin && c.op.value != "=")
            ThrowSqlErrorStr(dberr::kUnknownOperator, c.op.token->ShownText(), c.op.token,
                             QOR_HERE);
        conditions_.push_back(std::move(c));
        if (position == end)
            break;
        // Conditions are joined by AND only: all of them must hold.
        if (!position->Matches("AND"))
            ThrowSqlErrorStr(dberr::kUnknownOperator, position->ShownText(), position, QOR_HERE);
        ++position;
        if (position == end)
            ThrowSqlError(dberr::kBadCondition, "Missing condition after the AND keyword!",
                          position, QOR_HERE);
    }
    for (const SqlCondition& c : conditions_)
        (c.kind == SqlCondition::kJoin ? joinConditions_ : valueConditions_).push_back(c);
}

// ---- Running the WHERE clause -----------------------------------------------------------

void RecSqlBase::CheckConditionsApplied() const {
    // Every join ParseFrom used is gone from the list: the rest join nothing.
    if (!joinConditions_.empty()) {
        const SqlCondition& c = joinConditions_.front();
        ThrowSqlErrorStr(dberr::kBadCondition,
                         "The condition joins no table of the statement: " + ConditionText(c),
                         c.left.token, QOR_HERE);
    }
    for (const SqlCondition& c : valueConditions_) {
        if (c.left.database == dbName_ && c.left.table == tableName_)
            continue;
        bool inView = false;
        const int32_t count = view_->HasTable(tableName_) ? view_->GetTableCount() : 0;
        for (int32_t i = 1; i < count && !inView; ++i) {
            const RecStoreTab& t = view_->GetTableAt(static_cast<uint32_t>(i));
            inView = t.GetDbDesc() && t.RecTable::GetName() == c.left.table &&
                     t.GetDbDesc()->GetDbName() == c.left.database;
        }
        if (!inView)
            ThrowSqlErrorStr(
                dberr::kBadCondition,
                "The condition is on a table the statement does not join: " + ConditionText(c),
                c.left.token, QOR_HERE);
        // A detail table's conditions choose its link key and filter its rows
        // by equality.
        if (c.op.value != "=")
            ThrowSqlErrorStr(dberr::kUnknownOperator, c.op.token->ShownText(), c.op.token,
                             QOR_HERE);
    }
}

void RecSqlBase::CheckConditions(Position at) const {
    CheckConditionsApplied();
    try {
        // An operator the query does not know, named as written.
        for (const SqlCondition& c : valueConditions_) {
            const std::string& op = c.op.value;
            if (c.left.database == dbName_ && c.left.table == tableName_ && op != "=" &&
                op != ">=" && op != "<=" && op != "<>" && op != "LIKE" && op != "BETWEEN")
                ThrowSqlErrorStr(dberr::kUnknownOperator, c.op.token->ShownText(), c.op.token,
                                 QOR_HERE);
        }
    } catch (const QorExceptBase& e) {
        ThrowSqlErrorStr(e.GetErrCode(), e.what(), at, QOR_HERE);
    }
}

RecSqlBase::WhereValues RecSqlBase::ListWhereValues(Position at) const {
    CheckConditions(at);
    WhereValues where;
    for (const SqlCondition& c : valueConditions_) {
        if (c.left.database != dbName_ || c.left.table != tableName_)
            continue;
        where.master.push_back(&c);
        where.values.push_back({&c, c.right.value, c.right.token});
        if (c.op.value == "BETWEEN")
            where.values.push_back({&c, c.upper.value, c.upper.token});
    }
    return where;
}

void RecSqlBase::WorkOutWhereValues(WhereValues& where, Position at, bool draw) {
    RecStoreTab* table = nullptr;
    std::vector<WhereValue*> worked;
    try {
        table = &view_->GetTable(tableName_);
        // Each value as its column takes it: the key query and the filter
        // compare with the same one (a LIKE pattern stays a pattern).
        for (WhereValue& v : where.values) {
            if (v.worked || (!draw && DrawsValue(v.token)))
                continue;
            const SqlCondition& c = *v.condition;
            RecFld& column = table->GetFld(c.left.column);
            EvalValue(v.text, column, v.token);
            if (c.op.value != "LIKE")
                v.text = OneByteValue(column.GetDescriptor(), c.left.column, v.text, v.token);
            v.worked = true;
            worked.push_back(&v);
        }
    } catch (const QorExceptBase& e) {
        ThrowSqlErrorStr(e.GetErrCode(), e.what(), at, QOR_HERE);
    }
    if (wholeNumbers_) {
        // A write selects its rows by exact numbers: "11abc" or "1O" would
        // select the rows of the number they begin with.
        for (const WhereValue* v : worked) {
            const DbdFieldEntry entry = table->GetFld(v->condition->left.column).GetDescriptor();
            if (!sqlvalue::IsWholeNumber(v->text, entry.type,
                                         (entry.flags & kDbdFieldUnsigned) != 0))
                ThrowSqlErrorStr(dberr::kBadConditionValue, ShownName(v->text, v->token), v->token,
                                 QOR_HERE);
        }
    }
    if (draw)
        return;
    // What the key query will write into the columns is written now, so that
    // a value its column cannot take is refused before anything is drawn.
    try {
        if (!QueryKey(*table, where.master).empty())
            for (const WhereValue* v : worked)
                WriteKeyValue(*table, *v->condition, v->text);
    } catch (const QorExceptBase& e) {
        ThrowSqlErrorStr(e.GetErrCode(), e.what(), at, QOR_HERE);
    }
}

RecSqlBase::WhereValues RecSqlBase::ReadWhereValues(Position at) {
    WhereValues where = ListWhereValues(at);
    WorkOutWhereValues(where, at, false);
    return where;
}

void RecSqlBase::ParseWhere(Position at) {
    WhereValues where = ListWhereValues(at);
    ParseWhere(at, where);
}

void RecSqlBase::ParseWhere(Position at, WhereValues& where) {
    WorkOutWhereValues(where, at, true);
    StrVector values;
    for (const WhereValue& v : where.values)
        values.push_back(v.text);
    try {
        RecStoreTab& table = view_->GetTable(tableName_);
        RunKeyQuery(table, where.master, values);
        FilterMasterRows(table, where.master, values);
    } catch (const QorExceptBase& e) {
        ThrowSqlErrorStr(e.GetErrCode(), e.what(), at, QOR_HERE);
    }
}

std::string RecSqlBase::QueryKey(const RecStoreTab& table, const ConditionRefs& master) const {
    // The key query is a pre-selection: it is run only where it keeps every
    // record that satisfies the conditions, that is when all of them share
    // one operator that a key range serves (a single LIKE by its literal
    // start), on a key over exactly their columns.
    if (master.empty())
        return std::string();
    const std::string op = master.front()->op.value;
    const bool sameOp = std::all_of(master.begin(), master.end(),
                                    [&](const SqlCondition* c) { return c->op.value == op; });
    if (!sameOp || op == "<>" || (op == "LIKE" && master.size() > 1))
        return std::string();
    const DbDesc& db = *table.GetDbDesc();
    const std::string own = table.RecTable::GetName();
    if (master.size() == 1) {
        if (IsKeyField(db.GetFieldEntryByName(own, master.front()->left.column)))
            return master.front()->left.column;
        return std::string();
    }
    StrVector columns;
    for (const SqlCondition* c : master)
        columns.push_back(c->left.column);
    return db.FindCompoundKey(own, columns);
}

bool RecSqlBase::WriteKeyValue(RecStoreTab& table, const SqlCondition& c,
                               const std::string& value) {
    RecFld& field = table.GetFld(c.left.column);
    if (c.op.value != "LIKE") {
        field.SetString(value);
        return true;
    }
    // A numeric column's order is not its text's; no prefix, no range.
    const std::string prefix = LikePrefix(value);
    if (field.GetDescriptor().type != 'c' || prefix.empty())
        return false;
    field.SetString(prefix);
    return true;
}

void RecSqlBase::RunKeyQuery(RecStoreTab& table, const ConditionRefs& master,
                             const StrVector& values) {
    auto allRecords = [&] { view_->FindList("", RecStoreTab::kChildrenNone); };
    const std::string key = QueryKey(table, master);
    if (key.empty())
        return allRecords();
    const std::string op = master.front()->op.value;
    // Writes the values (the lower bounds of BETWEEN) into the columns.
    auto writeValues = [&](bool upper) {
        size_t v = 0;
        for (const SqlCondition* c : master) {
            const bool between = c->op.value == "BETWEEN";
            WriteKeyValue(table, *c, values[v + (upper && between ? 1 : 0)]);
            v += between ? 2 : 1;
        }
    };
    table.ClearRecord();
    if (op == "LIKE") {
        if (!WriteKeyValue(table, *master.front(), values.front()))
            return allRecords();
        view_->FindGreater(key, RecStoreTab::kChildrenNone);
        return;
    }
    writeValues(false);
    if (op == "=") {
        view_->FindList(key, RecStoreTab::kChildrenNone);
    } else if (op == ">=") {
        view_->FindGreater(key, RecStoreTab::kChildrenNone);
    } else if (op == "<=") {
        view_->FindLess(key, RecStoreTab::kChildrenNone);
    } else {
        // BETWEEN: the two bound records, then the records between them.
        table.RecTable::ClearRows();
        table.AppendCurrentRow();
        writeValues(true);
        table.AppendCurrentRow();
        view_->FindBetweenIds(key, RecStoreTab::kChildrenNone);
    }
}

void RecSqlBase::FilterMasterRows(RecStoreTab& table, const ConditionRefs& master,
                                  const StrVector& values) {
    if (master.empty())
        return;
    // Each condition's value in a field of its column's type, so that it
    // compares as the database compares.
    std::vector<RecFld> bounds;
    for (const SqlCondition* c : master) {
        const RecFld& column = table.GetFld(c->left.column);
        const DbdFieldEntry entry = column.GetDescriptor();
        const int count = c->op.value == "BETWEEN" ? 2 : 1;
        for (int i = 0; i < count; ++i) {
            RecFld& bound =
                bounds.emplace_back(tableName_, c->left.column, entry.type,
                                    static_cast<uint16_t>(std::max<int16_t>(entry.length, 1)),
                                    (entry.flags & kDbdFieldUnsigned) != 0);
            if (c->op.value != "LIKE")
                bound.SetString(values[bounds.size() - 1]);
        }
    }
    auto satisfies = [&] {
        size_t v = 0;
        for (const SqlCondition* c : master) {
            const RecFld& field = table.GetFld(c->left.column);
            const std::string& op = c->op.value;
            bool ok;
            if (op == "LIKE") {
                ok = LikeMatches(field.GetString(), values[v]);
            } else {
                const int cmp = CompareAsStored(field, bounds[v]);
                if (op == "=")
                    ok = cmp == 0;
                else if (op == "<>")
                    ok = cmp != 0;
                else if (op == ">=")
                    ok = cmp >= 0;
                else if (op == "<=")
                    ok = cmp <= 0;
                else
                    ok = cmp >= 0 && CompareAsStored(field, bounds[v + 1]) <= 0;
            }
            if (!ok)
                return false;
            v += op == "BETWEEN" ? 2 : 1;
        }
        return true;
    };
    for (int32_t i = table.GetRowCount() - 1; i >= 0; --i) {
        table.SetRowIndex(i);
        if (!satisfies())
            table.DropRow(i);
    }
    table.GoToRow(-1, RecStoreTab::kChildrenNone);
}
