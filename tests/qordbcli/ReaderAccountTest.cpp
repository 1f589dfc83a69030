// An account that may read a service but not write it, beside the account
// that owns and writes it (the service file 0644 of the owner, in a folder
// every account may write, so the reader could make files there): it joins
// the service only through the owner's log and index and follows every
// commit and checkpoint; it is refused, with the cause, where no log is
// there, and makes nothing beside the file; its checks are never DAMAGED;
// a drop is refused while it is in. Only on a read-only file system is the
// file read as it lies. The accounts are numeric ids the test switches to
// (it needs root).
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <sstream>
#include <string>

#include "ByteLock.h"
#include "EngineFixture.h"
#include "OtherAccount.h"
#include "PrivateMounts.h"
#include "TempDir.h"

namespace qordbtest {
namespace {

constexpr uid_t kOwner = 61011, kReader = 61012;

AccountIds Account(uid_t uid) {
    AccountIds ids;
    ids.uid = uid;
    ids.gid = uid;
    return ids;
}

// Progress the owner's process shares with the readers' (memory shared
// across the forks): the index of its last commit, and whether it is done.
struct Progress {
    std::atomic<int32_t> committed{0};
    std::atomic<bool> done{false};
};

class ReaderAccount : public ThreeItems {
  protected:
    void SetUp() override {
        if (!OtherAccount::Possible()) {
            GTEST_SKIP() << "only root may run code as another account";
        }
        ThreeItems::SetUp();
        ASSERT_EQ(qordb_admin_create_service(kServer, "OTHER", "ADMIN", "SECRET"), 0);
        ASSERT_EQ(chmod(service_.Home().c_str(), 0755), 0);
        ASSERT_EQ(chown(Dir().c_str(), kOwner, kOwner), 0);
        ASSERT_EQ(chmod(Dir().c_str(), 0777), 0);
        ASSERT_EQ(chown(service_.File().c_str(), kOwner, kOwner), 0);
        ASSERT_EQ(chmod(service_.File().c_str(), 0644), 0);
        void* shared = mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        progress_ = new (shared) Progress;
    }

    void TearDown() override {
        if (progress_) {
            munmap(progress_, sizeof(Progress));
        }
    }

    std::string Dir() const { return service_.Home() + "srv.srv"; }

    // A login with STORE open: its result; the handle in *connOut.
    int32_t LogIn(int32_t* connOut) {
        int32_t rc = service_.TryLogin("ADMIN", "SECRET", kServer, kService, connOut);
        return rc ? rc : qordbcli_OpenDbExA_16(*connOut, dbId_, "STORE", 0);
    }

    // The items, or the failure's code as a negative number.
    int32_t Count(int32_t conn) const {
        int32_t count = 0;
        const int32_t rc = qordbcli_GetCount_16(conn, dbId_, image_.TableId("ITEMS"), &count);
        return rc ? -rc : count;
    }

    // A transaction of `n` new items from `id` on: its code.
    int32_t Add(int32_t conn, int32_t& id, int32_t n) const {
        int32_t rc = qordbcli_BeginTransaction_16(conn, "T", 0, 0);
        for (int32_t i = 0; rc == 0 && i < n; ++i, ++id) {
            Rec r = Item(id);
            rc = qordbcli_NewRec_20(conn, dbId_, image_.TableId("ITEMS"), r.Len(), r.Ptr());
        }
        const int32_t end = qordbcli_EndTransaction_8(conn, rc == 0 ? 1 : 0);
        return rc ? rc : end;
    }

