// RecSqlExec: the dispatch by leading words, the result protocol, the
// transaction "SQL", COMMIT, ROLLBACK and ORDER BY.
#include "GenModules/QorCliStl/RecSqlExec.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>

#include "GenModules/QorCliStl/DbDescError.h"

RecSqlExec::RecSqlExec(RecFileImport* owner) : owner_(owner) {
    FollowView();
}

RecSqlExec::~RecSqlExec() = default;

void RecSqlExec::Execute(const DbDescMap& map, const SqlStatement& statement) {
    try {
        rowCount_ = 0;
        begunHere_ = false;
        wroteRecord_ = false;
        wholeNumbers_ = false;
        columnsReadable_ = false;
        message_.clear();
        status_.clear();
        RetireView();
        // The statement is read where it stands; only one that may rewrite
        // a token (the handlers of CREATE, ALTER and DROP) gets a copy.
        const bool rewrites =
            std::any_of(statement.begin(), statement.end(), [](const SqlToken& token) {
                return token.Matches("CREATE") || token.Matches("ALTER") || token.Matches("DROP");
            });
        if (rewrites)
            tokens_ = statement;
        else
            tokens_.clear();
        const SqlStatement& source = rewrites ? tokens_ : statement;
        UseMap(map);
        SetStatement(source.begin(), source.end());
        Position cursor = source.begin();
        // One statement: its handler (a SELECT with its ORDER BY), then
        // nothing but its ";". A word left over is refused at it, never run
        // as a further statement; a handler that writes refuses it before it
        // writes (RequireStatementEnd).
        if (cursor != tokenEnd_ && !cursor->IsStatementEnd()) {
            const bool select = DispatchOne(cursor);
            if (select && cursor != tokenEnd_ && cursor->Matches("ORDER"))
                DispatchOne(cursor);
        }
        RequireStatementEnd(cursor);
        // A write that found no record to change leaves no "SQL" of its own.
        EndUnusedTransaction();
        // Only a view a write built and used serves again.
        views_.SetReusable(status_ == "INSERT" || status_ == "UPDATE" || status_ == "DELETE");
        status_ += ":SUCCESS:0";
    } catch (const QorExceptBase& e) {
        Record(e);
    } catch (const std::bad_alloc&) {
        Record(DbDescError(dberr::kNoMemory, QOR_HERE, StrVector(), nullptr));
    } catch (const std::exception& e) {
        // No exception but the library's own leaves a statement.
        Record(DbDescError(dberr::kBadSql, QOR_HERE, StrVector(e.what()), nullptr));
    }
}

void RecSqlExec::Record(const QorExceptBase& e) {
    EndUnusedTransaction();
    views_.SetReusable(false);
    // The message is read as a C string: text after a zero byte (a PRINTed
    // one) would hide the error's text behind it.
    message_.resize(std::char_traits<char>::length(message_.c_str()));
    message_ = message_ + "\r\n" + e.what();
    status_ += ":ERROR:" + std::to_string(e.GetErrCode());
}

bool RecSqlExec::DispatchOne(Position& c) {
    // The leading words at the cursor, stepped past. The second word of a
    // pair must follow the first: a word standing there instead is refused at
    // it (2027), never taken for the start of another statement.
    auto leads = [&](const char* first, const char* second = nullptr) {
        if (c == tokenEnd_ || !c->Matches(first))
            return false;
        ++c;
        if (second) {
            if (c == tokenEnd_ || !c->Matches(second))
                ThrowSqlErrorStr(dberr::kUnknownToken, TokenAt(c).ShownText(), c, QOR_HERE);
            ++c;
        }
        return true;
    };
    if (leads("INSERT", "INTO")) {
        ExecInsert(c);
    } else if (leads("DELETE", "FROM")) {
        ExecDelete(c);
    } else if (leads("UPDATE")) {
        ExecUpdate(c);
    } else if (leads("COMMIT")) {
        ExecCommit(c);
    } else if (leads("ROLLBACK")) {
        ExecRollback(c);
    } else if (leads("SELECT")) {
        ExecSelect(c);
        return true;
    } else if (leads("ORDER", "BY")) {
        ExecOrderBy(c);
    } else if (leads("CREATE")) {
        ExecCreate(c);
    } else if (leads("ALTER")) {
        ExecAlter(c);
    } else if (leads("DROP")) {
        ExecDrop(c);
    } else if (leads("DESCRIBE") || leads("DESC")) {
        status_ = "DESCRIBE";
        ExecDescribe(c);
    } else if (leads("GRANT")) {
        status_ = "GRANT";
        ExecGrant(c);
    } else if (leads("REVOKE")) {
        status_ = "REVOKE";
        ExecRevoke(c);
    } else if (leads("@")) {
        status_ = "@SQLFILE";
        ExecSqlFile(c);
    } else if (leads("PRINT")) {
        status_ = "PRINT";
        ExecPrint(c);
    } else if (leads("TRUNCATE", "TABLE")) {
        status_ = "TRUNCATE";
        ExecTruncate(c);
    } else if (leads("EXEC") || leads("EXECUTE")) {
        status_ = "EXECUTE";
        ExecProcedure(c);
    } else {
        // No statement begins with this word.
        ThrowSqlErrorStr(dberr::kUnknownToken, TokenAt(c).ShownText(), c, QOR_HERE);
    }
    return false;
}

