// Service administration through the exports: creating, listing and dropping
// services, archives, databases without tables, reindexing, the time-stamp
// check, descriptions and file states.
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ChildProcess.h"
#include "EngineFixture.h"

namespace qordbtest {
namespace {

namespace fs = std::filesystem;

class Maintenance : public Engine {
  protected:
    void SetUp() override {
        Engine::SetUp();
        unsetenv("QORDB_INITIAL_USER");
        unsetenv("QORDB_INITIAL_PASSWORD");
    }

    // A handle attached to the server without a login.
    int32_t Attached(const char* server = kServer) {
        int32_t conn = 0;
        EXPECT_EQ(qordbcli_CreateDbHandler_4(&conn), 0);
        service_.Keep(conn);
        EXPECT_EQ(qordbcli_Connect_8(conn, server), 0);
        return conn;
    }

    int32_t Create(const char* name) {
        return qordbcli_CreateDatabase_16(Attached(), name, "%DBHOME%\\x", "%ARCHIVEHOME%\\x");
    }

    std::vector<std::string> ServiceNames(int32_t conn) {
        char* block = nullptr;
        int32_t len = -1, count = -1;
        EXPECT_EQ(qordbcli_GetServiceNames_16(conn, &block, &len, &count), 0);
        std::vector<std::string> names;
        for (const char* at = block; at && count-- > 0; at += names.back().size() + 1) {
            names.emplace_back(at);
        }
        EXPECT_EQ(qordbcli_FreePtr_4(block), 0);
        return names;
    }

    // The records of a table, through the admin API.
    size_t RecordCount(int32_t dbId, const char* table) {
        void* block = nullptr;
        int32_t len = 0, dataLen = 0;
        EXPECT_EQ(qordb_admin_read_records(kServer, kService, dbId, table, &block, &len, &dataLen),
                  0);
        return Take(block, len, dataLen).size();
    }

    std::string ServerDir() const { return service_.Home() + "srv.srv"; }

