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

#include "GenModules/QorUtils/QorExcept.h"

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

// The bare names matching a pattern, "." and ".." included.
bool ListNames(const std::string& pattern, PathList& names);

// ---- directories and files ---------------------------------------------------------

// Creates every missing directory of the path.
bool MakeDirs(const std::string& path, bool throwFlag);
bool CreateDir(const std::string& path, bool throwFlag);
// True also when the file does not exist.
bool RemoveFile(const std::string& path, bool clearReadOnly, bool throwFlag);
