// The one service fixture for tests: a database service of the client
// library in a fresh QORDB_HOME, configured under its name in a registry of
// its own. For the object's life QORDB_HOME and QOR_REGISTRY point at its
// folders, so the library in the test and the programs the test runs both
// find it. At its end it releases what it handed out (descriptions,
// connections, handles) and checks that every library buffer was released.
//
// A service from readable fixture files in the qordb-admin format (README
// section "Building a service (qordb-admin)"), read in order; each list of files is built once per
// test program and copied for every object:
//
//   FixtureService service("TOMREK", {dir + "/service.fixture", dir + "/store.fixture"});
//   QoConn& conn = service.Connect();  // ADMIN/SECRET, every database open
//   ... work through conn.GetDbDescMap() or run a program:
//   ProgramResult run = service.Run("Tomrek", {"-seTOMREK", "-usrADMIN", "-pswSECRET"});
//   EXPECT_EQ(service.Rows("SELECT NAME FROM \"STORE.ITEMS\""), Lines{"pear", "fig"});
//
// A service filled in code (the user ADMIN/SECRET and SYSDB to start with),
// for tests that need a dictionary the fixture format does not give:
//
//   FixtureService service("SHOP");
//   int32_t db = service.AddDatabase("TESTDB", qordb::ImageBuilder().Table("ITEMS")
//                                                  .Field("ID", 'l', 0, 'u'));
//   service.Put(db, "ITEMS", {{"ID", "7"}});
//   DbDesc& items = service.Open(service.Login(), "TESTDB");
//
// Tests with a gtest fixture hold one as a member (`FixtureService service_`),
// declared before the objects that use it so that it ends after them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ProgramRun.h"
#include "TempDir.h"
#include "TempRegistry.h"
#include "qordbcli/qordbcli_abi.h"

class DbDesc;
class QoConn;
namespace qordb {
class ImageBuilder;
}

namespace qortest {

// Field names and value texts of one record.
using FieldTexts = std::vector<std::pair<std::string, std::string>>;
// Rows of a query, one "a|b|c" line each.
using Lines = std::vector<std::string>;
// Every file below a folder by path: its length and a hash of its bytes.
using FileBytes = std::map<std::string, std::string>;

FileBytes FilesBelow(const std::string& dir);

// What a sound service file (its bytes) may become that is no service any
// more, each with the reason the library gives on standard error: empty, one
// byte, foreign bytes, cut short by one byte, cut short by its last page.
struct UnusableFile {
    std::string bytes, why;
};
std::vector<UnusableFile> UnusableFiles(const std::string& sound);
// Rewrites a service file as the previous storage format holds it: the same
// content in pages without checksums, "format" "3" (through the plain sqlite3
// shell, as a dump and a reload).
void WritePreviousFormat(const std::string& file);

class FixtureService {
  public:
    static constexpr const char* kAdmin = "ADMIN";
    static constexpr const char* kPassword = "SECRET";

    // `files` empty: a new service `service` on `server` holding SYSDB and the
    // user ADMIN/SECRET. Otherwise the service the fixture files describe
    // (they name its server and service; `service` is that name).
    explicit FixtureService(const std::string& service, const std::vector<std::string>& files = {},
                            const std::string& server = "localhost");
    ~FixtureService();
    FixtureService(const FixtureService&) = delete;
    FixtureService& operator=(const FixtureService&) = delete;

    const std::string& Name() const { return service_; }
    const std::string& Server() const { return server_; }
    // QORDB_HOME, ending with '/'; the service file in it.
    const std::string& Home() const { return home_.Path(); }
    std::string File() const;
    // Every file of the home (services, logs, archives), to show that a
    // refused run wrote and made nothing.
    FileBytes HomeFiles() const { return FilesBelow(Home()); }
    // The files beside the service file (its folder, the file itself
    // included) that hold any of `texts` (a program's output), and its lock
    // file when it holds any byte at all: none, when a program's output went
    // only where it was sent.
    Lines FilesHoldingOutput(const std::vector<std::string>& texts) const;
    // The SQL table behind a view ("STORE.ITEMS") of the service file.
    std::string TableOf(const std::string& view) const;
    // After WritePreviousFormat(File()): the library's line on standard
    // error for it, and the conversion with "qordb-admin upgrade".
    std::string PreviousFormatRefusal() const;
    ProgramResult Upgrade() const;
    // The rows of an SQL query on the service file (its views are named
    // "DATABASE.TABLE"), read with plain SQLite.
    Lines Rows(const std::string& sql) const;
    // Flips one bit in the service file (which must hold every page: no
    // write-ahead log with frames) in the leaf page that holds the index of
    // a view's table on one column ("f0"), in a byte of its first entry, so
    // that the page fails its checksum. The page's number.
    int64_t FlipBitInIndex(const std::string& view, const std::string& column) const;
    // Flips one bit (of the same file) in the page that holds `bytes` where
    // they first occur; the page's number.
    int64_t FlipBitInPageHolding(const std::string& bytes) const;
    // Flips one bit in the page of the last frame of the service's
    // write-ahead log that holds `bytes` where they occur (a frame not yet
    // copied into the file, while a session keeps the log), so that the page
    // fails its checksum; the frame's number. Reads nothing of the service
    // file itself, on which sessions of the test may hold SQLite's locks.
    int64_t FlipBitInLogFrameHolding(const std::string& bytes) const;

