// Turns at a service's write lock between processes. A writer waits for
// another's transaction up to the busy time and gets in when it ends; the
// mark by which a waiting session makes others give way goes when the call
// that set it ends, so nobody gives way to a session that waits no more; a
// session that waits for nothing (logged in and idle) makes nobody give way;
// a login waits for a drop, restore or upgrade that holds the service a
// moment; and a write of the administration interface gives way to a session
// waiting before it, as a write through the exports does.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "ChildProcess.h"
#include "EngineFixture.h"

namespace qordbtest {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class Turns : public ThreeItems {
  protected:
    int32_t Session() {
        const int32_t conn = service_.Login();
        Open(conn, dbId_, "STORE");
        return conn;
    }
    int32_t Insert(int32_t conn, int32_t id) {
        Rec r = Item(id);
        return qordbcli_NewRec_20(conn, dbId_, image_.TableId("ITEMS"), r.Len(), r.Ptr());
    }
    // The items in the order they were written.
    qortest::Lines Written() { return service_.Rows("SELECT f0 FROM " + table_ + " ORDER BY rid"); }

    // Whether a session marks itself waiting for the write lock (byte 1 of
    // the service's lock file), seen through a descriptor of the test's own.
    bool Marked() const {
        const int fd = open((service_.File() + "-lock").c_str(), O_RDONLY | O_CLOEXEC);
        struct flock l {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        l.l_start = 1;
        l.l_len = 1;
        const bool marked = fd >= 0 && fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
        if (fd >= 0) {
            close(fd);
        }
        return marked;
    }
    void AwaitMark() const {
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (!Marked() && Clock::now() < until) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        ASSERT_TRUE(Marked()) << "nobody waited";
    }

    // Begins and ends a transaction on `conn` kBegins times, each time after
    // a pause longer than a session's run of writes (10 ms): the shortest
    // begin, and the sleeps of this process's sessions meanwhile, as the
    // engine counts them. A begin that gives way to a waiting session sleeps
    // (8 ms at the least) before it tries; one that gives way to nobody
    // sleeps not at all. Whether a begin gave way is told by the count: a
    // loaded machine makes any begin take long, never one sleep less.
    static constexpr int kBegins = 5;
    struct Begins {
        milliseconds shortest;
        int64_t sleeps;
    };
    static int64_t Sleeps() {
        int64_t byRelease = 0, byChange = 0, afterPause = 0;
        EXPECT_EQ(qordb_admin_turn_wakes(&byRelease, &byChange, &afterPause), 0);
        return byRelease + byChange + afterPause;
    }
    Begins TimedBegins(int32_t conn) {
        auto shortest = Clock::duration::max();
        const int64_t before = Sleeps();
        for (int i = 0; i < kBegins; ++i) {
            std::this_thread::sleep_for(milliseconds(15));
            const auto start = Clock::now();
            EXPECT_EQ(qordbcli_BeginTransaction_16(conn, "T", 0, 0), 0);
            shortest = std::min(shortest, Clock::now() - start);
            EXPECT_EQ(qordbcli_EndTransaction_8(conn, 1), 0);
        }
        return {std::chrono::duration_cast<milliseconds>(shortest), Sleeps() - before};
    }

    // A process that, once told, holds the write lock for `hold`, having
    // written item `id`; it is started while the test has no session open
    // (no SQLite connection may be carried into a child). A writer beside it
    // waits up to the busy time (2 s): a hold of 500 ms at most leaves a
    // loaded machine well over a second to wake the holder for its commit,
    // which takes it milliseconds.
    std::unique_ptr<Process> Holder(int32_t id, milliseconds hold) {
        return std::make_unique<Process>([=, this](Process& self) {
            self.Listen();
            const int32_t conn = Session();
            qordbcli_BeginTransaction_16(conn, "H", 0, 0);
            self.Say(Insert(conn, id));
            std::this_thread::sleep_for(hold);
            self.Say(qordbcli_EndTransaction_8(conn, 1));
        });
    }
    static void Hold(Process& holder) {
        holder.Say("go");
        ASSERT_EQ(holder.Listen(), "0");
    }
};

// The busy time holds: a writer beside a transaction of half a second gets in
// after it.
TEST_F(Turns, AWriterBesideAHolderOfHalfASecondGetsInAfterIt) {
    auto holder = Holder(10, milliseconds(500));
    Hold(*holder);
    EXPECT_EQ(Insert(Session(), 11), 0);
    EXPECT_EQ(holder->Listen(), "0");
    EXPECT_EQ(Written(), (qortest::Lines{"1", "2", "3", "10", "11"}));
}

// A session whose run of writes has outlasted its slice wakes, as it lets go
// of the write lock, the session of another process asleep waiting for it:
// that one's sleep ends handed the turn (its process counts the wake), not
// by its pause running out. The lock is let go while the waiting process
// sleeps on the log index's count (seen in /proc as its futex call), its
// pauses grown long; a wake that lands between two of its sleeps is lost by
// design (the next release hands the turn on again), so of three turns at
// least one is counted.
TEST_F(Turns, TheEndOfAWritersRunWakesTheSessionAsleepWaitingForIt) {
    constexpr int kRounds = 3;
    Process waiter([this](Process& self) {
        int32_t conn = 0;
        for (int round = 0; round < kRounds; ++round) {
            self.Listen();
            conn = conn ? conn : Session();
            self.Say(Insert(conn, 20 + round));
        }
        int64_t byRelease = 0, byChange = 0, afterPause = 0;
        qordb_admin_turn_wakes(&byRelease, &byChange, &afterPause);
        self.Say(std::to_string(byRelease));
    });
    const std::string syscall = "/proc/" + std::to_string(waiter.Pid()) + "/syscall";
    if (qortest::ReadFile(syscall).empty()) {
        GTEST_SKIP() << syscall << " cannot be read here";
    }
    const int32_t holder = Session();
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(qordbcli_BeginTransaction_16(holder, "H", 0, 0), 0);
        ASSERT_EQ(Insert(holder, 10 + round), 0);
        waiter.Say("go");
        std::this_thread::sleep_for(milliseconds(200));  // its pauses grow to 100 ms
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (!qortest::ReadFile(syscall).starts_with(std::to_string(SYS_futex) + " ") &&
               Clock::now() < until) {
            std::this_thread::yield();
        }
        ASSERT_EQ(qordbcli_EndTransaction_8(holder, 1), 0);
        EXPECT_EQ(waiter.Listen(), "0") << round;
    }
    EXPECT_GE(std::stoll(waiter.Listen()), 1);
    EXPECT_EQ(Written(), (qortest::Lines{"1", "2", "3", "10", "20", "11", "21", "12", "22"}));
}

// A writer whose run of writes is over gives way to a session marked waiting
// (here a mark the test holds, as a waiting session of another process
// would): each of its begins sleeps before it tries, where the mark that
// nobody holds any more costs nothing (below).
TEST_F(Turns, AWriterWhoseRunIsOverGivesWayToASessionMarkedWaiting) {
    const int32_t writer = Session();
    const int fd = open((service_.File() + "-lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock mark {};
    mark.l_type = F_RDLCK;
    mark.l_whence = SEEK_SET;
    mark.l_start = 1;
    mark.l_len = 1;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &mark), 0);
    const Begins marked = TimedBegins(writer);
    EXPECT_GE(marked.shortest, milliseconds(8));
    EXPECT_GE(marked.sleeps, kBegins);
    close(fd);
    EXPECT_EQ(TimedBegins(writer).sleeps, 0);
}

// Whatever ends a call that waited, its mark goes with it, and a writer that
// begins afterwards does not give way to anybody: not to a write that got in,
// nor to one that gave up, nor to a statement whose preparing waited and then
// failed; and not to a session that is only logged in.
TEST_F(Turns, TheWaitingMarkGoesWhenTheCallThatSetItEnds) {
    auto holder = Holder(10, milliseconds(300));
    struct Case {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"a write that waited and got in",
         [&] {
             Hold(*holder);
             EXPECT_EQ(Insert(Session(), 11), 0);
             EXPECT_EQ(holder->Listen(), "0");
         }},
        {"a write that waited and gave up",
         [&] {
             const int32_t other = Session();
             ASSERT_EQ(qordbcli_BeginTransaction_16(other, "H", 0, 0), 0);
             testing::internal::CaptureStderr();
             EXPECT_EQ(Insert(Session(), 12), 10054);
             testing::internal::GetCapturedStderr();
             EXPECT_EQ(qordbcli_EndTransaction_8(other, 1), 0);
         }},
        {"a statement whose preparing waited and failed",
         [&] {
             // A session that knows no table of ITEMS (gone since it read
             // its tables last) but has read nothing since a commit of
             // another: the preparing of its first statement on ITEMS looks
             // whether its tables changed, and the read of that look finds
             // the file busy once.
             const int32_t conn = Session();
             Damage("DROP TABLE " + table_);
             char* value = nullptr;
             ASSERT_EQ(qordbcli_GetServerParam_12(conn, "volumeid", &value), 0);
             qordbcli_FreePtr_4(value);
             Damage("UPDATE _si_param SET raw = 'x' WHERE name = 'debuglog'");
             ASSERT_EQ(qordb_admin_fail_file_io(0, 1, SQLITE_BUSY), 0);
             int32_t count = 0;
             testing::internal::CaptureStderr();
             EXPECT_NE(qordbcli_GetCount_16(conn, dbId_, image_.TableId("ITEMS"), &count), 0);
             testing::internal::GetCapturedStderr();
             EXPECT_EQ(qordb_admin_fail_file_io(0, 0, 0), 0) << "the read was not made";
         }},
        {"an idle session only", [&] { Session(); }},
    };
    const int32_t writer = Session();
    for (const Case& c : cases) {
        c.call();
        EXPECT_FALSE(Marked()) << c.what;
        EXPECT_EQ(TimedBegins(writer).sleeps, 0) << c.what;
    }
}

