// RecSqlBase: the shared state and parsing services of the SQL statement
// classes (RecSqlExec runs every statement but SELECT, RecSqlSelect runs
// SELECT). It walks a statement's tokens, resolves database, table and
// column names against the open databases of its database map, raises SQL
// errors that carry the row and column of a token, parses select lists, FROM
// lists with their joins and WHERE conditions, builds the result view (a
// tree of stored tables) and runs the WHERE clause on its master table, and
// turns value tokens into the texts fields take (EvalValue).
//
// Names are compared and stored in upper case: a column is COLUMN,
// TABLE.COLUMN or DB.TABLE.COLUMN, a table TABLE or DB.TABLE. A one-part
// column is looked for in the statement's tables only, a two-part one in
// every open database.
//
// WHERE: conditions are joined by AND. Each is a column compared with a
// value (=, <>, >=, <=, LIKE with % and _, BETWEEN ... AND ...) or, in a
// SELECT of several tables, a detail column equal to its parent's column (a
// join). A value on the left is exchanged with the column and the operator
// mirrored. The master table is queried on a key as a pre-selection that
// never loses a matching row, and its rows are then filtered by every
// condition with its own operator, comparing as the database orders values
// (numbers by value, texts as unsigned bytes). Conditions on a detail table
// must use "="; they choose the detail's link key and filter its rows.
// Everything else is refused with an error: OR, a condition cut short, a
// condition on a table that is not joined, a join condition left unused.
//
// Every error is a DbDescError; those raised here read
// "Error in the row <row>., column <column>.: <message>" (ThrowSqlError).
// Single-threaded.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/RecFld.h"
#include "GenModules/QorCliStl/RecSqlParser.h"
#include "GenModules/QorCliStl/RecView.h"
#include "GenModules/QorUtils/QoVector.h"
#include "GenModules/QorUtils/QorDateTime.h"

// One entry of a select list.
struct SelectColumn {
    std::string table;   // upper case
    std::string column;  // upper case
    std::string alias;   // as written; empty when none
};

// One side of a condition.
struct SqlOperand {
    std::string database;  // upper case
    std::string table;     // upper case
    // Upper case; after a failed resolution the name's last part (a value's
    // text when it is no name at all).
    std::string column;
    // The token's text when it is not a column (a literal, an operator, a call).
    std::string value;
    SqlStatement::const_iterator token;  // the token it was read from
};

// One condition of a WHERE clause.
struct SqlCondition {
    static constexpr int kJoin = 2;   // a column compared with a column
    static constexpr int kValue = 3;  // a column compared with a value

    int kind = 0;
    SqlOperand left;   // a column once parsed
    SqlOperand op;     // its value is the operator text ("=", "LIKE", "BETWEEN", ...)
    SqlOperand right;  // a column (join) or a value
    SqlOperand upper;  // the second value of BETWEEN ... AND ...
};

class RecSqlBase {
  public:
    using Position = SqlStatement::const_iterator;
    // (database, table), upper case.
    using TableRef = std::pair<std::string, std::string>;
    using TableRefs = std::vector<TableRef>;
    // (column, value) pairs of a detail table's filter.
    using WantedPairs = std::vector<std::pair<std::string, std::string>>;

    RecSqlBase();
    virtual ~RecSqlBase();
    RecSqlBase(const RecSqlBase&) = delete;
    RecSqlBase& operator=(const RecSqlBase&) = delete;

    // The statement being parsed: [begin, end), end just past its ";" (every
    // test for the end of the statement compares with `end`).
    void SetStatement(Position begin, Position end);
    Position GetTokenEnd() const { return tokenEnd_; }
    void SetDbDescMap(const DbDescMap& map) {
        dbMap_ = map;
        mapSource_ = nullptr;
    }
    DbDescMap& GetDbDescMap() { return dbMap_; }

    // ---- Token walking (RecSqlBase.cpp) ----------------------------------------------

    // False at the end or when the token is not the word (syntax only, any
    // case). Otherwise steps past it and answers whether a token follows (so
    // false, with the position moved, when the word was the last token).
    virtual bool MatchKeyword(Position& position, std::string_view word);
    // One step; 2020 (naming the statement's last token) when the step
    // starts or ends at the end.
    virtual void NextToken(Position& position);
    // The first token of [first, end) that is the word (syntax only, any
    // case); `end` when none.
    Position FindKeyword(Position first, Position end, std::string_view word) const;
    // ASC, ASCENDING, DESC, DESCENDING or nothing before the ";", after
    // ORDER BY's column (2020 otherwise); true for descending.
    bool ReadOrderDirection(Position& position) const;
    // Reads ORDER BY column [direction] from the ORDER at `order` to the
    // statement's end, raising what running it would raise (2027 without BY,
    // 2020 without a column or a direction).
    void CheckOrderBy(Position order) const;

