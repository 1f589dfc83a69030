/*
 * Puts a failing disk under SQLite's "unix" VFS by swapping its read, pread64, write and pwrite64
 * entries for wrappers that consult one file-scope Faults record. The constructor resets that
 * record and installs the wrappers, keeping the calls they replace. FailWrites and FailReads arm
 * the record. Each wrapper then either sets errno and returns -1 or forwards to the kept call. The
 * destructor puts the kept calls back, and since every instance shares the one record, one set of
 * faults is live at a time.
 */
#include "DiskFaults.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace qordbtest {
namespace {

using ReadAt = ssize_t (*)(int, void*, size_t, off_t);
using WriteAt = ssize_t (*)(int, const void*, size_t, off_t);
using ReadOn = ssize_t (*)(int, void*, size_t);
using WriteOn = ssize_t (*)(int, const void*, size_t);

// What fails, and the calls SQLite made before (one set of faults at a time).
struct Faults {
    std::string writeSuffix;
    int writeError = 0;
    std::string readPath;
    int64_t readFrom = 0, readTo = 0;
    int readError = 0, readTimes = 0;
    // Counts every refused read and write together; Failed reports it.
    int failed = 0;
    // The calls the wrappers forward to; null when the layer has no such call, and then Restore
    // leaves that entry alone.
    sqlite3_syscall_ptr read = nullptr, pread64 = nullptr, write = nullptr, pwrite64 = nullptr;
} faults;

sqlite3_vfs* Unix() {
    return sqlite3_vfs_find("unix");
}

std::string PathOf(int fd) {
    // readlink writes no terminator, so the path is built from the returned length; a failed
    // readlink yields an empty path.
    char path[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

bool WriteFails(int fd) {
    // The descriptor's path is looked up only when write faults are armed, so unarmed writes skip
    // the readlink.
    const std::string path = faults.writeError ? PathOf(fd) : std::string();
    if (!faults.writeError || !path.ends_with(faults.writeSuffix)) {
        return false;
    }
    ++faults.failed;
    errno = faults.writeError;
    return true;
}

bool ReadFails(int fd, int64_t offset, size_t n) {
    // Refuses only when the byte range [offset, offset+n) overlaps [readFrom, readTo): with
    // 4096..8192, a 4096-byte read at 0 passes, while 2 bytes at 4095 fail.
    if (!faults.readError || faults.readTimes == 0 || offset >= faults.readTo ||
        offset + static_cast<int64_t>(n) <= faults.readFrom || PathOf(fd) != faults.readPath) {
        return false;
    }
    // A negative count never reaches zero, so -1 fails every matching read; times 2 fails two
    // reads, then the zero check above lets reads through.
    faults.readTimes -= faults.readTimes > 0;
    ++faults.failed;
    errno = faults.readError;
    return true;
}

ssize_t Pread64(int fd, void* into, size_t n, off_t offset) {
    return ReadFails(fd, offset, n) ? -1
                                    : reinterpret_cast<ReadAt>(faults.pread64)(fd, into, n, offset);
}

ssize_t Read(int fd, void* into, size_t n) {
    // A plain read carries no offset, so the descriptor's current position from lseek serves as
    // one.
    return ReadFails(fd, lseek(fd, 0, SEEK_CUR), n)
               ? -1
               : reinterpret_cast<ReadOn>(faults.read)(fd, into, n);
}

ssize_t Pwrite64(int fd, const void* from, size_t n, off_t offset) {
    return WriteFails(fd) ? -1 : reinterpret_cast<WriteAt>(faults.pwrite64)(fd, from, n, offset);
}

ssize_t Write(int fd, const void* from, size_t n) {
    return WriteFails(fd) ? -1 : reinterpret_cast<WriteOn>(faults.write)(fd, from, n);
}

// Puts `replacement` in the place of the system call `name`, keeping the
// call it replaces in `kept`; a call the layer does not use stays unused.
void Replace(const char* name, sqlite3_syscall_ptr& kept, sqlite3_syscall_ptr replacement) {
    sqlite3_vfs* unix = Unix();
    // A null kept call means the layer lacks it; it is then neither replaced nor later restored.
    kept = unix->xGetSystemCall(unix, name);
    if (kept && unix->xSetSystemCall(unix, name, replacement) != SQLITE_OK) {
        throw std::runtime_error(std::string("cannot replace the system call ") + name);
    }
}

void Restore(const char* name, sqlite3_syscall_ptr kept) {
    if (kept) {
        Unix()->xSetSystemCall(Unix(), name, kept);
    }
}

}  // namespace

DiskFaults::DiskFaults() {
    // Cleared first, so no armed fault or count from an earlier instance carries over.
    faults = Faults{};
    Replace("read", faults.read, reinterpret_cast<sqlite3_syscall_ptr>(Read));
    Replace("pread64", faults.pread64, reinterpret_cast<sqlite3_syscall_ptr>(Pread64));
    Replace("write", faults.write, reinterpret_cast<sqlite3_syscall_ptr>(Write));
    Replace("pwrite64", faults.pwrite64, reinterpret_cast<sqlite3_syscall_ptr>(Pwrite64));
}

DiskFaults::~DiskFaults() {
    Restore("read", faults.read);
    Restore("pread64", faults.pread64);
    Restore("write", faults.write);
    Restore("pwrite64", faults.pwrite64);
    // Only the arming is cleared; the failed count stays as it was.
    faults.writeError = faults.readError = 0;
}

void DiskFaults::FailWrites(const std::string& suffix, int error) {
    faults.writeSuffix = suffix;
    faults.writeError = error;
}

void DiskFaults::FailReads(const std::string& path, int64_t from, int64_t to, int error,
                           int times) {
    faults.readPath = path;
    faults.readFrom = from;
    faults.readTo = to;
    faults.readError = error;
    faults.readTimes = times;
}

int DiskFaults::Failed() const {
    return faults.failed;
}

}  // namespace qordbtest
