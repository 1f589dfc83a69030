#include "qordbcli/engine/PageVfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "qordbcli/engine/LogCheck.h"
#include "qordbcli/engine/PageFaults.h"
#include "qordbcli/engine/StackedVfs.h"
#include "qordbcli/engine/Storage.h"

namespace qordb {
namespace {

constexpr const char* kName = "qordb-pages";

// Words of the first region of a log's index, SQLite's, in the machine's
// byte order: in its header (two copies, the first read here) the log's last
// frame and its two salts, then the count of the frames copied into the
// file, and the frames the last checkpoint set out to copy.
constexpr size_t kIndexLastFrame = 16, kIndexSalts = 32, kIndexCopied = 96, kIndexAttempted = 128;

uint32_t IndexWord(const volatile void* index, size_t at) {
    return static_cast<const volatile uint32_t*>(index)[at / 4];
}

void PutBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
}

struct PageFile {
    sqlite3_file base;
    sqlite3_file* real;  // the file of the layer below, right after this
    PageFile* db;        // for a write-ahead log: its database's file
    PageFile* wal;       // for a database file: its open write-ahead log
    const char* name;    // valid until the file is closed
    bool isDb;
    bool isWal;
    bool sealed;        // a database file whose pages carry checksums
    bool inCheckpoint;  // pages written now come from the log, sealed there
    // A database file: the lock this connection holds on it, the locks of its
    // log's index it holds (one bit each, SQLite's lock numbers), and whether
    // the index could be neither written nor trusted, so that SQLite reads
    // the log into private memory without taking those locks.
    bool indexUnreliable;
    bool indexThere;  // the index was found or made before it was first mapped
    uint8_t indexHeld, indexExclusive;
    int fileLock;
    // A database file: the first region of its log's index as SQLite maps
    // it, and the frames of the log that the read transaction begun last
    // reads (SnapshotBegun).
    volatile void* index;
    uint32_t snapshotFrom, snapshotTo;
    LogTurn* turn;   // a database file's part in the turns (Turns.h), or null
    FileMark* mark;  // a database file's entry among the marks (PageFaults.h), or null
    // A write-ahead log: the frame header written last, held back until its
    // page follows (written with it, its chain value mended) or anything else
    // happens to the file (written as it is).
    bool headerPending;
    int64_t frameHeaderAt;
    uint8_t frameHeader[kFrameHeader];
    // What this handle last wrote of the log, so a frame's chain value needs
    // no read: the log's header, and the frame last chained (its place, its
    // chain value, the salts of the log it belongs to, whether it ends a
    // transaction). Committed frames are never written again until the log
    // starts anew with other salts; others are forgotten when the write lock
    // goes, since another connection may then write in their place.
    bool logHeaderKnown;
    bool chainCommits;
    uint8_t logHeader[kLogHeader];
    uint8_t chainSalts[8];
    int64_t chainAt;
    uint32_t chainS1, chainS2;
};
static_assert(sizeof(PageFile) % 8 == 0);

PageFile* Self(sqlite3_file* file) {
    return reinterpret_cast<PageFile*>(file);
}

bool Sealed(const PageFile* p) {
    return p->isDb ? p->sealed : p->isWal && p->db && p->db->sealed;
}

std::vector<uint8_t>& Scratch() {
    thread_local std::vector<uint8_t> buffer;
    return buffer;
}

const uint8_t* SealedCopy(const void* page, int amount) {
    std::vector<uint8_t>& copy = Scratch();
    copy.assign(static_cast<const uint8_t*>(page), static_cast<const uint8_t*>(page) + amount);
    SealPage(copy.data(), copy.size());
    return copy.data();
}

// The frame of a log whose page is read at `offset`, from 1.
int64_t FrameAt(int amount, sqlite3_int64 offset) {
    return (offset - kLogHeader - kFrameHeader) / (amount + kFrameHeader) + 1;
}

// Where a page lies, for the message.
std::string PagePlace(const PageFile* p, int amount, sqlite3_int64 offset) {
    if (p->isDb) {
        return "page " + std::to_string(offset / amount + 1);
    }
    return "frame " + std::to_string(FrameAt(amount, offset)) + " of the write-ahead log " +
           std::string(p->name ? p->name : "");
}

// What the layer reads and writes goes to the file below through these. A
// failure there is noted with the system's reason (an injected one as a
// failing disk's, EIO); the file below answers a failing disk's EIO as
// corruption, which it is not: it is a read that failed. A write to the log
// that fails may leave the frame whose chain value this handle keeps
// unwritten, and its transaction does not commit, so another connection
// writes its own frames there: the value is dropped, so that no later frame
// is chained from it.
void NoteFailure(const PageFile* p, FileIo op, int error) {
    NoteFailure(p->isWal ? "its write-ahead log " + std::string(p->name ? p->name : "") + " " : "",
                op, error);
}

// Before SQLite opens a service file's log or index, which it would make
// with the umask's bits and this account's owner and group (Storage.h): one
// that is missing is made so by an account that may write the service file,
// and not at all by another, whose open then fails (SQLITE_CANTOPEN, the
// file and the reason noted). SQLite removes them only while it holds the
// service file's exclusive lock, so one found here stays while a connection
// holding the shared lock opens it.
int PrepareBeside(const std::string& service, bool mayWrite, const char* suffix, const char* what) {
    const std::string path = service + suffix;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) {
        return SQLITE_OK;
    }
    const int error = mayWrite ? MakeFileBeside(service, path, 0777) : ENOENT;
    if (error == 0 || error == EEXIST) {
        return SQLITE_OK;
    }
    NoteOpenFailure(what + path + " ", mayWrite ? "made" : "opened", error);
    return SQLITE_CANTOPEN;
}

