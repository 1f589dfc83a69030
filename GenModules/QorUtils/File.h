// Files and the file system.
//
// `File` is the library's one class for reading and writing files: an open
// file with the name it was opened under, read and written at explicit
// offsets while a byte-range lock is held on exactly the bytes touched. It
// has no buffering and no position of its own. The free functions work on
// paths ('/' separates components), attributes, directories and listings,
// and copy, move and remove files and directory trees.
//
// Operations with a throw flag report a failure by their result when it is
// clear and by an exception when it is set: `QorExceptSys` for failures of
// the system (carrying errno), `QorFileExcept` for the library's own checks.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "GenModules/QorUtils/QorDateTime.h"
#include "GenModules/QorUtils/QorExcept.h"
#include "GenModules/QorUtils/qoLongLong.h"
#include "Platform/FileSys.h"

// The file exception: codes 700-749, texts at 20700 + (code - 700).
class QorFileExcept : public QorExceptBaseArg {
  public:
    QorFileExcept(int32_t code, const StrVector& args, const char* addInfo)
        : QorExceptBaseArg(code, args, addInfo) {}
    QorFileExcept(int32_t code, const ExceptLocation& location, const StrVector& args,
                  const char* addInfo)
        : QorExceptBaseArg(code, location, args, addInfo) {}

    CodeRange GetLocalRange() const override { return {700, 749}; }
    int32_t GetLocalBase() const override { return 20700; }
};

// An open file. Offsets, counts and sizes are 32-bit; a file whose size does
// not fit (0xFFFFFFFF and above) cannot be used, and no write may make a
// file that large. Never copied.
class File {
  public:
    // Sentinel of the 32-bit results.
    static constexpr uint32_t kInvalid = 0xFFFFFFFF;

    File() = default;
    // Opens with a mode character ('w' read and write, opening or creating;
    // anything else read only); check IsValid afterwards.
    File(const std::string& name, char mode, bool throwFlag);
    // Opens with a mode text (see OpenMode).
    File(const std::string& name, const std::string& mode, bool makeDirs, bool throwFlag);
    // Closes an open file; a failing close raises unless another exception
    // is already propagating.
    ~File() noexcept(false);
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Closes what is open, then opens by mode character. The name is kept
    // even when the open fails (a name longer than 259 bytes is refused and
    // never stored).
    bool Open(const std::string& name, char mode, bool throwFlag);
    // Closes what is open, then opens by mode text: 'R' open or create for
    // reading, 'W' create or empty for writing, 'r' open an existing file
    // for reading, 'w' create a new file for writing; '+' right after a
    // letter adds the other access; 's' lets others read, "s+" read and
    // write; without 's' the file is exclusive. With makeDirs, missing
    // directories of a file opened for writing are created. The name is
    // cleared when the open fails.
    bool OpenMode(const std::string& name, const std::string& mode, bool makeDirs, bool throwFlag);
    // The object is closed afterwards even when the system reports an error
    // (the error is still reported); the name is cleared on success.
    bool Close(bool throwFlag);
    // Reopens the stored name for reading and writing, emptied.
    bool Truncate();

    bool IsValid() const { return fd_ >= 0; }
    bool IsOpen() const { return fd_ >= 0; }
    std::string GetName() const { return name_; }
    // 0 for a closed file; kInvalid (or QorExceptSys) on failure.
    uint32_t GetSize(bool throwFlag);

    // Transfers under a lock of [offset, offset + count); the result is the
    // system error code (0 = success). A short read at the end of the file
    // succeeds; a write that fails or stops short is a failure.
    int32_t ReadAt(void* buffer, uint32_t count, uint32_t offset, uint32_t* read, bool throwFlag);
    int32_t WriteAt(const void* buffer, uint32_t offset, uint32_t count, uint32_t* written,
                    bool throwFlag);
    // Writes at the current end of the file.
    int32_t Append(const void* buffer, uint32_t count, uint32_t* written, bool throwFlag);
    // The bytes read; 0 on any failure.
    uint32_t ReadLocked(void* buffer, uint32_t count, uint32_t offset);
    // The offset the data was written at, or kInvalid when it was not
    // written whole.
    uint32_t AppendLocked(const void* buffer, uint32_t count);
    // 0, or kInvalid for a closed file or a failure (raised with the flag).
    uint32_t Rewind(bool throwFlag);