    // The names of the files in a folder, sorted.
    static std::vector<std::string> FilesIn(const std::string& dir) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(Maintenance, CreateDatabaseMakesALoginableService) {
    ASSERT_EQ(qordb_admin_set_initial_user("boss", "pw"), 0);
    EXPECT_EQ(Create("NEWSVC:HU"), 0);
    EXPECT_EQ(service_.TryLogin("BOSS", "PW", kServer, "newsvc"), 0);
    struct Case {
        const char* name;
        int32_t expected;
    } cases[] = {
        {"NewSvc", 10005},  // names compare without regard to case
        {"", 10039},
        {":HU", 10039},
        {"a/b", 10039},
        {"..", 10039},
        {"0123456789012345678901234567890", 0},  // 31 bytes fit the login block
        {"01234567890123456789012345678901", 10049},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Create(c.name), c.expected) << c.name;
    }
    int32_t fresh = 0;
    ASSERT_EQ(qordbcli_CreateDbHandler_4(&fresh), 0);
    service_.Keep(fresh);
    EXPECT_EQ(qordbcli_CreateDatabase_16(fresh, "OTHER", "", ""), 10015);
    int32_t live = qordb_admin_live_connections();
    EXPECT_EQ(qordbcli_FreeDbHandler_4(fresh), 0);
    EXPECT_EQ(qordb_admin_live_connections(), live - 1);
    // The loopback host is always a server, also in a fresh root.
    EXPECT_EQ(qordbcli_CreateDatabase_16(Attached("localhost"), "LOCAL", "", ""), 0);
}

TEST_F(Maintenance, WithoutAConfiguredPasswordNobodyCanLogInToANewService) {
    ASSERT_EQ(Create("NEWSVC"), 0);
    for (const char* password : {"", "ADMIN", "SECRET"}) {
        EXPECT_EQ(service_.TryLogin("ADMIN", password, kServer, "NEWSVC"), 10068) << password;
    }
    setenv("QORDB_INITIAL_USER", "Chief", 1);
    setenv("QORDB_INITIAL_PASSWORD", "Word", 1);
    ASSERT_EQ(Create("THIRD"), 0);
    unsetenv("QORDB_INITIAL_USER");
    unsetenv("QORDB_INITIAL_PASSWORD");
    EXPECT_EQ(service_.TryLogin("CHIEF", "WORD", kServer, "THIRD"), 0);
}

TEST_F(Maintenance, ServiceNamesAreListedAsTypedAndSorted) {
    ASSERT_EQ(Create("beta"), 0);
    ASSERT_EQ(Create("Alpha"), 0);
    std::ofstream(ServerDir() + "/junk.qdb") << "not a service";
    int32_t conn = service_.Login();
    EXPECT_EQ(ServiceNames(conn), (std::vector<std::string>{"Alpha", "beta", "SHOP"}));
    int32_t attached = Attached();
    char* block = nullptr;
    int32_t len = 0, count = 0;
    EXPECT_EQ(qordbcli_GetServiceNames_16(attached, &block, &len, &count), 10014);
    // A count of 0 still comes with a buffer to release.
    ASSERT_EQ(qordb_admin_inject_outputs("_GetServiceNames@16", 1, nullptr, 0, 0), 0);
    ASSERT_EQ(qordbcli_GetServiceNames_16(conn, &block, &len, &count), 0);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(qordbcli_FreePtr_4(block), 0);
    EXPECT_EQ(qordb_admin_inject_outputs("_FirstRec@20", 1, nullptr, 0, 0), 10038);
}

TEST_F(Maintenance, DropMovesAServiceNobodyUses) {
    ASSERT_EQ(qordb_admin_set_initial_user("ADMIN", "SECRET"), 0);  // administers what it drops
    ASSERT_EQ(Create("OLD"), 0);
    int32_t conn = service_.Login();
    struct Case {
        const char* name;
        int32_t expected;
    } cases[] = {
        {"SHOP", 10024},  // logged in, by this very handle
        {"", 10039},     {"../srv.srv/shop", 10039}, {"NOSUCH", 10039}, {"old", 0}, {"OLD", 10039},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qordbcli_DropDatabase_8(conn, c.name), c.expected) << c.name;
    }
    EXPECT_TRUE(fs::exists(ServerDir() + "/dropped/old.1.qdb"));
    EXPECT_FALSE(fs::exists(ServerDir() + "/old.qdb"));
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", kServer, "OLD"), 10039);
    ASSERT_EQ(Create("OLD"), 0);  // the name is free again; a second drop keeps both
    EXPECT_EQ(qordbcli_DropDatabase_8(conn, "OLD"), 0);
    EXPECT_TRUE(fs::exists(ServerDir() + "/dropped/old.2.qdb"));
    EXPECT_EQ(qordbcli_DropDatabase_8(Attached(), "SHOP"), 10014);
}

// The right to drop a service is on that service: the caller's account (its
// user name and password) must log in to it and administer it there, else
// 10066 and nothing moves. CLERK, a plain user of SHOP, made MINE and is its
// initial user.
TEST_F(Maintenance, DropNeedsTheAccountToAdministerTheDroppedService) {
    ASSERT_EQ(qordb_admin_add_user(kServer, kService, "CLERK", "PW", 1, 0, nullptr), 0);
    ASSERT_EQ(qordb_admin_create_service(kServer, "MINE", "CLERK", "PW"), 0);
    ASSERT_EQ(qordb_admin_create_service(kServer, "IDLE", "ADMIN", "SECRET"), 0);
    ASSERT_EQ(qordb_admin_create_service(kServer, "ELSEPW", "ADMIN", "OTHER"), 0);
    for (const char* target : {"PLAIN", "LOCKED"}) {
        ASSERT_EQ(qordb_admin_create_service(kServer, target, "BOSS", "X"), 0);
        ASSERT_EQ(qordb_admin_add_user(kServer, target, "CLERK", "PW",
                                       std::string(target) == "PLAIN", 0, nullptr),
                  0);
    }
    int32_t clerkInMine = 0;
    ASSERT_EQ(service_.TryLogin("CLERK", "PW", kServer, "MINE", &clerkInMine), 0);
    const int32_t admin = service_.Login();
    const int32_t clerk = service_.Login("CLERK", "PW");
    struct Case {
        int32_t conn;
        const char* target;
        int32_t expected;
    } cases[] = {
        {clerkInMine, "IDLE", 10066},  // no account there
        {admin, "ELSEPW", 10066},      // another password there
        {clerk, "PLAIN", 10066},       // a plain user there
        {clerk, "LOCKED", 10066},      // disabled there
        {clerk, "MINE", 10024},        // its own, while it is logged in to it
        {admin, "IDLE", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qordbcli_DropDatabase_8(c.conn, c.target), c.expected) << c.target;
    }
    ASSERT_EQ(qordbcli_FreeDbHandler_4(clerkInMine), 0);
    EXPECT_EQ(qordbcli_DropDatabase_8(clerk, "MINE"), 0);
    for (const char* kept : {"elsepw", "plain", "locked"}) {
        EXPECT_TRUE(fs::exists(ServerDir() + "/" + kept + ".qdb")) << kept;
    }
    EXPECT_EQ(FilesIn(ServerDir() + "/dropped"),
              (std::vector<std::string>{"idle.1.qdb", "mine.1.qdb"}));
}

// Every handle logged in to a service keeps it from being dropped and
// restored, whichever connection of the process it is; a restore leaves out
// only the caller's own.
TEST_F(Maintenance, AServiceInUseIsNeitherDroppedNorRestored) {
    ASSERT_EQ(qordb_admin_create_service(kServer, "IDLE", "ADMIN", "SECRET"), 0);
    const int32_t admin = service_.Login();
    ASSERT_EQ(qordbcli_ArchiveDb_4(admin), 0);
    int32_t user = 0;
    ASSERT_EQ(service_.TryLogin("ADMIN", "SECRET", kServer, "IDLE", &user), 0);
    EXPECT_EQ(qordbcli_DropDatabase_8(admin, "IDLE"), 10024);
    int32_t other = service_.Login();
    EXPECT_EQ(qordbcli_RestoreArchive_8(admin, 0), 10024);
    ASSERT_EQ(qordbcli_FreeDbHandler_4(other), 0);
    EXPECT_EQ(qordbcli_RestoreArchive_8(admin, 0), 0);
    EXPECT_EQ(qordbcli_DropDatabase_8(user, kService), 10024);  // the restorer is still in
    ASSERT_EQ(qordbcli_FreeDbHandler_4(user), 0);
    EXPECT_EQ(qordbcli_DropDatabase_8(admin, "IDLE"), 0);
}

// A drop whose last move fails (the log's index: a folder stands in its
// place in dropped/) puts back what moved, each file under its own name:
// the service file and its log, which holds a commit the file does not (the
// checkpoints at both closes before the drop fail). Nothing is lost, and
// the next login reads that commit.
TEST_F(Maintenance, ADropWhoseLastMoveFailsPutsBackTheFileAndItsLog) {
    ASSERT_EQ(qordb_admin_create_service(kServer, "OTHER", "ADMIN", "SECRET"), 0);
    const int32_t conn = service_.Login();
    ASSERT_EQ(qordb_admin_set_param(kServer, kService, "debuglog", "7"), 0);
    ASSERT_EQ(qordb_admin_fail_file_io(1, 1, SQLITE_IOERR_WRITE), 0);  // its checkpoint
    ASSERT_EQ(qordbcli_FreeDbHandler_4(conn), 0);
    const std::string file = ServerDir() + "/shop.qdb";
    ASSERT_TRUE(fs::exists(file + "-wal") && fs::exists(file + "-shm"));
    fs::create_directories(ServerDir() + "/dropped/shop.1.qdb-shm/taken");
    int32_t other = 0;
    ASSERT_EQ(service_.TryLogin("ADMIN", "SECRET", kServer, "OTHER", &other), 0);
    ASSERT_EQ(qordb_admin_fail_file_io(1, 1, SQLITE_IOERR_WRITE), 0);  // the drop's look's
    testing::internal::CaptureStderr();
    EXPECT_EQ(qordbcli_DropDatabase_8(other, kService), 10057);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "qordbcli: " + file + "-shm: cannot be moved to " + ServerDir() +
                  "/dropped: Is a directory; the service is not dropped\n");
    EXPECT_EQ(FilesIn(ServerDir() + "/dropped"), std::vector<std::string>{"shop.1.qdb-shm"});
    EXPECT_TRUE(fs::exists(file + "-wal"));
    EXPECT_EQ(qordbcli_FreeDbHandler_4(service_.Login()), 0);
    EXPECT_EQ(service_.Rows("SELECT value FROM _si_param WHERE name = 'debuglog'"),
              qortest::Lines{"7"});
}

