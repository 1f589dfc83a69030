// Attributes, listings, directories, disk space, file times, and copying,
// moving and removing files and trees.
#include "GenModules/QorUtils/File.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <vector>

#include "Platform/FileSys.h"
#include "Platform/NameCheck.h"

// ---- existence and attributes ----------------------------------------------------

int32_t ToAttrMask(uint32_t systemAttributes) {
    // The invalid marker maps to kNoAttributes, the value that GetFileAttr, SetFileAttr and
    // HasFileAttr test for failure.
    if (systemAttributes == platform::kAttrInvalid)
        return kNoAttributes;
    int32_t mask = 0;
    if (systemAttributes & platform::kAttrDirectory)
        mask |= kAttrDirectory;
    if (systemAttributes & platform::kAttrHidden)
        mask |= kAttrHidden;
    if (systemAttributes & platform::kAttrReadOnly)
        mask |= kAttrReadOnly;
    if (systemAttributes & platform::kAttrSystem)
        mask |= kAttrSystem;
    if (systemAttributes & platform::kAttrArchive)
        mask |= kAttrArchive;
    return mask;
}

// This is the inverse of ToAttrMask over the same five bits; any other bit of mask is dropped.
uint32_t FromAttrMask(int32_t mask) {
    uint32_t a = 0;
    if (mask & kAttrDirectory)
        a |= platform::kAttrDirectory;
    if (mask & kAttrHidden)
        a |= platform::kAttrHidden;
    if (mask & kAttrReadOnly)
        a |= platform::kAttrReadOnly;
    if (mask & kAttrSystem)
        a |= platform::kAttrSystem;
    if (mask & kAttrArchive)
        a |= platform::kAttrArchive;
    return a;
}

namespace {

// The first entry the search for a path (or pattern) finds.
bool FindFirst(const std::string& path, platform::FindData& out) {
    // The search runs with followDir set, and on the path without its trailing '/'; only the first
    // entry found is kept.
    std::vector<platform::FindData> found;
    if (!platform::FindEntries(RemoveBackslash(path), found, true))
        return false;
    out = found.front();
    return true;
}

}  // namespace

// Any entry found counts, so a directory also exists in this sense.
bool FileExists(const std::string& path, bool throwFlag) {
    platform::FindData entry;
    if (FindFirst(path, entry))
        return true;
    if (throwFlag)
        throw QorFileExcept(705, StrVector(RemoveBackslash(path)), nullptr);
    return false;
}

// True only when the first entry found carries the directory bit; a plain file of that name gives
// false.
bool DirExists(const std::string& path, bool throwFlag) {
    platform::FindData entry;
    if (FindFirst(path, entry) && (ToAttrMask(entry.attributes) & kAttrDirectory))
        return true;
    if (throwFlag)
        throw QorFileExcept(705, StrVector(path), nullptr);
    return false;
}

void EnsureExists(const std::string& path) {
    if (!FileExists(path, false))
        throw QorFileExcept(705, StrVector(path), nullptr);
}

// With throwFlag clear, a path whose attributes cannot be read gives kNoAttributes instead of an
// exception.
int32_t GetFileAttr(const std::string& path, bool throwFlag) {
    uint32_t a = platform::GetAttributes(path);
    if (a == platform::kAttrInvalid && throwFlag)
        throw QorExceptSys(errno, QOR_HERE, StrVector(), nullptr);
    return ToAttrMask(a);
}

// Returns the attributes from before the change, or kNoAttributes on failure. Example: old
// read-only|archive, bits read-only, set false writes archive alone and returns read-only|archive.
int32_t SetFileAttr(const std::string& path, int32_t bits, bool set, bool throwFlag) {
    int32_t old = GetFileAttr(path, throwFlag);
    if (old == kNoAttributes)
        return kNoAttributes;
    int32_t mask = set ? (old | bits) : (old & ~bits);
    if (platform::SetAttributes(path, FromAttrMask(mask)))
        return old;
    if (throwFlag)
        throw QorExceptSys(errno, QOR_HERE, StrVector(), nullptr);
    return kNoAttributes;
}

