#include "qordbcli/engine/ServiceLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "qordbcli/engine/Guard.h"
#include "qordbcli/engine/Report.h"
#include "qordbcli/engine/Sql.h"
#include "qordbcli/engine/Storage.h"

namespace qordb {
namespace {

constexpr auto kRetry = std::chrono::milliseconds(5);
constexpr off_t kServiceByte = 0;  // who has the service open
constexpr off_t kTurnByte = 1;     // who waits for its write lock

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

// The lock file open for reading and writing, made when missing with the
// service file's permission bits (open's mode is narrowed by the umask) and,
// where this account may give them, its owner and group. -1 (errno) when it
// cannot be.
int OpenForWriting(const std::string& lockPath, const std::string& servicePath) {
    for (;;) {
        int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 || errno != ENOENT) {
            return fd;
        }
        struct stat service {};
        if (::stat(servicePath.c_str(), &service) != 0) {
            return -1;
        }
        const mode_t mode = service.st_mode & 0666;
        fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;  // another program made it meanwhile
            }
            return -1;
        }
        GiveOwnerAndMode(fd, service, mode);
        return fd;
    }
}

// A lock file this account may not write: removed when nobody holds it (seen
// through a descriptor for reading), which is returned open, so that the
// caller can see that nobody locked it before it was removed. 10024 while
// somebody holds it; -1 when it cannot be read or removed.
int RemoveUnheld(const std::string& lockPath) {
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return -1;
    }
    if (HeldByOthers(fd, F_WRLCK, kServiceByte, true)) {
        ::close(fd);
        Fail(kLockActive);
    }
    if (::unlink(lockPath.c_str()) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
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
    // The last holder, the only one that gets the write lock, removes the file.
    if (!readOnly_ && SetLock(fd_, F_WRLCK)) {
        ::unlink(path_.c_str());
    }
    ::close(fd_);  // the locks go with the descriptor
    fd_ = -1;
    marked_ = false;
}

ServiceLock ServiceLock::Shared(const std::string& servicePath) {
    ServiceLock lock;
    lock.path_ = LockFilePath(servicePath);
    const auto deadline = std::chrono::steady_clock::now() + kBusyTime;
    for (;;) {
        lock.fd_ = OpenForWriting(lock.path_, servicePath);
        lock.readOnly_ = lock.fd_ < 0;
        if (lock.fd_ < 0) {
            const int error = errno;
            lock.fd_ = ::open(lock.path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (lock.fd_ < 0) {
                if (Denied(error) && !FolderWritable(servicePath)) {
                    return lock;  // only read: SQLite writes nothing there either
                }
                FailUnlockable(lock.path_, error);
            }
        }
        if (SetLock(lock.fd_, F_RDLCK)) {
            if (StillNamed(lock.fd_, lock.path_)) {
                return lock;
            }
        } else if (!Conflict()) {
            FailUnlockable(lock.path_, errno);
        } else if (std::chrono::steady_clock::now() >= deadline) {
            Report(servicePath + ": the service stayed held by a drop, restore or upgrade for " +
                   std::to_string(kBusyTime.count() / 1000) + " s");
            Fail(kTimeout);
        } else {
            std::this_thread::sleep_for(kRetry);
        }
        ::close(lock.fd_);
        lock.fd_ = -1;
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
        lock.fd_ = OpenForWriting(lock.path_, servicePath);
        if (lock.fd_ < 0) {
            const int error = errno;
            if (replaced.fd >= 0 || !Denied(error) ||
                (replaced.fd = RemoveUnheld(lock.path_)) < 0) {
                FailUnlockable(lock.path_, error);
            }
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
        if (!StillNamed(lock.fd_, lock.path_)) {
            ::close(lock.fd_);
            lock.fd_ = -1;
            continue;
        }
        // Whoever locked the old file before it went holds the service.
        if (replaced.fd >= 0 && HeldByOthers(replaced.fd, F_WRLCK, kServiceByte, true)) {
            Fail(kLockActive);
        }
        return lock;
    }
}

void ServiceLock::Raise(const std::string& servicePath) {
    if (fd_ < 0) {
        *this = Exclusive(servicePath);
        return;
    }
    if (readOnly_) {
        FailUnlockable(path_, EACCES);  // another account's file, open for reading only
    }
    // A conversion that fails keeps the read lock.
    if (!SetLock(fd_, F_WRLCK)) {
        if (!Conflict()) {
            FailUnlockable(path_, errno);
        }
        Fail(kLockActive);
    }
}

bool ServiceLock::TryRaise() {
    return fd_ >= 0 && !readOnly_ && SetLock(fd_, F_WRLCK);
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
