#include "EngineFixture.h"

#include <bit>
#include <cstdlib>
#include <filesystem>

namespace qordbtest {

Rec& Rec::Int(const std::string& field, int64_t value, int width) {
    int at = image_->Offset(table_, field);
    for (int i = 0; i < width; ++i) {
        bytes_[at + i] = static_cast<char>(static_cast<uint64_t>(value) >> (8 * i));
    }
    return *this;
}

Rec& Rec::Real(const std::string& field, double value) {
    return Int(field, static_cast<int64_t>(std::bit_cast<uint64_t>(value)), 8);
}

Rec& Rec::Float(const std::string& field, float value) {
    return Int(field, std::bit_cast<uint32_t>(value), 4);
}

Rec& Rec::Bytes(const std::string& field, std::string_view bytes) {
    int at = image_->Offset(table_, field);
    std::memcpy(&bytes_[at], bytes.data(), bytes.size());
    return *this;
}

int64_t Rec::GetInt(const std::string& field, int width) const {
    int at = image_->Offset(table_, field);
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) {
        v = (v << 8) | static_cast<uint8_t>(bytes_[at + i]);
    }
    int shift = 64 - 8 * width;
    return static_cast<int64_t>(v << shift) >> shift;
}

std::string Rec::Text(const std::string& field) const {
    return std::string(bytes_.c_str() + image_->Offset(table_, field));
}

void Engine::SetUp() {
    homeDir_.emplace();
    home_ = homeDir_->Path().substr(0, homeDir_->Path().size() - 1);
    setenv("QORDB_HOME", home_.c_str(), 1);
    qordb_admin_reset();
    buffersAtStart_ = qordb_admin_outstanding_buffers();
    ASSERT_EQ(qordb_admin_create_service(kServer, kService, "ADMIN", "SECRET"), 0);
}

void Engine::TearDown() {
    for (int32_t h : handles_) {
        qordbcli_FreeDbHandler_4(h);
    }
    EXPECT_EQ(qordb_admin_outstanding_buffers(), buffersAtStart_) << "library buffers not released";
    qordb_admin_reset();
    homeDir_.reset();
}

LoginBlock Engine::Block(const std::string& user, const std::string& password,
                         const std::string& server, const std::string& service) {
    LoginBlock b{};
    b.size = kLoginBlockSize;
    b.version = kLoginBlockVersion;
    std::strncpy(b.user, user.c_str(), sizeof b.user);
    std::strncpy(b.password, password.c_str(), sizeof b.password);
    std::strncpy(b.server, server.c_str(), sizeof b.server);
    std::strncpy(b.service, service.c_str(), sizeof b.service);
    std::strncpy(b.computerName, "TESTHOST", sizeof b.computerName);
    b.processId = 4242;
    return b;
}

int32_t Engine::TryLogin(const std::string& user, const std::string& password,
                         const std::string& server, const std::string& service, int32_t* connOut) {
    int32_t conn = kNoConnection;
    EXPECT_EQ(qordbcli_CreateDbHandler_4(&conn), 0);
    handles_.push_back(conn);
    LoginBlock b = Block(user, password, server, service);
    if (connOut) {
        *connOut = conn;
    }
    return qordbcli_InitUserEx_8(conn, &b);
}

int32_t Engine::Login() {
    int32_t conn = 0;
    EXPECT_EQ(TryLogin("ADMIN", "SECRET", kServer, kService, &conn), 0);
    return conn;
}

int32_t Engine::AddDatabase(const std::string& name, const qordb::ImageBuilder& image) {
    std::string bytes = image.Build();
    int32_t dbId = 0;
    EXPECT_EQ(qordb_admin_add_database(kServer, kService, name.c_str(), 0, bytes.data(),
                                       static_cast<int32_t>(bytes.size()), nullptr, 1, &dbId),
              0);
    return dbId;
}

void Engine::Open(int32_t conn, int32_t dbId, const std::string& name) {
    ASSERT_EQ(qordbcli_OpenDbExA_16(conn, dbId, name.c_str(), 0), 0);
}

std::vector<std::string> Engine::Take(void* block, int32_t len, int32_t dataLen) {
    std::vector<std::string> rows;
    for (int32_t at = 0; block && at + dataLen <= len; at += dataLen) {
        rows.emplace_back(static_cast<const char*>(block) + at, dataLen);
    }
    EXPECT_EQ(qordbcli_FreePtr_4(block), 0);
    return rows;
}

}  // namespace qordbtest
