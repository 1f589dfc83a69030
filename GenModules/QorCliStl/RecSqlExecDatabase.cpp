// RecSqlExec: CREATE and DROP DATABASE (a database service on a server and
// its registry configuration) and ALTER DATABASE (blob files registered in
// SYSDB's "fileblobs").
#include <algorithm>
#include <cstring>
#include <string>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/FunctionLoader.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecSqlExec.h"
#include "Platform/NameCheck.h"

namespace {

constexpr const char* kBlobTable = "fileblobs";
constexpr const char* kBlobSequence = "sysdb_fileblobs";
// The server a database is created on when no ON clause names one.
constexpr const char* kLoopbackHost = "localhost";
// The longest text a 32-byte login-block field holds with its terminator.
constexpr size_t kBlockText = 31;

template <size_t N>
void PutBlockText(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

}  // namespace

// The database name at the cursor, stepped past. It becomes a registry key,
// a service file and a login-block field: 2019 unless it passes the name
// check within 31 characters.
static std::string TakeDatabaseName(RecSqlExec& exec, RecSqlBase::Position& c) {
    if (c == exec.GetTokenEnd() || c->IsStatementEnd())
        exec.ThrowSqlError(dberr::kBadStatementEnd, "Missing database name!", c, QOR_HERE);
    const std::string name = c->text;
    if (!platform::IsSafeName(name, kBlockText))
        exec.ThrowSqlErrorStr(dberr::kBadObjectName, c->ShownText(), c, QOR_HERE);
    exec.NextToken(c);
    return name;
}

void RecSqlExec::CreateDatabase(Position& c) {
    message_ = "Can not create database";
    const std::string name = TakeDatabaseName(*this, c);
    // The clauses in their fixed order, each once.
    struct Clause {
        const char* word;
        const char* missing;
        std::string value;
        bool given = false;
    } clauses[] = {
        {"ON", "Missing value after ON clausure!", {}},
        {"COLLATE", "Missing value after COLLATE clausure!", {}},
        {"DBPATH", "Missing value after DBPATH clausure!", {}},
        {"ARCHIVE", "Missing value after ARCHIVE clausure!", {}},
    };
    for (Clause& clause : clauses) {
        if (c == tokenEnd_ || c->IsQuoted() || c->text != clause.word)
            continue;
        NextToken(c);
        if (c->IsStatementEnd())
            ThrowSqlError(dberr::kBadStatementEnd, clause.missing, c, QOR_HERE);
        clause.value = c->text;
        clause.given = true;
        NextToken(c);
    }
    // A clause out of order is left over: refused before anything is created.
    RequireStatementEnd(c);
    const std::string server = clauses[0].given ? clauses[0].value : kLoopbackHost;
    if (!platform::IsSafeName(server, kBlockText))
        ThrowSqlErrorStr(dberr::kBadObjectName, server, c, QOR_HERE);
    const std::string database = clauses[1].given ? name + ":" + clauses[1].value : name;
    const std::string path = clauses[2].given ? clauses[2].value : "%DBHOME%\\" + name;
    const std::string archive = clauses[3].given ? clauses[3].value : "%ARCHIVEHOME%\\" + name;
    CommitFirst();
    QoConn().CreateDatabase(server, database, path, archive);

    LoginBlock block{};
    PutBlockText(block.server, server);
    PutBlockText(block.service, name);
    PutBlockText(block.openMode, "s");
    // A service created but not configured would be out of the programs'
    // reach: a failed write is the statement's error.
    if (!QoConn::WriteConfig(name, block))
        dberr::Raise(dberr::kWriteError, QOR_HERE, StrVector(name));
    message_ = "Database " + name + " created.\n";
}

void RecSqlExec::DropDatabase(Position& c) {
    message_ = "Can not drop database";
    const std::string name = TakeDatabaseName(*this, c);
    RequireStatementEnd(c);
    CommitFirst();
    LoginBlock block{};
    // Only a configured service is dropped: an empty service text would
    // leave the choice to the library.
    if (!QoConn().ReadConfig(name, block) || block.service[0] == '\0')
        dberr::Raise(dberr::kNoService, QOR_HERE, StrVector(name));
    const std::string service(block.service, strnlen(block.service, sizeof block.service));
    const int32_t r =
        Binder().Call<Export::DropDatabase_8>(QOR_HERE, dbMap_.GetHandler(), service.c_str());
    if (r != 0)
        dberr::Raise(r, QOR_HERE);
    QoConn::DeleteConfig(name);
    message_ = "Database " + name + " dropped.\n";
}

void RecSqlExec::AlterDatabase(Position& c) {
    DbDesc sysdb = dbMap_.GetDbDesc(DbDescMap::kSysDbName);
    RecTable table(sysdb, kBlobTable);
    message_ = "Cannot alter database.";
    std::string alias;
    const char* done = nullptr;
    if (c->Matches("ADD")) {
        NextToken(c);
        if (!c->Matches("BLOBFILE"))
            ThrowSqlError(dberr::kBadStatementEnd, "Need 'blobfile' keyword after add", c,
                          QOR_HERE);
        NextToken(c);
        const std::string file = c->text;
        NextToken(c);
        if (!c->Matches("AS"))
            ThrowSqlError(dberr::kBadStatementEnd, "Need 'as' keyword after filename", c, QOR_HERE);
        NextToken(c);
        alias = c->text;
        NextToken(c);
        RequireStatementEnd(c);
        CommitFirst();
        table.ClearRecord();
        table.SetNextIdName(kBlobSequence);
        table.GetFld("fb_id").SetString(std::to_string(table.GetNextId()));
        table.GetFld("fb_alias").SetString(alias);
        table.GetFld("fb_filename").SetString(file);
        try {
            table.NewRec();
        } catch (const QorExceptBase& e) {
            if (e.GetErrCode() != dberr::kDuplicateKey)
                throw;
            ThrowSqlErrorStr(dberr::kBadStatementEnd,
                             "Following blobfile exist, cannot create: " + alias + "\n", c,
                             QOR_HERE);
        }
        done = "added.";
    } else if (c->Matches("DROP")) {
        NextToken(c);
        if (!c->Matches("BLOBFILE"))
            ThrowSqlError(dberr::kBadStatementEnd, "Need 'blobfile' after add", c, QOR_HERE);
        NextToken(c);
        alias = c->text;
        NextToken(c);
        RequireStatementEnd(c);
        CommitFirst();
        table.SetKey("fb_alias");
        table.GetFld("fb_alias").SetString(alias);
        if (!table.DelRec(false))
            ThrowSqlErrorStr(dberr::kBadStatementEnd,
                             "Following blobfile not found: " + alias + "\n", c, QOR_HERE);
        done = "dropped.";
    } else {
        ThrowSqlErrorStr(dberr::kBadKeyword, c->ShownText(), c, QOR_HERE);
    }
    message_ = "Database altered " + alias + " blobfile " + done;
}
