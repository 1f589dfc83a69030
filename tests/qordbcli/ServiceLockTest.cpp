// The service's lock across OS accounts and the admin API: a program of
// another account that has the service open keeps it from being dropped; a
// lock file another account left and nobody holds is no reason to refuse; a
// login that may write but cannot lock is refused with the cause; the admin
// API holds the lock while it has the service open; an upgrade keeps the
// file's mode; a folder the account cannot enter is said to be so. The lock
// file's edges within one account, and the listing of a server's services
// beside a held one. The other account is the user nobody (those tests
// need root).
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "ByteLock.h"
#include "ChildProcess.h"
#include "EngineFixture.h"
#include "OtherAccount.h"
#include "PrivateMounts.h"
#include "TempDir.h"

namespace qordbtest {
namespace {

namespace fs = std::filesystem;

// SHOP and OTHER beside it, whose administrator drops SHOP.
class LockFiles : public Engine {
  protected:
    void SetUp() override {
        ASSERT_EQ(qordb_admin_create_service(kServer, "OTHER", "ADMIN", "SECRET"), 0);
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

    // The lock file's inode; 0 when there is none.
    ino_t LockFileId() const {
        struct stat st {};
        return stat(LockFile().c_str(), &st) == 0 ? st.st_ino : 0;
    }
};

// A call of the engine in a thread of its own, started while the test holds
// a lock the call meets; the engine lock is the thread's until it ends.
class Meanwhile {
  public:
    explicit Meanwhile(std::function<int32_t()> call)
        : thread_([this, call = std::move(call)] {
              started_ = true;
              code_ = call();
              done_ = true;
          }) {
        while (!started_) {
            std::this_thread::yield();
        }
        // Long enough for the call to meet the lock on any machine it can
        // meet it on in time: a call not yet there finds what follows.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~Meanwhile() { Join(); }
    bool Done() const { return done_; }
    int32_t Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
        return code_;
    }

  private:
    std::atomic<bool> started_{false}, done_{false};
    int32_t code_ = -1;
    std::thread thread_;
};

// The lock file's edges within one account: a holder removes it only while
// its name stands for the holder's own file; a service a drop moves away
// while a login or a check waits for it is missing (10039); a lock file
// marked as being replaced holds a login back until the mark goes, and an
// upgrade is refused meanwhile.
TEST_F(LockFiles, TheLockFileEdges) {
    const std::string moved = service_.Home() + "moved.qdb";
    // A drop in progress: the lock written, the file moved, the lock file
    // removed as the drop's release removes it, the lock let go.
    auto dropMeanwhile = [&](std::function<int32_t()> call) {
        ByteLock drop(LockFile(), F_WRLCK, 0);
        EXPECT_TRUE(drop.Held());
        Meanwhile waiting(std::move(call));
        EXPECT_FALSE(waiting.Done());
        EXPECT_EQ(rename(service_.File().c_str(), moved.c_str()), 0);
        unlink(LockFile().c_str());
        drop.Release();
        const int32_t code = waiting.Join();
        EXPECT_EQ(rename(moved.c_str(), service_.File().c_str()), 0);
        return std::vector<int32_t>{code};
    };
    struct Case {
        const char* what;
        std::function<std::vector<int32_t>()> run;
        std::vector<int32_t> codes;
        const char* said;  // on standard error
    } cases[] = {
        {"the lock file removed by hand while A is in; B comes; A goes; a drop while B is in, "
         "and after",
         [&] {
             int32_t a = 0, b = 0;
             std::vector<int32_t> codes = {LogIn(kService, &a)};
             unlink(LockFile().c_str());
             codes.push_back(LogIn(kService, &b));
             codes.push_back(qordbcli_FreeDbHandler_4(a));
             codes.push_back(LockFileId() != 0);
             codes.push_back(DropShop());
             codes.push_back(qordbcli_FreeDbHandler_4(b));
             return codes;
         },
         {0, 0, 0, 1, 10024, 0},
         ""},
        {"a login meeting a drop",
         [&] { return dropMeanwhile([&] { return LogIn(kService); }); },
         {10039},
         "no service: its file "},
        {"a check meeting a drop",
         [&] {
             return dropMeanwhile([&] {
                 char* report = nullptr;
                 const int32_t rc = qordb_admin_check_service(kServer, kService, &report);
                 qordbcli_FreePtr_4(report);
                 return rc;
             });
         },
         {10039},
         ""},
        {"an upgrade and a login while the lock file is marked as being replaced",
         [&] {
             ByteLock mark(LockFile(), F_RDLCK, 2);
             char* report = nullptr;
             std::vector<int32_t> codes = {qordb_admin_upgrade_service(kServer, kService, &report)};
             qordbcli_FreePtr_4(report);
             Meanwhile waiting([&] { return LogIn(kService); });
             codes.push_back(waiting.Done());
             mark.Release();
             codes.push_back(waiting.Join());
             return codes;
         },
         {10024, 0, 0},
         ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.run(), c.codes) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.said), std::string::npos) << c.what << "\n" << err;
    }
}

// The services of a server are listed without waiting for one that a drop,
// restore or upgrade holds: it is named by its file, and the holder goes on
// holding it all the while.
TEST_F(LockFiles, TheListingNamesAHeldServiceWithoutWaitingForIt) {
    int32_t other = 0;
    ASSERT_EQ(LogIn("OTHER", &other), 0);
    ByteLock restore(LockFile(), F_WRLCK, 0);
    ASSERT_TRUE(restore.Held());
    char* block = nullptr;
    int32_t len = -1, count = -1;
    ASSERT_EQ(qordbcli_GetServiceNames_16(other, &block, &len, &count), 0);
    std::vector<std::string> names;
    for (const char* at = block; at && count-- > 0; at += names.back().size() + 1) {
        names.emplace_back(at);
    }
    EXPECT_EQ(qordbcli_FreePtr_4(block), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"OTHER", "shop"}));
}

