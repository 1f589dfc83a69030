// The admin API: services, databases, users and rows for tests and the
// qordb-admin tool, and the switches that look behind the exports.
#include <unistd.h>

#include <array>
#include <cstring>
#include <map>

#include "qordbcli/engine/Buffers.h"
#include "qordbcli/engine/Connections.h"
#include "qordbcli/engine/Export.h"
#include "qordbcli/engine/Maintenance.h"
#include "qordbcli/engine/PageVfs.h"
#include "qordbcli/engine/Session.h"
#include "qordbcli/engine/Storage.h"
#include "qordbcli/engine/SysDb.h"
#include "qordbcli/engine/Text.h"
#include "qordbcli/engine/Transactions.h"
#include "qordbcli/engine/Turns.h"
#include "qordbcli/engine/Values.h"
#include "qordbcli/qordbcli_abi.h"
#include "qordbcli/qordbcli_admin.h"

namespace qordb {
namespace {

struct Injection {
    int32_t code = 0;
    int32_t count = 0;
};

// Holds one Injection per export slot. The table is allocated once with new and never deleted, so
// the reference stays usable even while other statics are being destroyed.
std::array<Injection, qordbcli::kExportCount>& Injections() {
    static auto* table = new std::array<Injection, qordbcli::kExportCount>();
    return *table;
}

// The table of an existing database of the service, by name.
struct AdminTable {
    std::shared_ptr<Dictionary> dict;
    const TableDef* table = nullptr;
};

// Looks up the database entry by id and decodes its stored image into a new dictionary. An unknown
// id fails with kBadDbId, and an image that will not decode fails with kDamaged.
std::shared_ptr<Dictionary> ReadDictionary(Sql& sql, int32_t dbId) {
    auto entry = FindDatabase(sql, dbId);
    if (!entry) {
        Fail(kBadDbId);
    }
    auto dict = std::make_shared<Dictionary>();
    if (!DecodeImage(entry->image.data(), entry->image.size(), *dict)) {
        Fail(kDamaged);
    }
    return dict;
}

// Rows of one table naming the same fields in the same order: the table's
// store and each name's field (null for a name the table has no field of).
struct RowLayout {
    TableStore* store = nullptr;
    const TableDef* table = nullptr;
    std::vector<const FieldDef*> fields;
};

// A batch: the admin calls on one service, between qordb_admin_batch_begin and
// qordb_admin_batch_end, share one session, one transaction, the dictionaries
// read and the prepared statements of their tables.
struct Batch {
    // AdminSession compares these against each call's arguments to decide whether the call joins
    // the batch.
    std::string server, service;  // as the batch was begun with
    // Also compared, so a call that names the same service file through other server or service
    // strings still joins the batch.
    std::string path;
    std::unique_ptr<Sql> sql;
    std::map<int32_t, std::shared_ptr<Dictionary>> dicts;
    std::map<const TableDef*, std::unique_ptr<TableStore>> stores;
    // A handle is the index plus one, so the first layout is 1 and 0 is never handed out.
    // qordb_admin_put_row accepts handles from 1 to layouts.size().
    std::vector<RowLayout> layouts;  // numbered from 1
    std::string image;               // the record qordb_admin_put_row fills

    // Clearing in the body runs before any member is destroyed, so the stores' statements end
    // while sql is still open, whatever the declaration order.
    ~Batch() {
        stores.clear();  // their statements go before the session
    }
};

// The one process-wide batch slot, which allows at most one open batch at a time. Like the
// injection table, it is allocated once and never deleted.
std::unique_ptr<Batch>& OpenBatch() {
    static auto* batch = new std::unique_ptr<Batch>();
    return *batch;
}

// The session an admin call works on: the open batch's when it is for the same
// service, else one of its own for this call.
class AdminSession {
  public:
    // Joins the open batch when the server and service strings match, or when the resolved service
    // path matches. Otherwise it opens a session of its own for this call, which ends with the
    // AdminSession.
    AdminSession(const char* server, const char* service) {
        Batch* batch = OpenBatch().get();
        if (batch && ((batch->server == server && batch->service == service) ||
                      batch->path == ServicePath(ServerDir(server), service))) {
            batch_ = batch;
        } else {
            own_ = OpenService(server, service);
        }
    }
    Sql& operator*() const { return batch_ ? *batch_->sql : *own_; }
    Batch* InBatch() const { return batch_; }
    Sql* operator->() const { return &**this; }

