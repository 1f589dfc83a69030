#include "qordbcli/engine/Transactions.h"

#include "qordbcli/engine/Connections.h"
#include "qordbcli/engine/Export.h"
#include "qordbcli/engine/Locks.h"

namespace qordb {

WriteScope::WriteScope(Sql& sql, bool inTransaction) : sql_(sql), nested_(inTransaction) {
    sql_.Run(nested_ ? "SAVEPOINT op" : "BEGIN IMMEDIATE");
}

WriteScope::~WriteScope() {
    if (done_) {
        return;
    }
    try {
        if (nested_) {
            sql_.Run("ROLLBACK TO op");
            sql_.Run("RELEASE op");
        } else {
            sql_.Run("ROLLBACK");
        }
    } catch (...) {
        // The session is left as SQLite left it; nothing more can be undone here.
    }
}

void WriteScope::Commit() {
    sql_.Run(nested_ ? "RELEASE op" : "COMMIT");
    done_ = true;
}

ReadScope::ReadScope(Sql& sql) : sql_(sql.InTransaction() ? nullptr : &sql) {
    if (sql_) {
        sql_->Run("BEGIN");
    }
}

ReadScope::~ReadScope() {
    if (!sql_) {
        return;
    }
    try {
        sql_->Run("COMMIT");  // nothing was written: this only ends the snapshot
    } catch (...) {
        try {
            sql_->Run("ROLLBACK");
        } catch (...) {
            // The session is left as SQLite left it.
        }
    }
}

}  // namespace qordb

using namespace qordb;

int32_t qordbcli_BeginTransaction_16(int32_t conn, const char* name, int32_t, int32_t) {
    return RunExport("_BeginTransaction@16", [&] {
        Connection& c = Use(conn, Need::LoginOnly);
        if (c.inTransaction) {
            return kTransactionActive;  // an aborted one too, until it is rolled back
        }
        c.sql->Run("BEGIN IMMEDIATE");
        c.sql->WatchTransaction();
        c.inTransaction = true;
        c.transactionName = name ? name : "";
        return kOk;
    });
}

int32_t qordbcli_EndTransaction_8(int32_t conn, uint8_t commit) {
    return RunExport("_EndTransaction@8", [&] {
        Connection& c = Use(conn, Need::LoginOnly);
        if (!c.inTransaction) {
            return kOk;
        }
        if (int32_t cause = TransactionAborted(c)) {
            if (commit) {
                return cause;  // nothing is left to commit; it stays aborted
            }
            c.sql->EndLive();  // SQLite has rolled it back already
        } else {
            c.sql->Run(commit ? "COMMIT" : "ROLLBACK");
        }
        c.inTransaction = false;
        c.aborted = 0;
        c.transactionName.clear();
        ReleaseTransactionLocks(conn);
        if (!commit) {
            // Rows handed out in the transaction may be gone, others back.
            for (auto& [table, position] : c.positions)
                position.handedOut.Clear();
        }
        return kOk;
    });
}
