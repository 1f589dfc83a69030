// RecSqlExec: runs one tokenized SQL statement client-side with the
// library's table classes, against the databases of a connection's map.
//
// The statement kind is found by its leading words: INSERT INTO, DELETE
// FROM, UPDATE, COMMIT, ROLLBACK, SELECT, ORDER BY, CREATE, ALTER, DROP,
// DESCRIBE / DESC, GRANT, REVOKE, "@", PRINT, TRUNCATE TABLE, EXEC /
// EXECUTE; a statement of its ";" alone does nothing. A SELECT may go on
// with its ORDER BY. A word left over after that, before the ";", fails the
// statement at that word (2027, or the statement's own error) before it
// writes, and never runs as a further statement.
//
// After every statement a caller reads:
//   status   the statement's word followed by ":SUCCESS:0", or by ":ERROR:"
//            and the error code in decimal (no word when none was set);
//   message  the statement's template ("%i record inserted.", ...), filled
//            in by GetResultMessage; on failure the message so far, CR LF
//            and the error's text;
//   row count, result view (the tables the statement worked on), result
//   table and select list (of the last SELECT; not reset by other statements).
// Execute records every library error (QorExceptBase) this way and returns;
// work a statement did before it failed stays done.
//
// Transactions: the first write asks for the transaction "SQL". When the
// connection already has one open (the caller's), that is accepted and
// COMMIT and ROLLBACK then do nothing: they end only a transaction this
// executor began, or one an executor sharing its ownership began (the
// runner's executors share it, so a COMMIT of any later run or nested script
// ends the runner's "SQL"), and only while it is still the one open on the
// connection: once the caller ends it (and perhaps begins its own), the next
// write asks for "SQL" again. Destroying the executor ends nothing.
//
// A statement that fails part-way keeps what it did before it failed (a
// ROLLBACK undoes it); a statement refused for its words or for a value its
// field cannot take does nothing: a write reads all its words, and works out
// and sets every value that draws no sequence value and reads no record
// (SUBSTR, TO_CHAR of a column), before it asks for "SQL" (a sequence value
// is drawn inside "SQL"); a SELECT reads its select list and ORDER BY before
// its WHERE runs. A write that began "SQL" itself and wrote no record
// (failed before it wrote one, or found none to change) rolls "SQL" back
// again, which gives back what it drew; in a transaction it met open (the
// caller's, or "SQL" of an earlier statement) what it drew stays, for that
// transaction's owner to end. No message shows the text of a token where a
// password stands (SqlToken::secret).
// Library errors and the standard library's own (no memory: 10016; others:
// 2033) are recorded in the statement's result.
//
// User text (values, names, messages) is only ever data: it is never used as
// a format and never taken for syntax (see SqlToken's kind).
//
// Single-threaded; an executor serves one runner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GenModules/QorCliStl/RecSqlBase.h"
#include "GenModules/QorCliStl/RecSqlViewCache.h"

class RecFileImport;

class RecSqlExec : public RecSqlBase {
  public:
    // Message templates of the statements.
    static constexpr const char* kInserted = "%i record inserted.";
    static constexpr const char* kDeleted = "%i record deleted.";
    static constexpr const char* kUpdated = "%i record updated.";
    static constexpr const char* kSelected = "%i row selected.";
    // "commited" is kept byte for byte as users and peers see it.
    static constexpr const char* kCommitted = "Transaction commited.";
    static constexpr const char* kAborted = "Transaction aborted.";
    // The name of the result view of every statement.
    static constexpr const char* kViewName = "SQLEXEC";
    // The transaction the executor's writes ask for.
    static constexpr const char* kTransactionName = "SQL";

    explicit RecSqlExec(RecFileImport* owner = nullptr);
    ~RecSqlExec() override;

    // Runs one statement (its tokens up to and including its ";") against a
    // copy of `map` (kept from the last statement while it is the same map
    // with the same databases: see UseMap). Library errors are recorded in the status and message;
    // any other exception leaves.
    void Execute(const DbDescMap& map, const SqlStatement& statement);

    // The message with its first "%i" replaced by the row count (for
    // "row selected" first counted from the result view's row combinations).
    // The filled-in text replaces the message, so a second call returns it
    // unchanged. Valid until the next statement.
    const char* GetResultMessage();
    const std::string& GetStatus() const { return status_; }
    const std::vector<SelectColumn>& GetSelectList() const { return selectList_; }
    RecView& GetResultView() { return *view_; }
    // The result view itself, to keep it as the statement left it: the
    // executor never changes or reuses a view someone else holds, the next
    // statement then works on another.
    std::shared_ptr<RecView> ShareResultView() const { return views_.Share(); }
    // A copy of the result view's table named by the statement's table name,
    // stored rows included; 2011 when the view has no master. The copy works
    // on the result view's database copies: use it before the next Execute.
    RecStoreTab GetResultTable();
    RecFileImport* GetOwner() const { return owner_; }
    // Whether "SQL" that this executor (or one sharing it) began is the
    // transaction open on the connection.
    bool IsTransactionOpen() const;
    // From now on the executor owns "SQL" together with whoever holds
    // `serial` (the runner's other executors): whichever of them began it, a
    // COMMIT or ROLLBACK of any ends it.
    void ShareTransaction(std::shared_ptr<uint64_t> serial) {
        transactionSerial_ = std::move(serial);
    }

