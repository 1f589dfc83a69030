/*
 * Builds record images byte by byte from an ImageBuilder's field offsets, without the engine, and
 * supplies the engine tests' fixtures. Rec writes and reads little-endian integers and stores
 * floating values as their bit patterns. Engine's helpers release library buffers, walk a key and
 * run SQL behind the service. ThreeItems and WideItems fill their databases through the admin API
 * and record the SQL table name of ITEMS.
 */
#include "EngineFixture.h"
#include "Platform/AsciiText.h"

#include <bit>

namespace qordbtest {

Rec& Rec::Int(const std::string& field, int64_t value, int width) {
    int at = image_->Offset(table_, field);
    for (int i = 0; i < width; ++i) {
        // Lowest byte first; bytes above `width` are dropped: 0x0102 at width 2 gives 02 01.
        bytes_[at + i] = static_cast<char>(static_cast<uint64_t>(value) >> (8 * i));
    }
    return *this;
}

Rec& Rec::Real(const std::string& field, double value) {
    // The double's 8-byte bit pattern, stored as an integer.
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
    // Rebuilt from the highest byte down, then sign-extended by shifting left and arithmetically
    // back: width 2 bytes FF FF give 0xFFFF, shifted by 48, so -1.
    for (int i = width - 1; i >= 0; --i) {
        v = (v << 8) | static_cast<uint8_t>(bytes_[at + i]);
    }
    int shift = 64 - 8 * width;
    return static_cast<int64_t>(v << shift) >> shift;
}

std::string Rec::Text(const std::string& field) const {
    // Stops at the first zero byte, or at the string's own terminator when the field runs to the
    // end.
    return std::string(bytes_.c_str() + image_->Offset(table_, field));
}

std::vector<std::string> Engine::Take(void* block, int32_t len, int32_t dataLen) {
    std::vector<std::string> rows;
    // Splits into whole rows of dataLen; leftover bytes are ignored and a null block gives no rows
    // but is still released.
    for (int32_t at = 0; block && at + dataLen <= len; at += dataLen) {
        rows.emplace_back(static_cast<const char*>(block) + at, dataLen);
    }
    EXPECT_EQ(qordbcli_FreePtr_4(block), 0);
    return rows;
}

int32_t Engine::NextAfterFirst(int32_t conn, int32_t dbId, int32_t table, int32_t keyField,
                               int32_t dataLen) {
    EXPECT_EQ(qordbcli_DefineKey_16(conn, dbId, table, keyField), 0);
    void* out = nullptr;
    EXPECT_EQ(qordbcli_FirstRec_20(conn, dbId, table, dataLen, &out), 0);
    qordbcli_FreePtr_4(out);
    // Reset so that a refusal which hands nothing out leaves it null for the check below.
    out = nullptr;
    const int32_t rc = qordbcli_NextRec_20(conn, dbId, table, dataLen, &out);
    EXPECT_EQ(out, nullptr);
    if (out) {
        qordbcli_FreePtr_4(out);
    }
    return rc;
}

void Engine::Damage(const std::string& sql) {
    ASSERT_EQ(qordb_admin_run_sql(kServer, kService, sql.c_str()), 0) << sql;
}

std::string Engine::Hex(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes)
        platform::AppendHexByte(out, c);
    return out;
}

void ThreeItems::SetUp() {
    Engine::SetUp();
    image_.Table("ITEMS").Field("ID", 'l', 0, 'u').Field("GRP", 's', 0, 'd').Field("NAME", 'c', 14);
    dbId_ = service_.AddDatabase("STORE", image_);
    for (int32_t id = 1; id <= 3; ++id) {
        const Rec r = Item(id);
        ASSERT_EQ(
            qordb_admin_put_record(kServer, kService, dbId_, "ITEMS", r.Raw().data(), r.Len()), 0);
    }
    // The SQL table is named after the database id: id 3 gives "t3_0".
    table_ = "t" + std::to_string(dbId_) + "_0";
}

Rec ThreeItems::Item(int32_t id) const {
    Rec r(image_, "ITEMS");
    r.Int("ID", id).Int("GRP", 5, 2).Bytes("NAME", "item");
    return r;
}

void WideItems::SetUp() {
    ThreeItems::SetUp();
    wide_.Table("WIDE").Field("ID", 'l', 0, 'u').Field("TEXT", 'c', 3000);
    wideDb_ = service_.AddDatabase("WIDE", wide_);
    for (int32_t id = 1; id <= 50; ++id) {
        const Rec w = Wide(id, 'w');
        ASSERT_EQ(
            qordb_admin_put_record(kServer, kService, wideDb_, "WIDE", w.Raw().data(), w.Len()), 0);
    }
}

Rec WideItems::Wide(int32_t id, char text) const {
    Rec w(wide_, "WIDE");
    // 2900 of TEXT's 3000 bytes; the rest stays zero from the constructor.
    w.Int("ID", id).Bytes("TEXT", std::string(2900, text));
    return w;
}

}  // namespace qordbtest
