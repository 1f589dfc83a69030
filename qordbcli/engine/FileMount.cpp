/*
 * Finds the mount that a file lies on, and judges from its line in the kernel's mount table who
 * can write the file system and whether a line of the lock table names the file. ParseMountLine
 * turns one mountinfo line into a MountLine. MountOf gets the file's mount id from statx and
 * returns the table line with that id. NobodyWritesFileSystem and WrittenOnlyBeneath classify a
 * mount by its type and its superblock options, and LockNamesFile matches a "major:minor:inode"
 * entry against stat and the mount's device.
 */
#include "qordbcli/engine/FileMount.h"

#include <fcntl.h>
#include <linux/stat.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <fstream>
#include <vector>

namespace qordb {
namespace {

// The fields of a line, split at single blanks (an empty field stays: the
// kernel may write an empty mount source).
std::vector<std::string_view> Fields(std::string_view line) {
    // Splitting "a  b" gives "a", "", "b"; the last field runs to the end because substr clamps
    // npos - at.
    std::vector<std::string_view> fields;
    for (size_t at = 0;;) {
        const size_t blank = line.find(' ', at);
        fields.push_back(line.substr(at, blank - at));
        if (blank == std::string_view::npos) {
            return fields;
        }
        at = blank + 1;
    }
}

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

// A path as the kernel escapes it: "\ooo" for a byte it would not write.
std::string Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a backslash followed by three octal digits is decoded; "\040" gives 4*8 = 32, a
        // blank, and any other backslash is copied as it is.
        if (text[i] == '\\' && i + 3 < text.size() && IsOctal(text[i + 1]) &&
            IsOctal(text[i + 2]) && IsOctal(text[i + 3])) {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                     (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

template <class Number>
bool Whole(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects empty text, trailing characters and a sign that the type cannot hold.
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::optional<MountLine> ParseMountLine(std::string_view line) {
    // "36 35 98:0 /root /mount/point rw,noatime shared:1 master:2 - ext4 /dev/sda1 rw,errors=..."
    // The optional fields before "-" are never "-" themselves, nor are the
    // escaped paths and the mount's options before them.
    const std::vector<std::string_view> f = Fields(line);
    // Fields 0 to 5 are fixed (ids, device, root, mount point, options), so the search for "-"
    // starts after them.
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") {
        ++dash;
    }
    // The type, source and superblock options sit at dash+1..dash+3, so a line ending earlier is
    // refused.
    if (dash + 3 >= f.size()) {  // the type, the source and the superblock's options
        return std::nullopt;
    }
    MountLine mount;
    const size_t colon = f[2].find(':');
    // Field 2 is "major:minor", as in "98:0".
    if (!Whole(f[0], mount.id) || colon == std::string_view::npos ||
        !Whole(f[2].substr(0, colon), mount.major) || !Whole(f[2].substr(colon + 1), mount.minor) ||
        f[dash + 1].empty()) {
        return std::nullopt;
    }
    mount.root = Unescape(f[3]);
    mount.mountPoint = Unescape(f[4]);
    mount.type = Unescape(f[dash + 1]);
    mount.superOptions = Unescape(f[dash + 3]);
    return mount;
}

std::optional<MountLine> MountOf(const std::string& path) {
    struct statx st {};
    // The mask is checked because a kernel that cannot give the mount id leaves it out.
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_MNT_ID, &st) != 0 ||
        (st.stx_mask & STATX_MNT_ID) == 0) {
        return std::nullopt;
    }
    std::ifstream table("/proc/self/mountinfo");
    // Lines that fail to parse are skipped rather than ending the search.
    for (std::string line; std::getline(table, line);) {
        std::optional<MountLine> mount = ParseMountLine(line);
        if (mount && mount->id == st.stx_mnt_id) {
            return mount;
        }
    }
    return std::nullopt;
}

namespace {

bool SuperblockReadOnly(const MountLine& mount) {
    const std::string_view options = mount.superOptions;
    // Only the first option counts: "ro,relatime" is read-only, and "rw,ro" is not.
    return options.substr(0, options.find(',')) == "ro";
}

}  // namespace

bool NobodyWritesFileSystem(const MountLine& mount) {
    if (!SuperblockReadOnly(mount)) {
        return false;
    }
    const std::string_view type = mount.type;
    // These types show what other mounts, hosts or programs write, so their superblock's "ro" does
    // not decide.
    for (std::string_view shown :
         {"overlay", "nfs", "nfs4", "cifs", "smb3", "9p", "virtiofs", "ceph", "fuse", "fuseblk"}) {
        if (type == shown) {
            return false;
        }
    }
    return type.substr(0, 5) != "fuse." && type.substr(0, 8) != "fuseblk.";
}

bool WrittenOnlyBeneath(const MountLine& mount) {
    return mount.type == "overlay" && SuperblockReadOnly(mount);
}

bool LockNamesFile(std::string_view where, const struct stat& st,
                   const std::optional<MountLine>& mount) {
    const char* at = where.data();
    const char* end = at + where.size();
    unsigned major = 0, minor = 0;
    uint64_t inode = 0;
    // Major and minor are hexadecimal and the inode decimal; "fd:1:1234" parses as 253, 1 and
    // 1234.
    auto [p1, e1] = std::from_chars(at, end, major, 16);
    if (e1 != std::errc() || p1 == end || *p1 != ':') {
        return false;
    }
    auto [p2, e2] = std::from_chars(p1 + 1, end, minor, 16);
    if (e2 != std::errc() || p2 == end || *p2 != ':') {
        return false;
    }
    auto [p3, e3] = std::from_chars(p2 + 1, end, inode);
    if (e3 != std::errc() || p3 != end || inode != st.st_ino) {
        return false;
    }
    // With no mount known, the inode match alone is enough; otherwise the device must be stat's or
    // the mount's superblock's.
    return !mount || (major == ::major(st.st_dev) && minor == ::minor(st.st_dev)) ||
           (major == mount->major && minor == mount->minor);
}

}  // namespace qordb
