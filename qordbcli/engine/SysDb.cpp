/*
 * Describes SYSDB's tables as a dictionary image and reads and writes their rows by table and
 * field name. SeedService decodes that image, registers it as database kSysDbId, creates its
 * storage and writes the first tablespace, user, sequence and privilege rows. AddDatabase
 * registers other databases and lists their tables and fields in SYSDB's catalogue. Record holds
 * one row's bytes and sets or reads fields through the dictionary, and SysTables pairs the
 * dictionary with the session to open a SYSDB table. AddUser draws each user id from the
 * SYSDB_DBUSER sequence through NextSequenceValue, both inside a WriteScope.
 */
#include "qordbcli/engine/SysDb.h"

#include <limits>

#include "GenModules/QorUtils/ByteRotator.h"
#include "Platform/NameCheck.h"
#include "qordbcli/engine/Connections.h"
#include "qordbcli/engine/Guard.h"
#include "qordbcli/engine/Records.h"
#include "qordbcli/engine/Storage.h"
#include "qordbcli/engine/Text.h"
#include "qordbcli/engine/Transactions.h"
#include "qordbcli/engine/Values.h"
#include "qordbcli/image/ImageBuilder.h"
#include "qordbcli/qordbcli_abi.h"
#include "qordbcli/qordbcli_admin.h"

namespace qordb {

// Widths follow the type codes: 'c' takes its given length, 'l' four bytes and 's' two, so the
// 'fields' table lays out 4 + 32 + 4 + 2 + 2 = 44 data bytes. Tables get their indices in the
// order declared here. The compound keys of userlink and sysprivilegs name fields already declared
// in the same table, as Compound requires.
std::string SysDbImage() {
    ImageBuilder b;
    b.Table("tablespace")
        .Field("name", 'c', 32, 'u')
        .Field("dbid", 'l', 0, 'u')
        .Field("vermajor", 'l')
        .Field("verminor", 'l')
        .Field("versub", 'l')
        .Field("verbuild", 'l');
    b.Table("tables")
        .Field("id", 'l', 0, 'd')
        .Field("tableid", 'l', 0, 'u')
        .Field("tabname", 'c', 32);
    b.Table("fields")
        .Field("tableid", 'l', 0, 'd')
        .Field("fldname", 'c', 32)
        .Field("sqltype", 'l')
        .Field("length", 's')
        .Field("precision", 's');
    b.Table("dbuser")
        .Field("userid", 'l', 0, 'u')
        .Field("type", 'c', 1)
        .Field("name", 'c', 32, 'u')
        .Field("psw", 'c', 32)
        .Field("enabled", 'c', 1);
    b.Table("userlink")
        .Field("userid", 'l')
        .Field("roleid", 'l')
        .Field("grantoption", 's')
        .Compound("userlinkkey", 'u', {"userid", "roleid"});
    b.Table("sysprivilegdict").Field("spid", 'l', 0, 'u').Field("spname", 'c', 64);
    b.Table("sysprivilegs")
        .Field("dbuserid", 'l')
        .Field("spid", 'l')
        .Field("sp_object", 'c', 80)
        .Field("grantoption", 's')
        .Compound("uid_sp_obj", 'u', {"dbuserid", "spid", "sp_object"});
    b.Table("sequencies")
        .Field("seq_name", 'c', 64, 'u')
        .Field("seq_id", 'l')
        .Field("seq_step", 'l')
        .Field("seq_max", 'l')
        .Field("seq_min", 'l')
        .Field("seq_chace", 'l')
        .Field("seq_recycle", 'l');
    b.Table("fileblobs")
        .Field("fb_id", 'l', 0, 'u')
        .Field("fb_alias", 'c', 32, 'u')
        .Field("fb_filename", 'c', 260);
    return b.Build();
}

namespace {

// A record of a SYSDB table being filled by field names.
class Record {
  public:
    // A new row is all zero bytes of the table's data length, so every field left unset stays
    // zero; for a sequence row that means no bounds and no recycling.
    explicit Record(const TableDef& table) : table_(table), bytes_(table.dataLen, '\0') {}
    // Wraps an existing row image, such as one read from a TableStore, to read or rewrite its
    // fields.
    explicit Record(const TableDef& table, std::string image) : table_(table), bytes_(image) {}

    Record& Int(std::string_view field, int64_t value) {
        SetFieldInt(NeedField(table_, field), Data(), value);
        return *this;
    }
    // SetFieldText refuses text longer than the field's room or, for an integer field, text that
    // is not a number in range; both end in Fail with kNameTooLong.
    Record& Text(std::string_view field, std::string_view text) {
        if (!SetFieldText(NeedField(table_, field), Data(), text)) {
            Fail(kNameTooLong);
        }
        return *this;
    }
    int64_t Int(std::string_view field) const {
        return FieldInt(NeedField(table_, field), Bytes());
    }
    std::string_view TextOf(std::string_view field) const {
        const FieldDef& f = NeedField(table_, field);
        return TextUpToZero(Bytes() + f.offset, f.width);
    }
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(bytes_.data()); }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(bytes_.data()); }