// Whether a read failed in the file below (not cut short, nor damage this
// layer found).
bool ReadFailed(int rc) {
    return (rc & 0xff) == SQLITE_IOERR && rc != SQLITE_IOERR_SHORT_READ && rc != SQLITE_IOERR_DATA;
}

int ReadBelow(PageFile* p, void* buffer, int amount, sqlite3_int64 offset,
              int* failedWith = nullptr) {
    int rc = Injected(FileIo::Read);
    int error = EIO;
    if (rc == SQLITE_OK) {
        rc = p->real->pMethods->xRead(p->real, buffer, amount, offset);
        error = errno;
    }
    if (rc == SQLITE_IOERR_CORRUPTFS) {
        rc = SQLITE_IOERR_READ;
    }
    if (ReadFailed(rc)) {
        NoteFailure(p, FileIo::Read, error);
        if (failedWith) {
            *failedWith = error ? error : EIO;
        }
    }
    return rc;
}

int WriteBelow(PageFile* p, const void* buffer, int amount, sqlite3_int64 offset) {
    int rc = Injected(FileIo::Write);
    int error = EIO;
    if (rc == SQLITE_OK) {
        rc = p->real->pMethods->xWrite(p->real, buffer, amount, offset);
        error = errno;
    }
    if ((rc & 0xff) == SQLITE_IOERR) {
        NoteFailure(p, FileIo::Write, error);
    } else if ((rc & 0xff) == SQLITE_FULL) {
        // The unix layer answers a write cut short as a full disk, without an errno.
        NoteFailure(p, FileIo::Write, ENOSPC);
    }
    if (rc != SQLITE_OK && p->isWal) {
        p->chainAt = -1;
    }
    return rc;
}

// Writes the held-back frame header as it is.
int Flush(PageFile* p) {
    if (!p->headerPending) {
        return SQLITE_OK;
    }
    p->headerPending = false;
    return WriteBelow(p, p->frameHeader, kFrameHeader, p->frameHeaderAt);
}

int Close(sqlite3_file* file) {
    PageFile* p = Self(file);
    if (!p->real->pMethods) {
        return SQLITE_OK;
    }
    int flushed = SQLITE_IOERR_NOMEM;
    try {
        flushed = Flush(p);
    } catch (...) {
        // Memory for the note of a failed write: closed all the same.
    }
    if (p->db && p->db->wal == p) {
        p->db->wal = nullptr;
    }
    if (p->wal) {
        p->wal->db = nullptr;
    }
    int rc = p->real->pMethods->xClose(p->real);
    if (p->mark) {
        LetGoFileMark(p->mark);
        p->mark = nullptr;
    }
    return rc == SQLITE_OK ? flushed : rc;
}

int LookAtLog(PageFile* log);
bool Recovering(const PageFile* db);

