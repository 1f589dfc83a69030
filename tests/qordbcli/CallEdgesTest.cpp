// What one call leaves behind at the edges: damage met on another service,
// or by another handle, ends nothing of a caller's transaction; damage met
// while a login lists the administration privilege refuses the login; a full
// disk is named, and a check it stopped says it could not check; the check
// says how many pages it read from the file and how many it left to the
// write-ahead log, where SQLite reads them.
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "ByteLock.h"
#include "DiskFaults.h"
#include "EngineFixture.h"

namespace qordbtest {
namespace {

namespace fs = std::filesystem;

class CallEdges : public WideItems {
  protected:
    void SetUp() override {
        WideItems::SetUp();
        // A service beside SHOP whose file is no service file.
        qortest::WriteFile(service_.Home() + "srv.srv/broken.qdb", std::string(4096, 'x'));
    }

    // A logged-in handle with STORE open.
    int32_t Session() {
        int32_t conn = 0;
        EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", kServer, kService, &conn), 0);
        Open(conn, dbId_, "STORE");
        return conn;
    }

    // Writes record `id` of ITEMS anew on `conn`, or of WIDE with `text`.
    int32_t Rewrite(int32_t conn, int32_t id, char text = 0) {
        const bool wide = text != 0;
        const int32_t db = wide ? wideDb_ : dbId_;
        const int32_t table = wide ? wide_.TableId("WIDE") : image_.TableId("ITEMS");
        Rec r = wide ? Wide(id, text) : Item(id);
        r.Bytes(wide ? "TEXT" : "NAME", wide ? std::string(1, text) : "renamed");
        EXPECT_EQ(qordbcli_DefineKey_16(
                      conn, db, table,
                      wide ? wide_.FieldId("WIDE", "ID") : image_.FieldId("ITEMS", "ID")),
                  0);
        return qordbcli_ModRec_20(conn, db, table, r.Len(), r.Ptr());
    }

    int32_t Insert(int32_t conn, int32_t id) {
        Rec r = Item(id);
        return qordbcli_NewRec_20(conn, dbId_, image_.TableId("ITEMS"), r.Len(), r.Ptr());
    }

    // `conn` commits its transaction and is released: "commit <code>, item
    // <id> kept" (or "lost").
    std::string Commit(int32_t conn, int32_t id) {
        const int32_t rc = qordbcli_EndTransaction_8(conn, 1);
        qordbcli_FreeDbHandler_4(conn);
        const bool kept = service_.Rows("SELECT count(*) FROM \"STORE.ITEMS\" WHERE ID = " +
                                        std::to_string(id)) == qortest::Lines{"1"};
        return "commit " + std::to_string(rc) + ", item " + std::to_string(id) +
               (kept ? " kept" : " lost");
    }