// A program started with one of its standard streams closed, which keeps a
// session open: the lock file the engine opens is never on descriptor 0, 1
// or 2, so what the program writes to the closed stream goes nowhere, never
// into the lock file. Each stream in turn, in a process of its own.
TEST_F(LockFiles, AProgramWithAStandardStreamClosedWritesIntoNoFileOfTheService) {
    for (int closed : {0, 1, 2}) {
        Process program([&](Process& self) {
            close(closed);
            std::string seen = std::to_string(LogIn(kService));
            for (int fd = 0; fd <= 2; ++fd) {
                char target[4096] = {};
                const std::string link = "/proc/self/fd/" + std::to_string(fd);
                if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
                    std::string(target).starts_with(service_.Home())) {
                    seen += " " + std::to_string(fd) + ": " + target;
                }
            }
            [[maybe_unused]] const ssize_t written = write(closed, "output\n", 7);
            self.Say(seen);  // the session stays open until the process ends
        });
        EXPECT_EQ(program.Listen(), "0") << closed;
        EXPECT_EQ(program.Listen(), "") << closed;  // ended
        EXPECT_EQ(qortest::ReadFile(LockFile()), "") << closed;
    }
}

class TwoAccounts : public LockFiles {
  protected:
    void SetUp() override {
        if (!OtherAccount::Possible()) {
            GTEST_SKIP() << "only root may run code as another account";
        }
        // A service another account may open and write too: a shared folder,
        // the file 0666; the service OTHER beside it, whose administrator
        // drops SHOP.
        LockFiles::SetUp();
        ASSERT_EQ(chmod(service_.Home().c_str(), 0755), 0);
        ASSERT_EQ(chmod(Dir().c_str(), 0777), 0);
        for (const std::string& file : {service_.File(), Dir() + "/other.qdb"}) {
            ASSERT_EQ(chmod(file.c_str(), 0666), 0);
        }
    }

    // Another account's session on SHOP: at the test's word it logs in, at
    // the next it logs out, telling each result.
    std::function<void(OtherAccount&)> InAndOut() const {
        return [this](OtherAccount& self) {
            self.Await();
            int32_t conn = 0;
            self.Tell(LogIn(kService, &conn));
            self.Await();
            self.Tell(qordbcli_FreeDbHandler_4(conn));
        };
    }
};

TEST_F(TwoAccounts, ALoginOfAnotherAccountKeepsTheServiceFromBeingDropped) {
    OtherAccount other(InAndOut());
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
        const ino_t left = LockFileId();
        other.Go();
        EXPECT_EQ(other.Hear(), "0");
        EXPECT_EQ(other.Hear(), held ? "10024" : "0") << held;
        EXPECT_EQ(other.Join(), "");
        if (held) {
            struct stat now {};
            EXPECT_TRUE(stat(LockFile().c_str(), &now) == 0 && now.st_ino == left &&
                        now.st_uid == 0)
                << "a held lock file was removed";
        }
        close(holder);
    }
    EXPECT_TRUE(fs::exists(Dir() + "/dropped/shop.1.qdb"));
    EXPECT_FALSE(fs::exists(LockFile()));
}

