/*
 * Gives each test a fresh service, with a temporary home directory exported as QORDB_HOME, the
 * library's admin state reset, the users ADMIN and BOB, and the databases TESTDB and OTHERDB,
 * whose ids are recorded by name. Login creates a handler and signs in through a filled login
 * block. Open opens a database on a connection, fetches its description image and builds a DbDesc
 * with its own dictionary. TearDown drops the descriptions first, then frees every handler Login
 * created, and checks that the library's buffer count is back to its value at SetUp.
 */
#include "ServiceFixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "DbdImageBuilder.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "ItemsImage.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {

namespace {

std::string OtherImage() {
    return DbdImageBuilder().Table("NOTES").Field("NR", 'l', 0, 'u').Field("TEXT", 'c', 16).Build();
}

}  // namespace

void ServiceTest::SetUp() {
    homeDir_.emplace();
    home_ = homeDir_->Path().substr(0, homeDir_->Path().size() - 1);
    setenv("QORDB_HOME", home_.c_str(), 1);
    qordb_admin_reset();
    // Records the baseline that TearDown compares against to detect buffers that were never freed.
    buffersAtStart_ = qordb_admin_outstanding_buffers();
    ASSERT_EQ(qordb_admin_create_service(kServer, kService, "ADMIN", "SECRET"), 0);
    ASSERT_EQ(qordb_admin_add_user(kServer, kService, "BOB", "BOB", 1, 0, nullptr), 0);
    // SYSDB gets a fixed id without being added, so Open can look it up like the other databases.
    dbIds_["SYSDB"] = kSysDbId;
    testDbId_ = AddDatabase("TESTDB", ItemsImage());
    otherDbId_ = AddDatabase("OTHERDB", OtherImage());
}

void ServiceTest::TearDown() {
    // The descriptions go before the handlers they were opened on are freed.
    descs_.clear();
    for (int32_t h : handles_)
        qordbcli_FreeDbHandler_4(h);
    EXPECT_EQ(qordb_admin_outstanding_buffers(), buffersAtStart_) << "library buffers not released";
    qordb_admin_reset();
    homeDir_.reset();
}

int32_t ServiceTest::Login(const std::string& user, const std::string& password) {
    int32_t conn = kNoConnection;
    EXPECT_EQ(qordbcli_CreateDbHandler_4(&conn), 0);
    // The handle is recorded even if creation failed, so TearDown frees every handle that was
    // attempted.
    handles_.push_back(conn);
    LoginBlock b{};
    b.size = kLoginBlockSize;
    b.version = kLoginBlockVersion;
    // The zeroed block together with size-1 copies keeps each field NUL-terminated and cuts off
    // longer names.
    std::strncpy(b.user, user.c_str(), sizeof b.user - 1);
    // An empty password falls back to the user name, so Login("BOB", "") signs in with BOB/BOB.
    std::strncpy(b.password, (password.empty() ? user : password).c_str(), sizeof b.password - 1);
    std::strncpy(b.server, kServer, sizeof b.server - 1);
    std::strncpy(b.service, kService, sizeof b.service - 1);
    EXPECT_EQ(qordbcli_InitUserEx_8(conn, &b), 0);
    return conn;
}

int32_t ServiceTest::AddDatabase(const std::string& name, const std::string& image) {
    int32_t dbId = 0;
    EXPECT_EQ(qordb_admin_add_database(kServer, kService, name.c_str(), 0, image.data(),
                                       static_cast<int32_t>(image.size()), nullptr, 1, &dbId),
              0);
    dbIds_[name] = dbId;
    return dbId;
}

void ServiceTest::Put(int32_t dbId, const std::string& table, const FieldTexts& values) {
    std::vector<const char*> names, texts;
    for (const auto& [name, text] : values) {
        names.push_back(name.c_str());
        texts.push_back(text.c_str());
    }
    ASSERT_EQ(qordb_admin_put_record_text(kServer, kService, dbId, table.c_str(), names.data(),
                                          texts.data(), static_cast<int32_t>(values.size())),
              0);
}

DbDesc& ServiceTest::Open(int32_t conn, const std::string& database, const DbDesc* sysDb) {
    // at throws for a name that neither SetUp nor AddDatabase has recorded.
    const int32_t dbId = dbIds_.at(database);
    EXPECT_EQ(qordbcli_OpenDbExA_16(conn, dbId, database.c_str(), 0), 0);
    void* image = nullptr;
    int32_t length = 0;
    EXPECT_EQ(qordbcli_GetDbDescription_16(conn, dbId, &image, &length), 0);
    DbStruct& dict = dictionaries_.emplace_back();
    DbDesc& db = descs_.emplace_back();
    db.SetDictionary(&dict);
    try {
        db.OpenFromImage(static_cast<const char*>(image), length, database, dbId, sysDb);
    } catch (...) {
        qordbcli_FreePtr_4(image);
        throw;
    }
    qordbcli_FreePtr_4(image);
    db.SetConnHandle(conn);
    return db;
}

void ServiceTest::AddItems(const std::vector<std::tuple<int, int, std::string>>& items) {
    for (const auto& [id, parent, name] : items)
        Put(testDbId_, "ITEMS",
            {{"ID", std::to_string(id)},
             {"PARENT", std::to_string(parent)},
             {"NAME", name},
             {"BLOB", "-1"},
             {"BLOB2", "-1"}});
}

std::string ServiceTest::Ids(DbDesc& db) {
    std::string out;
    // The IDs are read as raw int32 bytes from each active row and joined without separators.
    const RowList& rows = db.ActiveRows(0);
    const int32_t id = db.GetFieldId("ITEMS", "ID");
    for (int32_t i = 0; i < rows.RowCount(); ++i) {
        int32_t value;
        db.GetFieldBytes(rows.Row(i), &value, id);
        out += std::to_string(value);
    }
    return out;
}

}  // namespace qortest
