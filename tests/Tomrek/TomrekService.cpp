/*
 * Gives each test its own copy of a Tomrek service built from fixture files, and points QORDB_HOME
 * at that copy while the object lives. BuiltService parses and builds each data-set and database
 * combination once per test program and caches the folder. The constructor copies that folder and
 * writes the TOMREK login config, the destructor restores the earlier QORDB_HOME, and Rows queries
 * the copy read-only.
 */
#include "TomrekService.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "GenModules/QorCliStl/QoConn.h"
#include "qordbcli/fixture/Fixture.h"

#ifndef QOR_TOMREK_FIXTURES
#error "QOR_TOMREK_FIXTURES names the folder of Tomrek's fixture files"
#endif

namespace qortest {

namespace {

void CopyField(char* field, size_t size, const std::string& text) {
    // Writes at most size - 1 characters and adds no terminator, so the field must start zeroed,
    // as the caller's block{} is.
    text.copy(field, size - 1);
}

// Builds the service once per test program into a folder of its own; every
// TomrekService starts from a copy of it.
std::string BuiltService(const std::string& dataSet, const std::vector<std::string>& databases) {
    static TempDir masters;
    static std::map<std::string, std::string> built;
    // The key keeps the database order, e.g. "damaged+store+work", so the same names in another
    // order build a separate service.
    std::string key = dataSet;
    for (const std::string& db : databases)
        key += "+" + db;
    auto it = built.find(key);
    if (it != built.end())
        return it->second;

    // Each database's rows follow its schema: a row belongs to the database
    // declared last.
    const std::string dir = QOR_TOMREK_FIXTURES;
    std::vector<std::string> files = {dir + "/service.fixture"};
    for (const std::string& db : databases) {
        files.push_back(dir + "/" + db + ".fixture");
        files.push_back(dir + "/" + dataSet + "/" + db + ".rows");
    }
    qordb::Fixture fixture;
    std::string error;
    for (const std::string& file : files)
        if (!qordb::ParseFixtureFile(file, fixture, error))
            throw std::runtime_error(error);
    // Each new build gets its own numbered folder, taken from the cache size before insertion: the
    // first is 0, the next 1.
    std::string home = masters / std::to_string(built.size());
    // The build runs with QORDB_HOME pointing at the new folder; the constructor resets it
    // afterwards.
    setenv("QORDB_HOME", home.c_str(), 1);
    if (!qordb::BuildFixture(fixture, error))
        throw std::runtime_error(error);
    return built[key] = home;
}

}  // namespace

TomrekService::TomrekService(const std::string& dataSet,
                             const std::vector<std::string>& databases) {
    // The earlier value, or its absence, is kept so the destructor can put back exactly what was
    // there.
    if (const char* old = std::getenv("QORDB_HOME")) {
        hadHome_ = true;
        savedHome_ = old;
    }
    std::filesystem::copy(BuiltService(dataSet, databases), home_.Path(),
                          std::filesystem::copy_options::recursive);
    setenv("QORDB_HOME", home_.Path().c_str(), 1);

    LoginBlock block{};
    CopyField(block.server, sizeof block.server, "localhost");
    CopyField(block.service, sizeof block.service, "TOMREK");
    if (!QoConn::WriteConfig("TOMREK", block))
        throw std::runtime_error("cannot configure the service");
}

TomrekService::~TomrekService() {
    if (hadHome_)
        setenv("QORDB_HOME", savedHome_.c_str(), 1);
    else
        unsetenv("QORDB_HOME");
}

std::vector<std::string> TomrekService::Rows(const std::string& sql) const {
    sqlite3* db = nullptr;
    std::string file = home_.Path() + "localhost.srv/tomrek.qdb";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // A failed open can still yield a handle, which must be closed.
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + file);
    }
    sqlite3_stmt* stmt = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(message);
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const unsigned char* text = sqlite3_column_text(stmt, c);
            // Columns are joined with '|' and NULL becomes empty text, so a row (1, NULL, 'a')
            // gives "1||a".
            row += (c ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

}  // namespace qortest
