// The file-system services the library's File class and file utilities
// build on, with the original platform's semantics kept where callers rely
// on them:
//  - share modes: a file opened without sharing takes an exclusive flock,
//    shared opens a shared one, so exclusive opens conflict even within one
//    process;
//  - byte-range locks are open-file-description locks (they belong to the
//    open file, not to the process) and never wait;
//  - read-only (no write bit) is honoured even for root: such a file cannot
//    be opened for writing or deleted, such a directory cannot be removed;
//  - moves never replace an existing target; copies never overwrite;
//  - listings match Windows-style wildcards ('*', '?', "*.*" matches every
//    name), ignoring ASCII case, and report symbolic links as links, never
//    as what they point to.
// Every operation returns false (or -1) with errno set on failure. Tests can
// make any operation fail with a chosen errno through the failure hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/SystemTime.h"

namespace platform {

// The longest file name the library stores or opens (a 260-byte field).
inline constexpr size_t kMaxFileName = 259;

// ---- failure injection -------------------------------------------------

enum class FsOp {
    Open,
    Read,
    Write,
    Close,
    Lock,
    Find,
    Stat,
    SetAttributes,
    MakeDir,
    RemoveDir,
    DeleteFile,
    MoveFile,
    CopyFile,
    CurrentDir,
    TempFile,
    DiskSpace,
};

// Returns the errno an operation shall fail with, or 0 to let it run. `path`
// is the path the operation works on ("" for operations on an open file).
using FsFailureHook = std::function<int(FsOp op, std::string_view path)>;

// Installs a hook for the lifetime of the object (tests only).
class ScopedFsFailure {
  public:
    explicit ScopedFsFailure(FsFailureHook hook);
    ~ScopedFsFailure();
    ScopedFsFailure(const ScopedFsFailure&) = delete;
    ScopedFsFailure& operator=(const ScopedFsFailure&) = delete;

  private:
    FsFailureHook previous_;
};

// ---- open files ------------------------------------------------------------

inline constexpr uint32_t kAccessRead = 1;
inline constexpr uint32_t kAccessWrite = 2;

enum class FileShare { None, Shared };

enum class Disposition {
    None,          // no disposition: the open fails (EINVAL)
    CreateNew,     // fails when the file exists
    CreateAlways,  // creates or empties
    OpenExisting,  // fails when the file is missing
    OpenAlways,    // opens or creates
};

// Opens a file; returns the descriptor or -1. A read-only file opened for
// writing fails with EACCES, a directory with EISDIR, a share conflict with
// EBUSY. CreateAlways empties the file only after these checks passed.
int CreateFile(const std::string& path, uint32_t access, FileShare share, Disposition disposition);
bool CloseFile(int fd);
bool FileSize(int fd, uint64_t& size);
// Transfers until `count` bytes moved, end of file (reads) or an error;
// `done` tells how many moved.
bool ReadFileAt(int fd, void* buffer, size_t count, uint64_t offset, size_t& done);
bool WriteFileAt(int fd, const void* buffer, size_t count, uint64_t offset, size_t& done);
// Reads a whole regular file (a symbolic link is followed) of at most `limit`
// bytes into `out`. False with errno set: that of the open or the read;
// EISDIR for a directory; ENODEV for another kind of file, such as a FIFO or
// a device, which may never end or never answer (a FIFO is opened without
// waiting for a writer); EFBIG for a file of more than `limit` bytes.
bool ReadRegularFile(const std::string& path, uint64_t limit, std::string& out);
// Byte-range lock of [offset, offset + length) without waiting; a conflict
// fails with EAGAIN. `length` must not be 0. A write lock needs a writable
// descriptor, so `exclusive` is given for writable files.
bool LockRange(int fd, uint64_t offset, uint64_t length, bool exclusive);
bool UnlockRange(int fd, uint64_t offset, uint64_t length);

// ---- directory entries -----------------------------------------------------

// The original platform's attribute bits, as the listing reports them.
inline constexpr uint32_t kAttrReadOnly = 0x1;
inline constexpr uint32_t kAttrHidden = 0x2;
inline constexpr uint32_t kAttrSystem = 0x4;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;
inline constexpr uint32_t kAttrLink = 0x400;
inline constexpr uint32_t kAttrInvalid = 0xFFFFFFFF;

struct FindData {
    std::string name;
    uint32_t attributes = 0;
    uint64_t size = 0;
    FileTime created = 0;
    FileTime accessed = 0;
    FileTime written = 0;
};

// Windows-style wildcard match of one name, ignoring ASCII case.
bool MatchFilePattern(std::string_view pattern, std::string_view name);

// The entries matching `pattern`: a path whose last component may hold
// wildcards (then every matching name of that directory, "." and ".."
// included), or a plain path (then that entry itself, never followed when it
// is a link). With `followDir` clear a directory that is a symbolic link is
// not listed. False with ENOENT when nothing matched.
bool FindEntries(const std::string& pattern, std::vector<FindData>& out, bool followDir);

// The attribute bits of a path (never following a link), or kAttrInvalid.
// Read-only: no write bit; hidden: the name starts with '.'; archive: a
// regular file.
uint32_t GetAttributes(const std::string& path);
// Applies the read-only bit of `attributes` (setting it removes every write
// bit, clearing it gives the owner write access); the other bits cannot be
// changed here and are ignored.
bool SetAttributes(const std::string& path, uint32_t attributes);

// ---- changes -----------------------------------------------------------------

bool MakeDir(const std::string& path);
// Creates a directory with its missing parents, each new one private to the
// user (mode 0700); true when `dir` is a directory afterwards.
bool MakePrivateDirs(const std::string& dir);
// Removes an empty directory; EACCES when it is read-only, ENOTDIR for a
// link or a file.
bool RemoveDir(const std::string& path);
// Removes a file or a link; EACCES when the file is read-only, EISDIR for a
// directory.
bool DeleteFile(const std::string& path);
// Renames without ever replacing the target (EEXIST); a file moved to
// another file system is copied and then deleted.
bool MoveFile(const std::string& source, const std::string& target);
// Copies a regular file's bytes, mode and modification time to a new file;
// an existing target is never overwritten (EEXIST). A failed copy leaves no
// target behind.
bool CopyFile(const std::string& source, const std::string& target);

// ---- process-wide places -------------------------------------------------------

bool GetCurrentDir(std::string& out);
bool SetCurrentDir(const std::string& path);
// `$TMPDIR` (when set and not empty), else "/tmp/"; always ends with '/'.
std::string TempDir();
// The account's home: `$HOME` when set and not empty, else the home the
// password database gives the account, else "/tmp". Never the current folder.
std::string AccountHome();
// Creates a new empty file with a unique name `dir` + `prefix` + six random
// characters + `suffix`, exclusively (never through an existing name or
// link), and gives its path.
bool MakeUniqueFile(const std::string& dir, const std::string& prefix, const std::string& suffix,
                    std::string& path);
// Free bytes for the caller, total bytes and free bytes of the volume.
bool DiskSpace(const std::string& path, uint64_t& freeToCaller, uint64_t& total,
               uint64_t& totalFree);

}  // namespace platform