    // In a batch, each dbId's dictionary is read once and reused until the batch ends. The map
    // entry is created before the read, but a read that fails leaves it null, so the next call
    // reads it again. Outside a batch, the dictionary is read fresh on every call. A null or
    // unknown table name fails with kBadTable.
    AdminTable Table(int32_t dbId, const char* name) {
        AdminTable t;
        if (batch_) {
            auto& dict = batch_->dicts[dbId];
            if (!dict) {
                dict = ReadDictionary(**this, dbId);
            }
            t.dict = dict;
        } else {
            t.dict = ReadDictionary(**this, dbId);
        }
        t.table = name ? t.dict->ByName(name) : nullptr;
        if (!t.table) {
            Fail(kBadTable);
        }
        return t;
    }

    // In a batch, one store is kept per TableDef address and reused, together with its prepared
    // statements. Outside a batch, each call replaces ownStore_, so only the reference returned
    // last stays valid.
    TableStore& Store(int32_t dbId, const TableDef& table) {
        if (batch_) {
            auto& store = batch_->stores[&table];
            if (!store) {
                store = std::make_unique<TableStore>(**this, dbId, table);
            }
            return *store;
        }
        ownStore_ = std::make_unique<TableStore>(**this, dbId, table);
        return *ownStore_;
    }

  private:
    Batch* batch_ = nullptr;
    std::unique_ptr<Sql> own_;
    std::unique_ptr<TableStore> ownStore_;  // goes before own_
};

// Passing -1 with no bounds to Select visits every row. Each image is copied as exactly dataLen
// bytes, paired with its row id.
std::vector<Row> AllRows(TableStore& store) {
    std::vector<Row> rows;
    store.Select(-1, Bounds::Equal, nullptr, nullptr, [&](int64_t rid, const uint8_t* img) {
        rows.push_back(
            Row{rid, std::string(reinterpret_cast<const char*>(img), store.Def().dataLen)});
    });
    return rows;
}

// Every exported admin call runs its body through Guarded, and its int32_t result is the call's
// return code.
template <class Body>
int32_t Admin(Body&& body) {
    return Guarded([&]() -> int32_t { return body(); });
}

// One statement: a failing insert undoes itself.
int32_t InsertRecord(AdminSession& session, int32_t dbId, const AdminTable& t,
                     const std::string& image) {
    // Guards against a wrong-length record. For example, a 12-byte image for a table whose dataLen
    // is 16 returns kBadRecordSize before anything is written.
    if (image.size() != static_cast<size_t>(t.table->dataLen)) {
        return kBadRecordSize;
    }
    session.Store(dbId, *t.table).Insert(reinterpret_cast<const uint8_t*>(image.data()));
    return kOk;
}

// The field of a table a value may be put into by name: one with a column of
// its own, else null.
const FieldDef* ValueField(const TableDef& table, const char* name) {
    const FieldDef* f = table.Field(name);
    return f && f->HasColumn() ? f : nullptr;
}

// Value i of a row (its length from valueLens, else up to its zero byte) into
// its field of the record: 10050 for a missing value or a negative length,
// 10013 for no field (null), 10036 for a value the field cannot hold.
int32_t PutValue(const FieldDef* f, const char* const* values, const int32_t* valueLens, size_t i,
                 uint8_t* record) {
    // The missing-value test comes first, so a null value under an unknown name returns
    // kBadPointer, not kBadKey.
    if (!values[i] || (valueLens && valueLens[i] < 0)) {
        return kBadPointer;
    }
    if (!f) {
        return kBadKey;
    }
    // With valueLens the value may hold zero bytes and need no terminator. Without it, the value
    // runs to its first zero byte.
    const std::string_view value =
        valueLens ? std::string_view(values[i], static_cast<size_t>(valueLens[i]))
                  : std::string_view(values[i]);
    return SetFieldText(*f, record, value) ? kOk : kBadRecordSize;
}

}  // namespace

// A slot outside the export range never injects. A fault from TakeEnvFault takes precedence over
// the table. Otherwise a slot with count > 0 returns its code and uses up one count: code -5 with
// count 2 yields -5 on two calls, then kOk.
int32_t TakeInjected(int slot) {
    if (slot < 0 || slot >= qordbcli::kExportCount) {
        return kOk;
    }
    if (int32_t code = TakeEnvFault(slot)) {
        return code;
    }
    Injection& i = Injections()[slot];
    if (i.count <= 0) {
        return kOk;
    }
    --i.count;
    return i.code;
}

}  // namespace qordb