// True when any one of the given bits is set; an unreadable path counts as having none.
bool HasFileAttr(const std::string& path, int32_t bits) {
    int32_t mask = GetFileAttr(path, false);
    return mask != kNoAttributes && (mask & bits) != 0;
}

bool IsReadOnly(const std::string& path) {
    return HasFileAttr(path, kAttrReadOnly);
}
bool IsDirectory(const std::string& path) {
    return HasFileAttr(path, kAttrDirectory);
}
bool IsNotDirectory(const std::string& path) {
    return !IsDirectory(path);
}

// True only when a new file could be made in the directory. The probe is then removed with its
// read-only attribute cleared, and a failed removal throws.
bool IsWritableDir(const std::string& directory) {
    // A probe of its own, created exclusively: an existing file of any name
    // (or a link planted there) is never opened, emptied or deleted.
    std::string probe;
    if (!platform::MakeUniqueFile(AddBackslash(directory), "qorWTest", ".tmp", probe))
        return false;
    RemoveFile(probe, true, true);
    return true;
}

// ---- listings ---------------------------------------------------------------------

FileInfo MakeFileInfo(const std::string& directory, const platform::FindData& entry) {
    // The root entry "/" keeps its own name as its path. Every other path is the directory, which
    // callers pass ending in '/', joined to the name.
    FileInfo info;
    info.name = entry.name;
    info.path = entry.name == "/" ? entry.name : directory + entry.name;
    info.written = FileTimeToDateTime(entry.written);
    info.created = FileTimeToDateTime(entry.created);
    info.accessed = FileTimeToDateTime(entry.accessed);
    // The 64-bit size is split into its low and high 32-bit halves for qoLongLong.
    info.size =
        qoLongLong(static_cast<uint32_t>(entry.size), static_cast<uint32_t>(entry.size >> 32));
    info.attributes = ToAttrMask(entry.attributes);
    return info;
}

namespace {

// The listing of FindFiles and ListSubdirs. `followDir` clear: a directory
// that is a symbolic link is not listed (every level below the top, and
// whatever removal lists).
bool FindInto(const std::string& directory, const std::string& pattern, FileInfoList& list,
              bool recurse, bool includeDirectories, bool followDir);

// Appends only the matching directories other than "." and "..", and never clears list. Returns
// false for an empty directory argument or a failed search, and true otherwise, even when nothing
// matched.
bool SubdirsInto(const std::string& directory, const std::string& pattern, FileInfoList& list,
                 bool followDir) {
    if (directory.empty())
        return false;
    const std::string d = AddBackslash(directory);
    std::vector<platform::FindData> found;
    if (!platform::FindEntries(d + pattern, found, followDir))
        return false;
    for (const platform::FindData& e : found)
        if ((e.attributes & platform::kAttrDirectory) && IsNotDotEntry(e.name))
            list.push_back(MakeFileInfo(d, e));
    return true;
}

// Appends the matching files, and the matching directories too when includeDirectories is set,
// leaving out "." and "..". The result is true when list is non-empty after this level's search or
// when any deeper level returned true. Example: a pattern matching only in "d/sub/" gives false
// for "d/" itself but true overall with recurse.
bool FindInto(const std::string& directory, const std::string& pattern, FileInfoList& list,
              bool recurse, bool includeDirectories, bool followDir) {
    if (directory.empty())
        return false;
    const std::string d = AddBackslash(directory);
    std::vector<platform::FindData> found;
    bool result = false;
    if (platform::FindEntries(d + pattern, found, followDir)) {
        for (const platform::FindData& e : found) {
            const bool isDir = e.attributes & platform::kAttrDirectory;
            if (!isDir || (includeDirectories && IsNotDotEntry(e.name)))
                list.push_back(MakeFileInfo(d, e));
        }
        result = !list.empty();
    }
    if (recurse) {
        // Only real directories are entered: a link is an entry, not a level.
        FileInfoList subdirs;
        // Subdirectories are taken with "*.*" whatever the pattern, so recursion reaches folders
        // whose names do not match it.
        SubdirsInto(d, "*.*", subdirs, followDir);
        for (const FileInfo& sub : subdirs)
            if (FindInto(d + sub.name + '/', pattern, list, true, includeDirectories, false))
                result = true;
    }
    return result;
}

}  // namespace

