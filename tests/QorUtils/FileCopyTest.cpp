/*
 * Tests the file helpers that move, copy and remove single files, file sets and directory trees,
 * and that map paths from one base directory onto another. Most helpers take an overwrite mode and
 * a throw flag. The tests read the returned bool together with ThrownCode, which gives 0 when
 * nothing is raised, and then check the files left on disk under a fresh TempDir.
 * platform::ScopedFsFailure makes chosen file system operations fail with a given errno while it
 * is in scope, so failure paths are reached without real disk faults.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>

#include <sys/stat.h>

#include "GenModules/QorUtils/File.h"
#include "Platform/FileSys.h"
#include "TempDir.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using qortest::ReadFile;
using qortest::ThrownCode;
using qortest::WriteFile;

// The files below a directory as sorted relative paths ("sub/" for directories).
std::vector<std::string> Tree(const std::string& root) {
    // A missing root gives an empty list instead of a filesystem_error.
    std::vector<std::string> out;
    if (!fs::exists(root))
        return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        std::string rel = it->path().lexically_relative(root).string();
        // Linked directories get no slash. The iterator does not follow links by default, so a
        // link looping back to the root is listed once.
        out.push_back(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

enum Target { Absent, Plain, ReadOnly };

// The old file is removed first so each case starts alike; a read-only target holds "old" with the
// attribute set.
void PrepareTarget(const std::string& path, Target target) {
    fs::remove(path);
    if (target == Absent)
        return;
    WriteFile(path, "old");
    if (target == ReadOnly)
        SetFileAttr(path, kAttrReadOnly, true, true);
}

TEST(SingleFileTest, MoveFileToByModeAndTarget) {
    struct Case {
        int32_t mode;
        Target target;
        bool moves;
        int32_t raised;  // with the throw flag
    } cases[] = {
        {kOverwriteFail, Absent, true, 0},        {kOverwriteFail, Plain, false, EEXIST},
        {kOverwriteSkip, Plain, false, EEXIST},   {kOverwriteDelete, Plain, true, 0},
        {kOverwriteDelete, ReadOnly, false, 708}, {kOverwriteClearAndDelete, ReadOnly, true, 0},
    };
    qortest::TempDir dir;
    for (const Case& c : cases) {
        for (bool throwFlag : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.mode << " " << c.target << " " << throwFlag);
            WriteFile(dir / "src", "new");
            // The source is rewritten on each round because a successful move consumes it.
            PrepareTarget(dir / "dst", c.target);
            bool result = false;
            int32_t raised = ThrownCode(
                [&] { result = MoveFileTo(dir / "src", dir / "dst", c.mode, throwFlag); });
            // Fail and Skip refuse an existing target with EEXIST, and Delete fails with 708 on a
            // read-only target. Without the throw flag these cases only return false, and
            // ClearAndDelete clears the attribute and replaces the target.
            EXPECT_EQ(raised, throwFlag ? c.raised : 0);
            EXPECT_EQ(result, c.moves);
            EXPECT_EQ(ReadFile(dir / "dst"), c.moves ? "new" : c.target == Absent ? "" : "old");
            EXPECT_EQ(fs::exists(dir / "src"), !c.moves);
            fs::remove(dir / "src");
            RemoveFile(dir / "dst", true, true);
        }
    }
}

TEST(SingleFileTest, CopiesNeverOverwriteOutsideTheReplacingModes) {
    qortest::TempDir dir;
    WriteFile(dir / "x.tmp", "new");
    fs::create_directory(dir / "d");
    struct Case {
        int32_t mode;
        Target target;
        bool copies;
        int32_t raisedWithoutFlag;  // the deletion before the copy always raises
    } cases[] = {
        {kOverwriteFail, Plain, false, 0},
        {kOverwriteSkip, Plain, false, 0},
        {kOverwriteDelete, Plain, true, 0},
        {kOverwriteDelete, ReadOnly, false, 708},
        {kOverwriteClearAndDelete, ReadOnly, true, 0},
        {kOverwriteFail, Absent, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.target);
        // CopyFileToDir names the copy after the source's stem plus the given extension, so x.tmp
        // lands as d/x.dbd.
        PrepareTarget(dir / "d/x.dbd", c.target);
        bool result = false;
        // Without the throw flag only the failing deletion before a replacing copy raises (708);
        // Fail and Skip just return false and keep "old".
        EXPECT_EQ(ThrownCode([&] {
                      result = CopyFileToDir(dir / "x.tmp", dir / "d", "dbd", c.mode, false);
                  }),
                  c.raisedWithoutFlag);
        EXPECT_EQ(result, c.copies);
        EXPECT_EQ(ReadFile(dir / "d/x.dbd"), c.copies ? "new" : "old");
        EXPECT_EQ(ReadFile(dir / "x.tmp"), "new");
        RemoveFile(dir / "d/x.dbd", true, true);
    }
    // A leading dot in the extension gives the same name, x.dbd; the loop's cleanup has left the
    // target absent.
    EXPECT_TRUE(CopyFileToDir(dir / "x.tmp", dir / "d", ".dbd", kOverwriteFail, true));
    EXPECT_EQ(
        ThrownCode([&] { CopyFileToDir(dir / "x.tmp", dir / "d", "dbd", kOverwriteFail, true); }),
        EEXIST);

    EXPECT_TRUE(CopyFileAs(dir / "x.tmp", dir / "d", "other", kOverwriteFail, true));
    EXPECT_EQ(ReadFile(dir / "d/other"), "new");
    // The new name is one file name: it cannot lead out of the directory.
    EXPECT_FALSE(CopyFileAs(dir / "x.tmp", dir / "d", "../escaped", kOverwriteFail, false));
    // With the throw flag, a name holding a separator raises 713.
    EXPECT_EQ(
        ThrownCode([&] { CopyFileAs(dir / "x.tmp", dir / "d", "a/b", kOverwriteFail, true); }),
        713);
    EXPECT_FALSE(fs::exists(dir / "escaped"));
}

TEST(SingleFileTest, VerifiedFormsCheckBeforeTouchingAnything) {
    qortest::TempDir dir;
    WriteFile(dir / "f", "data");
    WriteFile(dir / "empty", "");
    fs::create_directory(dir / "d");
    fs::create_directory(dir / "t");
    // A source ending in a separator is refused with 712, a missing source with 705 and a missing
    // target directory with 707, each before anything is copied or moved.
    EXPECT_EQ(ThrownCode([&] { CopyFileToDirSafe(dir / "d/", dir / "t", "", 0, false); }), 712);
    EXPECT_EQ(ThrownCode([&] { MoveFileToDirSafe(dir / "none", dir / "t", "", 0, false); }), 705);
    EXPECT_EQ(ThrownCode([&] { CopyFileAsSafe(dir / "f", dir / "missing", "g", 0, false); }), 707);
    {
        // No free space can be read: only what needs no space passes.
        platform::ScopedFsFailure noSpace([](platform::FsOp op, std::string_view) {
            return op == platform::FsOp::DiskSpace ? EIO : 0;
        });
        try {
            CopyFileToDirSafe(dir / "f", dir / "t", "", 0, true);
            ADD_FAILURE() << "no exception";
        } catch (const QorFileExcept& e) {
            EXPECT_EQ(e.GetErrCode(), 706);
            // Both figures show as 0 Kb: the four-byte file rounds down, and the free space could
            // not be read. The target is named with a trailing separator.
            EXPECT_EQ(e.GetArgs(), StrVector(dir / "t/") << "0 Kb"
                                                         << "0 Kb");
        }
        // The empty file needs no space, so the check passes despite the failing space query.
        EXPECT_TRUE(CopyFileToDirSafe(dir / "empty", dir / "t", "", 0, true));
    }
    EXPECT_TRUE(MoveFileSafe(dir / "f", dir / "t/g", 0, true));
    EXPECT_EQ(ReadFile(dir / "t/g"), "data");
    // The target here is a directory, so the moved file takes the source name with the new
    // extension, g.txt.
    EXPECT_TRUE(MoveFileToDirSafe(dir / "t/g", dir.Path(), "txt", 0, true));
    EXPECT_EQ(ReadFile(dir / "g.txt"), "data");
}

TEST(SingleFileTest, MovesAcrossFileSystemsCopyThenDelete) {
    qortest::TempDir dir;
    std::unique_ptr<qortest::TempDir> other;
    try {
        other = std::make_unique<qortest::TempDir>("/dev/shm");
    } catch (const std::exception&) {
        GTEST_SKIP() << "no second file system";
    }
    struct stat a {
    }, b{};
    // The test needs the two directories on different devices, since only then does the move take
    // its copy-then-delete path; otherwise it is skipped.
    if (stat(dir.Path().c_str(), &a) != 0 || stat(other->Path().c_str(), &b) != 0 ||
        a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";

    WriteFile(dir / "f", "data");
    SetFileAttr(dir / "f", kAttrReadOnly, true, true);
    EXPECT_TRUE(MoveFileTo(dir / "f", *other / "f", kOverwriteFail, true));
    EXPECT_FALSE(fs::exists(dir / "f"));
    EXPECT_EQ(ReadFile(*other / "f"), "data");
    // The read-only attribute travels with the copy, and the read-only source is still deleted.
    EXPECT_TRUE(IsReadOnly(*other / "f"));

    WriteFile(dir / "g", "new");
    WriteFile(*other / "g", "old");
    // The Fail mode is checked before copying, so both files keep their texts.
    EXPECT_EQ(ThrownCode([&] { MoveFileTo(dir / "g", *other / "g", kOverwriteFail, true); }),
              EEXIST);
    EXPECT_EQ(ReadFile(dir / "g"), "new");
    EXPECT_EQ(ReadFile(*other / "g"), "old");

    // A symbolic link is moved as a link with its target text, even though that target does not
    // exist.
    fs::create_symlink("anywhere", dir / "l");
    EXPECT_TRUE(MoveFileTo(dir / "l", *other / "l", kOverwriteFail, true));
    EXPECT_EQ(fs::read_symlink(*other / "l"), "anywhere");
    EXPECT_FALSE(fs::is_symlink(dir / "l"));

    fs::create_directory(dir / "d");
    // A directory is not copied across devices: the EXDEV from the rename is raised and the
    // directory stays.
    EXPECT_EQ(ThrownCode([&] { MoveFileTo(dir / "d", *other / "d", kOverwriteFail, true); }),
              EXDEV);
    EXPECT_TRUE(fs::is_directory(dir / "d"));
}

class TreeTest : public testing::Test {
  protected:
    // Each test starts with src holding a.txt, b.txt, sub/c.txt and the empty sub/empty, and dst
    // holding an older a.txt.
    void SetUp() override {
        fs::create_directories(dir / "src/sub/empty");
        WriteFile(dir / "src/a.txt", "a");
        WriteFile(dir / "src/b.txt", "b");
        WriteFile(dir / "src/sub/c.txt", "c");
        fs::create_directory(dir / "dst");
        WriteFile(dir / "dst/a.txt", "old");
    }
    qortest::TempDir dir;
};

TEST_F(TreeTest, CopyFilesByMode) {
    // In Fail mode the clash at dst/a.txt raises 704 with that path even without the throw flag,
    // and no file is copied, not even b.txt.
    try {
        CopyFiles(dir / "src/", dir / "dst", "*.txt", "", kOverwriteFail, false);
        ADD_FAILURE() << "no exception";
    } catch (const QorFileExcept& e) {
        EXPECT_EQ(e.GetErrCode(), 704);
        EXPECT_EQ(e.GetArgs(), StrVector(dir / "dst/a.txt"));
    }
    EXPECT_EQ(Tree(dir / "dst"), std::vector<std::string>{"a.txt"});
    // A pattern that matches nothing returns false.
    EXPECT_FALSE(CopyFiles(dir / "src/", dir / "dst", "*.none", "", kOverwriteFail, false));

    EXPECT_TRUE(CopyFiles(dir / "src/", dir / "dst", "*.txt", "", kOverwriteSkip, false));
    EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "old");
    EXPECT_EQ(ReadFile(dir / "dst/b.txt"), "b");
    WriteFile(dir / "src/a.txt", "a2");
    SetFileAttr(dir / "dst/a.txt", kAttrReadOnly, true, true);
    // Delete cannot replace the read-only target and returns false; ClearAndDelete then replaces
    // it and leaves the copy writable.
    EXPECT_FALSE(CopyFiles(dir / "src/", dir / "dst", "*.txt", "", kOverwriteDelete, false));
    EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "old");
    EXPECT_TRUE(CopyFiles(dir / "src/", dir / "dst", "*.txt", "", kOverwriteClearAndDelete, false));
    EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "a2");
    EXPECT_FALSE(IsReadOnly(dir / "dst/a.txt"));
    WriteFile(dir / "src/a.txt", "a3");
    EXPECT_TRUE(CopyFiles(dir / "src/", dir / "dst", "*.txt", "", kOverwriteDelete, false));
    EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "a3");

    // The target directory must exist.
    EXPECT_EQ(ThrownCode([&] { CopyFiles(dir / "src/", dir / "bak", "*.*", "bak", 0, false); }),
              707);
    fs::create_directory(dir / "bak");
    // With a new extension the copies become a.bak and b.bak, and with the last argument false the
    // subdirectory is left out.
    EXPECT_TRUE(CopyFiles(dir / "src/", dir / "bak", "*.*", "bak", kOverwriteFail, false));
    EXPECT_EQ(Tree(dir / "bak"), (std::vector<std::string>{"a.bak", "b.bak"}));
}

TEST_F(TreeTest, RecursiveCopiesRebuildTheTreeAndReportEveryFailure) {
    fs::create_directory(dir / "named");
    // A source without a trailing separator copies the directory itself, so the copy lands under
    // named/src. Empty subdirectories are not recreated.
    EXPECT_TRUE(CopyFiles(dir / "src", dir / "named", "*.*", "", kOverwriteFail, true));
    EXPECT_EQ(Tree(dir / "named"), (std::vector<std::string>{"src/", "src/a.txt", "src/b.txt",
                                                             "src/sub/", "src/sub/c.txt"}));
    fs::create_directories(dir / "flat/sub");
    WriteFile(dir / "flat/sub/c.txt", "kept");
    // Mode 0 looks only at the top level; below, an existing file is not
    // replaced, and the copy says so.
    EXPECT_FALSE(CopyFiles(dir / "src/", dir / "flat", "*.*", "", kOverwriteFail, true));
    EXPECT_EQ(ReadFile(dir / "flat/sub/c.txt"), "kept");
    EXPECT_EQ(ReadFile(dir / "flat/b.txt"), "b");

    // Whichever file fails, first or last in the listing, the result says so.
    for (const std::string failing : {"a.txt", "b.txt"}) {
        SCOPED_TRACE(failing);
        const std::string other = failing == "a.txt" ? "b.txt" : "a.txt";
        platform::ScopedFsFailure fail([&](platform::FsOp op, std::string_view path) {
            return (op == platform::FsOp::CopyFile || op == platform::FsOp::MoveFile) &&
                           path.ends_with(failing)
                       ? EIO
                       : 0;
        });
        fs::remove_all(dir / "c2");
        fs::create_directory(dir / "c2");
        EXPECT_FALSE(CopyFiles(dir / "src/", dir / "c2", "*.txt", "", kOverwriteFail, false));
        EXPECT_EQ(Tree(dir / "c2"), std::vector<std::string>{other});
        fs::create_directory(dir / "m2");
        EXPECT_FALSE(MoveFiles(dir / "src/", dir / "m2", "*.txt", "", kOverwriteFail, false));
        EXPECT_EQ(Tree(dir / "m2"), std::vector<std::string>{other});
        EXPECT_TRUE(fs::exists(dir / ("src/" + failing)));
        fs::rename(dir / ("m2/" + other), dir / ("src/" + other));
        fs::remove(dir / "m2");
    }
}

TEST_F(TreeTest, CopyTreeAndMoveTreeByMode) {
    // A file given as the source raises 711 and a missing source raises 705.
    EXPECT_EQ(ThrownCode([&] { CopyTree(dir / "src/a.txt", dir / "dst", true, 0); }), 711);
    EXPECT_EQ(ThrownCode([&] { CopyTree(dir / "none", dir / "dst", true, 0); }), 705);

    // CopyTree places the source directory itself under the target, as dst/src.
    EXPECT_TRUE(CopyTree(dir / "src", dir / "dst", true, kOverwriteFail));
    EXPECT_EQ(Tree(dir / "dst/src"),
              (std::vector<std::string>{"a.txt", "b.txt", "sub/", "sub/c.txt"}));
    // A second copy in Fail mode raises 704 on the first file that already exists.
    EXPECT_EQ(ThrownCode([&] { CopyTree(dir / "src", dir / "dst", true, kOverwriteFail); }), 704);
    WriteFile(dir / "src/b.txt", "b2");
    EXPECT_TRUE(CopyTree(dir / "src", dir / "dst", false, kOverwriteDelete));
    EXPECT_EQ(ReadFile(dir / "dst/src/b.txt"), "b2");

    // A move that skips a file keeps it, and everything not moved, in place.
    fs::create_directories(dir / "m/src/sub");
    WriteFile(dir / "m/src/sub/c.txt", "other");
    // Skip leaves src/sub/c.txt in place because m/src/sub/c.txt exists, so the move returns false
    // and src is not removed.
    EXPECT_FALSE(MoveTree(dir / "src", dir / "m", true, kOverwriteSkip));
    EXPECT_EQ(Tree(dir / "src"), (std::vector<std::string>{"sub/", "sub/c.txt"}));
    EXPECT_EQ(ReadFile(dir / "m/src/sub/c.txt"), "other");
    EXPECT_EQ(ReadFile(dir / "m/src/a.txt"), "a");

    // Without recursion the subdirectories stay where they are.
    WriteFile(dir / "src/top.txt", "t");
    EXPECT_FALSE(MoveTree(dir / "src", dir / "m", false, kOverwriteDelete));
    EXPECT_EQ(Tree(dir / "src"), (std::vector<std::string>{"sub/", "sub/c.txt"}));

    fs::create_directories(dir / "src/sub/empty");
    // Everything moves, including the empty directory, and the emptied source tree is removed.
    EXPECT_TRUE(MoveTree(dir / "src", dir / "m", true, kOverwriteDelete));
    EXPECT_FALSE(fs::exists(dir / "src"));
    EXPECT_EQ(Tree(dir / "m/src"), (std::vector<std::string>{"a.txt", "b.txt", "sub/", "sub/c.txt",
                                                             "sub/empty/", "top.txt"}));
    EXPECT_EQ(ReadFile(dir / "m/src/sub/c.txt"), "c");
}

TEST(RelocateTest, PathsBelowTheBaseOnly) {
    struct Case {
        const char* from;
        const char* to;
        const char* path;
        const char* expected;  // nullptr: 714
    } cases[] = {
        {"/src/", "/dst/", "/src/a/b/x.txt", "/dst/a/b/"},
        {"/src/", "/dst/", "/src/", "/dst/"},
        {"/src/", "/dst", "/src/a/", "/a/"},  // the target's directory is "/"
        {"/src", "/dst/", "/src/a/x", "/dst/src/a/"},
        {"/src/", "/dst/", "/", nullptr},
        {"/src/", "/dst/", "/srcx/a", nullptr},
        {"/src/", "/dst/", "/other/a/", nullptr},
    };
    // The path's directory below from is appended to to. A from without a trailing separator
    // counts as a directory name that becomes part of the result, as in /dst/src/a/, while a to
    // without one keeps only its parent, "/". Paths outside from, including the sibling /srcx,
    // raise 714 with from and the path's directory as arguments.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.expected) {
            EXPECT_EQ(RelocatePath(c.from, c.to, c.path, false), c.expected);
            continue;
        }
        try {
            RelocatePath(c.from, c.to, c.path, false);
            ADD_FAILURE() << "no exception";
        } catch (const QorFileExcept& e) {
            EXPECT_EQ(e.GetErrCode(), 714);
            EXPECT_TRUE(e.GetLocation().IsSet());
            EXPECT_EQ(e.GetArgs(), StrVector(c.from) << GetDirectory(c.path, true, false));
        }
    }
    // RelocateDirPath treats both bases as directories even without trailing separators.
    EXPECT_EQ(RelocateDirPath("/src", "/dst", "/src/a/x", false), "/dst/a/");
}

TEST(RemovalTest, ContentsReadOnlyEntriesAndLinks) {
    qortest::TempDir dir;
    fs::create_directories(dir / "t/sub");
    WriteFile(dir / "t/x.txt", "");
    WriteFile(dir / "t/y.dat", "");
    WriteFile(dir / "t/sub/z.txt", "");
    fs::create_directory(dir / "outside");
    WriteFile(dir / "outside/keep", "keep");
    fs::create_directory_symlink(dir / "outside", dir / "t/link");
    fs::create_directory_symlink(dir / "t", dir / "t/sub/loop");

    // Without recursion a non-empty directory is not removed: the call returns false, and with the
    // throw flag it raises 710.
    EXPECT_FALSE(RemoveDir(dir / "t", false, false, false));
    EXPECT_EQ(ThrownCode([&] { RemoveDir(dir / "t/", false, false, true); }), 710);
    // Only top-level matches are deleted: sub/z.txt stays, and nothing is removed through the
    // link.
    EXPECT_TRUE(DeleteContents(dir / "t", "*.txt", false, false));
    EXPECT_EQ(Tree(dir / "t"),
              (std::vector<std::string>{"link", "sub/", "sub/loop", "sub/z.txt", "y.dat"}));

    // A directory given as a link is not emptied.
    EXPECT_FALSE(RemoveTree(dir / "t/link", true, true, false));
    EXPECT_EQ(ThrownCode([&] { RemoveTree(dir / "t/link", true, true, true); }), 710);
    EXPECT_EQ(ReadFile(dir / "outside/keep"), "keep");
    EXPECT_EQ(ThrownCode([&] { RemoveTree(dir / "none", true, true, false); }), 705);

    SetFileAttr(dir / "t/sub/z.txt", kAttrReadOnly, true, true);
    // The read-only file stops the recursive removal with 708 even without the throw flag.
    EXPECT_EQ(ThrownCode([&] { RemoveDir(dir / "t", true, false, false); }), 708);
    EXPECT_TRUE(fs::exists(dir / "t/sub/z.txt"));

    SetFileAttr(dir / "t", kAttrReadOnly, true, true);
    // The read-only attributes on t and on z.txt are cleared. Links, including the loop, are
    // removed without touching what they point to.
    EXPECT_TRUE(RemoveTree(dir / "t", true, true, true));
    EXPECT_FALSE(fs::exists(dir / "t"));
    EXPECT_EQ(ReadFile(dir / "outside/keep"), "keep");

    fs::create_directory(dir / "ro");
    SetFileAttr(dir / "ro", kAttrReadOnly, true, true);
    // A read-only empty directory is removed only when the third argument asks to clear the
    // attribute.
    EXPECT_FALSE(RemoveDir(dir / "ro", false, false, false));
    EXPECT_TRUE(IsReadOnly(dir / "ro"));
    EXPECT_TRUE(RemoveDir(dir / "ro", false, true, false));
}

}  // namespace
