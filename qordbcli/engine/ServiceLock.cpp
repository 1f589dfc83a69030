#include "qordbcli/engine/ServiceLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>
#include <thread>
#include <utility>

#include "qordbcli/engine/FileMount.h"
#include "qordbcli/engine/Guard.h"
#include "qordbcli/engine/PageVfs.h"
#include "qordbcli/engine/Report.h"
#include "qordbcli/engine/Sql.h"
#include "qordbcli/engine/Storage.h"
#include "qordbcli/engine/Text.h"

namespace qordb {
namespace {

constexpr auto kRetry = std::chrono::milliseconds(5);
constexpr off_t kServiceByte = 0;    // who has the service open
constexpr off_t kTurnByte = 1;       // who waits for its write lock
constexpr off_t kReplacingByte = 2;  // a lock file being replaced

std::string LockFilePath(const std::string& servicePath) {
    return servicePath + "-lock";
}

struct flock Byte(short type, off_t byte) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = byte;
    l.l_len = 1;
    return l;
}

bool SetLock(int fd, short type, off_t byte = kServiceByte) {
    struct flock l = Byte(type, byte);
    return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

// Whether another open file description holds a lock on the byte that a lock
// of `type` would meet; `whenUnknown` when that cannot be told.
bool HeldByOthers(int fd, short type, off_t byte, bool whenUnknown) {
    struct flock l = Byte(type, byte);
    if (::fcntl(fd, F_OFD_GETLK, &l) != 0) {
        return whenUnknown;
    }
    return l.l_type != F_UNLCK;
}

bool Conflict() {
    return errno == EAGAIN || errno == EACCES;
}

bool Denied(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// Whether the path still names the file open on fd.
bool StillNamed(int fd, const std::string& path) {
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

[[noreturn]] void FailUnlockable(const std::string& lockPath, int error) {
    Report(lockPath + ": cannot be locked: " + std::strerror(error));
    Fail(kServerError);
}

// The service file went while its lock was being taken (a drop moved it).
[[noreturn]] void FailGone(const std::string& servicePath) {
    Report("no service: its file " + servicePath + " does not exist");
    Fail(kNoService);
}

void RequireService(const std::string& servicePath) {
    struct stat st {};
    if (::stat(servicePath.c_str(), &st) != 0 && errno == ENOENT) {
        FailGone(servicePath);
    }
}

// The lock file, open for reading and writing, or where this account may not
// write it for reading (readOnly). A missing one is made (MakeFileBeside:
// the service file's bits, owner and group) when `make`; -1 with errno when
// it cannot be opened: ENOENT when it is missing and not made.
int OpenLockFile(const std::string& lockPath, const std::string& servicePath, bool make,
                 bool& readOnly) {
    for (;;) {
        readOnly = false;
        int fd = PlainOpen(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            return fd;
        }
        int error = errno;
        if (Denied(error)) {
            fd = PlainOpen(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            readOnly = fd >= 0;
            if (fd >= 0 || errno != ENOENT) {
                return fd;
            }
            continue;  // removed meanwhile
        }
        if (error != ENOENT) {
            return -1;
        }
        RequireService(servicePath);
        error = make ? MakeFileBeside(servicePath, lockPath, 0666) : ENOENT;
        if (error != 0 && error != EEXIST) {
            errno = error;
            return -1;
        }
    }
}

// SQLite's locks on a database file (its unix layer): the pending byte, the
// reserved byte and the shared range, 512 bytes from 0x40000000.
constexpr int64_t kSqliteLocksFirst = 0x40000000, kSqliteLocksLast = kSqliteLocksFirst + 511;

// Whether a program of another process has the service file open: holds one
// of SQLite's locks on it, whether or not it holds the lock file (a session
// that joined the service while there was none, a host program's own SQLite
// connection). A lock of any kind there conflicts with the write lock that
// F_GETLK would ask about. Read from the kernel's table of locks, by the
// file's device and inode: the engine opens no descriptor of the service
// file of its own to ask (FileReader.h). This process's own locks are left
// out, as F_GETLK leaves them out (a restore through the caller's own
// session). The table leaves out the locks of processes this pid namespace
// cannot name (a holder outside the container that asks): such a holder is
// seen through the lock file alone.
// The process that holds one (-1 for a lock of an open file description),
// or 0.
pid_t SqliteLockHolder(const std::string& servicePath) {
    struct stat st {};
    std::ifstream table("/proc/locks");
    if (::stat(servicePath.c_str(), &st) != 0 || !table) {
        return 0;  // no file, or no table to tell: the lock file alone decides
    }
    const std::optional<MountLine> mount = MountOf(servicePath);
    const pid_t self = ::getpid();
    for (std::string line; std::getline(table, line);) {
        // "1: POSIX  ADVISORY  READ 1234 fe:01:5678 1073741826 1073742335"; a
        // waiter's line has "->" after the number and holds nothing.
        std::istringstream in(line);
        in.imbue(std::locale::classic());
        std::string number, kind, advisory, type, holder, where, first, last;
        int64_t pid = 0, from = 0, to = 0;
        if (!(in >> number >> kind >> advisory >> type >> holder >> where >> first >> last) ||
            (kind != "POSIX" && kind != "OFDLCK") || !ParseInt(holder, pid) ||
            (kind == "POSIX" && pid == self) || !LockNamesFile(where, st, mount) ||
            !ParseInt(first, from) || (last != "EOF" && !ParseInt(last, to))) {
            continue;
        }
        if (from <= kSqliteLocksLast && (last == "EOF" || to >= kSqliteLocksFirst)) {
            return kind == "POSIX" ? static_cast<pid_t>(pid) : -1;
        }
    }
    return 0;
}

// Refuses a drop, restore or upgrade (10024) while another process holds
// SQLite's lock on the service file, saying which.
void RequireNoSqliteLock(const std::string& servicePath) {
    if (const pid_t holder = SqliteLockHolder(servicePath)) {
        Report(servicePath + ": the service is open in " +
               (holder > 0 ? "process " + std::to_string(holder) : std::string("another process")) +
               ", which holds SQLite's lock on the file");
        Fail(kLockActive);
    }
}

// Whether another account is replacing the lock file open on fd: a lock
// taken on it does not count meanwhile.
bool BeingReplaced(int fd) {
    return HeldByOthers(fd, F_WRLCK, kReplacingByte, true);
}

// A lock file this account may not write, seen through `fd` (open for
// reading): removed when nobody holds it. While it looks, it marks the file
// as being replaced, and a session that locks the file lets go again while
// the mark is there, so none can hold the file once it is gone unless it
// held it before the look, which then finds it held. Of two that would
// replace it at once, one leaves it to the other (as held), so neither
// removes the file the other made in its place.
enum class Removal { Removed, Held, Failed };
Removal RemoveIfUnheld(int fd, const std::string& lockPath) {
    if (!SetLock(fd, F_RDLCK, kReplacingByte)) {
        return Removal::Failed;
    }
    Removal done = Removal::Held;
    if (!BeingReplaced(fd) && !HeldByOthers(fd, F_WRLCK, kServiceByte, true)) {
        // One that went meanwhile counts as removed.
        done = !StillNamed(fd, lockPath) || ::unlink(lockPath.c_str()) == 0 ? Removal::Removed
                                                                            : Removal::Failed;
    }
    if (done != Removal::Removed) {
        const int error = errno;
        SetLock(fd, F_UNLCK, kReplacingByte);
        errno = error;
    }
    return done;
}

}  // namespace

ServiceLock::~ServiceLock() {
    Release();
}

ServiceLock::ServiceLock(ServiceLock&& other) noexcept
    : fd_(other.fd_),
      readOnly_(other.readOnly_),
      marked_(other.marked_),
      path_(std::move(other.path_)) {
    other.fd_ = -1;
}

ServiceLock& ServiceLock::operator=(ServiceLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        readOnly_ = other.readOnly_;
        marked_ = other.marked_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

void ServiceLock::Release() {
    if (fd_ < 0) {
        return;
    }
    // The last holder, the only one that gets the write lock, removes the
    // file, if the name still stands for it.
    if (!readOnly_ && SetLock(fd_, F_WRLCK) && StillNamed(fd_, path_)) {
        ::unlink(path_.c_str());
    }
    ::close(fd_);  // the locks go with the descriptor
    fd_ = -1;
    marked_ = false;
}

ServiceLock ServiceLock::Shared(const std::string& servicePath) {
    return *Take(servicePath, true);
}

std::optional<ServiceLock> ServiceLock::SharedUnlessHeld(const std::string& servicePath) {
    return Take(servicePath, false);
}

std::optional<ServiceLock> ServiceLock::Take(const std::string& servicePath, bool wait) {
    ServiceLock lock;
    lock.path_ = LockFilePath(servicePath);
    // An account that may not write the service makes nothing beside it.
    const bool writer = MayWrite(servicePath), folder = FolderWritable(servicePath);
    const auto deadline = std::chrono::steady_clock::now() + kBusyTime;
    for (;;) {
        lock.fd_ = OpenLockFile(lock.path_, servicePath, writer, lock.readOnly_);
        if (lock.fd_ < 0) {
            const int error = errno;
            if (!folder && (Denied(error) || error == ENOENT)) {
                return lock;  // only read: SQLite writes nothing there either
            }
            if (error == ENOENT && !writer) {
                return lock;  // only read, as in such a folder
            }
            FailUnlockable(lock.path_, error);
        }
        if (lock.readOnly_ && writer && folder) {
            // Another account's lock file, which it may be left holding:
            // replaced when nobody holds it, as a drop replaces it.
            if (RemoveIfUnheld(lock.fd_, lock.path_) == Removal::Removed) {
                ::close(lock.fd_);
                lock.fd_ = -1;
                continue;
            }
        }
        const bool locked = SetLock(lock.fd_, F_RDLCK);
        if (!locked && !Conflict()) {
            FailUnlockable(lock.path_, errno);
        }
        const bool busy = !locked || BeingReplaced(lock.fd_);
        if (!busy && StillNamed(lock.fd_, lock.path_)) {
            RequireService(servicePath);
            return lock;
        }
        ::close(lock.fd_);
        lock.fd_ = -1;
        if (busy && !wait) {
            return std::nullopt;
        } else if (busy && std::chrono::steady_clock::now() >= deadline) {
            Report(servicePath + ": the service stayed held by a drop, restore or upgrade for " +
                   std::to_string(kBusyTime.count() / 1000) + " s");
            Fail(kTimeout);
        } else if (busy) {
            std::this_thread::sleep_for(kRetry);
        }
    }
}

ServiceLock ServiceLock::Exclusive(const std::string& servicePath) {
    ServiceLock lock;
    lock.path_ = LockFilePath(servicePath);
    // A lock file replaced, open for reading until the new one is held.
    struct Replaced {
        int fd = -1;
        ~Replaced() {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    } replaced;
    for (;;) {
        lock.fd_ = OpenLockFile(lock.path_, servicePath, true, lock.readOnly_);
        if (lock.fd_ < 0) {
            FailUnlockable(lock.path_, errno);
        }
        if (lock.readOnly_) {
            // Another account's lock file: replaced when nobody holds it.
            const int fd = std::exchange(lock.fd_, -1);
            if (replaced.fd >= 0) {
                ::close(fd);
                FailUnlockable(lock.path_, EACCES);
            }
            const Removal removal = RemoveIfUnheld(fd, lock.path_);
            if (removal != Removal::Removed) {
                const int error = errno;
                ::close(fd);
                if (removal == Removal::Held) {
                    Fail(kLockActive);
                }
                FailUnlockable(lock.path_, error);
            }
            replaced.fd = fd;
            continue;
        }
        if (!SetLock(lock.fd_, F_WRLCK)) {
            const int error = errno;
            ::close(lock.fd_);
            lock.fd_ = -1;
            if (!Conflict()) {
                FailUnlockable(lock.path_, error);
            }
            Fail(kLockActive);
        }
        if (BeingReplaced(lock.fd_)) {
            // By a session that is about to hold the service; the file is
            // its to remove.
            ::close(std::exchange(lock.fd_, -1));
            Fail(kLockActive);
        }
        if (!StillNamed(lock.fd_, lock.path_)) {
            ::close(lock.fd_);
            lock.fd_ = -1;
            continue;
        }
        // Whoever locked the old file before it went holds the service.
        if (replaced.fd >= 0 && HeldByOthers(replaced.fd, F_WRLCK, kServiceByte, true)) {
            Fail(kLockActive);
        }
        // The service may have gone (dropped) before it was held; held, it
        // stays, but another process may still have it open without the
        // lock file.
        RequireService(servicePath);
        RequireNoSqliteLock(servicePath);
        return lock;
    }
}

void ServiceLock::Raise(const std::string& servicePath) {
    if (fd_ < 0) {
        *this = Exclusive(servicePath);
        return;
    }
    if (readOnly_) {
        // Another account's file, open for reading only.
        if (HeldByOthers(fd_, F_WRLCK, kServiceByte, true)) {
            Fail(kLockActive);
        }
        FailUnlockable(path_, EACCES);
    }
    // A conversion that fails keeps the read lock.
    if (!SetLock(fd_, F_WRLCK)) {
        if (!Conflict()) {
            FailUnlockable(path_, errno);
        }
        Fail(kLockActive);
    }
    try {
        RequireNoSqliteLock(servicePath);
    } catch (const Failure&) {
        Lower();
        throw;
    }
}

bool ServiceLock::TryRaise(const std::string& servicePath) {
    if (fd_ < 0 || readOnly_ || !SetLock(fd_, F_WRLCK)) {
        return false;
    }
    try {
        if (SqliteLockHolder(servicePath) == 0) {
            return true;
        }
    } catch (...) {
        Lower();  // not known: as held
        throw;
    }
    Lower();
    return false;
}

void ServiceLock::Lower() {
    if (fd_ >= 0) {
        SetLock(fd_, F_RDLCK);
    }
}

bool ServiceLock::OthersWaiting() const {
    return fd_ >= 0 && HeldByOthers(fd_, F_WRLCK, kTurnByte, false);
}

void ServiceLock::MarkWaiting(bool on) {
    if (fd_ >= 0 && marked_ != on && SetLock(fd_, on ? F_RDLCK : F_UNLCK, kTurnByte)) {
        marked_ = on;
    }
}

}  // namespace qordb