bool FindFiles(const std::string& directory, const std::string& pattern, FileInfoList& list,
               bool recurse, bool includeDirectories) {
    return FindInto(directory, pattern, list, recurse, includeDirectories, true);
}

// This overload never lists directories.
bool FindFiles(const std::string& directory, const std::string& pattern, FileInfoList& list,
               bool recurse) {
    return FindInto(directory, pattern, list, recurse, false, true);
}

bool ListSubdirs(const std::string& directory, const std::string& pattern, FileInfoList& list) {
    return SubdirsInto(directory, pattern, list, true);
}

// Appends the bare entry names as the search reports them, with no directory added; names is not
// cleared.
bool ListNames(const std::string& pattern, PathList& names) {
    std::vector<platform::FindData> found;
    if (!platform::FindEntries(pattern, found, true))
        return false;
    for (const platform::FindData& e : found)
        names.push_back(e.name);
    return true;
}

namespace {

void AppendPaths(const FileInfoList& records, PathList& paths) {
    for (const FileInfo& r : records)
        paths.push_back(r.path);
}

}  // namespace

// The paths are those MakeFileInfo built, directory plus name; paths is appended to, not cleared.
bool ListFilePaths(const std::string& directory, const std::string& pattern, PathList& paths,
                   bool recurse) {
    FileInfoList records;
    bool result = FindFiles(directory, pattern, records, recurse);
    AppendPaths(records, paths);
    return result;
}

bool ListSubdirPaths(const std::string& directory, const std::string& pattern, PathList& paths) {
    FileInfoList records;
    bool result = ListSubdirs(directory, pattern, records);
    AppendPaths(records, paths);
    return result;
}

// The directory part is resolved, so out.path is absolute even when path was relative.
bool GetFileInfo(const std::string& path, FileInfo& out) {
    platform::FindData entry;
    if (!FindFirst(path, entry))
        return false;
    out = MakeFileInfo(GetDirectory(RemoveBackslash(path), true, false), entry);
    return true;
}

// ---- directories and files -------------------------------------------------------

bool MakeDirs(const std::string& path, bool throwFlag) {
    // Example: "/a/b/c" with only "/a" present makes "/a/b", then "/a/b/c". The loop starts at
    // position 1, so the root is never made, and an existing path of any kind counts as done. A
    // system exception from any level is rethrown as a file exception carrying the level being
    // made and the original message.
    if (path.empty())
        return false;
    const std::string p = RemoveBackslash(path);
    if (FileExists(p, false))
        return true;
    std::string making;
    try {
        // Each prefix ending before a '/' (the root itself excepted), then p.
        for (size_t pos = 1; (pos = p.find('/', pos)) != std::string::npos; ++pos) {
            making = p.substr(0, pos);
            if (!FileExists(making, false) && !CreateDir(making, throwFlag))
                return false;
        }
        making = p;
        return CreateDir(p, throwFlag);
    } catch (const QorExceptSys& e) {
        throw QorFileExcept(709, StrVector(making) << e.what(), nullptr);
    }
}

// With throwFlag set, a failed creation throws with errno and the path.
bool CreateDir(const std::string& path, bool throwFlag) {
    if (platform::MakeDir(path))
        return true;
    if (throwFlag)
        throw QorExceptSys(errno, QOR_HERE, StrVector(path), nullptr);
    return false;
}

