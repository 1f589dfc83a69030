/*
 * Gives each test a directory of its own, made by mkdtemp and removed with its contents on
 * destruction, plus helpers that write and read a file's whole content.
 */
#include "TempDir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "Platform/FileSys.h"

namespace qortest {

TempDir::TempDir() : TempDir(platform::TempDir()) {}

TempDir::TempDir(const std::string& base) {
    // mkdtemp fills in the X's in place, so pattern becomes the created path; a slash is added
    // only when base has none.
    std::string pattern = base + (base.ends_with('/') ? "" : "/") + "qortest-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed: " + pattern);
    path_ = pattern + "/";
}

TempDir::~TempDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Tests make entries read-only; give write access back so that removal
    // works also when the tests do not run as root.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    // Only genuine directories get owner access back, and symlinks are skipped so no target
    // outside the tree is changed; every call takes ec, so nothing throws from the destructor.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace qortest
