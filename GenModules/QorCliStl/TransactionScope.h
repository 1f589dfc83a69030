// A named transaction for the life of a scope: begun by the constructor (or,
// lazily, by the first Begin), committed by Commit, rolled back otherwise.
//
// Two ways to begin and end it:
// - given a location, on a connection through the library: a refusal raises
//   DbDescError with the library's code and [name, "BeginTransaction" or
//   "EndTransaction"], reported at that location;
// - without one, through a database map's or a table's own BeginTransaction
//   and EndTransaction, which raise as they do.
//
// With `join`, a transaction the connection has open already is joined
// instead and left to its owner: this scope then neither commits nor rolls it
// back. The destructor never throws: a rollback that fails while an error is
// propagating leaves that first error to propagate, and one that fails after
// an unfinished scope is dropped.
#pragma once

#include <cstdint>
#include <string>

#include "GenModules/QorUtils/QorExceptBase.h"

class DbDesc;
class DbDescMap;
class RecTable;

struct TransactionOptions {
    // An open transaction is joined (and left to its owner) instead of refused.
    bool join = false;
    // Begun by the first Begin, not by the constructor.
    bool lazy = false;
};

class TransactionScope {
  public:
    // Through the library, on the connection of a map or a database description.
    TransactionScope(DbDescMap& map, const std::string& name, const ExceptLocation& where,
                     TransactionOptions options = {});
    TransactionScope(const DbDesc& db, const std::string& name, const ExceptLocation& where,
                     TransactionOptions options = {});
    // Through the map's or the table's own BeginTransaction and EndTransaction.
    TransactionScope(DbDescMap& map, const std::string& name, TransactionOptions options);
    TransactionScope(RecTable& table, const std::string& name, TransactionOptions options);
    ~TransactionScope();
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;

    // Begins the transaction unless this scope has it open; true when this
    // call began it. A transaction found open and joined is asked for again
    // at the next call (its owner may have ended it meanwhile).
    bool Begin();
    // Commits what this scope began. A refused commit leaves it open, so that
    // the destructor rolls it back.
    void Commit();
    // Rolls back now (nothing when not open); returns the code of the refusal, 0
    // when none.
    int32_t Rollback() noexcept;
    // Whether the scope began a transaction that is not finished yet (false
    // for a scope that joined one).
    bool IsOpen() const { return open_; }

  private:
    TransactionScope(int32_t conn, DbDescMap* map, RecTable* table, const std::string& name,
                     const ExceptLocation& where, TransactionOptions options);
    // Commits or rolls back; a refusal raises.
    void End(bool commit);

    int32_t conn_;
    DbDescMap* map_;
    RecTable* table_;
    std::string name_;
    ExceptLocation where_;
    bool join_;
    bool open_ = false;
};