    // The check's line on the pages of the file (indented as in the report).
    std::string PagesLine() {
        char* report = nullptr;
        EXPECT_EQ(qordb_admin_check_service(kServer, kService, &report), 0) << report;
        const std::string text = report ? report : "";
        qordbcli_FreePtr_4(report);
        const size_t bytes = text.find(" bytes, ");
        const size_t start = text.rfind('\n', bytes) + 1;
        return bytes == std::string::npos ? text
                                          : text.substr(start, text.find('\n', bytes) - start);
    }
};

TEST_F(CallEdges, EachCallLeavesWhatIsNotItsOwnAsItWas) {
    const std::string file = service_.File();
    const int64_t pages = static_cast<int64_t>(fs::file_size(file) / 4096);
    const std::string all = std::to_string(pages);
    struct Case {
        const char* what;
        std::function<std::string()> run;  // what is seen
        std::string expected;
    } cases[] = {
        {"a drop of another service that is damaged, inside a transaction",
         [&] {
             const int32_t conn = Session();
             EXPECT_EQ(qordbcli_BeginTransaction_16(conn, "T", 0, 0), 0);
             EXPECT_EQ(Insert(conn, 4), 0);
             const int32_t drop = qordbcli_DropDatabase_8(conn, "BROKEN");
             return "drop " + std::to_string(drop) + ", " + Commit(conn, 4);
         },
         "drop 10070, commit 0, item 4 kept"},
        {"a login of another handle that meets damage",
         [&] {
             const int32_t conn = Session();
             EXPECT_EQ(qordbcli_BeginTransaction_16(conn, "T", 0, 0), 0);
             EXPECT_EQ(Insert(conn, 5), 0);
             int32_t other = 0;
             const int32_t login = service_.TryLogin("ADMIN", "SECRET", kServer, "BROKEN", &other);
             qordbcli_FreeDbHandler_4(other);
             return "login " + std::to_string(login) + ", " + Commit(conn, 5);
         },
         "login 10070, commit 0, item 5 kept"},
        {"a login whose listing of the administration privilege meets damage",
         [&] {
             // A key column that disagrees with its record's image.
             Damage("UPDATE " + service_.TableOf("SYSDB.SYSPRIVILEGDICT") + " SET f0 = f0 + 100");
             int32_t conn = 0;
             const int32_t login = service_.TryLogin("ADMIN", "SECRET", kServer, kService, &conn);
             qordbcli_FreeDbHandler_4(conn);
             Damage("UPDATE " + service_.TableOf("SYSDB.SYSPRIVILEGDICT") + " SET f0 = f0 - 100");
             return "login " + std::to_string(login);
         },
         "login 10070"},
        {"a write that meets a full disk",
         [&] {
             const int32_t conn = Session();
             EXPECT_EQ(qordb_admin_fail_file_io(1, 1, SQLITE_FULL), 0);
             testing::internal::GetCapturedStderr();
             testing::internal::CaptureStderr();
             const int32_t rc = Insert(conn, 6);
             const std::string said = testing::internal::GetCapturedStderr();
             testing::internal::CaptureStderr();
             qordbcli_FreeDbHandler_4(conn);
             return std::to_string(rc) + " " + said;
         },
         "10057 qordbcli: " + file + ": its write-ahead log " + file +
             "-wal cannot be written: No space left on device\n"},
        {"a login and a check while a full disk keeps the log's index from being sized",
         [&] {
             EXPECT_FALSE(fs::exists(file + "-shm"));  // made anew, and sized
             DiskFaults disk;
             disk.FailWrites("-shm", ENOSPC);
             testing::internal::GetCapturedStderr();
             testing::internal::CaptureStderr();
             int32_t conn = 0;
             const int32_t login = service_.TryLogin("ADMIN", "SECRET", kServer, kService, &conn);
             const std::string said = testing::internal::GetCapturedStderr();
             testing::internal::CaptureStderr();
             qordbcli_FreeDbHandler_4(conn);
             char* report = nullptr;
             const int32_t check = qordb_admin_check_service(kServer, kService, &report);
             std::string text = report ? report : "";
             qordbcli_FreePtr_4(report);
             text.erase(0, text.find('\n') + 1);  // the line naming the service
             return std::to_string(login) + " " + said + std::to_string(check) + "\n" + text;
         },
         "10057 qordbcli: " + file + ": its index file " + file +
             "-shm cannot be sized: No space left on device\n10057\n  not checked: " + file +
             ": its index file " + file + "-shm cannot be sized: No space left on device\n"},
        {"a failure that notes no cause, after a login that met the log's index being made",
         [&] {
             // Another program making the index holds SQLite's mark of it.
             ByteLock making(file + "-shm", F_WRLCK, 128);
             EXPECT_TRUE(making.Held());
             std::atomic<bool> in{false};
             std::string seen;
             std::thread session([&] {  // the cause a failure notes is the thread's
                 const int32_t conn = Session();
                 in = true;
                 EXPECT_EQ(qordb_admin_fail_file_io(0, 1, SQLITE_FULL), 0);  // notes nothing
                 testing::internal::GetCapturedStderr();
                 testing::internal::CaptureStderr();
                 int32_t count = 0;
                 seen = std::to_string(
                     qordbcli_GetCount_16(conn, dbId_, image_.TableId("ITEMS"), &count));
                 seen += " " + testing::internal::GetCapturedStderr();
                 testing::internal::CaptureStderr();
                 qordbcli_FreeDbHandler_4(conn);
             });
             // Long enough for the login to meet the mark on any machine it
             // can meet it on in time.
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             const bool waited = !in;
             making.Release();
             session.join();
             return std::string(waited ? "waited, " : "did not wait, ") + seen;
         },
         "waited, 10057 "},
        {"a check of a log copied into the file whole",
         [&] {
             const int32_t conn = Session();
             EXPECT_EQ(Insert(conn, 7), 0);
             EXPECT_EQ(qordb_admin_run_sql(kServer, kService, "PRAGMA wal_checkpoint"), 0);
             const std::string line = PagesLine();
             qordbcli_FreeDbHandler_4(conn);
             return line;
         },
         "  " + all + " pages of 4096 bytes, 0 left to the write-ahead log and " + all +
             " read from the file, each with its checksum intact"},
        {"a check of a log copied into the file up to a reader's snapshot",
         [&] {
             const int32_t conn = Session();
             Open(conn, wideDb_, "WIDE");
             EXPECT_EQ(qordbcli_BeginTransaction_16(conn, "T", 0, 0), 0);
             for (int32_t id = 1; id <= 50; ++id) {
                 EXPECT_EQ(Rewrite(conn, id, 'v'), 0);
             }
             EXPECT_EQ(qordbcli_EndTransaction_8(conn, 1), 0);
             sqlite3* reader = nullptr;  // another program, reading what was committed
             EXPECT_EQ(sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr),
                       SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM sqlite_schema;", nullptr,
                                    nullptr, nullptr),
                       SQLITE_OK);
             EXPECT_EQ(Rewrite(conn, 1), 0);  // one page more, after the reader's snapshot
             EXPECT_EQ(qordb_admin_run_sql(kServer, kService, "PRAGMA wal_checkpoint"), 0);
             sqlite3_close(reader);
             const std::string line = PagesLine();
             qordbcli_FreeDbHandler_4(conn);
             return line;
         },
         "  " + all + " pages of 4096 bytes, 1 left to the write-ahead log and " +
             std::to_string(pages - 1) + " read from the file, each with its checksum intact"},
        {"a check beside a transaction that spilled into the log after a commit",
         [&] {
             const int32_t conn = Session();
             EXPECT_EQ(Rewrite(conn, 2), 0);  // one page
             const int32_t spiller = Session();
             Open(spiller, wideDb_, "WIDE");
             EXPECT_EQ(qordbcli_BeginTransaction_16(spiller, "W", 0, 0), 0);
             for (int32_t id = 1; id <= 50; ++id) {  // pages the file holds
                 EXPECT_EQ(Rewrite(spiller, id, 's'), 0);
             }
             for (int32_t id = 100; id < 900; ++id) {  // pushed out of the cache by new ones
                 Rec w = Wide(id, 's');
                 EXPECT_EQ(
                     qordbcli_NewRec_20(spiller, wideDb_, wide_.TableId("WIDE"), w.Len(), w.Ptr()),
                     0);
             }
             EXPECT_GT(fs::file_size(file + "-wal"), 100u * 4096);  // spilled
             const std::string line = PagesLine();
             qordbcli_FreeDbHandler_4(spiller);
             qordbcli_FreeDbHandler_4(conn);
             return line;
         },
         "  " + all + " pages of 4096 bytes, 1 left to the write-ahead log and " +
             std::to_string(pages - 1) + " read from the file, each with its checksum intact"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();  // what the damage is, said as usual
        const std::string seen = c.run();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(seen, c.expected) << c.what;
    }
}

}  // namespace
}  // namespace qordbtest