    // ---- Names (RecSqlBase.cpp) ------------------------------------------------------

    // Appends the non-empty parts between the dots, upper-cased.
    virtual void SplitName(const std::string& name, StrVector& parts);
    // The open database of that name (any case), as the map holds it; 2000.
    void FindDatabase(const std::string& name, std::string& canonical, Position at);
    // TABLE or DB.TABLE: 2002 unknown, 2042 in two databases, 2000 unknown
    // database, 2045 no part or more than two.
    virtual void ResolveTable(const std::string& name, std::string& database, std::string& table,
                              Position at);
    // COLUMN (in the statement's tables), TABLE.COLUMN (in every open
    // database), DB.TABLE.COLUMN: 2003 unknown, 2043 ambiguous, 2000 unknown
    // database. The outputs hold the name's parts when it fails.
    virtual void ResolveColumn(const std::string& name, std::string& database, std::string& table,
                               std::string& column, Position at);
    // ResolveColumn without raising: 0 when found, else the code it raises
    // and, in `failure`, the text it raises with.
    int32_t LocateColumn(const std::string& name, std::string& database, std::string& table,
                         std::string& column, std::string& failure);
    // FindDatabase without raising: false when the map lacks it.
    bool LookupDatabase(const std::string& name, std::string& canonical);
    // 0 when the token at `at` names a column (written into the operand);
    // 1 when it is a value (its text becomes the operand's value). Quoted
    // texts, keywords, operators and calls are always values.
    int TryResolveColumn(Position at, SqlOperand& operand);

    // ---- Errors (RecSqlBase.cpp) -------------------------------------------------------

    // DbDescError `code` with the one argument
    // "Error in the row <row>., column <column>.: <message>" of the token at
    // `at` (the statement's last token when `at` is the end).
    [[noreturn]] void ThrowSqlError(int32_t code, const char* message, Position at,
                                    const ExceptLocation& where) const;
    [[noreturn]] void ThrowSqlErrorStr(int32_t code, const std::string& message, Position at,
                                       const ExceptLocation& where) const;

    // ---- Clauses (RecSqlBaseFrom.cpp, RecSqlBaseWhere.cpp) ------------------------------

    // The columns of a select list, per table in name order, each with its
    // alias ("" when none); `all` for "*".
    struct SelectFields {
        using Columns = std::vector<std::pair<std::string, std::string>>;
        bool all = false;
        std::map<std::string, Columns> byTable;
    };
    // The select list in [position, end), after ParseFrom built the result
    // view: "*" alone (every field of the view's first table), or columns
    // with optional "AS alias" separated by ",". Sets the field lists of the
    // view's tables to the columns named: ReadSelectList, then
    // ApplySelectList.
    void ParseSelectList(Position position, Position end);
    // Reads and resolves the select list into the statement's select list
    // (errors as ParseSelectList's); the view's tables are not changed.
    SelectFields ReadSelectList(Position position, Position end);
    // Sets the field lists of the view's tables to the columns read (a
    // table not named shows none; "*" changes nothing).
    void ApplySelectList(const SelectFields& fields);
    // The table's field list: those columns, in order, each renamed to its
    // alias.
    static void ShowColumns(RecTable& table, const SelectFields::Columns& columns);
    // The FROM list [position, fromEnd) and the conditions
    // [firstCondition, conditionEnd): builds the result view (one table, or
    // a master with its joined details) and runs the WHERE clause on it:
    // BuildFrom, then ParseWhere.
    void ParseFrom(Position position, Position fromEnd, Position firstCondition,
                   Position conditionEnd);
    // ParseFrom without running the WHERE clause: the view built, the
    // conditions parsed.
    void BuildFrom(Position position, Position fromEnd, Position firstCondition,
                   Position conditionEnd);
    // The conditions of [first, end) into the three condition lists.
    void ParseCondition(Position first, Position end);
    // Refuses, before anything is fetched or worked out, conditions the
    // query would not apply (see CheckConditionsApplied) and operators it
    // does not know; errors raised again at `at`.
    void CheckConditions(Position at) const;
    // Runs the conditions on the result view's master table (the
    // statement's table): afterwards its stored rows are the records that
    // satisfy them, with no current row. Errors of the query are raised
    // again at `at`. With wholeNumbers_ set, a value for a number column
    // that is not wholly a number the column holds is 2022 at its token,
    // before anything is fetched.
    void ParseWhere(Position at);

