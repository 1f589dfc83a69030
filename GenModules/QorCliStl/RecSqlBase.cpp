// RecSqlBase: construction, token walking, name resolution and the
// positioned SQL errors.
#include "GenModules/QorCliStl/RecSqlBase.h"

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorUtils/QorUtils.h"

using namespace qorutils;

RecSqlBase::RecSqlBase() = default;

RecSqlBase::~RecSqlBase() = default;

// Stores the token range that the walking, resolving and error methods below treat as the
// statement; tokenEnd_ is their end position.
void RecSqlBase::SetStatement(Position begin, Position end) {
    tokenBegin_ = begin;
    tokenEnd_ = end;
}

// Copies the map only when it differs from the copy in hand, compared by source address, handler,
// count and each held database name. mapSource_ is cleared before the copy, so a copy that throws
// leaves no source to match on the next call. mapCopies_ counts each copy made.
void RecSqlBase::UseMap(const DbDescMap& map) {
    bool same = mapSource_ == &map && map.GetHandler() == dbMap_.GetHandler() &&
                map.GetCount() == dbMap_.GetCount();
    for (int32_t i = 0; same && i < dbMap_.GetCount(); ++i)
        same = map.HasDbDesc(dbMap_.GetDbDescRefAt(i).GetDbName());
    if (same)
        return;
    mapSource_ = nullptr;
    dbMap_ = map;
    mapSource_ = &map;
    ++mapCopies_;
}

void RecSqlBase::ResetResultView() {
    view_->Close();
    *view_ = RecView();
}

// ---- Token walking ----------------------------------------------------------------------

bool RecSqlBase::MatchKeyword(Position& position, std::string_view word) {
    // Advances past a matching word. It returns true only when a token still follows the word; a
    // match on the last token advances to the end and returns false.
    if (position == tokenEnd_ || !position->Matches(word))
        return false;
    ++position;
    return position != tokenEnd_;
}

// Raises both when called at the end and when advancing reaches the end, so on return `position`
// always points at a real token.
void RecSqlBase::NextToken(Position& position) {
    if (position == tokenEnd_)
        ThrowSqlErrorStr(dberr::kBadStatementEnd, TokenAt(position).ShownText(), position,
                         QOR_HERE);
    ++position;
    if (position == tokenEnd_)
        ThrowSqlErrorStr(dberr::kBadStatementEnd, TokenAt(position).ShownText(), position,
                         QOR_HERE);
}

// A plain linear search over [first, end); it returns `end` when the word is absent.
RecSqlBase::Position RecSqlBase::FindKeyword(Position first, Position end,
                                             std::string_view word) const {
    for (; first != end; ++first)
        if (first->Matches(word))
            return first;
    return end;
}

// No direction before the statement end means ascending. Otherwise exactly one ASC/ASCENDING or
// DESC/DESCENDING keyword must follow, and nothing else may come after it.
bool RecSqlBase::ReadOrderDirection(Position& cursor) const {
    if (cursor->IsStatementEnd())
        return false;
    bool descending = false;
    if (cursor->Matches("ASCENDING") || cursor->Matches("ASC")) {
        descending = false;
    } else if (cursor->Matches("DESCENDING") || cursor->Matches("DESC")) {
        descending = true;
    } else {
        ThrowSqlError(dberr::kBadStatementEnd,
                      "Following keywords required after the field name: ASCENDING, DESCENDING",
                      cursor, QOR_HERE);
    }
    ++cursor;
    // One column and its direction: anything more is refused as a missing
    // direction is.
    if (cursor != tokenEnd_ && !cursor->IsStatementEnd())
        ThrowSqlError(dberr::kBadStatementEnd,
                      "Following keywords required after the field name: ASCENDING, DESCENDING",
                      cursor, QOR_HERE);
    return descending;
}

