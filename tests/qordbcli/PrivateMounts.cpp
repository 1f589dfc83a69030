/*
 * Gives the process a mount namespace of its own and builds throwaway mounts in it. These are
 * sparse images formatted by mkfs and mounted through autoclearing loop devices, bind mounts,
 * read-only overlays, btrfs subvolumes and a read-only tmpfs copy of a folder. Each function
 * returns "" on success or a message that ends in strerror(errno). MountNew unlinks the image as
 * soon as it is reopened and closes the loop descriptor once it is mounted, so only the mount
 * keeps them alive.
 */
#include "PrivateMounts.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "TempDir.h"

namespace qordbtest {
namespace {

// Reads errno as it stands, so callers call this right after the failing call, before anything
// else can change errno.
std::string Why(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Runs mkfs.<type> with `options` on `image`, its output kept in `log`: ""
// or why it failed, `package` naming where the program comes from.
std::string MakeFileSystem(const std::string& type, const std::vector<std::string>& options,
                           const std::string& image, const std::string& log,
                           const std::string& package) {
    const std::string program = "mkfs." + type;
    std::vector<const char*> argv = {program.c_str()};
    for (const std::string& option : options) {
        argv.push_back(option.c_str());
    }
    argv.push_back(image.c_str());
    // execv needs the null terminator. The c_str pointers stay valid because the child execs
    // within this frame.
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // dup2 gives the new descriptors no close-on-exec flag, so mkfs inherits the log as stdout
        // and stderr even though out has it.
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        auto* args = const_cast<char* const*>(argv.data());
        // execv returns only on failure, so the sbin folders are tried in turn, then PATH. Exit
        // code 127 tells the parent that none could start.
        for (const std::string folder : {"/usr/sbin/", "/sbin/"}) {
            execv((folder + program).c_str(), args);
        }
        execvp(program.c_str(), args);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return Why(program + " cannot be started");
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return "";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        return program + " is not installed (Debian's " + package + ")";
    }
    return program + " failed: " + qortest::ReadFile(log);
}

// A free loop device holding `image`, detached by itself on its last close:
// its descriptor, or -1 with `why`.
int AttachLoop(int image, std::string& device, std::string& why) {
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        why = Why("/dev/loop-control");
        return -1;
    }
    int loop = -1;
    // Another program may take the free device first: a few tries.
    for (int tries = 0; loop < 0 && tries < 20; ++tries) {
        const int n = ioctl(control, LOOP_CTL_GET_FREE);
        if (n < 0) {
            why = Why("no free loop device");
            break;
        }
        device = "/dev/loop" + std::to_string(n);
        loop = open(device.c_str(), O_RDWR | O_CLOEXEC);
        if (loop < 0) {
            why = Why(device);
            break;
        }
        loop_config config{};
        config.fd = static_cast<uint32_t>(image);
        // With autoclear, the device detaches on its last close. That is why MountNew can close it
        // after mounting.
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (ioctl(loop, LOOP_CONFIGURE, &config) != 0) {
            why = Why(device + " cannot be given the image");
            const bool taken = errno == EBUSY;
            close(loop);
            loop = -1;
            if (!taken) {
                break;
            }
        }
    }
    close(control);
    return loop;
}

}  // namespace

std::string PrivateMounts() {
    if (unshare(CLONE_NEWNS) != 0) {
        return Why("no mount namespace of its own");
    }
    // MS_REC | MS_PRIVATE stops mount events from propagating to peers outside, which unshare
    // alone would still share.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return Why("the mounts cannot be made private");
    }
    return "";
}

namespace {

// A new file system of `type` and `bytes` (a sparse image, so little is
// written) mounted at `dir`, made by mkfs.<type> with `options`.
std::string MountNew(const std::string& scratch, const std::string& dir, const std::string& type,
                     off_t bytes, const std::vector<std::string>& options,
                     const std::string& package) {
    const std::string image = scratch + "/" + type + ".img";
    {
        const int fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // ftruncate makes the file sparse: 128 << 20 = 134217728 bytes for btrfs, 4 << 20 =
        // 4194304 for ext4.
        if (fd < 0 || ftruncate(fd, bytes) != 0) {
            return Why(image);
        }
        close(fd);
    }
    std::string why = MakeFileSystem(type, options, image, scratch + "/mkfs.log", package);
    // The image is reopened only if mkfs succeeded, and unlinked either way, so a failed run
    // leaves no image behind.
    const int fd = why.empty() ? open(image.c_str(), O_RDWR | O_CLOEXEC) : -1;
    unlink(image.c_str());  // the loop device holds it from here on
    if (!why.empty()) {
        return why;
    }
    std::string device;
    const int loop = AttachLoop(fd, device, why);
    // After LOOP_CONFIGURE the device holds its own reference to the image, so this descriptor is
    // no longer needed.
    close(fd);
    if (loop < 0) {
        return why;
    }
    if (mount(device.c_str(), dir.c_str(), type.c_str(), 0, nullptr) != 0) {
        why = Why(type + " cannot be mounted from " + device);
    }
    // The loop descriptor is also closed when the mount failed, so the device detaches then too.
    close(loop);  // the mount holds the device now; without it, it detaches
    return why;
}

}  // namespace