  protected:
    using Handler = void (RecSqlExec::*)(Position& cursor);

    // ---- Statement handlers: the cursor stands after the leading words and
    // is moved on as far as the handler reads --------------------------------------

    // RecSqlExecWrite.cpp
    void ExecInsert(Position& cursor);
    void ExecDelete(Position& cursor);
    void ExecUpdate(Position& cursor);
    // RecSqlExec.cpp
    void ExecCommit(Position& cursor);
    void ExecRollback(Position& cursor);
    void ExecOrderBy(Position& cursor);
    // RecSqlSelect.cpp
    void ExecSelect(Position& cursor);
    // CREATE, ALTER and DROP (RecSqlExecSequence.cpp): each commits the
    // connection's open transaction, then dispatches on the object word.
    void ExecCreate(Position& cursor);
    void ExecAlter(Position& cursor);
    void ExecDrop(Position& cursor);
    // What CREATE, ALTER and DROP do first once their whole statement is
    // read, before they act: end the connection's open transaction with
    // commit, whoever began it (its result is not looked at).
    void CommitFirst();
    // Sequences: rows of SYSDB's "sequencies" (RecSqlExecSequence.cpp).
    void CreateSequence(Position& cursor);
    void AlterSequence(Position& cursor);
    void DropSequence(Position& cursor);
    // The options up to the end of the statement into the table's record
    // buffer (last one wins); 2022 for a value that is no whole number, a
    // step of 0, or a maximum below the minimum. Then CommitFirst and a
    // checked commit through the table.
    void ParseSequenceOptions(Position& cursor, RecTable& table);
    // The handlers of the other objects, each defined in the file of its
    // statement group (RecSqlExecUser, RecSqlExecDatabase, RecSqlExecSettings).
    void CreateRole(Position& cursor);
    void CreateUser(Position& cursor);
    void CreateDatabase(Position& cursor);
    void AlterSession(Position& cursor);
    void AlterSystem(Position& cursor);
    void AlterUser(Position& cursor);
    void AlterDatabase(Position& cursor);
    void DropRole(Position& cursor);
    void DropUser(Position& cursor);
    void DropDatabase(Position& cursor);
    // Users and roles: rows of SYSDB's "dbuser", names and passwords
    // upper-cased and scrambled as the login reads them (RecSqlExecUser.cpp).
    // CREATE (role flag) and DROP (role flag) of one account.
    void CreateAccount(Position& cursor, bool role);
    void DropAccount(Position& cursor, bool role);
    // [IDENTIFIED BY password] [ACCOUNT LOCK | UNLOCK]: the password (upper
    // case, `hasPassword` set) and the enabled text ("" when no ACCOUNT).
    void ParseAccountOptions(Position& cursor, std::string& password, bool& hasPassword,
                             std::string& enabled);
    // The userid of the "dbuser" row of `name` (any case); -1 when none or
    // the name is too long, or with `raise` 2021 at `at`.
    int32_t FindUserId(const std::string& name, Position at, bool raise);
    // GRANT and REVOKE (RecSqlExecGrant.cpp): the list of entries before
    // ON / TO / FROM, each its words joined by blanks; the grantee's userid;
    // `afterGrantee` at the closing ";"; the object text of ON ("" without
    // one); `option` 1 with WITH GRANT OPTION, else left as it is. The
    // cursor is left at the end of the list. Once the statement is read
    // whole, CommitFirst.
    void ParseGrant(int32_t& grantee, StrVector& entries, Position& afterGrantee, Position& cursor,
                    std::string& object, int16_t& option, bool grant);
    // GRANT (true) or REVOKE of every entry in turn.
    void GrantOrRevoke(Position& cursor, bool grant);
    // The logging categories of ALTER SYSTEM (RecSqlExecSettings.cpp): the
    // value of the category word at the cursor (2027 for another word); the
    // cursor ends after a following AND, or on the ";" (2020 otherwise).
    int32_t ParseLogCategories(Position& cursor);
    // The names of the categories a "debuglog" text holds, joined by ", "
    // ("NO" for 0).
    static std::string FormatLogCategories(const std::string& text);
    // The utility statements, likewise.
    void ExecDescribe(Position& cursor);
    void ExecGrant(Position& cursor);
    void ExecRevoke(Position& cursor);
    void ExecSqlFile(Position& cursor);
    void ExecPrint(Position& cursor);
    void ExecTruncate(Position& cursor);
    void ExecProcedure(Position& cursor);