  private:
    // Only a reference: the Record must not outlive the dictionary that owns the TableDef.
    const TableDef& table_;
    std::string bytes_;
};

// One above the column's largest value, 1 for an empty table, raised to atLeast: an empty
// _si_database with atLeast 20 gives 20, and a largest dbid of 25 gives 26. Column and table are
// pasted into the SQL text, so they must be names the engine built. A result above the int32 range
// ends in Fail with kServerError.
int32_t NextFree(Sql& sql, const std::string& column, const std::string& table, int64_t atLeast) {
    auto q = sql.Prepare("SELECT COALESCE(MAX(" + column + "), 0) + 1 FROM " + table);
    q->Step();
    int64_t next = std::max<int64_t>(q->Int(0), atLeast);
    if (next > std::numeric_limits<int32_t>::max()) {
        Fail(kServerError);
    }
    return static_cast<int32_t>(next);
}

// The SQL type code a catalogue row gets when the fixture gives none.
int DefaultSqlType(const FieldDef& f) {
    // Only text wider than one byte gets 1: tabname ('c', 32) gets 1, while a one-byte 'c' such as
    // enabled falls through to 8.
    if (f.type == 'c' && f.length > 1) {
        return 1;
    }
    if (f.type == 'F' || f.type == 'f') {
        return 2;
    }
    return 8;
}

// Binds the SYSDB dictionary to the session; each Store call builds a fresh TableStore on the
// named table of database kSysDbId.
struct SysTables {
    const Dictionary& dict;
    Sql& sql;
    TableStore Store(std::string_view name) {
        return TableStore(sql, kSysDbId, NeedTable(dict, name));
    }
};

void AddTablespaceRow(SysTables& sys, std::string_view name, int32_t dbId,
                      const int32_t versions[4]) {
    const TableDef& t = NeedTable(sys.dict, "tablespace");
    Record r(t);
    // The name is stored upper-cased; with versions null, as SeedService passes, all four version
    // fields are written as 0.
    r.Text("name", AsciiUpper(name)).Int("dbid", dbId);
    const char* names[] = {"vermajor", "verminor", "versub", "verbuild"};
    for (int i = 0; i < 4; ++i) {
        r.Int(names[i], versions ? versions[i] : 0);
    }
    sys.Store("tablespace").Insert(r.Bytes());
}

void InsertUser(SysTables& sys, int32_t userId, std::string_view name, std::string_view password,
                bool enabled, int type) {
    const TableDef& t = NeedTable(sys.dict, "dbuser");
    Record r(t);
    // Name and password are upper-cased before scrambling, the form CheckUser is later given, so
    // the stored bytes only match input that went through the same two steps. Text fails with
    // kNameTooLong when a scrambled value does not fit its 32-byte field.
    r.Int("userid", userId)
        .Int("type", type)
        .Text("name", Scramble(AsciiUpper(name)))
        .Text("psw", Scramble(AsciiUpper(password)))
        .Int("enabled", enabled ? 1 : 0);
    sys.Store("dbuser").Insert(r.Bytes());
}

// The sequence row of an upper-cased name, created on first use.
Row SequenceRow(SysTables& sys, const std::string& name) {
    const TableDef& t = NeedTable(sys.dict, "sequencies");
    TableStore store = sys.Store("sequencies");
    Record search(t);
    // The search image carries only the name; Matches compares the seq_name field, so the other
    // zeroed fields do not affect the search.
    search.Text("seq_name", name);
    auto rows = store.Matches(NeedField(t, "seq_name").ordinal, search.Bytes());
    if (!rows.empty()) {
        return rows.front();
    }
    // The new row starts at value 1 with step 1 and zero bounds. It is read back by its rid so the
    // caller gets both the rid and the stored image it needs for its Update.
    search.Int("seq_id", 1).Int("seq_step", 1);
    Row row;
    store.ByRid(store.Insert(search.Bytes()), &row);
    return row;
}

}  // namespace

std::string Scramble(std::string_view text) {
    // The output has the input's length; the rotation works on this copy, leaving the caller's
    // text untouched.
    std::string out(text);
    ByteRotator rotator;
    rotator.Encode(static_cast<int32_t>(out.size()), out.data());
    return out;
}

