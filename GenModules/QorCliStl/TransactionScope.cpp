#include "GenModules/QorCliStl/TransactionScope.h"

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/RecTable.h"

TransactionScope::TransactionScope(DbDescMap& map, const std::string& name,
                                   const ExceptLocation& where, TransactionOptions options)
    : TransactionScope(map.GetHandler(), nullptr, nullptr, name, where, options) {}

TransactionScope::TransactionScope(const DbDesc& db, const std::string& name,
                                   const ExceptLocation& where, TransactionOptions options)
    : TransactionScope(db.GetConnHandle(), nullptr, nullptr, name, where, options) {}

TransactionScope::TransactionScope(DbDescMap& map, const std::string& name,
                                   TransactionOptions options)
    : TransactionScope(0, &map, nullptr, name, ExceptLocation(), options) {}

TransactionScope::TransactionScope(RecTable& table, const std::string& name,
                                   TransactionOptions options)
    : TransactionScope(0, nullptr, &table, name, ExceptLocation(), options) {}

TransactionScope::TransactionScope(int32_t conn, DbDescMap* map, RecTable* table,
                                   const std::string& name, const ExceptLocation& where,
                                   TransactionOptions options)
    : conn_(conn), map_(map), table_(table), name_(name), where_(where), join_(options.join) {
    if (!options.lazy)
        Begin();
}

TransactionScope::~TransactionScope() {
    Rollback();
}

bool TransactionScope::Begin() {
    if (open_)
        return false;
    if (map_) {
        open_ = map_->BeginTransaction(name_, !join_);
    } else if (table_) {
        open_ = table_->BeginTransaction(name_, !join_);
    } else {
        const int32_t r = DbDesc::CallBeginTransaction(conn_, name_, QOR_SITE);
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
    End(true);
    open_ = false;
}

int32_t TransactionScope::Rollback() noexcept {
    if (!open_)
        return 0;
    open_ = false;
    try {
        End(false);
        return 0;
    } catch (const DbDescError& e) {
        return e.GetErrCode();
    } catch (...) {
        return dberr::kNotAvailable;
    }
}

void TransactionScope::End(bool commit) {
    if (map_) {
        map_->EndTransaction(commit);
    } else if (table_) {
        table_->EndTransaction(commit);
    } else if (int32_t r = DbDesc::CallEndTransaction(conn_, commit, QOR_SITE)) {
        dberr::Raise(r, where_, StrVector(name_) << "EndTransaction");
    }
}
