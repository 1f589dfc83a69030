// Shared pieces of the benchmarks that run a tool's job over a generated
// service beside a plain SQLite program doing the same job: a plain SQLite
// connection and statement, and the service built once from fixture files
// with the fixture tool's code, plus a plain SQLite copy of its tables.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "TempDir.h"

namespace bench {

// Replaces `to` (and its WAL files) by a copy of the database file `from`.
void FreshCopy(const std::string& from, const std::string& to);
// Throws std::runtime_error(what) unless ok.
void Check(bool ok, const std::string& what);
// Runs a shell command; throws unless it succeeds.
void Run(const std::string& command);

class Db {
  public:
    explicit Db(const std::string& file);
    ~Db() { sqlite3_close_v2(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    void Exec(const std::string& sql);
    sqlite3* Handle() { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

class Stmt {
  public:
    Stmt(Db& db, const std::string& sql);
    ~Stmt() { sqlite3_finalize(stmt_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    // Binds the key, steps once: true when a row came.
    bool Find(sqlite3_int64 key);
    // Every row of the query, its columns as texts ("null" for NULL, numbers
    // as SQLite writes them) joined by '|', one line each.
    std::string AllRows();
    sqlite3_stmt* operator*() { return stmt_; }
    sqlite3_int64 Int(int c) { return sqlite3_column_int64(stmt_, c); }
    double Real(int c) { return sqlite3_column_double(stmt_, c); }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// A generated service in a temporary folder of its own (removed with it):
// QORDB_HOME and QOR_REGISTRY point into it.
class Service {
  public:
    Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    const std::string& Dir() const { return dir_; }
    // Builds the service "BENCH" from fixture files with the fixture tool's
    // code (its content in one transaction), configures it and checks that
    // user/password log in. Afterwards the service file is checkpointed and
    // kept as the master that Reset copies back.
    void Build(const std::vector<std::string>& fixtureFiles, const std::string& user,
               const std::string& password);
    // The service file, and a fresh copy of the master in its place.
    const std::string& File() const { return file_; }
    void Reset() const;
    // A plain SQLite file holding a copy of each (database, table) of the
    // service, in the service's row order, followed by `sql` (its indexes);
    // in WAL mode, as the service is.
    // The views decode the records through the field functions the client
    // library lends every SQLite connection of the process.
    void CopyTables(const std::string& plainFile,
                    const std::vector<std::pair<std::string, std::string>>& tables,
                    const std::string& sql) const;

  private:
    qortest::TempDir temp_;
    std::string dir_;
    std::string file_;
    std::string master_;
};

}  // namespace bench
