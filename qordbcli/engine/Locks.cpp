// _LockRecord@16, _UnlockRecord@16, _WhoMadeLock@20, _GetRecLocks@12 and
// _LockRecords@12 (table locks).
#include "qordbcli/engine/Locks.h"

#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "qordbcli/engine/Buffers.h"
#include "qordbcli/engine/Export.h"
#include "qordbcli/engine/Maintenance.h"
#include "qordbcli/engine/TableCall.h"

namespace qordb {
namespace {

// Orders lexicographically by service, database, table and record number. Table locks reuse the
// key with record number kWholeTable in their own map.
struct LockKey {
    std::string service;
    int32_t dbId;
    int32_t tableId;
    int64_t rid;
    bool operator<(const LockKey& o) const {
        return std::tie(service, dbId, tableId, rid) <
               std::tie(o.service, o.dbId, o.tableId, o.rid);
    }
};

// Besides the owning handle, it records who logged in, which _WhoMadeLock@20 and _GetRecLocks@12
// report.
struct Holder {
    int32_t conn;
    int32_t mode;
    std::string user;
    int32_t userId;
    int32_t processId;
};

std::map<LockKey, Holder>& Locks() {
    // A function-local static is created on first use and shared by every connection of the
    // process.
    static std::map<LockKey, Holder> locks;
    return locks;
}

// Table locks under the key of record number -1.
constexpr int64_t kWholeTable = -1;

struct TableHolder {
    int32_t conn;
    char mode;
    bool untilTransactionEnd;
};

std::map<LockKey, TableHolder>& TableLocks() {
    static std::map<LockKey, TableHolder> locks;
    return locks;
}

// The emptiness test spares a map lookup in the common case where no table lock exists.
bool TableHeldByOther(const Connection& c, int32_t dbId, int32_t tableId) {
    if (TableLocks().empty()) {
        return false;
    }
    auto it = TableLocks().find(LockKey{c.servicePath, dbId, tableId, kWholeTable});
    return it != TableLocks().end() && it->second.conn != c.handle;
}

// The key of the table's current record on this connection (10002 without one).
LockKey CurrentRecord(TableCall& t, int32_t dbId, int32_t tableId) {
    // The position must be on a record that the store still has; a record deleted since it was
    // read counts as no current record.
    if (t.pos.at != Position::At::On || !t.store.ByRid(t.pos.row.rid, nullptr)) {
        Fail(kNotFound);
    }
    return LockKey{t.conn.servicePath, dbId, tableId, t.pos.row.rid};
}

bool OtherHolder(const Connection& c, const Holder& h) {
    // Locks are per connection handle, so the same handle taking the lock again is never refused.
    return h.conn != c.handle;
}

}  // namespace

void CheckRecordWritable(const Connection& c, int32_t dbId, int32_t tableId, int64_t rid) {
    // With neither kind of lock present, writes skip both lookups.
    if (Locks().empty() && TableLocks().empty()) {
        return;
    }
    auto it = Locks().find(LockKey{c.servicePath, dbId, tableId, rid});
    if ((it != Locks().end() && OtherHolder(c, it->second)) || TableHeldByOther(c, dbId, tableId)) {
        Fail(kLockActive);
    }
}

void CheckTableInsertable(const Connection& c, int32_t dbId, int32_t tableId) {
    if (TableHeldByOther(c, dbId, tableId)) {
        Fail(kLockActive);
    }
}

void CheckTableWritable(const Connection& c, int32_t dbId, int32_t tableId) {
    CheckTableInsertable(c, dbId, tableId);
    // A scan over every record lock of the process, since the map is not keyed by table first.
    for (const auto& [key, holder] : Locks()) {
        if (key.service == c.servicePath && key.dbId == dbId && key.tableId == tableId &&
            OtherHolder(c, holder)) {
            Fail(kLockActive);
        }
    }
}

void DropRecordLocks(const Connection& c, int32_t dbId, int32_t tableId, int64_t rid) {
    if (Locks().empty()) {
        return;
    }
    // Erases whichever connection held the lock, since the record is gone for every holder.
    Locks().erase(LockKey{c.servicePath, dbId, tableId, rid});
}

void DropTableLocks(const Connection& c, int32_t dbId, int32_t tableId) {
    // Drops record locks of every holder on that table; table locks are left alone.
    std::erase_if(Locks(), [&](const auto& entry) {
        const LockKey& key = entry.first;
        return key.service == c.servicePath && key.dbId == dbId && key.tableId == tableId;
    });
}

void ReleaseTransactionLocks(int32_t conn) {
    // Only table locks taken inside a transaction end here; record locks and those taken outside
    // one stay.
    std::erase_if(TableLocks(), [&](const auto& entry) {
        return entry.second.conn == conn && entry.second.untilTransactionEnd;
    });
}

void ReleaseLocksOf(int32_t conn) {
    // Both maps are cleared of this handle's entries, record and table locks alike.
    std::erase_if(Locks(), [&](const auto& entry) { return entry.second.conn == conn; });
    std::erase_if(TableLocks(), [&](const auto& entry) { return entry.second.conn == conn; });
}

}  // namespace qordb

using namespace qordb;

int32_t qordbcli_LockRecord_16(int32_t conn, int32_t dbId, int32_t tableId, int32_t mode) {
    return RunExport("_LockRecord@16", [&] {
        TableCall t = EnterTable(conn, dbId, tableId, kAnyLength);
        // The current record is resolved first, so a position with no record reports not found
        // before any lock conflict.
        const LockKey key = CurrentRecord(t, dbId, tableId);
        if (TableHeldByOther(t.conn, dbId, tableId)) {
            return kLockActive;
        }
        auto it = Locks().find(key);
        if (it != Locks().end()) {
            if (OtherHolder(t.conn, it->second)) {
                return kDuplicate;
            }
            // Locking again by the holder keeps the lock and only replaces its mode.
            it->second.mode = mode;
            return kOk;
        }
        Locks().emplace(key,
                        Holder{t.conn.handle, mode, t.conn.user, t.conn.userId, t.conn.processId});
        return kOk;
    });
}

