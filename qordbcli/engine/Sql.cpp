#include "qordbcli/engine/Sql.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "Platform/AsciiText.h"
#include "qordbcli/engine/FileMount.h"
#include "qordbcli/engine/Format.h"
#include "qordbcli/engine/Guard.h"
#include "qordbcli/engine/PageVfs.h"
#include "qordbcli/engine/Report.h"
#include "qordbcli/engine/Session.h"
#include "qordbcli/engine/Storage.h"
#include "qordbcli/engine/Turns.h"

namespace qordb {
namespace {

const char kEmpty[] = "";

// The service a file holds: its name without the folder and ".qdb".
std::string ServiceOfFile(std::string_view file) {
    file.remove_prefix(file.rfind('/') + 1);
    if (file.size() > 4 && file.substr(file.size() - 4) == ".qdb") {
        file.remove_suffix(4);
    }
    return std::string(file);
}

void Check(int rc, sqlite3_stmt* stmt) {
    if (rc != SQLITE_OK) {
        FailFromSqlite(rc, sqlite3_db_handle(stmt));
    }
}

// A path as a file URI's path: '%', '?' and '#' escaped.
std::string UriPath(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            out += '%';
            platform::AppendHexByte(out, static_cast<unsigned char>(c));
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

bool FolderWritable(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

int32_t CodeOfSqlite(int rc) {
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return kTimeout;
        case SQLITE_CONSTRAINT:
            return kDuplicate;
        case SQLITE_NOMEM:
            return kNoMemory;
        case SQLITE_IOERR:
            return rc == SQLITE_IOERR_DATA ? kDamaged : kServerError;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return kDamaged;
        default:
            return kServerError;
    }
}

namespace {

// Which file of a service cannot be written, for a write SQLite refused: the
// service file, its log or its index, with the system's reason.
std::string WhyReadOnly(const std::string& file) {
    if (MayWrite(file)) {
        for (const char* suffix : {"-wal", "-shm"}) {
            const std::string path = file + suffix;
            if (!MayWrite(path) && errno != ENOENT) {
                return std::string(suffix[1] == 'w' ? "its write-ahead log " : "its index file ") +
                       path + " cannot be written: " + std::strerror(errno);
            }
        }
    }
    return "the service file cannot be written (read-only)";
}

// Fails with the engine's code for a SQLite result met on `file` (may be
// null), saying on standard error what the page layer found or the system
// answered, else SQLite's `message`.
[[noreturn]] void FailOnFile(int rc, const char* file, const char* message) {
    const int32_t code = CodeOfSqlite(rc);
    const std::string damage = TakePageDamage(), failure = TakeFileFailure();
    if (!file || !*file) {
        Fail(code);
    }
    if (code == kTimeout) {
        Report(std::string(file) + ": service \"" + ServiceOfFile(file) +
               "\" is busy: another connection held its write lock for " +
               std::to_string(kBusyTime.count() / 1000) + " s");
    } else if (rc == SQLITE_READONLY_RECOVERY) {
        // A read of others' log, made again for the busy time (OverWriters).
        Report(std::string(file) + ": a read was refused for " +
               std::to_string(kBusyTime.count() / 1000) + " s while its index file " + file +
               "-shm was being rewritten (a session of an account that may write the service "
               "rewrites it)");
    } else if ((rc & 0xff) == SQLITE_READONLY) {
        Report(std::string(file) + ": " + WhyReadOnly(file));
    } else if (((rc & 0xff) == SQLITE_IOERR || (rc & 0xff) == SQLITE_CANTOPEN ||
                (rc & 0xff) == SQLITE_FULL) &&
               code != kDamaged && !failure.empty()) {
        Report(std::string(file) + ": " + failure);
    } else if ((rc & 0xff) == SQLITE_CANTOPEN) {
        Report(std::string(file) + ": cannot be opened (" + message + ")");
    }
    if (code != kDamaged) {
        Fail(code);
    }
    if (damage.empty()) {
        FailDamaged(file, message);
    }
    FailDamagedPage(file, damage);
}

// Whether this account may read a file, by its effective ids.
bool Readable(const std::string& path) {
    return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

// Whether nobody, root included, writes a file on `mount`: its file system
// is read-only, not only the mount it is reached through, and shows no other
// path's or host's writes (FileMount.h), or the file is marked immutable.
// Asked by its name: no descriptor of a service file is opened of the
// engine's own (FileReader.h).
bool NobodyWrites(const std::string& path, const std::optional<MountLine>& mount) {
    struct statx st {};
    return (mount && NobodyWritesFileSystem(*mount)) ||
           (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &st) == 0 &&
            (st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_IMMUTABLE) != 0);
}

constexpr std::chrono::milliseconds kNoTime{0}, kLookAgain{1};

// A session that reads others' log read-only (Sql.h) and meets the log's
// index while a writer rewrites its header is told that the log needs
// recovering, which only a writer may do (SQLITE_READONLY_RECOVERY): nothing
// was read, and the writer is through in a moment. `attempt` is made again
// until it answers otherwise, for up to the busy time.
template <class Attempt>
int OverWriters(int rc, Attempt&& attempt) {
    if (rc != SQLITE_READONLY_RECOVERY) {
        return rc;
    }
    const auto deadline = std::chrono::steady_clock::now() + kBusyTime;
    do {
        std::this_thread::sleep_for(kLookAgain);
        rc = attempt();
    } while (rc == SQLITE_READONLY_RECOVERY && std::chrono::steady_clock::now() < deadline);
    return rc;
}

// What an account that makes nothing beside a service file found missing
// when it could not join the service: its log, or the log's index.
enum class Missing { Nothing, Log, Index };
struct Joined {
    int rc = SQLITE_OK;
    Missing missing = Missing::Nothing;
};

// Opens a service file for an account that makes nothing beside it (Sql.h)
// and reads it once, joining the log and index that are there; the page
// layer makes neither for it (SQLITE_CANTOPEN). SQLite takes its lock on the
// file before it looks for the log, and the last session removes the log and
// index only under the exclusive lock: once this read is done, both stay
// while the session lives. Sessions of others come and go meanwhile: one on
// its way in makes the log before its index, and the last one on its way
// out removes the index before the log. So where the log is there after a
// failure, and neither it nor the index is one this account cannot read,
// the failure was theirs to end: it looks again, for up to `patience`.
// Refused then, it found no log to join, or a log without its index.
Joined JoinLog(const std::string& path, int flags, std::chrono::milliseconds patience,
               LogTurn* turn, sqlite3*& db) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        Joined joined{sqlite3_open_v2(path.c_str(), &db, flags, PageVfsName())};
        if (joined.rc != SQLITE_OK) {
            return joined;
        }
        AttachLogTurn(db, turn);
        sqlite3_busy_timeout(db, static_cast<int>(kBusyTime.count()));
        auto read = [&] {
            return sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
        };
        joined.rc = OverWriters(read(), read);
        if ((joined.rc & 0xff) != SQLITE_CANTOPEN) {
            return joined;
        }
        const std::string log = path + "-wal", index = path + "-shm";
        const bool logThere = FileExists(log), indexThere = FileExists(index);
        if ((logThere && !Readable(log)) || (indexThere && !Readable(index))) {
            return joined;  // the system's reason, as the page layer noted it
        }
        if (!logThere || std::chrono::steady_clock::now() >= deadline) {
            // A log that went each time the sessions that had it left, for
            // all the time it looked, was no log to join either.
            joined.missing = logThere && !indexThere ? Missing::Index : Missing::Log;
            return joined;
        }
        TakeFileFailure();
        sqlite3_close(db);
        db = nullptr;
        turn->commits = nullptr;  // in the index it mapped, if it got so far
        std::this_thread::sleep_for(kLookAgain);
    }
}

// Refuses an account that makes nothing beside a service file where it
// found nothing to join: no log (NoLogToJoin), or a log whose index stayed
// missing.
[[noreturn]] void FailNothingToJoin(const std::string& path, Missing missing, bool mayWrite) {
    if (missing == Missing::Log) {
        // On a read-only mount no account may write it, root included.
        struct statvfs fs {};
        const bool readOnlyMount =
            !mayWrite && ::statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
        Report(path + ": no write-ahead log is there to join, and " +
               (mayWrite ? "the folder does not let this account make it"
                : readOnlyMount
                    ? "this account may not make it (the service file is on a "
                      "read-only mount)"
                    : "this account may not make it (it may not write the service file)") +
               ": open the service as an account that may write it, or while one has it open");
        throw NoLogToJoin{{kServerError}};
    }
    Report(path + ": its write-ahead log " + path + "-wal cannot be read without its index file " +
           path + "-shm, which " +
           (mayWrite ? "the folder does not let be made"
                     : "an account that may not write the service does not make"));
    Fail(kReadError);
}

// Refuses a session that would join a log through a read-only overlay
// (WrittenOnlyBeneath): SQLite's locks taken there are not those of the
// programs that write the folder beneath it, which would checkpoint, restart
// and remove the log under it.
[[noreturn]] void FailWritersUnseen(const std::string& path) {
    Report(path +
           ": is reached through a read-only overlay, whose locks the programs writing "
           "the folder beneath it do not see, so its write-ahead log cannot be joined "
           "here: open the service through that folder");
    throw NoLogToJoin{{kServerError}};
}

}  // namespace

void FailFromSqlite(int rc, sqlite3* db) {
    FailOnFile(rc, db ? sqlite3_db_filename(db, "main") : nullptr, db ? sqlite3_errmsg(db) : "");
}

std::string QuoteName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

Statement& Statement::Reset() {
    Finish();
    sqlite3_clear_bindings(stmt_);
    return *this;
}

Statement& Statement::Bind(int index, int64_t value) {
    Check(sqlite3_bind_int64(stmt_, index, value), stmt_);
    return *this;
}

Statement& Statement::BindBlob(int index, std::string_view bytes) {
    // Never a null pointer: SQLite would store NULL for an empty blob.
    const char* data = bytes.empty() ? kEmpty : bytes.data();
    Check(sqlite3_bind_blob(stmt_, index, data, static_cast<int>(bytes.size()), SQLITE_TRANSIENT),
          stmt_);
    return *this;
}

Statement& Statement::BindBlobInPlace(int index, std::string_view bytes) {
    const char* data = bytes.empty() ? kEmpty : bytes.data();
    Check(sqlite3_bind_blob(stmt_, index, data, static_cast<int>(bytes.size()), SQLITE_STATIC),
          stmt_);
    return *this;
}

Statement& Statement::BindText(int index, std::string_view text) {
    const char* data = text.empty() ? kEmpty : text.data();
    Check(sqlite3_bind_text(stmt_, index, data, static_cast<int>(text.size()), SQLITE_TRANSIENT),
          stmt_);
    return *this;
}

Statement& Statement::BindNull(int index) {
    Check(sqlite3_bind_null(stmt_, index), stmt_);
    return *this;
}

Statement& Statement::BindReal(int index, double value) {
    Check(sqlite3_bind_double(stmt_, index, value), stmt_);
    return *this;
}

bool Statement::Step() {
    // A statement that writes outside a transaction (BEGIN IMMEDIATE too)
    // begins a write transaction.
    if (!stepped_ && sqlite3_get_autocommit(sql_->db_) && !sqlite3_stmt_readonly(stmt_)) {
        sql_->RefuseIfMarked();
        if (sql_->turns_) {
            sql_->AwaitTurn();
        }
    }
    stepped_ = true;
    const int rc = OverWriters(sqlite3_step(stmt_), [this] {
        sqlite3_reset(stmt_);
        return sqlite3_step(stmt_);
    });
    sql_->EndWait();
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    Finish();
    sql_->Failed(rc);
}

std::string Statement::Bytes(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string(static_cast<const char*>(data), size) : std::string();
}

void Statement::BytesInto(int column, std::string& out) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    out.assign(data ? static_cast<const char*>(data) : "", data ? static_cast<size_t>(size) : 0);
}

