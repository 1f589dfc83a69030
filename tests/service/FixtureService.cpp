#include "FixtureService.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "Platform/Registry.h"
#include "qordbcli/fixture/Fixture.h"

namespace qortest {

namespace {

// The folder a list of fixture files was built into, once per test program.
const std::string& Built(const std::vector<std::string>& files) {
    static TempDir masters;
    static std::map<std::vector<std::string>, std::string> built;
    if (auto it = built.find(files); it != built.end())
        return it->second;
    qordb::Fixture fixture;
    std::string error;
    for (const std::string& file : files)
        if (!qordb::ParseFixtureFile(file, fixture, error))
            throw std::runtime_error(error);
    std::string home = masters / std::to_string(built.size());
    setenv("QORDB_HOME", home.c_str(), 1);
    if (!qordb::BuildFixture(fixture, error))
        throw std::runtime_error(error);
    return built[files] = home;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

FixtureService::FixtureService(const std::string& service, const std::vector<std::string>& files)
    : file_(home_.Path() + "localhost.srv/" + Lower(service) + ".qdb") {
    if (const char* old = std::getenv("QORDB_HOME")) {
        hadHome_ = true;
        savedHome_ = old;
    }
    std::filesystem::copy(Built(files), home_.Path(), std::filesystem::copy_options::recursive);
    setenv("QORDB_HOME", home_.Path().c_str(), 1);
    platform::RegKey key;
    if (!key.Create("software\\qodbclients\\" + service) || !key.SetText("server", "localhost") ||
        !key.SetText("service", service))
        throw std::runtime_error("cannot configure the service " + service);
}

FixtureService::~FixtureService() {
    if (hadHome_)
        setenv("QORDB_HOME", savedHome_.c_str(), 1);
    else
        unsetenv("QORDB_HOME");
}

std::vector<std::string> FixtureService::Rows(const std::string& sql) const {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + file_);
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(message + ": " + sql);
    }
    std::vector<std::string> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const unsigned char* text = sqlite3_column_text(stmt, c);
            row += (c ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

}  // namespace qortest
