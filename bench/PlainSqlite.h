// Plain SQLite for the baselines of the benchmarks: a connection and a
// prepared statement that throw on failure. The plain programs that run as
// processes of their own link this alone, so they start as a plain SQLite
// program does.
#pragma once

#include <sqlite3.h>

#include <string>

namespace bench {

// Throws std::runtime_error(what) unless ok.
void Check(bool ok, const std::string& what);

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
    // Steps a statement that returns no rows and resets it; throws unless done.
    void Run();
    // Every row of the query, its columns as texts ("null" for NULL, numbers
    // as SQLite writes them) joined by '|', one line each.
    std::string AllRows();
    sqlite3_stmt* operator*() { return stmt_; }
    sqlite3_int64 Int(int c) { return sqlite3_column_int64(stmt_, c); }
    double Real(int c) { return sqlite3_column_double(stmt_, c); }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace bench
