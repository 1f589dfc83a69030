// Mounts a test makes in a mount namespace of a child process's own: nobody
// outside sees them, and they go with the last process of the namespace,
// however it ends, together with the loop device beneath (it detaches itself
// once its file system is gone) and the loop device's image (removed as soon
// as the device holds it). Each call answers "" or why it could not be done,
// for the test to skip with.
#pragma once

#include <string>

namespace qordbtest {

// This process's own mount namespace, nothing in it shared back.
std::string PrivateMounts();

// A new btrfs file system mounted at `dir`, on a loop device whose image is
// made in `scratch` (a folder that stays).
std::string MountBtrfs(const std::string& scratch, const std::string& dir);

// A new ext4 file system of `inodes` inodes (and 4 MiB) mounted at `dir`, its
// image made in `scratch` as above.
std::string MountExt4(const std::string& scratch, const std::string& dir, int inodes);

// A btrfs subvolume `name` in the btrfs folder `dir`.
std::string MakeSubvolume(const std::string& dir, const std::string& name);

// `from` shown at `to` (a bind mount).
std::string Bind(const std::string& from, const std::string& to);

// `from` shown read-only at `to` (a bind mount; the file system stays
// writable through every other path).
std::string BindReadOnly(const std::string& from, const std::string& to);

// `lower` shown at `to` through an overlay without an upper layer: the
// overlay is read-only, its lower folder written through its own path.
// `empty` is an empty folder, the overlay's second lower layer.
std::string OverlayReadOnly(const std::string& lower, const std::string& empty,
                            const std::string& to);

// A file system of its own at `dir` (tmpfs) holding copies of the files in
// `dir` (read before the mount hides them, with their owners and modes),
// then made read-only: nobody can write it through any path.
std::string ReadOnlyCopy(const std::string& dir);

}  // namespace qordbtest