// SQLite reads from the log only frames that committed (or that its own
// transaction wrote): one that fails its checksum, or whose read fails again
// when tried once more, is damage in the live log. Every checkpoint would
// meet it and fail, each commit would grow the log past it, and all of it
// would be out of reach once the log is read anew: the service file is
// marked for every session of the process (PageFaults.h), and their next
// begin, commit and login are refused (Sql.h). A read that fails once marks
// nothing.
void MarkLiveLog(const PageFile* wal, bool damaged, const std::string& cause, int amount,
                 sqlite3_int64 offset) {
    const PageFile* db = wal->db;
    if (!db || !db->mark) {
        return;
    }
    FramePlace place;
    place.frame = static_cast<uint32_t>(FrameAt(amount, offset));
    if (db->index) {
        place.salted = true;
        place.salts[0] = IndexWord(db->index, kIndexSalts);
        place.salts[1] = IndexWord(db->index, kIndexSalts + 4);
    }
    MarkFile(db->mark, damaged, cause, place, db->inCheckpoint);
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    PageFile* p = Self(file);
    int rc = Flush(p);
    if (rc == SQLITE_OK && p->isWal && offset == 0 && amount == kLogHeader && Sealed(p) &&
        Recovering(p->db)) {
        rc = LookAtLog(p);
    }
    if (rc != SQLITE_OK) {
        return rc;
    }
    rc = ReadBelow(p, buffer, amount, offset);
    if (!IsPageSize(amount) || !Sealed(p) || (p->isDb && offset % amount != 0)) {
        return rc;
    }
    if (rc == SQLITE_IOERR_SHORT_READ) {
        NoteDamage(PagePlace(p, amount, offset) + " lies past the end: the file was cut short");
        return SQLITE_IOERR_DATA;
    }
    if (rc == SQLITE_OK && !PageIntact(static_cast<const uint8_t*>(buffer), amount)) {
        std::string damage = PagePlace(p, amount, offset) + " fails its checksum";
        if (p->isWal) {
            MarkLiveLog(p, true, damage, amount, offset);
        }
        NoteDamage(std::move(damage));
        return SQLITE_IOERR_DATA;
    }
    // A frame is read once more at once; one that fails again cannot be read.
    int error = 0;
    if (p->isWal && ReadFailed(rc) && ReadFailed(ReadBelow(p, buffer, amount, offset, &error))) {
        MarkLiveLog(p, false,
                    PagePlace(p, amount, offset) + " cannot be read: " + std::strerror(error),
                    amount, offset);
    }
    return rc;
}

// Seals `page` and writes into the last 8 bytes of `header`, the header of
// its frame at `at`, the frame's chain value, carried on from the frame
// before it (or the log's header).
int SealFrame(PageFile* p, uint8_t* page, int amount, int64_t at, uint8_t* header) {
    const int64_t frameSize = amount + kFrameHeader;
    const uint8_t* salts = header + 8;
    int rc = SQLITE_OK;
    if (!p->logHeaderKnown || std::memcmp(p->logHeader + 16, salts, 8) != 0) {
        rc = ReadBelow(p, p->logHeader, kLogHeader, 0);
        p->logHeaderKnown = rc == SQLITE_OK;
    }
    uint8_t before[8];
    if (rc == SQLITE_OK && at == kLogHeader) {
        std::memcpy(before, p->logHeader + 24, 8);
    } else if (rc == SQLITE_OK && p->chainAt == at - frameSize &&
               std::memcmp(p->chainSalts, salts, 8) == 0) {
        PutBe32(before, p->chainS1);
        PutBe32(before + 4, p->chainS2);
    } else if (rc == SQLITE_OK) {
        rc = ReadBelow(p, before, 8, at - frameSize + 16);
    }
    if (rc != SQLITE_OK) {
        p->chainAt = -1;
        return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_WRITE : rc;
    }
    const bool bigEndian = (p->logHeader[3] & 1) != 0;
    uint32_t s1 = Be32(before), s2 = Be32(before + 4);
    Chain8(bigEndian, header, s1, s2);
    // The page sealed, then the chain over it, its checksum included: two
    // passes over a page still in the cache cost fewer instructions than one
    // interleaving the serial chain with the checksum's vector lanes.
    SealPage(page, static_cast<size_t>(amount));
    ChainSum(bigEndian, page, static_cast<size_t>(amount), s1, s2);
    PutBe32(header + 16, s1);
    PutBe32(header + 20, s2);
    p->chainAt = at;
    p->chainS1 = s1;
    p->chainS2 = s2;
    std::memcpy(p->chainSalts, salts, 8);
    p->chainCommits = Be32(header + 4) != 0;
    return SQLITE_OK;
}

