// RecSqlExec: INSERT, DELETE and UPDATE.
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecSqlExec.h"

namespace {

constexpr int32_t kMoveFirst = 0;
constexpr int32_t kMoveNext = 2;

bool IsKeyOrGroup(const DbdFieldEntry& entry) {
    return entry.type == 'k' || entry.type == 'g';
}

}  // namespace

void RecSqlExec::SetValue(RecFld& field, Position value) {
    std::string text = value->text;
    EvalValue(text, field, value);
    field.SetString(text);
}

void RecSqlExec::RequireStatementEnd(Position c) const {
    if (c != tokenEnd_ && c->IsStatementEnd())
        ++c;
    if (c != tokenEnd_)
        ThrowSqlErrorStr(dberr::kUnknownToken, c->ShownText(), c, QOR_HERE);
}

void RecSqlExec::RequireCondition(Position where, Position end) const {
    // An empty WHERE would select every row.
    if (where != end && std::next(where) == end)
        ThrowSqlError(dberr::kMissingCondition, "Missing condition after the WHERE keyword!", end,
                      QOR_HERE);
}

std::string RecSqlExec::ReadWhere(RecTable& table, Position& c, Position where, Position end,
                                  const char* noKey) {
    if (where == end)
        return std::string();
    c = where + 1;
    // Without a unique key the database could not be told which record a
    // stored row is.
    std::string key = table.GetUniqueKeyName();
    if (key.empty())
        ThrowSqlError(dberr::kNotAvailable, noKey, c, QOR_HERE);
    ParseCondition(c, end);
    CheckConditions(c);
    return key;
}

// ---- INSERT ------------------------------------------------------------------------------

void RecSqlExec::ExecInsert(Position& c) {
    status_ = "INSERT";
    Guarded(c, [&] {
        tableName_ = c->text;
        const Position tableAt = c;
        OpenStatementTable(c);
        // The record goes straight to the database through the plain
        // table's NewRec (called as RecTable::NewRec below), not through
        // the stored rows.
        RecTable& table = StatementTable();
        NextToken(c);

        // Every word is read before anything is begun or worked out: the
        // field each value goes into (none for NULL), with the token the
        // cursor stands on while it is set.
        struct Value {
            RecFld* field;
            Position value;
            Position at;
        };
        std::vector<Value> values;
        if (c->Matches("VALUES")) {
            // All columns, in dictionary order, up to the first compound key
            // or group.
            NextToken(c);
            if (!c->Matches("("))
                ThrowSqlError(dberr::kNoInsertValues, "", c, QOR_HERE);
            ++c;
            QoVector<DbdFieldEntry> entries;
            StrVector names;
            table.GetFldEntries(entries);
            table.GetFldNames(names);
            size_t field = 0;
            auto valueField = [&] {
                return field < entries.size() && field < names.size() &&
                       !IsKeyOrGroup(entries[field]);
            };
            while (c != tokenEnd_ && !c->Matches(")") && valueField()) {
                if (c->Matches(",")) {
                    ++c;
                    continue;
                }
                if (!c->Matches("NULL"))
                    values.push_back({&table.GetFld(names[field]), c, c});
                ++field;
                ++c;
            }
            if (c == tokenEnd_ || !c->Matches(")") || valueField())
                ThrowSqlError(dberr::kValueCountMismatch, "", c, QOR_HERE);
            ++c;
        } else {
            // A column list and its values, walked in lock-step.
            if (!MatchKeyword(c, "("))
                ThrowSqlError(dberr::kNoInsertValues, "", c, QOR_HERE);
            const Position valuesAt = FindKeyword(c, tokenEnd_, "VALUES");
            const Position valuesEnd =
                valuesAt == tokenEnd_ ? tokenEnd_ : FindKeyword(valuesAt, tokenEnd_, ")");
            const Position columnsEnd = FindKeyword(c, tokenEnd_, ")");
            if (valuesAt == tokenEnd_ || valuesEnd == tokenEnd_ || columnsEnd == tokenEnd_ ||
                valuesAt + 1 == tokenEnd_ || !(valuesAt + 1)->Matches("("))
                ThrowSqlError(dberr::kNoInsertValues, "", c, QOR_HERE);
            Position value = valuesAt + 2;
            while (c != columnsEnd && value != valuesEnd) {
                // A separator must stand against a separator.
                const bool comma = c->Matches(",");
                if (comma != value->Matches(","))
                    ThrowSqlError(dberr::kValueCountMismatch, "", c, QOR_HERE);
                if (!comma && !value->Matches("NULL"))
                    values.push_back({&table.GetFld(c->text), value, c});
                ++c;
                ++value;
            }
            if (c != columnsEnd || value != valuesEnd)
                ThrowSqlError(dberr::kValueCountMismatch, "", c, QOR_HERE);
            c = valuesEnd + 1;
        }
        RequireStatementEnd(c);

        // Only now "SQL", then the values (a sequence value is drawn inside
        // it, so a ROLLBACK gives it back) and the record.
        const Position end = c;
        EnsureTransaction(table, tableAt);
        table.ClearRecord();
        message_ = kInserted;
        rowCount_ = 1;
        for (const Value& v : values) {
            c = v.at;
            SetValue(*v.field, v.value);
        }
        c = end;
        table.RecTable::NewRec();
    });
}

// ---- DELETE ------------------------------------------------------------------------------