    // ---- Values (RecSqlBaseValue.cpp) ---------------------------------------------------

    // Rewrites `value`, read from the token at `at`, into the text `field`
    // takes (RecFld::SetString). The token's kind decides: a quoted text is
    // a literal (only the exact text SYSDATE is the server's time); SYSDATE,
    // ENCODE('x'), TO_DATE('value','mask'), TO_CHAR(column or SYSDATE,
    // 'mask'), SUBSTR(column, start[, length]) are computed (a column is
    // read from the record the statement changes, as it was before the SET;
    // 2006 where there is none), name.nextval draws the
    // server's next value of the sequence; anything else stays as written.
    // Errors (2006 mostly) at `at`.
    void EvalValue(std::string& value, const RecFld& field, Position at);
    // TO_DATE('value', 'mask') into `out`; 2006 at `at`.
    void ConvertToDate(const std::string& call, qorDate::QorDateTime& out, Position at) const;
    // 'a', 'b', ... into `list` (a backslash takes the next character as it
    // is); 2006 at `at`.
    void ParseParamList(const std::string& text, StrVector& list, Position at) const;
    // Whether the value is name.nextval; if so it is cut down to the name.
    static bool IsSequenceValue(std::string& value);
    // Whether EvalValue draws a sequence value for the token at `at`.
    bool DrawsValue(Position at) const;

    // ---- Results ------------------------------------------------------------------------

    const std::string& GetMessage() const { return message_; }
    const std::string& GetTableName() const { return tableName_; }
    const std::string& GetDbName() const { return dbName_; }
    int32_t GetRowCount() const { return rowCount_; }
    RecView& GetResultView() { return *view_; }
    const RecView& GetResultView() const { return *view_; }
    const std::string& GetStatus() const { return status_; }
    const std::vector<SelectColumn>& GetSelectList() const { return selectList_; }
    const TableRefs& GetStatementTables() const { return statementTables_; }
    const std::vector<SqlCondition>& GetConditions() const { return conditions_; }
    const std::vector<SqlCondition>& GetJoinConditions() const { return joinConditions_; }
    const std::vector<SqlCondition>& GetValueConditions() const { return valueConditions_; }
    const StrVector& GetFromNames() const { return fromNames_; }
    const std::string& GetJoinKeyName() const { return joinKeyName_; }

  protected:
    using ConditionRefs = std::vector<const SqlCondition*>;

    // ---- WHERE values of a write (RecSqlBaseWhere.cpp) -----------------------------------

    // One value of a condition on the statement's table (a BETWEEN has two,
    // the lower first): its text, as its column takes it once worked out.
    struct WhereValue {
        const SqlCondition* condition;
        std::string text;
        Position token;
        bool worked = false;
    };
    struct WhereValues {
        ConditionRefs master;  // the conditions on the statement's table
        std::vector<WhereValue> values;
    };
    // Before a write begins its transaction: the conditions checked as
    // ParseWhere checks them, and every value that draws no sequence value
    // worked out and checked as the query takes it (2004, 2040, 2022, ...),
    // so that such a value is refused before anything is begun or drawn.
    // Nothing is fetched.
    WhereValues ReadWhereValues(Position at);
    // ParseWhere with values read so: the sequence values are drawn, then
    // the query runs.
    void ParseWhere(Position at, WhereValues& where);

    // ---- Inside ParseFrom (RecSqlBaseFrom.cpp) -------------------------------------------

