/*
 * Begins a TransactionScope into the optional member, or leaves the member empty when the
 * connection already has a transaction open, so that Commit and Rollback then do nothing. Any
 * other error from beginning propagates out of the constructor.
 */
#include "GenModules/QorMenuDb/JoinedTransaction.h"

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/DbDescError.h"

JoinedTransaction::JoinedTransaction(DbDescMap& map, const std::string& name,
                                     const ExceptLocation& where) {
    Begin(map, name, where);
}

JoinedTransaction::JoinedTransaction(DbDesc& db, const std::string& name,
                                     const ExceptLocation& where) {
    // connection_ must hold the handle before Begin uses it. Being declared first, it is destroyed
    // after scope_.
    connection_.SetHandler(db.GetConnHandle());
    Begin(connection_, name, where);
}

void JoinedTransaction::Begin(DbDescMap& map, const std::string& name,
                              const ExceptLocation& where) {
    try {
        scope_.emplace(map, name, where);
    } catch (const DbDescError& e) {
        // Only the error for an already active transaction means "join"; every other error is
        // rethrown.
        if (e.GetErrCode() != dberr::kTransactionActive)
            throw;
    }
}
