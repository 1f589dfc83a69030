// The kernel's lines of /proc/self/mountinfo as the engine reads them: the
// superblock's device, the paths unescaped, the optional fields skipped up to
// the separator, the superblock's options after it; and which file systems
// nobody writes through another path; which lines of the table of locks
// name a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <optional>
#include <string>

#include "TempDir.h"
#include "qordbcli/engine/FileMount.h"

namespace {

using qordb::MountLine;

// A line as "id major:minor root mount-point type super-options", or "none".
std::string Shown(const std::optional<MountLine>& m) {
    if (!m) {
        return "none";
    }
    return std::to_string(m->id) + " " + std::to_string(m->major) + ":" + std::to_string(m->minor) +
           " [" + m->root + "] [" + m->mountPoint + "] " + m->type + " " + m->superOptions;
}

TEST(FileMount, LinesOfTheMountTable) {
    struct Case {
        const char* line;
        const char* shown;
    } cases[] = {
        {"68 47 0:41 / /tmp/b rw,relatime - btrfs /dev/loop0 rw,space_cache=v2,subvolid=5",
         "68 0:41 [/] [/tmp/b] btrfs rw,space_cache=v2,subvolid=5"},
        {"36 35 98:0 /mnt1 /mnt2 rw,noatime shared:1 master:2 propagate_from:3 unbindable - ext3 "
         "/dev/root ro,errors=continue",
         "36 98:0 [/mnt1] [/mnt2] ext3 ro,errors=continue"},
        // Blanks, tabs, line feeds and backslashes in paths.
        {"40 1 8:1 /a\\040b\\011c /-\\134\\012x rw - ext4 /dev/a\\040b ro",
         "40 8:1 [/a b\tc] [/-\\\nx] ext4 ro"},
        {"41 1 0:52 / /x ro shared:7 - fuse.sshfs  ro,user_id=0",
         "41 0:52 [/] [/x] fuse.sshfs ro,user_id=0"},  // an empty source
        {"", "none"},
        {"68 47 0:41 / /tmp/b rw,relatime btrfs /dev/loop0 rw", "none"},  // no separator
        {"68 47 0:41 / /tmp/b rw - btrfs /dev/loop0", "none"},            // no options
        {"x 47 0:41 / /tmp/b rw - btrfs /dev/loop0 rw", "none"},
        {"68 47 0-41 / /tmp/b rw - btrfs /dev/loop0 rw", "none"},
        {"68 47 0: / /tmp/b rw - btrfs /dev/loop0 rw", "none"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Shown(qordb::ParseMountLine(c.line)), c.shown) << c.line;
    }
}

TEST(FileMount, WhoWritesAFileSystem) {
    struct Case {
        const char* type;
        const char* superOptions;
        bool nobodyWrites, writtenOnlyBeneath;
    } cases[] = {
        {"ext4", "ro,relatime", true, false},
        {"squashfs", "ro", true, false},
        {"tmpfs", "ro,size=100k", true, false},
        {"ext4", "rw,relatime", false, false},
        {"btrfs", "rw,subvol=/a", false, false},
        {"ext4", "rootcontext=x", false, false},
        {"overlay", "ro,lowerdir=/a:/b", false, true},
        {"overlay", "rw,lowerdir=/a,upperdir=/u,workdir=/w", false, false},
        {"nfs4", "ro,vers=4.2", false, false},
        {"nfs", "ro", false, false},
        {"cifs", "ro", false, false},
        {"smb3", "ro", false, false},
        {"9p", "ro", false, false},
        {"virtiofs", "ro", false, false},
        {"ceph", "ro", false, false},
        {"fuse", "ro", false, false},
        {"fuseblk", "ro", false, false},
        {"fuse.sshfs", "ro", false, false},
    };
    for (const Case& c : cases) {
        MountLine mount;
        mount.type = c.type;
        mount.superOptions = c.superOptions;
        EXPECT_EQ(qordb::NobodyWritesFileSystem(mount), c.nobodyWrites)
            << c.type << " " << c.superOptions;
        EXPECT_EQ(qordb::WrittenOnlyBeneath(mount), c.writtenOnlyBeneath)
            << c.type << " " << c.superOptions;
    }
}

// A line of the kernel's table of locks names a file by its inode and the
// superblock's device (on btrfs not stat's): stat's device or that of the
// file's mount; where the mount is not known, by its inode alone.
TEST(FileMount, WhichLocksNameAFile) {
    struct stat st {};
    st.st_dev = makedev(0, 0x2b);  // a btrfs subvolume's
    st.st_ino = 257;
    MountLine mount;
    mount.major = 0;
    mount.minor = 0x29;  // the file system's
    struct Case {
        const char* where;
        bool withMount, names;
    } cases[] = {
        {"00:2b:257", true, true},   {"00:29:257", true, true},  {"00:29:257", false, true},
        {"fe:01:257", false, true},  {"fe:01:257", true, false}, {"00:29:258", true, false},
        {"00:2b:258", false, false}, {"00:29", true, false},     {"00:29:257x", true, false},
        {"zz:29:257", false, false}, {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            qordb::LockNamesFile(c.where, st, c.withMount ? std::optional(mount) : std::nullopt),
            c.names)
            << c.where << " " << c.withMount;
    }
}

// A file's own mount is found by the mount id statx gives: the mount's
// point lies above the file, and where stat's device is the superblock's
// (as on the file systems of this test's temporary folder, unless btrfs)
// the line names it.
TEST(FileMount, AFilesMountIsFound) {
    qortest::TempDir dir;
    const std::string file = dir / "f";
    qortest::WriteFile(file, "x");
    const std::optional<MountLine> mount = qordb::MountOf(file);
    if (!mount) {
        GTEST_SKIP() << "the kernel gives no mount id (Linux before 5.8)";
    }
    EXPECT_EQ(file.rfind(mount->mountPoint == "/" ? "/" : mount->mountPoint + "/", 0), 0u)
        << Shown(mount);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    if (mount->type != "btrfs") {
        EXPECT_EQ(mount->major, major(st.st_dev)) << Shown(mount);
        EXPECT_EQ(mount->minor, minor(st.st_dev)) << Shown(mount);
    }
    EXPECT_EQ(Shown(qordb::MountOf(dir / "missing")), "none");
}

}  // namespace
