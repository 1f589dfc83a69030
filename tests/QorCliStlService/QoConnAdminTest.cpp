// The service administration calls of QoConn against a real service.
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "ConnectionFixture.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/FunctionLoader.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "ScriptedLoginPrompter.h"
#include "TestSupport.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {
namespace {

// Before each test this fixture sets the service's initial account to BOSS/PW and records how many
// connections are live. After each test it disconnects conn_ and requires that count again, so any
// handle a call left open fails the test.
class QoConnAdmin : public ConnectionTest {
  protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        ASSERT_EQ(qordb_admin_set_initial_user("BOSS", "PW"), 0);
        handlesAtStart_ = qordb_admin_live_connections();
    }
    void TearDown() override {
        // The disconnection must come before the count check, or conn_'s own handle would be
        // reported as a leak.
        conn_.Disconnect();
        EXPECT_EQ(qordb_admin_live_connections(), handlesAtStart_) << "handles not released";
        ConnectionTest::TearDown();
    }

    // Connects conn_ as ADMIN only on first use and returns the same object afterwards.
    // OwnHandleCallsNeedAConnection depends on conn_ staying disconnected when this helper is
    // never called.
    QoConn& Connected() {
        if (!conn_.IsConnected()) {
            EXPECT_TRUE(conn_.Connect(kService, "ADMIN", "SECRET"));
        }
        return conn_;
    }

    // Configures a service of the loopback host in the registry.
    static void Configure(const std::string& service) {
        // The block is zero-initialised and each strncpy stops one byte short of its buffer, so
        // both names stay NUL-terminated even when they fill the buffer.
        LoginBlock block{};
        std::strncpy(block.service, service.c_str(), sizeof block.service - 1);
        std::strncpy(block.server, kServer, sizeof block.server - 1);
        // ASSERT_TRUE in this void helper leaves only Configure, not the calling test.
        ASSERT_TRUE(QoConn::WriteConfig(service, block));
    }

    // Cuts the raw record block into rows of dataLen bytes. For example, len 24 and dataLen 8 give
    // three rows, and trailing bytes shorter than a row are dropped.
    std::vector<std::string> Records(int32_t dbId, const char* table) {
        void* block = nullptr;
        int32_t len = 0, dataLen = 0;
        EXPECT_EQ(qordb_admin_read_records(kServer, kService, dbId, table, &block, &len, &dataLen),
                  0);
        std::vector<std::string> rows;
        for (int32_t at = 0; block && at + dataLen <= len; at += dataLen)
            rows.emplace_back(static_cast<char*>(block) + at, dataLen);
        // The block is released whether or not any row was taken from it.
        qordbcli_FreePtr_4(block);
        return rows;
    }

    QoConn conn_;
    int32_t handlesAtStart_ = 0;
};

// Names are created and configured in upper case but used in lower case, and a tablespace added on
// one connection becomes visible to a later one. The test also checks the codes raised for
// duplicate names and an unknown server.
TEST_F(QoConnAdmin, CreatedServiceAndDatabaseAreFoundByTheNextConnection) {
    // An unconnected temporary QoConn creates the service, so creating a database needs no open
    // session.
    QoConn().CreateDatabase(kServer, "NEWSVC:HU", "%DBHOME%\\NEWSVC", "%ARCHIVEHOME%\\NEWSVC");
    Configure("NEWSVC");
    QoConn next;
    // The lower-case service, user and password still connect, so all three match regardless of
    // case.
    ASSERT_TRUE(next.Connect("newsvc", "boss", "pw"));
    EXPECT_TRUE(next.GetDbDescMap().HasDbDesc("SYSDB"));
    next.CreateTablespace("STOCK");
    QoConn third;
    ASSERT_TRUE(third.Connect("NEWSVC", "BOSS", "PW"));
    // LoadAll must run before STOCK, added through another connection, appears in this
    // connection's map.
    ASSERT_TRUE(third.GetDbDescMap().LoadAll());
    EXPECT_TRUE(third.GetDbDescMap().HasDbDesc("STOCK"));
    EXPECT_EQ(third.GetDbDescMap().GetDbDescRef("STOCK").GetDbId(), 20);

    // Repeating an existing tablespace or service in another case raises 10005; an unknown server
    // raises -20061.
    EXPECT_EQ(ThrownCode([&] { next.CreateTablespace("stock"); }), 10005);
    EXPECT_EQ(ThrownCode([&] { QoConn().CreateDatabase(kServer, "newsvc", "", ""); }), 10005);
    EXPECT_EQ(ThrownCode([&] { QoConn().CreateDatabase("nowhere", "X", "", ""); }), -20061);
}

