// A named transaction for a scope (TransactionScope) begun unless the
// connection has one open already; an open one is joined and left to its
// owner: neither committed nor rolled back here. One begun here is rolled
// back unless committed, and a failing rollback never hides the error that
// called for it.
#pragma once

#include <optional>
#include <string>

#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/TransactionScope.h"

class DbDesc;

class JoinedTransaction {
  public:
    JoinedTransaction(DbDescMap& map, const std::string& name, const ExceptLocation& where);
    // On the connection of a database description.
    JoinedTransaction(DbDesc& db, const std::string& name, const ExceptLocation& where);
    JoinedTransaction(const JoinedTransaction&) = delete;
    JoinedTransaction& operator=(const JoinedTransaction&) = delete;

    // Whether the transaction was begun here (and is not finished yet).
    bool Began() const { return scope_ && scope_->IsOpen(); }
    void Commit() {
        if (scope_)
            scope_->Commit();
    }
    void Rollback() noexcept {
        if (scope_)
            scope_->Rollback();
    }

  private:
    void Begin(DbDescMap& map, const std::string& name, const ExceptLocation& where);

    DbDescMap connection_;  // the handle of a description's connection
    std::optional<TransactionScope> scope_;
};
