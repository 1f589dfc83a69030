// The service's lock across OS accounts and the admin API: a program of
// another account that has the service open keeps it from being dropped; a
// lock file another account left and nobody holds is no reason to refuse; a
// login that may write but cannot lock is refused with the cause; the admin
// API holds the lock while it has the service open; an upgrade keeps the
// file's mode; a folder the account cannot enter is said to be so. The
// other account is the user nobody (the tests need root).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "EngineFixture.h"
#include "OtherAccount.h"
#include "TempDir.h"

namespace qordbtest {
namespace {

namespace fs = std::filesystem;

class TwoAccounts : public Engine {
  protected:
    void SetUp() override {
        if (!OtherAccount::Possible()) {
            GTEST_SKIP() << "only root may run code as another account";
        }
        // A service another account may open and write too: a shared folder,
        // the file 0666; the service OTHER beside it, whose administrator
        // drops SHOP.
        ASSERT_EQ(qordb_admin_create_service(kServer, "OTHER", "ADMIN", "SECRET"), 0);
        ASSERT_EQ(chmod(service_.Home().c_str(), 0755), 0);
        ASSERT_EQ(chmod(Dir().c_str(), 0777), 0);
        for (const std::string& file : {service_.File(), Dir() + "/other.qdb"}) {
            ASSERT_EQ(chmod(file.c_str(), 0666), 0);
        }
    }

    std::string Dir() const { return service_.Home() + "srv.srv"; }
    std::string LockFile() const { return service_.File() + "-lock"; }

    // A handle of this account logged in to OTHER dropping SHOP.
    int32_t DropShop() {
        int32_t other = 0;
        EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", kServer, "OTHER", &other), 0);
        return qordbcli_DropDatabase_8(other, "SHOP");
    }

    // A login as ADMIN: its result; the handle in *connOut.
    int32_t LogIn(const char* service, int32_t* connOut = nullptr) const {
        const LoginBlock block = service_.Block("ADMIN", "SECRET", kServer, service);
        int32_t conn = 0;
        qordbcli_CreateDbHandler_4(&conn);
        const int32_t rc = qordbcli_InitUserEx_8(conn, &block);
        if (connOut) {
            *connOut = conn;
        }
        return rc;
    }

