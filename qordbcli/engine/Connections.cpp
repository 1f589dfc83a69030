/*
 * Keeps the table of live connections, keyed by the handles CreateConnection hands out, and
 * resolves a handle through Use, which checks the connection's state for what the call needs. Use
 * also notes the connection that the current thread's call reads or writes through. When RunExport
 * sees 10070, AbortOnDamage reads that note and rolls back the connection's named transaction.
 * TransactionAborted notices a transaction that SQLite ended by itself and keeps its cause. Each
 * connection caches the table slots that OpenTable resolves, and DropSession clears them with the
 * rest of the session.
 */
#include "qordbcli/engine/Connections.h"
#include "qordbcli/engine/Locks.h"

#include <utility>

#include "Platform/Wipe.h"
#include "qordbcli/engine/Guard.h"
#include "qordbcli/engine/Storage.h"
#include "qordbcli/qordbcli_abi.h"

namespace qordb {
namespace {

// Every handle that CreateConnection gave out and DestroyConnection has not yet erased; next is
// the handle to try next.
struct Table {
    int32_t next = 1;
    std::map<int32_t, std::unique_ptr<Connection>> live;
};

// The table is allocated on the first call and never deleted.
Table& Handles() {
    static Table* table = new Table;
    return *table;
}

// The connection the current call reads or writes the service through.
thread_local int32_t callConnection = 0;

}  // namespace

Connection::~Connection() {
    platform::WipeText(secret);
}

// There is one TableStore per TableDef address. It is created on first use over the session's Sql,
// so the session must exist before this is called.
TableStore& Connection::Store(int32_t dbId, const TableDef& table) {
    auto& slot = stores_[&table];
    if (!slot) {
        slot = std::make_unique<TableStore>(*sql, dbId, table);
    }
    return *slot;
}

const Connection::TableSlot& Connection::OpenTable(int32_t dbId, int32_t tableId) {
    // The hint bucket is (tableId*7 + dbId) mod 16. For example, table 3 of database 2 uses bucket
    // 23 mod 16 = 7. Two tables can share a bucket, so the hint is checked before it is trusted.
    const TableSlot*& hint =
        hints_[(static_cast<uint32_t>(tableId) * 7 + static_cast<uint32_t>(dbId)) % hints_.size()];
    if (hint && hint->tableId == tableId && hint->dbId == dbId) {
        return *hint;
    }
    for (const TableSlot& slot : tables_) {
        if (slot.tableId == tableId && slot.dbId == dbId) {
            hint = &slot;
            return slot;
        }
    }
    // The table has not been reached before in this session, so it is looked up in the open
    // databases: 10004 if the database is not open, 10012 if its dictionary has no such table.
    auto it = open.find(dbId);
    if (it == open.end()) {
        Fail(kDbClosed);
    }
    const TableDef* table = it->second.dict->ByTableId(tableId);
    if (!table) {
        Fail(kBadTable);
    }
    // tables_ is a deque, so emplace_back keeps earlier slots where they are and the cached hint
    // pointers stay valid. The map operator[] creates the table's Position on first use.
    hint = &tables_.emplace_back(TableSlot{dbId, tableId, &it->second, table, &Store(dbId, *table),
                                           &positions[{dbId, tableId}]});
    return *hint;
}

void Connection::DropSession() {
    // The hints and slots are cleared before the stores, the open databases and the positions they
    // point into, and sql is reset last because the stores were built over it.
    hints_.fill(nullptr);
    tables_.clear();
    stores_.clear();
    ownAccount.reset();
    open.clear();
    positions.clear();
    sysdb.reset();
    inTransaction = false;
    transactionName.clear();
    aborted = 0;
    packages.clear();
    sql.reset();
}

int32_t CreateConnection() {
    Table& t = Handles();
    int32_t handle = t.next;
    // The value kNoConnection is skipped, and any non-positive next value starts again just above
    // kNoConnection.
    if (handle == kNoConnection || handle <= 0) {
        handle = kNoConnection + 1;
    }
    t.next = handle + 1;
    auto c = std::make_unique<Connection>();
    c->handle = handle;
    t.live.emplace(handle, std::move(c));
    return handle;
}

Connection& Use(int32_t handle, Need need) {
    Table& t = Handles();
    auto it = t.live.find(handle);
    if (it == t.live.end()) {
        Fail(kBadConnection);
    }
    Connection& c = *it->second;
    // The checks run in order: an unknown handle gives 10015, an unattached handle gives 10015
    // unless only the handle is needed, and a login need without a login gives 10014.
    if (need != Need::Handle && c.state == Connection::State::Created) {
        Fail(kBadConnection);
    }
    if ((need == Need::Login || need == Need::LoginOnly) &&
        c.state != Connection::State::LoggedIn) {
        Fail(kNoUser);
    }
    if (need == Need::Login || need == Need::LoginOnly) {
        callConnection = handle;
    }
    if (need == Need::Login) {
        if (int32_t cause = TransactionAborted(c)) {
            Fail(cause);
        }
    }
    return c;
}

void StartCall() {
    callConnection = 0;
}

int32_t NoteCallConnection(int32_t handle) {
    return std::exchange(callConnection, handle);
}

void AbortOnDamage() {
    // The note is cleared before anything else, so a later call on this thread cannot abort the
    // same connection again.
    auto it = Handles().live.find(callConnection);
    callConnection = 0;
    if (it == Handles().live.end()) {
        return;
    }
    Connection& c = *it->second;
    if (!c.inTransaction || !c.sql || TransactionAborted(c)) {
        return;  // none, or the storage ended it already
    }
    c.sql->EndLive();
    try {
        c.sql->Run("ROLLBACK");
    } catch (const Failure&) {
        // SQLite keeps what it could not undo; the transaction answers 10070 all the same.
    }
    c.aborted = kDamaged;
}

// The cause is found once and then kept in aborted. If SQLite has left the transaction but gives
// no cause, 10057 is used.
int32_t TransactionAborted(Connection& c) {
    if (!c.aborted && c.inTransaction && c.sql && !c.sql->InTransaction()) {
        const int32_t cause = c.sql->TransactionEndedBy();
        c.aborted = cause ? cause : kServerError;
    }
    return c.aborted;
}

bool DestroyConnection(int32_t handle) {
    // Objects of the handle are forgotten even when the handle is unknown, in which case the
    // result is false.
    ForgetConnectionObjects(handle);
    return Handles().live.erase(handle) > 0;
}

void ForEachConnection(const std::function<void(Connection&)>& visit) {
    for (auto& [handle, c] : Handles().live) {
        visit(*c);
    }
}

std::shared_ptr<const Dictionary> LoadSysDb(Sql& sql) {
    auto entry = FindDatabase(sql, kSysDbId);
    auto dict = std::make_shared<Dictionary>();
    if (!entry || !DecodeImage(entry->image.data(), entry->image.size(), *dict)) {
        Fail(kDamaged);
    }
    return dict;
}

const TableDef& NeedTable(const Dictionary& dict, std::string_view table) {
    const TableDef* t = dict.ByName(table);
    if (!t) {
        Fail(kDamaged);
    }
    return *t;
}

const FieldDef& NeedField(const TableDef& table, std::string_view field) {
    const FieldDef* f = table.Field(field);
    if (!f || !f->HasColumn()) {
        Fail(kDamaged);
    }
    return *f;
}

}  // namespace qordb
