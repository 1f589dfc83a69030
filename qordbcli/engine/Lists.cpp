// List queries: all records, by key value, by ranges of key values, and by a
// list of key values. An empty result is "not found" (10002).
#include <cstring>
#include <limits>

#include "qordbcli/engine/Buffers.h"
#include "qordbcli/engine/Export.h"
#include "qordbcli/engine/TableCall.h"
#include "qordbcli/engine/Values.h"

namespace qordb {
namespace {

const uint8_t* Bytes(const void* p) {
    return static_cast<const uint8_t*>(p);
}

// Hands the rows out as one block of consecutive records.
int32_t HandOut(const std::vector<Row>& rows, int dataLen, void** resultOut, int32_t* len) {
    if (rows.empty()) {
        return kNotFound;
    }
    size_t total = rows.size() * static_cast<size_t>(dataLen);
    if (total > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        return kNoMemory;
    }
    auto* block = static_cast<char*>(NewBuffer(total));
    for (size_t i = 0; i < rows.size(); ++i) {
        std::memcpy(block + i * dataLen, rows[i].img.data(), dataLen);
    }
    *resultOut = block;
    *len = static_cast<int32_t>(total);
    return kOk;
}

// A query on a key with bounds taken from whole records.
int32_t KeyQuery(int32_t conn, int32_t* len, const void* low, const void* high, void** resultOut,
                 int32_t dbId, int32_t tableId, int32_t keyId, Bounds bounds) {
    if (!len || !resultOut) {
        return kBadPointer;
    }
    TableCall t = EnterTable(conn, dbId, tableId, *len);
    int ordinal = KeyOrdinal(t.table, keyId);
    if (!low || !high) {
        return kBadPointer;
    }
    return HandOut(t.store.Select(ordinal, bounds, Bytes(low), Bytes(high)), t.table.dataLen,
                   resultOut, len);
}

const void* Deref(void** p) {
    return p ? *p : nullptr;
}

}  // namespace
}  // namespace qordb

using namespace qordb;

int32_t qordbcli_FindList_28(int32_t conn, int32_t* len, void** searchRec, void** resultOut,
                             int32_t dbId, int32_t tableId, int32_t keyId) {
    return RunExport(
        "_FindList@28",
        [&] {
            const void* search = Deref(searchRec);
            return KeyQuery(conn, len, search, search, resultOut, dbId, tableId, keyId,
                            Bounds::Equal);
        },
        resultOut, len);
}

int32_t qordbcli_FindGreater_28(int32_t conn, int32_t* len, void** searchRec, void** resultOut,
                                int32_t dbId, int32_t tableId, int32_t keyId) {
    return RunExport(
        "_FindGreater@28",
        [&] {
            const void* search = Deref(searchRec);
            return KeyQuery(conn, len, search, search, resultOut, dbId, tableId, keyId,
                            Bounds::AtLeast);
        },
        resultOut, len);
}

int32_t qordbcli_FindLess_28(int32_t conn, int32_t* len, void** searchRec, void** resultOut,
                             int32_t dbId, int32_t tableId, int32_t keyId) {
    return RunExport(
        "_FindLess@28",
        [&] {
            const void* search = Deref(searchRec);
            return KeyQuery(conn, len, search, search, resultOut, dbId, tableId, keyId,
                            Bounds::AtMost);
        },
        resultOut, len);
}

int32_t qordbcli_FindBetween_32(int32_t conn, int32_t dbId, int32_t tableId, const void* lowerRow,
                                const void* upperRow, void** resultOut, int32_t keyId,
                                int32_t* len) {
    return RunExport(
        "_FindBetween@32",
        [&] {
            return KeyQuery(conn, len, lowerRow, upperRow, resultOut, dbId, tableId, keyId,
                            Bounds::Between);
        },
        resultOut, len);
}

int32_t qordbcli_GetAllRec_20(int32_t conn, int32_t dbId, int32_t tableId, int32_t* len,
                              void** resultOut) {
    return RunExport(
        "_GetAllRec@20",
        [&] {
            if (!len || !resultOut) {
                return kBadPointer;
            }
            TableCall t = EnterTable(conn, dbId, tableId, *len);
            return HandOut(t.store.Select(-1, Bounds::Equal, nullptr, nullptr), t.table.dataLen,
                           resultOut, len);
        },
        resultOut, len);
}

int32_t qordbcli_FindListOr_28(int32_t conn, int32_t* len, void** valueRows, void** resultOut,
                               int32_t dbId, int32_t tableId, int32_t keyId) {
    return RunExport(
        "_FindListOr@28",
        [&] {
            if (!len || !resultOut) {
                return kBadPointer;
            }
            TableCall t = EnterTable(conn, dbId, tableId, kAnyLength);
            int ordinal = KeyOrdinal(t.table, keyId);
            const int dataLen = t.table.dataLen;
            if (*len < 0 || dataLen == 0 || *len % dataLen != 0) {
                return kBadRecordSize;
            }
            if (*len == 0) {
                return kNotFound;
            }
            const uint8_t* values = Bytes(Deref(valueRows));
            if (!values) {
                return kBadPointer;
            }
            std::vector<int> key = t.table.KeyOrdinals(ordinal);
            std::vector<Row> rows;
            std::vector<Value> previous;
            for (int32_t at = 0; at < *len; at += dataLen) {
                std::vector<Value> value = KeyValues(t.table, key, values + at);
                if (at > 0 && value == previous) {
                    continue;  // an adjacent repeat would give its group twice
                }
                for (Row& r : t.store.Matches(ordinal, values + at)) {
                    rows.push_back(std::move(r));
                }
                previous = std::move(value);
            }
            return HandOut(rows, dataLen, resultOut, len);
        },
        resultOut, len);
}
