// A fresh service per test: a temporary QORDB_HOME, a service "SHOP" on
// server "srv" with the user ADMIN/SECRET, and helpers to log in, add
// databases and build record images. Every test ends with all library
// buffers released.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "qordbcli/image/ImageBuilder.h"
#include "qordbcli/qordbcli_abi.h"
#include "qordbcli/qordbcli_admin.h"

namespace qordbtest {

inline constexpr const char* kServer = "srv";
inline constexpr const char* kService = "SHOP";

// A record image of one table, filled by field names through the builder's
// layout; values are written little-endian here, independently of the engine.
class Rec {
  public:
    Rec(const qordb::ImageBuilder& image, std::string table)
        : image_(&image), table_(std::move(table)), bytes_(image.DataLen(table_), '\0') {}

    Rec& Int(const std::string& field, int64_t value, int width = 4);
    Rec& Real(const std::string& field, double value);              // 'F'
    Rec& Float(const std::string& field, float value);              // 'f'
    Rec& Bytes(const std::string& field, std::string_view bytes);   // zero-filled rest
    int64_t GetInt(const std::string& field, int width = 4) const;  // signed
    std::string Text(const std::string& field) const;               // up to the first zero byte

    void* Data() { return bytes_.data(); }
    void** Ptr() {  // the caller-held record form: address of a pointer to a copy
        ptr_ = bytes_.data();
        return &ptr_;
    }
    int32_t Len() const { return static_cast<int32_t>(bytes_.size()); }
    const std::string& Raw() const { return bytes_; }
    void Assign(const void* data) { std::memcpy(bytes_.data(), data, bytes_.size()); }

  private:
    const qordb::ImageBuilder* image_;
    std::string table_;
    std::string bytes_;
    void* ptr_ = nullptr;
};

class Engine : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    LoginBlock Block(const std::string& user, const std::string& password,
                     const std::string& server = kServer, const std::string& service = kService);
    // _InitUserEx@8 on a fresh handle; the handle is released at the end of the test.
    int32_t TryLogin(const std::string& user, const std::string& password,
                     const std::string& server = kServer, const std::string& service = kService,
                     int32_t* connOut = nullptr);
    int32_t Login();  // ADMIN/SECRET, asserted
    int32_t AddDatabase(const std::string& name, const qordb::ImageBuilder& image);
    void Open(int32_t conn, int32_t dbId, const std::string& name);

    // The records a library buffer holds, released afterwards.
    static std::vector<std::string> Take(void* block, int32_t len, int32_t dataLen);

    std::optional<qortest::TempDir> homeDir_;
    std::string home_;  // homeDir_ without its trailing '/'
    std::vector<int32_t> handles_;
    int32_t buffersAtStart_ = 0;
};

}  // namespace qordbtest
