// Service administration: creating and dropping services and databases,
// archives, reindexing, the services of a server, the time-stamp check and
// the descriptions and file states of a service.
//
// Directory and archive texts given at creation are kept as texts only; the
// engine never makes files from them. Archives and dropped services stay in
// the server's directory: <server dir>/archive and <server dir>/dropped.
#include "qordbcli/engine/Maintenance.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "Platform/NameCheck.h"
#include "Platform/Wipe.h"
#include "qordbcli/engine/Buffers.h"
#include "qordbcli/engine/Connections.h"
#include "qordbcli/engine/Export.h"
#include "qordbcli/engine/Report.h"
#include "qordbcli/engine/Rights.h"
#include "qordbcli/engine/ServiceLock.h"
#include "qordbcli/engine/Storage.h"
#include "qordbcli/engine/SysDb.h"
#include "qordbcli/engine/Text.h"
#include "qordbcli/engine/Transactions.h"
#include "qordbcli/image/ImageBuilder.h"
#include "qordbcli/qordbcli_abi.h"

namespace fs = std::filesystem;

namespace qordb {
namespace {

constexpr size_t kDescriptorNameField = 260;
const char* const kSqliteCompanions[] = {"", "-wal", "-shm"};

// archive/ or dropped/ of a server folder, made when missing with the
// folder's group and its bits for the group and others (its set-group-id
// and sticky bits with them), whatever the umask: every account that may
// write the server folder may archive and drop after any other. Made under
// a name of its own, given its group and bits, then moved to its name; one
// another program made meanwhile stays. A folder that cannot be made is
// named with the system's reason (10057).
void MakeDirectory(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return;
    }
    const std::string server = path.substr(0, path.rfind('/'));
    std::string made = path + ".XXXXXX";
    int error = 0;
    if (::stat(server.c_str(), &st) != 0 || !::mkdtemp(made.data())) {
        error = errno;
    } else {
        // A folder, which holds no SQLite lock: opened and closed as usual.
        const int fd = PlainOpen(made.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const mode_t bits = S_IRWXU | (st.st_mode & (S_ISGID | S_ISVTX | S_IRWXG | S_IRWXO));
        error = fd >= 0 && GiveOwnerAndMode(fd, st, bits) ? 0 : errno;
        if (fd >= 0) {
            ::close(fd);
        }
        if (error == 0 && ::rename(made.c_str(), path.c_str()) != 0) {
            error = errno == EEXIST || errno == ENOTEMPTY ? 0 : errno;
        }
        ::rmdir(made.c_str());  // when it was not moved
    }
    if (error != 0) {
        Report(path + ": cannot be made: " + std::strerror(error));
        Fail(kServerError);
    }
}

// The generation numbers n of the files <prefix>.<n>.qdb in a directory.
std::vector<int64_t> Generations(const std::string& dir, const std::string& prefix) {
    std::vector<int64_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::string name = entry.path().filename().string();
        const std::string head = prefix + ".", tail = ".qdb";
        if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
            name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
            continue;
        }
        std::string middle = name.substr(head.size(), name.size() - head.size() - tail.size());
        int64_t n = 0;
        if (middle.find_first_not_of("0123456789") == std::string::npos && ParseInt(middle, n)) {
            found.push_back(n);
        }
    }
    return found;
}

// Copies every page of `from` into `to` in one step; the destination is
// written inside one transaction of the backup, so a failure leaves it as it was.
void CopyDatabase(sqlite3* from, sqlite3* to) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        FailFromSqlite(sqlite3_errcode(to), to);
    }
    int rc = sqlite3_backup_step(backup, -1);
    int finish = sqlite3_backup_finish(backup);
    // What fails here is mostly reading the source.
    if (rc != SQLITE_DONE) {
        FailFromSqlite(rc, from);
    }
    if (finish != SQLITE_OK) {
        FailFromSqlite(finish, from);
    }
}

std::string ArchivePath(const std::string& serverDir, const std::string& service, int32_t n) {
    return serverDir + "/archive/" + AsciiLower(service) + "." + FormatInt(n) + ".qdb";
}

int32_t LatestArchive(const std::string& serverDir, const std::string& service) {
    auto all = Generations(serverDir + "/archive", AsciiLower(service));
    int64_t latest = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
    return static_cast<int32_t>(std::min<int64_t>(latest, INT32_MAX));
}