// A restore while another process has the service open through a plain
// SQLite connection of its own (no lock file of its) is refused, naming the
// process, and lets go of the service at once: that process then logs in
// through the library without waiting.
TEST_F(Maintenance, ARestoreBesideAnotherProcesssPlainConnectionIsRefusedAndLetsGo) {
    int32_t conn = service_.Login();
    ASSERT_EQ(qordbcli_ArchiveDb_4(conn), 0);
    ASSERT_EQ(qordbcli_FreeDbHandler_4(conn), 0);  // no session open at the fork
    const std::string file = ServerDir() + "/shop.qdb";
    Process other([&](Process& self) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        self.Say(sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr));
        self.Listen();
        self.Say(service_.TryLogin("ADMIN", "SECRET"));
        self.Listen();
    });
    ASSERT_EQ(other.Listen(), "0");
    conn = service_.Login();
    testing::internal::CaptureStderr();
    EXPECT_EQ(qordbcli_RestoreArchive_8(conn, 0), 10024);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "qordbcli: " + file + ": the service is open in process " +
                  std::to_string(other.Pid()) + ", which holds SQLite's lock on the file\n");
    other.Say("log in");
    EXPECT_EQ(other.Listen(), "0");
    other.Say("end");
    EXPECT_EQ(qordbcli_FreeDbHandler_4(conn), 0);
}

