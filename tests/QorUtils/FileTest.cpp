/*
 * Exercises the File wrapper: opening by mode string or mode character, sharing and byte-range
 * locks between two Files on one path, and positioned reads, writes and appends. It also covers
 * the 32-bit size limit and close failures. Status-returning calls yield 0 or an errno, while
 * calls returning offsets or sizes signal failure with File::kInvalid; a final true argument turns
 * a failure into QorExceptSys with the errno and the file name. Errors and interleavings come from
 * platform::ScopedFsFailure, whose callback is called for each filesystem operation and may return
 * an errno to fail it.
 */
#include "GenModules/QorUtils/File.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "Platform/FileSys.h"
#include "TempDir.h"
#include "TestSupport.h"

namespace {

using qortest::ReadFile;
using qortest::WriteFile;

// Whether an open file can be read and written: each probe transfers one
// byte at offset 0 and reports whether the system allowed it.
bool CanRead(File& f) {
    char c;
    // ReadAt takes the count before the offset, while WriteAt takes the offset before the count;
    // both probes move 1 byte at offset 0 without throwing.
    return f.ReadAt(&c, 1, 0, nullptr, false) == 0;
}
bool CanWrite(File& f) {
    return f.WriteAt("x", 0, 1, nullptr, false) == 0;
}

TEST(FileTest, OpenModeTable) {
    enum Start { Missing, Existing };
    // Each row opens one mode on a missing file or an existing 3-byte one. In these rows a 'w' or
    // 'W' anywhere in the string gives write-only access, and lowercase 'w' refuses an existing
    // file with EEXIST while 'W' truncates it. 'R' creates a missing file. A '+' widens only the
    // letter it follows, so "W+" also reads but "+R" and "Ws+" do not. A string without 'r', 'R',
    // 'w' or 'W' is EINVAL.
    struct Case {
        const char* mode;
        Start start;
        int err;  // 0: opens
        bool read, write;
        uint32_t sizeAfterOpen;  // the existing file holds 3 bytes
    } cases[] = {
        {"r", Existing, 0, true, false, 3},        {"r", Missing, ENOENT, false, false, 0},
        {"r+", Existing, 0, true, true, 3},        {"R", Missing, 0, true, false, 0},
        {"R+", Existing, 0, true, true, 3},        {"W", Existing, 0, false, true, 0},
        {"W+", Existing, 0, true, true, 0},        {"w", Existing, EEXIST, false, false, 0},
        {"w", Missing, 0, false, true, 0},         {"w+", Missing, 0, true, true, 0},
        {"wW", Existing, 0, false, true, 0},       {"Wr", Existing, 0, false, true, 0},
        {"rw", Existing, EEXIST, false, false, 0}, {"rw", Missing, 0, false, true, 0},
        {"wr", Missing, 0, false, true, 0},        {"rR", Existing, 0, true, false, 3},
        {"Rr", Missing, 0, true, false, 0},        {"+R", Existing, 0, true, false, 3},
        {"rs", Existing, 0, true, false, 3},       {"Ws+", Existing, 0, false, true, 0},
        {"s+", Existing, EINVAL, false, false, 0}, {"xyz", Existing, EINVAL, false, false, 0},
    };
    qortest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.start == Existing ? " existing" : " missing"));
        const std::string path = dir / "f";
        // A missing-file row would otherwise find the file left by the previous row.
        std::filesystem::remove(path);
        if (c.start == Existing)
            WriteFile(path, "old");
        File f;
        const bool opened = f.OpenMode(path, c.mode, false, false);
        EXPECT_EQ(opened, c.err == 0);
        // A failed OpenMode clears the name. The throwing constructor is then run to check the
        // errno and that the path is its only argument.
        if (!opened) {
            EXPECT_EQ(f.GetName(), "");
            try {
                File(path, c.mode, false, true);
                ADD_FAILURE() << "no exception";
            } catch (const QorExceptSys& e) {
                EXPECT_EQ(e.GetErrCode(), c.err);
                EXPECT_EQ(e.GetArgs(), StrVector(path));
            }
            continue;
        }
        EXPECT_EQ(f.GetName(), path);
        EXPECT_EQ(f.GetSize(true), c.sizeAfterOpen);
        EXPECT_EQ(CanRead(f), c.read);
        EXPECT_EQ(CanWrite(f), c.write);
        EXPECT_TRUE(f.Close(true));
        EXPECT_EQ(f.GetName(), "");
    }
}

