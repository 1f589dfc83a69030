// A fresh directory for one test, unique per run (several test programs and
// worktrees run at once), removed with everything in it at the end.
#pragma once

#include <string>

namespace qortest {

class TempDir {
  public:
    TempDir();
    // Below another directory than the temporary one (another file system).
    explicit TempDir(const std::string& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory, ending with '/'.
    const std::string& Path() const { return path_; }
    // Path() followed by a relative name.
    std::string operator/(const std::string& name) const { return path_ + name; }

  private:
    std::string path_;
};

// Writes a file's whole content (creating or replacing it).
void WriteFile(const std::string& path, const std::string& content);
// A file's whole content; "" when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace qortest
