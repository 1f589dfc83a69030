// The engine's file layer under SQLite: the last kPageReserve bytes of every
// page of a service file (SQLite's reserved bytes) hold a checksum of the rest
// of the page. The layer writes it whenever a page goes to the file or to its
// write-ahead log and checks it whenever a page is read from either, so a
// flipped bit, a page cut short or a page written by a program that does not
// know the checksum (the plain sqlite3 shell, any other SQLite program) is a
// read error, SQLITE_IOERR_DATA, which the engine answers with 10070.
//
// A database file carries checksums when its header reserves kPageReserve
// bytes per page, and a new, empty file always does (the engine makes every
// file it creates that way); other files pass through unchanged, so a file of
// the previous format can be read to be converted.
//
// The write-ahead log chains a checksum of its own over the bytes of every
// frame, computed by SQLite before the page reaches this layer; after sealing
// a page the layer computes its frame's chain value again from the frame
// before it, so the log stays valid for recovery. When SQLite recovers a log,
// the layer looks at it first (LogCheck.h), under the locks SQLite holds for
// the recovery, and refuses it when recovery would drop committed work.
//
// A read of the file below that fails is an I/O error, never damage: the
// layer decides nothing from it and notes the system's reason
// (TakeFileFailure).
//
// A frame of the live log that SQLite reads (a committed one, for a reader
// or a checkpoint) and that fails its checksum, or whose read fails again
// when tried once more at once, marks the service file for every session of
// the process (MarkOfSession): every checkpoint would stop at it, and every
// later commit would lie behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "qordbcli/engine/Turns.h"

struct sqlite3;
struct sqlite3_file;

namespace qordb {

inline constexpr int kPageReserve = 8;

// The layer's name for sqlite3_open_v2, registered on first use. It is not
// the process's default: other SQLite connections never write checksums, so
// what they change in a service file is noticed.
const char* PageVfsName();

// Keeps a connection's part in the turns (Turns.h) from now on, before the
// connection has read anything: the count of commits in the header of the
// log index it maps, and the call whenever it lets go of the write lock.
void AttachLogTurn(sqlite3* db, LogTurn* turn);

// Whether the checksum in a page's last bytes holds for the page.
bool PageIntact(const uint8_t* page, size_t size);
// Writes a page's checksum into its last bytes.
void SealPage(uint8_t* page, size_t size);

// For tests: the n-th read or write (from 1, counted from now over every file
// of the layer) that the layer passes to the file below answers `code`, a
// SQLite result such as SQLITE_IOERR_READ or SQLITE_FULL, without reaching
// it, as a failing disk would. n 0 removes the failure; true when one was
// set and not met yet. The engine's own reads of a service file and its log
// beside SQLite (FileReader, PagesReadFromTheLog) are counted too, and fail
// there as a disk's EIO.
enum class FileIo { Read, Write };
bool FailFileIo(FileIo op, int64_t nth, int code);

// What the engine's reads beside SQLite (FileReader.h) need of a session of
// the layer: the unix layer's files below its database file and below its
// write-ahead log (while SQLite has the log open), and the frames of the log
// that its read transaction reads: none (every page comes from the file),
// those from `from` to `to`, or every committed frame of the log (SQLite
// read the log into memory of its own, and nothing copies frames into the
// file meanwhile). False for a session of another layer.
struct SessionFiles {
    sqlite3_file* db = nullptr;
    sqlite3_file* log = nullptr;
    enum class Frames { None, Range, Committed } frames = Frames::None;
    uint32_t from = 0, to = 0;
};
bool FilesOfSession(sqlite3* session, SessionFiles& files);
// Whether a read beside SQLite is the one a test made fail (FailFileIo).
bool InjectedReadFailure();

// What a session of this process met in the service file's live write-ahead
// log: a frame that failed its checksum (damaged), or one whose read failed
// twice in a row (unreadable), with the layer's words for it. It holds for
// every session of the file (the file, not its name) while the session's log
// holds that frame: the same log (its salts), the frame not past its end nor
// copied into the file. Where the log's index was not mapped when the frame
// was met, it holds until the last session of the file in the process
// closes it. Nothing for a file not marked.
struct LogMark {
    bool damaged = true;
    std::string cause;
};
std::optional<LogMark> MarkOfSession(sqlite3* session);

// Whether the index of the session's log shows a checkpoint that stopped:
// SQLite's count of the frames a checkpoint set out to copy above its count
// of the frames copied. A checkpoint that stopped at a damaged frame leaves
// them so, and so does one that stopped for any other cause (its process
// killed, a write that failed) and the recovery of a log that holds frames,
// until a checkpoint completes. False where the index is not mapped.
bool CheckpointUnfinished(sqlite3* session);
// Whether the session's file was marked by a read, which the index does not
// show, and the one checkpoint that makes it show it is still owed; the
// caller runs it.
bool TakeOwedCheckpoint(sqlite3* session);

// What the layer last found wrong in this thread ("page 7 fails its
// checksum"), cleared by taking it; empty when nothing.
std::string TakePageDamage();
// What the file below last refused in this thread, with the system's reason
// ("cannot be read: Input/output error"; for a log "its write-ahead log
// <file> cannot be read: ..."), cleared by taking it; empty when nothing.
std::string TakeFileFailure();
// Whether the failure noted last in this thread (taken above) was a file
// beside the service file, its log or the log's index, that could not be
// made, or the index that could not be sized (a full disk, no free inode):
// nothing of the service file or its log was at fault. Cleared by taking it.
bool TakeFailureBeside();

// Sets aside what the layer has noted in this thread (the three above) for
// as long as it lives, and puts it back when it goes, dropping whatever was
// noted meanwhile: for work whose failures nobody is told.
class NotesSetAside {
  public:
    NotesSetAside();
    ~NotesSetAside();
    NotesSetAside(const NotesSetAside&) = delete;
    NotesSetAside& operator=(const NotesSetAside&) = delete;

  private:
    std::string damage_, failure_;
    bool besideNotMade_;
};

}  // namespace qordb