int32_t CreateService(Connection& c, const char* text, const char* directory, const char* archive) {
    std::string_view whole(text);
    size_t colon = whole.find(':');
    std::string service(whole.substr(0, colon));
    std::string collation(colon == std::string_view::npos ? "" : whole.substr(colon + 1));
    if (!platform::IsSafeName(service)) {
        return kNoService;
    }
    if (service.size() > static_cast<size_t>(kMaxNameLength)) {
        return kNameTooLong;
    }
    // Creating a service on the loopback host makes its directory.
    std::string path = ServicePath(ServerDir(c.server, IsLoopback(c.server)), service);
    if (FileExists(path)) {
        return kDuplicate;
    }
    InitialUser user = GetInitialUser();
    try {
        Sql sql(path, FileMode::Create);
        WriteScope scope(sql, false);
        SeedService(sql, service, user.name, user.password);
        auto meta = sql.Prepare("INSERT INTO _si_meta(key, value) VALUES (?, ?)");
        const std::pair<const char*, std::string> texts[] = {
            {"collation", collation}, {"directory", directory}, {"archive", archive}};
        for (const auto& [key, value] : texts) {
            meta->Reset().BindText(1, key).BindText(2, value).Run();
        }
        scope.Commit();
    } catch (...) {
        RemoveServiceFiles(path);
        throw;
    }
    return kOk;
}

// Whether the account a connection logged in with (its user name and
// password) logs in to another service and administers it there. Damage of
// that service ends nothing of the connection's.
bool AdministersService(const Connection& c, const std::string& service) {
    return ThroughOwnSession([&] {
        auto sql = OpenService(c.server, service);
        auto sysdb = LoadSysDb(*sql);
        int32_t userId = -1;
        return CheckUser(*sql, *sysdb, Scramble(c.user), c.secret, userId) == kOk &&
               IsAdministratorOf(*sql, *sysdb, userId);
    });
}

// The right to drop is on the service dropped, since anyone may create a
// service of their own and administer it; nobody may be logged in to it, the
// caller included.
int32_t DropService(Connection& c, const char* name) {
    std::string dir = ServerDir(c.server);
    std::string path = ServicePath(dir, name);
    if (!FileExists(path)) {
        return kNoService;
    }
    if (!AdministersService(c, name)) {
        return kNoRight;
    }
    ServiceLock exclusive = ServiceLock::Exclusive(path);
    std::string dropped = dir + "/dropped";
    MakeDirectory(dropped);
    std::string lower = AsciiLower(name);
    auto used = Generations(dropped, lower);
    int64_t n = used.empty() ? 1 : *std::max_element(used.begin(), used.end()) + 1;
    std::string target = dropped + "/" + lower + "." + FormatInt(n) + ".qdb";
    // All of its files move, or none: a log left behind would be read as the
    // log of a later service of the same name. What moved goes back when a
    // move fails (in a sticky folder only a file's owner moves it).
    std::vector<const char*> moved;
    for (const char* suffix : kSqliteCompanions) {
        if (::rename((path + suffix).c_str(), (target + suffix).c_str()) == 0) {
            moved.push_back(suffix);
            continue;
        }
        const int error = errno;
        if (error == ENOENT && *suffix) {
            continue;  // no log, or no index
        }
        std::string why = path + suffix + ": cannot be moved to " + dropped + ": " +
                          std::strerror(error) + "; the service is not dropped";
        for (auto back = moved.rbegin(); back != moved.rend(); ++back) {
            if (::rename((target + *back).c_str(), (path + *back).c_str()) != 0) {
                why += "; " + target + *back + " cannot be moved back: " + std::strerror(errno);
            }
        }
        Report(why);
        return error == ENOENT ? kNoService : kServerError;
    }
    return kOk;
}

