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
        ThrowSqlErrorStr(dberr::kUnknownToken, c->text, c, QOR_HERE);
}

void RecSqlExec::RequireCondition(Position where, Position end) const {
    // An empty WHERE would select every row.
    if (where != end && std::next(where) == end)
        ThrowSqlError(dberr::kMissingCondition, "Missing condition after the WHERE keyword!", end,
                      QOR_HERE);
}

// ---- INSERT ------------------------------------------------------------------------------

void RecSqlExec::ExecInsert(Position& c) {
    status_ = "INSERT";
    Guarded(c, [&] {
        tableName_ = c->text;
        OpenStatementTable(c);
        // The record goes straight to the database through the plain
        // table's NewRec (called as RecTable::NewRec below), not through
        // the stored rows.
        RecTable& table = StatementTable();
        EnsureTransaction(table, c);
        table.ClearRecord();
        message_ = kInserted;
        rowCount_ = 1;
        NextToken(c);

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
                if (!c->Matches("NULL")) {
                    SetValue(table.GetFld(names[field]), c);
                }
                ++field;
                ++c;
            }
            if (c == tokenEnd_ || !c->Matches(")") || valueField())
                ThrowSqlError(dberr::kValueCountMismatch, "", c, QOR_HERE);
            ++c;
            RequireStatementEnd(c);
            table.RecTable::NewRec();
            return;
        }

        // A column list and its values, walked in lock-step.
        if (!MatchKeyword(c, "("))
            ThrowSqlError(dberr::kNoInsertValues, "", c, QOR_HERE);
        const Position values = FindKeyword(c, tokenEnd_, "VALUES");
        const Position valuesEnd =
            values == tokenEnd_ ? tokenEnd_ : FindKeyword(values, tokenEnd_, ")");
        const Position columnsEnd = FindKeyword(c, tokenEnd_, ")");
        if (values == tokenEnd_ || valuesEnd == tokenEnd_ || columnsEnd == tokenEnd_ ||
            values + 1 == tokenEnd_ || !(values + 1)->Matches("("))
            ThrowSqlError(dberr::kNoInsertValues, "", c, QOR_HERE);
        Position value = values + 2;
        while (c != columnsEnd && value != valuesEnd) {
            // A separator must stand against a separator.
            const bool comma = c->Matches(",");
            if (comma != value->Matches(","))
                ThrowSqlError(dberr::kValueCountMismatch, "", c, QOR_HERE);
            if (!comma && !value->Matches("NULL")) {
                SetValue(table.GetFld(c->text), value);
            }
            ++c;
            ++value;
        }
        if (c != columnsEnd || value != valuesEnd)
            ThrowSqlError(dberr::kValueCountMismatch, "", c, QOR_HERE);
        c = valuesEnd + 1;
        RequireStatementEnd(c);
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
        // Only WHERE may follow the table: a misspelt WHERE must not leave
        // a DELETE of every row.
        if (!c->IsStatementEnd() && !c->Matches("WHERE"))
            ThrowSqlErrorStr(dberr::kUnknownToken, c->text, c, QOR_HERE);
        RecStoreTab& table = StatementTable();
        EnsureTransaction(table, c);
        message_ = kDeleted;
        const Position end = FindKeyword(c, tokenEnd_, ";");
        const Position where = FindKeyword(c, end, "WHERE");
        RequireCondition(where, end);
        // Deletes are asked to throw: a refused delete is the statement's
        // failure, never a smaller count reported as success.
        if (where == end) {
            table.SetKey("");
            while (table.Move(kMoveFirst, RecStoreTab::kChildrenNone)) {
                table.DelRec(true);
                ++rowCount_;
            }
        } else {
            c = where + 1;
            // Without a unique key the database could not be told which
            // record a stored row is.
            const std::string key = table.GetUniqueKeyName();
            if (key.empty())
                ThrowSqlError(dberr::kNotAvailable, "Cannot delete without primary index!", c,
                              QOR_HERE);
            ParseCondition(c, end);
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
    WalkSetList(&table, c);
    return true;
}

void RecSqlExec::WalkSetList(RecTable* table, Position& c) {
    // Every value is worked out before any is set, so that a SUBSTR or a
    // TO_CHAR of a column reads the record as it was before this SET.
    std::vector<std::pair<RecFld*, std::string>> values;
    for (;;) {
        const std::string column = c->text;
        NextToken(c);
        if (!c->Matches("="))
            ThrowSqlError(dberr::kValueNotSettable, "", c, QOR_HERE);
        NextToken(c);
        if (table) {
            RecFld& field = table->GetFld(column);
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
        OpenStatementTable(c);
        RecStoreTab& table = StatementTable();
        EnsureTransaction(table, c);
        NextToken(c);
        if (!MatchKeyword(c, "SET"))
            ThrowSqlError(dberr::kNoSet, "", c, QOR_HERE);
        message_ = kUpdated;
        const Position end = FindKeyword(c, tokenEnd_, ";");
        const Position where = FindKeyword(c, end, "WHERE");
        RequireCondition(where, end);
        const Position setList = c;
        // The SET list must reach the WHERE or the end: a missing comma would
        // otherwise drop the assignments after it. Read only: values are
        // evaluated per record (a sequence value is drawn for each).
        WalkSetList(nullptr, c);
        if (c != where && c != end)
            ThrowSqlErrorStr(dberr::kUnknownToken, c->text, c, QOR_HERE);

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
        c = where + 1;
        ParseCondition(c, end);
        wholeNumbers_ = true;
        ParseWhere(c);
        const std::string key = table.GetUniqueKeyName();
        if (key.empty())
            ThrowSqlError(dberr::kNotAvailable, "Cannot modify without proimary index!", c,
                          QOR_HERE);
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
