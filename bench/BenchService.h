// Shared pieces of the benchmarks that run a tool's job over a generated
// service beside a plain SQLite program doing the same job: the service built
// once from fixture files with the fixture tool's code, plus a plain SQLite
// copy of its tables (PlainSqlite.h: the plain connection and statement).
#pragma once

#include <string>
#include <vector>

#include "PlainSqlite.h"
#include "TempDir.h"

namespace bench {

// Replaces `to` (and its WAL files) by a copy of the database file `from`.
void FreshCopy(const std::string& from, const std::string& to);
// Runs a shell command; throws unless it succeeds.
void Run(const std::string& command);

// A generated service in a temporary folder of its own (removed with it):
// QORDB_HOME and QOR_REGISTRY point into it.
class Service {
  public:
    Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    const std::string& Dir() const { return dir_; }
    // Builds the service "BENCH" from fixture files with the fixture tool's
    // code (its content in one transaction), configures it and checks that
    // user/password log in. Afterwards the service file is checkpointed and
    // kept as the master that Reset copies back.
    void Build(const std::vector<std::string>& fixtureFiles, const std::string& user,
               const std::string& password);
    // The service file, and a fresh copy of the master in its place.
    const std::string& File() const { return file_; }
    void Reset() const;
    // A plain SQLite file holding a copy of each (database, table) of the
    // service, in the service's row order, followed by `sql` (its indexes);
    // in WAL mode, as the service is.
    // The views decode the records through the field functions the client
    // library lends every SQLite connection of the process.
    void CopyTables(const std::string& plainFile,
                    const std::vector<std::pair<std::string, std::string>>& tables,
                    const std::string& sql) const;

  private:
    qortest::TempDir temp_;
    std::string dir_;
    std::string file_;
    std::string master_;
};

}  // namespace bench
