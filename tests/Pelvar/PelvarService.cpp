/*
 * Builds a temporary qordb home from Pelvar's fixture files and registers the service PELVAR on
 * localhost in it, so tests can run against it. The constructor points QORDB_HOME at home_ for the
 * object's life, and the destructor restores the earlier value or removes the variable. Rows reads
 * the resulting service file directly through SQLite.
 */
#include "PelvarService.h"

#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "GenModules/QorCliStl/QoConn.h"
#include "qordbcli/fixture/Fixture.h"

#ifndef QOR_PELVAR_FIXTURES
#error "QOR_PELVAR_FIXTURES names the folder of Pelvar's fixture files"
#endif

namespace qortest {

PelvarService::PelvarService(const std::string& dataSet) {
    // Records whether QORDB_HOME was set, so the destructor knows whether to restore it or unset
    // it.
    if (const char* old = std::getenv("QORDB_HOME")) {
        hadHome_ = true;
        savedHome_ = old;
    }
    // Set before any fixture is built or configuration written, so both land under home_.
    setenv("QORDB_HOME", home_.Path().c_str(), 1);
    // A row belongs to the database declared last: each data set's rows follow
    // their schema.
    const std::string dir = QOR_PELVAR_FIXTURES;
    qordb::Fixture fixture;
    std::string error;
    // Any file that fails to parse throws with the parser's message before anything is built.
    for (const std::string& file : {dir + "/service.fixture", dir + "/ciktorzs.fixture",
                                    dir + "/" + dataSet + "/ciktorzs.rows", dir + "/store.fixture",
                                    dir + "/" + dataSet + "/store.rows"})
        if (!qordb::ParseFixtureFile(file, fixture, error))
            throw std::runtime_error(error);
    if (!qordb::BuildFixture(fixture, error))
        throw std::runtime_error(error);

    // Zero-initialised, so copying at most size-1 characters always leaves each field
    // NUL-terminated.
    LoginBlock block{};
    std::string("localhost").copy(block.server, sizeof block.server - 1);
    std::string("PELVAR").copy(block.service, sizeof block.service - 1);
    if (!QoConn::WriteConfig("PELVAR", block))
        throw std::runtime_error("cannot configure the service");
}

PelvarService::~PelvarService() {
    if (hadHome_)
        setenv("QORDB_HOME", savedHome_.c_str(), 1);
    else
        unsetenv("QORDB_HOME");
}

std::vector<std::string> PelvarService::Rows(const std::string& sql) const {
    const std::string file = home_.Path() + "localhost.srv/pelvar.qdb";
    sqlite3* raw = nullptr;
    int opened = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // Takes ownership before the status check because sqlite3_open_v2 can hand back a handle even
    // on failure, and that handle must still be closed.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    if (opened != SQLITE_OK)
        throw std::runtime_error("cannot open " + file);
    sqlite3_stmt* raw_stmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &raw_stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db.get()));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw_stmt, sqlite3_finalize);
    std::vector<std::string> rows;
    // Any result other than SQLITE_ROW ends the loop, so an error partway through returns the rows
    // read so far.
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(stmt.get()); ++c) {
            const unsigned char* text = sqlite3_column_text(stmt.get(), c);
            // NULL columns become empty text, so columns 1, NULL, "x" give "1||x".
            row += (c ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace qortest