TEST(FileTest, ModeCharacterKeepsContentAndNameOnFailure) {
    qortest::TempDir dir;
    WriteFile(dir / "f", "content");
    // The character 'w' opens an existing file for reading and writing without truncating it,
    // unlike the string "w", which fails with EEXIST.
    File f(dir / "f", 'w', true);
    EXPECT_EQ(f.GetSize(true), 7u);
    EXPECT_TRUE(CanRead(f));
    EXPECT_TRUE(CanWrite(f));
    ASSERT_TRUE(f.Truncate());
    EXPECT_EQ(f.GetSize(true), 0u);
    EXPECT_EQ(f.GetName(), dir / "f");

    // A failed Open by character keeps the requested name, unlike OpenMode.
    EXPECT_FALSE(f.Open(dir / "missing", 'r', false));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.GetName(), dir / "missing");
    // Closing a File that is not open succeeds, even twice.
    EXPECT_TRUE(f.Close(true));
    EXPECT_TRUE(f.Close(true));
    // Rewind returns kInvalid even with its throw flag set.
    EXPECT_EQ(f.GetSize(false), 0u);
    EXPECT_EQ(f.Rewind(true), File::kInvalid);
    EXPECT_EQ(f.ReadAt(nullptr, 0, 0, nullptr, false), EBADF);
}

TEST(FileTest, NameLongerThanTheFieldIsRefusedNotCut) {
    qortest::TempDir dir;
    // dir.Path() ends with a separator, so fits is exactly platform::kMaxFileName characters long
    // and tooLong one longer.
    const std::string fits = dir / std::string(platform::kMaxFileName - dir.Path().size(), 'a');
    const std::string tooLong = fits + "b";
    File f;
    EXPECT_TRUE(f.Open(fits, 'w', false));
    EXPECT_EQ(f.GetName(), fits);
    // A name that is too long fails by every opening route, clears the name and creates nothing.
    EXPECT_FALSE(f.Open(tooLong, 'w', false));
    EXPECT_EQ(f.GetName(), "");
    EXPECT_FALSE(f.OpenMode(tooLong, "W", false, false));
    EXPECT_THROW(f.Open(tooLong, 'w', true), QorExceptSys);
    EXPECT_FALSE(std::filesystem::exists(tooLong));
}

TEST(FileTest, ExclusiveOpensConflictSharedOnesDoNot) {
    qortest::TempDir dir;
    const std::string path = dir / "f";
    WriteFile(path, "data");
    {
        // "rs" shares reading and the 'w' character shares reading and writing, so all three
        // coexist; a plain "r" asks for exclusive access and is refused.
        File a(path, "rs", false, true), b(path, "rs", false, true);
        EXPECT_TRUE(b.IsValid());
        File c(path, 'w', false);  // shared read and write
        EXPECT_TRUE(c.IsValid());
        File exclusive(path, "r", false, false);
        EXPECT_FALSE(exclusive.IsValid());
    }
    // Once those close, an exclusive "R+" keeps later opens out, and the throwing form reports
    // EBUSY.
    File exclusive(path, "R+", false, true);
    File other(path, 'r', false);
    EXPECT_FALSE(other.IsValid());
    try {
        File(path, "rs", false, true);
        ADD_FAILURE() << "no exception";
    } catch (const QorExceptSys& e) {
        EXPECT_EQ(e.GetErrCode(), EBUSY);
    }
}

