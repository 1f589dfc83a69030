// A call that writes more than once, or reads before it writes, runs in a
// WriteScope: inside the connection's named transaction it is a savepoint, so
// that a failing call undoes only itself and the transaction stays open;
// outside one it is a transaction of its own. A call that writes with a single
// statement needs none: SQLite undoes a failing statement by itself.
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

}  // namespace qordb
