// Server-side SQL: _SqlOperation@12 runs one statement of the small set that
// ServerSqlParser.h reads, on the tables of the databases the connection has
// opened, inside its transaction when one is open. Values become record
// images through the dictionary and are written through the record layer, so
// keys, unique checks and locks behave as with the record exports. The last
// statement's text, message and SELECT result stay with the connection for
// _SqlGetResultText@8, _SqlGetResult@24 and the admin API.
#include <algorithm>
#include <cstring>

#include "qordbcli/engine/Buffers.h"
#include "qordbcli/engine/Export.h"
#include "qordbcli/engine/Locks.h"
#include "qordbcli/engine/Rights.h"
#include "qordbcli/engine/ServerSqlParser.h"
#include "qordbcli/engine/Storage.h"
#include "qordbcli/engine/Text.h"
#include "qordbcli/engine/Transactions.h"
#include "qordbcli/engine/Values.h"
#include "qordbcli/qordbcli_admin.h"

namespace qordb {
namespace {

// The operation code of a statement sent as text.
constexpr int32_t kSqlOperation = 71;
const char kUnsupported[] = "statement not supported by the stand-in";

// A statement that cannot run: its code and the message kept for it.
struct Refusal {
    int32_t code;
    std::string message;
};

[[noreturn]] void Refuse(int32_t code, std::string message) {
    throw Refusal{code, std::move(message)};
}

// The message of a failure of the record layer.
std::string FailureText(int32_t code) {
    switch (code) {
        case kDuplicate:
            return "a unique key of the table already holds the value";
        case kLockActive:
            return "a record or the table is locked by another connection";
        case kTimeout:
            return "the service is busy";
        default:
            return "the statement failed with code " + FormatInt(code);
    }
}

const uint8_t* Bytes(const std::string& image) {
    return reinterpret_cast<const uint8_t*>(image.data());
}

bool IsValueField(const FieldDef& f) {
    return f.type != 'g' && f.type != 'k';
}

struct Target {
    OpenDatabase& db;
    const TableDef& table;
    TableStore& store;
};

// The table a statement names, among the databases the connection has open;
// without a database name the table must be in exactly one of them.
Target Resolve(Connection& c, const ServerStatement& s) {
    OpenDatabase* db = nullptr;
    const TableDef* table = nullptr;
    if (!s.database.empty()) {
        for (auto& [dbId, open] : c.open) {
            if (EqualNoCase(open.name, s.database)) {
                db = &open;
            }
        }
        if (!db) {
            if (FindDatabaseByName(*c.sql, s.database)) {
                Refuse(kDbClosed, "database not open: " + s.database);
            }
            Refuse(kBadDbName, "unknown database: " + s.database);
        }
        table = db->dict->ByName(s.table);
    } else {
        for (auto& [dbId, open] : c.open) {
            if (const TableDef* t = open.dict->ByName(s.table)) {
                if (table) {
                    Refuse(kBadTable, "table " + s.table + " is in more than one open database");
                }
                db = &open;
                table = t;
            }
        }
    }
    if (!table) {
        Refuse(kBadTable, "unknown table: " + s.table);
    }
    return Target{*db, *table, VisibleStore(c, db->dbId, *table, c.Store(db->dbId, *table))};
}

[[noreturn]] void RefuseRight(const Target& t) {
    Refuse(kNoRight, "no right to change " + t.db.name + "." + t.table.name +
                         ": only an administrator of the service may");
}

const FieldDef& ValueField(const TableDef& table, std::string_view name) {
    for (const FieldDef& f : table.fields) {
        if (IsValueField(f) && EqualNoCase(f.name, name)) {
            return f;
        }
    }
    Refuse(kBadKey, "unknown field " + std::string(name) + " in table " + table.name);
}

void SetValue(const FieldDef& f, std::string& image, const std::string& value) {
    if (!SetFieldText(f, reinterpret_cast<uint8_t*>(image.data()), value)) {
        Refuse(kBadRecordSize, "value does not fit field " + f.name);
    }
}

// The fields a statement writes, their new bytes in `image`.
struct Patch {
    std::vector<const FieldDef*> fields;
    std::string image;
};

Patch MakePatch(const TableDef& table, const std::vector<SqlAssignment>& set) {
    Patch p{{}, std::string(table.dataLen, '\0')};
    for (const SqlAssignment& a : set) {
        const FieldDef& f = ValueField(table, a.field);
        if (std::find(p.fields.begin(), p.fields.end(), &f) != p.fields.end()) {
            Refuse(kServerError, "field " + f.name + " is given twice");
        }
        SetValue(f, p.image, a.value);
        p.fields.push_back(&f);
    }
    return p;
}

void Apply(const Patch& p, std::string& image) {
    for (const FieldDef* f : p.fields) {
        std::memcpy(image.data() + f->offset, p.image.data() + f->offset, f->width);
    }
}

// The rows whose fields equal every condition's value, compared as the
// engine orders them, in record number order. A condition on a key selects
// through its index.
std::vector<Row> Matching(const Target& t, const std::vector<SqlAssignment>& where) {
    struct Condition {
        const FieldDef* field;
        std::string probe;  // an image holding the value
    };
    std::vector<Condition> conditions;
    for (const SqlAssignment& a : where) {
        const FieldDef& f = ValueField(t.table, a.field);
        Condition& c = conditions.emplace_back(Condition{&f, std::string(t.table.dataLen, '\0')});
        SetValue(f, c.probe, a.value);
    }
    auto key = std::find_if(conditions.begin(), conditions.end(),
                            [](const Condition& c) { return c.field->IsKey(); });
    const int ordinal = key == conditions.end() ? -1 : key->field->ordinal;
    const uint8_t* probe = key == conditions.end() ? nullptr : Bytes(key->probe);
    std::vector<Row> rows;
    t.store.Select(ordinal, Bounds::Equal, probe, probe, [&](int64_t rid, const uint8_t* img) {
        for (const Condition& c : conditions) {
            if (!SameKey(t.table, c.field->ordinal, img, Bytes(c.probe))) {
                return;
            }
        }
        rows.push_back(Row{rid, std::string(reinterpret_cast<const char*>(img), t.table.dataLen)});
    });
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.rid < b.rid; });
    return rows;
}