using namespace qordb;

// An existing service file is refused with kDuplicate. If creating or seeding throws, the partly
// written files are removed before the exception passes on, so no half-made service remains.
int32_t qordb_admin_create_service(const char* server, const char* service, const char* user,
                                   const char* password) {
    return Admin([&] {
        if (!server || !service || !user || !password) {
            return kBadPointer;
        }
        std::string path = ServicePath(ServerDir(server, true), service);
        if (FileExists(path)) {
            return kDuplicate;
        }
        try {
            Sql sql(path, FileMode::Create);
            WriteScope scope(sql, false);
            SeedService(sql, service, user, password);
            scope.Commit();
        } catch (...) {
            RemoveServiceFiles(path);
            throw;
        }
        return kOk;
    });
}

// Sets *pathOut to null before building the copy, so it is null whenever the copy is not made. The
// copy includes the terminating zero byte.
int32_t qordb_admin_service_file(const char* server, const char* service, char** pathOut) {
    return Admin([&] {
        if (!server || !service || !pathOut) {
            return kBadPointer;
        }
        *pathOut = nullptr;
        const std::string path = ServicePath(ServerDir(server, true), service);
        *pathOut = static_cast<char*>(CopyToBuffer(path.c_str(), path.size() + 1));
        return kOk;
    });
}

int32_t qordb_admin_add_database(const char* server, const char* service, const char* name,
                                 int32_t dbId, const void* image, int32_t imageLen,
                                 const int32_t* versions, int32_t tablespaceRow, int32_t* dbIdOut) {
    return Admin([&] {
        // A null image is accepted only when imageLen is 0, which gives an empty byte string.
        if (!server || !service || !name || (!image && imageLen > 0) || imageLen < 0) {
            return kBadPointer;
        }
        AdminSession sql(server, service);
        WriteScope scope(*sql, sql->InTransaction());
        std::string bytes(static_cast<const char*>(image), static_cast<size_t>(imageLen));
        if (int32_t rc = AddDatabase(*sql, name, dbId, bytes, versions, tablespaceRow != 0)) {
            return rc;
        }
        scope.Commit();
        // The new id is read back by name after the commit, since dbId as passed need not be the
        // id stored.
        if (dbIdOut) {
            *dbIdOut = FindDatabaseByName(*sql, name)->dbId;
        }
        return kOk;
    });
}

// Rejects a field name the table does not have with kBadKey before touching the system database.
// It then walks that database's tables rows for one whose id is dbId and whose name matches the
// table name regardless of case. For that row's catalogue id, it updates the first fields row
// whose name matches. If no row matches, it returns kNotFound and commits nothing.
int32_t qordb_admin_set_sql_info(const char* server, const char* service, int32_t dbId,
                                 const char* table, const char* field, int32_t sqlType,
                                 int32_t length, int32_t precision) {
    return Admin([&] {
        if (!server || !service || !table || !field) {
            return kBadPointer;
        }
        AdminSession sql(server, service);
        AdminTable t = sql.Table(dbId, table);
        if (!t.table->Field(field)) {
            return kBadKey;
        }
        auto sysdb = LoadSysDb(*sql);
        const TableDef& tables = NeedTable(*sysdb, "tables");
        const TableDef& fields = NeedTable(*sysdb, "fields");
        TableStore tableStore(*sql, kSysDbId, tables);
        TableStore fieldStore(*sql, kSysDbId, fields);
        const FieldDef& tabId = NeedField(tables, "id");
        const FieldDef& tabName = NeedField(tables, "tabname");
        const FieldDef& tabTableId = NeedField(tables, "tableid");
        const FieldDef& fldTableId = NeedField(fields, "tableid");
        const FieldDef& fldName = NeedField(fields, "fldname");
        WriteScope scope(*sql, sql->InTransaction());
        for (const Row& tr : AllRows(tableStore)) {
            if (FieldInt(tabId, tr.Data()) != dbId ||
                !EqualNoCase(FieldText(tabName, tr.Data()), t.table->name)) {
                continue;
            }
            int64_t catalogueId = FieldInt(tabTableId, tr.Data());
            for (const Row& fr : AllRows(fieldStore)) {
                if (FieldInt(fldTableId, fr.Data()) != catalogueId ||
                    !EqualNoCase(FieldText(fldName, fr.Data()), field)) {
                    continue;
                }
                // The update is made to a copy, so Update receives both the new image and the
                // unchanged old one.
                std::string img = fr.img;
                auto* data = reinterpret_cast<uint8_t*>(img.data());
                SetFieldInt(NeedField(fields, "sqltype"), data, sqlType);
                SetFieldInt(NeedField(fields, "length"), data, length);
                SetFieldInt(NeedField(fields, "precision"), data, precision);
                fieldStore.Update(fr.rid, data, fr.Data());
                scope.Commit();
                return kOk;
            }
        }
        return kNotFound;
    });
}