// While one File holds the lock of its transfer, the other File tries the
// given range from inside the hook.
TEST(FileTest, ByteRangeLocksConflictBetweenTwoFiles) {
    qortest::TempDir dir;
    const std::string path = dir / "f";
    WriteFile(path, std::string(100, '.'));
    // Both modes share, so only the byte-range locks can conflict.
    File writer(path, "R+s+", false, true), reader(path, "rs", false, true);
    struct Probe {
        uint32_t offset, count;
        bool conflicts;
    } probes[] = {{10, 10, true}, {0, 11, true}, {19, 5, true}, {20, 5, false}, {0, 10, false}};
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.offset);
        // The probe cannot produce these values, so one left untouched shows the hook never ran.
        int32_t readErr = -1;
        uint32_t locked = 99;
        // Keeps the probe from running again if the hook fires for a write during it.
        bool inside = false;
        platform::ScopedFsFailure hook([&](platform::FsOp op, std::string_view) {
            if (op == platform::FsOp::Write && !inside) {
                inside = true;
                char buf[32];
                readErr = reader.ReadAt(buf, p.count, p.offset, nullptr, false);
                locked = reader.ReadLocked(buf, p.count, p.offset);
                inside = false;
            }
            return 0;
        });
        ASSERT_EQ(writer.WriteAt("0123456789", 10, 10, nullptr, true), 0);
        // Inside a locked range even the unlocked ReadAt gets EAGAIN, and ReadLocked reports 0
        // bytes.
        EXPECT_EQ(readErr, p.conflicts ? EAGAIN : 0);
        EXPECT_EQ(locked, p.conflicts ? 0u : p.count);
    }
    // A reader's lock keeps a writer out as well.
    int32_t writeErr = -1;
    // Makes one write attempt from inside the reader's locked 100-byte read.
    platform::ScopedFsFailure hook([&](platform::FsOp op, std::string_view) {
        if (op == platform::FsOp::Read && writeErr == -1)
            writeErr = writer.WriteAt("x", 50, 1, nullptr, false);
        return 0;
    });
    char buf[100];
    EXPECT_EQ(reader.ReadLocked(buf, 100, 0), 100u);
    EXPECT_EQ(writeErr, EAGAIN);
    // The earlier writes stayed inside the 100 bytes, so the append lands at offset 100, which
    // AppendLocked returns.
    EXPECT_EQ(writer.AppendLocked("x", 1), 100u);
}

TEST(FileTest, AppendOffsetsAndReadsAtTheEnd) {
    qortest::TempDir dir;
    File f(dir / "f", "W+", false, true);
    const std::string a(22, 'a'), b(60, 'b');
    // AppendLocked returns the offset its data went to: 0, then 22 after the first 22 bytes.
    EXPECT_EQ(f.AppendLocked(a.data(), 22), 0u);
    EXPECT_EQ(f.AppendLocked(b.data(), 60), 22u);
    uint32_t written = 0;
    // Append returns the errno and reports the count through its pointer; 22 + 60 + 2 = 84 bytes.
    EXPECT_EQ(f.Append("cd", 2, &written, true), 0);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(f.GetSize(true), 84u);
    char buf[8] = {};
    uint32_t read = 99;
    // A read past the end is short, not an error: 8 bytes at 80 of 84 yield 4, and at 200 none.
    EXPECT_EQ(f.ReadAt(buf, 8, 80, &read, true), 0);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(std::string(buf, 4), "bbcd");
    EXPECT_EQ(f.ReadAt(buf, 8, 200, &read, true), 0);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(f.Rewind(true), 0u);
    EXPECT_TRUE(f.Close(true));
    EXPECT_EQ(ReadFile(dir / "f"), a + b + "cd");
}

TEST(FileTest, FailedWritesAreFailures) {
    qortest::TempDir dir;
    File f(dir / "f", "W+", false, true);
    // Every write fails with ENOSPC.
    platform::ScopedFsFailure hook([](platform::FsOp op, std::string_view) {
        return op == platform::FsOp::Write ? ENOSPC : 0;
    });
    uint32_t written = 99;
    EXPECT_EQ(f.WriteAt("abc", 0, 3, &written, false), ENOSPC);
    // The count is reset to 0 on failure rather than kept at 99.
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(f.Append("abc", 3, nullptr, false), ENOSPC);
    EXPECT_EQ(f.AppendLocked("abc", 3), File::kInvalid);
    try {
        f.WriteAt("abc", 0, 3, nullptr, true);
        ADD_FAILURE() << "no exception";
    } catch (const QorExceptSys& e) {
        EXPECT_EQ(e.GetErrCode(), ENOSPC);
        EXPECT_EQ(e.GetArgs(), StrVector(dir / "f"));
        // The location names the source file and a throw site built with QOR_HERE.
        EXPECT_EQ(e.GetLocation().File(), "File.cpp");
        EXPECT_NE(qortest::ThrowSiteLine(e.GetLocation()).find("QOR_HERE"), std::string::npos);
    }
}

