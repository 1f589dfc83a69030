// Fuzzes the engine reading stored rows: a small service whose record bytes
// (and a key column) the input replaces behind the exports (through the
// engine's own file layer, so pages stay sound and the records are read), then walked,
// found, listed, modified and deleted through the exports. Invariants: every
// answer is one the exports give for such calls (a damaged record is 10070);
// a record handed out is exactly the table's data length; no library buffer
// is left over. The rows are put back after each input. The records are long
// enough that mostly-zero images are stored packed, so both stored forms are
// read.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "FuzzTempDir.h"
#include "Platform/AsciiText.h"
#include "qordbcli/image/ImageBuilder.h"
#include "qordbcli/qordbcli_abi.h"
#include "qordbcli/qordbcli_admin.h"

namespace {

qordb::ImageBuilder image;
int32_t conn = 0, dbId = 0, table = 0, len = 0;
std::string tableName;

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// Runs SQL on the service through the engine's file layer: its result.
int32_t Run(const std::string& sql) {
    return qordb_admin_run_sql("srv", "SHOP", sql.c_str());
}

void Exec(const std::string& sql) {
    Check(Run(sql) == 0);
}

std::string Hex(const uint8_t* data, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i)
        platform::AppendHexByte(out, data[i]);
    return out;
}

void Answer(int32_t rc, std::initializer_list<int32_t> allowed) {
    for (int32_t a : allowed)
        if (rc == a)
            return;
    std::abort();
}

// A buffer handed out with its length: whole records, then released.
void Records(int32_t rc, void* block, int32_t bytes) {
    Answer(rc, {0, 10002, 10070});
    Check(rc == 0 ? block && bytes > 0 && bytes % len == 0 : !block);
    qordbcli_FreePtr_4(block);
}

int32_t Key(const char* field) {
    return image.FieldId("ITEMS", field);
}

std::string Record(int32_t id, int16_t group, const char* name) {
    std::string r(static_cast<size_t>(len), '\0');
    std::memcpy(&r[image.Offset("ITEMS", "ID")], &id, 4);
    std::memcpy(&r[image.Offset("ITEMS", "GRP")], &group, 2);
    std::memcpy(&r[image.Offset("ITEMS", "NAME")], name, std::strlen(name));
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string dir = fuzz::TempDir("fuzz-engine");
    setenv("QORDB_HOME", dir.c_str(), 1);
    Check(qordb_admin_create_service("srv", "SHOP", "ADMIN", "SECRET") == 0);
    image.Table("ITEMS", 4)
        .Field("ID", 'l', 0, 'u')
        .Field("GRP", 's', 0, 'd')
        .Field("NAME", 'c', 60)  // long enough for short names to be stored packed
        .Field("PRICE", 'F')
        .Compound("BYNAME", 'd', {"NAME", "ID"});
    const std::string bytes = image.Build();
    Check(qordb_admin_add_database("srv", "SHOP", "STORE", 0, bytes.data(),
                                   static_cast<int32_t>(bytes.size()), nullptr, 1, &dbId) == 0);
    table = image.TableId("ITEMS");
    len = image.DataLen("ITEMS");
    const char* names[] = {"apple", "pear", "plum", "fig"};
    for (int32_t i = 0; i < 4; ++i) {
        std::string r = Record(i + 1, static_cast<int16_t>(i % 2), names[i]);
        Check(qordb_admin_put_record("srv", "SHOP", dbId, "ITEMS", r.data(), len) == 0);
    }
    Check(qordbcli_CreateDbHandler_4(&conn) == 0);
    const LoginBlock block = qordbcli::MakeLoginBlock("ADMIN", "SECRET", "srv", "SHOP");
    Check(qordbcli_InitUserEx_8(conn, &block) == 0);
    Check(qordbcli_OpenDbExA_16(conn, dbId, "STORE", 0) == 0);
    tableName = "t" + std::to_string(dbId) + "_0";
    Exec("CREATE TABLE keep AS SELECT * FROM " + tableName);
    return 0;
}

// Input: up to four pieces, each a length byte and that many bytes: the new
// image of record 1, 2, 3, 4; a piece whose length byte is 255 sets the ID
// column of its record to the next byte instead.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    for (int rid = 1; rid <= 4 && at < size; ++rid) {
        size_t n = data[at++];
        std::string set;
        if (n == 255) {
            set = "f0 = " + std::to_string(at < size ? data[at++] : 0);
        } else {
            n = std::min(n, size - at);
            set = "img = x'" + Hex(data + at, n) + "'";
            at += n;
        }
        // A unique key may refuse the change.
        const int32_t rc =
            Run("UPDATE " + tableName + " SET " + set + " WHERE rid = " + std::to_string(rid));
        Check(rc == 0 || rc == 10005);
    }

    // Walks in natural and key order.
    for (int32_t key : {-1, Key("ID"), Key("BYNAME")}) {
        Answer(qordbcli_DefineKey_16(conn, dbId, table, key), {0});
        void* rec = nullptr;
        int32_t rc = qordbcli_FirstRec_20(conn, dbId, table, len, &rec);
        for (int steps = 0; rc == 0 && steps < 8; ++steps) {
            Records(rc, rec, len);
            rec = nullptr;
            rc = qordbcli_NextRec_20(conn, dbId, table, len, &rec);
        }
        Records(rc, rec, rc == 0 ? len : 0);
        rec = nullptr;
        Records(qordbcli_ReadCurrentRec_20(conn, dbId, table, len, &rec), rec, rec ? len : 0);
    }
    // Finds, lists and changes by key values of the original records.
    Answer(qordbcli_DefineKey_16(conn, dbId, table, Key("ID")), {0});
    for (int32_t id = 1; id <= 4; ++id) {
        std::string r = Record(id, 0, "x");
        void* p = r.data();
        Answer(qordbcli_FindRec_20(conn, dbId, table, len, &p), {0, 10002, 10070});
        void* out = nullptr;
        int32_t bytes = len;
        int32_t rc = qordbcli_FindGreater_28(conn, &bytes, &p, &out, dbId, table, Key("GRP"));
        Records(rc, out, bytes);
        out = nullptr;
        bytes = len;
        rc = qordbcli_FindList_28(conn, &bytes, &p, &out, dbId, table, Key("ID"));
        Records(rc, out, bytes);
        if (id == 2)
            Answer(qordbcli_ModRec_20(conn, dbId, table, len, &p), {0, 10002, 10005, 10028, 10070});
        if (id == 3)
            Answer(qordbcli_DelRec_20(conn, dbId, table, len, &p), {0, 10002, 10028, 10070});
    }
    void* all = nullptr;
    int32_t bytes = len;
    int32_t rc = qordbcli_GetAllRec_20(conn, dbId, table, &bytes, &all);
    Records(rc, all, bytes);
    Check(qordb_admin_outstanding_buffers() == 0);

    Exec("DELETE FROM " + tableName + "; INSERT INTO " + tableName + " SELECT * FROM keep");
    return 0;
}