// A page for the log at `offset`, sealed: with its held-back frame header
// when that is its own (both written, the header's chain value mended), else
// over a frame already in the log, whose chain value is mended in place.
int WriteFrame(PageFile* p, uint8_t* page, int amount, sqlite3_int64 offset) {
    const int64_t at = offset - kFrameHeader;
    if (at < kLogHeader || (at - kLogHeader) % (amount + kFrameHeader) != 0) {
        Flush(p);
        return SQLITE_IOERR_WRITE;  // a page that is no frame's: nothing SQLite writes
    }
    if (p->headerPending && p->frameHeaderAt == at) {
        p->headerPending = false;
        int rc = SealFrame(p, page, amount, at, p->frameHeader);
        if (rc == SQLITE_OK) {
            rc = WriteBelow(p, p->frameHeader, kFrameHeader, at);
        }
        return rc == SQLITE_OK ? WriteBelow(p, page, amount, offset) : rc;
    }
    int rc = Flush(p);
    uint8_t header[kFrameHeader];
    if (rc == SQLITE_OK) {
        rc = ReadBelow(p, header, kFrameHeader, at);
        rc = rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_WRITE : rc;
    }
    if (rc == SQLITE_OK) {
        rc = SealFrame(p, page, amount, at, header);
    }
    if (rc == SQLITE_OK) {
        rc = WriteBelow(p, page, amount, offset);
    }
    return rc == SQLITE_OK ? WriteBelow(p, header + 16, 8, at + 16) : rc;
}

int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    PageFile* p = Self(file);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (p->isDb && p->sealed) {
        if (offset == 0 && amount >= 100 && bytes[20] != kPageReserve) {
            return SQLITE_IOERR_WRITE;  // pages without room for their checksums
        }
        if (!p->inCheckpoint && IsPageSize(amount) && offset % amount == 0) {
            return WriteBelow(p, SealedCopy(buffer, amount), amount, offset);
        }
    } else if (p->isWal && Sealed(p)) {
        if (IsPageSize(amount)) {
            // A page of SQLite's cache, whose last kPageReserve bytes SQLite
            // keeps for this layer and never reads: sealed where it is.
            return WriteFrame(p, static_cast<uint8_t*>(const_cast<void*>(buffer)), amount, offset);
        }
        if (int rc = Flush(p); rc != SQLITE_OK) {
            return rc;
        }
        if (amount == kFrameHeader) {
            std::memcpy(p->frameHeader, buffer, kFrameHeader);
            p->frameHeaderAt = offset;
            p->headerPending = true;
            if (offset <= p->chainAt) {
                p->chainAt = -1;  // headers written again: their chain values too
            }
            return SQLITE_OK;
        }
        if (offset == 0 && amount == kLogHeader) {
            std::memcpy(p->logHeader, buffer, kLogHeader);
            p->logHeaderKnown = true;
        } else if (offset < kLogHeader) {
            p->logHeaderKnown = false;
        }
    }
    return WriteBelow(p, buffer, amount, offset);
}

int Truncate(sqlite3_file* file, sqlite3_int64 size) {
    PageFile* p = Self(file);
    int rc = Flush(p);
    p->chainAt = -1;
    p->logHeaderKnown = false;
    return rc == SQLITE_OK ? p->real->pMethods->xTruncate(p->real, size) : rc;
}

int Sync(sqlite3_file* file, int flags) {
    PageFile* p = Self(file);
    int rc = Flush(p);
    return rc == SQLITE_OK ? p->real->pMethods->xSync(p->real, flags) : rc;
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
    PageFile* p = Self(file);
    int rc = Flush(p);
    return rc == SQLITE_OK ? p->real->pMethods->xFileSize(p->real, size) : rc;
}

