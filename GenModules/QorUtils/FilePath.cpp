// Path texts, resolved paths, the current and the temporary directory.
#include "GenModules/QorUtils/File.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <vector>

#include "Platform/FileSys.h"
#include "Platform/NameCheck.h"

// ---- path texts ------------------------------------------------------------------

std::string AddBackslash(const std::string& path) {
    // Paths use '/' only; an empty path stays empty instead of becoming "/".
    if (path.empty() || path.back() == '/')
        return path;
    return path + '/';
}

std::string RemoveBackslash(const std::string& path) {
    // A lone "/" is kept, so the root never turns into an empty string.
    if (path.size() > 1 && path.back() == '/')
        return path.substr(0, path.size() - 1);
    return path;
}

bool EndsWithSeparator(const std::string& path) {
    return !path.empty() && path.back() == '/';
}

bool LacksTrailingSeparator(const std::string& path) {
    return !EndsWithSeparator(path);
}

namespace {

// The position of the last dot of the last component, or npos.
size_t ExtensionDot(const std::string& path) {
    // Example: in "a.b/c" the dot lies before the last slash, so there is no extension; in
    // "d/x.tar.gz" the dot before "gz" is found.
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string::npos;
    return dot;
}

}  // namespace

std::string GetExtension(const std::string& path) {
    size_t dot = ExtensionDot(path);
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

// Example: ("dir/a.txt", "log") gives "dir/a.log", and an extension of "" or "." gives "dir/a". A
// trailing '/' is dropped first, so ("d/a.txt/", "log") gives "d/a.log".
std::string ChangeExtension(const std::string& path, const std::string& extension) {
    std::string p = RemoveBackslash(path);
    std::string e = extension == "." ? std::string() : extension;
    if (!e.empty() && e[0] != '.')
        e.insert(0, 1, '.');
    size_t dot = ExtensionDot(p);
    if (dot != std::string::npos)
        p.erase(dot);
    return p + e;
}

// Example: "/x/a.txt" gives "a.txt", or "a" without the extension; a path ending in '/' gives an
// empty name.
std::string ExtractFileName(const std::string& path, bool withExtension) {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return withExtension ? name : ChangeExtension(name, "");
}

bool IsNotDotEntry(const std::string& name) {
    std::string n = ExtractFileName(name, true);
    return n != "." && n != "..";
}

// Colons and backslashes are ordinary name characters here, so no path is
// ever refused as misplaced (714).
bool IsAbsolutePath(const std::string& path, bool /*throwFlag*/) {
    // Only a leading '/' makes a path absolute, and throwFlag is not used.
    return !path.empty() && path[0] == '/';
}

bool IsRelativePath(const std::string& path, bool throwFlag) {
    return !IsAbsolutePath(path, throwFlag);
}

// ---- resolved paths ----------------------------------------------------------------

std::string GetFullPath(const std::string& path, bool throwFlag) {
    // A relative path is prefixed with the current directory, then the components are folded:
    // empty parts and "." vanish, and ".." drops the previous part but never climbs above the
    // root. Example: current "/home/u" and "../x/./y/" give "/home/x/y/". A trailing '/' of the
    // input is kept, and a path that folds to nothing gives "/". An empty path, or a failed lookup
    // of the current directory, throws or returns the input unchanged.
    std::string whole;
    bool ok = !path.empty();
    if (ok && IsRelativePath(path, false)) {
        ok = platform::GetCurrentDir(whole);
        whole += '/';
    }
    if (!ok) {
        if (throwFlag)
            throw QorFileExcept(705, StrVector(path), nullptr);
        return path;
    }
    whole += path;
    std::vector<std::string> parts;
    size_t pos = 0;
    // The `<=` lets the part after the final '/' be taken too: "/a/b" yields "", "a" and "b".
    while (pos <= whole.size()) {
        size_t slash = whole.find('/', pos);
        if (slash == std::string::npos)
            slash = whole.size();
        std::string part = whole.substr(pos, slash - pos);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        pos = slash + 1;
    }
    std::string full;
    for (const std::string& part : parts)
        full += '/' + part;
    if (full.empty() || path.back() == '/')
        full += '/';
    return full;
}

// Example: "/x/y.txt" gives "/x/" with the separator and "/x" without; "/y" without the separator
// gives "/". A bare name kept by noResolve gives "." as its directory.
std::string GetDirectory(const std::string& path, bool withSeparator, bool noResolve) {
    std::string p = path;
    if (!noResolve && IsRelativePath(p, true))
        p = GetFullPath(p, true);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
        std::string base = noResolve ? std::string(".") : GetCurrentDir(true);
        return withSeparator ? AddBackslash(base) : RemoveBackslash(base);
    }
    if (withSeparator)
        return p.substr(0, slash + 1);
    return slash == 0 ? std::string("/") : p.substr(0, slash);
}

