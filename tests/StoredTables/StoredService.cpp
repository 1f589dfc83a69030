#include "StoredService.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#include "qordbcli/fixture/Fixture.h"
#include "qordbcli/qordbcli_admin.h"

#ifndef QOR_STORED_FIXTURES
#error "QOR_STORED_FIXTURES names the folder of the stored-table fixture files"
#endif

namespace qortest {

namespace {

// The service is built once per test program; each test starts from a copy.
std::string BuiltService() {
    static TempDir built;
    static std::string error = [] {
        setenv("QORDB_HOME", built.Path().c_str(), 1);
        qordb::Fixture fixture;
        std::string message;
        if (!qordb::ParseFixtureFile(QOR_STORED_FIXTURES "/orders.fixture", fixture, message) ||
            !qordb::BuildFixture(fixture, message))
            return message.empty() ? std::string("cannot build the service") : message;
        return std::string();
    }();
    EXPECT_EQ(error, "");
    return built.Path();
}

}  // namespace

void StoredServiceTest::SetUp() {
    std::filesystem::copy(BuiltService(), home_.Path(), std::filesystem::copy_options::recursive);
    setenv("QORDB_HOME", home_.Path().c_str(), 1);
    qordb_admin_reset();
    buffersAtStart_ = qordb_admin_outstanding_buffers();
    LoginBlock block{};
    std::string("localhost").copy(block.server, sizeof block.server - 1);
    std::string("STORED").copy(block.service, sizeof block.service - 1);
    ASSERT_TRUE(QoConn::WriteConfig("STORED", block));
    ASSERT_TRUE(conn_.Connect("STORED", "ADMIN", "SECRET"));
    ASSERT_TRUE(conn_.GetDbDescMap().LoadAll());
}

void StoredServiceTest::TearDown() {
    AllowLibrary();
    conn_.Disconnect();
    EXPECT_EQ(qordb_admin_outstanding_buffers(), buffersAtStart_) << "library buffers not released";
    qordb_admin_reset();
    unsetenv("QORDB_HOME");
}

std::vector<std::string> StoredServiceTest::Sql(const std::string& query) const {
    sqlite3* db = nullptr;
    const std::string file = home_ / "localhost.srv/stored.qdb";
    std::vector<std::string> rows;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << file;
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        ADD_FAILURE() << sqlite3_errmsg(db);
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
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

void StoredServiceTest::RefuseLibrary(int32_t code) {
    for (const auto& entry : qordbcli::kExports)
        if (std::string(entry.exportName) != "_FreePtr@4")
            qordb_admin_inject(entry.exportName, code, 1 << 30);
}

void StoredServiceTest::AllowLibrary() {
    for (const auto& entry : qordbcli::kExports)
        qordb_admin_inject(entry.exportName, 1, 0);
}

}  // namespace qortest
