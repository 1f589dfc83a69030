/*
 * Maps each owner kind onto one private constructor that takes a connection handle and, for
 * Calls::Own, the owner's begin and end calls wrapped as functions. Begin, Commit and Rollback
 * share the open_ flag, which only a transaction begun by this scope sets. End uses the owner's
 * calls when present and otherwise the library's on conn_, raising a library refusal at where_.
 */
#include "GenModules/QorCliStl/TransactionScope.h"

#include <utility>

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/RecTable.h"

template <class Owner>
TransactionScope::OwnCalls TransactionScope::CallsOf(Owner& owner, TransactionOptions options) {
    if (options.calls != TransactionOptions::Calls::Own)
        return {};
    // The lambdas capture the owner by reference, so the owner must outlive the scope.
    return {[&owner](const std::string& name, bool required) {
                return owner.BeginTransaction(name, required);
            },
            [&owner](bool commit) { owner.EndTransaction(commit); }};
}

TransactionScope::TransactionScope(DbDescMap& map, const std::string& name,
                                   const ExceptLocation& where, TransactionOptions options)
    : TransactionScope(map.GetHandler(), CallsOf(map, options), name, where, options) {}

TransactionScope::TransactionScope(DbDesc& db, const std::string& name, const ExceptLocation& where,
                                   TransactionOptions options)
    : TransactionScope(db.GetConnHandle(), CallsOf(db, options), name, where, options) {}

TransactionScope::TransactionScope(RecTable& table, const std::string& name,
                                   const ExceptLocation& where, TransactionOptions options)
    : TransactionScope(table.GetDbDesc() ? table.GetDbDesc()->GetConnHandle() : 0,
                       CallsOf(table, options), name, where, options) {}

TransactionScope::TransactionScope(int32_t conn, OwnCalls own, const std::string& name,
                                   const ExceptLocation& where, TransactionOptions options)
    : conn_(conn), own_(std::move(own)), name_(name), where_(where), join_(options.join) {
    if (!options.lazy)
        Begin();
}

TransactionScope::~TransactionScope() {
    Rollback();
}

bool TransactionScope::Begin() {
    if (open_)
        return false;
    if (own_.begin) {
        // A joining scope tells the owner the transaction is not required to be new.
        open_ = own_.begin(name_, !join_);
    } else {
        const int32_t r = DbDesc::CallBeginTransaction(conn_, name_, QOR_SITE);
        // A joined transaction leaves open_ false, so Commit and Rollback do nothing and the next
        // Begin asks again.
        if (r == dberr::kTransactionActive && join_)
            return false;
        if (r != 0)
            dberr::Raise(r, where_, StrVector(name_) << "BeginTransaction");
        open_ = true;
    }
    return open_;
}

void TransactionScope::Commit() {
    if (!open_)
        return;
    // If End throws, open_ stays true and the destructor rolls back.
    End(true);
    open_ = false;
}

int32_t TransactionScope::Rollback() noexcept {
    if (!open_)
        return 0;
    // Cleared first, so a failing rollback is attempted only once.
    open_ = false;
    try {
        End(false);
        return 0;
    } catch (const DbDescError& e) {
        return e.GetErrCode();
    } catch (...) {
        // Errors other than DbDescError are reported as kNotAvailable.
        return dberr::kNotAvailable;
    }
}

void TransactionScope::End(bool commit) {
    if (own_.end) {
        own_.end(commit);
    } else if (int32_t r = DbDesc::CallEndTransaction(conn_, commit, QOR_SITE)) {
        dberr::Raise(r, where_, StrVector(name_) << "EndTransaction");
    }
}