int Lock(sqlite3_file* file, int level) {
    PageFile* p = Self(file);
    int rc = Flush(p);
    if (rc == SQLITE_OK && (rc = p->real->pMethods->xLock(p->real, level)) == SQLITE_OK) {
        p->fileLock = level;
    }
    return rc;
}

int Unlock(sqlite3_file* file, int level) {
    PageFile* p = Self(file);
    int rc = Flush(p);
    if (rc == SQLITE_OK && (rc = p->real->pMethods->xUnlock(p->real, level)) == SQLITE_OK) {
        p->fileLock = level;
    }
    return rc;
}

int CheckReservedLock(sqlite3_file* file, int* out) {
    sqlite3_file* real = Self(file)->real;
    return real->pMethods->xCheckReservedLock(real, out);
}

int FileControl(sqlite3_file* file, int op, void* arg) {
    PageFile* p = Self(file);
    if (int rc = Flush(p); rc != SQLITE_OK) {
        return rc;
    }
    if (op == SQLITE_FCNTL_CKPT_START) {
        p->inCheckpoint = true;
    } else if (op == SQLITE_FCNTL_CKPT_DONE) {
        p->inCheckpoint = false;
    }
    return p->real->pMethods->xFileControl(p->real, op, arg);
}

int SectorSize(sqlite3_file* file) {
    sqlite3_file* real = Self(file)->real;
    return real->pMethods->xSectorSize(real);
}

int DeviceCharacteristics(sqlite3_file* file) {
    sqlite3_file* real = Self(file)->real;
    return real->pMethods->xDeviceCharacteristics(real);
}

int ShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
    PageFile* p = Self(file);
    sqlite3_file* real = p->real;
    if (real->pMethods->iVersion < 2 || !real->pMethods->xShmMap) {
        return SQLITE_IOERR_SHMMAP;
    }
    if (!p->indexThere && p->name) {
        if (int rc = PrepareBeside(p->name, MayWrite(p->name), "-shm", "its index file ");
            rc != SQLITE_OK) {
            return rc;
        }
        p->indexThere = true;
    }
    const int rc = real->pMethods->xShmMap(real, page, size, extend, out);
    const int error = errno;  // the note below may change errno
    // A busy answer (another process is making the index; SQLite tries
    // again) is no failure of the index.
    if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_READONLY && (rc & 0xff) != SQLITE_BUSY &&
        p->name) {
        NoteIndexFailure(p->name, rc, error);  // a full disk while it is sized, too
    }
    if (page == 0) {
        p->indexUnreliable = rc == SQLITE_READONLY_CANTINIT;
        p->index = rc == SQLITE_OK || (rc & 0xff) == SQLITE_READONLY ? *out : nullptr;
        if (p->turn) {  // the header's change counter, a 32-bit word 8 bytes in
            p->turn->commits =
                rc == SQLITE_OK && *out ? static_cast<volatile uint32_t*>(*out) + 2 : nullptr;
        }
    }
    return rc == SQLITE_IOERR_SHMMAP && error == ENOMEM ? SQLITE_IOERR_NOMEM : rc;  // no memory
}

// SQLite's lock numbers of the log's index: the read locks, one per
// snapshot a reader may hold (the first: none of the log's frames is read).
constexpr int kFirstReadLock = 3, kReadLocks = 5;

// A read transaction begins: SQLite has copied the index's header and takes
// the read lock `slot`; it then reads how many frames are copied into the
// file (its first frame read from the log is the one after them) and begins
// only if the header is still the one it copied. While a read lock is held
// the log is not started anew and both counts only grow, so the header's
// last frame here is the snapshot's, and the count of copied frames is at
// most the one SQLite reads.
void SnapshotBegun(PageFile* p, int slot) {
    p->snapshotFrom = 1;
    p->snapshotTo = 0;
    if (slot > 0 && p->index) {
        p->snapshotTo = IndexWord(p->index, kIndexLastFrame);
        p->snapshotFrom = IndexWord(p->index, kIndexCopied) + 1;
    }
}

