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

namespace qordb {
namespace {

constexpr auto kRetry = std::chrono::milliseconds(5);

std::string LockFilePath(const std::string& servicePath) {
    return servicePath + "-lock";
}

// A lock over the whole file, however long it grows.
struct flock WholeFile(short type) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    return l;
}

bool SetLock(int fd, short type) {
    struct flock l = WholeFile(type);
    return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

bool Conflict() {
    return errno == EAGAIN || errno == EACCES;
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

}  // namespace

ServiceLock::~ServiceLock() {
    Release();
}

ServiceLock::ServiceLock(ServiceLock&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

ServiceLock& ServiceLock::operator=(ServiceLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = other.fd_;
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
    if (SetLock(fd_, F_WRLCK)) {
        ::unlink(path_.c_str());
    }
    ::close(fd_);  // the lock goes with the descriptor
    fd_ = -1;
}

ServiceLock ServiceLock::Shared(const std::string& servicePath) {
    ServiceLock lock;
    lock.path_ = LockFilePath(servicePath);
    const auto deadline = std::chrono::steady_clock::now() + kBusyTime;
    for (;;) {
        lock.fd_ = ::open(lock.path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock.fd_ < 0) {
            lock.fd_ = ::open(lock.path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        }
        if (lock.fd_ < 0) {
            return lock;  // a folder nobody may change
        }
        if (SetLock(lock.fd_, F_RDLCK)) {
            if (StillNamed(lock.fd_, lock.path_)) {
                return lock;
            }
        } else if (!Conflict()) {
            FailUnlockable(lock.path_, errno);
        } else if (std::chrono::steady_clock::now() >= deadline) {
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
    for (;;) {
        lock.fd_ = ::open(lock.path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock.fd_ < 0) {
            FailUnlockable(lock.path_, errno);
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
        if (StillNamed(lock.fd_, lock.path_)) {
            return lock;
        }
        ::close(lock.fd_);
        lock.fd_ = -1;
    }
}

bool ServiceLock::InUse(const std::string& servicePath) {
    const int fd = ::open(LockFilePath(servicePath).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;  // nobody holds one where one could be made
    }
    struct flock l = WholeFile(F_WRLCK);
    const bool used = ::fcntl(fd, F_OFD_GETLK, &l) != 0 || l.l_type != F_UNLCK;
    ::close(fd);
    return used;
}

void ServiceLock::Raise(const std::string& servicePath) {
    if (fd_ < 0) {
        *this = Exclusive(servicePath);
        return;
    }
    // A conversion that fails keeps the read lock.
    if (!SetLock(fd_, F_WRLCK)) {
        if (!Conflict()) {
            FailUnlockable(path_, errno);
        }
        Fail(kLockActive);
    }
}

void ServiceLock::Lower() {
    if (fd_ >= 0) {
        SetLock(fd_, F_RDLCK);
    }
}

}  // namespace qordb