// Each failure names the file and line of its own throw site.
TEST_F(QoConnAdmin, ErrorsNameTheirThrowSite) {
    // TWICE exists beforehand, so the first lambda fails as a duplicate. The armed _ArchiveDb@4
    // failure is then used by the last lambda.
    QoConn().CreateDatabase(kServer, "TWICE", "", "");
    ASSERT_EQ(qordb_admin_inject("_ArchiveDb@4", 10057, 1), 0);
    const std::function<void()> calls[] = {
        [&] { QoConn().CreateDatabase(kServer, "TWICE", "", ""); },
        [&] { QoConn().CreateDatabase("nowhere", "X", "", ""); },
        [&] { conn_.Reindex(-1); },
        [&] { Connected().ArchiveDb(); },
    };
    // Every call must throw. ThrownCode records where it threw, and the source line read back from
    // that site must contain QOR_HERE; the line number is printed when it does not.
    for (const auto& call : calls) {
        ExceptLocation where;
        EXPECT_NE(ThrownCode(call, nullptr, &where), 0);
        EXPECT_EQ(where.File(), "QoConnAdmin.cpp");
        EXPECT_NE(ThrowSiteLine(where).find("QOR_HERE"), std::string::npos) << where.Line();
    }
}

TEST_F(QoConnAdmin, DropDatabase) {
    // Dropped by an account that administers it.
    ASSERT_EQ(qordb_admin_set_initial_user("ADMIN", "SECRET"), 0);
    QoConn().CreateDatabase(kServer, "OLD", "", "");
    Connected().DropDatabase("OLD");
    // The registry entry is written after the drop; connecting through it still raises 10039.
    Configure("OLD");
    QoConn again;
    EXPECT_EQ(ThrownCode([&] { again.Connect("OLD", "BOSS", "PW"); }), 10039);
    // The list starts non-empty, so the check below shows the error replaced it with an empty
    // argument list.
    StrVector args("untouched");
    EXPECT_EQ(ThrownCode([&] { conn_.DropDatabase("SHOP"); }, &args), 10024);  // in use
    EXPECT_TRUE(args.empty());
    EXPECT_EQ(ThrownCode([&] { conn_.DropDatabase(""); }), 10039);
}

TEST_F(QoConnAdmin, OwnHandleCallsNeedAConnection) {
    // Declared once for all cases: each call must raise 10014 and leave the arguments empty.
    StrVector args("untouched");
    const std::function<void()> calls[] = {
        [&] { conn_.ArchiveDb(); },       [&] { conn_.RestoreArchive(0); },
        [&] { conn_.DropDatabase("X"); }, [&] { conn_.CreateTablespace("X"); },
        [&] { conn_.Reindex(-1); },
    };
    for (const auto& call : calls) {
        EXPECT_EQ(ThrownCode(call, &args), 10014);
        EXPECT_TRUE(args.empty());
    }
}