// A login waits while a drop, restore or upgrade holds the service (the
// write lock on byte 0 of its lock file), and gets in once it lets go.
TEST_F(Turns, ALoginWaitsForADropThatLetsGoOfTheServiceAtOnce) {
    const std::string lockFile = service_.File() + "-lock";
    const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_len = 1;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &l), 0);
    std::thread dropper([fd] {
        std::this_thread::sleep_for(milliseconds(500));
        close(fd);
    });
    int32_t conn = 0;
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", nullptr, nullptr, &conn), 0);
    dropper.join();
}

// SQL run through the administration interface finds a session of another
// process waiting for the write lock, which a program that is no session of
// the engine held and let go of: the waiting one writes first.
TEST_F(Turns, AnAdminWriteGivesWayToASessionWaitingBeforeIt) {
    Process waiter([this](Process& self) {
        self.Listen();
        self.Say(Insert(Session(), 20));
    });
    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open_v2(service_.File().c_str(), &plain, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(plain, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    waiter.Say("go");
    AwaitMark();
    std::this_thread::sleep_for(milliseconds(100));  // asleep, for a while yet
    ASSERT_EQ(sqlite3_exec(plain, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(plain);
    Damage("INSERT INTO " + table_ + "(img, f0, f1) VALUES (X'" + Hex(Item(21).Raw()) +
           "', 21, 5)");
    EXPECT_EQ(waiter.Listen(), "0");
    EXPECT_EQ(Written(), (qortest::Lines{"1", "2", "3", "20", "21"}));
}

}  // namespace
}  // namespace qordbtest
