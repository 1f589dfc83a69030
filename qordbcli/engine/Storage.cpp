/*
 * Finds servers and services on disk, then opens, creates and lays out the SQLite files that hold
 * them. HomeDir, ServerDir and ServicePath build the paths, and ExistingServiceFile checks that
 * the file is there. OpenService then runs OpenServiceFile, which takes the shared service lock
 * before it probes the format, then opens the file through OpenLocked. Failures are reported to
 * standard error and end in Fail with a code. The descriptor helpers keep the engine's files off
 * descriptors 0 to 2, and the table helpers turn a TableDef into a table, its key columns, its
 * indexes and a decoding view.
 */
#include "qordbcli/engine/Storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "Platform/FileSys.h"
#include "Platform/NameCheck.h"
#include "qordbcli/engine/Guard.h"
#include "qordbcli/engine/Report.h"
#include "qordbcli/engine/Text.h"

namespace qordb {

std::string HomeDir() {
    // An empty QORDB_HOME counts as unset. Trailing slashes are trimmed, so "/srv/q//" gives
    // "/srv/q".
    if (const char* home = std::getenv("QORDB_HOME"); home && *home) {
        std::string dir = home;
        // The size check keeps a lone "/" from being trimmed to an empty string.
        while (dir.size() > 1 && dir.back() == '/') {
            dir.pop_back();  // the paths below add their own
        }
        return dir;
    }
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        return std::string(data) + "/qordb";
    }
    // HOME, or without it the account's home, where the registry is found too.
    return platform::AccountHome() + "/.local/share/qordb";
}

bool IsLoopback(std::string_view server) {
    return EqualNoCase(server, "localhost");
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool FoundFile(const std::string& path, const std::string& what, int32_t code) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        return true;
    }
    // Only these two errors mean absence. Any other stat error, such as EACCES on a parent folder,
    // reports and fails, so a caller only ever gets true or false.
    if (errno == ENOENT || errno == ENOTDIR) {
        return false;
    }
    Report("no access to " + what + ": " + path + " cannot be reached: " + std::strerror(errno));
    Fail(code);
}

bool GiveOwnerAndMode(int fd, const struct stat& like, mode_t mode) {
    // First tries owner and group, then the group alone (a uid of -1 leaves the owner as it is).
    // Only the fchmod result decides the return value.
    if (::fchown(fd, like.st_uid, like.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), like.st_gid) != 0) {
        // Neither may be given: the file stays this account's.
    }
    return ::fchmod(fd, mode) == 0;
}

