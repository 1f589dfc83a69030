/*
 * Carries out file operations over POSIX calls but reports results in the form the rest of the
 * program expects: attribute bits, FILETIME stamps counted from 1601, share modes and
 * dispositions, false or -1 with errno set on failure. Almost every public operation first asks
 * the process-wide test hook (Injected), which can make it fail with a chosen errno before
 * anything touches the disk; ScopedFsFailure installs a hook and puts the previous one back when
 * it ends. Copies and moves across file systems both go through CopyOpenFile, which moves bytes
 * with the ReadFileAt and WriteFileAt loops. Directory listing goes through FindEntries, which
 * matches names with MatchFilePattern and describes each entry with StatEntry.
 */
#include "Platform/FileSys.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include "Platform/AsciiText.h"

namespace platform {

namespace {

// A function-local static, so the hook exists before its first use from any operation and is
// shared by all of them.
FsFailureHook& Hook() {
    static FsFailureHook hook;
    return hook;
}

// True (with errno set) when the test hook makes `op` fail.
bool Injected(FsOp op, std::string_view path) {
    // An empty hook injects nothing; otherwise its result is the errno to fail with, and 0 lets
    // the operation go ahead.
    if (!Hook())
        return false;
    int err = Hook()(op, path);
    if (err == 0)
        return false;
    errno = err;
    return true;
}

// Seconds and nanoseconds since 1970 as a FILETIME; 0 before 1601, the
// largest value for stamps beyond what a FILETIME holds.
FileTime ToFileTime(int64_t seconds, uint32_t nanoseconds) {
    // kPerSecond counts 100 ns ticks in a second. kAfter1970 is one second short of the largest
    // count, which leaves room for up to 9,999,999 ticks of nanoseconds without overflowing 64
    // bits.
    constexpr uint64_t kPerSecond = 10000000;
    constexpr uint64_t kBefore1970 = kFileTimeUnixEpoch / kPerSecond;
    constexpr uint64_t kAfter1970 = (UINT64_MAX - kFileTimeUnixEpoch) / kPerSecond - 1;
    const uint64_t ticks = nanoseconds / 100u;
    if (seconds < 0) {
        // Negating seconds + 1 and then adding 1 never overflows, even for INT64_MIN. For seconds
        // = -1 and 500,000,000 ns: back = 1, so the stamp is the epoch minus 10,000,000 plus
        // 5,000,000, half a second before 1970.
        const uint64_t back = static_cast<uint64_t>(-(seconds + 1)) + 1;
        return back > kBefore1970 ? 0 : kFileTimeUnixEpoch - back * kPerSecond + ticks;
    }
    const uint64_t ahead = static_cast<uint64_t>(seconds);
    return ahead > kAfter1970 ? UINT64_MAX : kFileTimeUnixEpoch + ahead * kPerSecond + ticks;
}

// Read-only means no write bit for anyone. A link's own mode bits are ignored, so a link is never
// read-only.
bool IsReadOnlyMode(mode_t mode) {
    return !S_ISLNK(mode) && (mode & 0222) == 0;
}

// The last component of a path ("/" for the root itself).
std::string BaseName(std::string_view path) {
    // For "a/b//": end falls on 'b', the slash before it is at 1, and the result is "b". "///"
    // gives "/" and "" gives "".
    size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos)
        return path.empty() ? std::string() : std::string("/");
    size_t slash = path.rfind('/', end);
    size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    return std::string(path.substr(start, end + 1 - start));
}

// Only regular files get the archive bit. A leading dot marks a name hidden, except "." and "..".
uint32_t AttributesOf(mode_t mode, std::string_view name) {
    uint32_t a = 0;
    if (S_ISDIR(mode))
        a |= kAttrDirectory;
    if (S_ISLNK(mode))
        a |= kAttrLink;
    if (S_ISREG(mode))
        a |= kAttrArchive;
    if (IsReadOnlyMode(mode))
        a |= kAttrReadOnly;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..")
        a |= kAttrHidden;
    return a;
}

// The entry `name` relative to `dirFd`, never following a link.
bool StatEntry(int dirFd, const char* path, const std::string& name, FindData& out) {
    // statx is used for the birth time. When the file system does not report one, the modification
    // time stands in. Size is 0 for anything but a regular file.
    struct statx st {};
    if (statx(dirFd, path, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return false;
    out.name = name;
    out.attributes = AttributesOf(st.stx_mode, name);
    out.size = S_ISREG(st.stx_mode) ? st.stx_size : 0;
    const struct statx_timestamp& birth = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    out.created = ToFileTime(birth.tv_sec, birth.tv_nsec);
    out.accessed = ToFileTime(st.stx_atime.tv_sec, st.stx_atime.tv_nsec);
    out.written = ToFileTime(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
    return true;
}

// '*' any run, '?' one character; ASCII case ignored.
bool MatchSimple(std::string_view p, std::string_view n) {
    return MatchWildcard(p, n, true);
}

bool HasWildcard(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

// "dir//" becomes "dir", but a path of slashes alone stays "/", so a pattern such as "/x*" still
// opens the root.
std::string WithoutTrailingSlashes(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return path.empty() ? path : std::string("/");
    return path.substr(0, end + 1);
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// Copies the bytes of an open regular file into a new file; the target is
// removed again when anything fails.
bool CopyOpenFile(int in, const struct stat& st, const std::string& target) {
    // O_EXCL means an existing target is never overwritten. The file starts at 0600 and gets the
    // source's permission bits only after every byte is copied.
    int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
        return false;
    bool ok = true;
    std::unique_ptr<char[]> buffer(new char[65536]);
    uint64_t offset = 0;
    for (;;) {
        size_t got = 0;
        // ReadFileAt only returns short at end of file, so the loop ends on the following read,
        // which returns 0 bytes.
        if (!ReadFileAt(in, buffer.get(), 65536, offset, got)) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        size_t put = 0;
        if (!WriteFileAt(out, buffer.get(), got, offset, put)) {
            ok = false;
            break;
        }
        offset += got;
    }
    if (ok) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ok = fchmod(out, st.st_mode & 07777) == 0 && futimens(out, times) == 0;
    }
    // errno is saved before close so that the cause of an earlier failure survives. A failing
    // close counts as a failure only when everything before it succeeded.
    int err = errno;
    if (close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        // A partial or failed copy is removed; errno is restored afterwards because unlink may
        // change it.
        unlink(target.c_str());
        errno = err;
    }
    return ok;
}

// A move across file systems: copy (a link is made anew), then delete the
// source; when the source cannot be deleted the copy is removed again.
bool CopyThenDelete(const std::string& source, const std::string& target) {
    struct stat st {};
    // lstat lets a link be copied as a link. A directory is refused with EXDEV, the error that led
    // here.
    if (lstat(source.c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EXDEV;
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        // st_size is the length of the link's target, which readlink does not terminate; n decides
        // the final length.
        std::string link(static_cast<size_t>(st.st_size) + 1, '\0');
        ssize_t n = readlink(source.c_str(), link.data(), link.size());
        if (n < 0)
            return false;
        link.resize(static_cast<size_t>(n));
        if (symlink(link.c_str(), target.c_str()) != 0)
            return false;
    } else {
        // O_NOFOLLOW fails if the source became a link after the lstat. O_NONBLOCK keeps the open
        // of a FIFO from waiting. fstat then confirms that a regular file was opened.
        int in = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (in < 0)
            return false;
        bool copied = fstat(in, &st) == 0 && S_ISREG(st.st_mode) && CopyOpenFile(in, st, target);
        int err = errno;
        close(in);
        if (!copied) {
            errno = err;
            return false;
        }
    }
    // When the source cannot be deleted, the copy is removed, so the file is never left in both
    // places.
    if (unlink(source.c_str()) != 0) {
        int err = errno;
        unlink(target.c_str());
        errno = err;
        return false;
    }
    return true;
}

}  // namespace

// The current hook is moved aside and restored by the destructor, so scopes nest and an inner hook
// never outlives its scope.
ScopedFsFailure::ScopedFsFailure(FsFailureHook hook) : previous_(std::move(Hook())) {
    Hook() = std::move(hook);
}

ScopedFsFailure::~ScopedFsFailure() {
    Hook() = std::move(previous_);
}

// ---- open files ------------------------------------------------------------

int CreateFile(const std::string& path, uint32_t access, FileShare share, Disposition disposition) {
    if (Injected(FsOp::Open, path))
        return -1;
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    if (disposition == Disposition::None || (access & (kAccessRead | kAccessWrite)) == 0) {
        errno = EINVAL;
        return -1;
    }
    // Write access without read access opens write-only. CreateNew must create the file;
    // OpenExisting never creates one; every other disposition creates the file when it is missing.
    const bool write = access & kAccessWrite;
    int flags = O_CLOEXEC;
    if (write)
        flags |= (access & kAccessRead) ? O_RDWR : O_WRONLY;
    else
        flags |= O_RDONLY;
    if (disposition == Disposition::CreateNew)
        flags |= O_CREAT | O_EXCL;
    else if (disposition != Disposition::OpenExisting)
        flags |= O_CREAT;
    int fd = open(path.c_str(), flags, 0666);
    if (fd < 0)
        return -1;
    struct stat st {};
    int err = 0;
    // Write access to a file with no write bits is refused with EACCES, even when open itself
    // succeeded. The whole file is then locked without waiting: exclusively for FileShare::None,
    // shared otherwise, and a conflict becomes EBUSY. CreateAlways truncates only once the lock is
    // held, so a file someone else holds is never emptied.
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (write && IsReadOnlyMode(st.st_mode))
        err = EACCES;
    else if (flock(fd, (share == FileShare::None ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
        err = errno == EWOULDBLOCK ? EBUSY : errno;
    else if (disposition == Disposition::CreateAlways && ftruncate(fd, 0) != 0)
        err = errno;
    // The descriptor is closed on every failure after open, and errno keeps the first cause.
    if (err != 0) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

bool CloseFile(int fd) {
    // The descriptor is released even when closing reports an error.
    int err = Injected(FsOp::Close, "") ? errno : 0;
    int rc = close(fd);
    if (err != 0) {
        errno = err;
        return false;
    }
    return rc == 0;
}

bool FileSize(int fd, uint64_t& size) {
    if (Injected(FsOp::Stat, ""))
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

// pread leaves the file position alone and EINTR is retried. End of file returns true with done <
// count, and done counts the bytes read even on failure.
bool ReadFileAt(int fd, void* buffer, size_t count, uint64_t offset, size_t& done) {
    done = 0;
    if (Injected(FsOp::Read, ""))
        return false;
    char* p = static_cast<char*>(buffer);
    while (done < count) {
        ssize_t n = pread(fd, p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadRegularFile(const std::string& path, uint64_t limit, std::string& out) {
    out.clear();
    if (Injected(FsOp::Open, path))
        return false;
    // O_NONBLOCK keeps the open of a FIFO or device from waiting; anything but a regular file is
    // then refused (ENODEV, or EISDIR for a directory).
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > limit) {
        errno = EFBIG;
        return false;
    }
    // The file may grow while it is read: one byte more than the limit tells.
    out.resize(static_cast<size_t>(st.st_size) + 1);
    size_t done = 0;
    for (;;) {
        size_t got = 0;
        // Traced for limit 100: a 10-byte file gets an 11-byte buffer, reads 10 bytes, and stops.
        // If the file grew to 15 bytes, the buffer fills at 11, grows to min(22, 101), and the
        // read stops at 15. Filling limit + 1 bytes fails with EFBIG.
        if (!ReadFileAt(fd, out.data() + done, out.size() - done, done, got))
            return false;
        done += got;
        if (done < out.size())
            break;
        if (done > limit) {
            out.clear();
            errno = EFBIG;
            return false;
        }
        out.resize(std::min<uint64_t>(out.size() * 2, limit + 1));
    }
    out.resize(done);
    return true;
}

bool WriteFileAt(int fd, const void* buffer, size_t count, uint64_t offset, size_t& done) {
    done = 0;
    if (Injected(FsOp::Write, ""))
        return false;
    const char* p = static_cast<const char*>(buffer);
    while (done < count) {
        ssize_t n = pwrite(fd, p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write that returns 0 becomes EIO rather than a loop that never ends.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

namespace {

// The lock belongs to the open file description, not to the process, so closing another descriptor
// of the same file keeps it. The call never waits. A conflict reported as EACCES becomes EAGAIN,
// so callers see one code for it.
bool SetRangeLock(int fd, short type, uint64_t offset, uint64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0)
        return true;
    if (errno == EACCES)
        errno = EAGAIN;
    return false;
}

}  // namespace

bool LockRange(int fd, uint64_t offset, uint64_t length, bool exclusive) {
    if (Injected(FsOp::Lock, ""))
        return false;
    return SetRangeLock(fd, exclusive ? F_WRLCK : F_RDLCK, offset, length);
}

bool UnlockRange(int fd, uint64_t offset, uint64_t length) {
    // Unlocking skips the test hook, so an injected failure never leaves a range locked.
    return SetRangeLock(fd, F_UNLCK, offset, length);
}

// ---- directory entries -----------------------------------------------------

bool MatchFilePattern(std::string_view pattern, std::string_view name) {
    // For "*.*", the fallback pattern "*" also matches "README". For "a.*", the fallback "a"
    // matches the name "a" alone.
    if (MatchSimple(pattern, name))
        return true;
    // A final ".*" also matches names without an extension ("*.*" matches all).
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
        return MatchSimple(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

bool FindEntries(const std::string& pattern, std::vector<FindData>& out, bool followDir) {
    out.clear();
    if (Injected(FsOp::Find, pattern))
        return false;
    // Only the last component may hold wildcards. Without any, the path itself is described,
    // provided it exists.
    size_t slash = pattern.rfind('/');
    std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (!HasWildcard(last)) {
        FindData entry;
        if (pattern.empty() || !StatEntry(AT_FDCWD, pattern.c_str(), BaseName(pattern), entry)) {
            if (pattern.empty())
                errno = ENOENT;
            return false;
        }
        out.push_back(std::move(entry));
        return true;
    }
    std::string dir = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
    dir = WithoutTrailingSlashes(dir);
    // Without followDir, O_NOFOLLOW refuses a directory whose last component is a link.
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followDir ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return false;
    std::unique_ptr<DIR, DirCloser> d(fdopendir(fd));
    // If fdopendir fails, the descriptor is still owned here and must be closed. Once it succeeds,
    // closedir releases it.
    if (!d) {
        int err = errno;
        close(fd);
        errno = err;
        return false;
    }
    // "." and ".." are matched like any other name. An entry that vanishes before statx is
    // skipped, and no match at all fails with ENOENT.
    while (struct dirent* e = readdir(d.get())) {
        if (!MatchFilePattern(last, e->d_name))
            continue;
        FindData entry;
        if (StatEntry(dirfd(d.get()), e->d_name, e->d_name, entry))
            out.push_back(std::move(entry));
    }
    if (out.empty()) {
        errno = ENOENT;
        return false;
    }
    return true;
}

uint32_t GetAttributes(const std::string& path) {
    if (Injected(FsOp::Stat, path))
        return kAttrInvalid;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return kAttrInvalid;
    return AttributesOf(st.st_mode, BaseName(path));
}

bool SetAttributes(const std::string& path, uint32_t attributes) {
    if (Injected(FsOp::SetAttributes, path))
        return false;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return false;
    // Only the read-only bit is applied. For mode 0644, setting read-only gives 0444. Clearing it
    // on 0444 adds only the owner's write bit, giving 0644, and a mode that already has any write
    // bit is left as it is.
    const bool readOnly = attributes & kAttrReadOnly;
    if (S_ISLNK(st.st_mode)) {
        // A link has no read-only state of its own; never change its target.
        if (!readOnly)
            return true;
        errno = EOPNOTSUPP;
        return false;
    }
    mode_t mode = st.st_mode & 07777;
    mode_t wanted = mode;
    if (readOnly)
        wanted = mode & ~static_cast<mode_t>(0222);
    else if ((mode & 0222) == 0)
        wanted = mode | S_IWUSR;
    return wanted == mode || fchmodat(AT_FDCWD, path.c_str(), wanted, 0) == 0;
}

// ---- changes -------------------------------------------------------------------

bool MakeDir(const std::string& path) {
    if (Injected(FsOp::MakeDir, path))
        return false;
    return mkdir(path.c_str(), 0777) == 0;
}

bool MakePrivateDirs(const std::string& dir) {
    // Missing parents are created first, recursively, each with mode 0700. An existing path counts
    // only when it is a directory, and a directory made meanwhile by someone else (EEXIST) is
    // accepted. For "/a/b/", the parent found is "/a", and the recursion stops at the root.
    if (dir.empty())
        return true;
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    size_t slash = dir.find_last_not_of('/');
    slash = slash == std::string::npos ? slash : dir.rfind('/', slash);
    if (slash != std::string::npos && slash > 0 && !MakePrivateDirs(dir.substr(0, slash)))
        return false;
    return mkdir(dir.c_str(), 0700) == 0 ||
           (errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

bool RemoveDir(const std::string& path) {
    if (Injected(FsOp::RemoveDir, path))
        return false;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    // A read-only directory is refused with EACCES, although POSIX itself would only need write
    // permission on its parent.
    if (IsReadOnlyMode(st.st_mode)) {
        errno = EACCES;
        return false;
    }
    return rmdir(path.c_str()) == 0;
}

bool DeleteFile(const std::string& path) {
    if (Injected(FsOp::DeleteFile, path))
        return false;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // As with directories, a read-only file is refused with EACCES, whatever its parent directory
    // allows.
    if (IsReadOnlyMode(st.st_mode)) {
        errno = EACCES;
        return false;
    }
    return unlink(path.c_str()) == 0;
}

bool MoveFile(const std::string& source, const std::string& target) {
    if (Injected(FsOp::MoveFile, source))
        return false;
    // RENAME_NOREPLACE never replaces an existing target. EXDEV leads to a copy; EINVAL or ENOSYS
    // means the file system lacks the flag.
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EXDEV)
        return CopyThenDelete(source, target);
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // The file system cannot rename without replacing: a file is linked
    // (which never replaces) and unlinked; a directory is renamed when the
    // target is absent.
    struct stat st {};
    if (lstat(source.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        if (link(source.c_str(), target.c_str()) != 0)
            return errno == EXDEV ? CopyThenDelete(source, target) : false;
        return unlink(source.c_str()) == 0;
    }
    if (lstat(target.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(source.c_str(), target.c_str()) == 0;
}

bool CopyFile(const std::string& source, const std::string& target) {
    if (Injected(FsOp::CopyFile, source))
        return false;
    // Only a regular file is copied. CopyOpenFile creates the target exclusively, so an existing
    // target fails with EEXIST.
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return false;
    struct stat st {};
    bool ok = fstat(in, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ok = false;
    }
    ok = ok && CopyOpenFile(in, st, target);
    int err = errno;
    close(in);
    errno = err;
    return ok;
}

// ---- process-wide places -------------------------------------------------------

bool GetCurrentDir(std::string& out) {
    if (Injected(FsOp::CurrentDir, ""))
        return false;
    // getcwd with a null buffer allocates a buffer of the needed size, which std::free releases.
    std::unique_ptr<char, void (*)(void*)> cwd(getcwd(nullptr, 0), std::free);
    if (!cwd)
        return false;
    out = cwd.get();
    return true;
}

bool SetCurrentDir(const std::string& path) {
    if (Injected(FsOp::CurrentDir, path))
        return false;
    return chdir(path.c_str()) == 0;
}

std::string TempDir() {
    const char* env = std::getenv("TMPDIR");
    // The result always ends in '/', so a caller can append a file name directly.
    std::string dir = (env && *env) ? env : "/tmp/";
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

std::string AccountHome() {
    // HOME is used first, then the account's entry in the password database, and "/tmp" when
    // neither gives a folder.
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    const passwd* account = getpwuid(getuid());
    return account && account->pw_dir && *account->pw_dir ? account->pw_dir : "/tmp";
}

bool MakeUniqueFile(const std::string& dir, const std::string& prefix, const std::string& suffix,
                    std::string& path) {
    if (Injected(FsOp::TempFile, dir))
        return false;
    std::string name = dir;
    if (!name.empty() && name.back() != '/')
        name += '/';
    name += prefix + "XXXXXX" + suffix;
    // mkstemps fills the six X's while keeping the suffix, and creates the file exclusively. The
    // descriptor is closed, but the name stays reserved on disk, and path changes only on success.
    int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
        return false;
    close(fd);
    path = name;
    return true;
}

bool DiskSpace(const std::string& path, uint64_t& freeToCaller, uint64_t& total,
               uint64_t& totalFree) {
    if (Injected(FsOp::DiskSpace, path))
        return false;
    struct statvfs st {};
    if (statvfs(path.c_str(), &st) != 0)
        return false;
    // f_bavail counts the blocks that an unprivileged caller may use; f_bfree also counts reserved
    // blocks. Both are multiplied by the fragment size.
    freeToCaller = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    total = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
    totalFree = static_cast<uint64_t>(st.f_bfree) * st.f_frsize;
    return true;
}

}  // namespace platform