    // ---- Shared by the handlers ----------------------------------------------------

    // A fresh empty result view: the current one emptied, or a new one
    // while the current one is shared.
    void ResetResultView();
    // A fresh result view over the map holding the statement's table (the
    // table name field, TABLE or DB.TABLE) as its master; the database and
    // table name fields take the resolved names. 2000 for a database the
    // map lacks.
    void OpenStatementTable(Position& cursor);
    // A fresh result view over the map with no table (before a SELECT).
    void PrepareSelect();
    // Begins "SQL" on the table's connection unless this executor holds it;
    // a transaction already open is accepted (the flag stays clear). Other
    // failures are raised at `at`.
    void EnsureTransaction(RecTable& table, Position at);
    // COLUMN = value [, COLUMN = value ...] into the table's record buffer;
    // 2031 without "=". True.
    bool ApplySetList(RecTable& table, Position& cursor);
    // Runs `body`; a library error inside it empties the result view and
    // the message and is raised again at the cursor with its code and text.
    template <class Body>
    void Guarded(Position& cursor, Body body);
    // The result view's table of the statement's table name.
    RecStoreTab& StatementTable();
    // 2027 at `c` unless it is the statement's end (its ";" or past it):
    // the one rule for words left over after a statement's handler, checked
    // by the dispatch after every handler and by each handler that writes
    // before it writes.
    void RequireStatementEnd(Position c) const;
    // 2023 when a WHERE (at `where`; `end` when none) has no condition
    // before the statement's end.
    void RequireCondition(Position where, Position end) const;
    // The words of a write's WHERE (at `where`; `end` when none), read and
    // checked before anything is begun or fetched: the cursor after WHERE,
    // the conditions parsed, their values but the sequence values worked out
    // into `values` (ReadWhereValues). The table's unique key, which the
    // write finds its records by (10038 with `noKey` without one); "" when
    // there is no WHERE.
    std::string ReadWhere(RecTable& table, Position& cursor, Position where, Position end,
                          const char* noKey, WhereValues& values);

    // The statement's own copy, for the statements that rewrite a token
    // (see Execute); empty for the others.
    SqlStatement tokens_;
    // The serial of "SQL" as this executor or one sharing it began it (see
    // DbDesc::OpenTransactionSerial); 0 when none of them did.
    std::shared_ptr<uint64_t> transactionSerial_ = std::make_shared<uint64_t>(0);
    // Of the statement running: whether it began "SQL" itself, and whether it
    // wrote a record.
    bool begunHere_ = false;
    bool wroteRecord_ = false;
    RecFileImport* owner_ = nullptr;

  private:
    // Parks the last statement's view when it may serve again, else empties
    // it; the statement starts on an empty view.
    void RetireView();
    // view_ points to the cache's current view.
    void FollowView() { view_ = views_.Current(); }

    // The result views and what is kept to reuse them.
    RecSqlViewCache views_;

    struct ObjectHandler {
        const char* word;    // the object word after the verb
        const char* status;  // the status word it sets
        Handler handler;
    };
    // Status word `verb`, then the handler of the first object word that
    // matches; 2012 when none does. Errors are raised again at the cursor.
    void DispatchObject(Position& cursor, const char* verb, const ObjectHandler* handlers,
                        size_t count);
    // The statement's own copy of the token at `at` (10038 when the
    // statement was not copied).
    SqlToken& Writable(Position at);
    // The handler of the leading words at the cursor (2027 when none begin
    // there); true for a SELECT, whose ORDER BY may follow.
    bool DispatchOne(Position& cursor);
    // The field set from the value token (EvalValue); the text set.
    std::string SetValue(RecFld& field, Position value);
    // Reads a SET list, finding its columns in the table; with `apply`, works
    // out its values and sets the fields; without, does so only for the
    // values that draw nothing and read no record (ReadsRecord).
    void WalkSetList(RecTable& table, Position& cursor, bool apply);
    // Whether the value at `value` reads the record it is written into: a
    // SUBSTR, or a TO_CHAR of a column.
    bool ReadsRecord(Position value) const;
    // "SQL" as this statement began it, with no record of it written: rolled
    // back (which gives back the statement's sequence values), so that a
    // statement that wrote nothing, failed or not, leaves no transaction
    // behind.
    void EndUnusedTransaction();
    // COMMIT (true) or ROLLBACK (false).
    void EndTransaction(bool commit, Position at);
    // The failure as the statement's status and message.
    void Record(const QorExceptBase& e);
};

template <class Body>
void RecSqlExec::Guarded(Position& cursor, Body body) {
    try {
        body();
    } catch (const QorExceptBase& e) {
        ResetResultView();
        message_.clear();
        ThrowSqlErrorStr(e.GetErrCode(), e.what(), cursor, QOR_HERE);
    }
}
