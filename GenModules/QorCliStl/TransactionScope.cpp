#include "GenModules/QorCliStl/TransactionScope.h"

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/FunctionLoader.h"

TransactionScope::TransactionScope(DbDescMap& map, const std::string& name,
                                   const ExceptLocation& where, bool join)
    : TransactionScope(map.GetHandler(), name, where, join) {}

TransactionScope::TransactionScope(const DbDesc& db, const std::string& name,
                                   const ExceptLocation& where, bool join)
    : TransactionScope(db.GetConnHandle(), name, where, join) {}

TransactionScope::TransactionScope(int32_t conn, const std::string& name,
                                   const ExceptLocation& where, bool join)
    : conn_(conn), name_(name), where_(where) {
    const int32_t r =
        Binder().Call<Export::BeginTransaction_16>(QOR_HERE, conn_, name_.c_str(), 0, 0);
    if (r == dberr::kTransactionActive && join)
        return;
    if (r != 0)
        dberr::Raise(r, where_, StrVector(name_) << "BeginTransaction");
    open_ = true;
}

TransactionScope::~TransactionScope() {
    Rollback();
}

void TransactionScope::Commit() {
    if (!open_)
        return;
    // A commit the library refuses leaves the transaction to the rollback.
    if (int32_t r = Binder().Call<Export::EndTransaction_8>(QOR_HERE, conn_, uint8_t{1}))
        dberr::Raise(r, where_, StrVector(name_) << "EndTransaction");
    open_ = false;
}

int32_t TransactionScope::Rollback() noexcept {
    if (!open_)
        return 0;
    open_ = false;
    try {
        return Binder().Call<Export::EndTransaction_8>(QOR_HERE, conn_, uint8_t{0});
    } catch (...) {
        return dberr::kNotAvailable;
    }
}