TEST_F(QoConnAdmin, ArchiveAndRestoreTheService) {
    qordb::ImageBuilder image;
    image.Table("ITEMS").Field("ID", 'l', 0, 'u');
    // OLD database STORE with one ITEMS table; record 1 goes into the archive, and record 2 is
    // added only after it.
    int32_t dbId = service_.AddDatabase("STORE", image, {1, 0, 0, 0});
    service_.Put(dbId, "ITEMS", {{"ID", "1"}});
    EXPECT_TRUE(Connected().ArchiveDb());
    service_.Put(dbId, "ITEMS", {{"ID", "2"}});
    ASSERT_EQ(Records(dbId, "ITEMS").size(), 2u);
    // Restoring archive 0 takes ITEMS back to the single archived record.
    EXPECT_TRUE(conn_.RestoreArchive(0));
    EXPECT_EQ(Records(dbId, "ITEMS").size(), 1u);
    // Only archive 0 exists here, so index 5 raises 10002.
    EXPECT_EQ(ThrownCode([&] { conn_.RestoreArchive(5); }), 10002);
    // A failure of the archive names the service and the call.
    ASSERT_EQ(qordb_admin_inject("_ArchiveDb@4", 10057, 1), 0);
    StrVector args;
    EXPECT_EQ(ThrownCode([&] { conn_.ArchiveDb(); }, &args), 10057);
    EXPECT_EQ(args, StrVector(kService) << "ArchiveDb");
}

TEST_F(QoConnAdmin, ReindexChoosesItsExport) {
    qordb::ImageBuilder image;
    image.Table("ITEMS").Field("ID", 'l', 0, 'u');
    service_.AddDatabase("STORE", image, {});
    // Both reindex forms are reported available before any connection exists.
    EXPECT_TRUE(conn_.CanReindex(true));
    EXPECT_TRUE(conn_.CanReindex(false));
    // Connected() opens the session; the later calls use conn_ directly because it stays
    // connected.
    Connected().Reindex(-1);
    conn_.Reindex(image.TableId("ITEMS"));
    // All tables go to the export without a table, one table to the other.
    ASSERT_EQ(qordb_admin_inject("_Reindex@4", 10057, 1), 0);
    // The failure armed on _Reindex@4 is not used by the single-table call but by the -1 call
    // after it, which shows the two forms go through different exports.
    conn_.Reindex(image.TableId("ITEMS"));
    EXPECT_EQ(ThrownCode([&] { conn_.Reindex(-1); }), 10057);
    // A table id that the image does not contain raises 10012.
    EXPECT_EQ(ThrownCode([&] { conn_.Reindex(10077); }), 10012);
}

TEST_F(QoConnAdmin, ServiceNamesAreAppendedAndTheBlockIsReadWithinItsLength) {
    QoConn().CreateDatabase(kServer, "Alpha", "", "");
    StrVector names("first");
    Connected().GetServiceNames(names);
    // The names are appended after the entry already present, not put in its place.
    EXPECT_EQ(names, StrVector("first") << "Alpha" << kService);
    // Each case makes the next _GetServiceNames@16 call return the given bytes and count. The
    // texts are NUL-terminated and counted by count, so "a\0b" with count 2 has an unterminated
    // second text.
    struct Case {
        std::string bytes;
        int32_t count;
        int32_t code;  // 0: nothing raised
    } cases[] = {
        {"", 0, 0},                          // none: nothing appended, the block released
        {std::string("a\0b", 3), 2, 10050},  // the second text runs past the block
        {std::string("a\0", 2), -1, 10050},  // a negative count
    };
    for (const Case& c : cases) {
        ASSERT_EQ(qordb_admin_inject_outputs("_GetServiceNames@16", 1, c.bytes.data(),
                                             static_cast<int32_t>(c.bytes.size()), c.count),
                  0);
        StrVector list("kept");
        StrVector args;
        EXPECT_EQ(ThrownCode([&] { conn_.GetServiceNames(list); }, &args), c.code);
        // Success with no names and failure alike leave only "kept": nothing partial is appended.
        EXPECT_EQ(list, StrVector("kept"));
        if (c.code != 0) {
            EXPECT_EQ(args, StrVector("GetServiceNames"));
        }
    }
}