// A login replaces a lock file another account left, that it may not write
// and nobody holds, as a drop does, and as the last holder removes it; one
// somebody holds it locks through a descriptor for reading, and leaves.
TEST_F(TwoAccounts, ALoginReplacesALockFileAnotherAccountLeftThatNobodyHolds) {
    for (bool held : {true, false}) {
        LeaveLockFile(0644);
        const ino_t left = LockFileId();
        OtherAccount other(InAndOut());
        std::optional<ByteLock> holder;
        if (held) {
            holder.emplace(LockFile(), F_RDLCK, 0);
        }
        other.Go();
        EXPECT_EQ(other.Hear(), "0") << held;
        struct stat in {};
        ASSERT_EQ(stat(LockFile().c_str(), &in), 0);
        EXPECT_EQ(in.st_uid, held ? 0 : OtherAccount::kUid) << held;
        EXPECT_EQ(in.st_mode & 0777, held ? 0644u : 0666u) << held;
        other.Go();
        EXPECT_EQ(other.Hear(), "0") << held;
        EXPECT_EQ(other.Join(), "");
        EXPECT_EQ(LockFileId() == left, held) << held;  // the new one went with its holder
        holder.reset();
        unlink(LockFile().c_str());
    }
}

// Of two that would replace another account's lock file at once, one leaves
// it to the other: an upgrade that finds the file marked as being replaced
// is refused as while the service is in use, and removes nothing.
TEST_F(TwoAccounts, AReplacementLeavesALockFileAnotherReplacesAlone) {
    LeaveLockFile(0644);
    const ino_t left = LockFileId();
    ByteLock mark(LockFile(), F_RDLCK, 2);
    ASSERT_TRUE(mark.Held());
    OtherAccount other([&](OtherAccount& self) {
        char* report = nullptr;
        self.Tell(qordb_admin_upgrade_service(kServer, kService, &report));
        qordbcli_FreePtr_4(report);
    });
    EXPECT_EQ(other.Hear(), "10024");
    EXPECT_NE(other.Join().find("the service is in use"), std::string::npos);
    EXPECT_EQ(LockFileId(), left);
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

// A drop, restore or upgrade is refused while a program of another process
// has the service open without the lock file: a host program's own SQLite
// connection, or a session whose lock file was removed by hand. Standard
// error names the process.
TEST_F(TwoAccounts, ADropIsRefusedWhileAnotherProcessHasTheFileOpenWithoutTheLockFile) {
    struct Case {
        const char* what;
        std::function<int32_t()> open;  // in the other process: 0 once it has the file open
    } cases[] = {
        {"a plain SQLite connection",
         [&] {
             sqlite3* db = nullptr;
             sqlite3_open_v2(service_.File().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
             const int rc =
                 sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
             return static_cast<int32_t>(rc);  // the connection stays open
         }},
        {"a session whose lock file was removed by hand",
         [&] {
             const int32_t rc = LogIn(kService);
             unlink(LockFile().c_str());
             return rc;
         }},
    };
    for (const Case& c : cases) {
        OtherAccount other([&](OtherAccount& self) {
            self.Tell(c.open());
            self.Await();
        });
        ASSERT_EQ(other.Hear(), "0") << c.what;
        ASSERT_EQ(LockFileId(), 0u) << c.what;
        testing::internal::CaptureStderr();
        EXPECT_EQ(DropShop(), 10024) << c.what;
        char* report = nullptr;
        EXPECT_EQ(qordb_admin_upgrade_service(kServer, kService, &report), 10024) << c.what;
        qordbcli_FreePtr_4(report);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(service_.File() + ": the service is open in process "),
                  std::string::npos)
            << c.what << "\n"
            << err;
        EXPECT_TRUE(fs::exists(service_.File())) << c.what;
        other.Go();
        EXPECT_EQ(other.Join(), "") << c.what;
    }
    EXPECT_EQ(DropShop(), 0);
}

// A file the upgrading account may write but not read is said to be so
// (10057), never taken for damage.
TEST_F(TwoAccounts, AnUpgradeThatCannotReadTheFileSaysSo) {
    qortest::WritePreviousFormat(service_.File());
    ASSERT_EQ(chmod(service_.File().c_str(), 0222), 0);
    LeaveLockFile(0666);  // one it may lock: its own would get the file's bits
    OtherAccount other([&](OtherAccount& self) {
        char* report = nullptr;
        self.Tell(qordb_admin_upgrade_service(kServer, kService, &report));
        qordbcli_FreePtr_4(report);
    });
    EXPECT_EQ(other.Hear(), "10057");
    const std::string err = other.Join();
    EXPECT_NE(err.find(service_.File() + ": cannot be read: Permission denied"), std::string::npos)
        << err;
}

// Two accounts sharing a server folder through a group (each its own group
// besides, umask 077): the services' files 0664 of the first and the group.
class GroupMembers : public LockFiles {
  protected:
    static constexpr uid_t kFirst = 61021, kSecond = 61022;
    static constexpr gid_t kGroup = 61120;

    void SetUp() override {
        if (!OtherAccount::Possible()) {
            GTEST_SKIP() << "only root may run code as another account";
        }
        LockFiles::SetUp();
        ASSERT_EQ(chmod(service_.Home().c_str(), 0755), 0);
    }

    static AccountIds Member(uid_t uid) {
        AccountIds ids;
        ids.uid = uid;
        ids.gid = uid;
        ids.groups = {kGroup};
        ids.umask = 077;
        return ids;
    }

    // The server folder root's, of the group, with `mode`; each service's
    // file the first member's, of the group, 0664.
    void Share(mode_t mode) {
        ASSERT_EQ(chown(Dir().c_str(), 0, kGroup), 0);
        ASSERT_EQ(chmod(Dir().c_str(), mode), 0);
        for (const auto& entry : fs::directory_iterator(Dir())) {
            if (entry.path().extension() == ".qdb") {
                ASSERT_EQ(chown(entry.path().c_str(), kFirst, kGroup), 0);
                ASSERT_EQ(chmod(entry.path().c_str(), 0664), 0);
            }
        }
    }

    // A member's handle logged in to `service`: archives it, restores
    // generation `restore` of its archives (none for 0) and drops `drop`;
    // the three codes.
    std::function<void(OtherAccount&)> Maintain(const char* service, int32_t restore,
                                                const std::string& drop) const {
        return [=, this](OtherAccount& self) {
            int32_t conn = 0;
            std::string codes = std::to_string(LogIn(service, &conn));
            codes += " " + std::to_string(qordbcli_ArchiveDb_4(conn));
            codes += " " + std::to_string(restore ? qordbcli_RestoreArchive_8(conn, restore) : 0);
            codes += " " + std::to_string(qordbcli_DropDatabase_8(conn, drop.c_str()));
            self.Tell(codes);
            qordbcli_FreeDbHandler_4(conn);
        };
    }
};

// archive/ and dropped/ take the server folder's group and bits, whoever
// makes them and whatever the umask, and an archive the service file's: the
// second member archives, restores the first one's archive and drops after
// the first has archived and dropped.
TEST_F(GroupMembers, EveryMemberArchivesRestoresAndDropsAfterAnyOther) {
    for (const mode_t mode : {mode_t{0775}, mode_t{02775}}) {
        for (const char* service : {"FIRST", "SECOND"}) {
            ASSERT_EQ(qordb_admin_create_service(kServer, service, "ADMIN", "SECRET"), 0);
        }
        Share(mode);
        OtherAccount first(Maintain(kService, 0, "FIRST"), Member(kFirst));
        EXPECT_EQ(first.Hear(), "0 0 0 0") << std::oct << mode;
        EXPECT_EQ(first.Join(), "") << std::oct << mode;
        OtherAccount second(Maintain(kService, 1, "SECOND"), Member(kSecond));
        EXPECT_EQ(second.Hear(), "0 0 0 0") << std::oct << mode;
        EXPECT_EQ(second.Join(), "") << std::oct << mode;
        for (const std::string& made :
             {Dir() + "/archive", Dir() + "/dropped", Dir() + "/archive/shop.1.qdb"}) {
            struct stat st {};
            ASSERT_EQ(stat(made.c_str(), &st), 0) << made;
            EXPECT_EQ(st.st_gid, kGroup) << made;
            EXPECT_EQ(st.st_mode & 07777, S_ISDIR(st.st_mode) ? mode : 0664u)
                << made << " " << std::oct << mode;
        }
        fs::remove_all(Dir() + "/archive");
        fs::remove_all(Dir() + "/dropped");
    }
}

// In a sticky folder only a file's owner moves it: a drop that cannot move
// the second member's log left beside the first member's service moves
// nothing, names the file and the reason, and the service stays whole with
// its log.
TEST_F(GroupMembers, ADropThatCannotMoveEveryFileMovesNone) {
    Share(01777);
    auto session = [this](OtherAccount& self) {
        self.Await();
        int32_t conn = 0;
        self.Tell(LogIn(kService, &conn));
        self.Await();
        self.Tell(qordbcli_FreeDbHandler_4(conn));
    };
    // The second member's session makes the log; the first leaves last and
    // may not remove the second's files.
    OtherAccount second(session, Member(kSecond));
    OtherAccount first(session, Member(kFirst));
    second.Go();
    ASSERT_EQ(second.Hear(), "0");
    first.Go();
    ASSERT_EQ(first.Hear(), "0");
    second.Go();
    ASSERT_EQ(second.Hear(), "0");
    first.Go();
    ASSERT_EQ(first.Hear(), "0");
    EXPECT_EQ(first.Join() + second.Join(), "");
    struct stat log {};
    ASSERT_EQ(stat((service_.File() + "-wal").c_str(), &log), 0);
    ASSERT_EQ(log.st_uid, kSecond);
    OtherAccount drop(
        [this](OtherAccount& self) {
            int32_t other = 0;
            self.Tell(LogIn("OTHER", &other));
            self.Tell(qordbcli_DropDatabase_8(other, kService));
            qordbcli_FreeDbHandler_4(other);
            int32_t conn = 0;
            self.Tell(LogIn(kService, &conn));
            qordbcli_FreeDbHandler_4(conn);
        },
        Member(kFirst));
    EXPECT_EQ(drop.Hear(), "0");
    EXPECT_EQ(drop.Hear(), "10057");
    EXPECT_EQ(drop.Hear(), "0") << "the service did not stay whole";
    const std::string err = drop.Join();
    EXPECT_NE(err.find(service_.File() + "-wal: cannot be moved to " + Dir() +
                       "/dropped: Operation not permitted; the service is not dropped"),
              std::string::npos)
        << err;
    EXPECT_TRUE(fs::exists(service_.File()));
    EXPECT_TRUE(fs::is_empty(Dir() + "/dropped"));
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

// On btrfs, the kernel's table of locks names the file system's device,
// where stat names a device of the file's subvolume: a drop and an upgrade
// are refused there too while another process holds SQLite's lock on the
// service file, standard error naming the process, and a check leaves the
// log and index it made beside such a process. The table tells files by
// inode and the file system's device only: a file of another subvolume with
// the same inode counts as the service file (refused, as the README says).
// Each row's program stays until the row ends; afterwards the drop is done.
// The server folder is a subvolume of a btrfs loop mount in a mount
// namespace of a child process's own (needs root and the btrfs tools).
TEST_F(LockFiles, OnBtrfsADropSeesAnotherProcessHoldingSqlitesLock) {
    if (!OtherAccount::Possible()) {
        GTEST_SKIP() << "only root may mount a file system";
    }
    const std::string volume = service_.Home() + "btrfs";
    ASSERT_EQ(mkdir(volume.c_str(), 0755), 0);
    // A plain SQLite connection in the row's process: it reads `file`, in a
    // read transaction that stays open with `inTransaction`.
    auto plain = [](const std::string& file, bool inTransaction) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        return static_cast<int32_t>(sqlite3_exec(db,
                                                 inTransaction
                                                     ? "BEGIN; SELECT count(*) FROM sqlite_schema"
                                                     : "SELECT count(*) FROM sqlite_schema",
                                                 nullptr, nullptr, nullptr));
    };
    // The other subvolume's file with the service file's inode number: files
    // are made there until one gets it, holding a copy of the service file.
    auto sameInode = [&](const std::string& other) -> std::string {
        struct stat service {};
        if (stat(service_.File().c_str(), &service) != 0) {
            return "";
        }
        for (int n = 0; n < 100000; ++n) {
            const std::string file = other + "/f" + std::to_string(n);
            qortest::WriteFile(file, "");
            struct stat st {};
            if (stat(file.c_str(), &st) != 0 || st.st_ino > service.st_ino) {
                return "";
            }
            if (st.st_ino == service.st_ino) {
                qortest::WriteFile(file, qortest::ReadFile(service_.File()));
                return file;
            }
            unlink(file.c_str());
        }
        return "";
    };
    struct Row {
        const char* what;
        std::function<int32_t()> open;  // in the row's process: 0 once it holds the lock
        bool check;                     // a check while it holds it
    } rows[] = {
        {"a plain SQLite connection that read the file",
         [&] { return plain(service_.File(), false); }, true},
        {"a plain SQLite connection in a read transaction",
         [&] { return plain(service_.File(), true); }, false},
        {"a session whose lock file was removed by hand",
         [&] {
             const int32_t rc = LogIn(kService);
             unlink(LockFile().c_str());
             return rc;
         },
         false},
        {"a plain SQLite connection on the other subvolume's file with the same inode",
         [&] {
             const std::string file = sameInode(volume + "/b");
             return file.empty() ? -1 : plain(file, false);
         },
         false},
    };
    AccountIds root;
    root.uid = root.gid = 0;
    OtherAccount child(
        [&](OtherAccount& self) {
            // Each step only while the steps before it went well.
            std::string why = PrivateMounts();
            why = why.empty() ? MountBtrfs(service_.Home(), volume) : why;
            why = why.empty() ? MakeSubvolume(volume, "a") : why;
            why = why.empty() ? MakeSubvolume(volume, "b") : why;
            why = why.empty() ? Bind(volume + "/a", Dir()) : why;
            if (!why.empty()) {
                self.Tell("skip " + why);
                return;
            }
            self.Tell("ready");
            for (const char* service : {"SHOP", "OTHER"}) {
                self.Tell(qordb_admin_create_service(kServer, service, "ADMIN", "SECRET"));
            }
            for (const Row& row : rows) {
                if (access(service_.File().c_str(), F_OK) != 0) {
                    // Dropped in an earlier row: each row starts with the service.
                    qordb_admin_create_service(kServer, kService, "ADMIN", "SECRET");
                }
                Process holder([&](Process& p) {
                    p.Say(row.open());
                    p.Listen();  // holds on until the row ends
                });
                std::string seen = holder.Listen();
                testing::internal::CaptureStderr();
                int32_t other = 0;
                LogIn("OTHER", &other);
                seen += " " + std::to_string(qordbcli_DropDatabase_8(other, kService));
                qordbcli_FreeDbHandler_4(other);
                char* report = nullptr;
                seen +=
                    " " + std::to_string(qordb_admin_upgrade_service(kServer, kService, &report));
                qordbcli_FreePtr_4(report);
                const std::string err = testing::internal::GetCapturedStderr();
                const std::string named = service_.File() + ": the service is open in process " +
                                          std::to_string(holder.Pid()) + ",";
                seen += err.find(named) != std::string::npos
                            ? " named"
                            : " | " + err.substr(0, err.find('\n'));
                if (row.check) {
                    unlink((service_.File() + "-wal").c_str());
                    unlink((service_.File() + "-shm").c_str());
                    report = nullptr;
                    seen +=
                        " " + std::to_string(qordb_admin_check_service(kServer, kService, &report));
                    qordbcli_FreePtr_4(report);
                    struct stat st {};
                    seen += stat((service_.File() + "-wal").c_str(), &st) == 0 &&
                                    stat((service_.File() + "-shm").c_str(), &st) == 0
                                ? " kept"
                                : " removed";
                }
                self.Tell(seen);
            }
            int32_t other = 0;
            LogIn("OTHER", &other);
            self.Tell(qordbcli_DropDatabase_8(other, kService));
            qordbcli_FreeDbHandler_4(other);
        },
        root);
    const std::string ready = child.Hear();
    if (ready.rfind("skip ", 0) == 0) {
        child.Join();
        GTEST_SKIP() << "no btrfs loop mount can be made here: " << ready.substr(5);
    }
    ASSERT_EQ(ready, "ready");
    ASSERT_EQ(child.Hear(), "0");
    ASSERT_EQ(child.Hear(), "0");
    for (const Row& row : rows) {
        EXPECT_EQ(child.Hear(), row.check ? "0 10024 10024 named 0 kept" : "0 10024 10024 named")
            << row.what;
    }
    EXPECT_EQ(child.Hear(), "0") << "the drop after the rows";
    EXPECT_EQ(child.Join(), "");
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
