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

std::string Why(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Runs mkfs.btrfs on `image`, its output kept in `log`: "" or why it failed.
std::string MakeBtrfs(const std::string& image, const std::string& log) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        for (const char* program : {"/usr/sbin/mkfs.btrfs", "/sbin/mkfs.btrfs"}) {
            execl(program, "mkfs.btrfs", "-q", "-f", image.c_str(), nullptr);
        }
        execlp("mkfs.btrfs", "mkfs.btrfs", "-q", "-f", image.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return Why("mkfs.btrfs cannot be started");
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return "";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        return "mkfs.btrfs is not installed (Debian's btrfs-progs)";
    }
    return "mkfs.btrfs failed: " + qortest::ReadFile(log);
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
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return Why("the mounts cannot be made private");
    }
    return "";
}

std::string MountBtrfs(const std::string& scratch, const std::string& dir) {
    const std::string image = scratch + "/btrfs.img";
    {
        const int fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ftruncate(fd, 128 << 20) != 0) {  // sparse: little is written
            return Why(image);
        }
        close(fd);
    }
    std::string why = MakeBtrfs(image, scratch + "/mkfs.log");
    const int fd = why.empty() ? open(image.c_str(), O_RDWR | O_CLOEXEC) : -1;
    unlink(image.c_str());  // the loop device holds it from here on
    if (!why.empty()) {
        return why;
    }
    std::string device;
    const int loop = AttachLoop(fd, device, why);
    close(fd);
    if (loop < 0) {
        return why;
    }
    if (mount(device.c_str(), dir.c_str(), "btrfs", 0, nullptr) != 0) {
        why = Why("btrfs cannot be mounted from " + device);
    }
    close(loop);  // the mount holds the device now; without it, it detaches
    return why;
}

std::string MakeSubvolume(const std::string& dir, const std::string& name) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    btrfs_ioctl_vol_args args{};
    std::strncpy(args.name, name.c_str(), BTRFS_PATH_NAME_MAX);
    const bool made = fd >= 0 && ioctl(fd, BTRFS_IOC_SUBVOL_CREATE, &args) == 0;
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
    if (why.empty() &&
        mount(nullptr, to.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        why = Why("the bind mount of " + from + " cannot be made read-only");
    }
    return why;
}

std::string OverlayReadOnly(const std::string& lower, const std::string& empty,
                            const std::string& to) {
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
        if (lstat(path.c_str(), &file.st) == 0 && S_ISREG(file.st.st_mode)) {
            file.bytes = qortest::ReadFile(path);
            files.push_back(std::move(file));
        }
    }
    closedir(d);
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, nullptr) != 0) {
        return Why("no tmpfs at " + dir);
    }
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
    if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        return Why("the tmpfs at " + dir + " cannot be made read-only");
    }
    return "";
}

}  // namespace qordbtest