    // The owner's work beside the readers: `rounds` sessions, each logging
    // in, making four commits (50 items added, the 20 newest deleted through
    // the admin API, twice) and logging out, so the log comes and goes. The
    // commit count goes to the shared progress; the codes of the failures,
    // if any, come back.
    std::string OwnerRounds(int rounds) {
        std::string failures;
        int32_t id = 100;
        const std::string del = "DELETE FROM " + table_ + " WHERE rid IN (SELECT rid FROM " +
                                table_ + " ORDER BY rid DESC LIMIT 20)";
        for (int round = 0; round < rounds; ++round) {
            int32_t conn = 0;
            int32_t rc = LogIn(&conn);
            for (int k = 0; rc == 0 && k < 4; ++k) {
                rc = k % 2 == 0 ? Add(conn, id, 50)
                                : qordb_admin_run_sql(kServer, kService, del.c_str());
                if (rc == 0) {
                    ++progress_->committed;
                }
            }
            failures += rc ? " " + std::to_string(rc) : "";
            qordbcli_FreeDbHandler_4(conn);
            usleep(2000);  // out a while: the log may go
        }
        progress_->done = true;
        return failures;
    }

    // Which of the owner's commits a count of items stands for: after the
    // 2m-th 3 + 30m, after the (2m+1)-th 53 + 30m; -1 for none.
    static int32_t CommitOf(int32_t count) {
        if (count >= 3 && (count - 3) % 30 == 0) {
            return (count - 3) / 30 * 2;
        }
        if (count >= 53 && (count - 53) % 30 == 0) {
            return (count - 53) / 30 * 2 + 1;
        }
        return -1;
    }

    // A count on a reader's session is right when it stands for a commit no
    // older than the last one the owner had made before it was asked.
    bool CountRight(int32_t conn) const {
        const int32_t before = progress_->committed;
        const int32_t commit = CommitOf(Count(conn));
        return commit >= 0 && commit >= before;
    }

    // What a reader's logins met: counts answered, those of them wrong,
    // logins refused for want of a log (10057), and any other code.
    struct Logins {
        int answered = 0, wrong = 0, noLog = 0;
        std::string others;
        void Counted(const ReaderAccount& test, int32_t conn) {
            ++answered;
            wrong += !test.CountRight(conn);
        }
    };
    // One login, its count checked when it is answered, and out again.
    void LogInAndCount(Logins& logins) {
        int32_t conn = 0;
        const int32_t rc = LogIn(&conn);
        if (rc == 0) {
            logins.Counted(*this, conn);
        } else if (rc == 10057) {
            ++logins.noLog;
        } else {
            logins.others += " " + std::to_string(rc);
        }
        qordbcli_FreeDbHandler_4(conn);
    }

    // The cause a reader's refusal gives on standard error.
    std::string NoLogCause() const {
        return service_.File() +
               ": no write-ahead log is there to join, and this account may not make it (it "
               "may not write the service file): open the service as an account that may write "
               "it, or while one has it open";
    }

    // A check: its code and the report's last line.
    static std::string Check() {
        char* report = nullptr;
        const int32_t rc = qordb_admin_check_service(kServer, kService, &report);
        std::string text = report ? report : "";
        qordbcli_FreePtr_4(report);
        text.erase(text.find_last_not_of('\n') + 1);
        return std::to_string(rc) + " " + text.substr(text.rfind('\n') + 1);
    }

    // Whether a file of this name is beside the service file.
    bool Beside(const char* suffix) const {
        struct stat st {};
        return lstat((service_.File() + suffix).c_str(), &st) == 0;
    }

    // The owner logs in, commits one item and ends as a crash ends: its log
    // and index stay beside the file.
    void OwnerCrashesAfterACommit() {
        OtherAccount owner(
            [&](OtherAccount& self) {
                int32_t conn = 0, id = 10;
                const int32_t rc = LogIn(&conn);
                self.Tell(rc ? rc : Add(conn, id, 1));
            },
            Account(kOwner));
        ASSERT_EQ(owner.Hear(), "0");
        ASSERT_EQ(owner.Join(), "");
    }

    // A drop of SHOP by root, logged in to OTHER.
    int32_t DropShop() {
        int32_t other = 0;
        EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", kServer, "OTHER", &other), 0);
        return qordbcli_DropDatabase_8(other, kService);
    }

