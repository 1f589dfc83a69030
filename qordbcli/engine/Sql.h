// A thin RAII layer over one SQLite connection of the engine. Failures throw
// Failure with the engine's code: busy 10054, constraint 10005, memory 10016,
// anything else 10057; a busy or read-only service file is also named on
// standard error.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <vector>

#include "qordbcli/engine/Guard.h"
#include "qordbcli/engine/ServiceLock.h"
#include "qordbcli/engine/Turns.h"

namespace qordb {

struct LogMark;  // PageVfs.h

class Sql;

// How long a connection waits for another's write lock before answering 10054.
inline constexpr std::chrono::milliseconds kBusyTime{2000};
// How long a session's run of write transactions lasts while others wait for
// the write lock (see Sql below).
inline constexpr std::chrono::microseconds kTurnSlice{10000};
// How long a session waiting for the write lock sleeps at the most before it
// looks again when nobody wakes it (Turns.h): a pause that starts short and
// doubles, for one that found the lock held (kFirstPause) and for one that
// gives way to others (kFirstYieldPause).
inline constexpr std::chrono::microseconds kFirstPause{2000};
inline constexpr std::chrono::microseconds kFirstYieldPause{8000};
inline constexpr std::chrono::microseconds kLongestPause{100000};

class Statement {
  public:
    Statement(sqlite3_stmt* stmt, Sql& sql) : stmt_(stmt), sql_(&sql) {}
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binding starts a new execution (resets the previous one).
    Statement& Reset();
    // The same, the earlier values kept bound: for a caller that binds every
    // parameter again.
    Statement& Again() {
        Finish();
        return *this;
    }
    Statement& Bind(int index, int64_t value);
    Statement& BindBlob(int index, std::string_view bytes);
    // Without a copy: the bytes must stay until the execution ends.
    Statement& BindBlobInPlace(int index, std::string_view bytes);
    Statement& BindText(int index, std::string_view text);
    Statement& BindNull(int index);
    Statement& BindReal(int index, double value);
    // True while a row is there.
    bool Step();
    void Run() {
        while (Step()) {
        }
    }

    // Ends the execution, so no read stays open.
    void Finish() {
        if (stepped_) {
            sqlite3_reset(stmt_);
            stepped_ = false;
        }
    }

    int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string Bytes(int column) const;
    // The bytes of a blob column into `out`, reusing its storage.
    void BytesInto(int column, std::string& out) const;
    sqlite3_stmt* Raw() const { return stmt_; }

  private:
    sqlite3_stmt* stmt_;
    Sql* sql_;              // the connection that prepared it
    bool stepped_ = false;  // stepped since the last reset
};

// A statement in use: reset when the scope ends, so that no read snapshot
// outlives the call that made it.
class Query {
  public:
    explicit Query(Statement& statement) : s_(&statement) {}
    ~Query() {
        if (s_) {
            s_->Finish();
        }
    }
    Query(Query&& other) noexcept : s_(other.s_) { other.s_ = nullptr; }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    Statement* operator->() const { return s_; }
    Statement& operator*() const { return *s_; }