TEST_F(Maintenance, ArchiveAndRestore) {
    qordb::ImageBuilder image;
    image.Table("ITEMS").Field("ID", 'l', 0, 'u');
    int32_t dbId = service_.AddDatabase("STORE", image);
    auto put = [&](int32_t id) {
        Rec r(image, "ITEMS");
        r.Int("ID", id);
        ASSERT_EQ(qordb_admin_put_record(kServer, kService, dbId, "ITEMS", r.Data(), r.Len()), 0);
    };
    put(1);
    int32_t conn = service_.Login();
    Open(conn, dbId, "STORE");
    ASSERT_EQ(qordbcli_BeginTransaction_16(conn, "T", 0, 0), 0);
    Rec r(image, "ITEMS");
    r.Int("ID", 99);
    ASSERT_EQ(qordbcli_NewRec_20(conn, dbId, image.TableId("ITEMS"), r.Len(), r.Ptr()), 0);
    EXPECT_EQ(qordbcli_ArchiveDb_4(conn), 0);  // what is committed
    EXPECT_EQ(qordbcli_RestoreArchive_8(conn, 0), 10023);
    ASSERT_EQ(qordbcli_EndTransaction_8(conn, 0), 0);
    put(2);
    EXPECT_EQ(qordbcli_ArchiveDb_4(conn), 0);
    put(3);
    EXPECT_TRUE(fs::exists(ServerDir() + "/archive/shop.2.qdb"));

    int32_t other = service_.Login();
    EXPECT_EQ(qordbcli_RestoreArchive_8(conn, 0), 10024);
    EXPECT_EQ(qordbcli_FreeDbHandler_4(other), 0);
    EXPECT_EQ(qordbcli_RestoreArchive_8(conn, 3), 10002);
    EXPECT_EQ(qordbcli_RestoreArchive_8(conn, -1), 10002);
    EXPECT_EQ(qordbcli_RestoreArchive_8(conn, 0), 0);  // the latest
    EXPECT_EQ(RecordCount(dbId, "ITEMS"), 2u);
    EXPECT_EQ(qordbcli_RestoreArchive_8(conn, 1), 0);
    EXPECT_EQ(RecordCount(dbId, "ITEMS"), 1u);
    // The handle stays logged in, its databases to be opened again.
    int32_t count = -1;
    EXPECT_EQ(qordbcli_GetCount_16(conn, dbId, image.TableId("ITEMS"), &count), 10004);
    Open(conn, dbId, "STORE");
    EXPECT_EQ(qordbcli_GetCount_16(conn, dbId, image.TableId("ITEMS"), &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(qordbcli_ArchiveDb_4(Attached()), 10014);
}

TEST_F(Maintenance, CreateTablespaceAddsAnEmptyDatabase) {
    int32_t conn = service_.Login();
    struct Case {
        const char* name;
        int32_t expected;
    } cases[] = {
        {"EMPTYDB", 0}, {"emptydb", 10005}, {"SYSDB", 10005},
        {"a/b", 10003}, {"", 10003},        {"01234567890123456789012345678901", 10049},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qordbcli_CreateTablespace_8(conn, c.name), c.expected) << c.name;
    }
    EXPECT_EQ(qordbcli_OpenDbExA_16(conn, 20, "EMPTYDB", 0), 0);
    void* desc = nullptr;
    int32_t len = 0;
    ASSERT_EQ(qordbcli_GetDbDescription_16(conn, 20, &desc, &len), 0);
    EXPECT_EQ(std::string(static_cast<char*>(desc), len), qordb::ImageBuilder().Build());
    qordbcli_FreePtr_4(desc);
}

TEST_F(Maintenance, Reindex) {
    qordb::ImageBuilder image;
    image.Table("A").Field("ID", 'l', 0, 'u').Table("B").Field("ID", 'l', 0, 'u');
    service_.AddDatabase("STORE", image);
    int32_t conn = service_.Login();
    EXPECT_EQ(qordbcli_Reindex_8(conn, image.TableId("B")), 0);
    EXPECT_EQ(qordbcli_Reindex_8(conn, -1), 0);
    EXPECT_EQ(qordbcli_Reindex_8(conn, 10099), 10012);
    EXPECT_EQ(qordbcli_Reindex_4(conn), 0);
    EXPECT_EQ(qordbcli_Reindex_4(Attached()), 10014);
}

TEST_F(Maintenance, RestoreTimestampsChecksTheUser) {
    ASSERT_EQ(qordb_admin_add_user(kServer, kService, "OFF", "X", 0, 0, nullptr), 0);
    int32_t conn = Attached();
    struct Case {
        const char* service;
        const char* user;
        const char* password;
        int32_t expected;
    } cases[] = {
        {"SHOP", "admin", "secret", 0},  // upper-cased before the check
        {"shop", "ADMIN", "SECRET", 0},       {"SHOP", "ADMIN", "WRONG", 10068},
        {"SHOP", "NOBODY", "SECRET", 10014},  {"SHOP", "OFF", "X", 10067},
        {"NOSUCH", "ADMIN", "SECRET", 10039}, {"../x", "ADMIN", "SECRET", 10039},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qordbcli_RestoreTimestamps_16(conn, c.service, c.user, c.password), c.expected)
            << c.service << " " << c.user << " " << c.password;
    }
    int32_t fresh = 0;
    ASSERT_EQ(qordbcli_CreateDbHandler_4(&fresh), 0);
    service_.Keep(fresh);
    EXPECT_EQ(qordbcli_RestoreTimestamps_16(fresh, "SHOP", "ADMIN", "SECRET"), 10015);
}