    Progress* progress_ = nullptr;
};

// A reader that logs in, or checks, while the service is idle (no log) is
// refused with the cause and makes nothing beside the file (no log, index
// or lock file); the owner then writes. While the owner has the service
// open the reader's check finds it sound and its login counts what the
// owner committed.
TEST_F(ReaderAccount, OnAnIdleServiceAReaderIsRefusedWithTheCauseAndMakesNothing) {
    OtherAccount reader(
        [&](OtherAccount& self) {
            int32_t conn = 0;
            self.Tell(LogIn(&conn));
            qordbcli_FreeDbHandler_4(conn);
            self.Tell(Check());
            self.Await();
            self.Tell(Check());
            self.Tell(LogIn(&conn) ? -1 : Count(conn));
            qordbcli_FreeDbHandler_4(conn);
        },
        Account(kReader));
    EXPECT_EQ(reader.Hear(), "10057");
    EXPECT_EQ(reader.Hear(), "10057   not checked: " + NoLogCause());
    for (const char* suffix : {"-wal", "-shm", "-lock"}) {
        EXPECT_FALSE(Beside(suffix)) << suffix;
    }
    OtherAccount owner(
        [&](OtherAccount& self) {
            int32_t conn = 0, id = 10;
            const int32_t rc = LogIn(&conn);
            self.Tell(rc ? rc : Add(conn, id, 1));
            self.Await();
            qordbcli_FreeDbHandler_4(conn);
        },
        Account(kOwner));
    EXPECT_EQ(owner.Hear(), "0");
    reader.Go();
    EXPECT_EQ(reader.Hear(), "0 sound");
    EXPECT_EQ(reader.Hear(), "4");
    const std::string said = reader.Join();
    EXPECT_NE(said.find("qordbcli: " + NoLogCause() + "\n"), std::string::npos) << said;
    owner.Go();
    EXPECT_EQ(owner.Join(), "");
}

// A reader that logged in while the owner was in stays in while the owner
// commits 6 000 items and logs out: its lock on the file keeps the owner's
// log and index in place, a drop is refused while it is in (with the lock
// file, and without it: its SQLite lock is seen), and its count on the same
// session answers every item. Its leaving removes nothing, the file read with
// plain SQLite holds every item, and the owner writes again.
TEST_F(ReaderAccount, AReaderThatJoinedFollowsTheOwnersCommitsAfterTheOwnerLeaves) {
    OtherAccount owner(
        [&](OtherAccount& self) {
            int32_t conn = 0, id = 10;
            self.Await();
            int32_t rc = LogIn(&conn);
            self.Tell(rc);
            self.Await();
            for (int i = 0; rc == 0 && i < 6; ++i) {
                rc = Add(conn, id, 1000);
            }
            qordbcli_FreeDbHandler_4(conn);
            self.Tell(rc);
            self.Await();
            rc = LogIn(&conn);
            self.Tell(rc ? rc : Add(conn, id, 1));
            qordbcli_FreeDbHandler_4(conn);
        },
        Account(kOwner));
    OtherAccount reader(
        [&](OtherAccount& self) {
            int32_t conn = 0;
            self.Await();
            self.Tell(LogIn(&conn));
            self.Await();
            self.Tell(Count(conn));
            self.Await();
            self.Tell(qordbcli_FreeDbHandler_4(conn));
        },
        Account(kReader));
    owner.Go();
    ASSERT_EQ(owner.Hear(), "0");
    reader.Go();
    ASSERT_EQ(reader.Hear(), "0");
    owner.Go();
    ASSERT_EQ(owner.Hear(), "0");
    EXPECT_TRUE(Beside("-wal") && Beside("-shm"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(DropShop(), 10024) << "with the lock file";
    ASSERT_EQ(unlink((service_.File() + "-lock").c_str()), 0);
    EXPECT_EQ(DropShop(), 10024) << "without the lock file";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(service_.File() + ": the service is open in process "), std::string::npos)
        << err;
    reader.Go();
    EXPECT_EQ(reader.Hear(), "6003");
    reader.Go();
    EXPECT_EQ(reader.Hear(), "0");
    EXPECT_EQ(reader.Join(), "");
    EXPECT_TRUE(Beside("-wal") && Beside("-shm")) << "the reader removed the owner's files";
    EXPECT_EQ(service_.Rows("SELECT count(*) FROM " + table_), qortest::Lines{"6003"});
    owner.Go();
    EXPECT_EQ(owner.Hear(), "0");
    EXPECT_EQ(owner.Join(), "");
}

// A reader that finds the owner's log without its index, as a writer on its
// way in leaves them for a moment, looks again until the index is there,
// and joins: here the owner's session ended as a crash ends (its log and
// index left), the index is taken away and put back a while after the
// reader began, and the reader counts the owner's commit.
TEST_F(ReaderAccount, AReaderThatFindsTheLogWithoutItsIndexLooksAgain) {
    ASSERT_NO_FATAL_FAILURE(OwnerCrashesAfterACommit());
    const std::string index = service_.File() + "-shm";
    const std::string bytes = qortest::ReadFile(index);
    ASSERT_EQ(unlink(index.c_str()), 0);
    OtherAccount reader(
        [&](OtherAccount& self) {
            self.Await();
            int32_t conn = 0;
            const int32_t rc = LogIn(&conn);
            self.Tell(rc ? -rc : Count(conn));
            qordbcli_FreeDbHandler_4(conn);
        },
        Account(kReader));
    reader.Go();
    // Within the busy time on any machine; a reader not there yet finds the
    // index.
    usleep(200000);
    qortest::WriteFile(index, bytes);
    ASSERT_EQ(chown(index.c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(chmod(index.c_str(), 0644), 0);
    EXPECT_EQ(reader.Hear(), "4");
    EXPECT_EQ(reader.Join(), "");
}

// A reader whose read meets the log's index in the middle of being
// rewritten (its header not whole, while another program has the index
// open) reads again for the busy time, and then is refused saying so, not
// taking the service for read-only. Here the owner's session ended as a
// crash ends (its log and index left), the index's header is zeros, and
// the test holds the index open as a program of the owner's would.
TEST_F(ReaderAccount, AReaderThatMeetsTheIndexBeingRewrittenSaysSo) {
    ASSERT_NO_FATAL_FAILURE(OwnerCrashesAfterACommit());
    const std::string index = service_.File() + "-shm";
    std::string bytes = qortest::ReadFile(index);
    ASSERT_GE(bytes.size(), 136u);
    std::fill(bytes.begin(), bytes.begin() + 136, '\0');  // both copies of the header
    qortest::WriteFile(index, bytes);
    ByteLock open(index, F_RDLCK, 128);  // SQLite's mark of a program that has it open
    ASSERT_TRUE(open.Held());
    OtherAccount reader(
        [&](OtherAccount& self) {
            int32_t conn = 0;
            self.Tell(LogIn(&conn));
        },
        Account(kReader));
    EXPECT_EQ(reader.Hear(), "10057");
    EXPECT_EQ(reader.Join(), "qordbcli: " + service_.File() +
                                 ": a read was refused for 2 s while its index file " + index +
                                 " was being rewritten (a session of an account that may write "
                                 "the service rewrites it)\n");
}

// A reader that logged in while the owner was in counts on that session
// while the owner's sessions add, delete, log out and come back: every
// answer is right (never older than what the owner had committed before it
// was asked), none is refused, and its last count, after the owner's last
// logout, answers the owner's last commit.
TEST_F(ReaderAccount, AReaderThatStaysInAnswersRightWhileTheOwnerComesAndGoes) {
    constexpr int kRounds = 25;
    OtherAccount owner(
        [&](OtherAccount& self) {
            int32_t conn = 0;
            self.Tell(LogIn(&conn));  // in while the reader logs in
            self.Await();
            qordbcli_FreeDbHandler_4(conn);
            self.Tell(OwnerRounds(kRounds));
        },
        Account(kOwner));
    OtherAccount reader(
        [&](OtherAccount& self) {
            int32_t conn = 0;
            self.Await();
            self.Tell(LogIn(&conn));
            int counts = 0, wrong = 0;
            for (; !progress_->done; ++counts) {
                wrong += !CountRight(conn);
            }
            self.Await();  // the owner has left
            self.Tell(std::to_string(counts > 0) + " " + std::to_string(wrong) + " " +
                      std::to_string(CommitOf(Count(conn))));
            qordbcli_FreeDbHandler_4(conn);
        },
        Account(kReader));
    ASSERT_EQ(owner.Hear(), "0");
    reader.Go();
    ASSERT_EQ(reader.Hear(), "0");
    owner.Go();
    EXPECT_EQ(owner.Hear(), "") << "the owner was refused";
    EXPECT_EQ(owner.Join(), "");
    reader.Go();
    EXPECT_EQ(reader.Hear(), "1 0 " + std::to_string(kRounds * 4));
    EXPECT_EQ(reader.Join(), "");
}

// While the owner's sessions come and go, a reader logs in and out, counting
// each time, and another checks again and again: every count is right, a
// login is refused only when it found no log, with that cause, never 10070;
// a check is sound, or refused saying it was not checked and why, never
// DAMAGED. The file read with plain SQLite afterwards holds the owner's last
// commit.
TEST_F(ReaderAccount, ReadersLoggingInAndCheckingBesideTheOwnerAnswerRightOrAreRefused) {
    constexpr int kRounds = 25;
    OtherAccount owner(
        [&](OtherAccount& self) {
            self.Await();
            self.Tell(OwnerRounds(kRounds));
        },
        Account(kOwner));
    OtherAccount logins(
        [&](OtherAccount& self) {
            self.Await();
            Logins logins;
            while (!progress_->done) {
                LogInAndCount(logins);
            }
            self.Tell(std::to_string(logins.answered > 0) + " " + std::to_string(logins.wrong) +
                      logins.others);
            self.Tell(logins.noLog);
        },
        Account(kReader));
    OtherAccount checks(
        [&](OtherAccount& self) {
            self.Await();
            int sound = 0, notChecked = 0;
            std::string others;
            while (!progress_->done) {
                const std::string seen = Check();
                if (seen == "0 sound") {
                    ++sound;
                } else if (seen == "10057   not checked: " + NoLogCause()) {
                    ++notChecked;
                } else {
                    others += " | " + seen;
                }
            }
            self.Tell(std::to_string(sound + notChecked > 0) + others);
            self.Tell(std::to_string(sound) + " " + std::to_string(notChecked));
        },
        Account(kReader));
    for (OtherAccount* account : {&owner, &logins, &checks}) {
        account->Go();
    }
    EXPECT_EQ(owner.Hear(), "") << "the owner was refused";
    EXPECT_EQ(logins.Hear(), "1 0");
    const std::string noLog = logins.Hear();
    EXPECT_EQ(checks.Hear(), "1");
    const std::string checked = checks.Hear();
    std::printf("logins refused for want of a log: %s; checks sound, not checked: %s\n",
                noLog.c_str(), checked.c_str());
    std::fflush(stdout);
    EXPECT_EQ(owner.Join(), "");
    // Every line a refused login said is the cause.
    std::istringstream said(logins.Join());
    int lines = 0;
    for (std::string line; std::getline(said, line); ++lines) {
        EXPECT_EQ(line, "qordbcli: " + NoLogCause());
    }
    EXPECT_EQ(std::to_string(lines), noLog);
    EXPECT_EQ(checks.Join(), "");
    EXPECT_EQ(service_.Rows("SELECT count(*) FROM " + table_),
              qortest::Lines{std::to_string(3 + kRounds * 60)});
    EXPECT_EQ(service_.Rows("PRAGMA integrity_check"), qortest::Lines{"ok"});
}

// On a read-only file system nobody writes the file: a login without a log
// reads it as it lies, and a check finds it sound. The file system is a
// copy of the server folder on a tmpfs of its own made read-only, in a
// mount namespace of the child's own.
TEST_F(ReaderAccount, OnAReadOnlyFileSystemTheFileIsReadAsItLies) {
    AccountIds root;
    root.uid = 0;
    root.gid = 0;
    OtherAccount child(
        [&](OtherAccount& self) {
            std::string why = PrivateMounts();
            why = why.empty() ? ReadOnlyCopy(Dir()) : why;
            if (!why.empty()) {
                self.Tell("skip " + why);
                return;
            }
            int32_t conn = 0;
            const int32_t rc = LogIn(&conn);
            self.Tell(rc ? -rc : Count(conn));
            self.Tell(Check());
            qordbcli_FreeDbHandler_4(conn);
        },
        root);
    const std::string counted = child.Hear();
    if (counted.rfind("skip ", 0) == 0) {
        child.Join();
        GTEST_SKIP() << "no read-only file system can be made here: " << counted.substr(5);
    }
    EXPECT_EQ(counted, "3");
    EXPECT_EQ(child.Hear(), "0 sound");
    EXPECT_EQ(child.Join(), "");
}

// A read-only mount of a file system that the owner writes through another
// path is no read-only file system: a reader through it, root or the reader
// account, never counts wrong while the owner's sessions add, delete, log out
// and come back. Through a read-only bind mount, which shares the file's
// locks with the owner's path, it is refused while the service is idle (no
// log), joins the owner's log while the owner is in, and counts right on
// that session and on every login of its own; a login is refused only for
// want of a log. Through an overlay without an upper layer the kernel locks
// the overlay's own inodes, which the owner does not see: every login is
// refused, whether the overlay was made while the service was idle or while
// the owner was in. Each mount is made over the server folder in a mount
// namespace of the reader's own; every refusal gives its cause.
TEST_F(ReaderAccount, ThroughAReadOnlyMountOfAFolderWrittenElsewhereAReaderIsRightOrRefused) {
    constexpr int kRounds = 25;
    const std::string empty = service_.Home() + "empty";
    ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
    const std::string noLog =
        "no write-ahead log is there to join, and this account may not make it (the service "
        "file is on a read-only mount)";
    const std::string unseen =
        "is reached through a read-only overlay, whose locks the programs writing the folder "
        "beneath it do not see, so its write-ahead log cannot be joined here";
    auto bind = [&] { return BindReadOnly(Dir(), Dir()); };
    auto overlay = [&] { return OverlayReadOnly(Dir(), empty, Dir()); };
    struct Row {
        const char* mount;
        std::function<std::string()> make;
        uid_t reader;
        bool ownerFirst;    // the owner in before the mount is made
        const char* joins;  // a login while the owner is in: its code
        std::string cause;  // of every refusal
    } rows[] = {
        {"a read-only bind mount", bind, 0, false, "0", noLog},
        {"a read-only bind mount", bind, kReader, false, "0", noLog},
        {"an overlay without an upper layer", overlay, 0, false, "10057", unseen},
        {"an overlay without an upper layer", overlay, kReader, true, "10057", unseen},
    };
    for (const Row& row : rows) {
        const std::string what = std::string(row.mount) + ", uid " + std::to_string(row.reader) +
                                 (row.ownerFirst ? ", made while the owner was in" : "");
        // The three items again, for the owner's rounds.
        ASSERT_EQ(qordb_admin_run_sql(kServer, kService,
                                      ("DELETE FROM " + table_ + " WHERE rid > 3").c_str()),
                  0);
        progress_->committed = 0;
        progress_->done = false;
        OtherAccount owner(
            [&](OtherAccount& self) {
                self.Await();
                int32_t conn = 0;
                self.Tell(LogIn(&conn));  // in while the reader joins
                self.Await();
                qordbcli_FreeDbHandler_4(conn);
                self.Tell(OwnerRounds(kRounds));
            },
            Account(kOwner));
        AccountIds root;
        root.uid = root.gid = 0;
        // At the test's word it makes the mount and logs in, at the next it
        // logs in again, at the next it counts until the owner is done.
        OtherAccount reader(
            [&](OtherAccount& self) {
                self.Await();
                std::string why = PrivateMounts();
                why = why.empty() ? row.make() : why;
                if (why.empty() && row.reader != 0 &&
                    (setgroups(0, nullptr) != 0 || setgid(row.reader) != 0 ||
                     setuid(row.reader) != 0)) {
                    why = std::string("cannot become the reader: ") + std::strerror(errno);
                }
                if (!why.empty()) {
                    self.Tell("skip " + why);
                    return;
                }
                // The causes of the refusals, kept here: they are many.
                testing::internal::CaptureStderr();
                int32_t first = 0, second = 0;
                const int32_t firstRc = LogIn(&first);
                self.Tell(firstRc);
                self.Await();
                const int32_t secondRc = LogIn(&second);
                self.Tell(secondRc);
                self.Await();
                Logins logins;
                logins.noLog = (firstRc != 0) + (secondRc != 0);
                do {  // once at least, however soon the owner is done
                    for (auto [rc, conn] : {std::pair{firstRc, first}, {secondRc, second}}) {
                        if (rc == 0) {
                            logins.Counted(*this, conn);
                        }
                    }
                    LogInAndCount(logins);
                } while (!progress_->done);
                qordbcli_FreeDbHandler_4(first);
                qordbcli_FreeDbHandler_4(second);
                // Every line said is the cause of a refusal, one a refusal.
                std::istringstream said(testing::internal::GetCapturedStderr());
                int causes = 0;
                for (std::string line; std::getline(said, line); ++causes) {
                    if (line.find(row.cause) == std::string::npos) {
                        logins.others += " | " + line;
                    }
                }
                self.Tell(std::to_string(logins.wrong) + " wrong" + logins.others);
                self.Tell(std::to_string(logins.answered) + " " + std::to_string(logins.noLog) +
                          " " + std::to_string(causes));
            },
            root);
        if (row.ownerFirst) {
            owner.Go();
            ASSERT_EQ(owner.Hear(), "0") << what;
        }
        reader.Go();
        const std::string first = reader.Hear();
        if (first.rfind("skip ", 0) == 0) {
            reader.Join();
            owner.Join();
            GTEST_SKIP() << "no " << row.mount << " can be made here: " << first.substr(5);
        }
        EXPECT_EQ(first, row.ownerFirst ? row.joins : "10057")
            << what << ": the first login, " << (row.ownerFirst ? "the owner in" : "idle");
        if (!row.ownerFirst) {
            owner.Go();
            ASSERT_EQ(owner.Hear(), "0") << what;
        }
        reader.Go();
        EXPECT_EQ(reader.Hear(), row.joins) << what << ": the login while the owner is in";
        owner.Go();
        reader.Go();
        EXPECT_EQ(owner.Hear(), "") << what << ": the owner was refused";
        EXPECT_EQ(reader.Hear(), "0 wrong") << what;
        std::istringstream tally(reader.Hear());
        int counts = -1, refused = -1, causes = -1;
        tally >> counts >> refused >> causes;
        EXPECT_EQ(causes, refused) << what;
        EXPECT_EQ(counts > 0, row.joins == std::string("0")) << what;
        std::printf("%s: counts %d, logins refused %d\n", what.c_str(), counts, refused);
        std::fflush(stdout);
        EXPECT_EQ(owner.Join(), "") << what;
        EXPECT_EQ(reader.Join(), "") << what;
        EXPECT_EQ(service_.Rows("SELECT count(*) FROM " + table_),
                  qortest::Lines{std::to_string(3 + kRounds * 60)})
            << what;
    }
}

}  // namespace
}  // namespace qordbtest
