// RecSqlBase: the select list, the FROM list and the joins that build the
// result view.
#include <algorithm>
#include <map>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecSqlBase.h"
#include "GenModules/QorUtils/QorUtils.h"

using namespace qorutils;

namespace {

// A key kind of 'n', zero or a blank marks a field that is no key; any other character counts as
// one.
bool IsKeyKind(char keyKind) {
    return keyKind != 'n' && keyKind != 0 && keyKind != ' ';
}

}  // namespace

// ---- Select list --------------------------------------------------------------------------

void RecSqlBase::ParseSelectList(Position position, Position end) {
    // ReadSelectList resolves every name before ApplySelectList touches the view, so a bad column
    // raises before any table's field list changes.
    ApplySelectList(ReadSelectList(position, end));
}

RecSqlBase::SelectFields RecSqlBase::ReadSelectList(Position position, Position end) {
    selectList_.clear();
    SelectFields fields;
    // MatchKeyword steps past the "*", so reaching `end` here means "*" was the whole list.
    if (MatchKeyword(position, "*") && position == end) {
        // "*" lists the fields of table 0 only, which BuildFrom always makes the statement's
        // table; each field gets a select entry with no alias.
        RecStoreTab& first = view_->GetTableAt(0);
        StrVector names;
        first.GetFldNames(names);
        for (const std::string& name : names)
            selectList_.push_back({first.RecTable::GetName(), name, std::string()});
        fields.all = true;
        return fields;
    }
    // Columns (and their aliases) in list order, per table in name order.
    while (position != end) {
        // A comma is only a separator and is stepped over; every other token starts a column.
        if (position->Matches(",")) {
            ++position;
            continue;
        }
        std::string database, table, column;
        // Raises 2003, 2043 or 2000 at this token; on success the three parts are upper case.
        ResolveColumn(position->text, database, table, column, position);
        // A TABLE.COLUMN name may name an open table the statement does not read.
        if (!view_->HasTable(table))
            ThrowSqlErrorStr(dberr::kNoTable, table, position, QOR_HERE);
        // `end` here is the end of the list, not of the statement, so NextToken raises only when
        // the statement itself runs out.
        NextToken(position);
        std::string alias;
        if (position != end && position->Matches("AS")) {
            NextToken(position);
            // "AS" followed by the list's end or by a comma has no alias to read.
            if (position == end || position->Matches(","))
                ThrowSqlError(dberr::kBadStatementEnd, "Missing alias after the AS keyword!",
                              position, QOR_HERE);
            alias = position->text;
            NextToken(position);
        }
        // byTable is an ordered map, so tables come out in name order while each table's columns
        // keep list order: "B.X, A.Y AS Z, B.W" gives A: (Y, Z) and B: (X, ""), (W, ""), while
        // selectList_ keeps the written order.
        fields.byTable[table].emplace_back(column, alias);
        selectList_.push_back({table, column, alias});
    }
    return fields;
}

void RecSqlBase::ApplySelectList(const SelectFields& fields) {
    if (fields.all)
        return;
    // Tables not named in the list show no columns.
    const int32_t count = view_->GetTableCount();
    // Every table is emptied first, so a table the list never names shows no columns.
    for (int32_t i = 0; i < count; ++i)
        view_->GetTableAt(static_cast<uint32_t>(i)).SetFldList(StrVector());
    // ReadSelectList has checked with HasTable that each of these tables is in the view, so
    // GetTable finds it.
    for (const auto& [table, columns] : fields.byTable)
        ShowColumns(view_->GetTable(table), columns);
}

void RecSqlBase::ShowColumns(RecTable& table, const SelectFields::Columns& columns) {
    StrVector names;
    for (const auto& [column, alias] : columns)
        names.push_back(column);
    // The list is set by column names first; the aliased columns are renamed afterwards, and the
    // others keep their names.
    table.SetFldList(names);
    for (const auto& [column, alias] : columns)
        if (!alias.empty())
            table.RenameField(alias, column);
}

// ---- FROM list ----------------------------------------------------------------------------

void RecSqlBase::ParseFrom(Position position, Position fromEnd, Position firstCondition,
                           Position conditionEnd) {
    BuildFrom(position, fromEnd, firstCondition, conditionEnd);
    // WHERE errors are reported at the first condition's token.
    ParseWhere(firstCondition);
}

