// What the page layer (PageVfs.h) keeps of the failures it meets: the reason
// of the last one for the call that met it, the failures tests inject, and
// the damage met in a service's live write-ahead log, kept for every session
// of the file in the process.
#pragma once

#include <sys/types.h>

#include <string>

#include "qordbcli/engine/PageVfs.h"

namespace qordb {

// The result that the next read or write of the layer answers instead of
// reaching the file below, as a test asked (FailFileIo); SQLITE_OK for none.
int Injected(FileIo op);

// Notes what the layer found wrong with a page (TakePageDamage).
void NoteDamage(std::string what);
// Notes a read or write that the file below refused, with the system's
// reason; `what` names the file ("its write-ahead log <file> "; empty for
// the service file).
void NoteFailure(const std::string& what, FileIo op, int error);
// Notes a file the layer could not open or make, `verb` saying which.
void NoteOpenFailure(const std::string& what, const char* verb, int error);
// Notes the failure `rc` of SQLite's unix layer to open, size or map the
// index of the service file `service`'s log.
void NoteIndexFailure(const char* service, int rc, int error);

// A service file while sessions of this process have it open, by its device
// and inode: so a file restored or moved into the service's place is another.
// What a session of it met in the live log stays there until the last of
// them closes the file, or while the log holds what was met (FramePlace).
struct FileMark;
// The file's entry, counting one more session; null when none can be made.
FileMark* HoldFileMark(dev_t device, ino_t inode);
// One session fewer; the last one removes the entry and what it holds,
// unless it holds a mark whose place in the log is known: that one is kept
// for the file's next session, for which it holds only where that session
// finds its frame in the log (a removed file's device and inode may be
// another file's by then).
void LetGoFileMark(FileMark* mark);

// Where in the live log a frame was met: its number, and the two salts of
// the log as its index (-shm) gave them, when the index was mapped. Another
// log of the file has other salts; the log holds the frame while its last
// frame is at or past it and its copied frames are below it.
struct FramePlace {
    uint32_t frame = 0;
    bool salted = false;
    uint32_t salts[2] = {0, 0};
};

// Marks the file damaged (or unreadable) for `cause`, met at `place`; the
// first mark stays. A checkpoint that met it left the log's index showing a
// checkpoint that stopped (`byCheckpoint`); a read leaves no such trace, and
// one checkpoint is owed to leave it (TakeOwedCheckpoint).
void MarkFile(FileMark* mark, bool damaged, const std::string& cause, const FramePlace& place,
              bool byCheckpoint);
// Whether the file is marked, and how.
struct FileMarkSeen {
    bool damaged = true;  // else unreadable
    std::string cause;
    FramePlace place;
    bool kept = false;  // kept while no session had the file open
};
bool FileMarked(const FileMark* mark, FileMarkSeen& seen);
// Removes the mark: the log no longer holds its frame.
void UnmarkFile(FileMark* mark);
// Whether the checkpoint that makes the index show the mark is owed; the
// caller runs it, so it is owed no more.
bool TakeOwedCheckpoint(FileMark* mark);

}  // namespace qordb