void RecSqlExec::ExecDelete(Position& c) {
    status_ = "DELETE";
    Guarded(c, [&] {
        tableName_ = c->text;
        NextToken(c);
        OpenStatementTable(c);
        const Position afterTable = c;
        // Only WHERE may follow the table: a misspelt WHERE must not leave
        // a DELETE of every row.
        if (!c->IsStatementEnd() && !c->Matches("WHERE"))
            ThrowSqlErrorStr(dberr::kUnknownToken, c->ShownText(), c, QOR_HERE);
        RecStoreTab& table = StatementTable();
        const Position end = FindKeyword(c, tokenEnd_, ";");
        const Position where = FindKeyword(c, end, "WHERE");
        RequireCondition(where, end);
        const std::string key =
            ReadWhere(table, c, where, end, "Cannot delete without primary index!");
        // Every word read: only now "SQL" (the WHERE's values are worked out
        // inside it).
        EnsureTransaction(table, afterTable);
        message_ = kDeleted;
        // Deletes are asked to throw: a refused delete is the statement's
        // failure, never a smaller count reported as success.
        if (where == end) {
            table.SetKey("");
            while (table.Move(kMoveFirst, RecStoreTab::kChildrenNone)) {
                table.DelRec(true);
                ++rowCount_;
            }
        } else {
            wholeNumbers_ = true;
            ParseWhere(c);
            table.SetKey(key);
            if (table.GoToRow(0, RecStoreTab::kChildrenNone)) {
                do {
                    table.DelRec(true);
                    ++rowCount_;
                } while (table.GetCurrentRowId() != -1);
            }
        }
        c = end;
    });
}

// ---- UPDATE ------------------------------------------------------------------------------

bool RecSqlExec::ApplySetList(RecTable& table, Position& c) {
    WalkSetList(table, c, true);
    return true;
}

void RecSqlExec::WalkSetList(RecTable& table, Position& c, bool apply) {
    // Every value is worked out before any is set, so that a SUBSTR or a
    // TO_CHAR of a column reads the record as it was before this SET.
    std::vector<std::pair<RecFld*, std::string>> values;
    for (;;) {
        RecFld& field = table.GetFld(c->text);
        NextToken(c);
        if (!c->Matches("="))
            ThrowSqlError(dberr::kValueNotSettable, "", c, QOR_HERE);
        NextToken(c);
        if (apply) {
            std::string text = c->text;
            columnsReadable_ = true;
            EvalValue(text, field, c);
            columnsReadable_ = false;
            values.emplace_back(&field, std::move(text));
        }
        NextToken(c);
        if (!c->Matches(","))
            break;
        NextToken(c);
    }
    for (auto& [field, text] : values)
        field->SetString(text);
}

void RecSqlExec::ExecUpdate(Position& c) {
    status_ = "UPDATE";
    Guarded(c, [&] {
        tableName_ = c->text;
        const Position tableAt = c;
        OpenStatementTable(c);
        RecStoreTab& table = StatementTable();
        NextToken(c);
        if (!MatchKeyword(c, "SET"))
            ThrowSqlError(dberr::kNoSet, "", c, QOR_HERE);
        const Position end = FindKeyword(c, tokenEnd_, ";");
        const Position where = FindKeyword(c, end, "WHERE");
        RequireCondition(where, end);
        const Position setList = c;
        // The SET list must reach the WHERE or the end: a missing comma would
        // otherwise drop the assignments after it. Its columns are found, its
        // values not worked out: that is done per record (a sequence value is
        // drawn for each).
        WalkSetList(table, c, false);
        if (c != where && c != end)
            ThrowSqlErrorStr(dberr::kUnknownToken, c->ShownText(), c, QOR_HERE);
        const std::string key =
            ReadWhere(table, c, where, end, "Cannot modify without proimary index!");
        // Every word read: only now "SQL", the values and the writes.
        EnsureTransaction(table, tableAt);
        message_ = kUpdated;

        if (where == end) {
            table.SetKey("");
            for (bool more = table.Move(kMoveFirst, RecStoreTab::kChildrenNone); more;
                 more = table.Move(kMoveNext, RecStoreTab::kChildrenNone)) {
                c = setList;
                ApplySetList(table, c);
                if (!table.ModRec(false))
                    ThrowSqlError(dberr::kNotFound, "Modified record is missing.", c, QOR_HERE);
                ++rowCount_;
            }
            c = end;
            return;
        }

        // The records are found again through a second table on its own copy
        // of the database, then written as the database's current record, so
        // that a SET of the key itself still writes the record it selected.
        RecTable& search = views_.SearchTable(dbMap_, dbName_, tableName_, mapCopies_);
        wholeNumbers_ = true;
        ParseWhere(c);
        StrVector members;
        if (table.IsCompoundKey(key))
            table.GetCompoundKeyMembers(key, members);
        else
            members << key;
        while (table.NextStoredRow()) {
            for (const std::string& member : members)
                search.GetFld(member).SetString(table.GetFld(member).GetString());
            if (!search.FindRecByKey(key))
                ThrowSqlError(dberr::kNotFound, "Modified record is missing.", c, QOR_HERE);
            c = setList;
            ApplySetList(table, c);
            table.SetKey("");
            if (!table.ModRec(true))
                ThrowSqlError(dberr::kNotFound, "Modified record is missing.", c, QOR_HERE);
            ++rowCount_;
        }
        c = end;
    });
}