void RecSqlBase::BuildFrom(Position position, Position fromEnd, Position firstCondition,
                           Position conditionEnd) {
    // Cleared so that a second statement on the same object starts from empty lists.
    statementTables_.clear();
    fromNames_.clear();
    while (position != fromEnd) {
        std::string database, table;
        ResolveTable(position->text, database, table, position);
        statementTables_.emplace_back(database, table);
        // fromNames_ keeps each name as written, while statementTables_ holds the resolved,
        // upper-case pair.
        fromNames_.push_back(position->text);
        ++position;
        if (position != fromEnd && position->Matches(","))
            ++position;
    }
    // An empty list goes the way of several tables: with no table to be the
    // master, FindMasterTable refuses it (2025).
    if (statementTables_.size() > 1 && firstCondition == conditionEnd)
        ThrowSqlError(dberr::kMissingCondition, "", firstCondition, QOR_HERE);
    // A single table is the master by itself: no join is built and its conditions are only parsed.
    if (statementTables_.size() == 1) {
        dbName_ = statementTables_[0].first;
        tableName_ = statementTables_[0].second;
        view_->AddTable("", dbName_, tableName_, "", "", "", "");
        ParseCondition(firstCondition, conditionEnd);
        return;
    }
    // Conditions are parsed before the master is chosen, because FindMasterTable needs the join
    // conditions.
    ParseCondition(firstCondition, conditionEnd);
    TableRefs remaining = statementTables_;
    FindMasterTable(remaining, firstCondition);
    // The master goes in first, so it is table 0 of the view.
    view_->AddTable("", dbName_, tableName_, "", "", "", "");
    BuildJoins(dbName_, tableName_, remaining);
}

void RecSqlBase::FindMasterTable(TableRefs& remaining, Position at) {
    // With FROM A, B, C and joins B.X = A.Y and C.Z = B.W, removing the join lefts B and C leaves
    // only A as master; no candidate, or two or more, raises 2025.
    TableRefs candidates = remaining;
    for (const SqlCondition& join : joinConditions_)
        RemoveTable(join.left.database, join.left.table, candidates);
    if (candidates.size() != 1)
        ThrowSqlError(dberr::kNoMainTable, "", at, QOR_HERE);
    dbName_ = candidates[0].first;
    tableName_ = candidates[0].second;
    RemoveTable(dbName_, tableName_, remaining);
}

void RecSqlBase::RemoveTable(const std::string& database, const std::string& table,
                             TableRefs& list) {
    // Only the first equal pair is removed.
    const auto it = std::find(list.begin(), list.end(), TableRef(database, table));
    if (it != list.end())
        list.erase(it);
}

void RecSqlBase::BuildJoins(const std::string& parentDb, const std::string& parentTable,
                            TableRefs& remaining) {
    // Each pass places one detail whose join names this parent on its right side; the loop ends
    // when no such join is left.
    while (!remaining.empty()) {
        // The first join onto the parent whose detail is still to be placed;
        // one whose detail is placed already stays unused (and is refused).
        const auto join = std::find_if(
            joinConditions_.begin(), joinConditions_.end(), [&](const SqlCondition& c) {
                return c.right.database == parentDb && c.right.table == parentTable &&
                       std::find(remaining.begin(), remaining.end(),
                                 TableRef(c.left.database, c.left.table)) != remaining.end();
            });
        if (join == joinConditions_.end())
            return;
        // Copied because erasing the join below invalidates `join`.
        const std::string detailDb = join->left.database;
        const std::string detailTable = join->left.table;
        const std::string linkColumn = join->left.column;
        const std::string parentColumn = join->right.column;
        const Position at = join->left.token;
        // The link column comes first with an empty value, followed by the detail's value
        // conditions; join D.P = M.ID with D.S = 'X' gives (P, ""), (S, "X").
        WantedPairs wanted{{linkColumn, std::string()}};
        for (const SqlCondition& c : conditions_)
            if (c.kind == SqlCondition::kValue && c.left.database == detailDb &&
                c.left.table == detailTable)
                wanted.emplace_back(c.left.column, c.right.value);
        // Only the link column is wanted, so the detail gets no key and no filter.
        if (wanted.size() == 1) {
            view_->AddTable("", detailDb, detailTable, linkColumn, parentTable, parentColumn, "");
        } else {
            const std::string key = FindLinkKey(detailDb, detailTable, linkColumn, wanted, at);
            view_->AddTable("", detailDb, detailTable, linkColumn, parentTable, parentColumn, key);
            SetKeyValues(detailTable, key, linkColumn, wanted, at);
        }
        // Joins still left after all tables are placed are the unused ones that
        // CheckConditionsApplied refuses.
        joinConditions_.erase(join);
        RemoveTable(detailDb, detailTable, remaining);
        // Depth first: the detail's own details are placed before the parent's next detail.
        BuildJoins(detailDb, detailTable, remaining);
    }
}