int32_t qordb_admin_add_user(const char* server, const char* service, const char* name,
                             const char* password, int32_t enabled, int32_t type,
                             int32_t* userIdOut) {
    return Admin([&] {
        if (!server || !service || !name || !password) {
            return kBadPointer;
        }
        AdminSession sql(server, service);
        // Passes sql->InTransaction() through to AddUser, as add_database passes it to its
        // WriteScope.
        return AddUser(*sql, sql->InTransaction(), name, password, enabled != 0, type, userIdOut);
    });
}

int32_t qordb_admin_put_record(const char* server, const char* service, int32_t dbId,
                               const char* table, const void* image, int32_t len) {
    return Admin([&] {
        if (!server || !service || !image || len < 0) {
            return kBadPointer;
        }
        AdminSession session(server, service);
        // The image length is checked against the table in InsertRecord, not here.
        return InsertRecord(session, dbId, session.Table(dbId, table),
                            std::string(static_cast<const char*>(image), len));
    });
}

int32_t qordb_admin_put_record_values(const char* server, const char* service, int32_t dbId,
                                      const char* table, const char* const* names,
                                      const char* const* values, const int32_t* valueLens,
                                      int32_t count) {
    // Builds the record from zero bytes, so fields left unnamed stay zero. The first null name or
    // rejected value returns its code before any insert.
    return Admin([&] {
        if (!server || !service || count < 0 || (count > 0 && (!names || !values))) {
            return kBadPointer;
        }
        AdminSession session(server, service);
        AdminTable t = session.Table(dbId, table);
        std::string image(t.table->dataLen, '\0');
        for (int32_t i = 0; i < count; ++i) {
            if (!names[i]) {
                return kBadPointer;
            }
            if (int32_t rc =
                    PutValue(ValueField(*t.table, names[i]), values, valueLens,
                             static_cast<size_t>(i), reinterpret_cast<uint8_t*>(image.data()))) {
                return rc;
            }
        }
        return InsertRecord(session, dbId, t, image);
    });
}

int32_t qordb_admin_put_record_text(const char* server, const char* service, int32_t dbId,
                                    const char* table, const char* const* names,
                                    const char* const* values, int32_t count) {
    // Passing null valueLens makes each value run to its zero byte.
    return qordb_admin_put_record_values(server, service, dbId, table, names, values, nullptr,
                                         count);
}

// Concatenates every row's image back to back, each dataLen bytes long, so the row count is
// *lenOut divided by *dataLenOut. A table with no rows yields a null buffer and a length of 0.
int32_t qordb_admin_read_records(const char* server, const char* service, int32_t dbId,
                                 const char* table, void** bufOut, int32_t* lenOut,
                                 int32_t* dataLenOut) {
    return Admin([&] {
        if (!server || !service || !bufOut || !lenOut || !dataLenOut) {
            return kBadPointer;
        }
        AdminSession session(server, service);
        AdminTable t = session.Table(dbId, table);
        std::string all;
        session.Store(dbId, *t.table)
            .Select(-1, Bounds::Equal, nullptr, nullptr, [&](int64_t, const uint8_t* img) {
                all.append(reinterpret_cast<const char*>(img), t.table->dataLen);
            });
        *bufOut = all.empty() ? nullptr : CopyToBuffer(all.data(), all.size());
        *lenOut = static_cast<int32_t>(all.size());
        *dataLenOut = t.table->dataLen;
        return kOk;
    });
}

