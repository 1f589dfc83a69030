#include "GenModules/QorCliStl/TransactionScope.h"

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/DbDescMap.h"

TransactionScope::TransactionScope(DbDescMap& map, const std::string& name,
                                   const ExceptLocation& where)
    : map_(map), name_(name), where_(where) {
    if (int32_t r = map_.CallBeginTransaction(name_))
        throw DbDescError(r, where_, StrVector(name_) << "BeginTransaction", nullptr);
    open_ = true;
}

TransactionScope::~TransactionScope() {
    Rollback();
}

void TransactionScope::Commit() {
    if (!open_)
        return;
    // A commit the library refuses leaves the transaction to the rollback.
    if (int32_t r = map_.CallEndTransaction(true))
        throw DbDescError(r, where_, StrVector(name_) << "EndTransaction", nullptr);
    open_ = false;
}

int32_t TransactionScope::Rollback() noexcept {
    if (!open_)
        return 0;
    open_ = false;
    try {
        return map_.CallEndTransaction(false);
    } catch (...) {
        return dberr::kNotAvailable;
    }
}
