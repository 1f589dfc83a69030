// The engine tests' service and record images built by field name.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FixtureService.h"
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

// The engine tests' service: "SHOP" on "srv" with the user ADMIN/SECRET.
class Engine : public ::testing::Test {
  protected:
    // Opens a database on a handle (asserted).
    static void Open(int32_t conn, int32_t dbId, const std::string& name) {
        ASSERT_EQ(qordbcli_OpenDbExA_16(conn, dbId, name.c_str(), 0), 0);
    }
    // The records a library buffer holds, released afterwards.
    static std::vector<std::string> Take(void* block, int32_t len, int32_t dataLen);
    // Walks a table in the order of a key field to its second record: the
    // code NextRec answers. The first record must be read; the second is
    // expected to be refused, so nothing may be handed out for it.
    static int32_t NextAfterFirst(int32_t conn, int32_t dbId, int32_t table, int32_t keyField,
                                  int32_t dataLen);
    // Runs SQL on the service behind the exports, through the engine's own
    // file layer (so the change reads as records, not as a damaged page).
    void Damage(const std::string& sql);
    // Bytes as hexadecimal digits, for a blob literal.
    static std::string Hex(const std::string& bytes);

    qortest::FixtureService service_{kService, {}, kServer};
};

// ITEMS (20 bytes) of the database STORE: ID unique, GRP a key with
// duplicates, NAME; records 1, 2, 3 (GRP 5, NAME "item"), put through the
// admin API, so no connection stays open on the file.
class ThreeItems : public Engine {
  protected:
    void SetUp() override;
    Rec Item(int32_t id) const;

    qordb::ImageBuilder image_;
    int32_t dbId_ = 0;
    std::string table_;  // the SQL table of ITEMS
};

// ThreeItems and WIDE (ID unique, TEXT of 3000 bytes) of the database WIDE,
// whose records fill a page each: records 1 to 50, put through the admin API.
class WideItems : public ThreeItems {
  protected:
    void SetUp() override;
    Rec Wide(int32_t id, char text) const;  // TEXT: 2900 bytes of `text`

    qordb::ImageBuilder wide_;
    int32_t wideDb_ = 0;
};

}  // namespace qordbtest