Sql::Sql(const std::string& path, FileMode mode, std::shared_ptr<ServiceLock> lock)
    : lock_(std::move(lock)), turns_(lock_ && lock_->Held()) {
    const bool create = mode == FileMode::Create;
    if (create) {
        // Services hold their users: the file is the owner's alone, and SQLite
        // gives its journal and WAL files the file's mode. A file being made
        // (its callers made sure none was there), which no session holds:
        // opened and closed as usual (FileReader.h).
        int fd = PlainOpen(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            Report(path + ": cannot be made: " + std::strerror(errno));
            Fail(kServerError);
        }
        ::close(fd);
    } else if (mode == FileMode::Existing) {
        // Only a file of this format is opened at all: SQLite would write a
        // header into an empty or short file.
        RequireCurrentFormat(path);
    }
    // An account that may not write the file makes nothing beside it
    // (Storage.h), and none makes anything in a folder it may not write: it
    // joins the log that is there (FileMode). Read-only, it never copies the
    // log into the file nor removes it when it closes.
    const bool mayWrite = create || MayWrite(path);
    const bool folderWritable = create || FolderWritable(path);
    const bool joinsOnly = !create && (!mayWrite || !folderWritable);
    const bool readOnly = mode == FileMode::ReadOnly || !mayWrite;
    std::string name = path;
    const std::optional<MountLine> mount = joinsOnly ? MountOf(path) : std::nullopt;
    const bool frozen = joinsOnly && NobodyWrites(path, mount);
    if (joinsOnly && !frozen && mount && WrittenOnlyBeneath(*mount)) {
        FailWritersUnseen(path);
    }
    if (frozen && !FileExists(path + "-wal")) {
        name = "file:" + UriPath(path) + "?immutable=1";  // nobody writes it
    }
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE |
                      (name != path ? SQLITE_OPEN_URI : 0) | (create ? SQLITE_OPEN_CREATE : 0);
    const Joined joined = joinsOnly && name == path
                              ? JoinLog(path, flags, frozen ? kNoTime : kBusyTime, &turn_, db_)
                              : Joined{sqlite3_open_v2(name.c_str(), &db_, flags, PageVfsName())};
    if (joined.rc != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "";
        sqlite3_close(db_);
        db_ = nullptr;
        if (joined.missing != Missing::Nothing) {
            TakeFileFailure();  // said here as what it means for joining
            TakeFailureBeside();
            FailNothingToJoin(path, joined.missing, mayWrite);
        }
        FailOnFile(joined.rc, path.c_str(), message.c_str());
    }
    if (create) {
        // Room at the end of every page for its checksum.
        int reserve = kPageReserve;
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
    }
    sqlite3_extended_result_codes(db_, 1);
    AttachLogTurn(db_, &turn_);
    if (SqliteBusyWait()) {
        turns_ = false;
        sqlite3_busy_timeout(db_, static_cast<int>(kBusyTime.count()));
    } else {
        sqlite3_busy_handler(
            db_, [](void* self, int count) { return static_cast<Sql*>(self)->Busy(count); }, this);
        turn_.released = [](void* self) { static_cast<Sql*>(self)->Released(); };
        turn_.owner = this;
    }
    sqlite3_commit_hook(
        db_, [](void* self) { return static_cast<Sql*>(self)->Committing(); }, this);
    sqlite3_rollback_hook(
        db_, [](void* self) { ++static_cast<Sql*>(self)->transactions_; }, this);
    try {
        if (int rc = RegisterFieldFunctions(db_); rc != SQLITE_OK) {
            FailFromSqlite(rc, db_);
        }
        if (readOnly) {
            sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        } else {
            // Settings of the connection, taking no turn: the file is in WAL
            // mode already, or new and this connection's alone.
            const int rc = sqlite3_exec(
                db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF;",
                nullptr, nullptr, nullptr);
            EndWait();
            if (rc != SQLITE_OK) {
                Failed(rc);
            }
        }
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

Sql::~Sql() {
    live_.clear();
    cache_.clear();
    if (db_) {
        if (InTransaction()) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        sqlite3_close(db_);
    }
}

int Sql::Busy(int count) {
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) {
        waitSince_ = now;
        pause_ = kFirstPause;
        MarkWaiting();
        return 1;  // the holder may have let go meanwhile: at once again
    }
    const auto left = kBusyTime - (now - waitSince_);
    if (left <= decltype(left)::zero()) {
        return 0;
    }
    // Only the turn handed on wakes it, not the commits of the holder's run;
    // a turn handed on between its try and its sleep is handed on again when
    // the holder next gives way (AwaitTurn).
    SleepOnCommits(turn_.commits, Commits(),
                   std::min(pause_, std::chrono::duration_cast<std::chrono::microseconds>(left)));
    pause_ = std::min(pause_ * 2, kLongestPause);
    return 1;
}

void Sql::Released() {
    // At the end of its run the turn goes on: the session asleep longest is
    // woken.
    handedOver_ = std::chrono::steady_clock::now() - runStart_ >= kTurnSlice &&
                  WakeOldestSleeper(turn_.commits);
    commitsHandedOver_ = Commits();
}

void Sql::AwaitTurn() {
    const auto start = std::chrono::steady_clock::now();
    if (start - runStart_ < kTurnSlice) {
        return;  // its run goes on
    }
    if (!lock_->OthersWaiting()) {
        runStart_ = start;  // nobody waits: a run of its own from now
        return;
    }
    // Behind the sessions marked waiting: marked too, and asleep until the
    // holder at the end of its run wakes whoever has slept longest. The turn
    // goes on from here unless its release passed it on already.
    MarkWaiting();
    bool handedOver =
        (handedOver_ && Commits() == commitsHandedOver_) || WakeOldestSleeper(turn_.commits);
    auto pause = kFirstYieldPause;
    for (uint32_t seen = Commits(); lock_->OthersWaiting();) {
        const Woken woken = SleepOnCommits(turn_.commits, seen, pause);
        const uint32_t now = Commits();
        if (woken == Woken::ByRelease || std::chrono::steady_clock::now() - start >= kBusyTime) {
            break;  // its turn
        }
        // A pause in which nobody got in: nobody will wake it (those it waits
        // for wait for a holder that stopped early); it tries. The one it woke
        // is waited for, however long it takes to come (it is gone once it
        // got in and committed, or gave up).
        if (woken == Woken::AfterPause && now == seen && !handedOver) {
            break;
        }
        handedOver = handedOver && now == seen;
        seen = now;
        pause = std::min(pause * 2, kLongestPause);
    }
}

int Sql::Committing() noexcept {
    try {
        if (MarkOfSession(db_)) {
            return 1;  // SQLite rolls the transaction back instead
        }
    } catch (...) {
        // Only a marked file's cause is copied: memory that ran out for it
        // refuses the commit all the same. No exception may cross SQLite.
        return 1;
    }
    ++transactions_;
    return 0;
}

void Sql::RefuseIfMarked() {
    std::optional<LogMark> mark = MarkOfSession(db_);
    if (!mark && LookAtLogIndex() && CheckpointUnfinished(db_) && MayCheckpoint()) {
        Checkpoint();
        mark = MarkOfSession(db_);
    }
    if (mark) {
        PayOwedCheckpoint();
        Refuse(*mark);
    }
}

bool Sql::MayCheckpoint() const {
    return sqlite3_db_readonly(db_, "main") == 0 &&
           sqlite3_txn_state(db_, "main") == SQLITE_TXN_NONE;
}

void Sql::Checkpoint() {
    const NotesSetAside aside;
    sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void Sql::PayOwedCheckpoint() {
    if (MayCheckpoint() && TakeOwedCheckpoint(db_)) {
        Checkpoint();
    }
}

void Sql::Refuse(const LogMark& mark) {
    // What a checkpoint left noted, which nobody asked for, goes.
    TakePageDamage();
    TakeFileFailure();
    const char* file = sqlite3_db_filename(db_, "main");
    Report(std::string(file ? file : "") + ": " + mark.cause +
           "; the service is refused while its write-ahead log holds that frame");
    Fail(mark.damaged ? kDamaged : kServerError);
}

void Sql::Failed(int rc) {
    lastFailure_ = rc;
    // A commit that the mark refused (Committing), rolled back.
    const std::optional<LogMark> mark =
        rc == SQLITE_CONSTRAINT_COMMITHOOK ? MarkOfSession(db_) : std::nullopt;
    if (!endedBy_ && !InTransaction()) {
        const int32_t code = mark ? (mark->damaged ? kDamaged : kServerError) : CodeOfSqlite(rc);
        endedBy_ = code == kDamaged || code == kNoMemory ? code : kServerError;
    }
    if (mark) {
        Refuse(*mark);
    }
    if (MayCheckpoint() && TakeOwedCheckpoint(db_)) {
        // A read has just met damage in the live log: the checkpoint that
        // shows it to other processes, SQLite's words for the failure kept.
        const std::string message = sqlite3_errmsg(db_);
        Checkpoint();
        FailOnFile(rc, sqlite3_db_filename(db_, "main"), message.c_str());
    }
    FailFromSqlite(rc, db_);
}

void Sql::Exec(const std::string& sql) {
    EndLive();
    const char* next = sql.c_str();
    while (*next) {
        sqlite3_stmt* stmt = nullptr;
        if (int rc = PrepareRaw(next, -1, 0, &stmt, &next); rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            Failed(rc);
        }
        if (stmt) {  // null for blanks and comments
            Statement(stmt, *this).Run();
        }
    }
}

void Sql::Run(const char* sql) {
    EndLive();
    Query q = Prepare(sql);
    q->Run();
}

int Sql::PrepareRaw(const char* sql, int bytes, unsigned flags, sqlite3_stmt** stmt,
                    const char** tail) {
    auto prepare = [&] { return sqlite3_prepare_v3(db_, sql, bytes, flags, stmt, tail); };
    const int rc = OverWriters(prepare(), prepare);  // the schema is read
    EndWait();
    return rc;
}

std::unique_ptr<Statement> Sql::Compile(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = PrepareRaw(sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                        nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        Failed(rc);
    }
    try {
        return std::make_unique<Statement>(stmt, *this);
    } catch (...) {
        sqlite3_finalize(stmt);  // else it would keep the connection from closing
        throw;
    }
}

void Sql::KeepLive(Statement* statement) {
    live_.push_back(statement);
}

void Sql::ForgetLive(Statement* statement) {
    std::erase(live_, statement);
}

void Sql::EndLive() {
    for (Statement* s : live_) {
        s->Finish();
    }
    live_.clear();
    ++generation_;
}

Query Sql::Prepare(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) {
        return Query(it->second->Reset());
    }
    auto owned = Compile(sql);
    Statement& ref = *owned;
    cache_.emplace(sql, std::move(owned));
    return Query(ref);
}

}  // namespace qordb