int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
    PageFile* p = Self(file);
    if (PageFile* wal = p->wal) {
        if (int rc = Flush(wal); rc != SQLITE_OK) {
            return rc;
        }
        // The write lock (the first) goes: frames of a transaction that did
        // not commit may now be written over by another connection.
        if (offset == 0 && (flags & SQLITE_SHM_UNLOCK) && (flags & SQLITE_SHM_EXCLUSIVE) &&
            !wal->chainCommits) {
            wal->chainAt = -1;
        }
    }
    const int rc = p->real->pMethods->xShmLock(p->real, offset, n, flags);
    const auto locks = static_cast<uint8_t>(((1u << n) - 1) << offset);
    if (rc == SQLITE_OK && (flags & SQLITE_SHM_UNLOCK)) {
        if ((p->indexExclusive & locks & 1) && p->turn && p->turn->released) {
            p->turn->released(p->turn->owner);  // the write lock went
        }
        p->indexHeld &= static_cast<uint8_t>(~locks);
        p->indexExclusive &= static_cast<uint8_t>(~locks);
    } else if (rc == SQLITE_OK) {
        p->indexHeld |= locks;
        p->indexExclusive |= (flags & SQLITE_SHM_EXCLUSIVE) ? locks : 0;
        if (flags == (SQLITE_SHM_LOCK | SQLITE_SHM_SHARED) && n == 1 && offset >= kFirstReadLock &&
            offset < kFirstReadLock + kReadLocks) {
            SnapshotBegun(p, offset - kFirstReadLock);
        }
    }
    return rc;
}

void ShmBarrier(sqlite3_file* file) {
    PageFile* p = Self(file);
    if (p->wal) {
        Flush(p->wal);
    }
    p->real->pMethods->xShmBarrier(p->real);
}

int ShmUnmap(sqlite3_file* file, int deleteFlag) {
    PageFile* p = Self(file);
    p->index = nullptr;
    if (p->turn) {
        p->turn->commits = nullptr;
    }
    return p->real->pMethods->xShmUnmap(p->real, deleteFlag);
}

// SQLite calls the layer from C, which no exception may cross: memory that
// runs out in the layer (the text of a note, the copy of a page) is answered
// as SQLite's own I/O answer for it, which SQLite passes on as memory that
// ran out (SQLITE_NOMEM).
template <auto Method, class = decltype(Method)>
struct Shielded;
template <auto Method, class Result, class... Args>
struct Shielded<Method, Result (*)(sqlite3_file*, Args...)> {
    static Result Call(sqlite3_file* file, Args... args) noexcept {
        try {
            return Method(file, args...);
        } catch (...) {
            if constexpr (!std::is_void_v<Result>) {
                return SQLITE_IOERR_NOMEM;
            }
        }
    }
};

// Version 2: no memory-mapped reads, which would pass the checks by.
const sqlite3_io_methods kMethods = {2,
                                     Close,
                                     Shielded<&Read>::Call,
                                     Shielded<&Write>::Call,
                                     Shielded<&Truncate>::Call,
                                     Shielded<&Sync>::Call,
                                     Shielded<&FileSize>::Call,
                                     Shielded<&Lock>::Call,
                                     Shielded<&Unlock>::Call,
                                     CheckReservedLock,
                                     Shielded<&FileControl>::Call,
                                     SectorSize,
                                     DeviceCharacteristics,
                                     Shielded<&ShmMap>::Call,
                                     Shielded<&ShmLock>::Call,
                                     Shielded<&ShmBarrier>::Call,
                                     ShmUnmap,
                                     nullptr,
                                     nullptr};

// SQLite rebuilds the index of a log (recovers it) holding the log's write
// lock and, exclusively, its checkpoint and recovery locks, and reads the
// log's header first; an error there ends the recovery without an index, so
// the next connection recovers again. Nobody appends to the log meanwhile.
// Without a writable index (read only, nobody else connected) SQLite reads
// the log into private memory without any of those locks, and a connection
// holding the database file's exclusive lock (closing as the last one) takes
// none either: it is then alone on the log.
constexpr int kRecoverLock = 2;  // SQLite's lock numbers: write 0, checkpoint 1, recover 2

bool Recovering(const PageFile* db) {
    return db->indexExclusive & (1u << kRecoverLock) || db->fileLock == SQLITE_LOCK_EXCLUSIVE ||
           (db->indexUnreliable && !db->indexHeld);
}