std::string RecSqlBase::FindLinkKey(const std::string& database, const std::string& table,
                                    const std::string& linkColumn, const WantedPairs& wanted,
                                    Position at) {
    // Cleared so that a search that raises leaves no key name behind.
    joinKeyName_.clear();
    const DbDesc& db = dbMap_.GetDbDescRef(database);
    QoVector<DbdFieldEntry> entries;
    StrVector names;
    db.GetFieldEntries(table, entries, true);
    db.GetFieldNames(table, names, true);
    size_t bestCount = 0;
    std::string best;
    // The entries and names are paired by index; only as many as both lists hold are looked at.
    const size_t fields = std::min(entries.size(), names.size());
    for (size_t i = 0; i < fields; ++i) {
        const DbdFieldEntry& entry = entries[i];
        const std::string& name = names[i];
        size_t count = 0;
        if (entry.type == 'k' && IsKeyKind(entry.keyKind)) {
            StrVector members;
            db.GetCompoundKeyMembers(table, name, members);
            if (members.size() > wanted.size())
                continue;
            // Counting stops at the first wanted column that is not a member: with wanted (P, ""),
            // (S, "X"), a key on P alone counts 1, while a key on P and S counts 2 and is returned
            // at once as an exact match.
            while (count < wanted.size() &&
                   std::find(members.begin(), members.end(), wanted[count].first) != members.end())
                ++count;
            if (count != 0 && count == members.size() && count == wanted.size()) {
                joinKeyName_ = name;
                return joinKeyName_;
            }
        } else if (std::any_of(wanted.begin(), wanted.end(),
                               [&](const auto& pair) { return EqualNoCase(pair.first, name); })) {
            count = 1;
        }
        // A strictly greater count is needed, so among equal counts the first field wins.
        if (count > bestCount) {
            bestCount = count;
            best = name;
        }
    }
    // No key or field serves any wanted column: 2025, listing every wanted column in the message.
    if (bestCount == 0) {
        std::string message = "Missing link index for the following columns: ";
        for (const auto& [column, value] : wanted)
            message += column + ", ";
        ThrowSqlErrorStr(dberr::kNoMainTable, message, at, QOR_HERE);
    }
    // With a best count of one the link column's name is returned, not that of the field that
    // scored; a larger partial count returns that key.
    joinKeyName_ = bestCount == 1 ? linkColumn : best;
    return joinKeyName_;
}

std::string RecSqlBase::OneByteValue(const DbdFieldEntry& column, const std::string& name,
                                     const std::string& value, Position at) const {
    // Only a one-character field of type 'c' gets a byte value; every other column's value is
    // passed through unchanged.
    if (column.type != 'c' || column.length != 1)
        return value;
    uint8_t byte = 0;
    try {
        byte = DbDesc::HexToByte(value);
    } catch (const DbDescError&) {
        // A text HexToByte refuses becomes 2004 at the condition's token, naming the column and
        // the value.
        ThrowSqlErrorStr(dberr::kBadFieldValue, name + " " + value, at, QOR_HERE);
    }
    // A zero byte becomes empty text unless the field is flagged unsigned, in which case it is one
    // zero character.
    if (byte == 0 && (column.flags & kDbdFieldUnsigned) == 0)
        return std::string();
    return std::string(1, static_cast<char>(byte));
}

void RecSqlBase::SetKeyValues(const std::string& table, const std::string& keyName,
                              const std::string& linkColumn, WantedPairs wanted, Position at) {
    RecStoreTab& detail = view_->GetTable(table);
    const DbDesc& db = *detail.GetDbDesc();
    const std::string own = detail.RecTable::GetName();
    StrVector members;
    // A key of type 'k' is compound and binds its members; any other key name is a single field
    // that is its own only member.
    if (db.GetFieldEntryByName(own, keyName).type == 'k')
        detail.GetCompoundKeyMembers(keyName, members);
    else
        members.push_back(keyName);
    auto byteValue = [&](const std::string& column, const std::string& value) {
        // A column the table does not know keeps its value as written.
        if (db.GetFieldId(own, column) == -1)
            return value;
        return OneByteValue(db.GetFieldEntryByName(own, column), column, value, at);
    };
    for (const std::string& member : members) {
        const auto pair = std::find_if(wanted.begin(), wanted.end(),
                                       [&](const auto& p) { return EqualNoCase(p.first, member); });
        if (pair == wanted.end())
            ThrowSqlErrorStr(dberr::kBadCondition, member, at, QOR_HERE);
        // The link column's value comes from the parent row, so it is never bound here, but it
        // still leaves `wanted` and never reaches the row filter.
        if (!EqualNoCase(member, linkColumn))
            detail.SetLinkValue(pair->first, byteValue(pair->first, pair->second));
        wanted.erase(pair);
    }
    // Whatever is not a key member becomes the row filter; `wanted` is this call's own copy, so
    // rewriting it leaves the caller's list unchanged.
    for (auto& [column, value] : wanted)
        value = byteValue(column, value);
    detail.SetRowFilter(wanted);
}