// `order` points at ORDER. The method steps over BY and the column token, then checks the
// direction. For example, "ORDER BY name DESC" ends with the cursor on DESC, and "ORDER name"
// raises on "name".
void RecSqlBase::CheckOrderBy(Position order) const {
    ++order;
    if (order == tokenEnd_ || !order->Matches("BY"))
        ThrowSqlErrorStr(dberr::kUnknownToken, TokenAt(order).ShownText(), order, QOR_HERE);
    ++order;
    if (order == tokenEnd_)
        ThrowSqlErrorStr(dberr::kBadStatementEnd, TokenAt(order).ShownText(), order, QOR_HERE);
    ++order;
    if (order == tokenEnd_)
        ThrowSqlErrorStr(dberr::kBadStatementEnd, TokenAt(order).ShownText(), order, QOR_HERE);
    ReadOrderDirection(order);
}

// ---- Names ------------------------------------------------------------------------------

void RecSqlBase::SplitName(const std::string& name, StrVector& parts) {
    DbDescMap::SplitName(name, parts);
}

void RecSqlBase::FindDatabase(const std::string& name, std::string& canonical, Position at) {
    if (!LookupDatabase(name, canonical))
        ThrowSqlErrorStr(dberr::kNoTablespace, ShownName(name, at), at, QOR_HERE);
}

// An unqualified name is searched in every database, and the search stops once a second match is
// found. No match raises no-table and two matches raise ambiguous. A two-part name must find its
// database case-insensitively and the table in it. Any other part count raises the empty-from
// error.
void RecSqlBase::ResolveTable(const std::string& name, std::string& database, std::string& table,
                              Position at) {
    // No name holds a zero byte (the dictionary would read it as its end).
    if (name.find('\0') != std::string::npos)
        ThrowSqlErrorStr(dberr::kNoTable, ShownName(name, at), at, QOR_HERE);
    StrVector parts;
    SplitName(name, parts);
    if (parts.size() == 1) {
        table = parts[0];
        int found = 0;
        for (int32_t i = 0; i < dbMap_.GetCount() && found < 2; ++i) {
            const DbDesc& db = dbMap_.GetDbDescRefAt(i);
            if (db.GetTableId(table) != -1) {
                database = db.GetDbName();
                ++found;
            }
        }
        if (found == 0)
            ThrowSqlErrorStr(dberr::kNoTable, ShownName(table, at), at, QOR_HERE);
        if (found == 2)
            ThrowSqlErrorStr(dberr::kAmbiguousTable, ShownName(table, at), at, QOR_HERE);
        return;
    }
    if (parts.size() == 2) {
        std::string canonical;
        FindDatabase(parts[0], canonical, at);
        if (dbMap_.GetDbDescRef(canonical).GetTableId(parts[1]) == -1)
            ThrowSqlErrorStr(dberr::kNoTable, ShownName(parts[0] + "." + parts[1], at), at,
                             QOR_HERE);
        database = parts[0];
        table = parts[1];
        return;
    }
    ThrowSqlErrorStr(dberr::kEmptyFrom, std::string(), at, QOR_HERE);
}

// Matches case-insensitively and returns the name as the map holds it.
bool RecSqlBase::LookupDatabase(const std::string& name, std::string& canonical) {
    for (int32_t i = 0; i < dbMap_.GetCount(); ++i) {
        const std::string held = dbMap_.GetDbDescRefAt(i).GetDbName();
        if (EqualNoCase(held, name)) {
            canonical = held;
            return true;
        }
    }
    return false;
}