// A missing path counts as removed, so a repeated call returns true. Clearing the read-only
// attribute first is best effort, and its failure is ignored.
bool RemoveFile(const std::string& path, bool clearReadOnly, bool throwFlag) {
    const std::string p = RemoveBackslash(path);
    if (!FileExists(p, false))
        return true;
    if (clearReadOnly)
        SetFileAttr(p, kAttrReadOnly, false, false);
    if (platform::DeleteFile(p))
        return true;
    if (throwFlag)
        throw QorFileExcept(708, StrVector(p), nullptr);
    return false;
}

// ---- disk space ----------------------------------------------------------------------

void GetDiskSpace(const std::string& path, qoLongLong* freeToCaller, qoLongLong* total,
                  qoLongLong* totalFree) {
    // A failed query leaves all three values at zero rather than unset.
    uint64_t values[3] = {0, 0, 0};
    if (!platform::DiskSpace(AddBackslash(path), values[0], values[1], values[2]))
        values[0] = values[1] = values[2] = 0;
    // Any output pointer may be null and is then skipped.
    qoLongLong* outs[3] = {freeToCaller, total, totalFree};
    for (int i = 0; i < 3; ++i)
        if (outs[i])
            *outs[i] = qoLongLong(static_cast<uint32_t>(values[i]),
                                  static_cast<uint32_t>(values[i] >> 32));
}

qoLongLong GetFreeSpace(const std::string& path) {
    qoLongLong free;
    GetDiskSpace(path, nullptr, nullptr, &free);
    return free;
}

// Only files are listed, so directories add nothing; with recurse the files of every subdirectory
// are summed too.
qoLongLong GetTreeSize(const std::string& directory, bool recurse) {
    FileInfoList list;
    FindFiles(directory, "*.*", list, recurse);
    return SumFileSizes(list);
}

qoLongLong SumFileSizes(const FileInfoList& list) {
    qoLongLong sum;
    for (const FileInfo& f : list)
        sum += f.size;
    return sum;
}

// Example: 5 GiB plus 3 KiB gives high 1 and low 0x40000C00, so gigabytes = 1*4 + (low >> 30) = 5,
// and the rest (0x00000C00 >> 10) = 3, giving "5 Gb + 3 Kb". Below one gigabyte only the "Kb" part
// appears.
std::string FormatDiskSize(const qoLongLong& size) {
    const uint32_t high = size.High(), low = size.Low();
    // high * 4 must still fit in 32 bits, so a high word above 0x3FFFFFFF throws instead of
    // wrapping.
    if (high > 0x3FFFFFFF)
        throw QorExceptBaseArg(12, QOR_HERE, StrVector(high) << low, nullptr);
    const uint32_t gigabytes = high * 4 + (low >> 30);
    char buf[64];
    std::string text;
    if (gigabytes != 0) {
        std::snprintf(buf, sizeof buf, "%u Gb + ", gigabytes);
        text = buf;
    }
    // The remainder below a gigabyte is shown in whole kilobytes, and bytes under 1024 are
    // dropped.
    std::snprintf(buf, sizeof buf, "%u Kb", (low & 0x3FFFFFFF) >> 10);
    return text + buf;
}

// ---- file times ------------------------------------------------------------------------

// Read and written as UTC directly: going through the local time of today
// would shift stamps from the other half of the year by the daylight bias.
qorDate::QorDateTime FileTimeToDateTime(FILETIME fileTime) {
    // Only whole seconds are taken from the system time; a failed conversion throws with errno.
    SYSTEMTIME t;
    if (!platform::FileTimeToSystemTime(fileTime, t))
        throw QorExceptSys(errno, QOR_HERE, StrVector(), nullptr);
    return qorDate::QorDateTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, false);
}

