// Who may administer a service, tried through every way in: the client's
// record calls and service calls, SQL run client-side and SQL run
// server-side. A plain user is refused (10066) every write to SYSDB but to
// the application's sequences, and every administration of the service, and
// sees no account but its own (a statement that looks another one up finds
// nothing); the service stays as it was, read back with plain SQLite. The
// initial user and a user holding the administration privilege through two
// levels of roles may do all of it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FixtureService.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecFileImport.h"
#include "GenModules/QorCliStl/RecTable.h"
#include "GenModules/QorUtils/ByteRotator.h"
#include "TestSupport.h"
#include "qordbcli/qordbcli_abi.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {
namespace {

namespace fs = std::filesystem;

// The accounts the set-up makes (user ids in brackets): JOE (2) holds the
// roles R1 (3) and R2 (4), which hold each other, the administration
// privilege only on the database SHOP, and another privilege on no object;
// BOSS (7) holds OFFICE (6), which holds KEEPERS (5), which holds the
// administration privilege; TED (8) is locked.
const char* const kSetUp =
    "CREATE USER joe IDENTIFIED BY jpw; CREATE ROLE r1; CREATE ROLE r2;"
    "GRANT r1 TO joe; GRANT r2 TO r1; GRANT r1 TO r2;"
    "GRANT " QORDB_ADMIN_PRIVILEGE
    " ON shop TO joe; GRANT create session TO joe;"
    "CREATE ROLE keepers; GRANT " QORDB_ADMIN_PRIVILEGE
    " TO keepers;"
    "CREATE ROLE office; GRANT keepers TO office;"
    "CREATE USER boss IDENTIFIED BY bpw; GRANT office TO boss;"
    "CREATE USER ted ACCOUNT LOCK;"
    "CREATE SEQUENCE appseq; ALTER DATABASE ADD BLOBFILE old.dat AS old;";
constexpr int32_t kAccounts = 8;

struct Account {
    const char* user;
    const char* password;
    bool administrator;
};

std::string Scrambled(const std::string& text) {
    std::string out = text;
    ByteRotator().Encode(static_cast<int32_t>(out.size()), out.data());
    return out;
}

// The service with the accounts above, and a connection of the account
// Who() names with every database open.
class RightsService : public testing::Test {
  protected:
    virtual Account Who() const = 0;

    void SetUp() override {
        service_.Put(service_.DbId("SYSDB"), "sysprivilegdict",
                     {{"spid", "70"}, {"spname", "CREATE SESSION"}});
        AsAdministrator(kSetUp);
        ASSERT_EQ(service_.Rows("SELECT userid, roleid FROM \"SYSDB.userlink\" ORDER BY 1, 2"),
                  (Lines{"2|3", "3|4", "4|3", "6|5", "7|6"}));
        // The administration privilege (0) and the other one (1).
        ASSERT_EQ(service_.Rows("SELECT dbuserid, sp_object, spid = 70 FROM "
                                "\"SYSDB.sysprivilegs\" ORDER BY 1, 3"),
                  (Lines{"2|SHOP|0", "2||1", "5||0"}));
        ASSERT_EQ(service_.Rows("SELECT count(*) FROM \"SYSDB.fileblobs\""), (Lines{"1"}));
        // The service the accounts may drop: the right is on it, so it holds
        // ADMIN (its initial user), BOSS (granted the privilege there) and JOE
        // (a plain user there).
        ASSERT_EQ(qordb_admin_create_service(service_.Server().c_str(), "OTHER", "ADMIN", "SECRET"),
                  0);
        LoginBlock other{};
        std::strncpy(other.server, service_.Server().c_str(), sizeof other.server - 1);
        std::strncpy(other.service, "OTHER", sizeof other.service - 1);
        ASSERT_TRUE(QoConn::WriteConfig("OTHER", other));
        AsAdministrator("CREATE USER boss IDENTIFIED BY bpw; GRANT " QORDB_ADMIN_PRIVILEGE
                        " TO boss; CREATE USER joe IDENTIFIED BY jpw;",
                        "OTHER");
        ASSERT_EQ(service_.Rows("SELECT count(*) FROM \"SYSDB.dbuser\"")[0],
                  std::to_string(kAccounts));
        conn_.Connect(service_.Name(), Who().user, Who().password);
        ASSERT_TRUE(conn_.IsConnected());
        ASSERT_TRUE(Map().LoadAll());
        client_.Attach(Map(), false);
        server_.Attach(Map(), true);
    }
    void TearDown() override { conn_.Disconnect(); }