// A path that ends in '/' or names an existing directory is returned itself, resolved unless
// noResolve is set. Otherwise its parent directory is returned only when that exists, else "".
std::string GetExistingDirectory(const std::string& path, bool withSeparator, bool noResolve) {
    if (EndsWithSeparator(path) || DirExists(path, false))
        return (!noResolve && IsRelativePath(path, true)) ? GetFullPath(path, true) : path;
    std::string dir = GetDirectory(path, withSeparator, noResolve);
    return DirExists(dir, false) ? dir : std::string();
}

// A directory, or a path ending in '/', has no file-name part and gives "".
std::string GetFileNamePart(const std::string& path, bool withExtension) {
    if (EndsWithSeparator(path) || DirExists(path, false))
        return std::string();
    return ExtractFileName(path, withExtension);
}

// Example: "/a/b" is a parent of "/a/b/c" but not of "/a/bc", and equal paths are not sub-paths of
// each other.
bool IsSubPath(const std::string& parent, const std::string& child) {
    std::string p = IsRelativePath(parent, true) ? GetDirectory(parent, true, false) : parent;
    std::string c = IsRelativePath(child, true) ? GetDirectory(child, true, false) : child;
    // The parent must end where a component of the child ends.
    return p.size() < c.size() && c.compare(0, p.size(), p) == 0 &&
           (p.back() == '/' || c[p.size()] == '/');
}

// A base that is not an existing directory is replaced by its containing directory. An absolute
// name, or an empty base directory, returns the name unchanged.
std::string CombinePath(const std::string& base, const std::string& name) {
    std::string b = IsDirectory(base) ? base : GetDirectory(base, true, false);
    if (IsRelativePath(name, true) && !b.empty())
        return AddBackslash(RemoveBackslash(b)) + name;
    return name;
}

// ---- current and temporary directories --------------------------------------------

std::string GetCurrentDir(bool throwFlag) {
    std::string dir;
    if (platform::GetCurrentDir(dir))
        return dir;
    if (throwFlag)
        throw QorExceptSys(errno, QOR_HERE, StrVector(), nullptr);
    return std::string();
}

// Returns the directory that was current before the change, so a caller can restore it. With
// throwFlag clear, a failed change goes unreported.
std::string SetCurrentDir(const std::string& path, bool throwFlag) {
    std::string previous = GetCurrentDir(throwFlag);
    if (!platform::SetCurrentDir(path) && throwFlag)
        throw QorExceptSys(errno, QOR_HERE, StrVector(), nullptr);
    return previous;
}

std::string GetTempDir(bool /*throwFlag*/) {
    return platform::TempDir();
}

// Each attempt has the platform make a unique ".tmp" file in the chosen directory, removes that
// file again, and returns its name with the requested extension. With mustNotExist, a candidate
// whose renamed form already exists leads to another attempt. After 100 such attempts "" is
// returned.
std::string MakeTempFileName(const std::string& prefix, const std::string& extension,
                             bool inTempDir, bool mustNotExist, bool throwFlag) {
    const std::string dir = inTempDir ? GetTempDir(throwFlag) : GetCurrentDir(throwFlag);
    // The prefix becomes part of a file name: it may not lead elsewhere.
    if (!prefix.empty() && !platform::IsSafeName(prefix)) {
        if (throwFlag)
            throw QorExceptSys(EINVAL, QOR_HERE, StrVector(), nullptr);
        return std::string();
    }
    // Each attempt makes a new unique file; a taken name is rare, so a few
    // attempts are enough, and a failed system call ends the search with "".
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string made;
        if (!platform::MakeUniqueFile(dir, prefix, ".tmp", made)) {
            if (throwFlag)
                throw QorExceptSys(errno, QOR_HERE, StrVector(), nullptr);
            return std::string();
        }
        RemoveFile(made, false, false);
        const std::string name = extension.empty() ? made : ChangeExtension(made, extension);
        if (!mustNotExist || !FileExists(name, false))
            return name;
    }
    return std::string();
}
