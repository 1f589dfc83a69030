// A registry of its own for a test: QOR_REGISTRY points at a file in a fresh
// temporary folder for the object's life; the folder is removed afterwards.
#pragma once

#include <string>

#include "TempDir.h"

namespace qortest {

class TempRegistry {
  public:
    TempRegistry();
    ~TempRegistry();
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    // The folder, and the registry file inside it (not created yet).
    const std::string& Dir() const { return dir_; }
    const std::string& File() const { return file_; }
    // The file's contents ("" when it does not exist).
    std::string Text() const;

  private:
    TempDir temp_;  // removed last, after QOR_REGISTRY is restored
    std::string dir_;
    std::string file_;
    std::string saved_;
    bool hadSaved_ = false;
};

}  // namespace qortest