// The look at a log about to be recovered (LogCheck.h), run on the read of
// its header: SQLITE_IOERR_DATA, the frame named, when recovery would drop
// committed work; a read's own failure when one fails.
int LookAtLog(PageFile* log) {
    sqlite3_int64 size = 0;
    int rc = log->real->pMethods->xFileSize(log->real, &size);
    uint8_t header[100];
    uint32_t pageSize = 0;
    if (rc == SQLITE_OK) {
        rc = ReadBelow(log->db, header, sizeof header, 0);
        if (rc == SQLITE_OK) {
            pageSize = header[16] << 8 | header[17];
            pageSize = pageSize == 1 ? 65536 : pageSize;
        }
        rc = rc == SQLITE_IOERR_SHORT_READ ? SQLITE_OK : rc;  // a file without a header yet
    }
    if (rc != SQLITE_OK) {
        return rc;
    }
    int failed = SQLITE_OK;
    std::optional<std::string> lost =
        LostCommits(size, pageSize, [&](uint8_t* into, size_t n, int64_t at) {
            failed = ReadBelow(log, into, static_cast<int>(n), at);
            return failed == SQLITE_OK;
        });
    if (!lost) {
        return failed == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_READ : failed;
    }
    if (!lost->empty()) {
        NoteDamage("its write-ahead log " + std::string(log->name) + ": " + *lost);
        return SQLITE_IOERR_DATA;
    }
    return SQLITE_OK;
}

// Whether a database file's pages carry checksums, from its header: a new,
// empty file always does. A header that cannot be read is no answer: the
// file is not opened (a read that fails, or a file too short for one).
int ReadDatabaseHeader(PageFile* p) {
    sqlite3_int64 size = 0;
    int rc = p->real->pMethods->xFileSize(p->real, &size);
    if (rc != SQLITE_OK || size == 0) {
        p->sealed = rc == SQLITE_OK;
        return rc;
    }
    uint8_t header[100];
    rc = ReadBelow(p, header, sizeof header, 0);
    if (rc == SQLITE_IOERR_SHORT_READ) {
        NoteDamage(TooShortForAService(size));
        return SQLITE_IOERR_DATA;
    }
    p->sealed = rc == SQLITE_OK && std::memcmp(header, "SQLite format 3", 16) == 0 &&
                header[20] == kPageReserve;
    return rc;
}

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    PageFile* p = Self(file);
    std::memset(p, 0, sizeof *p);
    p->real = reinterpret_cast<sqlite3_file*>(p + 1);
    p->real->pMethods = nullptr;  // until the layer below has opened it
    p->name = name;
    p->frameHeaderAt = -1;
    p->chainAt = -1;
    sqlite3_vfs* root = VfsBelow(vfs);
    // The log, by its name the service file's with "-wal".
    std::string service = name && (flags & SQLITE_OPEN_WAL) ? name : "";
    if (service.size() > 4 && service.compare(service.size() - 4, 4, "-wal") == 0) {
        service.resize(service.size() - 4);
        const bool mayWrite = MayWrite(service);
        if (int rc = PrepareBeside(service, mayWrite, "-wal", "its write-ahead log ");
            rc != SQLITE_OK) {
            p->base.pMethods = nullptr;
            return rc;
        }
        if (!mayWrite) {
            flags &= ~SQLITE_OPEN_CREATE;  // nor made by SQLite, should it go meanwhile
        }
    }
    int rc = root->xOpen(root, name, p->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        const int error = errno;
        if (flags & SQLITE_OPEN_MAIN_DB) {
            NoteOpenFailure("", "opened", error);
        } else if (!service.empty()) {
            NoteOpenFailure("its write-ahead log " + std::string(name) + " ", "opened", error);
        }
        p->base.pMethods = nullptr;
        return rc;
    }
    p->isDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    p->isWal = (flags & SQLITE_OPEN_WAL) != 0;
    if (p->isDb) {
        if (rc = ReadDatabaseHeader(p); rc != SQLITE_OK) {
            p->real->pMethods->xClose(p->real);
            p->base.pMethods = nullptr;
            return rc;
        }
        // The file's entry among the marks, by the file the layer below has
        // open: the one its name stands for, while it does.
        struct stat st {};
        int moved = 1;
        if (name && ::stat(name, &st) == 0 &&
            p->real->pMethods->xFileControl(p->real, SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
            !moved) {
            p->mark = HoldFileMark(st.st_dev, st.st_ino);
        }
    } else if (p->isWal && name) {
        sqlite3_file* db = sqlite3_database_file_object(name);
        if (db && db->pMethods == &kMethods) {
            p->db = Self(db);
            p->db->wal = p;
        }
    }
    p->base.pMethods = &kMethods;
    return SQLITE_OK;
}