// Each date field is narrowed to the 16-bit SYSTEMTIME field, and a failed conversion throws with
// errno.
FILETIME DateTimeToFileTime(const qorDate::QorDateTime& value) {
    int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    value.Get(year, month, day, hour, minute, second, false);
    SYSTEMTIME t;
    t.wYear = static_cast<uint16_t>(year);
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(day);
    t.wHour = static_cast<uint16_t>(hour);
    t.wMinute = static_cast<uint16_t>(minute);
    t.wSecond = static_cast<uint16_t>(second);
    FILETIME fileTime = 0;
    if (!platform::SystemTimeToFileTime(t, fileTime))
        throw QorExceptSys(errno, QOR_HERE, StrVector(), nullptr);
    return fileTime;
}

// ---- copying, moving and removal -------------------------------------------------------

namespace {

bool Replaces(int32_t mode) {
    return mode == kOverwriteDelete || mode == kOverwriteClearAndDelete;
}

// The target of a source file in a directory (ending with '/').
std::string TargetIn(const std::string& directory, const std::string& source,
                     const std::string& extension) {
    std::string target = directory + ExtractFileName(source, true);
    return extension.empty() ? target : ChangeExtension(target, extension);
}

// Deletes an existing target under the replacing modes; false when it stays.
// Under the other modes the transfer itself refuses an existing target.
bool ClearTarget(const std::string& target, int32_t mode, bool throwFlag) {
    if (!Replaces(mode))
        return true;
    return RemoveFile(target, mode == kOverwriteClearAndDelete, throwFlag);
}

// With throwFlag set, a failed copy throws with errno, the source and the target.
bool CopyTo(const std::string& source, const std::string& target, bool throwFlag) {
    if (platform::CopyFile(source, target))
        return true;
    if (throwFlag)
        throw QorExceptSys(errno, QOR_HERE, StrVector(source) << target, nullptr);
    return false;
}

void Refuse(int32_t code, const std::string& arg) {
    throw QorFileExcept(code, StrVector(arg), nullptr);
}

// Throws when no file can be made in the directory, or when needed exceeds its free space; the
// second exception carries both sizes formatted by FormatDiskSize.
void CheckSpace(const std::string& directory, const qoLongLong& needed) {
    if (!IsWritableDir(directory))
        Refuse(707, directory);
    const qoLongLong free = GetFreeSpace(directory);
    if (needed > free)
        throw QorFileExcept(
            706, StrVector(directory) << FormatDiskSize(needed) << FormatDiskSize(free), nullptr);
}

// The checks of the verifying single-file transfers; s and d receive the
// source without and the directory with a trailing '/'.
void CheckSingleSource(const std::string& source, const std::string& directory, std::string& s,
                       std::string& d) {
    s = RemoveBackslash(source);
    d = AddBackslash(directory);
    CheckCopyTarget(s, d, false);
    if (IsDirectory(s))
        Refuse(712, s);
}

}  // namespace

// A directory source needs the total size of its files, including subdirectories when recurse is
// set; a file needs its own size. The space is checked in the directory that holds the resolved
// target.
void CheckCopyTarget(const std::string& source, const std::string& target, bool recurse) {
    if (!FileExists(source, false))
        Refuse(705, source);
    FileInfo info;
    GetFileInfo(source, info);
    const qoLongLong needed =
        (info.attributes & kAttrDirectory) ? GetTreeSize(info.path, recurse) : info.size;
    CheckSpace(GetDirectory(GetFullPath(target, true), true, false), needed);
}

// The whole list is measured against a single directory, even when a recursive transfer spreads
// the files over subdirectories.
void CheckCopyTargetList(const FileInfoList& list, const std::string& targetDirectory) {
    CheckSpace(GetDirectory(targetDirectory, true, false), SumFileSizes(list));
}

namespace {

// With allTargets clear, this returns true at the first existing target and stores its path in
// *name when given. With allTargets set, it returns true only when every target exists, so an
// empty list gives true there and false otherwise.
template <class List, class PathOf>
bool AnyTargetExists(const List& sources, PathOf pathOf, const std::string& targetDirectory,
                     const std::string& extension, bool allTargets, std::string* name) {
    const std::string d = AddBackslash(targetDirectory);
    for (const auto& source : sources) {
        const std::string target = TargetIn(d, pathOf(source), extension);
        const bool exists = FileExists(target, false);
        if (!allTargets && exists) {
            if (name)
                *name = target;
            return true;
        }
        if (allTargets && !exists)
            return false;
    }
    return allTargets;
}

}  // namespace