// The mode copies the service file's bits masked by bits: a service file of 0664 with bits 0666
// gives 0664. The temporary file is created 0600 by mkostemp and gets its owner and mode before it
// appears under path.
int MakeFileBeside(const std::string& serviceFile, const std::string& path, mode_t bits) {
    struct stat service {};
    if (::stat(serviceFile.c_str(), &service) != 0) {
        return errno;
    }
    // Made under a name of its own, private until it has its bits, owner and
    // group; no lock can be held on it, so closing it costs none.
    std::string made = path + ".XXXXXX";
    const int opened = ::mkostemp(made.data(), O_CLOEXEC);
    // On failure AboveStandard has already closed the descriptor it was given.
    const int fd = AboveStandard(opened);
    if (fd < 0) {
        const int error = errno;
        // The temporary file exists but could not be moved above 2, so it is removed.
        if (opened >= 0) {
            ::unlink(made.c_str());
        }
        return error;
    }
    const bool given = GiveOwnerAndMode(fd, service, service.st_mode & bits);
    // errno is saved before close can overwrite it.
    int error = given ? 0 : errno;
    ::close(fd);
    if (error == 0 &&
        ::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // EINVAL or ENOSYS means the flag is not supported here. link also refuses an existing target
    // with EEXIST, and the temporary name is unlinked afterwards in every case.
    if (error == 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system that cannot move without replacing: a second name.
        error = ::link(made.c_str(), path.c_str()) == 0 ? 0 : errno;
    } else if (error == 0) {
        // The rename failed for another reason, such as EEXIST, which is passed on.
        error = errno;
    }
    ::unlink(made.c_str());
    return error;
}

int PlainOpen(const char* path, int flags, mode_t mode) {
    return AboveStandard(::open(path, flags, mode));
}

int AboveStandard(int fd) {
    // Negative results pass through so that errno from the failed open stays intact.
    if (fd < 0 || fd > STDERR_FILENO) {
        return fd;
    }
    // Duplicates to the lowest free descriptor of 3 or above, with close-on-exec. errno is kept
    // across the close so that a failed duplicate reports its own error.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

bool MayWrite(const std::string& path) {
    // AT_EACCESS checks the effective ids, not the real ones.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

std::string TooShortForAService(int64_t size) {
    // For a size of 1: "holds only 1 byte, too few for a service file".
    return "holds only " + std::to_string(size) + (size == 1 ? " byte" : " bytes") +
           ", too few for a service file";
}

void RemoveServiceFiles(const std::string& path) {
    // Each unlink is attempted whatever happened to the earlier ones, so a missing -wal or -shm is
    // simply passed over.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        ::unlink((path + suffix).c_str());
    }
}

std::string ServerDir(std::string_view server, bool create) {
    // The name is checked before any path is built from it.
    if (!platform::IsSafeName(server, kMaxNameLength)) {
        Report("no server \"" + std::string(server) + "\": not a valid server name");
        Fail(kNoServer);
    }
    std::string home = HomeDir();
    // The name is folded to lower case: "Main" gives "<home>/main.srv".
    std::string dir = home + "/" + AsciiLower(server) + ".srv";
    if (!FoundFile(dir, "server \"" + std::string(server) + "\"", kServerError)) {
        if (create) {
            if (!platform::MakePrivateDirs(dir)) {  // the home too, with its parents
                Fail(kServerError);
            }
        } else if (!IsLoopback(server)) {
            Report("no server \"" + std::string(server) + "\": its folder " + dir +
                   " does not exist");
            Fail(kNoServer);
        }
    }
    return dir;
}

std::string ServicePath(const std::string& serverDir, std::string_view service) {
    // Fails without a report; ExistingServiceFile checks the name first so that the reason is
    // printed.
    if (!platform::IsSafeName(service, kMaxNameLength)) {
        Fail(kNoService);
    }
    return serverDir + "/" + AsciiLower(service) + ".qdb";
}

std::string ExistingServiceFile(std::string_view server, std::string_view service) {
    std::string dir = ServerDir(server);
    if (!platform::IsSafeName(service, kMaxNameLength)) {
        Report("no service \"" + std::string(service) + "\": not a valid service name");
        Fail(kNoService);
    }
    std::string path = ServicePath(dir, service);
    if (!FoundFile(path, "service \"" + std::string(service) + "\"", kServerError)) {
        Report("no service \"" + std::string(service) + "\": its file " + path + " does not exist");
        Fail(kNoService);
    }
    return path;
}

std::unique_ptr<Sql> OpenLocked(const std::string& path, std::shared_ptr<ServiceLock> lock) {
    if (!lock) {
        lock = std::make_shared<ServiceLock>(ServiceLock::Shared(path));
    }
    // A held lock gives a read-write session on the existing file, and no lock gives a read-only
    // one.
    const FileMode mode = lock->Held() ? FileMode::Existing : FileMode::ReadOnly;
    if (mode == FileMode::ReadOnly) {
        // Read-only sessions get the same format check that Existing applies.
        RequireCurrentFormat(path);  // as FileMode::Existing checks
    }
    // The lock is moved into the Sql, so it is released only when the session ends.
    return std::make_unique<Sql>(path, mode, std::move(lock));
}

std::unique_ptr<Sql> OpenServiceFile(const std::string& path, std::string_view server,
                                     std::string_view service, std::shared_ptr<ServiceLock> lock) {
    if (!lock) {
        // Taken before the file is read: no drop moves it from now on.
        lock = std::make_shared<ServiceLock>(ServiceLock::Shared(path));
    }
    // The probe refuses the previous format with the upgrade command and an unusable file with the
    // probe's reason. Only then is the file opened and its format row compared with
    // kFormatVersion.
    FileProbe probe = ProbeFile(path);
    if (probe.format == FileFormat::Previous) {
        FailDamaged(path, probe.why + "; convert it with: qordb-admin upgrade --server " +
                              std::string(server) + " " + std::string(service));
    } else if (probe.format == FileFormat::Unusable) {
        FailProbe(path, probe);
    }
    auto sql = OpenLocked(path, std::move(lock));
    auto q = sql->Prepare("SELECT value FROM _si_meta WHERE key = 'format'");
    // No format row in _si_meta means the file is not a service file at all.
    if (!q->Step()) {
        FailDamaged(path, "is not a service file");
    }
    if (std::string format = q->Bytes(0); format != kFormatVersion) {
        FailDamaged(path, "has the storage format " + format + ", not " + kFormatVersion);
    }
    return sql;
}

std::unique_ptr<Sql> OpenService(std::string_view server, std::string_view service) {
    return OpenServiceFile(ExistingServiceFile(server, service), server, service);
}

void CreateServiceTables(Sql& sql, std::string_view serviceName) {
    // No table uses IF NOT EXISTS, so this must run on a file that does not hold them yet.
    // volumeid starts at 1, and the debuglog and net_lock parameters start off.
    sql.Exec(
        "CREATE TABLE _si_meta(key TEXT PRIMARY KEY, value TEXT);"
        "CREATE TABLE _si_database(dbid INTEGER PRIMARY KEY, name TEXT NOT NULL, image BLOB NOT "
        "NULL, collation TEXT, directory TEXT, archive TEXT);"
        "CREATE TABLE _si_param(name TEXT PRIMARY KEY, value TEXT NOT NULL, raw TEXT);"
        "CREATE TABLE _si_blob(id INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL);"
        "CREATE TABLE _si_rid(tbl TEXT PRIMARY KEY, high INTEGER NOT NULL) WITHOUT ROWID;"
        "INSERT INTO _si_param(name, value) VALUES ('volumeid', '1'), ('debuglog', '0'), "
        "('net_lock', '0');");
    // Format and service name go through bound parameters, so a name with quotes cannot break the
    // statement.
    sql.Prepare("INSERT INTO _si_meta(key, value) VALUES ('format', ?)")
        ->BindText(1, kFormatVersion)
        .Run();
    sql.Prepare("INSERT INTO _si_meta(key, value) VALUES ('service', ?)")
        ->BindText(1, serviceName)
        .Run();
}

namespace {

std::optional<DatabaseEntry> ReadEntry(Statement& s) {
    // One row per call, and nullopt once the statement is exhausted. Columns are read in the order
    // dbid, name, image, which both SELECTs must keep.
    if (!s.Step()) {
        return std::nullopt;
    }
    DatabaseEntry e;
    e.dbId = static_cast<int32_t>(s.Int(0));
    e.name = s.Bytes(1);
    e.image = s.Bytes(2);
    return e;
}

}  // namespace

std::optional<DatabaseEntry> FindDatabase(Sql& sql, int32_t dbId) {
    auto q = sql.Prepare("SELECT dbid, name, image FROM _si_database WHERE dbid = ?");
    q->Bind(1, int64_t{dbId});
    return ReadEntry(*q);
}

std::optional<DatabaseEntry> FindDatabaseByName(Sql& sql, std::string_view name) {
    // Reads every entry and compares names without regard to case. Of two names that differ only
    // in case, the lower dbid wins.
    for (DatabaseEntry& e : AllDatabases(sql)) {
        if (EqualNoCase(e.name, name)) {
            return std::move(e);
        }
    }
    return std::nullopt;
}

std::vector<DatabaseEntry> AllDatabases(Sql& sql) {
    std::vector<DatabaseEntry> all;
    auto q = sql.Prepare("SELECT dbid, name, image FROM _si_database ORDER BY dbid");
    while (auto e = ReadEntry(*q)) {
        all.push_back(std::move(*e));
    }
    return all;
}

void AddDatabaseEntry(Sql& sql, const DatabaseEntry& entry) {
    sql.Prepare("INSERT INTO _si_database(dbid, name, image) VALUES (?, ?, ?)")
        ->Bind(1, int64_t{entry.dbId})
        .BindText(2, entry.name)
        .BindBlob(3, entry.image)
        .Run();
}

namespace {

std::string Prefixed(char prefix, int64_t number) {
    // For 't' and 5 this gives "t5".
    std::string out(1, prefix);
    out += FormatInt(number);
    return out;
}

}  // namespace

std::string TableSqlName(int32_t dbId, int index) {
    // For database 5 and record index 2 this gives "t5_2".
    return Prefixed('t', dbId) + "_" + FormatInt(index);
}

std::string ColumnName(int ordinal) {
    return Prefixed('f', ordinal);
}

bool HasKeyColumn(const TableDef& table, int ordinal) {
    // Indexes fields by ordinal, so table.fields must hold each field at the position of its
    // ordinal.
    const FieldDef& f = table.fields[ordinal];
    if (!f.HasColumn()) {
        return false;
    }
    if (f.IsKey()) {
        return true;
    }
    // A plain field also gets a column when a keyed compound field (type 'k') lists it among its
    // members.
    for (const FieldDef& k : table.fields) {
        if (k.type == 'k' && k.IsKey() &&
            std::find(k.members.begin(), k.members.end(), ordinal) != k.members.end()) {
            return true;
        }
    }
    return false;
}

namespace {

// "(img, 120, 'F', 8, 8, 0)": the arguments of the decoding functions for a
// field of a table.
std::string FieldArguments(const TableDef& table, const FieldDef& f) {
    // For a 120-byte record and a field of type 'F' at offset 8, width 8, flags 0, this gives
    // "(img, 120, 'F', 8, 8, 0)".
    return "(img, " + FormatInt(table.dataLen) + ", '" + std::string(1, f.type) + "', " +
           FormatInt(f.offset) + ", " + FormatInt(f.width) + ", " + FormatInt(f.flags) + ")";
}

}  // namespace

std::string KeyExpression(const TableDef& table, int ordinal) {
    // A stored field gives its column name, such as "f3"; any other gives qordb_key over the
    // image, decoded at query time.
    if (HasKeyColumn(table, ordinal)) {
        return ColumnName(ordinal);
    }
    return "qordb_key" + FieldArguments(table, table.fields[ordinal]);
}

void CreateTableStorage(Sql& sql, int32_t dbId, std::string_view dbName, const TableDef& table) {
    std::string name = TableSqlName(dbId, table.index);
    std::string create = "CREATE TABLE " + name + " (rid INTEGER PRIMARY KEY, img BLOB NOT NULL";
    // Integer-shaped key fields are stored as INTEGER and all others as BLOB, so that SQLite
    // compares them in the right order.
    for (const FieldDef& f : table.fields) {
        if (HasKeyColumn(table, f.ordinal)) {
            create += ", " + ColumnName(f.ordinal) +
                      (f.Shape().IsInteger() ? " INTEGER" : " BLOB") + " NOT NULL";
        }
    }
    sql.Exec(create + ")");
    for (const FieldDef& f : table.fields) {
        if (!f.IsKey()) {
            continue;
        }
        std::string columns;
        // A compound key is indexed over its members' columns in KeyOrdinals order. The index is
        // named <table>_k<ordinal> and made UNIQUE where the key is unique.
        for (int o : table.KeyOrdinals(f.ordinal)) {
            columns += (columns.empty() ? "" : ", ") + ColumnName(o);
        }
        sql.Exec(std::string("CREATE ") + (f.IsUnique() ? "UNIQUE " : "") + "INDEX " + name + "_k" +
                 FormatInt(f.ordinal) + " ON " + name + " (" + columns + ")");
    }
    std::string select;
    std::set<std::string> shown;
    for (const FieldDef& f : table.fields) {
        // Fields without a column are left out, and so is any later field whose name was already
        // shown, so each view column name appears once.
        if (!f.HasColumn() || !shown.insert(f.name).second) {
            continue;
        }
        select += (select.empty() ? "" : ", ") + ("qordb_value" + FieldArguments(table, f)) +
                  " AS " + QuoteName(f.name);
    }
    // A table with no shown field still gets a valid view, showing only rid.
    if (select.empty()) {
        select = "rid";
    }
    // The upper-cased database name and the table name are quoted as one identifier such as
    // "DB.TABLE", not as a schema and a table.
    sql.Exec("CREATE VIEW " + QuoteName(AsciiUpper(dbName) + "." + table.name) + " AS SELECT " +
             select + " FROM " + name + " ORDER BY rid");
}

}  // namespace qordb
