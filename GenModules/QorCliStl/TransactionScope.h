// A named transaction for the life of a scope, on the connection of a
// database map, a database description or a table: begun by the constructor
// (or, lazily, by the first Begin), committed by Commit, rolled back
// otherwise. Its options say how it begins and ends (through the library or
// through the owner's own calls), whether it joins a transaction found open,
// and whether it begins lazily.
//
// The destructor never throws: a rollback that fails while an error is
// propagating leaves that first error to propagate, and one that fails after
// an unfinished scope is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "GenModules/QorUtils/QorExceptBase.h"

class DbDesc;
class DbDescMap;
class RecTable;

struct TransactionOptions {
    // How the transaction begins and ends.
    enum class Calls {
        // Through the library on the connection: a refusal raises DbDescError
        // with the library's code and [name, "BeginTransaction" or
        // "EndTransaction"], reported at the scope's location.
        Library,
        // Through the map's, the description's or the table's own
        // BeginTransaction and EndTransaction, which raise as they do.
        Own,
    };

    // An open transaction is joined instead of refused, and left to its
    // owner: this scope then neither commits nor rolls it back.
    bool join = false;
    // Begun by the first Begin, not by the constructor.
    bool lazy = false;
    Calls calls = Calls::Library;
};

class TransactionScope {
  public:
    TransactionScope(DbDescMap& map, const std::string& name, const ExceptLocation& where,
                     TransactionOptions options = {});
    TransactionScope(DbDesc& db, const std::string& name, const ExceptLocation& where,
                     TransactionOptions options = {});
    TransactionScope(RecTable& table, const std::string& name, const ExceptLocation& where,
                     TransactionOptions options = {});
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
    // The owner's own calls, empty for a scope through the library.
    struct OwnCalls {
        std::function<bool(const std::string&, bool)> begin;
        std::function<void(bool)> end;
    };
    template <class Owner>
    static OwnCalls CallsOf(Owner& owner, TransactionOptions options);

    TransactionScope(int32_t conn, OwnCalls own, const std::string& name,
                     const ExceptLocation& where, TransactionOptions options);
    // Commits or rolls back; a refusal raises.
    void End(bool commit);

    int32_t conn_;
    OwnCalls own_;
    std::string name_;
    ExceptLocation where_;
    bool join_;
    bool open_ = false;
};