TEST(FileTest, SizesBeyond32BitsAreFailures) {
    qortest::TempDir dir;
    const std::string path = dir / "big";
    WriteFile(path, "");
    std::filesystem::resize_file(path, 0x140000000ull);  // sparse, 5 GiB
    File f(path, "R+", false, true);
    // The 5 GiB size does not fit 32 bits: size and offset calls give kInvalid, Append gives
    // EFBIG, and the throwing GetSize raises EFBIG.
    EXPECT_EQ(f.GetSize(false), File::kInvalid);
    EXPECT_EQ(f.AppendLocked("x", 1), File::kInvalid);
    EXPECT_EQ(f.Append("x", 1, nullptr, false), EFBIG);
    EXPECT_EQ(f.Rewind(false), File::kInvalid);
    try {
        f.GetSize(true);
        ADD_FAILURE() << "no exception";
    } catch (const QorExceptSys& e) {
        EXPECT_EQ(e.GetErrCode(), EFBIG);
    }
    File small(dir / "small", "W+", false, true);
    // A write must end within 32 bits: 0xFFFFFFF8 + 10 passes 0xFFFFFFFF and is EFBIG, while
    // 0xFFFFFFF8 + 6 = 0xFFFFFFFE is written.
    EXPECT_EQ(small.WriteAt("0123456789", 0xFFFFFFF8u, 10, nullptr, false), EFBIG);
    EXPECT_EQ(small.WriteAt("0123456", 0xFFFFFFF8u, 6, nullptr, false), 0);
}

TEST(FileTest, CloseFailureStillClosesAndReports) {
    qortest::TempDir dir;
    platform::ScopedFsFailure hook(
        [](platform::FsOp op, std::string_view) { return op == platform::FsOp::Close ? EIO : 0; });
    File f(dir / "f", "W", false, true);
    // A close that fails with EIO still releases the file, so the next Close finds nothing open
    // and succeeds.
    EXPECT_FALSE(f.Close(false));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(f.Close(true));
    f.OpenMode(dir / "f", "W", false, true);
    EXPECT_THROW(f.Close(true), QorExceptSys);
    EXPECT_FALSE(f.IsOpen());

    // Destroying an open File whose close fails throws from the destructor.
    auto destroyOpen = [&] { File g(dir / "f", "W", false, true); };
    EXPECT_THROW(destroyOpen(), QorExceptSys);
    // While another exception propagates, the destructor stays silent.
    auto unwind = [&] {
        File g(dir / "f", "W", false, true);
        throw std::runtime_error("first");
    };
    EXPECT_THROW(unwind(), std::runtime_error);
}

TEST(FileTest, ReadOnlyFileRefusesWritingEvenForRoot) {
    qortest::TempDir dir;
    const std::string path = dir / "ro";
    WriteFile(path, "keep");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    // Every writing mode is refused, as is the 'w' character, while a plain "r" opens and the
    // content stays intact.
    for (const char* mode : {"W", "r+", "R+", "W+"}) {
        File f;
        EXPECT_FALSE(f.OpenMode(path, mode, false, false)) << mode;
    }
    File w(path, 'w', false);
    EXPECT_FALSE(w.IsValid());
    File r(path, "r", false, true);
    EXPECT_TRUE(r.IsValid());
    EXPECT_EQ(ReadFile(path), "keep");
}

TEST(FileTest, MakeDirsCreatesTheDirectoriesOfAFileOpenedForWriting) {
    qortest::TempDir dir;
    File f;
    // Without the third argument, a missing parent directory makes opening fail.
    EXPECT_FALSE(f.OpenMode(dir / "a/b/f", "W", false, false));
    EXPECT_FALSE(f.OpenMode(dir / "a/b/f", "R", true, false));  // read only: no directories
    // With it, a writing mode creates a/b before creating the file.
    EXPECT_TRUE(f.OpenMode(dir / "a/b/f", "W", true, true));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "a/b/f"));
}

}  // namespace
