/*
 * Builds one generated service in a temporary folder and keeps restorable copies of it for the
 * benchmarks. Service's constructor points QORDB_HOME and QOR_REGISTRY into its folder. Build must
 * run before File, Reset or CopyTables, since it sets file_ and master_. Reset puts the master
 * back in place of the service file. CopyTables reads its tables from the master, never from the
 * working file.
 */
#include "BenchService.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "GenModules/QorCliStl/QoConn.h"
#include "qordbcli/fixture/Fixture.h"

namespace fs = std::filesystem;

namespace bench {

// copy_file without overwrite fails if `to` exists, and a stale -wal could be replayed onto the
// new copy.
void FreshCopy(const std::string& from, const std::string& to) {
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(to + suffix);
    fs::copy_file(from, to);
}

void Run(const std::string& command) {
    Check(std::system(command.c_str()) == 0, "failed: " + command);
}

// temp_ is declared before dir_, so it is built first. dir_ is its path minus the last character.
Service::Service() : dir_(temp_.Path().substr(0, temp_.Path().size() - 1)) {
    setenv("QORDB_HOME", (dir_ + "/home").c_str(), 1);
    setenv("QOR_REGISTRY", (dir_ + "/registry").c_str(), 1);
}

void Service::Build(const std::vector<std::string>& fixtureFiles, const std::string& user,
                    const std::string& password) {
    qordb::Fixture fixture;
    std::string error;
    for (const std::string& file : fixtureFiles)
        Check(qordb::ParseFixtureFile(file, fixture, error), error);
    fixture.service = "BENCH";
    Check(qordb::BuildFixture(fixture, error), error);
    LoginBlock block{};
    std::snprintf(block.server, sizeof block.server, "%s", fixture.server.c_str());
    std::snprintf(block.service, sizeof block.service, "BENCH");
    Check(QoConn::WriteConfig("BENCH", block), "cannot configure the service");
    QoConn conn;
    Check(conn.Connect("BENCH", user, password), "cannot connect");

    // The service file lies under home/<server>.srv, as the fixture's server names it.
    file_ = dir_ + "/home/" + fixture.server + ".srv/bench.qdb";
    {
        Db db(file_);
        // Folds the write-ahead log into the main file, so copying that one file takes all of the
        // build. Db closes at the end of the block, before the copy.
        db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    master_ = dir_ + "/service-master.qdb";
    fs::copy_file(file_, master_, fs::copy_options::overwrite_existing);
}

// The old -wal and -shm would otherwise be applied over the restored master.
void Service::Reset() const {
    for (const char* suffix : {"-wal", "-shm"})
        fs::remove(file_ + suffix);
    fs::copy_file(master_, file_, fs::copy_options::overwrite_existing);
}

void Service::CopyTables(const std::string& plainFile,
                         const std::vector<std::pair<std::string, std::string>>& tables,
                         const std::string& sql) const {
    Db plain(plainFile);
    // Service tables are named "DATABASE.table" inside one file, hence the quoted name.
    plain.Exec("ATTACH '" + master_ + "' AS svc");
    for (const auto& [database, table] : tables)
        plain.Exec("CREATE TABLE " + table + " AS SELECT * FROM svc.\"" + database + "." + table +
                   "\"");
    plain.Exec("DETACH svc");
    plain.Exec(sql);
    plain.Exec("PRAGMA journal_mode=WAL");
}

}  // namespace bench