TEST_F(Maintenance, DescriptorsAndFileStates) {
    qordb::ImageBuilder image;
    image.File("items.dat").File("notes.dat");
    image.Table("ITEMS").Field("ID", 'l', 0, 'u');
    image.Table("NOTES").Field("ID", 'l', 0, 'u');
    std::string built = image.Build();
    // NOTES is kept in the second file: the file index of its record entry.
    built[sizeof(DbdHeader) + 2 * sizeof(DbdFileEntry) + sizeof(DbdRecordEntry)] = 1;
    const int32_t dbId = service_.AddDatabase("STORE", built);
    for (auto [table, id] : {std::pair{"ITEMS", 1}, {"ITEMS", 2}, {"NOTES", 3}}) {
        Rec r(image, table);
        r.Int("ID", id);
        ASSERT_EQ(qordb_admin_put_record(kServer, kService, dbId, table, r.Data(), r.Len()), 0);
    }
    int32_t conn = Attached();
    void* block = nullptr;
    int32_t len = 0;
    ASSERT_EQ(qordbcli_GetAllBinaryDescriptor_16(conn, "shop", &block, &len), 0);
    std::string all(static_cast<char*>(block), len);
    qordbcli_FreePtr_4(block);
    // SYSDB first, then STORE: a count, then per database a 260-byte name,
    // a length and the image.
    ASSERT_GE(all.size(), 4u + 2 * 264);
    int32_t count = 0;
    std::memcpy(&count, all.data(), 4);
    EXPECT_EQ(count, 2);
    size_t at = 4;
    EXPECT_STREQ(all.c_str() + at, "SYSDB");
    int32_t sysLen = 0;
    std::memcpy(&sysLen, all.data() + at + 260, 4);
    at += 264 + sysLen;
    EXPECT_STREQ(all.c_str() + at, "STORE");
    int32_t storeLen = 0;
    std::memcpy(&storeLen, all.data() + at + 260, 4);
    std::string storeImage = all.substr(at + 264, storeLen);
    EXPECT_EQ(storeImage, built);
    EXPECT_EQ(at + 264 + storeLen, all.size());
    EXPECT_EQ(qordbcli_GetAllBinaryDescriptor_16(conn, "NOSUCH", &block, &len), 10039);

    // Value 2 counts the records kept in the file.
    for (int file : {0, 1}) {
        const char* entry = storeImage.data() + sizeof(DbdHeader) + file * sizeof(DbdFileEntry);
        int32_t v1 = 7, v2 = 7, v3 = 7;
        ASSERT_EQ(qordbcli_GetV3FileInfo_24(conn, "SHOP", entry, &v1, &v2, &v3), 0);
        EXPECT_EQ(std::vector<int32_t>({v1, v2, v3}), std::vector<int32_t>({0, 2 - file, 0}));
    }
    int32_t v1 = 7, v2 = 7, v3 = 7;
    std::string unknown(sizeof(DbdFileEntry), 'x');
    EXPECT_EQ(qordbcli_GetV3FileInfo_24(conn, "SHOP", unknown.data(), &v1, &v2, &v3), 10011);
    EXPECT_EQ(std::vector<int32_t>({v1, v2, v3}), std::vector<int32_t>({0, 0, 0}));
}

}  // namespace
}  // namespace qordbtest