  private:
    Statement* s_;
};

// How a service file is opened: an existing file of this storage format
// (any other is refused with 10070, the reason on standard error), a new file
// (mode 0600, its pages sealed with checksums), an existing file of any
// format that the caller has looked at (PageVfs.h: only files of this format
// have their pages checked), or such a file only to be read: nothing is
// written to it or to its write-ahead log.
//
// An account that may not write an existing file (it makes nothing beside
// it, Storage.h), or that opens it in a folder it may not write (where no
// log can be made), joins the service, in every mode, only through a log and
// index that are there, with SQLite's own read-only access, which follows
// every commit and checkpoint of the sessions that write; writes answer
// 10057. SQLite's lock on the file, taken before the log is looked for,
// keeps the log and index in place until the session closes, and its close
// removes nothing. With no log there it is refused, NoLogToJoin below; one
// that finds the log without its index, or either of them going or not yet
// there, looks again for up to the busy time, and so does a read that meets
// the index's header while a writer rewrites it (SQLite answers that the log
// needs recovering, which only a writer may do). Only a file that nobody, root
// included, writes (on a read-only file system, or marked immutable) is read
// as it lies without a log; a read-only mount of a file system written
// through another path is none. Through a read-only overlay, whose locks the
// programs writing the folder beneath it do not see, it is refused
// (NoLogToJoin) even where a log is there.
enum class FileMode { Existing, Create, AnyFormat, ReadOnly };

// The refusal of an account that may not make the service's log (above)
// while no log is there to join: 10057, the cause and what to do on standard
// error.
struct NoLogToJoin : Failure {};

// Turns at the service's write lock, between the sessions of every process.
// A session whose write finds the service busy marks itself waiting in the
// service's lock (ServiceLock.h) and sleeps until a holder hands it the turn
// (the sleeper of longest standing is woken, Turns.h) or a pause passes;
// then it tries again, up to the busy time. The mark goes when the call that
// set it ends, whatever ends it.
//
// A session's run: the write transactions it begins from when it got the
// write lock after waiting, or began one while nobody waited. Once its run
// has lasted kTurnSlice, the session hands the turn on when it lets go of the
// write lock, and begins no further write transaction (BEGIN IMMEDIATE, or a
// statement that writes outside a transaction) while sessions of others are
// marked waiting: it marks itself and sleeps behind them until the turn comes
// back to it. So a program that commits transaction after transaction lets a
// waiting one in within a slice, and the lock changes hands once per run
// instead of once per transaction; a writer beside sessions that wait for
// nothing begins at once.
class Sql {
  public:
    // Opens the file through the engine's page layer (PageVfs.h); WAL mode,
    // busy wait, the field functions. `lock`, when given, is the service's
    // lock, held for as long as this connection lives (released after the
    // file is closed), and takes turns at the write lock.
    Sql(const std::string& path, FileMode mode, std::shared_ptr<ServiceLock> lock = nullptr);
    ~Sql();
    Sql(const Sql&) = delete;
    Sql& operator=(const Sql&) = delete;

    // Runs statements given as text, each taking its turn as a prepared
    // statement does; ends the live cursors first (every statement run this
    // way may write or end a transaction).
    void Exec(const std::string& sql);
    // One statement without parameters, prepared once and kept (BEGIN,
    // COMMIT, SAVEPOINT ...); ends the live cursors first.
    void Run(const char* sql);
    // A prepared statement, kept for the life of the connection.
    Query Prepare(const std::string& sql);
    // A prepared statement owned by the caller, who keeps it for as long as it
    // uses the table; it must go before the connection.
    std::unique_ptr<Statement> Compile(const std::string& sql);

    // Live cursors: reads left open between calls inside a transaction, so a
    // walk steps on instead of searching again. Every write on the connection
    // and the end of a transaction reset them and advance the generation; a
    // cursor taken at another generation is stale.
    void KeepLive(Statement* statement);
    void ForgetLive(Statement* statement);
    void EndLive();
    uint64_t Generation() const { return generation_; }
    // Counts the transactions that ended (committed or rolled back).
    uint64_t Transactions() const { return transactions_; }
    // The record store that inserted into a table last (any, or none: it is
    // only ever compared with a store).
    const void*& LastInserter(const std::string& table) { return inserters_[table]; }
    int64_t LastRowId() const { return sqlite3_last_insert_rowid(db_); }
    bool InTransaction() const { return !sqlite3_get_autocommit(db_); }
    sqlite3* Handle() const { return db_; }
    const std::shared_ptr<ServiceLock>& Lock() const { return lock_; }

