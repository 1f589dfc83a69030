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

constexpr const char* kServer = "srv";
constexpr const char* kService = "SHOP";

std::string OtherImage() {
    return DbdImageBuilder().Table("NOTES").Field("NR", 'l', 0, 'u').Field("TEXT", 'c', 16).Build();
}

int32_t AddDatabase(const char* name, const std::string& image) {
    int32_t dbId = 0;
    EXPECT_EQ(qordb_admin_add_database(kServer, kService, name, 0, image.data(),
                                       static_cast<int32_t>(image.size()), nullptr, 1, &dbId),
              0);
    return dbId;
}

}  // namespace

void ServiceTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qordbcli.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    setenv("QORDB_HOME", home_.c_str(), 1);
    qordb_admin_reset();
    buffersAtStart_ = qordb_admin_outstanding_buffers();
    ASSERT_EQ(qordb_admin_create_service(kServer, kService, "ADMIN", "SECRET"), 0);
    ASSERT_EQ(qordb_admin_add_user(kServer, kService, "BOB", "BOB", 1, 0, nullptr), 0);
    testDbId_ = AddDatabase("TESTDB", ItemsImage());
    otherDbId_ = AddDatabase("OTHERDB", OtherImage());
}

void ServiceTest::TearDown() {
    descs_.clear();
    for (int32_t h : handles_)
        qordbcli_FreeDbHandler_4(h);
    EXPECT_EQ(qordb_admin_outstanding_buffers(), buffersAtStart_) << "library buffers not released";
    qordb_admin_reset();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
}

int32_t ServiceTest::Login(const std::string& user, const std::string& password) {
    int32_t conn = kNoConnection;
    EXPECT_EQ(qordbcli_CreateDbHandler_4(&conn), 0);
    handles_.push_back(conn);
    LoginBlock b{};
    b.size = kLoginBlockSize;
    b.version = kLoginBlockVersion;
    std::strncpy(b.user, user.c_str(), sizeof b.user - 1);
    std::strncpy(b.password, (password.empty() ? user : password).c_str(), sizeof b.password - 1);
    std::strncpy(b.server, kServer, sizeof b.server - 1);
    std::strncpy(b.service, kService, sizeof b.service - 1);
    EXPECT_EQ(qordbcli_InitUserEx_8(conn, &b), 0);
    return conn;
}

DbDesc& ServiceTest::Open(int32_t conn, const std::string& database) {
    const int32_t dbId = database == "TESTDB" ? testDbId_ : otherDbId_;
    EXPECT_EQ(qordbcli_OpenDbExA_16(conn, dbId, database.c_str(), 0), 0);
    void* image = nullptr;
    int32_t length = 0;
    EXPECT_EQ(qordbcli_GetDbDescription_16(conn, dbId, &image, &length), 0);
    DbStruct& dict = dictionaries_.emplace_back();
    DbDesc& db = descs_.emplace_back();
    db.SetDictionary(&dict);
    db.OpenFromImage(static_cast<const char*>(image), length, database, dbId);
    qordbcli_FreePtr_4(image);
    db.SetConnHandle(conn);
    return db;
}

void ServiceTest::AddItems(const std::vector<std::tuple<int, int, std::string>>& items) {
    const char* names[] = {"ID", "PARENT", "NAME", "BLOB", "BLOB2"};
    for (const auto& [id, parent, name] : items) {
        const std::string texts[] = {std::to_string(id), std::to_string(parent), name, "-1", "-1"};
        const char* values[std::size(texts)];
        for (size_t i = 0; i < std::size(texts); ++i)
            values[i] = texts[i].c_str();
        ASSERT_EQ(qordb_admin_put_record_text(kServer, kService, testDbId_, "ITEMS", names, values,
                                              static_cast<int32_t>(std::size(names))),
                  0);
    }
}

std::string ServiceTest::Ids(DbDesc& db) {
    std::string out;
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