bool TargetsExist(const PathList& sources, const std::string& targetDirectory,
                  const std::string& extension, bool allTargets, std::string* name) {
    return AnyTargetExists(
        sources, [](const std::string& p) -> const std::string& { return p; }, targetDirectory,
        extension, allTargets, name);
}

bool TargetsExist(const FileInfoList& sources, const std::string& targetDirectory,
                  const std::string& extension, bool allTargets, std::string* name) {
    return AnyTargetExists(
        sources, [](const FileInfo& f) -> const std::string& { return f.path; }, targetDirectory,
        extension, allTargets, name);
}

// Under the replacing modes an existing target is deleted first, and a target that stays makes the
// call return false before any move is tried.
bool MoveFileTo(const std::string& source, const std::string& target, int32_t mode,
                bool throwFlag) {
    if (!ClearTarget(target, mode, throwFlag))
        return false;
    if (platform::MoveFile(source, target))
        return true;
    if (throwFlag)
        throw QorExceptSys(errno, QOR_HERE, StrVector(source) << target, nullptr);
    return false;
}

bool MoveFileToDir(const std::string& source, const std::string& directory,
                   const std::string& extension, int32_t mode, bool throwFlag) {
    const std::string target = TargetIn(AddBackslash(directory), source, extension);
    // Here a target that cannot be cleared throws whatever throwFlag is; MoveFileTo then runs its
    // own clearing as well.
    ClearTarget(target, mode, true);
    return MoveFileTo(source, target, mode, throwFlag);
}

bool CopyFileToDir(const std::string& source, const std::string& directory,
                   const std::string& extension, int32_t mode, bool throwFlag) {
    const std::string target = TargetIn(AddBackslash(directory), source, extension);
    ClearTarget(target, mode, true);
    return CopyTo(source, target, throwFlag);
}

// The target is the directory plus newName exactly, with no extension change.
bool CopyFileAs(const std::string& source, const std::string& directory, const std::string& newName,
                int32_t mode, bool throwFlag) {
    // The new name is one component: it may not lead out of the directory.
    if (!platform::IsSafeName(newName)) {
        if (throwFlag)
            Refuse(713, newName);
        return false;
    }
    const std::string target = AddBackslash(directory) + newName;
    ClearTarget(target, mode, true);
    return CopyTo(source, target, throwFlag);
}

// The presence and space checks throw whatever throwFlag is; only the move itself follows
// throwFlag.
bool MoveFileSafe(const std::string& source, const std::string& target, int32_t mode,
                  bool throwFlag) {
    CheckCopyTarget(source, target, false);
    return MoveFileTo(source, target, mode, throwFlag);
}

bool MoveFileToDirSafe(const std::string& source, const std::string& directory,
                       const std::string& extension, int32_t mode, bool throwFlag) {
    std::string s, d;
    CheckSingleSource(source, directory, s, d);
    return MoveFileToDir(s, d, extension, mode, throwFlag);
}

bool CopyFileToDirSafe(const std::string& source, const std::string& directory,
                       const std::string& extension, int32_t mode, bool throwFlag) {
    std::string s, d;
    CheckSingleSource(source, directory, s, d);
    return CopyFileToDir(s, d, extension, mode, throwFlag);
}

bool CopyFileAsSafe(const std::string& source, const std::string& directory,
                    const std::string& newName, int32_t mode, bool throwFlag) {
    std::string s, d;
    CheckSingleSource(source, directory, s, d);
    return CopyFileAs(s, d, newName, mode, throwFlag);
}