const char* RecSqlExec::GetResultMessage() {
    const size_t at = message_.find("%i");
    if (at != std::string::npos) {
        if (message_.find("row selected") != std::string::npos && !view_->GetMasterName().empty())
            rowCount_ = view_->CountRows();
        // Replaced as text: the message may hold user text with other "%"s.
        message_.replace(at, 2, std::to_string(rowCount_));
    }
    return message_.c_str();
}

RecStoreTab RecSqlExec::GetResultTable() {
    view_->RequireMaster(QOR_HERE);
    return view_->GetTable(tableName_);
}

RecStoreTab& RecSqlExec::StatementTable() {
    return view_->GetTable(tableName_);
}

void RecSqlExec::OpenStatementTable(Position& cursor) {
    ResetResultView();
    statementTables_.clear();
    fromNames_.clear();
    fromNames_ << tableName_;
    const std::string written = tableName_;
    ResolveTable(written, dbName_, tableName_, cursor);
    statementTables_.emplace_back(dbName_, tableName_);
    if (views_.Reuse(dbName_, tableName_, mapCopies_)) {
        FollowView();
        return;
    }
    try {
        view_->Open(dbMap_, kViewName);
        view_->AddTable("", dbName_, tableName_, "", "", "", "");
    } catch (const QoMapExcept&) {
        dberr::Raise(dberr::kNoTablespace, QOR_HERE, StrVector(dbName_));
    }
    views_.Built(dbName_, tableName_, mapCopies_);
}

void RecSqlExec::ResetResultView() {
    // Whoever holds the last view keeps it as it is.
    if (views_.IsShared()) {
        views_.Renew();
        FollowView();
    } else {
        RecSqlBase::ResetResultView();
    }
}

void RecSqlExec::RetireView() {
    if (views_.Retire())
        FollowView();
    else
        ResetResultView();
}

bool RecSqlExec::IsTransactionOpen() const {
    return *transactionSerial_ != 0 &&
           DbDesc::OpenTransactionSerial(dbMap_.GetHandler()) == *transactionSerial_;
}

void RecSqlExec::EnsureTransaction(RecTable& table, Position at) {
    if (IsTransactionOpen())
        return;
    *transactionSerial_ = 0;
    try {
        table.BeginTransaction(kTransactionName, true);
        *transactionSerial_ = DbDesc::OpenTransactionSerial(dbMap_.GetHandler());
        begunHere_ = true;
    } catch (const QorExceptBase& e) {
        // The caller's own transaction: the writes belong to it.
        if (e.GetErrCode() == dberr::kTransactionActive)
            return;
        ThrowSqlErrorStr(e.GetErrCode(), e.what(), at, QOR_HERE);
    }
}

void RecSqlExec::EndUnusedTransaction() {
    // A transaction met open (the caller's, or "SQL" of an earlier statement)
    // keeps whatever this statement did in it, for its owner to end; "SQL"
    // this statement began holds only what it drew unless it wrote a record.
    if (!begunHere_ || wroteRecord_ || !IsTransactionOpen())
        return;
    try {
        if (dbMap_.CallEndTransaction(false) == 0)
            *transactionSerial_ = 0;
    } catch (const QorExceptBase&) {
        // Not ended: it stays the runner's, for its ROLLBACK.
    }
}

void RecSqlExec::ExecCommit(Position& cursor) {
    RequireStatementEnd(cursor);
    EndTransaction(true, cursor);
}

void RecSqlExec::ExecRollback(Position& cursor) {
    RequireStatementEnd(cursor);
    EndTransaction(false, cursor);
}

void RecSqlExec::EndTransaction(bool commit, Position at) {
    // Only "SQL" as this executor began it, while that is the transaction
    // open, is ended here; whatever else is open is someone else's. A refused
    // commit leaves it open and the executor's, for a ROLLBACK to end.
    if (!IsTransactionOpen()) {
        *transactionSerial_ = 0;
        return;
    }
    status_ = commit ? "COMMIT" : "ROLLBACK";
    int32_t result = 0;
    try {
        result = dbMap_.CallEndTransaction(commit);
    } catch (const QorExceptBase& e) {
        ThrowSqlErrorStr(e.GetErrCode(), e.what(), at, QOR_HERE);
    }
    // A refused commit is a failure, never "Transaction commited.".
    if (result != 0) {
        const DbDescError refused(result, QOR_HERE, StrVector(), nullptr);
        ThrowSqlErrorStr(result, refused.what(), at, QOR_HERE);
    }
    message_ = commit ? kCommitted : kAborted;
}

void RecSqlExec::ExecOrderBy(Position& cursor) {
    Guarded(cursor, [&] {
        const std::string column = cursor->text;
        NextToken(cursor);
        RecStoreTab& table = StatementTable();
        const bool descending = ReadOrderDirection(cursor);
        table.SortRows(column, descending, 1);
    });
}