std::string MountBtrfs(const std::string& scratch, const std::string& dir) {
    return MountNew(scratch, dir, "btrfs", 128 << 20, {"-q", "-f"}, "btrfs-progs");
}

std::string MountExt4(const std::string& scratch, const std::string& dir, int inodes) {
    return MountNew(scratch, dir, "ext4", 4 << 20, {"-q", "-N", std::to_string(inodes)},
                    "e2fsprogs");
}

std::string MakeSubvolume(const std::string& dir, const std::string& name) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    btrfs_ioctl_vol_args args{};
    // args is zero-initialized and name has one byte past BTRFS_PATH_NAME_MAX, so the name is
    // always terminated. Longer names are cut short.
    std::strncpy(args.name, name.c_str(), BTRFS_PATH_NAME_MAX);
    const bool made = fd >= 0 && ioctl(fd, BTRFS_IOC_SUBVOL_CREATE, &args) == 0;
    // why is taken before close so that errno still belongs to open or the ioctl.
    std::string why = made ? "" : Why("no subvolume " + name + " in " + dir);
    if (fd >= 0) {
        close(fd);
    }
    return why;
}

std::string Bind(const std::string& from, const std::string& to) {
    return mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0
               ? ""
               : Why("no bind mount of " + from);
}

std::string BindReadOnly(const std::string& from, const std::string& to) {
    std::string why = Bind(from, to);
    // A bind mount ignores MS_RDONLY when it is made. This remount makes only this mount
    // read-only.
    if (why.empty() &&
        mount(nullptr, to.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        why = Why("the bind mount of " + from + " cannot be made read-only");
    }
    return why;
}

std::string OverlayReadOnly(const std::string& lower, const std::string& empty,
                            const std::string& to) {
    // With no upperdir, the overlay is read-only. In lowerdir, lower is the top layer and empty is
    // below it.
    const std::string options = "lowerdir=" + lower + ":" + empty;
    if (mount("overlay", to.c_str(), "overlay", 0, options.c_str()) != 0) {
        return Why("no overlay of " + lower);
    }
    return "";
}

std::string ReadOnlyCopy(const std::string& dir) {
    struct File {
        std::string name, bytes;
        struct stat st;
    };
    std::vector<File> files;
    struct stat folder {};
    DIR* d = opendir(dir.c_str());
    if (!d || stat(dir.c_str(), &folder) != 0) {
        return Why(dir);
    }
    for (const dirent* e; (e = readdir(d)) != nullptr;) {
        File file{e->d_name, "", {}};
        const std::string path = dir + "/" + file.name;
        // lstat with S_ISREG keeps only regular files, so ".", "..", subfolders and symlinks are
        // not copied.
        if (lstat(path.c_str(), &file.st) == 0 && S_ISREG(file.st.st_mode)) {
            file.bytes = qortest::ReadFile(path);
            files.push_back(std::move(file));
        }
    }
    closedir(d);
    // The tmpfs hides the originals, which is why they were read into memory first.
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, nullptr) != 0) {
        return Why("no tmpfs at " + dir);
    }
    // The tmpfs root takes the folder's owner and its mode, with 07777 keeping the permission,
    // setuid, setgid and sticky bits.
    if (chown(dir.c_str(), folder.st_uid, folder.st_gid) != 0 ||
        chmod(dir.c_str(), folder.st_mode & 07777) != 0) {
        return Why(dir);
    }
    for (const File& file : files) {
        const std::string path = dir + "/" + file.name;
        qortest::WriteFile(path, file.bytes);
        if (chown(path.c_str(), file.st.st_uid, file.st.st_gid) != 0 ||
            chmod(path.c_str(), file.st.st_mode & 07777) != 0) {
            return Why(path);
        }
    }
    // The remount to read-only comes only after every copy is written and given its owner and
    // mode.
    if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        return Why("the tmpfs at " + dir + " cannot be made read-only");
    }
    return "";
}

}  // namespace qordbtest