// Inserts the parameter or overwrites its value. The name is lowercased on write, and also on
// lookup in qordb_admin_param_raw, so names match regardless of case.
int32_t qordb_admin_set_param(const char* server, const char* service, const char* name,
                              const char* value) {
    return Admin([&] {
        if (!server || !service || !name || !value) {
            return kBadPointer;
        }
        AdminSession sql(server, service);
        sql->Prepare(
               "INSERT INTO _si_param(name, value) VALUES (?, ?) "
               "ON CONFLICT(name) DO UPDATE SET value = excluded.value")
            ->BindText(1, AsciiLower(name))
            .BindText(2, value)
            .Run();
        return kOk;
    });
}

// Only a row whose raw column is not NULL counts. Otherwise the result is kNoParam. The copy
// includes the terminating zero byte.
int32_t qordb_admin_param_raw(const char* server, const char* service, const char* name,
                              char** valueOut) {
    return Admin([&] {
        if (!server || !service || !name || !valueOut) {
            return kBadPointer;
        }
        AdminSession sql(server, service);
        auto q = sql->Prepare("SELECT raw FROM _si_param WHERE name = ? AND raw IS NOT NULL");
        q->BindText(1, AsciiLower(name));
        if (!q->Step()) {
            return kNoParam;
        }
        std::string raw = q->Bytes(0);
        *valueOut = static_cast<char*>(CopyToBuffer(raw.c_str(), raw.size() + 1));
        return kOk;
    });
}

int32_t qordb_admin_set_clock(int32_t mode, int64_t seconds) {
    return Admin([&] {
        // Only modes 0 to 2 are cast to ClockMode. Any other value returns kBadDirection.
        if (mode < 0 || mode > 2) {
            return kBadDirection;
        }
        SetClock(static_cast<ClockMode>(mode), seconds);
        return kOk;
    });
}

int32_t qordb_admin_accept_any_login(int32_t on) {
    return Admin([&] {
        SetAcceptAnyLogin(on != 0);
        return kOk;
    });
}

int32_t qordb_admin_sqlite_busy_wait(int32_t on) {
    return Admin([&] {
        SetSqliteBusyWait(on != 0);
        return kOk;
    });
}

int32_t qordb_admin_look_at_log_index(int32_t on) {
    return Admin([&] {
        SetLookAtLogIndex(on != 0);
        return kOk;
    });
}

int32_t qordb_admin_turn_wakes(int64_t* byRelease, int64_t* byChange, int64_t* afterPause) {
    return Admin([&] {
        if (!byRelease || !byChange || !afterPause) {
            return kBadPointer;
        }
        const Wakes wakes = CountedWakes();
        *byRelease = wakes.byRelease;
        *byChange = wakes.byChange;
        *afterPause = wakes.afterPause;
        return kOk;
    });
}

// An unknown export name returns kUnavailable. A positive count with code 0 is refused. A negative
// count is stored as 0, so a count of 0 or less clears the slot.
int32_t qordb_admin_inject(const char* exportName, int32_t code, int32_t count) {
    return Admin([&] {
        if (!exportName) {
            return kBadPointer;
        }
        int slot = SlotOf(exportName);
        if (slot < 0) {
            return kUnavailable;
        }
        if (code == 0 && count > 0) {
            return kBadPointer;
        }
        Injections()[slot] = Injection{code, count < 0 ? 0 : count};
        return kOk;
    });
}

int32_t qordb_admin_fail_file_io(int32_t op, int32_t n, int32_t code) {
    return Admin([&] {
        // op 0 selects reads and op 1 selects writes. A positive n needs a nonzero code. When n is
        // 0 or less and FailFileIo returns true, the call returns kNotFound.
        if ((op != 0 && op != 1) || (n > 0 && code == 0)) {
            return kBadPointer;
        }
        const bool pending = FailFileIo(op == 0 ? FileIo::Read : FileIo::Write, n, code);
        return n <= 0 && pending ? kNotFound : kOk;
    });
}

int32_t qordb_admin_connection_code(int32_t conn, char** codeOut) {
    return Admin([&] {
        if (!codeOut) {
            return kBadPointer;
        }
        Connection& c = Use(conn, Need::Handle);
        *codeOut = static_cast<char*>(CopyToBuffer(c.code.c_str(), c.code.size() + 1));
        return kOk;
    });
}

