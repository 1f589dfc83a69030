#include "qordbcli/engine/PageFaults.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace qordb {
namespace {

thread_local std::string lastDamage;
thread_local std::string lastFailure;  // a read or write the file below refused
// Whether the failure noted last was a file beside the service file that
// could not be made, or the log's index not sized.
thread_local bool besideNotMade = false;

// A failure of the file below, injected for tests (FailFileIo): the
// countdown of reads or writes to the one that fails, and its result.
struct IoFault {
    FileIo op = FileIo::Read;
    int64_t left = 0;
    int code = SQLITE_OK;
};
IoFault ioFault;

}  // namespace

struct FileMark {
    int sessions = 0;
    std::atomic<bool> marked{false};
    bool damaged = false;  // else unreadable
    std::string cause;
    FramePlace place;
    bool owed = false;  // the checkpoint that makes the index show it
    bool kept = false;  // held on while no session had the file open
};

namespace {

// The files that sessions of this process have open. Kept for the life of
// the process: sessions may close while it ends.
struct Marks {
    std::mutex lock;
    std::map<std::pair<dev_t, ino_t>, FileMark> files;
};
Marks& AllMarks() {
    static auto* marks = new Marks;
    return *marks;
}

}  // namespace

int Injected(FileIo op) {
    if (ioFault.left > 0 && ioFault.op == op && --ioFault.left == 0) {
        return ioFault.code;
    }
    return SQLITE_OK;
}

void NoteDamage(std::string what) {
    lastDamage = std::move(what);
}

void NoteFailure(const std::string& what, FileIo op, int error) {
    besideNotMade = false;
    lastFailure = what + (op == FileIo::Read ? "cannot be read: " : "cannot be written: ") +
                  std::strerror(error ? error : EIO);
}

void NoteOpenFailure(const std::string& what, const char* verb, int error) {
    // A file that cannot be made or sized (no space, no free inode) says
    // nothing of what the service's files hold.
    besideNotMade = std::strcmp(verb, "made") == 0 || std::strcmp(verb, "sized") == 0;
    lastFailure = what + "cannot be " + verb + ": " + std::strerror(error ? error : EIO);
}

void NoteIndexFailure(const char* service, int rc, int error) {
    const bool opening = (rc & 0xff) == SQLITE_CANTOPEN || rc == SQLITE_IOERR_SHMOPEN;
    NoteOpenFailure("its index file " + std::string(service) + "-shm ",
                    opening                      ? "opened"
                    : rc == SQLITE_IOERR_SHMSIZE ? "sized"
                                                 : "mapped",
                    error);
}

FileMark* HoldFileMark(dev_t device, ino_t inode) {
    try {
        Marks& marks = AllMarks();
        std::lock_guard<std::mutex> guard(marks.lock);
        FileMark& mark = marks.files[{device, inode}];
        ++mark.sessions;
        return &mark;
    } catch (...) {
        return nullptr;  // the file's sessions are then told nothing it met
    }
}

void LetGoFileMark(FileMark* mark) {
    Marks& marks = AllMarks();
    std::lock_guard<std::mutex> guard(marks.lock);
    // A mark whose frame can be looked for in the log stays for the next
    // session of the file, which looks (MarkOfSession).
    if (--mark->sessions > 0) {
        return;
    }
    mark->kept = mark->marked && mark->place.salted;
    if (!mark->kept) {
        std::erase_if(marks.files, [mark](const auto& entry) { return &entry.second == mark; });
    }
}

void MarkFile(FileMark* mark, bool damaged, const std::string& cause, const FramePlace& place,
              bool byCheckpoint) {
    Marks& marks = AllMarks();
    std::lock_guard<std::mutex> guard(marks.lock);
    if (!mark->marked) {
        try {
            mark->cause = cause;
        } catch (...) {
            // Marked all the same, without its cause.
        }
        mark->damaged = damaged;
        mark->place = place;
        mark->owed = true;
        mark->marked = true;
    }
    mark->owed = mark->owed && !byCheckpoint;
}

bool FileMarked(const FileMark* mark, FileMarkSeen& seen) {
    if (!mark->marked) {
        return false;
    }
    Marks& marks = AllMarks();
    std::lock_guard<std::mutex> guard(marks.lock);
    if (!mark->marked) {
        return false;
    }
    seen.damaged = mark->damaged;
    seen.cause = mark->cause;
    seen.place = mark->place;
    seen.kept = mark->kept;
    return true;
}

void UnmarkFile(FileMark* mark) {
    Marks& marks = AllMarks();
    std::lock_guard<std::mutex> guard(marks.lock);
    mark->marked = false;
    mark->cause.clear();
    mark->place = FramePlace{};
    mark->owed = false;
    mark->kept = false;
}

bool TakeOwedCheckpoint(FileMark* mark) {
    Marks& marks = AllMarks();
    std::lock_guard<std::mutex> guard(marks.lock);
    return mark->marked && std::exchange(mark->owed, false);
}

bool InjectedReadFailure() {
    return Injected(FileIo::Read) != SQLITE_OK;
}

bool FailFileIo(FileIo op, int64_t nth, int code) {
    const bool pending = ioFault.left > 0;
    ioFault = IoFault{op, nth < 0 ? 0 : nth, code};
    return pending;
}

std::string TakePageDamage() {
    std::string taken;
    taken.swap(lastDamage);
    return taken;
}

std::string TakeFileFailure() {
    std::string taken;
    taken.swap(lastFailure);
    return taken;
}

bool TakeFailureBeside() {
    return std::exchange(besideNotMade, false);
}

NotesSetAside::NotesSetAside()
    : damage_(TakePageDamage()), failure_(TakeFileFailure()), besideNotMade_(TakeFailureBeside()) {}

NotesSetAside::~NotesSetAside() {
    lastDamage.swap(damage_);
    lastFailure.swap(failure_);
    besideNotMade = besideNotMade_;
}

}  // namespace qordb