    // A lock file as another account's program leaves it, with `mode`.
    void LeaveLockFile(mode_t mode) {
        qortest::WriteFile(LockFile(), "");
        ASSERT_EQ(chmod(LockFile().c_str(), mode), 0);
    }
};

TEST_F(TwoAccounts, ALoginOfAnotherAccountKeepsTheServiceFromBeingDropped) {
    OtherAccount other([&](OtherAccount& self) {
        self.Await();
        int32_t conn = 0;
        self.Tell(LogIn(kService, &conn));
        self.Await();
        self.Tell(qordbcli_FreeDbHandler_4(conn));
    });
    // The lock file is made by this account, with the service file's bits.
    const int32_t mine = service_.Login();
    struct stat st {};
    ASSERT_EQ(stat(LockFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    other.Go();
    ASSERT_EQ(other.Hear(), "0");
    ASSERT_EQ(qordbcli_FreeDbHandler_4(mine), 0);
    EXPECT_EQ(DropShop(), 10024);
    other.Go();
    EXPECT_EQ(other.Hear(), "0");
    EXPECT_EQ(other.Join(), "");
    EXPECT_EQ(DropShop(), 0);
}

// A lock file of another account that this one may read but not write: held,
// the service is in use; held by nobody, it is replaced and the drop done.
TEST_F(TwoAccounts, ALockFileAnotherAccountLeftIsReplacedWhenNobodyHoldsIt) {
    LeaveLockFile(0644);
    for (bool held : {true, false}) {
        OtherAccount other([&](OtherAccount& self) {
            self.Await();
            int32_t conn = 0;
            self.Tell(LogIn("OTHER", &conn));
            self.Tell(qordbcli_DropDatabase_8(conn, "SHOP"));
            qordbcli_FreeDbHandler_4(conn);
        });
        const int holder = open(LockFile().c_str(), O_RDONLY | O_CLOEXEC);
        struct flock l {};
        l.l_type = F_RDLCK;
        l.l_whence = SEEK_SET;
        l.l_len = 1;
        ASSERT_TRUE(!held || fcntl(holder, F_OFD_SETLK, &l) == 0);
        other.Go();
        EXPECT_EQ(other.Hear(), "0");
        EXPECT_EQ(other.Hear(), held ? "10024" : "0") << held;
        EXPECT_EQ(other.Join(), "");
        close(holder);
    }
    EXPECT_TRUE(fs::exists(Dir() + "/dropped/shop.1.qdb"));
    EXPECT_FALSE(fs::exists(LockFile()));
}

// Where it may write the service but cannot open its lock file, a login is
// refused with the cause; it is never let in without the lock.
TEST_F(TwoAccounts, ALoginThatMayWriteButCannotLockIsRefused) {
    LeaveLockFile(0600);
    OtherAccount other([&](OtherAccount& self) { self.Tell(LogIn(kService)); });
    EXPECT_EQ(other.Hear(), "10057");
    const std::string err = other.Join();
    EXPECT_NE(err.find("shop.qdb-lock: cannot be locked: Permission denied"), std::string::npos)
        << err;
}

// A server folder another account may not enter is no missing service.
TEST_F(TwoAccounts, AFolderTheAccountCannotEnterIsSaidToBeSo) {
    ASSERT_EQ(chmod(Dir().c_str(), 0700), 0);
    OtherAccount other([&](OtherAccount& self) { self.Tell(LogIn(kService)); });
    EXPECT_EQ(other.Hear(), "10057");
    const std::string err = other.Join();
    EXPECT_NE(err.find("no access to service \"SHOP\": " + service_.File() +
                       " cannot be reached: Permission denied"),
              std::string::npos)
        << err;
}

// The converted file keeps the mode, and the owner where the upgrading
// account may give it; where it may not, the report says who owns it now.
TEST_F(TwoAccounts, AnUpgradeKeepsTheFilesModeAndSaysWhoOwnsItNow) {
    const std::string file = service_.File();
    struct Case {
        bool byOther;
        mode_t mode;
        uid_t owner;  // after the upgrade
        std::string note;
    } cases[] = {
        {false, 0640, OtherAccount::kUid, ""},
        {true, 0666, OtherAccount::kUid,
         "  the file belonged to root (0); the converted file belongs to nobody (65534), who "
         "upgraded it\n"},
    };
    for (const Case& c : cases) {
        qortest::WritePreviousFormat(file);
        ASSERT_EQ(chown(file.c_str(), c.byOther ? 0 : OtherAccount::kUid, 0), 0);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        std::string report;
        if (c.byOther) {
            OtherAccount other([&](OtherAccount& self) {
                char* text = nullptr;
                self.Tell(qordb_admin_upgrade_service(kServer, kService, &text));
                self.Tell(text ? text : "");
                qordbcli_FreePtr_4(text);
            });
            EXPECT_EQ(other.Hear(), "0");
            for (std::string line; !(line = other.Hear()).empty();) {
                report += line + "\n";
            }
            EXPECT_EQ(other.Join(), "");
        } else {
            char* text = nullptr;
            EXPECT_EQ(qordb_admin_upgrade_service(kServer, kService, &text), 0);
            report = text ? text : "";
            qordbcli_FreePtr_4(text);
        }
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.byOther;
        EXPECT_EQ(st.st_uid, c.owner) << c.byOther;
        EXPECT_EQ(c.note.empty(), report.find("belonged") == std::string::npos) << report;
        EXPECT_NE(report.find(c.note), std::string::npos) << report;
        fs::remove(file + ".v3");
    }
}

// A session whose begin found the service busy goes before the session that
// held it begins again once that one's run of writes is over: here the other
// account waits (its mark on the lock file seen), and this session commits
// and at once begins anew.
TEST_F(TwoAccounts, ASessionWaitingForTheWriteLockGoesFirst) {
    OtherAccount other([&](OtherAccount& self) {
        self.Await();
        int32_t conn = 0;
        self.Tell(LogIn(kService, &conn));
        self.Tell(qordbcli_BeginTransaction_16(conn, "W", 0, 0));
        qordbcli_EndTransaction_8(conn, 1);
        qordbcli_FreeDbHandler_4(conn);
    });
    const int32_t mine = service_.Login();
    ASSERT_EQ(qordbcli_BeginTransaction_16(mine, "T", 0, 0), 0);
    other.Go();
    ASSERT_EQ(other.Hear(), "0");  // logged in; it begins now
    const int fd = open(LockFile().c_str(), O_RDONLY | O_CLOEXEC);
    struct flock mark {};
    mark.l_type = F_UNLCK;
    for (int tries = 0; tries < 60000 && mark.l_type != F_RDLCK; ++tries) {
        usleep(1000);
        mark = {};
        mark.l_type = F_WRLCK;
        mark.l_whence = SEEK_SET;
        mark.l_start = 1;
        mark.l_len = 1;
        ASSERT_EQ(fcntl(fd, F_OFD_GETLK, &mark), 0);
    }
    close(fd);
    ASSERT_EQ(mark.l_type, F_RDLCK) << "the other session never waited";
    usleep(15000);  // this session's run of writes (10 ms) is over
    ASSERT_EQ(qordbcli_EndTransaction_8(mine, 1), 0);
    ASSERT_EQ(qordbcli_BeginTransaction_16(mine, "T", 0, 0), 0);
    EXPECT_TRUE(other.Said()) << "this session began before the waiting one";
    ASSERT_EQ(qordbcli_EndTransaction_8(mine, 1), 0);
    EXPECT_EQ(other.Hear(), "0");
    EXPECT_EQ(other.Join(), "");
}

// The admin API has the service open for a whole batch: a drop meanwhile is
// refused, and the batch commits into the service.
TEST_F(Engine, AnAdminBatchKeepsTheServiceFromBeingDropped) {
    qordb::ImageBuilder image;
    image.Table("ITEMS").Field("ID", 'l', 0, 'u');
    const int32_t dbId = service_.AddDatabase("STORE", image);
    ASSERT_EQ(qordb_admin_create_service(kServer, "OTHER", "ADMIN", "SECRET"), 0);
    int32_t other = 0;
    ASSERT_EQ(service_.TryLogin("ADMIN", "SECRET", kServer, "OTHER", &other), 0);
    ASSERT_EQ(qordb_admin_batch_begin(kServer, kService), 0);
    const char* names[] = {"ID"};
    const char* values[] = {"7"};
    ASSERT_EQ(qordb_admin_put_record_text(kServer, kService, dbId, "ITEMS", names, values, 1), 0);
    EXPECT_EQ(qordbcli_DropDatabase_8(other, kService), 10024);
    ASSERT_EQ(qordb_admin_batch_end(1), 0);
    EXPECT_EQ(service_.Rows("SELECT ID FROM \"STORE.ITEMS\""), qortest::Lines{"7"});
    EXPECT_EQ(qordbcli_DropDatabase_8(other, kService), 0);
}

}  // namespace
}  // namespace qordbtest