int32_t Archive(Connection& c) {
    std::string dir = ServerDir(c.server);
    MakeDirectory(dir + "/archive");
    int32_t n = LatestArchive(dir, c.service) + 1;
    std::string target = ArchivePath(dir, c.service, n);
    try {
        // A session of its own reads what is committed, whatever the
        // connection has open.
        {
            Sql from(c.servicePath, FileMode::Existing);
            Sql to(target, FileMode::Create);
            CopyDatabase(from.Handle(), to.Handle());
        }
        // Whoever may restore the service may read it: the archive takes the
        // service file's bits and group (owner where this account may give
        // it) as the files beside the service do. No session has it open.
        struct stat service {};
        const int fd = PlainOpen(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        const bool given = fd >= 0 && ::stat(c.servicePath.c_str(), &service) == 0 &&
                           GiveOwnerAndMode(fd, service, service.st_mode & 07777);
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        if (!given) {
            Report(target + ": cannot be given the service file's mode: " + std::strerror(error));
            Fail(kServerError);
        }
    } catch (...) {
        std::remove(target.c_str());
        throw;
    }
    return kOk;
}

int32_t Restore(Connection& c, int32_t generation) {
    if (c.inTransaction) {
        return kTransactionActive;
    }
    // Only the caller's own connection may stay logged in. The lock outlives
    // the session that goes while the file is replaced.
    const std::shared_ptr<ServiceLock> lock = c.sql->Lock();
    lock->Raise(c.servicePath);
    struct Lowered {
        ServiceLock& lock;
        ~Lowered() { lock.Lower(); }
    } lowered{*lock};
    std::string dir = ServerDir(c.server);
    int32_t n = generation == 0 ? LatestArchive(dir, c.service) : generation;
    std::string source = ArchivePath(dir, c.service, n);
    if (n <= 0 || !FileExists(source)) {
        return kNotFound;
    }
    // The connection's own session goes while the file is replaced, and comes
    // back on the restored content, without the databases it had open; until
    // it is back the handle counts as not logged in.
    Connection::State state = c.state;
    c.DropSession();
    c.state = Connection::State::Attached;
    auto reopen = [&] {
        c.sql = OpenServiceFile(c.servicePath, c.server, c.service, lock);
        c.sysdb = LoadSysDb(*c.sql);
        c.state = state;
    };
    // An archive of the previous storage format is restored from a converted
    // copy beside it.
    const std::string converted = source + ".converting";
    try {
        FileProbe probe = ProbeFile(source);
        if (probe.format == FileFormat::Previous) {
            ConvertPrevious(source, converted);
        }
        Sql from(probe.format == FileFormat::Previous ? converted : source, FileMode::Existing);
        Sql to(c.servicePath, FileMode::Existing);
        CopyDatabase(from.Handle(), to.Handle());
    } catch (...) {
        RemoveServiceFiles(converted);
        reopen();
        throw;
    }
    RemoveServiceFiles(converted);
    reopen();
    return kOk;
}

int32_t Reindex(Connection& c, int32_t table) {
    WriteScope scope(*c.sql, c.inTransaction);
    if (table == -1) {
        c.sql->Exec("REINDEX");
    } else {
        bool found = false;
        for (const DatabaseEntry& db : AllDatabases(*c.sql)) {
            Dictionary dict;
            if (!DecodeImage(db.image.data(), db.image.size(), dict)) {
                return kDamaged;
            }
            if (const TableDef* t = dict.ByTableId(table)) {
                c.sql->Exec("REINDEX " + TableSqlName(db.dbId, t->index));
                found = true;
            }
        }
        if (!found) {
            return kBadTable;
        }
    }
    scope.Commit();
    return kOk;
}

// The names of the services of a server as typed at creation, sorted
// without regard to ASCII case; files that are no readable service are left
// out. A service that a drop, restore or upgrade holds is not waited for: it
// is named by its file, the name folded to lower case.
std::vector<std::string> ServiceNames(const std::string& serverDir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(serverDir, ec)) {
        if (!entry.is_regular_file(ec) || entry.path().extension() != ".qdb") {
            continue;
        }
        try {
            auto lock = ServiceLock::SharedUnlessHeld(entry.path().string());
            if (!lock) {
                names.push_back(entry.path().stem().string());
                continue;
            }
            if (ProbeFile(entry.path().string()).format != FileFormat::Current) {
                continue;
            }
            auto db =
                OpenLocked(entry.path().string(), std::make_shared<ServiceLock>(std::move(*lock)));
            auto q = db->Prepare("SELECT value FROM _si_meta WHERE key = 'service'");
            if (q->Step()) {
                names.push_back(q->Bytes(0));
            }
        } catch (const Failure&) {
        }
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return AsciiLower(a) < AsciiLower(b);
    });
    return names;
}