// Open, shielded as the methods are: a file the layer below opened before
// memory ran out is closed again.
int OpenShielded(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                 int* outFlags) noexcept {
    try {
        return Open(vfs, name, file, flags, outFlags);
    } catch (...) {
        PageFile* p = Self(file);
        if (p->real->pMethods) {
            p->real->pMethods->xClose(p->real);
        }
        if (p->mark) {
            LetGoFileMark(p->mark);
        }
        p->base.pMethods = nullptr;
        return SQLITE_NOMEM;
    }
}

sqlite3_vfs* Registered() {
    static sqlite3_vfs vfs = StackedVfs(sqlite3_vfs_find(nullptr), kName,
                                        static_cast<int>(sizeof(PageFile)), OpenShielded);
    static const int registered = sqlite3_vfs_register(&vfs, 0);
    (void)registered;
    return &vfs;
}

// The layer's file of a session's database; null for a session of another layer.
PageFile* FileOfSession(sqlite3* session) {
    sqlite3_file* file = nullptr;
    const int rc = sqlite3_file_control(session, "main", SQLITE_FCNTL_FILE_POINTER, &file);
    return rc == SQLITE_OK && file && file->pMethods == &kMethods ? Self(file) : nullptr;
}

}  // namespace

bool FilesOfSession(sqlite3* session, SessionFiles& files) {
    const PageFile* p = FileOfSession(session);
    if (!p) {
        return false;
    }
    files = SessionFiles{p->real, p->wal ? p->wal->real : nullptr};
    int slot = -1;
    for (int i = 0; slot < 0 && i < kReadLocks; ++i) {
        slot = p->indexHeld & (1u << (kFirstReadLock + i)) ? i : -1;
    }
    if (slot == 0 && p->indexUnreliable) {
        files.frames = SessionFiles::Frames::Committed;
    } else if (slot > 0 && p->snapshotFrom <= p->snapshotTo) {
        files.frames = SessionFiles::Frames::Range;
        files.from = p->snapshotFrom;
        files.to = p->snapshotTo;
    }
    return true;
}

std::optional<LogMark> MarkOfSession(sqlite3* session) {
    const PageFile* p = FileOfSession(session);
    FileMarkSeen seen;
    if (!p || !p->mark || !FileMarked(p->mark, seen)) {
        return std::nullopt;
    }
    // The frame is gone from the log when the log started anew (other salts:
    // every frame of the old one was copied into the file), when a recovery
    // ended the log before it, or when a checkpoint copied past it (a later
    // frame of its page was copied in its place).
    const FramePlace& at = seen.place;
    if (seen.kept && !p->index) {
        return std::nullopt;  // nothing to find it in yet
    }
    if (at.salted && p->index &&
        (IndexWord(p->index, kIndexSalts) != at.salts[0] ||
         IndexWord(p->index, kIndexSalts + 4) != at.salts[1] ||
         IndexWord(p->index, kIndexLastFrame) < at.frame ||
         IndexWord(p->index, kIndexCopied) >= at.frame)) {
        UnmarkFile(p->mark);
        return std::nullopt;
    }
    return LogMark{seen.damaged, std::move(seen.cause)};
}

bool CheckpointUnfinished(sqlite3* session) {
    const PageFile* p = FileOfSession(session);
    return p && p->index &&
           IndexWord(p->index, kIndexAttempted) > IndexWord(p->index, kIndexCopied);
}

bool TakeOwedCheckpoint(sqlite3* session) {
    const PageFile* p = FileOfSession(session);
    return p && p->mark && TakeOwedCheckpoint(p->mark);
}

const char* PageVfsName() {
    return Registered()->zName;
}

void AttachLogTurn(sqlite3* db, LogTurn* turn) {
    if (PageFile* p = FileOfSession(db)) {
        p->turn = turn;
    }
}

}  // namespace qordb