TEST_F(QoConnAdmin, RestoreTimestampsChecksTheUserOnAHandleOfItsOwn) {
    // RestoreTimestamps works on a handle of its own: conn_ stays disconnected afterwards, yet the
    // configured service is recorded upper-cased from "shop".
    EXPECT_TRUE(conn_.RestoreTimestamps("shop", "admin", "secret", false, true));
    EXPECT_FALSE(conn_.IsConnected());
    EXPECT_EQ(conn_.GetConfiguredService(), kService);
    struct Case {
        const char* service;
        const char* password;
        const char* fault;  // an export made to fail once, or null
        int32_t code;
    } cases[] = {
        {kService, "WRONG", nullptr, 10068},
        {"NOTCONFIGURED", "SECRET", nullptr, 10039},
        {kService, "SECRET", "_Connect@8", -20061},
        {kService, "SECRET", "_CreateDbHandler@4", 10016},
    };
    // Each case arms at most one fault. Whatever is raised, the arguments must come back empty.
    for (const Case& c : cases) {
        if (c.fault) {
            ASSERT_EQ(qordb_admin_inject(c.fault, c.code, 1), 0);
        }
        StrVector args("untouched");
        EXPECT_EQ(ThrownCode(
                      [&] { conn_.RestoreTimestamps(c.service, "ADMIN", c.password, false, true); },
                      &args),
                  c.code)
            << c.service << " " << (c.fault ? c.fault : "");
        EXPECT_TRUE(args.empty());
    }
}

TEST_F(QoConnAdmin, SelectServiceAndInteractiveRestoreTimestamps) {
    ScriptedLoginPrompter prompter;
    std::string service = "SHOP", user = "NOBODY", password = "X";
    // No answer is queued, so the dialog is cancelled and user keeps its old value.
    EXPECT_FALSE(conn_.SelectService(service, user, password, true, nullptr));  // cancelled
    EXPECT_EQ(user, "NOBODY");
    EXPECT_EQ(TRecLogin::Current(), nullptr);
    prompter.Push({true, "ADMIN", "SECRET", std::nullopt});
    StrVector offered("SHOP");
    offered << "OTHER";
    ASSERT_TRUE(conn_.SelectService(service, user, password, false, &offered));
    EXPECT_EQ(user, "ADMIN");
    EXPECT_EQ(password, "SECRET");
    EXPECT_EQ(service, "SHOP");
    // The dialog received OTHER before SHOP, the reverse of the offered order.
    EXPECT_EQ(prompter.seen.back().items, StrVector("OTHER") << "SHOP");  // as the list shows them
    EXPECT_FALSE(prompter.seen.back().choiceEnabled);
    // No login dialog remains after SelectService, whether it succeeded or not.
    EXPECT_EQ(TRecLogin::Current(), nullptr);

    // One queued answer serves the first interactive restore; the second finds none and returns
    // false.
    prompter.Push({true, "ADMIN", "SECRET", std::nullopt});
    EXPECT_TRUE(conn_.RestoreTimestamps("SHOP", "", "", true, true));
    EXPECT_FALSE(conn_.RestoreTimestamps("SHOP", "", "", true, true));  // cancelled
}

class FileInfo : public QoConnAdmin {
  protected:
    // STORE: ITEMS and NOTES in two data files, and a key file.
    int32_t AddStore() {
        qordb::ImageBuilder image;
        image.File("items.dat").File("items.key", 'k').File("notes.dat");
        image.Table("ITEMS").Field("ID", 'l', 0, 'u');
        image.Table("NOTES").Field("ID", 'l', 0, 'u');
        std::string built = image.Build();
        // Writes 2 into the byte at the offset past the header, the three file entries and one
        // record entry of the built image.
        built[sizeof(DbdHeader) + 3 * sizeof(DbdFileEntry) + sizeof(DbdRecordEntry)] = 2;
        const int32_t dbId = service_.AddDatabase("STORE", built);
        for (int id : {1, 2, 3})
            service_.Put(dbId, "ITEMS", {{"ID", std::to_string(id)}});
        service_.Put(dbId, "NOTES", {{"ID", "1"}});
        return dbId;
    }
    // Reads entry.bytes as a C string, so the name must end with a NUL inside those bytes.
    static std::string Name(const DbdFileInfo& info) {
        return reinterpret_cast<const char*>(info.entry.bytes);
    }
};