    // After some failures (an I/O error, a damaged page, no memory, a full
    // disk) SQLite rolls the whole transaction back by itself. The cause of
    // the first failure since WatchTransaction() after which SQLite held no
    // transaction: 10070 for a damaged page, 10016 for no memory, 10057 for
    // any other; 0 when there was none.
    void WatchTransaction() { endedBy_ = 0; }
    int32_t TransactionEndedBy() const { return endedBy_; }
    // Fails with the engine's code for a SQLite result, noting the cause when
    // SQLite has left its transaction.
    [[noreturn]] void Failed(int rc);
    // The SQLite result of the last statement that failed (SQLITE_READONLY
    // ...), 0 before any.
    int LastFailure() const { return lastFailure_; }
    // Damage that a session of this process met in the service's live log
    // (PageVfs.h): every later login, begin of a write transaction and
    // commit of the process's sessions of the file is refused, 10070 (10057
    // for a frame that could not be read), the cause on standard error; a
    // refused commit is rolled back. Fails so when the file is marked.
    //
    // Called at a login and before a statement that begins a write
    // transaction. Damage that another process met leaves the log's index
    // showing a checkpoint that stopped (CheckpointUnfinished, PageVfs.h),
    // as a checkpoint that stopped for any other cause does: a session that
    // may write the file and finds it so runs a passive checkpoint first,
    // which meets the damage and marks the file, or completes. A checkpoint
    // that cannot run at once (another one runs) or fails for another cause
    // refuses nothing and leaves no cause behind.
    void RefuseIfMarked();

  private:
    friend class Statement;
    // Before a statement that begins a write transaction: lets the waiting
    // sessions of others go first.
    void AwaitTurn();
    // Marks this session waiting, once; the mark goes with EndWait, after the
    // statement (or the preparing) during which it was set.
    void MarkWaiting() {
        if (turns_ && !waiting_) {
            waiting_ = true;
            lock_->MarkWaiting(true);
        }
    }
    void EndWait() {
        if (waiting_) {
            waiting_ = false;
            lock_->MarkWaiting(false);
            runStart_ = std::chrono::steady_clock::now();  // in, or gave up
        }
    }
    // The write lock went: at the end of its run, the turn goes on.
    void Released();
    // SQLite's commit hook: non-zero (roll back) when the file is marked.
    int Committing() noexcept;
    // The refusal of RefuseIfMarked, for the mark found.
    [[noreturn]] void Refuse(const LogMark& mark);
    // Whether this session may run a checkpoint now: it may write the file
    // and has no transaction open.
    bool MayCheckpoint() const;
    // A passive checkpoint of the session's log; what it meets there marks
    // the file (PageVfs.h), and nothing else of it is said or kept.
    void Checkpoint();
    // After a read met damage in the live log: the one checkpoint that makes
    // the log's index show it to other processes, when it is owed and this
    // session may run it (also run by Failed).
    void PayOwedCheckpoint();
    int Busy(int count);
    // sqlite3_prepare_v3, the mark of a busy wait inside it removed however
    // it ends.
    int PrepareRaw(const char* sql, int bytes, unsigned flags, sqlite3_stmt** stmt,
                   const char** tail);
    uint32_t Commits() const { return turn_.commits ? *turn_.commits : 0; }

    std::shared_ptr<ServiceLock> lock_;  // before db_: released after it is closed
    LogTurn turn_;                       // kept up by the page layer
    bool turns_ = false;                 // lock_ is held: turns are taken
    bool waiting_ = false;               // marked waiting
    std::chrono::steady_clock::time_point waitSince_;
    std::chrono::microseconds pause_{};  // of the busy wait under way
    // Its run of write transactions: since it last waited, or began when
    // nobody waited. Whether its last release woke a sleeper, and the log's
    // commits then.
    std::chrono::steady_clock::time_point runStart_;
    bool handedOver_ = false;
    uint32_t commitsHandedOver_ = 0;
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
    std::vector<Statement*> live_;
    uint64_t generation_ = 0;
    uint64_t transactions_ = 1;
    int32_t endedBy_ = 0;
    int lastFailure_ = 0;
    std::unordered_map<std::string, const void*> inserters_;
};

// Whether this account may make files in a file's folder (SQLite its log and
// the engine its lock file beside a service file).
bool FolderWritable(const std::string& path);

// The SQL functions that decode fields of record images (FieldFunctions.cpp).
int RegisterFieldFunctions(sqlite3* db);

// The engine's code for a SQLite result: the table above, and 10070 for a
// damaged or foreign file. A file that cannot be opened (the service file,
// its log or its index) is 10057, the file and the system's reason said.
int32_t CodeOfSqlite(int rc);
// Fails with that code; for 10070 the file and the reason are said on
// standard error when `db` is given.
[[noreturn]] void FailFromSqlite(int rc, sqlite3* db = nullptr);
std::string QuoteName(std::string_view name);  // "name" with doubled quotes

}  // namespace qordb