    // The one FROM table that is no join's left (detail) side becomes the
    // statement's table and leaves `remaining`; 2025 otherwise.
    void FindMasterTable(TableRefs& remaining, Position at);
    static void RemoveTable(const std::string& database, const std::string& table, TableRefs& list);
    // Adds the details of a parent table to the view, depth first.
    void BuildJoins(const std::string& parentDb, const std::string& parentTable,
                    TableRefs& remaining);
    // The key of the detail table its query uses; 2025 when none fits.
    std::string FindLinkKey(const std::string& database, const std::string& table,
                            const std::string& linkColumn, const WantedPairs& wanted, Position at);
    // Binds the detail's filter values: key members as link values, the
    // rest as its row filter. 2021 for a key member without a value.
    void SetKeyValues(const std::string& table, const std::string& keyName,
                      const std::string& linkColumn, WantedPairs wanted, Position at);
    // A WHERE value of `column` as the column's own rule takes it, for every
    // query and filter that compares with it: for a one-character field the
    // byte that one character, two hex digits or "0x" and two stand for
    // (2004 at `at` for anything else), written as the field reads it back
    // (no byte for 0); any other column's value as it is.
    std::string OneByteValue(const DbdFieldEntry& column, const std::string& name,
                             const std::string& value, Position at) const;

    // Makes dbMap_ a copy of `map`: copied only when it is another map than
    // the last one, or that one now holds other databases or another
    // connection (the statements only read the copy).
    void UseMap(const DbDescMap& map);
    // A fresh empty result view.
    void ResetResultView();
    // The token at `at`; the statement's last token (its ";") when `at` is
    // the end.
    const SqlToken& TokenAt(Position at) const;
    // A name read from the token at `at` as a message shows it: nothing when
    // the token stands where a password does.
    std::string ShownName(const std::string& name, Position at) const;

    Position tokenBegin_{};
    Position tokenEnd_{};
    DbDescMap dbMap_;
    // The map dbMap_ was last copied from by UseMap; null when set otherwise.
    const DbDescMap* mapSource_ = nullptr;
    // Counts the copies UseMap made: what was built on an earlier copy is
    // stale once it changes.
    uint64_t mapCopies_ = 0;
    TableRefs statementTables_;
    std::vector<SqlCondition> conditions_;
    std::vector<SqlCondition> joinConditions_;
    std::vector<SqlCondition> valueConditions_;
    RecView resultView_;
    // The result view the clauses work on: resultView_ unless a derived
    // class keeps its views elsewhere.
    RecView* view_ = &resultView_;
    std::string message_;
    std::string tableName_;
    std::string dbName_;
    int32_t rowCount_ = 0;
    // Set by the statements that write the rows their WHERE selects.
    bool wholeNumbers_ = false;
    // Set while the values of UPDATE's SET are worked out: the statement's
    // record can then be read by SUBSTR and TO_CHAR of a column. Elsewhere
    // (INSERT's values, WHERE) there is no such record.
    bool columnsReadable_ = false;
    StrVector fromNames_;
    std::string joinKeyName_;
    std::string status_;
    std::vector<SelectColumn> selectList_;

  private:
    // ---- Inside ParseWhere (RecSqlBaseWhere.cpp) -----------------------------------------

    // The values of the conditions on the statement's table, none worked
    // out, after CheckConditions.
    WhereValues ListWhereValues(Position at) const;
    // Works out the values not worked out yet (with `draw`, the sequence
    // values too): errors of a value at `at`, 2022 at its token. Without
    // `draw`, those worked out are also written where the key query writes
    // them.
    void WorkOutWhereValues(WhereValues& where, Position at, bool draw);
    // The key the query runs on; "" for every record.
    std::string QueryKey(const RecStoreTab& table, const ConditionRefs& master) const;
    // Writes a condition's value into its column of the record buffer, as
    // the key query searches by it (a LIKE by its literal start); false for
    // a LIKE no key range serves.
    static bool WriteKeyValue(RecStoreTab& table, const SqlCondition& c, const std::string& value);

    // Refuses, before anything is fetched, a condition the query would not
    // apply: a join left unused, a value condition on a table outside the
    // view, a detail condition other than "=".
    void CheckConditionsApplied() const;
    // The key query on the master table: a pre-selection that keeps every record
    // satisfying the conditions (all records where no key serves).
    void RunKeyQuery(RecStoreTab& table, const ConditionRefs& master, const StrVector& values);
    // Drops the master's stored rows that fail a condition.
    void FilterMasterRows(RecStoreTab& table, const ConditionRefs& master, const StrVector& values);

    // ---- Values (RecSqlBaseValue.cpp) ----------------------------------------------------

    // The server's clock (seconds since 1970, UTC).
    int32_t ServerSeconds(Position at);
    // SYSDATE for a field of type "F" or "l"; 2006 for other types.
    std::string ServerTimeText(const RecFld& field, const std::string& value, Position at);
    // The field of a column of the result view's tables (its current row).
    const RecFld& ColumnField(const std::string& name, Position at);
};
