// List queries: all records, by key value, by ranges of key values, and by a
// list of key values. An empty result is "not found" (10002).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "qordbcli/engine/Buffers.h"
#include "qordbcli/engine/Export.h"
#include "qordbcli/engine/TableCall.h"
#include "qordbcli/engine/Transactions.h"

namespace qordb {
namespace {

const uint8_t* Bytes(const void* p) {
    return static_cast<const uint8_t*>(p);
}

// The records of a query, streamed into the one block that is handed out.
class Block {
  public:
    // Every appended image is exactly dataLen_ bytes long; the block never holds a partial record.
    explicit Block(int dataLen) : dataLen_(static_cast<size_t>(dataLen)) {}
    ~Block() { std::free(data_); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    void Append(const uint8_t* img) {
        if (size_ + dataLen_ > capacity_) {
            // The first room holds a few records (a list usually holds few),
            // no more than a page; it then doubles.
            const size_t first = std::min<size_t>(8 * dataLen_, 4096);
            // Example with 100-byte records: the first room is min(800, 4096) = 800 bytes, then
            // 1600, 3200 and so on. When doubling would pass INT32_MAX, only the exact size is
            // taken; if even that passes it, the query fails, since the length is handed out as an
            // int32.
            size_t wanted = std::max<size_t>({capacity_ * 2, size_ + dataLen_, first});
            if (wanted > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
                wanted = size_ + dataLen_;
            }
            if (wanted > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
                Fail(kNoMemory);
            }
            void* grown = std::realloc(data_, wanted);
            if (!grown) {
                // data_ still points at the old room, which the destructor frees.
                throw std::bad_alloc();
            }
            data_ = static_cast<char*>(grown);
            capacity_ = wanted;
        }
        std::memcpy(data_ + size_, img, dataLen_);
        size_ += dataLen_;
    }
    // Appends each row and remembers it as handed out by the query.
    TableStore::Visit Appender(const TableCall& t) {
        // Begin runs before the first row, so the position's handed-out rows are those of this
        // query alone. The visitor holds this block and the position by reference, so both must
        // outlive the Select that calls it.
        HandedOut& handedOut = t.pos.handedOut;
        handedOut.Begin(t.table);
        return [this, &handedOut](int64_t rid, const uint8_t* img) {
            Append(img);
            handedOut.Add(rid, img);
        };
    }

    // Hands the block out; an empty result is "not found".
    int32_t HandOut(void** resultOut, int32_t* len) {
        if (size_ == 0) {
            // With no rows data_ may still be null or hold room; either way the destructor frees
            // it.
            return kNotFound;
        }
        void* block = data_;
        // Ownership passes to the handed-out buffer; clearing data_ keeps the destructor from
        // freeing it twice.
        data_ = nullptr;  // AdoptBuffer frees it when it fails
        *resultOut = AdoptBuffer(block);
        *len = static_cast<int32_t>(size_);
        return kOk;
    }

  private:
    size_t dataLen_;
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// A query on a key with bounds taken from whole records.
int32_t KeyQuery(int32_t conn, int32_t* len, const void* low, const void* high, void** resultOut,
                 int32_t dbId, int32_t tableId, int32_t keyId, Bounds bounds) {
    if (!len || !resultOut) {
        return kBadPointer;
    }
    // EnterTable and KeyOrdinal run before the bound pointers are checked, so their own failures
    // take precedence over kBadPointer.
    TableCall t = EnterTable(conn, dbId, tableId, *len);
    int ordinal = KeyOrdinal(t.table, keyId);
    if (!low || !high) {
        return kBadPointer;
    }
    Block block(t.table.dataLen);
    // The rows reach the block through the visitor in the order Select gives them.
    t.store.Select(ordinal, bounds, Bytes(low), Bytes(high), block.Appender(t));
    return block.HandOut(resultOut, len);
}

const void* Deref(void** p) {
    // A null outer pointer becomes a null record, which KeyQuery reports as kBadPointer.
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
            // One search record serves as both bounds; the Bounds value says how it is applied.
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
            Block block(t.table.dataLen);
            // Ordinal -1 with null bounds is how this call asks for every record.
            t.store.Select(-1, Bounds::Equal, nullptr, nullptr, block.Appender(t));
            return block.HandOut(resultOut, len);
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
            // Here *len is the byte length of the packed value rows, not one record's length, so
            // it is checked below instead of by EnterTable.
            TableCall t = EnterTable(conn, dbId, tableId, kAnyLength);
            int ordinal = KeyOrdinal(t.table, keyId);
            const int dataLen = t.table.dataLen;
            // Example with 40-byte records: 120 bytes are three value rows, while 100 bytes are
            // refused. A zero dataLen is refused first so the modulo never divides by zero.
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
            Block block(dataLen);
            // One visitor serves every Select, so the rows of all values collect in one block and
            // one handed-out list.
            const TableStore::Visit append = block.Appender(t);
            ReadScope snapshot(*t.conn.sql);  // every value row reads the same table
            for (int32_t at = 0; at < *len; at += dataLen) {
                // Only adjacent repeats are skipped: the values A, B, A still select A's rows
                // twice.
                if (at > 0 && SameKey(t.table, ordinal, values + at - dataLen, values + at)) {
                    continue;  // an adjacent repeat would give its group twice
                }
                t.store.Select(ordinal, Bounds::Equal, values + at, values + at, append);
            }
            // *len is overwritten with the bytes handed out, which replaces the input length.
            return block.HandOut(resultOut, len);
        },
        resultOut, len);
}