int32_t qordb_admin_transaction_name(int32_t conn, char** nameOut) {
    return Admin([&] {
        if (!nameOut) {
            return kBadPointer;
        }
        const Connection& c = Use(conn, Need::Handle);
        // A connection outside a transaction reports an empty name, copied with its zero byte.
        const std::string& name = c.inTransaction ? c.transactionName : std::string();
        *nameOut = static_cast<char*>(CopyToBuffer(name.c_str(), name.size() + 1));
        return kOk;
    });
}

int32_t qordb_admin_batch_begin(const char* server, const char* service) {
    return Admin([&] {
        if (!server || !service) {
            return kBadPointer;
        }
        // A second batch is refused with kTransactionActive while one is open.
        if (OpenBatch()) {
            return kTransactionActive;
        }
        auto batch = std::make_unique<Batch>();
        batch->server = server;
        batch->service = service;
        batch->path = ServicePath(ServerDir(server), service);
        batch->sql = OpenService(server, service);
        batch->sql->Run("BEGIN IMMEDIATE");
        // The batch is stored only after BEGIN IMMEDIATE has run, so a failure while opening
        // leaves no batch behind.
        OpenBatch() = std::move(batch);
        return kOk;
    });
}

int32_t qordb_admin_batch_end(int32_t commit) {
    return Admin([&] {
        // The batch is moved out first, so the slot is empty even if COMMIT or ROLLBACK throws,
        // and the batch is destroyed when this body ends. Ending with no open batch returns kOk.
        std::unique_ptr<Batch> batch = std::move(OpenBatch());
        if (!batch) {
            return kOk;
        }
        batch->sql->Run(commit ? "COMMIT" : "ROLLBACK");
        return kOk;
    });
}

int32_t qordb_admin_row_layout(const char* server, const char* service, int32_t dbId,
                               const char* table, const char* const* names, int32_t count,
                               int32_t* layoutOut) {
    return Admin([&] {
        if (!server || !service || !layoutOut || count < 0 || (count > 0 && !names)) {
            return kBadPointer;
        }
        AdminSession session(server, service);
        Batch* batch = session.InBatch();
        // Layouts exist only inside a batch for this same service. Any other call returns
        // kNotInitialised.
        if (!batch) {
            return kNotInitialised;
        }
        AdminTable t = session.Table(dbId, table);
        RowLayout layout{&session.Store(dbId, *t.table), t.table, {}};
        for (int32_t i = 0; i < count; ++i) {
            if (!names[i]) {
                return kBadPointer;
            }
            const FieldDef* field = ValueField(*t.table, names[i]);
            if (!field) {
                return kBadKey;  // no such field: refused here, where the name is known
            }
            layout.fields.push_back(field);
        }
        batch->layouts.push_back(std::move(layout));
        *layoutOut = static_cast<int32_t>(batch->layouts.size());
        return kOk;
    });
}

int32_t qordb_admin_put_row(int32_t layout, const char* const* values, const int32_t* valueLens) {
    return Admin([&] {
        Batch* batch = OpenBatch().get();
        if (!batch || layout < 1 || static_cast<size_t>(layout) > batch->layouts.size()) {
            return kNotInitialised;
        }
        // Row layouts never hold a null field, because qordb_admin_row_layout refuses unknown
        // names. A value can still fail with kBadPointer or kBadRecordSize.
        const RowLayout& l = batch->layouts[static_cast<size_t>(layout) - 1];
        if (!l.fields.empty() && !values) {
            return kBadPointer;
        }
        // The record is rebuilt from zero bytes in the batch's one buffer on every row.
        batch->image.assign(static_cast<size_t>(l.table->dataLen), '\0');
        auto* record = reinterpret_cast<uint8_t*>(batch->image.data());
        for (size_t i = 0; i < l.fields.size(); ++i) {
            if (int32_t rc = PutValue(l.fields[i], values, valueLens, i, record)) {
                return rc;
            }
        }
        l.store->Insert(record);
        return kOk;
    });
}

// Restores each switch to its starting state: no injections or file faults, the host clock, no
// login bypass, no busy wait, and looking at the log index switched on. It also clears maintenance
// state and drops any open batch.
int32_t qordb_admin_reset(void) {
    return Admin([&] {
        Injections().fill(Injection{});
        FailFileIo(FileIo::Read, 0, 0);
        SetClock(ClockMode::Host, 0);
        SetAcceptAnyLogin(false);
        SetSqliteBusyWait(false);
        SetLookAtLogIndex(true);
        ResetMaintenance();
        OpenBatch().reset();  // rolls back a batch left open
        return kOk;
    });
}