// Maps the directory of path from below sourceBase to the same place below targetBase. Example:
// bases "/s/" and "/t/" with path "/s/a/b/f.txt" give the directory "/s/a/b/" and the result
// "/t/a/b/". The prefix test compares text only.
std::string RelocatePath(const std::string& sourceBase, const std::string& targetBase,
                         const std::string& path, bool noResolve) {
    const std::string from = GetDirectory(sourceBase, true, noResolve);
    const std::string to = GetDirectory(targetBase, true, noResolve);
    const std::string p = GetDirectory(path, true, noResolve);
    if (p == from)
        return to;
    // A path above, beside or outside the base has no place below the target.
    if (p.compare(0, from.size(), from) != 0)
        throw QorFileExcept(714, QOR_HERE, StrVector(from) << p, nullptr);
    return AddBackslash(to) + p.substr(from.size());
}

// The trailing '/' makes GetDirectory treat each base as the directory itself; "/s" alone would
// give its parent "/".
std::string RelocateDirPath(const std::string& sourceBase, const std::string& targetBase,
                            const std::string& path, bool noResolve) {
    return RelocatePath(AddBackslash(sourceBase), AddBackslash(targetBase), path, noResolve);
}

namespace {

// Lists the sources, checks their total size against the target, and under kOverwriteFail refuses
// the whole transfer before anything changes when a target exists. Each file then goes to the
// target directory, or with recurse to its relocated subdirectory, which is made first. A failure
// of one file makes the result false, and the loop goes on with the rest.
bool TransferFiles(bool move, const std::string& sourceDirectory,
                   const std::string& targetDirectory, const std::string& pattern,
                   const std::string& extension, int32_t mode, bool recurse) {
    FileInfoList list;
    if (!FindFiles(sourceDirectory, pattern, list, recurse))
        return false;
    const std::string d = AddBackslash(targetDirectory);
    CheckCopyTargetList(list, d);
    std::string existing;
    // This early check looks in d only; with recurse, files bound for subdirectories meet an
    // existing target in the loop instead.
    if (mode == kOverwriteFail && TargetsExist(list, d, extension, false, &existing))
        Refuse(704, existing);
    bool result = true;
    for (const FileInfo& record : list) {
        std::string e = d;
        if (recurse) {
            e = RelocatePath(sourceDirectory, d, GetDirectory(record.path, true, false), false);
            if (!MakeDirs(e, true)) {
                result = false;
                continue;
            }
        }
        const std::string target = TargetIn(e, record.path, extension);
        if (FileExists(target, false)) {
            if (!Replaces(mode)) {
                // Skipping is what mode 1 asks for; under mode 0 the file
                // was to be transferred and is not.
                if (mode == kOverwriteFail)
                    result = false;
                continue;
            }
            // For a move, a failed deletion throws; for a copy it only marks the result false.
            if (!RemoveFile(target, mode == kOverwriteClearAndDelete, move)) {
                result = false;
                continue;
            }
        }
        const bool ok = move ? platform::MoveFile(record.path, target)
                             : platform::CopyFile(record.path, target);
        if (!ok)
            result = false;
    }
    return result;
}

// Removes the source directories a move emptied, deepest first; an emptied
// subdirectory is made in the target too, so empty directories move along.
// True when `directory` itself is gone.
bool RemoveEmptied(const std::string& directory, const std::string& target, bool recurse) {
    if (recurse) {
        FileInfoList subdirs;
        // Links are not entered, so a linked directory is never emptied through this path.
        SubdirsInto(directory, "*.*", subdirs, false);
        for (const FileInfo& sub : subdirs)
            RemoveEmptied(directory + sub.name + '/', target + sub.name + '/', true);
    }
    FileInfoList left;
    if (FindInto(directory, "*.*", left, false, true, false))
        return false;
    if (recurse)
        MakeDirs(target, true);
    return RemoveDir(directory, false, true, false);
}

// The target of a tree: the target directory, then the source's own name.
std::string TreeTarget(const std::string& s, const std::string& d) {
    CheckCopyTarget(s, d, false);
    FileInfo info;
    GetFileInfo(s, info);
    if (!(info.attributes & kAttrDirectory))
        Refuse(711, s);
    const std::string t = RelocatePath(GetDirectory(RemoveBackslash(s), true, false), d, s, false);
    MakeDirs(t, true);
    return t;
}

}  // namespace

