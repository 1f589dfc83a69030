// The executor's handlers of the statements not built yet: each is refused
// as not available (10038) at its first token. A file that builds one
// removes its definition here.
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecSqlExec.h"

#define QOR_PENDING_STATEMENT(handler, word)                                                     \
    void RecSqlExec::handler(Position& cursor) {                                                 \
        if (status_.empty())                                                                     \
            status_ = word;                                                                      \
        ThrowSqlError(dberr::kNotAvailable, "Statement not supported: " word, cursor, QOR_HERE); \
    }

QOR_PENDING_STATEMENT(ExecSqlFile, "@SQLFILE")