  private:
    int OpenHandle(const std::string& name, char mode, bool throwFlag);
    int OpenHandle(const std::string& name, const std::string& mode, bool makeDirs, bool throwFlag);
    int32_t Transfer(bool write, void* buffer, uint32_t count, uint32_t offset, uint32_t* done);
    bool SizeOf(uint32_t& size, int32_t& err) const;
    StrVector NameArgs() const;

    int fd_ = -1;
    bool writable_ = false;
    std::string name_;
};

// One directory entry. Times are UTC.
struct FileInfo {
    std::string name;  // without directory
    std::string path;  // the directory it was found in, then the name
    qorDate::QorDateTime written;
    qorDate::QorDateTime created;
    qorDate::QorDateTime accessed;
    qoLongLong size;
    int32_t attributes = 0;  // attribute mask (kAttrDirectory ...)
};

// Listings append to these; they never clear them first.
using FileInfoList = std::deque<FileInfo>;
using PathList = std::deque<std::string>;

// ---- path texts (no system calls) ---------------------------------------------

// Appends '/' unless the path is empty or already ends with one.
std::string AddBackslash(const std::string& path);
// Removes one trailing '/' (the root "/" stays).
std::string RemoveBackslash(const std::string& path);
bool EndsWithSeparator(const std::string& path);
bool LacksTrailingSeparator(const std::string& path);
// From the last dot of the last component, dot included; "" when none.
std::string GetExtension(const std::string& path);
// Replaces, adds ("txt" and ".txt" alike) or, with "" or ".", removes the
// extension of the last component.
std::string ChangeExtension(const std::string& path, const std::string& extension);
// The last component; without the extension unless withExtension is set.
std::string ExtractFileName(const std::string& path, bool withExtension);
// The name's last component is neither "." nor "..".
bool IsNotDotEntry(const std::string& name);
// A path is absolute when it starts with '/'.
bool IsAbsolutePath(const std::string& path, bool throwFlag);
bool IsRelativePath(const std::string& path, bool throwFlag);

// ---- paths resolved against the current directory ---------------------------------

// The absolute form of a path, "." and ".." resolved without asking the file
// system; a trailing '/' is kept. Fails (705) for the empty path.
std::string GetFullPath(const std::string& path, bool throwFlag);
// The directory part of a path, with or without its trailing '/'; a relative
// path is first made absolute unless noResolve is set.
std::string GetDirectory(const std::string& path, bool withSeparator, bool noResolve);
std::string GetExistingDirectory(const std::string& path, bool withSeparator, bool noResolve);
std::string GetFileNamePart(const std::string& path, bool withExtension);
// The child lies below the parent (whole components compared).
bool IsSubPath(const std::string& parent, const std::string& child);
std::string CombinePath(const std::string& base, const std::string& name);

// ---- current and temporary directories -------------------------------------------

std::string GetCurrentDir(bool throwFlag);
// Returns the previous current directory.
std::string SetCurrentDir(const std::string& path, bool throwFlag);
// `$TMPDIR`, else "/tmp/"; ends with '/'.
std::string GetTempDir(bool throwFlag);
// A name that was free a moment ago (the file the system made for it is
// deleted again): open such names with exclusive creation ("w").
std::string MakeTempFileName(const std::string& prefix, const std::string& extension,
                             bool inTempDir, bool mustNotExist, bool throwFlag);

// ---- existence and attributes --------------------------------------------------

// Attribute mask bits; kNoAttributes when a path cannot be examined.
inline constexpr int32_t kAttrDirectory = 1;
inline constexpr int32_t kAttrHidden = 2;
inline constexpr int32_t kAttrReadOnly = 4;
inline constexpr int32_t kAttrSystem = 8;
inline constexpr int32_t kAttrArchive = 16;
inline constexpr int32_t kNoAttributes = 0xFFFF;

int32_t ToAttrMask(uint32_t systemAttributes);
uint32_t FromAttrMask(int32_t mask);

