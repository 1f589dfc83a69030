#include "PlainSqlite.h"

#include <stdexcept>

namespace bench {

void Check(bool ok, const std::string& what) {
    if (!ok)
        throw std::runtime_error(what);
}

Db::Db(const std::string& file) {
    // One thread uses the connection, as the library's engine serialises its
    // own: no per-call locking inside SQLite, as the engine opens them.
    // SQLite's settings for the whole process stay its defaults, as the
    // library leaves them.
    if (sqlite3_open_v2(file.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + file);
}

void Db::Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(message + " in " + sql);
    }
}

Stmt::Stmt(Db& db, const std::string& sql) {
    if (sqlite3_prepare_v2(db.Handle(), sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db.Handle()) + (" in " + sql));
}

bool Stmt::Find(sqlite3_int64 key) {
    sqlite3_reset(stmt_);
    sqlite3_bind_int64(stmt_, 1, key);
    return sqlite3_step(stmt_) == SQLITE_ROW;
}

void Stmt::Run() {
    const int rc = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    if (rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(stmt_)));
}

std::string Stmt::AllRows() {
    std::string out;
    sqlite3_reset(stmt_);
    while (sqlite3_step(stmt_) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(stmt_);
        for (int c = 0; c < columns; ++c) {
            const unsigned char* text = sqlite3_column_text(stmt_, c);
            out += text ? reinterpret_cast<const char*>(text) : "null";
            out += c + 1 < columns ? '|' : '\n';
        }
    }
    return out;
}

}  // namespace bench