bool CopyFiles(const std::string& sourceDirectory, const std::string& targetDirectory,
               const std::string& pattern, const std::string& extension, int32_t mode,
               bool recurse) {
    return TransferFiles(false, sourceDirectory, targetDirectory, pattern, extension, mode,
                         recurse);
}

bool MoveFiles(const std::string& sourceDirectory, const std::string& targetDirectory,
               const std::string& pattern, const std::string& extension, int32_t mode,
               bool recurse) {
    return TransferFiles(true, sourceDirectory, targetDirectory, pattern, extension, mode, recurse);
}

// Every file of the tree is copied below the source's own name in the target, and the empty
// extension keeps each file name.
bool CopyTree(const std::string& sourceDirectory, const std::string& targetDirectory, bool recurse,
              int32_t mode) {
    const std::string s = AddBackslash(sourceDirectory);
    const std::string t = TreeTarget(s, AddBackslash(targetDirectory));
    return CopyFiles(s, t, "*.*", "", mode, recurse);
}

// The emptied source directories are removed only after every file has moved; after any failed
// file, the whole source tree stays.
bool MoveTree(const std::string& sourceDirectory, const std::string& targetDirectory, bool recurse,
              int32_t mode) {
    const std::string s = AddBackslash(sourceDirectory);
    const std::string t = TreeTarget(s, AddBackslash(targetDirectory));
    if (!MoveFiles(s, t, "*.*", "", mode, recurse))
        return false;
    return RemoveEmptied(s, t, recurse);
}

// A directory with any entry is emptied only when recursive is set and otherwise fails. force
// clears read-only attributes on the entries and on the directory itself. The result is false, or
// an exception under throwFlag, when anything stays.
bool RemoveDir(const std::string& directory, bool recursive, bool force, bool throwFlag) {
    const std::string p = RemoveBackslash(directory);
    bool ok = true;
    FileInfoList entries;
    // A link given as the directory lists nothing here and is then refused
    // by the removal: its target's content is never touched.
    if (FindInto(p, "*.*", entries, false, true, false))
        ok = recursive && DeleteContents(p, "*.*", force, true);
    if (ok) {
        if (force)
            SetFileAttr(p, kAttrReadOnly, false, false);
        ok = platform::RemoveDir(p);
    }
    if (!ok && throwFlag)
        Refuse(710, p);
    return ok;
}

// A missing directory throws here whatever throwFlag is.
bool RemoveTree(const std::string& directory, bool recursive, bool force, bool throwFlag) {
    const std::string p = RemoveBackslash(directory);
    EnsureExists(p);
    const bool ok = RemoveDir(p, recursive, force, throwFlag);
    if (!ok && throwFlag)
        Refuse(710, p);
    return ok;
}

// Removes the matching entries at this level: files are deleted, and subdirectories are removed
// whole only with recurse, otherwise kept. A read-only entry throws unless force is set. Stops at
// the first failure, and a missing match counts as success.
bool DeleteContents(const std::string& directory, const std::string& pattern, bool force,
                    bool recurse) {
    EnsureExists(directory);
    FileInfoList entries;
    if (!FindInto(directory, pattern, entries, false, true, false))
        return true;
    bool ok = true;
    for (auto it = entries.begin(); ok && it != entries.end(); ++it) {
        if (it->attributes & kAttrReadOnly) {
            if (!force)
                Refuse(708, it->path);
            SetFileAttr(it->path, kAttrReadOnly, false, false);
        }
        if (it->attributes & kAttrDirectory) {
            if (recurse)
                ok = RemoveDir(it->path, true, force, true);
        } else {
            ok = platform::DeleteFile(it->path);
        }
    }
    return ok;
}
