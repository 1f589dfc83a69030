// A database service for a test, built from fixture files in the qordb-admin
// format (README "Fixture services") into a fresh QORDB_HOME and configured
// under its name (server localhost) in a registry of its own. For the
// object's life QORDB_HOME and QOR_REGISTRY point at its folders, so the
// library in the test and the programs the test runs both find it.
#pragma once

#include <string>
#include <vector>

#include "TempDir.h"
#include "TempRegistry.h"

namespace qortest {

class FixtureService {
  public:
    // `service` is the name the fixture files give the service; `files` are
    // read in order. Each list of files is built once per test program and
    // copied for every object.
    FixtureService(const std::string& service, const std::vector<std::string>& files);
    ~FixtureService();
    FixtureService(const FixtureService&) = delete;
    FixtureService& operator=(const FixtureService&) = delete;

    // The rows of an SQL query on the service file (its views are named
    // "DATABASE.TABLE"), one "a|b|c" line each.
    std::vector<std::string> Rows(const std::string& sql) const;

  private:
    TempDir home_;
    TempRegistry registry_;
    std::string file_;
    std::string savedHome_;
    bool hadHome_ = false;
};

}  // namespace qortest