// True when an entry (file, directory or link; with wildcards in the last
// component, any match) exists.
bool FileExists(const std::string& path, bool throwFlag);
bool DirExists(const std::string& path, bool throwFlag);
// Raises 705 when the path does not exist.
void EnsureExists(const std::string& path);
int32_t GetFileAttr(const std::string& path, bool throwFlag);
// Sets or clears bits (only read-only can change here); returns the old mask.
int32_t SetFileAttr(const std::string& path, int32_t bits, bool set, bool throwFlag);
bool HasFileAttr(const std::string& path, int32_t bits);
bool IsReadOnly(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsNotDirectory(const std::string& path);
// Whether a file can be created in the directory: probed with a new file of
// a unique name, created exclusively and deleted again.
bool IsWritableDir(const std::string& directory);

// ---- listings ------------------------------------------------------------------
//
// A listing searches a directory for a pattern ('*' and '?', ASCII case
// ignored, "*.*" matching every name). Symbolic links are listed as entries
// of their own and never descended into.

// Appends the matching files (with includeDirectories also the matching
// directories, never "." or ".."); with recurse, the same for every
// subdirectory, level by level. True when this search found something and
// the list is not empty, or a recursive search was true.
bool FindFiles(const std::string& directory, const std::string& pattern, FileInfoList& list,
               bool recurse, bool includeDirectories);
bool FindFiles(const std::string& directory, const std::string& pattern, FileInfoList& list,
               bool recurse);
// Appends the matching subdirectories; false when nothing matched at all.
bool ListSubdirs(const std::string& directory, const std::string& pattern, FileInfoList& list);
// The bare names matching a pattern, "." and ".." included.
bool ListNames(const std::string& pattern, PathList& names);
bool ListFilePaths(const std::string& directory, const std::string& pattern, PathList& paths,
                   bool recurse);
bool ListSubdirPaths(const std::string& directory, const std::string& pattern, PathList& paths);
// The record of the first entry the path (or pattern) finds; false, and the
// record untouched, when none.
bool GetFileInfo(const std::string& path, FileInfo& out);
FileInfo MakeFileInfo(const std::string& directory, const platform::FindData& entry);

// ---- directories and files ---------------------------------------------------------

// Creates every missing directory of the path.
bool MakeDirs(const std::string& path, bool throwFlag);
bool CreateDir(const std::string& path, bool throwFlag);
// True also when the file does not exist.
bool RemoveFile(const std::string& path, bool clearReadOnly, bool throwFlag);

// ---- disk space ----------------------------------------------------------------------

// Free bytes for the caller, total and free bytes of the volume (each may be
// null); all 0 when the volume cannot be asked. Never raises.
void GetDiskSpace(const std::string& path, qoLongLong* freeToCaller, qoLongLong* total,
                  qoLongLong* totalFree);
// The volume's free bytes (not the caller's quota); 0 when it cannot be asked.
qoLongLong GetFreeSpace(const std::string& path);
qoLongLong GetTreeSize(const std::string& directory, bool recurse);
// Code 12 on overflow.
qoLongLong SumFileSizes(const FileInfoList& list);
// "3 Gb + 524288 Kb": whole gigabytes (when any), then the kilobytes of the
// rest below a gigabyte.
std::string FormatDiskSize(const qoLongLong& size);

// ---- file times --------------------------------------------------------------------------

// Both ways in UTC: a stamp keeps its instant whatever the season.
qorDate::QorDateTime FileTimeToDateTime(FILETIME fileTime);
FILETIME DateTimeToFileTime(const qorDate::QorDateTime& value);

// ---- copying, moving and removal -------------------------------------------------------
//
// What a transfer does with an existing target file.
inline constexpr int32_t kOverwriteFail = 0;  // single files: false; several: 704 first
inline constexpr int32_t kOverwriteSkip = 1;  // single files: as 0; several: skip the file
inline constexpr int32_t kOverwriteDelete = 2;
inline constexpr int32_t kOverwriteClearAndDelete = 3;  // also when it is read-only

// Raise 705 (source missing), 707 (target directory not writable) or 706
// (not enough free space) before anything is touched.
void CheckCopyTarget(const std::string& source, const std::string& target, bool recurse);
void CheckCopyTargetList(const FileInfoList& list, const std::string& targetDirectory);
// Whether the target (directory + file name of a source, with the extension
// changed when one is given) of any source (allTargets: of every source)
// exists; `name` receives the first existing one.
bool TargetsExist(const PathList& sources, const std::string& targetDirectory,
                  const std::string& extension, bool allTargets, std::string* name);
bool TargetsExist(const FileInfoList& sources, const std::string& targetDirectory,
                  const std::string& extension, bool allTargets, std::string* name);

// Single files. An existing target is deleted first under modes 2 and 3;
// otherwise the transfer fails, never replacing it.
bool MoveFileTo(const std::string& source, const std::string& target, int32_t mode, bool throwFlag);
bool MoveFileToDir(const std::string& source, const std::string& directory,
                   const std::string& extension, int32_t mode, bool throwFlag);
bool CopyFileToDir(const std::string& source, const std::string& directory,
                   const std::string& extension, int32_t mode, bool throwFlag);
// The new name is a bare file name (713 otherwise).
bool CopyFileAs(const std::string& source, const std::string& directory, const std::string& newName,
                int32_t mode, bool throwFlag);
// The same after CheckCopyTarget; a directory source raises 712.
bool MoveFileSafe(const std::string& source, const std::string& target, int32_t mode,
                  bool throwFlag);
bool MoveFileToDirSafe(const std::string& source, const std::string& directory,
                       const std::string& extension, int32_t mode, bool throwFlag);
bool CopyFileToDirSafe(const std::string& source, const std::string& directory,
                       const std::string& extension, int32_t mode, bool throwFlag);
bool CopyFileAsSafe(const std::string& source, const std::string& directory,
                    const std::string& newName, int32_t mode, bool throwFlag);

// The files of a directory matching a pattern (with recurse, of its whole
// tree, rebuilt below the target), copied or moved. A source directory given
// with a trailing '/' is rebuilt directly in the target, without one under
// its own name. The rest is tried when one file fails; the result is false
// when any file was not transferred (skipping under mode 1 excepted).
bool CopyFiles(const std::string& sourceDirectory, const std::string& targetDirectory,
               const std::string& pattern, const std::string& extension, int32_t mode,
               bool recurse);
bool MoveFiles(const std::string& sourceDirectory, const std::string& targetDirectory,
               const std::string& pattern, const std::string& extension, int32_t mode,
               bool recurse);
// The directory itself into the target directory (its files; with recurse
// its tree). MoveTree then removes the source directories the move emptied
// and is true only when the whole source is gone; files it did not move stay.
bool CopyTree(const std::string& sourceDirectory, const std::string& targetDirectory, bool recurse,
              int32_t mode);
bool MoveTree(const std::string& sourceDirectory, const std::string& targetDirectory, bool recurse,
              int32_t mode);
// The path's directory moved from below the source base to below the target
// base; 714 for a path that does not lie below the source base.
std::string RelocatePath(const std::string& sourceBase, const std::string& targetBase,
                         const std::string& path, bool noResolve);
std::string RelocateDirPath(const std::string& sourceBase, const std::string& targetBase,
                            const std::string& path, bool noResolve);

// Removal never follows a symbolic link: a link is removed as an entry, and
// a directory given as a link is not emptied. Force clears read-only
// attributes that would stop a deletion.
bool RemoveDir(const std::string& directory, bool recursive, bool force, bool throwFlag);
bool RemoveTree(const std::string& directory, bool recursive, bool force, bool throwFlag);
// Deletes the entries matching the pattern (with recurse also matching
// subdirectories with their content); stops at the first failure.
bool DeleteContents(const std::string& directory, const std::string& pattern, bool force,
                    bool recurse);

// ---- Whole files (FileContent.cpp) ----

class QorBuf;

// A whole file into a buffer or text. A file too large for a buffer fails
// (EFBIG). A name that cannot be made absolute always throws 705.
bool LoadFileToBuf(const std::string& name, QorBuf& out, bool throwFlag);
bool LoadTextFile(const std::string& name, std::string& out, bool throwFlag);
// Writes the bytes as the file's whole content; with clearReadOnly a
// read-only file is made writable first, with makeDirs missing directories
// are created. True only when everything was written and the file closed.
bool SaveBufToFile(const QorBuf& data, const std::string& name, bool throwFlag, bool clearReadOnly,
                   bool makeDirs);
// The text up to its first zero byte.
bool SaveTextFile(const std::string& text, const std::string& name, bool throwFlag,
                  bool clearReadOnly, bool makeDirs);