void PutInt32(std::string& out, int32_t value) {
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

std::string Descriptors(Sql& sql) {
    auto all = AllDatabases(sql);
    std::string out;
    PutInt32(out, static_cast<int32_t>(all.size()));
    for (const DatabaseEntry& db : all) {
        std::string name(kDescriptorNameField, '\0');
        std::memcpy(name.data(), db.name.data(), std::min(db.name.size(), name.size() - 1));
        out += name;
        PutInt32(out, static_cast<int32_t>(db.image.size()));
        out += db.image;
    }
    return out;
}

// The file index and record-to-file links of an image, read within its length.
struct FileLayout {
    std::vector<const uint8_t*> files;  // 60-byte entries
    std::vector<int16_t> recordFile;    // per record index
};

bool ReadFileLayout(const std::string& image, FileLayout& out) {
    if (image.size() < sizeof(DbdHeader)) {
        return false;
    }
    DbdHeader h;
    std::memcpy(&h, image.data(), sizeof h);
    if (h.files < 0 || h.records < 0) {
        return false;
    }
    const auto* base = reinterpret_cast<const uint8_t*>(image.data());
    size_t records = sizeof h + static_cast<size_t>(h.files) * sizeof(DbdFileEntry);
    if (records + static_cast<size_t>(h.records) * sizeof(DbdRecordEntry) > image.size()) {
        return false;
    }
    for (int i = 0; i < h.files; ++i) {
        out.files.push_back(base + sizeof h + static_cast<size_t>(i) * sizeof(DbdFileEntry));
    }
    for (int i = 0; i < h.records; ++i) {
        DbdRecordEntry r;
        std::memcpy(&r, base + records + static_cast<size_t>(i) * sizeof r, sizeof r);
        out.recordFile.push_back(r.file);
    }
    return true;
}

// Status 0 and the number of records kept in the file an entry describes.
int32_t FileState(Sql& sql, const void* entry, int32_t& records) {
    for (const DatabaseEntry& db : AllDatabases(sql)) {
        FileLayout layout;
        if (!ReadFileLayout(db.image, layout)) {
            continue;
        }
        for (size_t fi = 0; fi < layout.files.size(); ++fi) {
            if (std::memcmp(layout.files[fi], entry, sizeof(DbdFileEntry)) != 0) {
                continue;
            }
            int64_t count = 0;
            for (size_t ri = 0; ri < layout.recordFile.size(); ++ri) {
                if (layout.recordFile[ri] != static_cast<int16_t>(fi)) {
                    continue;
                }
                auto q = sql.Prepare("SELECT COUNT(*) FROM " +
                                     TableSqlName(db.dbId, static_cast<int>(ri)));
                if (q->Step()) {
                    count += q->Int(0);
                }
            }
            records = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
            return kOk;
        }
    }
    return kReadError;
}

// The logged-in session of a call that only an administrator of its service
// may make (10066 for anyone else).
Connection& Administrator(int32_t conn) {
    Connection& c = Use(conn, Need::Login);
    if (!IsAdministrator(c)) {
        Fail(kNoRight);
    }
    return c;
}

}  // namespace

}  // namespace qordb

using namespace qordb;

int32_t qordbcli_ArchiveDb_4(int32_t conn) {
    return RunExport("_ArchiveDb@4", [&] { return Archive(Administrator(conn)); });
}

int32_t qordbcli_RestoreArchive_8(int32_t conn, int32_t value) {
    return RunExport("_RestoreArchive@8", [&] { return Restore(Administrator(conn), value); });
}

int32_t qordbcli_CreateDatabase_16(int32_t conn, const char* name, const char* directory,
                                   const char* archiveDirectory) {
    return RunExport("_CreateDatabase@16", [&] {
        Connection& c = Use(conn, Need::Server);
        if (!name || !directory || !archiveDirectory) {
            return kBadPointer;
        }
        return CreateService(c, name, directory, archiveDirectory);
    });
}

int32_t qordbcli_DropDatabase_8(int32_t conn, const char* name) {
    return RunExport("_DropDatabase@8", [&] {
        Connection& c = Use(conn, Need::Login);
        if (!name) {
            return kBadPointer;
        }
        return DropService(c, name);
    });
}

