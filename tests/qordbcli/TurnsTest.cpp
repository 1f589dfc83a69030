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
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "EngineFixture.h"

namespace qordbtest {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A process of its own running `body`; it and the test talk in lines.
class Process {
  public:
    explicit Process(const std::function<void(Process&)>& body) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_) != 0) {
            throw std::runtime_error("no socket pair");
        }
        fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            mine_ = ends_[1];
            body(*this);
            _exit(0);  // no session closed, nothing of the test's run
        }
        mine_ = ends_[0];
        close(ends_[1]);
    }
    ~Process() {
        shutdown(mine_, SHUT_RDWR);  // a child still listening ends
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
        }
        close(mine_);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    void Say(const std::string& line) {
        const std::string text = line + "\n";
        if (write(mine_, text.data(), text.size()) != static_cast<ssize_t>(text.size()) &&
            pid_ == 0) {
            _exit(1);
        }
    }
    void Say(int32_t code) { Say(std::to_string(code)); }
    // The next line of the other side ("" once it is gone).
    std::string Listen() {
        std::string line;
        for (char c = 0; read(mine_, &c, 1) == 1 && c != '\n';) {
            line += c;
        }
        return line;
    }

  private:
    int ends_[2] = {-1, -1};
    int mine_ = -1;
    pid_t pid_ = -1;
};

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

    // Begins and ends a transaction on `conn` a few times, each time after a
    // pause longer than a session's run of writes (10 ms): the shortest
    // begin. A begin that gives way to a waiting session sleeps 8 ms at the
    // least.
    milliseconds ShortestBegin(int32_t conn) {
        auto shortest = Clock::duration::max();
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(milliseconds(15));
            const auto start = Clock::now();
            EXPECT_EQ(qordbcli_BeginTransaction_16(conn, "T", 0, 0), 0);
            shortest = std::min(shortest, Clock::now() - start);
            EXPECT_EQ(qordbcli_EndTransaction_8(conn, 1), 0);
        }
        return std::chrono::duration_cast<milliseconds>(shortest);
    }

    // A process that, once told, holds the write lock for `hold`, having
    // written item `id`; it is started while the test has no session open
    // (no SQLite connection may be carried into a child).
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
    EXPECT_GE(ShortestBegin(writer), milliseconds(8));
    close(fd);
    EXPECT_LT(ShortestBegin(writer), milliseconds(4));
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
        EXPECT_LT(ShortestBegin(writer), milliseconds(4)) << c.what;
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