// Returns 0 or an error code with the text to show in `failure`, so that TryResolveColumn can
// probe without raising. One part is searched only among the statement's tables, two parts across
// all databases, and three parts in one database found case-insensitively. A second match stops
// the search and gives the ambiguous code.
int32_t RecSqlBase::LocateColumn(const std::string& name, std::string& database, std::string& table,
                                 std::string& column, std::string& failure) {
    if (name.find('\0') != std::string::npos) {
        failure = name;
        return dberr::kNoField;
    }
    StrVector parts;
    SplitName(name, parts);
    switch (parts.size()) {
        case 1: {
            column = parts[0];
            int found = 0;
            // found counts only up to 2: the check at the top of each pass ends the loop at the
            // second match.
            for (const auto& [dbName, tableName] : statementTables_) {
                if (found == 2)
                    break;
                if (dbMap_.HasDbDesc(dbName) &&
                    dbMap_.GetDbDescRef(dbName).GetFieldId(tableName, column) != -1) {
                    database = dbName;
                    table = tableName;
                    ++found;
                }
            }
            failure = column;
            return found == 0 ? dberr::kNoField : found == 2 ? dberr::kAmbiguousField : 0;
        }
        case 2: {
            table = parts[0];
            column = parts[1];
            int found = 0;
            for (int32_t i = 0; i < dbMap_.GetCount() && found < 2; ++i) {
                const DbDesc& db = dbMap_.GetDbDescRefAt(i);
                if (db.GetFieldId(table, column) != -1) {
                    database = db.GetDbName();
                    ++found;
                }
            }
            if (found == 0) {
                failure = table + "." + column;
                return dberr::kNoField;
            }
            failure = column;
            return found == 2 ? dberr::kAmbiguousField : 0;
        }
        case 3: {
            database = parts[0];
            table = parts[1];
            column = parts[2];
            std::string canonical;
            if (!LookupDatabase(database, canonical)) {
                failure = database;
                return dberr::kNoTablespace;
            }
            if (dbMap_.GetDbDescRef(canonical).GetFieldId(table, column) == -1) {
                failure = database + "." + table + "." + column;
                return dberr::kNoField;
            }
            return 0;
        }
        default:
            failure = name;
            return dberr::kNoField;
    }
}

void RecSqlBase::ResolveColumn(const std::string& name, std::string& database, std::string& table,
                               std::string& column, Position at) {
    std::string failure;
    if (const int32_t code = LocateColumn(name, database, table, column, failure))
        ThrowSqlErrorStr(code, ShownName(failure, at), at, QOR_HERE);
}

// Returns 0 when the token names a column, with its parts filled in. It returns 1 for a value,
// with operand.value set to the token text. For a token that is not a name, the column is set to
// its text and the database and table are cleared.
int RecSqlBase::TryResolveColumn(Position at, SqlOperand& operand) {
    operand.token = at;
    const SqlToken& token = *at;
    const bool name = token.kind == SqlTokenKind::Word || token.kind == SqlTokenKind::QuotedName;
    if (name) {
        // A name that is no column is a value: looked up without raising,
        // as most values are numbers or words.
        std::string failure;
        if (LocateColumn(token.text, operand.database, operand.table, operand.column, failure) == 0)
            return 0;
    } else {
        operand.database.clear();
        operand.table.clear();
        operand.column = token.text;
    }
    operand.value = token.text;
    return 1;
}

// ---- Errors -------------------------------------------------------------------------------

std::string RecSqlBase::ShownName(const std::string& name, Position at) const {
    // A token marked secret shows no name in an error message.
    return TokenAt(at).secret ? std::string() : name;
}

// A position at the end reports the statement's last token, so end-of-statement errors point at
// what came last; an empty statement uses one static empty token.
const SqlToken& RecSqlBase::TokenAt(Position at) const {
    static const SqlToken kNone;
    if (at != tokenEnd_)
        return *at;
    return tokenBegin_ == tokenEnd_ ? kNone : *std::prev(tokenEnd_);
}

void RecSqlBase::ThrowSqlError(int32_t code, const char* message, Position at,
                               const ExceptLocation& where) const {
    // A null message is passed on as an empty text.
    ThrowSqlErrorAt(code, message ? message : "", TokenAt(at), where);
}

void RecSqlBase::ThrowSqlErrorStr(int32_t code, const std::string& message, Position at,
                                  const ExceptLocation& where) const {
    ThrowSqlErrorAt(code, message, TokenAt(at), where);
}