int32_t qordbcli_CreateTablespace_8(int32_t conn, const char* name) {
    return RunExport("_CreateTablespace@8", [&] {
        Connection& c = Administrator(conn);
        if (!name) {
            return kBadPointer;
        }
        WriteScope scope(*c.sql, c.inTransaction);
        // A database without tables: the header alone, every count 0.
        int32_t rc = AddDatabase(*c.sql, name, 0, ImageBuilder().Build(), nullptr, true);
        if (rc == kOk) {
            scope.Commit();
        }
        return rc;
    });
}

int32_t qordbcli_Reindex_8(int32_t conn, int32_t table) {
    return RunExport("_Reindex@8", [&] { return Reindex(Administrator(conn), table); });
}

int32_t qordbcli_Reindex_4(int32_t conn) {
    return RunExport("_Reindex@4", [&] { return Reindex(Administrator(conn), -1); });
}

int32_t qordbcli_GetServiceNames_16(int32_t conn, char** bufOut, int32_t* byteLenOut,
                                    int32_t* countOut) {
    return RunExport(
        "_GetServiceNames@16",
        [&] {
            Connection& c = Use(conn, Need::Login);
            if (!bufOut || !byteLenOut || !countOut) {
                return kBadPointer;
            }
            if (auto injected = TakeInjectedOutputs(SlotOf("_GetServiceNames@16"))) {
                *bufOut = static_cast<char*>(
                    CopyToBuffer(injected->bytes.data(), injected->bytes.size()));
                *byteLenOut = static_cast<int32_t>(injected->bytes.size());
                *countOut = injected->countValue;
                return kOk;
            }
            std::string block;
            auto names = ServiceNames(ServerDir(c.server));
            for (const std::string& n : names) {
                block.append(n.c_str(), n.size() + 1);
            }
            *bufOut = static_cast<char*>(CopyToBuffer(block.data(), block.size()));
            *byteLenOut = static_cast<int32_t>(block.size());
            *countOut = static_cast<int32_t>(names.size());
            return kOk;
        },
        bufOut, byteLenOut);
}

int32_t qordbcli_RestoreTimestamps_16(int32_t conn, const char* service, const char* user,
                                      const char* password) {
    return RunExport("_RestoreTimestamps@16", [&] {
        Connection& c = Use(conn, Need::Server);
        if (!service || !user || !password) {
            return kBadPointer;
        }
        auto sql = OpenService(c.server, service);
        auto sysdb = LoadSysDb(*sql);
        std::string clear = AsciiUpper(password);
        std::string secret = Scramble(clear);
        platform::WipeText(clear);
        int32_t userId = -1;
        int32_t rc = CheckUser(*sql, *sysdb, Scramble(AsciiUpper(user)), secret, userId);
        platform::WipeText(secret);
        return rc;
    });
}

int32_t qordbcli_GetAllBinaryDescriptor_16(int32_t conn, const char* service, void** bufOut,
                                           int32_t* lenOut) {
    return RunExport(
        "_GetAllBinaryDescriptor@16",
        [&] {
            Connection& c = Use(conn, Need::Server);
            if (!service || !bufOut || !lenOut) {
                return kBadPointer;
            }
            if (auto injected = TakeInjectedOutputs(SlotOf("_GetAllBinaryDescriptor@16"))) {
                *bufOut = CopyToBuffer(injected->bytes.data(), injected->bytes.size());
                *lenOut = static_cast<int32_t>(injected->bytes.size());
                return kOk;
            }
            auto sql = OpenService(c.server, service);
            std::string block = Descriptors(*sql);
            *bufOut = CopyToBuffer(block.data(), block.size());
            *lenOut = static_cast<int32_t>(block.size());
            return kOk;
        },
        bufOut, lenOut);
}

int32_t qordbcli_GetV3FileInfo_24(int32_t conn, const char* service, const void* fileEntry,
                                  int32_t* v1, int32_t* v2, int32_t* v3) {
    return RunExport(
        "_GetV3FileInfo@24",
        [&] {
            Connection& c = Use(conn, Need::Server);
            if (!service || !fileEntry || !v1 || !v2 || !v3) {
                return kBadPointer;
            }
            auto sql = OpenService(c.server, service);
            int32_t records = 0;
            int32_t rc = FileState(*sql, fileEntry, records);
            if (rc == kOk) {
                *v1 = 0;
                *v2 = records;
                *v3 = 0;
            }
            return rc;
        },
        v1, v2, v3);
}
