// A database service for Pelvar built from the fixture files of
// tests/fixtures/pelvar (the schemas and one data set's rows) in a fresh
// QORDB_HOME, configured under the name "PELVAR" in a registry of its own;
// and its records read back through the service file's SQL views.
#pragma once

#include <string>
#include <vector>

#include "TempDir.h"
#include "TempRegistry.h"

namespace qortest {

class PelvarService {
  public:
    // QORDB_HOME points at the object's own folder for its life.
    explicit PelvarService(const std::string& dataSet = "damaged");
    ~PelvarService();
    PelvarService(const PelvarService&) = delete;
    PelvarService& operator=(const PelvarService&) = delete;

    // The rows of an SQL query on the service file, one "a|b|c" line each.
    std::vector<std::string> Rows(const std::string& sql) const;

  private:
    TempDir home_;
    TempRegistry registry_;
    std::string savedHome_;
    bool hadHome_ = false;
};

}  // namespace qortest
