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
// them closes the file.
struct FileMark;
// The file's entry, counting one more session; null when none can be made.
FileMark* HoldFileMark(dev_t device, ino_t inode);
// One session fewer; the last one removes the entry and what it holds.
void LetGoFileMark(FileMark* mark);
// Marks the file damaged (or unreadable) for `cause`; the first mark stays.
void MarkFile(FileMark* mark, bool damaged, const std::string& cause);
// Whether the file is marked, and how.
bool FileMarked(const FileMark* mark, bool& damaged, std::string& cause);

}  // namespace qordb