void SeedService(Sql& sql, std::string_view serviceName, std::string_view user,
                 std::string_view password) {
    // The order matters: the image must decode before its tables get storage, and rows go in only
    // after the storage exists. A built-in image that fails to decode ends in Fail with
    // kServerError.
    CreateServiceTables(sql, serviceName);
    std::string image = SysDbImage();
    Dictionary dict;
    if (!DecodeImage(image.data(), image.size(), dict)) {
        Fail(kServerError);
    }
    AddDatabaseEntry(sql, DatabaseEntry{kSysDbId, "SYSDB", image});
    for (const TableDef& t : dict.tables) {
        CreateTableStorage(sql, kSysDbId, "SYSDB", t);
    }
    SysTables sys{dict, sql};
    AddTablespaceRow(sys, "SYSDB", kSysDbId, nullptr);
    // The first user is id 1, type 0 (a user, not a role) and enabled.
    InsertUser(sys, 1, user, password, true, 0);
    const TableDef& seq = NeedTable(dict, "sequencies");
    Record r(seq);
    // seq_id holds the next value to hand out, so seeding it with 2 makes AddUser's first call
    // return 2, after the built-in user 1.
    r.Text("seq_name", "SYSDB_DBUSER").Int("seq_id", 2).Int("seq_step", 1);
    sys.Store("sequencies").Insert(r.Bytes());
    SeedAdminPrivilege(sql, dict);
}

void SeedAdminPrivilege(Sql& sql, const Dictionary& sysdb) {
    // An older SYSDB without the table is left as it is.
    const TableDef* t = sysdb.ByName("sysprivilegdict");
    if (!t) {
        return;
    }
    SysTables sys{sysdb, sql};
    TableStore store = sys.Store("sysprivilegdict");
    const FieldDef& name = NeedField(*t, "spname");
    bool listed = false;
    // Scans the rows the Select yields, comparing spname without regard to ASCII case; once a
    // match is seen, the || keeps listed true without comparing again.
    store.Select(-1, Bounds::Equal, nullptr, nullptr, [&](int64_t, const uint8_t* img) {
        listed = listed ||
                 EqualNoCase(TextUpToZero(img + name.offset, name.width), QORDB_ADMIN_PRIVILEGE);
    });
    if (listed) {
        return;
    }
    const FieldDef& id = NeedField(*t, "spid");
    Record r(*t);
    // The new spid is one above the largest existing one and at least 1: with spids 1 and 3
    // present it gets 4.
    r.Text("spname", QORDB_ADMIN_PRIVILEGE)
        .Int("spid",
             NextFree(sql, KeyExpression(*t, id.ordinal), TableSqlName(kSysDbId, t->index), 1));
    store.Insert(r.Bytes());
}

int32_t AddDatabase(Sql& sql, std::string_view name, int32_t dbId, const std::string& image,
                    const int32_t versions[4], bool tablespaceRow) {
    // Checks run before anything is written, each returning its own code: length, name safety,
    // image decoding, then the id.
    if (name.size() > kMaxNameLength) {
        return kNameTooLong;
    }
    if (!platform::IsSafeName(name)) {
        return kBadDbName;
    }
    Dictionary dict;
    if (!DecodeImage(image.data(), image.size(), dict)) {
        return kDamaged;
    }
    if (dbId == 0) {
        // 0 asks for the next free id, never below 20: an empty catalogue gives 20.
        dbId = NextFree(sql, "dbid", "_si_database", 20);
    }
    // A negative dbId, or one whose id or name is already registered, gives kDuplicate.
    if (dbId <= 0 || FindDatabase(sql, dbId) || FindDatabaseByName(sql, name)) {
        return kDuplicate;
    }
    auto sysdb = LoadSysDb(sql);
    SysTables sys{*sysdb, sql};
    AddDatabaseEntry(sql, DatabaseEntry{dbId, std::string(name), image});
    for (const TableDef& t : dict.tables) {
        CreateTableStorage(sql, dbId, name, t);
    }
    if (tablespaceRow) {
        AddTablespaceRow(sys, name, dbId, versions);
    }
    const TableDef& tables = NeedTable(*sysdb, "tables");
    const TableDef& fields = NeedTable(*sysdb, "fields");
    TableStore tableStore = sys.Store("tables");
    TableStore fieldStore = sys.Store("fields");
    // Catalogue ids continue above SYSDB's largest tableid and rise by one per table: with a
    // largest of 7 and three tables, they get 8, 9 and 10, and each field row carries its table's
    // id.
    int32_t catalogueId = NextFree(sql, ColumnName(NeedField(tables, "tableid").ordinal),
                                   TableSqlName(kSysDbId, tables.index), 1);
    for (const TableDef& t : dict.tables) {
        Record row(tables);
        row.Int("id", dbId).Int("tableid", catalogueId).Text("tabname", t.name);
        tableStore.Insert(row.Bytes());
        for (const FieldDef& f : t.fields) {
            // Groups and compound keys get no field row; plain fields are listed with a default
            // SQL type and zero length and precision.
            if (f.type == 'g' || f.type == 'k') {
                continue;
            }
            Record fr(fields);
            fr.Int("tableid", catalogueId)
                .Text("fldname", f.name)
                .Int("sqltype", DefaultSqlType(f));
            fieldStore.Insert(fr.Bytes());
        }
        ++catalogueId;
    }
    return kOk;
}

