// RecSqlExec: INSERT, DELETE and UPDATE.
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecSqlExec.h"
#include "GenModules/QorCliStl/RecSqlValue.h"
#include "GenModules/QorUtils/QorUtils.h"

namespace {

constexpr int32_t kMoveFirst = 0;
constexpr int32_t kMoveNext = 2;

bool IsKeyOrGroup(const DbdFieldEntry& entry) {
    return entry.type == 'k' || entry.type == 'g';
}

}  // namespace

std::string RecSqlExec::SetValue(RecFld& field, Position value) {
    std::string text = value->text;
    EvalValue(text, field, value);
    field.SetString(text);
    return text;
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
                                  const char* noKey, WhereValues& values) {
    if (where == end)
        return std::string();
    c = where + 1;
    // Without a unique key the database could not be told which record a
    // stored row is.
    std::string key = table.GetUniqueKeyName();
    if (key.empty())
        ThrowSqlError(dberr::kNotAvailable, noKey, c, QOR_HERE);
    ParseCondition(c, end);
    wholeNumbers_ = true;
    values = ReadWhereValues(c);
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

        // Every value that draws nothing is worked out and set before "SQL"
        // is asked for: one its field cannot take is refused as a word is.
        const Position end = c;
        table.ClearRecord();
        std::vector<std::string> texts(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            if (DrawsValue(values[i].value))
                continue;
            c = values[i].at;
            texts[i] = SetValue(*values[i].field, values[i].value);
        }
        // Then "SQL", the sequence values (drawn inside it, so a ROLLBACK
        // gives them back), in order with the others, and the record.
        EnsureTransaction(table, tableAt);
        message_ = kInserted;
        rowCount_ = 1;
        for (size_t i = 0; i < values.size(); ++i) {
            c = values[i].at;
            if (DrawsValue(values[i].value))
                SetValue(*values[i].field, values[i].value);
            else
                values[i].field->SetString(texts[i]);
        }
        c = end;
        table.RecTable::NewRec();
        wroteRecord_ = true;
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
        WhereValues values;
        const std::string key =
            ReadWhere(table, c, where, end, "Cannot delete without primary index!", values);
        // Every word read, every value worked out but the sequence values:
        // only now "SQL" (those are drawn inside it).
        EnsureTransaction(table, afterTable);
        message_ = kDeleted;
        // Deletes are asked to throw: a refused delete is the statement's
        // failure, never a smaller count reported as success.
        if (where == end) {
            table.SetKey("");
            while (table.Move(kMoveFirst, RecStoreTab::kChildrenNone)) {
                table.DelRec(true);
                wroteRecord_ = true;
                ++rowCount_;
            }
        } else {
            ParseWhere(c, values);
            table.SetKey(key);
            if (table.GoToRow(0, RecStoreTab::kChildrenNone)) {
                do {
                    table.DelRec(true);
                    wroteRecord_ = true;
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
    // Without `apply`, only the values that depend on no record and draw
    // nothing, each set to see that its field takes it.
    std::vector<std::pair<RecFld*, std::string>> values;
    for (;;) {
        RecFld& field = table.GetFld(c->text);
        NextToken(c);
        if (!c->Matches("="))
            ThrowSqlError(dberr::kValueNotSettable, "", c, QOR_HERE);
        NextToken(c);
        if (apply || (!DrawsValue(c) && !ReadsRecord(c))) {
            std::string text = c->text;
            columnsReadable_ = apply;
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

bool RecSqlExec::ReadsRecord(Position value) const {
    if (value->kind != SqlTokenKind::Function)
        return false;
    // A call refused as it stands is refused before anything, with the rest.
    try {
        if (value->text.rfind("SUBSTR", 0) == 0) {
            sqlvalue::ParseSubstr(value->text, *value);
            return true;
        }
        if (value->text.rfind("TO_CHAR", 0) == 0)
            return !qorutils::EqualNoCase(sqlvalue::ParseToChar(value->text, *value).argument,
                                          "SYSDATE");
    } catch (const QorExceptBase&) {
    }
    return false;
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
        // otherwise drop the assignments after it. Its columns are found and
        // the values that depend on no record and draw nothing are checked
        // against their fields; all are worked out again per record (a
        // sequence value is drawn for each).
        WalkSetList(table, c, false);
        if (c != where && c != end)
            ThrowSqlErrorStr(dberr::kUnknownToken, c->ShownText(), c, QOR_HERE);
        WhereValues values;
        const std::string key =
            ReadWhere(table, c, where, end, "Cannot modify without proimary index!", values);
        // Every word read, every value checked: only now "SQL", the sequence
        // values and the writes.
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
                wroteRecord_ = true;
                ++rowCount_;
            }
            c = end;
            return;
        }

        // The records are found again through a second table on its own copy
        // of the database, then written as the database's current record, so
        // that a SET of the key itself still writes the record it selected.
        RecTable& search = views_.SearchTable(dbMap_, dbName_, tableName_, mapCopies_);
        ParseWhere(c, values);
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
            wroteRecord_ = true;
            ++rowCount_;
        }
        c = end;
    });
}