// Only the two .dat files are reported, appended after the one default entry, so the list goes
// from 1 to 3 elements. Their value2 fields are 3 and 1, matching the records put in ITEMS and
// NOTES.
TEST_F(FileInfo, DataFilesOfEveryDatabaseWithTheirStates) {
    AddStore();
    QoVector<DbdFileInfo> list(1);
    conn_.GetV3FileInfo(kService, list);
    ASSERT_EQ(list.size(), 3u);  // appended to what was there
    EXPECT_EQ(Name(list[1]), "items.dat");
    EXPECT_EQ(Name(list[2]), "notes.dat");
    EXPECT_EQ(
        std::vector<int32_t>({list[1].status, list[1].value2, list[2].status, list[2].value2}),
        std::vector<int32_t>({0, 3, 0, 1}));
    // A file whose state cannot be given is marked, and the walk goes on.
    ASSERT_EQ(qordb_admin_inject("_GetV3FileInfo@24", 10057, 1), 0);
    QoVector<DbdFileInfo> again;
    conn_.GetV3FileInfo(kService, again);
    // With the descriptor call made to fail once, both files are still listed: the first is marked
    // 10011 and the second keeps status 0.
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].status, 10011);
    EXPECT_EQ(again[1].status, 0);
    // An unconfigured service raises 10039.
    EXPECT_EQ(ThrownCode([&] { conn_.GetV3FileInfo("NOTCONFIGURED", again); }), 10039);
}

TEST_F(FileInfo, OnlyKeyFilesGiveNothing) {
    qordb::ImageBuilder image;
    image.File("only.key", 'k');
    image.Table("ITEMS").Field("ID", 'l', 0, 'u');
    service_.AddDatabase("KEYS", image, {});
    QoVector<DbdFileInfo> list;
    conn_.GetV3FileInfo(kService, list);
    EXPECT_TRUE(list.empty());
}

// Each case injects the raw block returned by _GetAllBinaryDescriptor@16: a 4-byte count, then for
// each entry a 260-byte NUL-padded name, a 4-byte image length and that many image bytes.
TEST_F(FileInfo, MalformedDescriptorBlocksRaiseAndReleaseEverything) {
    std::string store = [] {
        qordb::ImageBuilder image;
        image.File("a.dat").Table("T").Field("ID", 'l');
        return image.Build();
    }();
    auto entry = [](const std::string& name, const std::string& image, int32_t length) {
        std::string e(260, '\0');
        e.replace(0, name.size(), name);
        e.append(reinterpret_cast<const char*>(&length), 4);
        return e + image;
    };
    // Encodes the count in the host's byte order, the same way entry encodes the length.
    auto count = [](int32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); };
    // The exact image length; the third case claims one byte more than the block holds.
    int32_t len = static_cast<int32_t>(store.size());
    struct Case {
        std::string block;
        int32_t code;
    } cases[] = {
        {count(1) + entry("STORE", store, len), 0},
        {count(2) + entry("STORE", store, len), 10050},        // a second entry missing
        {count(1) + entry("STORE", store, len + 1), 10050},    // an image past the end
        {count(1) + entry("STORE", store, -1), 10050},         // a negative length
        {count(-1), 10050},                                    // a negative count
        {"ab", 10050},                                         // no count
        {count(1) + std::string(260, 'x') + count(0), 10050},  // a name without its end
        {count(1) + entry("BAD", "short", 5), 10070},          // no image at all
    };
    for (const Case& c : cases) {
        ASSERT_EQ(qordb_admin_inject_outputs("_GetAllBinaryDescriptor@16", 1, c.block.data(),
                                             static_cast<int32_t>(c.block.size()), 0),
                  0);
        QoVector<DbdFileInfo> list;
        EXPECT_EQ(ThrownCode([&] { conn_.GetV3FileInfo(kService, list); }), c.code)
            << c.block.size();
        // Only the well-formed block yields an entry; every failing case leaves the list empty.
        EXPECT_EQ(list.size(), c.code == 0 ? 1u : 0u);
        // Checked inside the loop, so each failing case must already have released its handle.
        EXPECT_EQ(qordb_admin_live_connections(), handlesAtStart_);
    }
}

}  // namespace
}  // namespace qortest

