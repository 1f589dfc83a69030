// The mount a file lies on, as the kernel's table /proc/self/mountinfo
// describes it: the line of the mount that statx names for the file (its
// mount id, Linux 5.8 and later). Two things follow from it that stat does
// not tell: the device of the file system's superblock, which the kernel's
// table of locks names (on btrfs stat answers a device of the subvolume
// instead), and whether the file system itself is read-only, not only this
// mount of it (a read-only bind mount of a file system written elsewhere is
// no read-only file system).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qordb {

struct MountLine {
    uint64_t id = 0;
    unsigned major = 0, minor = 0;  // the superblock's device
    std::string root;               // of the file system, that the mount shows
    std::string mountPoint;
    std::string type;          // "ext4", "overlay", "fuse.sshfs"
    std::string superOptions;  // the superblock's, "ro,relatime"
};

// One line of the table, its paths unescaped (the kernel writes a blank, tab,
// line feed and backslash as "\ooo"); none for a line of another shape.
std::optional<MountLine> ParseMountLine(std::string_view line);

// The line of the mount `path` lies on, asked by its name (no descriptor of
// it is opened); none where the kernel gives no mount id, or the table cannot
// be read or has no line of that id.
std::optional<MountLine> MountOf(const std::string& path);

// Whether nobody writes the file system of this mount, through any path:
// its superblock is read-only (its options begin with "ro"), and it keeps its
// data on a device of its own. An overlay shows what the mounts of its layers
// write, and a network or user-space file system what other hosts and
// programs write, whatever its own superblock says.
bool NobodyWritesFileSystem(const MountLine& mount);

// Whether the files of this mount are written only through another path,
// whose programs do not see the locks taken here: a read-only overlay, whose
// lower folders are written through their own mounts; the kernel locks the
// overlay's own inodes.
bool WrittenOnlyBeneath(const MountLine& mount);

// Whether the kernel's table of locks (/proc/locks) names the file `st`
// describes, by its "<major>:<minor>:<inode>" (the device's numbers in
// hexadecimal). The table names the device of the file system's superblock,
// which stat answers on most file systems; on btrfs stat answers a device of
// the file's subvolume instead, so the superblock's device of the file's
// mount counts too. Where the mount is not known (the kernel gives no mount
// id), the inode alone decides: a file of another file system with the same
// inode counts as this one, refusing rather than missing a holder.
bool LockNamesFile(std::string_view where, const struct stat& st,
                   const std::optional<MountLine>& mount);

}  // namespace qordb
