// A call that writes more than once, or reads before it writes, runs in a
// WriteScope: inside the connection's named transaction it is a savepoint, so
// that a failing call undoes only itself and the transaction stays open;
// outside one it is a transaction of its own. A call that writes with a single
// statement needs none: SQLite undoes a failing statement by itself.
//
// A call that reads with many statements runs in a ReadScope: outside a named
// transaction it is one read transaction, so that the whole call sees one
// snapshot (and takes the file's read locks once); inside one it is nothing.
#pragma once

#include "qordbcli/engine/Sql.h"

namespace qordb {

class WriteScope {
  public:
    // inTransaction: a named transaction is open on this session.
    WriteScope(Sql& sql, bool inTransaction);
    ~WriteScope();
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

    void Commit();

  private:
    Sql& sql_;
    bool nested_;
    bool done_ = false;
};

class ReadScope {
  public:
    explicit ReadScope(Sql& sql);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

  private:
    Sql* sql_;  // null when the session was already in a transaction
};

}  // namespace qordb