// The upper-case names of the value fields in dictionary order, tab-separated.
std::string FieldNames(const TableDef& table) {
    std::string names;
    for (const FieldDef& f : table.fields) {
        if (IsValueField(f) && !f.name.empty()) {
            names += (names.empty() ? "" : "\t") + AsciiUpper(f.name);
        }
    }
    return names;
}

std::string Counted(size_t n, const char* what) {
    return FormatInt(static_cast<int64_t>(n)) + what;
}

// Runs a statement; its message on success. A SELECT leaves its result in `out`.
std::string Execute(Connection& c, const ServerStatement& s, SqlOutcome& out) {
    using Verb = ServerStatement::Verb;
    const Target t = Resolve(c, s);
    const int32_t dbId = t.db.dbId;
    const int32_t tableId = t.table.tableId;
    if (s.verb == Verb::Select) {
        std::vector<Row> rows = Matching(t, s.where);
        out.records.reserve(rows.size() * t.table.dataLen);
        for (const Row& r : rows) {
            out.records += r.img;
        }
        out.names = FieldNames(t.table);
        out.dbId = dbId;
        out.tableId = tableId;
        out.hasResult = true;
        return Counted(rows.size(), " row selected.");
    }
    if (s.verb == Verb::Insert) {
        std::vector<SqlAssignment> set;
        if (s.columns.empty()) {
            for (const FieldDef& f : t.table.fields) {
                if (IsValueField(f)) {
                    set.push_back(SqlAssignment{f.name, {}});
                }
            }
        } else {
            for (const std::string& column : s.columns) {
                set.push_back(SqlAssignment{column, {}});
            }
        }
        if (set.size() != s.values.size()) {
            Refuse(kServerError,
                   Counted(s.values.size(), " values for ") + Counted(set.size(), " fields"));
        }
        for (size_t i = 0; i < set.size(); ++i) {
            set[i].value = s.values[i];
        }
        const Patch p = MakePatch(t.table, set);
        if (!MayWriteRow(c, dbId, t.table, Bytes(p.image))) {
            RefuseRight(t);
        }
        CheckTableInsertable(c, dbId, tableId);
        t.store.Insert(Bytes(p.image));  // one statement: a failure undoes itself
        return "1 record inserted.";
    }
    const bool deleting = s.verb == Verb::Delete;
    const Patch p = MakePatch(t.table, s.set);
    if (!MayWriteTable(c, dbId, t.table)) {
        RefuseRight(t);
    }
    WriteScope scope(*c.sql, c.inTransaction);
    std::vector<Row> rows = Matching(t, s.where);
    for (Row& r : rows) {
        CheckRecordWritable(c, dbId, tableId, r.rid);
        if (!MayWriteRow(c, dbId, t.table, r.Data())) {
            RefuseRight(t);
        }
        if (deleting) {
            t.store.Delete(r.rid);
        } else {
            std::string image = r.img;
            Apply(p, image);
            if (!MayWriteRow(c, dbId, t.table, Bytes(image))) {
                RefuseRight(t);
            }
            t.store.Update(r.rid, Bytes(image), r.Data());
            r.img = std::move(image);
        }
    }
    scope.Commit();
    // The connection's position follows the records, as with _ModRec@20 and
    // _DelRec@20: on a changed record it sees the new image, on a deleted one
    // it is the gap the record left.
    auto pos = c.positions.find({dbId, tableId});
    for (Row& r : rows) {
        if (deleting) {
            DropRecordLocks(c, dbId, tableId, r.rid);
        }
        if (pos != c.positions.end() && pos->second.at == Position::At::On &&
            pos->second.row.rid == r.rid) {
            pos->second.at = deleting ? Position::At::Gap : Position::At::On;
            pos->second.row = std::move(r);
            pos->second.generation = Position::kUnread;
        }
    }
    return Counted(rows.size(), deleting ? " record deleted." : " record updated.");
}