int32_t qordbcli_UnlockRecord_16(int32_t conn, int32_t dbId, int32_t tableId, int32_t mode) {
    (void)mode;
    return RunExport("_UnlockRecord@16", [&] {
        TableCall t = EnterTable(conn, dbId, tableId, kAnyLength);
        const LockKey key = CurrentRecord(t, dbId, tableId);
        auto it = Locks().find(key);
        // A lock held by another connection is reported exactly like no lock, so one connection
        // cannot release another's.
        if (it == Locks().end() || OtherHolder(t.conn, it->second)) {
            return kNotFound;
        }
        Locks().erase(it);
        return kOk;
    });
}

int32_t qordbcli_WhoMadeLock_20(int32_t conn, int32_t dbId, int32_t tableId, int32_t mode,
                                char* holder) {
    (void)mode;
    return RunExport("_WhoMadeLock@20", [&] {
        TableCall t = EnterTable(conn, dbId, tableId, kAnyLength);
        if (!holder) {
            return kBadPointer;
        }
        const LockKey key = CurrentRecord(t, dbId, tableId);
        auto it = Locks().find(key);
        if (it == Locks().end()) {
            return kNotFound;
        }
        // The holder's name as it logged in, at most 31 bytes and a zero.
        const std::string& user = it->second.user;
        // The caller's buffer must take at least 32 bytes: up to 31 of the name and a closing
        // zero. Longer names are cut at 31 bytes.
        const size_t n = std::min<size_t>(user.size(), 31);
        std::memcpy(holder, user.data(), n);
        holder[n] = '\0';
        return kOk;
    });
}

int32_t qordbcli_GetRecLocks_12(int32_t conn, int32_t* lenOut, void** listOut) {
    return RunExport(
        "_GetRecLocks@12",
        [&] {
            Connection& c = Use(conn, Need::LoginOnly);
            if (!lenOut || !listOut) {
                return kBadPointer;
            }
            // Injected outputs, when present, are returned instead of the real lock list.
            if (auto injected = TakeInjectedOutputs(SlotOf("_GetRecLocks@12"))) {
                *listOut = CopyToBuffer(injected->bytes.data(), injected->bytes.size());
                *lenOut = static_cast<int32_t>(injected->bytes.size());
                return kOk;
            }
            std::vector<LockListEntry> entries;
            // Only record locks of this connection's service are listed, for every connection that
            // holds one; table locks are not. Record numbers are narrowed to 32 bits.
            for (const auto& [key, h] : Locks()) {
                if (key.service != c.servicePath) {
                    continue;
                }
                entries.push_back(LockListEntry{key.dbId, key.tableId,
                                                static_cast<int32_t>(key.rid), h.mode, h.conn,
                                                h.userId, h.processId});
            }
            const size_t bytes = entries.size() * sizeof(LockListEntry);
            // No lock is still an answer: a valid block of length 0.
            void* block = NewBuffer(bytes);
            if (bytes) {
                std::memcpy(block, entries.data(), bytes);
            }
            *listOut = block;
            *lenOut = static_cast<int32_t>(bytes);
            return kOk;
        },
        lenOut, listOut);
}

int32_t qordbcli_LockRecords_12(int32_t conn, int32_t byteLen, const void* entries) {
    return RunExport("_LockRecords@12", [&] {
        Connection& c = Use(conn, Need::Login);
        // The length must be a whole number of entries; 0 is allowed and locks nothing, yet still
        // returns kOk.
        if (byteLen < 0 || byteLen % static_cast<int32_t>(sizeof(TableLockEntry)) != 0) {
            return kBadRecordSize;
        }
        if (byteLen > 0 && !entries) {
            return kBadPointer;
        }
        std::vector<TableLockEntry> tables(static_cast<size_t>(byteLen) / sizeof(TableLockEntry));
        if (byteLen > 0) {
            // Copying the packed entries into a vector gives aligned storage to read from.
            std::memcpy(tables.data(), entries, static_cast<size_t>(byteLen));
        }
        // All or none: every table is checked before any is locked.
        for (const TableLockEntry& e : tables) {
            const int32_t dbId = e.dbId, tableId = e.tableId;  // packed: read by value
            auto db = c.open.find(dbId);
            if (db == c.open.end()) {
                return kDbClosed;
            }
            if (!db->second.dict->ByTableId(tableId)) {
                return kBadTable;
            }
            // A table held by another connection, or any record of it locked by another, refuses
            // the whole request before anything is taken.
            if (TableHeldByOther(c, dbId, tableId)) {
                return kTableLocked;
            }
            for (const auto& [key, holder] : Locks()) {
                if (key.service == c.servicePath && key.dbId == dbId && key.tableId == tableId &&
                    OtherHolder(c, holder)) {
                    return kTableLocked;
                }
            }
        }
        for (const TableLockEntry& e : tables) {
            // Assignment replaces any lock this connection already held on the table. The new lock
            // lasts until the transaction ends only if one was open at the time of this call.
            TableLocks()[LockKey{c.servicePath, e.dbId, e.tableId, kWholeTable}] =
                TableHolder{c.handle, e.mode, c.inTransaction};
        }
        return kOk;
    });
}
