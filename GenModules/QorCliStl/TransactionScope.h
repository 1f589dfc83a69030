// A named transaction of a connection for the life of a scope: begun in the
// constructor, committed by Commit, rolled back otherwise. With `join`, a
// transaction the connection has open already is joined instead and left to
// its owner: this scope then neither commits nor rolls back. The destructor
// never throws: a rollback that fails while an error is propagating leaves
// that first error to propagate, and one that fails after an unfinished scope
// is dropped. Begin and commit are checked; a refusal raises DbDescError with
// the library's code and [name, "BeginTransaction" or "EndTransaction"],
// reported at the caller's location.
#pragma once

#include <string>

#include "GenModules/QorUtils/QorExceptBase.h"

class DbDesc;
class DbDescMap;

class TransactionScope {
  public:
    TransactionScope(DbDescMap& map, const std::string& name, const ExceptLocation& where,
                     bool join = false);
    // On the connection of a database description.
    TransactionScope(const DbDesc& db, const std::string& name, const ExceptLocation& where,
                     bool join = false);
    ~TransactionScope();
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;

    // Commits; the scope is finished whether or not the commit succeeds.
    void Commit();
    // Rolls back now (nothing when finished); returns the library's code.
    int32_t Rollback() noexcept;
    // Whether the scope began a transaction that is not finished yet (false
    // for a scope that joined one).
    bool IsOpen() const { return open_; }

  private:
    TransactionScope(int32_t conn, const std::string& name, const ExceptLocation& where, bool join);

    int32_t conn_;
    std::string name_;
    ExceptLocation where_;
    bool open_ = false;
};