namespace qortest {
namespace {

// Run again under libraries that lack exports (CMakeLists.txt): what is
// missing is named before anything is done.
class QoConnAdminLibraryTest : public ConnectionTest {};

// Checks QoConn against whichever exports the loaded library provides: one means the single-table
// reindex export is present, all means the all-tables one is.
TEST_F(QoConnAdminLibraryTest, MissingExportsAreNamedBeforeAnyCall) {
    const bool one = Binder().Get<Export::Reindex_8>() != nullptr;
    const bool all = Binder().Get<Export::Reindex_4>() != nullptr;
    const bool release = Binder().Get<Export::FreeDbHandler_4>() != nullptr;
    QoConn conn;
    EXPECT_EQ(conn.CanReindex(true), one);
    // A single-table check needs the _8 export; an all-tables check accepts either.
    EXPECT_EQ(conn.CanReindex(false), one || all);
    ASSERT_TRUE(conn.Connect(kService, "ADMIN", "SECRET"));
    StrVector args;
    // args keeps the arguments of the last failing call, so after a missing single-table export it
    // names pfReindex.
    EXPECT_EQ(ThrownCode([&] { conn.Reindex(-1); }, &args), one || all ? 0 : 10038);
    EXPECT_EQ(ThrownCode([&] { conn.Reindex(10000); }, &args), one ? 0 : 10038);
    if (!one) {
        EXPECT_EQ(args, StrVector("pfReindex"));
    }
    // Without FreeDbHandler_4, creation raises 10038 and no database file appears, as the exists
    // check shows.
    EXPECT_EQ(ThrownCode([&] { conn.CreateDatabase(kServer, "NEW", "", ""); }, &args),
              release ? 0 : 10038);
    EXPECT_EQ(std::filesystem::exists(service_.Home() + "localhost.srv/new.qdb"), release);
    if (!release) {
        EXPECT_EQ(args, StrVector("pfFreeDbHandler"));
    }
}

// A disconnection whose release fails (a library without _FreeDbHandler@4)
// raises 10038, except while another exception is on its way: that one goes on.
TEST_F(QoConnAdminLibraryTest, DisconnectDuringAnotherExceptionKeepsThatOne) {
    const bool release = Binder().Get<Export::FreeDbHandler_4>() != nullptr;
    QoConn conn;
    ASSERT_TRUE(conn.Connect(kService, "ADMIN", "SECRET"));
    EXPECT_EQ(ThrownCode([&] { conn.Disconnect(); }), release ? 0 : 10038);
    EXPECT_FALSE(conn.IsConnected());
    ASSERT_TRUE(conn.Connect(kService, "ADMIN", "SECRET"));
    struct DisconnectOnExit {
        QoConn& conn;
        // The destructor is noexcept(false) so Disconnect may throw from it. A throw during
        // unwinding would terminate the test, so reaching the catch shows Disconnect kept quiet
        // while the runtime_error was in flight.
        ~DisconnectOnExit() noexcept(false) { conn.Disconnect(); }
    };
    try {
        DisconnectOnExit guard{conn};
        throw std::runtime_error("the first failure");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the first failure");
    }
    // Even on that path the connection ends closed and without a handle.
    EXPECT_FALSE(conn.IsConnected());
    EXPECT_EQ(conn.GetHandle(), QoConn::kNoHandle);
}

}  // namespace
}  // namespace qortest