int32_t RunStatement(Connection& c, const char* statement, int32_t opcode) {
    SqlOutcome& out = c.lastSql;
    // A clear password is never kept, not even in the recorded text.
    out.statement = WithoutPasswords(statement);
    ServerStatement s;
    if (opcode != kSqlOperation || !ParseServerStatement(statement, s)) {
        out.message = kUnsupported;
        return kServerError;
    }
    try {
        out.message = Execute(c, s, out);
        return kOk;
    } catch (const Refusal& r) {
        out.message = r.message;
        return r.code;
    } catch (const Failure& f) {
        out.message = FailureText(f.code);
        return f.code;
    }
}

char* CopyText(const std::string& text) {
    return static_cast<char*>(CopyToBuffer(text.c_str(), text.size() + 1));
}

}  // namespace
}  // namespace qordb

using namespace qordb;

int32_t qordbcli_SqlOperation_12(int32_t conn, const char* statement, int32_t opcode) {
    return RunExport("_SqlOperation@12", [&] {
        Connection& c = Use(conn, Need::Login);
        if (!statement) {
            return kBadPointer;
        }
        c.lastSql = SqlOutcome{};
        return RunStatement(c, statement, opcode);
    });
}

int32_t qordbcli_SqlGetResultText_8(int32_t conn, char** textOut) {
    return RunExport(
        "_SqlGetResultText@8",
        [&] {
            Connection& c = Use(conn, Need::LoginOnly);
            if (!textOut) {
                return kBadPointer;
            }
            const std::string& message = c.lastSql.message;
            *textOut = message.empty() ? nullptr : CopyText(message);
            return kOk;
        },
        textOut);
}

int32_t qordbcli_SqlGetResult_24(int32_t conn, int32_t* dbHandleOut, int32_t* tableIdOut,
                                 void** blockOut, int32_t* blockLenOut, char** namesOut) {
    return RunExport(
        "_SqlGetResult@24",
        [&] {
            Connection& c = Use(conn, Need::LoginOnly);
            if (!dbHandleOut || !tableIdOut || !blockOut || !blockLenOut || !namesOut) {
                return kBadPointer;
            }
            const SqlOutcome& r = c.lastSql;
            if (!r.hasResult) {
                return kNotFound;
            }
            void* block =
                r.records.empty() ? nullptr : CopyToBuffer(r.records.data(), r.records.size());
            char* names = nullptr;
            try {
                names = r.names.empty() ? nullptr : CopyText(r.names);
            } catch (...) {
                ReleaseBuffer(block);
                throw;
            }
            *dbHandleOut = r.dbId;
            *tableIdOut = r.tableId;
            *blockOut = block;
            *blockLenOut = static_cast<int32_t>(r.records.size());
            *namesOut = names;
            return kOk;
        },
        blockOut, blockLenOut, namesOut);
}

int32_t qordb_admin_last_sql(int32_t conn, char** textOut) {
    return Guarded([&]() -> int32_t {
        if (!textOut) {
            return kBadPointer;
        }
        *textOut = CopyText(Use(conn, Need::Handle).lastSql.statement);
        return kOk;
    });
}