    // Filling in code, through the library's administration interface.
    int32_t AddUser(const std::string& name, const std::string& password, bool enabled = true);
    // A database from its description image; its id. `versions` (major,
    // minor, sub, build) go into SYSDB's "tablespace" row; none: no such row.
    int32_t AddDatabase(const std::string& name, const std::string& image,
                        const std::vector<int32_t>& versions = {0, 0, 0, 0});
    int32_t AddDatabase(const std::string& name, const qordb::ImageBuilder& image,
                        const std::vector<int32_t>& versions = {0, 0, 0, 0});
    // The id of SYSDB or of a database added in code.
    int32_t DbId(const std::string& database) const { return dbIds_.at(database); }
    // Inserts a record given as field texts (fields not named stay zero).
    void Put(int32_t dbId, const std::string& table, const FieldTexts& values);

    // Connections through the exports. A login block: the user, this server
    // and service unless others are given (not null), a computer name and a
    // process id.
    LoginBlock Block(const std::string& user, const std::string& password,
                     const char* server = nullptr, const char* service = nullptr) const;
    // _InitUserEx@8 on a fresh handle (in *conn); the library's result.
    int32_t TryLogin(const std::string& user, const std::string& password,
                     const char* server = nullptr, const char* service = nullptr,
                     int32_t* conn = nullptr);
    // A handle logged in (asserted).
    int32_t Login(const std::string& user = kAdmin, const std::string& password = kPassword);
    // A handle the test made, released at the end with the others.
    int32_t Keep(int32_t handle);
    // A DbDesc of a database (SYSDB or one added in code) opened on a handle
    // from its description; the fields' SQL information read from `sysDb`
    // when one is given.
    DbDesc& Open(int32_t conn, const std::string& database, const DbDesc* sysDb = nullptr);

    // A QoConn connected to this service, with every database of its map
    // open when `loadAll`; disconnected at the end.
    QoConn& Connect(const std::string& user = kAdmin, const std::string& password = kPassword,
                    bool loadAll = true);

    // Runs a program of the build (beside the test program) against the service.
    ProgramResult Run(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input = "", const std::vector<std::string>& env = {});
    // Runs a program as Run does (standard input empty) with the `read`-th
    // read of the service file failing as a failing disk's does (the start
    // probe, tests/probe), and standard error closed as it starts when
    // `errorClosed`, as a shell's "2>&-" leaves it.
    ProgramResult RunWithFailingRead(const std::string& program,
                                     const std::vector<std::string>& args, int read,
                                     bool errorClosed);
    // Runs a program as Run does and calls `atBegin` once the program has
    // asked for its first transaction (_BeginTransaction@16): a test holding
    // a transaction of its own commits it there, after the program has read
    // and while it waits.
    ProgramResult RunMeetingItsBegin(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::function<void()>& atBegin);

  private:
    // Flips a bit of the byte at `at` of the file, which must hold every page
    // (its write-ahead log is empty); that log and its index go.
    void FlipBitAt(int64_t at) const;
    int64_t PageSize() const;

    TempDir home_;
    TempRegistry registry_;
    std::string service_;
    std::string server_;
    std::string file_;
    std::string savedHome_;
    bool hadHome_ = false;
    int32_t buffersAtStart_ = 0;
    std::map<std::string, int32_t> dbIds_;
    std::vector<int32_t> handles_;
    // Client objects (descriptions, connections), ended before the handles.
    std::deque<std::function<void()>> ends_;
};

}  // namespace qortest