int32_t AddUser(Sql& sql, bool inTransaction, std::string_view name, std::string_view password,
                bool enabled, int type, int32_t* userIdOut) {
    // The scope covers both drawing the id and inserting the row: an early return or a throw
    // leaves it uncommitted, and its destructor rolls both back.
    WriteScope scope(sql, inTransaction);
    auto sysdb = LoadSysDb(sql);
    int32_t userId = 0;
    // Passes true because the scope above has already opened a transaction or savepoint, so the
    // sequence's own scope nests as a savepoint inside it.
    if (int32_t rc = NextSequenceValue(sql, true, *sysdb, "SYSDB_DBUSER", userId)) {
        return rc;
    }
    SysTables sys{*sysdb, sql};
    InsertUser(sys, userId, name, password, enabled, type);
    scope.Commit();
    // userIdOut is written only after the commit has succeeded.
    if (userIdOut) {
        *userIdOut = userId;
    }
    return kOk;
}

int32_t CheckUser(Sql& sql, const Dictionary& sysdb, std::string_view scrambledName,
                  std::string_view scrambledPassword, int32_t& userId) {
    const TableDef& t = NeedTable(sysdb, "dbuser");
    Record search(t);
    const FieldDef& nameField = NeedField(t, "name");
    // A name that would not fit with its terminator cannot be stored, so it is reported as no user
    // before any search.
    if (scrambledName.size() >= static_cast<size_t>(nameField.width)) {
        return kNoUser;
    }
    search.Text("name", scrambledName);
    TableStore store(sql, kSysDbId, t);
    auto rows = store.Matches(nameField.ordinal, search.Bytes());
    if (rows.empty()) {
        return kNoUser;
    }
    Record user(t, rows.front().img);
    // userId is set before the type, enabled and password checks, so the caller learns the id even
    // when the login is refused.
    userId = static_cast<int32_t>(user.Int("userid"));
    // Rows of type 1 are roles and cannot log in.
    if (user.Int("type") == 1) {
        return kNoUser;
    }
    // Only a value of exactly 1 counts as enabled.
    if (user.Int("enabled") != 1) {
        return kUserDisabled;
    }
    if (user.TextOf("psw") != scrambledPassword) {
        return kBadPassword;
    }
    return kOk;
}

int32_t NextSequenceValue(Sql& sql, bool inTransaction, const Dictionary& sysdb,
                          std::string_view name, int32_t& value) {
    const TableDef& t = NeedTable(sysdb, "sequencies");
    std::string upper = AsciiUpper(name);
    // The name needs room for its terminating zero: the 64-byte seq_name holds at most 63
    // characters.
    if (upper.size() >= static_cast<size_t>(NeedField(t, "seq_name").width)) {
        return kNameTooLong;
    }
    // Any early return below leaves the scope uncommitted, so a row that SequenceRow creates on
    // first use is rolled back with it.
    WriteScope scope(sql, inTransaction);
    SysTables sys{sysdb, sql};
    Row row = SequenceRow(sys, upper);
    Record r(t, row.img);
    int64_t v = r.Int("seq_id"), step = r.Int("seq_step");
    int64_t max = r.Int("seq_max"), min = r.Int("seq_min");
    bool cycle = r.Int("seq_recycle") == 1;
    // A max or min of 0 means no bound. With step 1, max 10, recycle 1 and seq_id 11, v restarts
    // at min (or 1 when min is 0); the call returns that value and stores v + 1. Without recycle
    // the call fails and the row is unchanged.
    if (step > 0 && max != 0 && v > max) {
        if (!cycle) {
            return kSequenceExhausted;
        }
        v = min != 0 ? min : 1;
    } else if (step < 0 && min != 0 && v < min) {
        if (!cycle) {
            return kSequenceExhausted;
        }
        v = max != 0 ? max : -1;
    }
    // The stored value moves on by step from the value handed out; a next value outside the int32
    // range makes the sequence exhausted rather than wrapping.
    int64_t next = v + step;
    if (next > std::numeric_limits<int32_t>::max() || next < std::numeric_limits<int32_t>::min()) {
        return kSequenceExhausted;
    }
    r.Int("seq_id", next);
    // Update gets the new image together with the row's old one.
    sys.Store("sequencies").Update(row.rid, r.Bytes(), row.Data());
    scope.Commit();
    // value is written only after the commit.
    value = static_cast<int32_t>(v);
    return kOk;
}

}  // namespace qordb
