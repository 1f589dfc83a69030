/*
 * Checks the path-text, filesystem and file-time helpers of QorUtils, mostly through tables of
 * cases run in loops, with SCOPED_TRACE naming the failing entry. Tests that touch the disk build
 * their inputs under a qortest::TempDir. Tests that resolve relative paths pin the process's
 * current directory with InDir for as long as they run. Failure paths are reached with
 * platform::ScopedFsFailure, whose callback returns an errno for the chosen FsOp, or 0 to let the
 * operation proceed. Error checks compare the code and argument list of the thrown QorFileExcept
 * or QorExceptSys.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "GenModules/QorUtils/File.h"
#include "Platform/FileSys.h"
#include "Platform/TimeZone.h"
#include "TempDir.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using qortest::ReadFile;
using qortest::WriteFile;

// Runs the test's body with the current directory set to a temporary one.
class InDir {
  public:
    // SetCurrentDir returns the directory that was current before the switch, and the destructor
    // restores it. An InDir must therefore outlive every call in the test that resolves a relative
    // path.
    explicit InDir(const std::string& dir) : previous_(SetCurrentDir(dir, true)) {}
    ~InDir() { SetCurrentDir(previous_, true); }

  private:
    std::string previous_;
};

TEST(PathTextTest, SeparatorsExtensionsAndNames) {
    // Each row gives a path and what every separator, extension and name helper must return for
    // it. The rows show that only '/' counts as a separator: a backslash or a drive colon stays
    // part of the name. AddBackslash leaves an empty path empty, and RemoveBackslash drops only
    // one trailing separator and never shortens the root "/".
    struct Case {
        const char* path;
        const char* added;
        const char* removed;
        bool endsWithSep;
        // The extension comes from the last dot of the final component only, so "/a.b/file" has
        // none, and "file.tar.gz" gives ".gz" with the bare name "file.tar".
        const char* extension;
        const char* nameWithExt;
        const char* nameWithoutExt;
    } cases[] = {
        {"", "", "", false, "", "", ""},
        {"/", "/", "/", true, "", "", ""},
        {"/a/b", "/a/b/", "/a/b", false, "", "b", "b"},
        {"/a/b/", "/a/b/", "/a/b", true, "", "", ""},
        {"/a/b//", "/a/b//", "/a/b/", true, "", "", ""},
        {"/a.b/file", "/a.b/file/", "/a.b/file", false, "", "file", "file"},
        {"file.tar.gz", "file.tar.gz/", "file.tar.gz", false, ".gz", "file.tar.gz", "file.tar"},
        {"/dir/x.dbd", "/dir/x.dbd/", "/dir/x.dbd", false, ".dbd", "x.dbd", "x"},
        {"d:x.dbd", "d:x.dbd/", "d:x.dbd", false, ".dbd", "d:x.dbd", "d:x"},
        {"a\\b.c", "a\\b.c/", "a\\b.c", false, ".c", "a\\b.c", "a\\b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(AddBackslash(c.path), c.added);
        EXPECT_EQ(RemoveBackslash(c.path), c.removed);
        EXPECT_EQ(EndsWithSeparator(c.path), c.endsWithSep);
        // LacksTrailingSeparator must be the exact negation in every row, including the empty
        // path.
        EXPECT_EQ(LacksTrailingSeparator(c.path), !c.endsWithSep);
        EXPECT_EQ(GetExtension(c.path), c.extension);
        // The flag chooses whether the extension stays; a path ending in a separator names no
        // file, so both forms are empty.
        EXPECT_EQ(ExtractFileName(c.path, true), c.nameWithExt);
        EXPECT_EQ(ExtractFileName(c.path, false), c.nameWithoutExt);
    }
}

TEST(PathTextTest, ChangeExtensionDotEntriesAndAbsolutePaths) {
    // The rows show that a leading dot in the new extension is optional and that "" and "." both
    // strip the extension. A trailing separator is dropped before the change, so "/d/x.tmp/" with
    // "bak" gives "/d/x.bak". A dot in a directory name is never taken as the extension.
    struct Case {
        const char* path;
        const char* extension;
        const char* expected;
    } cases[] = {
        {"/a.b/file", "txt", "/a.b/file.txt"},
        {"x.tmp", ".dbd", "x.dbd"},
        {"x.tmp", "dbd", "x.dbd"},
        {"x.tmp", "", "x"},
        {"x.tmp", ".", "x"},
        {"x", "", "x"},
        {"/d/x.tmp/", "bak", "/d/x.bak"},
        {"/d.e/x", ".", "/d.e/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChangeExtension(c.path, c.extension), c.expected) << c.path << " " << c.extension;

    // Only a final component of exactly "." or ".." is a dot entry; three dots, a hidden name and
    // the empty string are not.
    for (const char* dots : {".", "..", "/a/.", "/a/.."})
        EXPECT_FALSE(IsNotDotEntry(dots)) << dots;
    for (const char* names : {"a", "/a/...", ".hidden", ""})
        EXPECT_TRUE(IsNotDotEntry(names)) << names;

    // A leading '/' makes a path absolute, including a doubled one.
    for (const char* absolute : {"/", "/x", "//server/share"})
        EXPECT_TRUE(IsAbsolutePath(absolute, true)) << absolute;
    // A drive prefix such as "d:/x" or a leading backslash leaves a path relative, and each such
    // case is also checked with IsRelativePath.
    for (const char* relative : {"", "x", "./x", "d:/x", "\\x", "ab:c"}) {
        EXPECT_FALSE(IsAbsolutePath(relative, true)) << relative;
        EXPECT_TRUE(IsRelativePath(relative, true)) << relative;
    }
}

TEST(ResolvedPathTest, FullPathsAndDirectories) {
    qortest::TempDir dir;
    InDir in(dir.Path());
    // dir.Path() ends with a separator, so it is stripped to match the form that GetFullPath and
    // GetCurrentDir return.
    const std::string cwd = RemoveBackslash(dir.Path());
    // Each row gives a path, its normalized full form, and GetDirectory's result with and without
    // the trailing separator. GetFullPath folds "." and "..", merges repeated separators, keeps a
    // trailing one and stops ".." at the root. GetDirectory only cuts the text after the last
    // separator without normalizing, so "//a//b" gives "//a//", and the second form loses just one
    // separator.
    struct Case {
        std::string path;
        std::string full;
        std::string dirWith, dirWithout;
    } cases[] = {
        {"/a/b/../c/./d", "/a/c/d", "/a/b/../c/./", "/a/b/../c/."},
        {"/a/b/", "/a/b/", "/a/b/", "/a/b"},
        {"/../..", "/", "/../", "/.."},
        {"/", "/", "/", "/"},
        {"/x", "/x", "/", "/"},
        {"//a//b", "/a/b", "//a//", "//a/"},
        {"x.dbd", cwd + "/x.dbd", cwd + "/", cwd},
        {"sub/../y/", cwd + "/y/", cwd + "/y/", cwd + "/y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetFullPath(c.path, true), c.full);
        EXPECT_EQ(GetDirectory(c.path, true, false), c.dirWith);
        EXPECT_EQ(GetDirectory(c.path, false, false), c.dirWithout);
    }
    // ".." resolves to the temp directory's parent, computed through std::filesystem rather than
    // written as a fixed string.
    EXPECT_EQ(GetFullPath("..", true), fs::path(cwd).parent_path().string());
    // With the third argument set, a relative path is not resolved: a bare name yields "./", and
    // "a/x.dbd" without the separator yields "a".
    EXPECT_EQ(GetDirectory("x.dbd", true, true), "./");
    EXPECT_EQ(GetDirectory("a/x.dbd", false, true), "a");
    // An empty path gives an empty result with the flag cleared, and a QorFileExcept carrying code
    // 705 with it set.
    EXPECT_EQ(GetFullPath("", false), "");
    try {
        GetFullPath("", true);
        ADD_FAILURE() << "no exception";
    } catch (const QorFileExcept& e) {
        EXPECT_EQ(e.GetErrCode(), 705);
    }
    EXPECT_EQ(GetCurrentDir(true), cwd);
}

TEST(ResolvedPathTest, SubPathsMatchWholeComponents) {
    qortest::TempDir dir;
    InDir in(dir.Path());
    const std::string cwd = dir.Path();
    // IsSubPath compares whole components and is case-sensitive: "/a/b" contains "/a/b/c" but not
    // "/a/bc", and a path is not its own sub-path. The "x" row holds because cwd + "sub/f" lies
    // below the InDir directory.
    struct Case {
        const char* parent;
        std::string child;
        bool expected;
    } cases[] = {
        {"/a/b", "/a/b/c", true},   {"/a/b/", "/a/b/c", true}, {"/a/b", "/a/bc", false},
        {"/a/b", "/a/b", false},    {"/a/b/c", "/a/b", false}, {"/", "/a", true},
        {"x", cwd + "sub/f", true},  // a relative path stands for its directory
        {"/A/b", "/a/b/c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSubPath(c.parent, c.child), c.expected) << c.parent << " " << c.child;
}

TEST(ResolvedPathTest, ExistingDirectoriesNamePartsAndCombinations) {
    qortest::TempDir dir;
    fs::create_directory(dir / "sub");
    WriteFile(dir / "sub/f.txt", "");
    // GetExistingDirectory returns a directory path as given, and a file's containing directory
    // with a trailing separator. It returns an empty string when that directory does not exist.
    EXPECT_EQ(GetExistingDirectory(dir / "sub", true, false), dir / "sub");
    EXPECT_EQ(GetExistingDirectory(dir / "sub/f.txt", true, false), dir / "sub/");
    EXPECT_EQ(GetExistingDirectory(dir / "nowhere/f.txt", true, false), "");
    // An existing directory has no file name part; with the flag false the extension is dropped,
    // giving "f".
    EXPECT_EQ(GetFileNamePart(dir / "sub", true), "");
    EXPECT_EQ(GetFileNamePart(dir / "sub/f.txt", false), "f");
    // CombinePath places the name inside a directory but replaces the name of a file path, and an
    // absolute second part replaces the first entirely.
    EXPECT_EQ(CombinePath(dir / "sub", "g"), dir / "sub/g");
    EXPECT_EQ(CombinePath(dir / "sub/f.txt", "g"), dir / "sub/g");
    EXPECT_EQ(CombinePath(dir / "sub", "/abs"), "/abs");
}

TEST(TempNameTest, TempDirectoryAndFreshNames) {
    qortest::TempDir dir;
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    // TMPDIR is pointed at the temp directory without its separator; GetTempDir must still return
    // it with one.
    setenv("TMPDIR", RemoveBackslash(dir.Path()).c_str(), 1);
    EXPECT_EQ(GetTempDir(true), dir.Path());
    const std::string a = MakeTempFileName("qo", "dbd", true, true, true);
    const std::string b = MakeTempFileName("qo", "", true, false, true);
    // The variable is restored, or removed if it was unset, as soon as both names exist, so the
    // later calls run under the process's own TMPDIR.
    old ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
    // Names start with the prefix inside the temp directory, and an empty extension becomes
    // ".tmp". No file is created: the directory stays empty.
    EXPECT_EQ(a.rfind(dir / "qo", 0), 0u) << a;
    EXPECT_EQ(GetExtension(a), ".dbd");
    EXPECT_EQ(GetExtension(b), ".tmp");
    EXPECT_FALSE(FileExists(a, false));
    EXPECT_FALSE(FileExists(b, false));
    EXPECT_TRUE(fs::is_empty(dir.Path()));
    // The prefix becomes part of a name: it cannot lead out of the directory.
    EXPECT_EQ(MakeTempFileName("../x", "", true, false, false), "");
    // With the throw flag set, a prefix holding a separator raises QorExceptSys instead of
    // returning an empty string.
    EXPECT_THROW(MakeTempFileName("a/b", "", true, false, true), QorExceptSys);
    // A failing TempFile operation makes MakeTempFileName return an empty name when throwing is
    // off.
    platform::ScopedFsFailure fail([](platform::FsOp op, std::string_view) {
        return op == platform::FsOp::TempFile ? ENOSPC : 0;
    });
    EXPECT_EQ(MakeTempFileName("qo", "dbd", true, true, false), "");
}

TEST(AttributeTest, ExistenceAndAttributeMasks) {
    qortest::TempDir dir;
    fs::create_directory(dir / "sub");
    WriteFile(dir / "file.txt", "x");
    WriteFile(dir / ".hidden", "x");
    fs::create_symlink(dir / "sub", dir / "link");
    // Each row gives the existence, directory and attribute results for one path. A plain file
    // reports kAttrArchive, and a leading dot adds kAttrHidden. A directory is accepted with a
    // trailing separator. A wildcard path exists when some name matches it, here ignoring case,
    // yet it has no attributes.
    struct Case {
        std::string path;
        bool exists, dirExists;
        int32_t mask;
    } cases[] = {
        {dir / "sub", true, true, kAttrDirectory},
        {dir / "sub/", true, true, kAttrDirectory},
        {dir / "file.txt", true, false, kAttrArchive},
        {dir / ".hidden", true, false, kAttrArchive | kAttrHidden},
        {dir / "link", true, false, 0},  // a link is never taken for its target
        {dir / "missing", false, false, kNoAttributes},
        {dir / "*.TXT", true, false, kNoAttributes},
        {dir / "*.none", false, false, kNoAttributes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileExists(c.path, false), c.exists);
        EXPECT_EQ(DirExists(c.path, false), c.dirExists);
        EXPECT_EQ(GetFileAttr(c.path, false), c.mask);
        // The kNoAttributes comparison keeps the missing and wildcard rows from counting as
        // directories, whatever bits that value holds.
        EXPECT_EQ(IsDirectory(c.path), (c.mask & kAttrDirectory) && c.mask != kNoAttributes);
    }
    EXPECT_TRUE(IsNotDirectory(dir / "missing"));
    // A trailing separator after a missing name throws code 705, and the path is reported without
    // the separator.
    try {
        FileExists(dir / "missing/", true);
        ADD_FAILURE() << "no exception";
    } catch (const QorFileExcept& e) {
        EXPECT_EQ(e.GetErrCode(), 705);
        EXPECT_EQ(e.GetArgs(), StrVector(dir / "missing"));
    }
    // With the flag set, DirExists on a regular file throws QorFileExcept rather than returning
    // false, and GetFileAttr on a missing path throws QorExceptSys.
    EXPECT_THROW(DirExists(dir / "file.txt", true), QorFileExcept);
    EXPECT_THROW(EnsureExists(dir / "missing"), QorFileExcept);
    EXPECT_THROW(GetFileAttr(dir / "missing", true), QorExceptSys);

    // SetFileAttr returns the mask from before the change: kAttrArchive when setting read-only,
    // then kAttrArchive | kAttrReadOnly when clearing it. Setting read-only removes every write
    // permission bit and keeps the three read bits.
    EXPECT_EQ(SetFileAttr(dir / "file.txt", kAttrReadOnly, true, true), kAttrArchive);
    EXPECT_TRUE(IsReadOnly(dir / "file.txt"));
    EXPECT_EQ((fs::status(dir / "file.txt").permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(SetFileAttr(dir / "file.txt", kAttrReadOnly, false, true),
              kAttrArchive | kAttrReadOnly);
    EXPECT_FALSE(IsReadOnly(dir / "file.txt"));
    // Setting read-only on a link would change its target: refused.
    EXPECT_EQ(SetFileAttr(dir / "link", kAttrReadOnly, true, false), kNoAttributes);
    // The directory the link points to must stay writable.
    EXPECT_FALSE(IsReadOnly(dir / "sub"));
    // A missing path is reported as kNoAttributes, with no exception while the flag is clear.
    EXPECT_EQ(SetFileAttr(dir / "missing", kAttrReadOnly, true, false), kNoAttributes);
}

TEST(AttributeTest, ReadOnlyFilesResistRemovalUntilCleared) {
    qortest::TempDir dir;
    WriteFile(dir / "ro", "x");
    SetFileAttr(dir / "ro", kAttrReadOnly, true, true);
    // Without the force argument a read-only file is not removed. The call returns false quietly,
    // or throws QorFileExcept code 708 with the path when throwing is requested, and the file
    // still exists afterwards.
    EXPECT_FALSE(RemoveFile(dir / "ro", false, false));
    try {
        RemoveFile(dir / "ro", false, true);
        ADD_FAILURE() << "no exception";
    } catch (const QorFileExcept& e) {
        EXPECT_EQ(e.GetErrCode(), 708);
        EXPECT_EQ(e.GetArgs(), StrVector(dir / "ro"));
    }
    EXPECT_TRUE(FileExists(dir / "ro", false));
    // Forcing clears the protection and removes the file.
    EXPECT_TRUE(RemoveFile(dir / "ro", true, true));
    EXPECT_FALSE(FileExists(dir / "ro", false));
    EXPECT_TRUE(RemoveFile(dir / "ro", false, true));  // already gone
}

TEST(DirectoryTest, MakeDirsForAbsoluteRelativeAndBlockedPaths) {
    qortest::TempDir dir;
    InDir in(dir.Path());
    // MakeDirs creates every missing level and accepts a trailing separator. It succeeds when the
    // directories already exist and resolves a relative path against the current directory; an
    // empty path fails.
    EXPECT_TRUE(MakeDirs(dir / "a/b/c/", true));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(MakeDirs(dir / "a/b", true));
    EXPECT_TRUE(MakeDirs("rel/x", true));
    EXPECT_TRUE(fs::is_directory(dir / "rel/x"));
    EXPECT_FALSE(MakeDirs("", true));
    WriteFile(dir / "file", "");
    // A regular file in the way blocks creation. The exception's first argument is the first level
    // that could not be made, dir/file/sub, not the full requested path.
    EXPECT_FALSE(MakeDirs(dir / "file/sub", false));
    try {
        MakeDirs(dir / "file/sub/deeper", true);
        ADD_FAILURE() << "no exception";
    } catch (const QorFileExcept& e) {
        EXPECT_EQ(e.GetErrCode(), 709);
        ASSERT_EQ(e.GetArgs().size(), 2u);
        EXPECT_EQ(e.GetArgs()[0], dir / "file/sub");
    }
    // CreateDir treats an existing directory as a failure, returning false or throwing
    // QorExceptSys.
    EXPECT_FALSE(CreateDir(dir / "a", false));
    EXPECT_THROW(CreateDir(dir / "a", true), QorExceptSys);
}

TEST(DirectoryTest, WritableDirProbeNeverTouchesExistingFiles) {
    qortest::TempDir dir;
    // The probe's file name is taken in advance by a read-only file with content. IsWritableDir
    // must still report true, keep that content and bit, and leave it as the only entry in the
    // directory.
    WriteFile(dir / "qorWTest.tmp", "user data");
    SetFileAttr(dir / "qorWTest.tmp", kAttrReadOnly, true, true);
    EXPECT_TRUE(IsWritableDir(dir.Path()));
    // The directory is accepted with or without its trailing separator.
    EXPECT_TRUE(IsWritableDir(RemoveBackslash(dir.Path())));
    EXPECT_EQ(ReadFile(dir / "qorWTest.tmp"), "user data");
    EXPECT_TRUE(IsReadOnly(dir / "qorWTest.tmp"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
    EXPECT_FALSE(IsWritableDir(dir / "missing"));
    // When deleting the probe file fails, IsWritableDir throws QorFileExcept with code 708, the
    // same code RemoveFile uses for a file it could not remove.
    platform::ScopedFsFailure fail([](platform::FsOp op, std::string_view) {
        return op == platform::FsOp::DeleteFile ? EIO : 0;
    });
    try {
        IsWritableDir(dir.Path());
        ADD_FAILURE() << "no exception";
    } catch (const QorFileExcept& e) {
        EXPECT_EQ(e.GetErrCode(), 708);
    }
}

TEST(ListingTest, NamesMatchWildcardsWithoutCase) {
    qortest::TempDir dir;
    for (const char* name : {"a.txt", "B.TXT", "noext", "x.txt.bak"})
        WriteFile(dir / name, "");
    // Each pattern lists the names it must match; both sides are sorted, so listing order does not
    // matter. Matching ignores case, and "*" and "*.*" both match everything, including "." and
    // "..". "noext.*" matches a name with no dot, and "*.t?t*" reaches "x.txt.bak".
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"*.*", {".", "..", "B.TXT", "a.txt", "noext", "x.txt.bak"}},
        {"*", {".", "..", "B.TXT", "a.txt", "noext", "x.txt.bak"}},
        {"*.txt", {"B.TXT", "a.txt"}},
        {"?.TxT", {"B.TXT", "a.txt"}},
        {"noext.*", {"noext"}},
        {"*.t?t*", {"B.TXT", "a.txt", "x.txt.bak"}},
        {"a.txt", {"a.txt"}},
        {"*.none", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // ListNames appends to the list it is given: "earlier" must stay at the front, and the
        // return value says whether this call matched anything.
        PathList names{"earlier"};
        EXPECT_EQ(ListNames(dir / c.pattern, names), !c.names.empty());
        std::vector<std::string> got(names.begin() + 1, names.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.names);
        EXPECT_EQ(names.front(), "earlier");
    }
}

// A tree with a hidden file, nested levels, a link back up the tree and a
// link out of it.
class ListingTreeTest : public testing::Test {
  protected:
    // Builds root with files of 3, 5, 0, 2, 1 and 0 bytes, a hidden file and two nested levels. It
    // adds sub/loop leading back to root and out leading to a directory beside root.
    void SetUp() override {
        fs::create_directories(dir / "root/sub/deep");
        fs::create_directories(dir / "root/sub2");
        fs::create_directories(dir / "outside");
        WriteFile(dir / "root/a.txt", "aaa");
        WriteFile(dir / "root/b.dat", "bbbbb");
        WriteFile(dir / "root/.hid.txt", "");
        WriteFile(dir / "root/sub/c.txt", "cc");
        WriteFile(dir / "root/sub/deep/d.txt", "d");
        WriteFile(dir / "root/sub2/e.TXT", "");
        WriteFile(dir / "outside/f.txt", "");
        // The ".." target is resolved from the link's own directory, so sub/loop leads to root;
        // following it would revisit root without end.
        fs::create_directory_symlink("..", dir / "root/sub/loop");
        fs::create_directory_symlink(dir / "outside", dir / "root/out");
    }
    // The paths of the records relative to root, in list order.
    std::vector<std::string> Relative(const FileInfoList& list) const {
        std::vector<std::string> out;
        for (const FileInfo& f : list)
            out.push_back(f.path.substr(root.size()));
        return out;
    }
    static std::vector<std::string> Sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    qortest::TempDir dir;
    // Members initialize in declaration order, so dir exists before root is built from it.
    std::string root = dir / "root/";
};

TEST_F(ListingTreeTest, RecursionListsLevelByLevelAndNeverFollowsLinks) {
    FileInfoList list;
    // The recursive "*.txt" search finds the hidden file and e.TXT despite its case, and nothing
    // through sub/loop or out.
    EXPECT_TRUE(FindFiles(dir / "root", "*.txt", list, true));
    const std::vector<std::string> got = Relative(list);
    EXPECT_EQ(Sorted(got), (std::vector<std::string>{".hid.txt", "a.txt", "sub/c.txt",
                                                     "sub/deep/d.txt", "sub2/e.TXT"}));
    // This directory's entries come before those of its subdirectories.
    EXPECT_EQ(Sorted({got[0], got[1]}), (std::vector<std::string>{".hid.txt", "a.txt"}));

    // A directory named through a link is listed; the links inside it are not followed.
    fs::create_directory_symlink(root, dir / "rootlink");
    list.clear();
    // Five records, the same count as when searching through root itself.
    EXPECT_TRUE(FindFiles(dir / "rootlink", "*.txt", list, true));
    EXPECT_EQ(list.size(), 5u);

    list.clear();
    // The fifth argument adds directory entries to the records. The links out and sub/loop appear
    // as entries, but only real directories are entered.
    EXPECT_TRUE(FindFiles(root, "*.*", list, true, true));
    EXPECT_EQ(
        Sorted(Relative(list)),
        (std::vector<std::string>{".hid.txt", "a.txt", "b.dat", "out", "sub", "sub/c.txt",
                                  "sub/deep", "sub/deep/d.txt", "sub/loop", "sub2", "sub2/e.TXT"}));

    PathList paths;
    // ListFilePaths returns full paths. ListSubdirPaths gives only real subdirectories, so neither
    // link appears.
    EXPECT_TRUE(ListFilePaths(root, "*.dat", paths, true));
    EXPECT_EQ(paths, PathList{root + "b.dat"});
    paths.clear();
    EXPECT_TRUE(ListSubdirPaths(root, "*", paths));
    EXPECT_EQ(Sorted({paths.begin(), paths.end()}),
              (std::vector<std::string>{root + "sub", root + "sub2"}));
    FileInfoList subdirs;
    EXPECT_TRUE(ListSubdirs(root + "sub2", "*", subdirs));  // something matched: "." and ".."
    // Dot entries match but are never recorded.
    EXPECT_TRUE(subdirs.empty());
    EXPECT_FALSE(ListSubdirs(root, "*.none", subdirs));
    EXPECT_FALSE(ListSubdirs("", "*", subdirs));
}

TEST_F(ListingTreeTest, ResultsCountThisSearchAndTheLevelsBelow) {
    FileInfoList list;
    // The return value reflects only what this call and the levels it descends into matched, never
    // records the list already held.
    FindFiles(root, "a.txt", list, false);
    ASSERT_EQ(list.size(), 1u);
    // Nothing found here: false, though the list already holds a record.
    EXPECT_FALSE(FindFiles(root, "*.none", list, false));
    EXPECT_FALSE(FindFiles(root + "sub2", "*.none", list, true));
    EXPECT_FALSE(FindFiles("", "*.*", list, true));
    // Found nothing at the top, something below.
    EXPECT_TRUE(FindFiles(root, "d.txt", list, true));
    EXPECT_EQ(list.back().path, root + "sub/deep/d.txt");
    // Only "." and ".." matched, yet the list holds records from before.
    fs::create_directory(root + "none");
    EXPECT_TRUE(FindFiles(root + "none", "*.*", list, false));
}

TEST_F(ListingTreeTest, RecordsOfEntries) {
    fs::last_write_time(root + "a.txt",
                        fs::file_time_type::clock::from_sys(
                            std::chrono::sys_seconds{std::chrono::seconds{1341136800}}));
    // GetFileInfo fills the name, full path, size, attributes, and the write and creation times.
    FileInfo info;
    ASSERT_TRUE(GetFileInfo(root + "a.txt", info));
    EXPECT_EQ(info.name, "a.txt");
    EXPECT_EQ(info.path, root + "a.txt");
    EXPECT_EQ(info.size, 3u);
    EXPECT_EQ(info.attributes, kAttrArchive);
    // 2012-07-01 10:00:00 UTC, kept in UTC.
    EXPECT_EQ(info.written.GetDouble(), 20120701100000.0);
    EXPECT_FALSE(info.created.IsNull());

    // A directory's trailing separator is dropped from the recorded path.
    ASSERT_TRUE(GetFileInfo(root + "sub/", info));
    EXPECT_EQ(info.path, root + "sub");
    EXPECT_EQ(info.attributes, kAttrDirectory);
    ASSERT_TRUE(GetFileInfo(root + ".hid.txt", info));
    EXPECT_EQ(info.attributes, kAttrArchive | kAttrHidden);
    // A time before 1970 must convert too; this one is expected to read 1960-01-01 00:00:00.
    fs::last_write_time(root + "b.dat",
                        fs::file_time_type::clock::from_sys(
                            std::chrono::sys_seconds{std::chrono::seconds{-315619200}}));
    // A wildcard path yields the record of the matching entry.
    ASSERT_TRUE(GetFileInfo(root + "*.dat", info));
    EXPECT_EQ(info.path, root + "b.dat");
    EXPECT_EQ(info.written.GetDouble(), 19600101000000.0);
    // A failed lookup leaves the previous record in place.
    EXPECT_FALSE(GetFileInfo(root + "missing", info));
    EXPECT_EQ(info.path, root + "b.dat");

    // Without recursion the sum covers a.txt and b.dat: 3 + 5 = 8. Recursion adds sub/c.txt and
    // sub/deep/d.txt for 11, and nothing is counted through the links.
    EXPECT_EQ(GetTreeSize(root, false), 8u);
    EXPECT_EQ(GetTreeSize(root, true), 11u);
}

TEST(DiskSpaceTest, SpaceTextsAndSums) {
    // Each row gives a qoLongLong, low 32 bits first, and the text FormatDiskSize must produce:
    // whole gigabytes plus the remainder in kilobytes rounded down, with no gigabyte part below 1
    // Gb. For (0x80000000, 3) that is 3 × 4 Gb + 2 Gb = 14 Gb. 0xE0000000 is 3.5 Gb, giving 3 Gb +
    // 524288 Kb.
    struct Case {
        qoLongLong size;
        const char* text;
    } cases[] = {
        {qoLongLong(0u), "0 Kb"},
        {qoLongLong(1023u), "0 Kb"},
        {qoLongLong(1536u), "1 Kb"},
        {qoLongLong(0x40000000u), "1 Gb + 0 Kb"},
        {qoLongLong(0x80000000u, 3), "14 Gb + 0 Kb"},
        {qoLongLong(0xE0000000u, 0), "3 Gb + 524288 Kb"},
        {qoLongLong(0xFFFFFFFFu, 0x3FFFFFFF), "4294967295 Gb + 1048575 Kb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDiskSize(c.size), c.text);
    // A high word of 0x40000000 is out of range and throws QorExceptBaseArg with code 12, with
    // both words as decimal arguments, high first.
    try {
        FormatDiskSize(qoLongLong(0, 0x40000000));
        ADD_FAILURE() << "no exception";
    } catch (const QorExceptBaseArg& e) {
        EXPECT_EQ(e.GetErrCode(), 12);
        EXPECT_EQ(e.GetArgs(), StrVector("1073741824") << "0");
    }

    // SumFileSizes carries from the low word: 0x7_FFFFFFFF + 1 = 0x8_00000000, that is (0, 8). A
    // second high word of 0xFFFFFFF9 makes 7 + 0xFFFFFFF9 overflow 64 bits, which throws.
    FileInfoList list(2);
    list[0].size = qoLongLong(0xFFFFFFFFu, 7);
    list[1].size = qoLongLong(1u);
    EXPECT_EQ(SumFileSizes(list), qoLongLong(0, 8));
    list[1].size = qoLongLong(0, 0xFFFFFFF9u);
    EXPECT_THROW(SumFileSizes(list), QorExceptBaseArg);

    qortest::TempDir dir;
    qoLongLong free, total, totalFree;
    GetDiskSpace(dir.Path(), &free, &total, &totalFree);
    EXPECT_GT(total, qoLongLong(0u));
    EXPECT_LE(totalFree, total);
    // Other processes write meanwhile: the free space of the same file system, not the same count.
    qoLongLong freeAgain = GetFreeSpace(dir.Path());
    EXPECT_GT(freeAgain, qoLongLong(0u));
    EXPECT_LE(freeAgain, total);
    // Null outputs are accepted, so a caller may ask for any subset.
    GetDiskSpace(dir.Path(), nullptr, nullptr, nullptr);
    // With the DiskSpace query failing, total is reset to 0 rather than keeping its earlier value,
    // and a missing path yields zero free space.
    platform::ScopedFsFailure fail([](platform::FsOp op, std::string_view) {
        return op == platform::FsOp::DiskSpace ? EIO : 0;
    });
    GetDiskSpace(dir.Path(), &free, &total, nullptr);
    EXPECT_EQ(total, qoLongLong(0u));
    EXPECT_EQ(GetFreeSpace(dir / "missing"), qoLongLong(0u));
}

TEST(FileInfoTimeTest, ConversionsStayInUtc) {
    // Each row pairs a FILETIME, in 100-nanosecond ticks from 1601-01-01 UTC, with the QorDateTime
    // number it must map to in yyyymmddhhmmss form, and the reverse. The first row fixes
    // 116444736000000000 ticks as 1970-01-01; the next two add whole seconds to it.
    struct Case {
        FILETIME fileTime;
        double dateTime;
    } cases[] = {
        {116444736000000000ull, 19700101000000.0},
        {116444736000000000ull + 1341136800ull * 10000000ull, 20120701100000.0},
        {116444736000000000ull + 1326621600ull * 10000000ull, 20120115100000.0},
        {0, 16010101000000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dateTime);
        EXPECT_EQ(FileTimeToDateTime(c.fileTime).GetDouble(), c.dateTime);
        EXPECT_EQ(DateTimeToFileTime(qorDate::QorDateTime(c.dateTime, false)), c.fileTime);
    }
    // In a zone with daylight saving, stamps of either season keep their
    // instant: summer 10:00 UTC is 12:00 local, winter 10:00 UTC 11:00.
    platform::TimeZoneInformation cet;
    // The POSIX rule gives CET, one hour ahead of UTC, with CEST from the last Sunday of March to
    // the last Sunday of October.
    EXPECT_TRUE(platform::ParseTimeZoneRule("CET-1CEST,M3.5.0,M10.5.0/3", cet));
    // Resets the cached zone data on entry and exit, so neither a zone cached earlier nor CET
    // carries across the test's boundary.
    struct CetZone {
        platform::ScopedTimeZone zone;
        explicit CetZone(const platform::TimeZoneInformation& info) : zone(info) {
            qorDate::ResetTimeZoneCache();
        }
        ~CetZone() { qorDate::ResetTimeZoneCache(); }
    } zone(cet);
    const qorDate::QorDateTime summer = FileTimeToDateTime(cases[1].fileTime);
    const qorDate::QorDateTime winter = FileTimeToDateTime(cases[2].fileTime);
    EXPECT_EQ(summer.GetDouble(), 20120701100000.0);
    // GetHour(true) reads local time, while GetDouble stays in UTC.
    EXPECT_EQ(summer.GetHour(true), 12);
    EXPECT_EQ(winter.GetDouble(), 20120115100000.0);
    EXPECT_EQ(winter.GetHour(true), 11);
    // The round trip still returns the same ticks under the local zone.
    EXPECT_EQ(DateTimeToFileTime(summer), cases[1].fileTime);
    // Milliseconds are dropped.
    EXPECT_EQ(FileTimeToDateTime(116444736000000000ull + 9999999).GetDouble(), 19700101000000.0);
    // A tick count with the top bit set is refused with QorExceptSys.
    EXPECT_THROW(FileTimeToDateTime(0x8000000000000000ull), QorExceptSys);
}

}  // namespace