    // Runs SQL client-side as the initial user, on a connection of its own to
    // this service or another one.
    void AsAdministrator(const std::string& sql, const std::string& service = "") {
        QoConn admin;
        ASSERT_TRUE(admin.Connect(service.empty() ? service_.Name() : service, "ADMIN", "SECRET"));
        ASSERT_TRUE(admin.GetDbDescMap().LoadAll());
        RecFileImport runner;
        runner.Attach(admin.GetDbDescMap(), false);
        runner.RunText(sql);
        admin.Disconnect();
    }
    DbDescMap& Map() { return conn_.GetDbDescMap(); }
    DbDesc Sysdb() { return Map().GetDbDesc("SYSDB"); }

    // The code of a statement run client-side: from its status.
    int32_t Client(const std::string& sql) {
        client_.RunText(sql);
        const std::string& status = client_.GetStatus();
        const size_t error = status.find(":ERROR:");
        return error == std::string::npos ? 0 : std::stoi(status.substr(error + 7));
    }
    int32_t Server(const std::string& sql) {
        return ThrownCode([&] { server_.RunText(sql); });
    }

    // Everything the service file holds, read with plain SQLite, and the
    // files of the services' folder (archives and dropped services too).
    Lines Snapshot() const {
        Lines all;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(service_.File().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        auto rows = [&](const std::string& sql) {
            Lines out;
            sqlite3_stmt* s = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
            while (sqlite3_step(s) == SQLITE_ROW)
                out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
            sqlite3_finalize(s);
            return out;
        };
        for (const std::string& table :
             rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
            std::string columns;
            for (const std::string& c : rows("SELECT name FROM pragma_table_info('" + table + "')"))
                columns += (columns.empty() ? "quote(\"" : " || '|' || quote(\"") + c + "\")";
            for (const std::string& row :
                 rows("SELECT " + columns + " FROM \"" + table + "\" ORDER BY 1"))
                all.push_back(table + ": " + row);
        }
        sqlite3_close(db);
        for (const auto& entry : fs::recursive_directory_iterator(service_.Home())) {
            const std::string name = entry.path().string();
            if (name.find(".qdb-") == std::string::npos)
                all.push_back(name.substr(service_.Home().size()));
        }
        return all;
    }

    LibraryTexts texts_;
    FixtureService service_{"SQLEXEC", {QOR_FIXTURES "/sql/exec.fixture"}};
    QoConn conn_;
    RecFileImport client_;
    RecFileImport server_;
};

class AccountRights : public RightsService, public testing::WithParamInterface<Account> {
  protected:
    Account Who() const override { return GetParam(); }
};

class PlainUser : public RightsService {
  protected:
    Account Who() const override { return {"JOE", "JPW", false}; }
};

// Looks an account up by its name; true when found.
bool FindAccount(DbDesc& sysdb, const std::string& name, RecTable& users) {
    users = RecTable(sysdb, "dbuser");
    users.GetFld("name").SetString(Scrambled(name));
    return users.FindRecByKey("name");
}

int32_t Found(bool found) {
    return found ? 0 : 10002;
}

TEST_P(AccountRights, WritesAndServiceCallsNeedAnAdministrator) {
    struct Case {
        const char* what;              // SQL run client-side, or after "S " server-side
        std::function<int32_t()> run;  // a call, instead of SQL
        int32_t plain;                 // what a plain user gets (an administrator: 0)
        bool open = false;             // a plain user's call changes the service too
        bool changes = true;           // an administrator's call changes the service
    };
    constexpr bool kOpen = true, kUnchanged = false;
    auto sysdbTable = [&](const char* name, const std::function<int32_t(RecTable&)>& body) {
        return [this, name, body] {
            DbDesc sysdb = Sysdb();
            RecTable table(sysdb, name);
            return body(table);
        };
    };
    auto account = [&](const char* name, const std::function<void(RecTable&)>& body) {
        return [this, name, body] {
            DbDesc sysdb = Sysdb();
            RecTable users;
            return FindAccount(sysdb, name, users) ? ThrownCode([&] { body(users); }) : 10002;
        };
    };
    auto call = [](const std::function<void()>& body) {
        return [body] { return ThrownCode(body); };
    };
    const Case cases[] = {
        // Reading the accounts: others are not found.
        {"find ADMIN's account", account("ADMIN", [](RecTable&) {}), 10002, false, kUnchanged},
        {"list ADMIN's account",
         sysdbTable("dbuser",
                    [](RecTable& users) {
                        users.GetFld("name").SetString(Scrambled("ADMIN"));
                        return Found(users.FindList("name", 5));
                    }),
         10002, false, kUnchanged},
        {"walk past the first account",
         sysdbTable("dbuser",
                    [](RecTable& users) { return Found(users.Move(0) && users.Move(2)); }),
         10002, false, kUnchanged},
        // Client-side SQL.
        {"CREATE USER eve IDENTIFIED BY pw;", nullptr, 10066},
        {"CREATE ROLE sneaky;", nullptr, 10066},
        {"ALTER USER admin IDENTIFIED BY stolen;", nullptr, 10002},
        {"ALTER USER admin ACCOUNT LOCK;", nullptr, 10002},
        {"ALTER USER ted ACCOUNT UNLOCK;", nullptr, 10002},
        {"ALTER USER joe IDENTIFIED BY other;", nullptr, 10066},
        {"GRANT r2 TO joe;", nullptr, 2020},
        {"GRANT r1 TO admin;", nullptr, 2021},
        {"GRANT " QORDB_ADMIN_PRIVILEGE " TO joe;", nullptr, 10066},
        {"REVOKE r1 FROM joe;", nullptr, 2021},
        {"ALTER DATABASE ADD BLOBFILE pics.dat AS pics;", nullptr, 10066},
        {"ALTER DATABASE DROP BLOBFILE old;", nullptr, 10066},
        {"TRUNCATE TABLE SYSDB.fileblobs;", nullptr, 10066},
        {"ALTER SYSTEM SET NETLOCK = True;", nullptr, 10066},
        {"ALTER SYSTEM SET LOGLEVEL = CONNECT;", nullptr, 10066},
        {"ALTER SEQUENCE sysdb_dbuser INCREMENT_BY 5;", nullptr, 10066},
        {"DROP SEQUENCE sysdb_fileblobs;", nullptr, 10066},
        {"CREATE SEQUENCE jseq;", nullptr, 0, kOpen},
        {"ALTER SEQUENCE appseq INCREMENT_BY 3;", nullptr, 0, kOpen},
        {"CREATE DATABASE newsvc;", nullptr, 0, kOpen},
        // Server-side SQL.
        {"S INSERT INTO SYSDB.dbuser (userid, name) VALUES (91, 'MALLORY');", nullptr, 10066},
        {"S UPDATE SYSDB.dbuser SET psw = 'X' WHERE userid = 1;", nullptr, 10066},
        {"S UPDATE SYSDB.dbuser SET psw = 'X' WHERE userid = 2;", nullptr, 10066},
        {"S DELETE FROM SYSDB.userlink WHERE userid = 2;", nullptr, 10066},
        {"S INSERT INTO SYSDB.fileblobs (fb_id, fb_alias, fb_filename) "
         "VALUES (9, 'PW', '/etc/passwd');",
         nullptr, 10066},
        {"S UPDATE SYSDB.sequencies SET seq_step = 7 WHERE seq_name = 'SYSDB_DBUSER';", nullptr,
         10066},
        {"S DELETE FROM SYSDB.sequencies WHERE seq_name = 'SYSDB_DBUSER';", nullptr, 10066},
        {"S UPDATE SYSDB.sequencies SET seq_step = 2 WHERE seq_name = 'APPSEQ';", nullptr, 0,
         kOpen},
        {"S UPDATE SYSDB.sequencies SET seq_name = 'SYSDB_X' WHERE seq_name = 'APPSEQ';", nullptr,
         10066},
        {"DROP USER admin;", nullptr, 0},  // "User ADMIN not found."
        // Record calls and service calls.
        {"add an account",
         sysdbTable("dbuser",
                    [](RecTable& users) {
                        users.GetFld("userid").SetLong(90);
                        users.GetFld("name").SetString(Scrambled("MALLORY"));
                        return ThrownCode([&] { users.NewRec(); });
                    }),
         10066},
        {"change JOE's password",
         account("JOE",
                 [](RecTable& users) {
                     users.GetFld("psw").SetString(Scrambled("MINE"));
                     users.ModRec(true);
                 }),
         10066},
        {"empty SYSDB fileblobs",
         sysdbTable("fileblobs",
                    [](RecTable& blobs) { return ThrownCode([&] { blobs.TruncateFile(); }); }),
         10066},
        {"draw from sysdb_dbuser",
         sysdbTable("dbuser",
                    [](RecTable& users) {
                        users.SetNextIdName("sysdb_dbuser");
                        return ThrownCode([&] { users.GetNextId(); });
                    }),
         10066},
        {"draw from appseq",
         sysdbTable("dbuser",
                    [](RecTable& users) {
                        users.SetNextIdName("appseq");
                        return ThrownCode([&] { users.GetNextId(); });
                    }),
         0, kOpen},
        {"add the sequence SYSDB_SPARE",
         sysdbTable("sequencies",
                    [](RecTable& sequences) {
                        sequences.GetFld("seq_name").SetString("SYSDB_SPARE");
                        return ThrownCode([&] { sequences.NewRec(); });
                    }),
         10066},
        {"add the sequence SPARE",
         sysdbTable("sequencies",
                    [](RecTable& sequences) {
                        sequences.GetFld("seq_name").SetString("SPARE");
                        return ThrownCode([&] { sequences.NewRec(); });
                    }),
         0, kOpen},
        {"delete TED's account by its key",
         sysdbTable("dbuser",
                    [](RecTable& users) {
                        users.SetKey("name");
                        users.GetFld("name").SetString(Scrambled("TED"));
                        return ThrownCode([&] { users.DelRec(true); });
                    }),
         10066},
        {"rename the first sequence (SYSDB_DBUSER)",
         sysdbTable("sequencies",
                    [](RecTable& sequences) {
                        sequences.SetKey("");  // the current record, whatever its key
                        if (!sequences.Move(0))
                            return 10002;
                        sequences.GetFld("seq_name").SetString("RENAMED");
                        return ThrownCode([&] { sequences.ModRec(true); });
                    }),
         10066},
        {"empty SYSDB sequencies",
         sysdbTable(
             "sequencies",
             [](RecTable& sequences) { return ThrownCode([&] { sequences.TruncateFile(); }); }),
         10066},
        {"delete JOE's account", account("JOE", [](RecTable& users) { users.DelRec(true); }),
         10066},
        {"reindex every table", call([&] { conn_.Reindex(-1); }), 10066, false, kUnchanged},
        {"reindex one table", call([&] { conn_.Reindex(10000); }), 10066, false, kUnchanged},
        {"add a database", call([&] { conn_.CreateTablespace("EXTRA"); }), 10066},
        {"drop the service OTHER", call([&] { conn_.DropDatabase("OTHER"); }), 10066},
        // Last: an archive, a change, and the restore that undoes it.
        {"archive the service", call([&] { conn_.ArchiveDb(); }), 10066},
        {"CREATE SEQUENCE late;", nullptr, 0, kOpen},
        {"restore the archive", call([&] { conn_.RestoreArchive(0); }), 10066},
    };
    const bool administrator = GetParam().administrator;
    Lines before = Snapshot();
    for (const Case& c : cases) {
        const std::string what = c.what;
        int32_t code;
        if (c.run)
            code = c.run();
        else if (what.rfind("S ", 0) == 0)
            code = Server(what.substr(2));
        else
            code = Client(what);
        EXPECT_EQ(qordbcli_EndTransaction_8(conn_.GetHandle(), 1), 0) << what;
        EXPECT_EQ(code, administrator ? 0 : c.plain) << what;
        if (code == 10066 && what.rfind("S ", 0) == 0) {  // the refusal names the table
            EXPECT_NE(server_.GetResultMessage().find("SYSDB."), std::string::npos) << what;
        }
        const Lines after = Snapshot();
        if (administrator ? c.changes : c.open) {
            EXPECT_NE(after, before) << what << ": nothing changed";
        } else {
            EXPECT_EQ(after, before) << what << ": the service changed";
        }
        before = after;
    }
}

// What the table of accounts shows: a plain user its own account alone, an
// administrator every one; its own login check keeps working for each.
TEST_P(AccountRights, OnlyAdministratorsSeeTheOtherAccounts) {
    const int32_t visible = GetParam().administrator ? kAccounts : 1;
    DbDesc sysdb = Sysdb();
    RecTable users(sysdb, "dbuser");
    ASSERT_TRUE(users.FindList("", 0));
    EXPECT_EQ(users.GetRowCount(), visible);
    EXPECT_EQ(users.GetCount(), visible);
    RecTable self;
    EXPECT_TRUE(FindAccount(sysdb, GetParam().user, self));

    EXPECT_EQ(Client("SELECT name, psw FROM SYSDB.dbuser;"), 0);
    EXPECT_EQ(client_.GetResultTable().GetRowCount(), visible);
    EXPECT_EQ(Server("SELECT * FROM SYSDB.dbuser;"), 0);
    EXPECT_EQ(server_.GetResultMessage(), std::to_string(visible) + " row selected.");
}

// Rights are looked at on every call: a grant reaches a session logged in
// before it, here through the cycle of JOE's roles, and so does its revoke.
TEST_F(PlainUser, AGrantCountsFromTheNextCall) {
    DbDesc sysdb = Sysdb();
    RecTable users;
    EXPECT_FALSE(FindAccount(sysdb, "ADMIN", users));
    EXPECT_EQ(Client("CREATE ROLE first;"), 10066);
    AsAdministrator("GRANT keepers TO r2;");
    EXPECT_TRUE(FindAccount(sysdb, "ADMIN", users));
    EXPECT_EQ(Client("CREATE ROLE first;"), 0);
    AsAdministrator("REVOKE keepers FROM r2;");
    EXPECT_FALSE(FindAccount(sysdb, "ADMIN", users));
    EXPECT_EQ(Client("CREATE ROLE second;"), 10066);
}

INSTANTIATE_TEST_SUITE_P(Users, AccountRights,
                         testing::Values(Account{"JOE", "JPW", false},
                                         Account{"ADMIN", "SECRET", true},
                                         Account{"BOSS", "BPW", true}),
                         [](const testing::TestParamInfo<Account>& info) {
                             return std::string(info.param.user);
                         });

}  // namespace
}  // namespace qortest
