// A database service for Tomrek built at test time from the fixture files of
// tests/fixtures/tomrek, in a fresh QORDB_HOME, configured under the name
// "TOMREK" in a registry of its own; and its records read back through the
// service file's SQL views.
#pragma once

#include <string>
#include <vector>

#include "TempDir.h"
#include "TempRegistry.h"

namespace qortest {

class TomrekService {
  public:
    // The service of the schema files of the databases named and the rows of
    // the data set (a folder of tests/fixtures/tomrek holding
    // <database>.rows), built once per test program and copied into a fresh
    // QORDB_HOME. QORDB_HOME and QOR_REGISTRY point at the object's own
    // folders for its life.
    explicit TomrekService(const std::string& dataSet = "damaged",
                           const std::vector<std::string>& databases = {"store", "work",
                                                                        "ciktorzs"});
    ~TomrekService();
    TomrekService(const TomrekService&) = delete;
    TomrekService& operator=(const TomrekService&) = delete;

    // The service's home (QORDB_HOME while the object lives).
    const std::string& Home() const { return home_.Path(); }

    // The rows of an SQL query on the service file, one "a|b|c" line each.
    std::vector<std::string> Rows(const std::string& sql) const;

  private:
    TempDir home_;
    TempRegistry registry_;
    std::string savedHome_;
    bool hadHome_ = false;
};

}  // namespace qortest
