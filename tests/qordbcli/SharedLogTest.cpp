// The write-ahead log of a service that several connections and processes
// use at once. It is examined only where SQLite recovers it, so no process is
// refused while others write; a log a crash left damaged is refused by every
// process that opens it, and stays as it is; every frame follows on the one
// before it, whoever wrote that one, so a crash-left log recovers whole.
//
// The tests of many processes at once do a fixed number of rounds in each,
// so they do not depend on the machine's speed. QORDB_STRESS_SECONDS=<n> runs
// every process for n seconds instead (tools/log-stress.sh).
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "EngineFixture.h"

namespace qordbtest {
namespace {

namespace fs = std::filesystem;

constexpr size_t kFrame = 4096 + 24;  // a frame of the log: its header and a page

// What one process did: rounds done, waits for a busy service, refusals (any
// other failure) with the first one's code, items committed, and what it
// said on standard error.
struct Tally {
    std::string role;
    int64_t done = 0, busy = 0, refused = 0, committed = 0;
    int32_t firstCode = 0;
    std::string said;
};

class SharedLog : public ThreeItems {
  protected:
    // Runs `body` in a process of its own, its standard error into a file.
    // With `gate`, it starts once the gate opens: processes of one gate start
    // together.
    void Start(const std::string& role, const std::function<void(Tally&)>& body,
               bool gate = false) {
        if (gate && gate_[0] < 0) {
            ASSERT_EQ(::pipe(gate_), 0);
        }
        const std::string out = service_.Home() + role + ".tally";
        const std::string err = service_.Home() + role + ".err";
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (gate) {
                ::close(gate_[1]);
                char c;
                while (::read(gate_[0], &c, 1) > 0) {
                }
            }
            std::freopen(err.c_str(), "w", stderr);
            Tally t;
            body(t);
            std::ofstream(out) << t.done << ' ' << t.busy << ' ' << t.refused << ' ' << t.firstCode
                               << ' ' << t.committed;
            std::fflush(stderr);
            ::_exit(0);  // as a crash ends: no session closed, the log left
        }
        children_.push_back({pid, role});
    }

    // Opens the gate, then waits for every process started.
    std::vector<Tally> Wait() {
        if (gate_[0] >= 0) {
            ::close(gate_[0]);
            ::close(gate_[1]);
            gate_[0] = gate_[1] = -1;
        }
        std::vector<Tally> all;
        for (const auto& [pid, role] : children_) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            Tally t;
            t.role = role;
            std::ifstream in(service_.Home() + role + ".tally");
            in >> t.done >> t.busy >> t.refused >> t.firstCode >> t.committed;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && in) << role;
            std::stringstream said;
            said << std::ifstream(service_.Home() + role + ".err").rdbuf();
            t.said = said.str();
            all.push_back(t);
        }
        children_.clear();
        return all;
    }

    // Wait(), each process refused nothing, and what each did is shown.
    std::vector<Tally> WaitNoneRefused() {
        std::vector<Tally> all = Wait();
        for (const Tally& t : all) {
            EXPECT_EQ(t.refused, 0) << t.role << " first refused with " << t.firstCode << ":\n"
                                    << t.said;
            std::printf("%s: %lld done, %lld committed, %lld busy, %lld refused\n", t.role.c_str(),
                        static_cast<long long>(t.done), static_cast<long long>(t.committed),
                        static_cast<long long>(t.busy), static_cast<long long>(t.refused));
        }
        return all;
    }

    static void Note(Tally& t, int32_t rc) {
        if (rc == 10054) {
            ++t.busy;
        } else if (rc != 0) {
            t.firstCode = t.refused++ ? t.firstCode : rc;
        }
    }

    // A logged-in handle with STORE open on `service`, or 0 (the code noted).
    int32_t Session(Tally& t, const char* service = kService) {
        int32_t conn = 0;
        int32_t rc = service_.TryLogin("ADMIN", "SECRET", kServer, service, &conn);
        rc = rc ? rc : qordbcli_OpenDbExA_16(conn, dbId_, "STORE", 0);
        if (rc != 0) {
            Note(t, rc);
            qordbcli_FreeDbHandler_4(conn);
            return 0;
        }
        return conn;
    }

    // Transactions of `size` new items on `conn` from `id` on; the code.
    int32_t Commit(int32_t conn, int32_t& id, int32_t size, bool commit = true) {
        const int32_t items = image_.TableId("ITEMS");
        int32_t rc = qordbcli_BeginTransaction_16(conn, "T", 0, 0);
        for (int32_t i = 0; rc == 0 && i < size; ++i) {
            Rec r(image_, "ITEMS");
            r.Int("ID", id + i).Int("GRP", i % 7, 2).Bytes("NAME", "shared");
            rc = qordbcli_NewRec_20(conn, dbId_, items, r.Len(), r.Ptr());
        }
        if (rc == 0) {
            rc = qordbcli_EndTransaction_8(conn, commit ? 1 : 0);
        } else {
            qordbcli_EndTransaction_8(conn, 0);
        }
        id += rc == 0 ? size : 0;
        return rc;
    }

    // How long each process of the many runs: rounds, or the environment's
    // seconds from the start.
    bool More(int64_t done, int64_t rounds) const {
        if (const char* seconds = std::getenv("QORDB_STRESS_SECONDS"); seconds && *seconds) {
            return std::chrono::steady_clock::now() <
                   start_ + std::chrono::seconds(std::atoi(seconds));
        }
        return done < rounds;
    }

    // A writer: transactions of `size` items from `firstId` on, every
    // `rollEvery`-th rolled back (0: none), a new session every 25 commits,
    // so the log is opened again while others write.
    void Writer(Tally& t, int64_t rounds, int32_t size, int32_t firstId, int rollEvery) {
        int32_t id = firstId, conn = 0;
        while (More(t.done, rounds)) {
            if (!conn && !(conn = Session(t))) {
                continue;
            }
            const bool roll = rollEvery && t.done % rollEvery == rollEvery - 1;
            const int32_t rc = Commit(conn, id, size, !roll);
            Note(t, rc);
            if (rc == 0) {
                t.committed += roll ? 0 : size;
                if (++t.done % 25 == 0) {
                    qordbcli_FreeDbHandler_4(conn);
                    conn = 0;
                }
            }
        }
    }

    void Logins(Tally& t, int64_t rounds) {
        for (; More(t.done, rounds); ++t.done) {
            if (int32_t conn = Session(t)) {
                int32_t count = 0;
                Note(t, qordbcli_GetCount_16(conn, dbId_, image_.TableId("ITEMS"), &count));
                qordbcli_FreeDbHandler_4(conn);
            }
        }
    }

    // Checks of `service`, each said on standard error when it is not sound.
    static void Checks(Tally& t, int64_t rounds, const char* service,
                       const std::function<bool(int64_t, int64_t)>& more) {
        for (; more(t.done, rounds); ++t.done) {
            char* report = nullptr;
            const int32_t rc = qordb_admin_check_service(kServer, service, &report);
            if (rc != 0 && report) {
                std::fprintf(stderr, "%s", report);
            }
            qordbcli_FreePtr_4(report);
            Note(t, rc);
        }
    }

    int32_t Items(const char* service = kService) {
        Tally t;
        int32_t count = -1;
        if (int32_t conn = Session(t, service)) {
            EXPECT_EQ(qordbcli_GetCount_16(conn, dbId_, image_.TableId("ITEMS"), &count), 0);
            qordbcli_FreeDbHandler_4(conn);
        }
        return count;
    }

    std::chrono::steady_clock::time_point start_;
    std::vector<std::pair<pid_t, std::string>> children_;
    int gate_[2] = {-1, -1};
};

TEST_F(SharedLog, NoProcessIsRefusedWhileOthersWriteAndTheServiceStaysSound) {
    start_ = std::chrono::steady_clock::now();
    auto more = [this](int64_t done, int64_t rounds) { return More(done, rounds); };
    // Everyone starts at once and the writers open the service again and
    // again: a check that made the log removes it only while it holds the
    // service alone.
    Start("small", [&](Tally& t) { Writer(t, 150, 2, 1000000, 0); });
    Start("big", [&](Tally& t) { Writer(t, 6, 3000, 2000000, 3); });
    for (int i = 0; i < 4; ++i) {
        Start("logins" + std::to_string(i), [&](Tally& t) { Logins(t, 40); });
    }
    Start("checks", [&](Tally& t) { Checks(t, 8, kService, more); });
    int64_t committed = 3;
    for (const Tally& t : WaitNoneRefused()) {
        EXPECT_GT(t.done, 0) << t.role;
        committed += t.committed;
    }
    // The writers ended as a crash ends: the next session recovers their log,
    // unless a login that closed after them was the last and took it in.
    char* report = nullptr;
    EXPECT_EQ(qordb_admin_check_service(kServer, kService, &report), 0) << report;
    qordbcli_FreePtr_4(report);
    EXPECT_EQ(Items(), committed);
}

// A process holding two logins (the second read the service file beside the
// first's session) commits one item after another, while another process
// logs in, commits an item and logs out again and again. The first keeps its
// read lock on the file, so the other never takes itself for the last one
// and copies the log into the file and removes it under the first: every
// item committed is there, and the file is sound.
TEST_F(SharedLog, TwoLoginsOfOneProcessBesideLoginsOfAnotherLoseNothing) {
    start_ = std::chrono::steady_clock::now();
    Start(
        "two logins",
        [&](Tally& t) {
            const int32_t first = Session(t), second = Session(t);
            for (int32_t id = 1000000; first && second && More(t.done, 150); ++t.done) {
                const int32_t rc = Commit(first, id, 1);
                Note(t, rc);
                t.committed += rc == 0;
                ::usleep(2000);
            }
        },
        true);
    Start(
        "logins",
        [&](Tally& t) {
            for (int32_t id = 2000000; More(t.done, 150); ++t.done) {
                if (const int32_t conn = Session(t)) {
                    const int32_t rc = Commit(conn, id, 1);
                    Note(t, rc);
                    t.committed += rc == 0;
                    qordbcli_FreeDbHandler_4(conn);
                }
            }
        },
        true);
    int64_t committed = 3;
    for (const Tally& t : WaitNoneRefused()) {
        EXPECT_GT(t.committed, 0) << t.role;
        committed += t.committed;
    }
    EXPECT_EQ(Items(), committed);
    EXPECT_EQ(service_.Rows("PRAGMA integrity_check"), qortest::Lines{"ok"});
}

// Checks beside loops of logins and of SQL through the admin API, each
// opening and closing the service again and again (the logins with a pause
// after each, so that a session that closes is often the only one open): the
// check's own reads of the file keep its read lock, so no session that
// closes takes itself for the last and copies the log into the file under the
// check's snapshot. Every check finds the service sound.
TEST_F(SharedLog, ChecksBesideLoginsAndAdminSqlFindTheServiceSound) {
    start_ = std::chrono::steady_clock::now();
    auto more = [this](int64_t done, int64_t rounds) { return More(done, rounds); };
    for (int i = 0; i < 2; ++i) {
        Start(
            "sql" + std::to_string(i),
            [&, i](Tally& t) {
                // Blobs come and go: pages are split, joined and freed.
                const std::string blob = "(randomblob(" + std::to_string(2500 + i) + "))";
                const std::string sql = "INSERT INTO _si_blob(data) VALUES " + blob + ", " + blob +
                                        ", " + blob +
                                        "; DELETE FROM _si_blob WHERE id < (SELECT max(id) - 60 "
                                        "FROM _si_blob)";
                for (; More(t.done, 150); ++t.done) {
                    Note(t, qordb_admin_run_sql(kServer, kService, sql.c_str()));
                }
            },
            true);
        Start(
            "logins" + std::to_string(i),
            [&](Tally& t) {
                for (; More(t.done, 40); ++t.done) {
                    if (const int32_t conn = Session(t)) {
                        qordbcli_FreeDbHandler_4(conn);
                    }
                    ::usleep(20000);
                }
            },
            true);
    }
    Start(
        "checks", [&](Tally& t) { Checks(t, 30, kService, more); }, true);
    for (const Tally& t : WaitNoneRefused()) {
        EXPECT_GT(t.done, 0) << t.role;
    }
}

// A writer killed after three commits leaves its log and the log's index.
// With a page of the first transaction damaged, every process that opens the
// service is refused, two or eight at once, a check beside a login, and the
// next one after them: the file and its log stay byte for byte.
TEST_F(SharedLog, ADamagedLogACrashLeftIsRefusedByEveryProcessThatOpensIt) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        Tally t;
        int32_t id = 100;
        const int32_t conn = Session(t);
        for (int i = 0; i < 3 && conn; ++i) {
            Commit(conn, id, 200);
        }
        [[maybe_unused]] ssize_t n = ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    const std::string file = service_.File();
    ASSERT_TRUE(fs::exists(file + "-shm"));
    std::string log = qortest::ReadFile(file + "-wal");
    ASSERT_GT(log.size(), 32 + 3 * kFrame);
    log[32 + kFrame + 24 + 100] ^= 0x10;  // frame 2's page
    qortest::WriteFile(file + "-wal", log);
    const std::string bytes = qortest::ReadFile(file);
    auto untouched = [&] {
        return qortest::ReadFile(file) == bytes && qortest::ReadFile(file + "-wal") == log;
    };
    auto refused = [&](const Tally& t) {
        EXPECT_EQ(t.refused, 1) << t.role << ": " << t.said;
        EXPECT_EQ(t.firstCode, 10070) << t.role << ": " << t.said;
        EXPECT_NE(t.said.find("frame 2 fails its checksum, and committed work follows it"),
                  std::string::npos)
            << t.role << ": " << t.said;
    };
    auto never = [](int64_t done, int64_t rounds) { return done < rounds; };
    for (int openers : {2, 8}) {
        for (int i = 0; i < openers; ++i) {
            Start(
                std::to_string(openers) + "." + std::to_string(i), [&](Tally& t) { Session(t); },
                true);
        }
        for (const Tally& t : Wait()) {
            refused(t);
        }
        EXPECT_TRUE(untouched()) << openers << " at once";
    }
    Start(
        "check", [&](Tally& t) { Checks(t, 1, kService, never); }, true);
    Start(
        "login", [&](Tally& t) { Session(t); }, true);
    for (const Tally& t : Wait()) {
        refused(t);
    }
    EXPECT_TRUE(untouched()) << "a check beside a login";
    EXPECT_EQ(Items(), -1);
    EXPECT_TRUE(untouched()) << "the next open";
}

// A log that live connections hold indexed is not read again by the next
// login: a frame changed behind their back, as a lockless reader would see
// one while a writer restarts the log, refuses nobody.
TEST_F(SharedLog, ALogInUseIsNotReadAgainByTheNextLogin) {
    Tally t;
    const int32_t conn = Session(t);
    int32_t id = 100;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Commit(conn, id, 200), 0);
    }
    const std::string log = service_.File() + "-wal";
    std::string bytes = qortest::ReadFile(log);
    bytes[32 + kFrame + 9] ^= 0x10;  // a salt of frame 2, before the last commit
    qortest::WriteFile(log, bytes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Items(), 603);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    qordbcli_FreeDbHandler_4(conn);
}

// A checkpoint copies a page into the file only once no reader needs the
// file's older copy, and may copy later pages before it: the file then has a
// page never written (zeros) whose content only the log holds. SQLite reads
// that page from the log, and so does the check.
TEST_F(SharedLog, APageOnlyTheLogHoldsIsCheckedInTheLog) {
    Tally t;
    const int32_t writer = Session(t);
    int32_t id = 100;
    ASSERT_EQ(Commit(writer, id, 300), 0);  // new pages past the file's end
    sqlite3* reader = nullptr;              // a reader of that state, as another program
    ASSERT_EQ(sqlite3_open_v2(service_.File().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM sqlite_schema;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    Rec r = Item(150);  // a record in the middle of the new pages, changed
    r.Int("ID", 150).Bytes("NAME", "changed");
    const int32_t items = image_.TableId("ITEMS");
    ASSERT_EQ(qordbcli_DefineKey_16(writer, dbId_, items, image_.FieldId("ITEMS", "ID")), 0);
    ASSERT_EQ(qordbcli_ModRec_20(writer, dbId_, items, r.Len(), r.Ptr()), 0);
    ASSERT_EQ(qordb_admin_run_sql(kServer, kService, "PRAGMA wal_checkpoint"), 0);
    sqlite3_close(reader);
    const std::string file = qortest::ReadFile(service_.File());
    size_t zeros = 0;
    for (size_t at = 0; at + 4096 <= file.size(); at += 4096) {
        zeros += file.compare(at, 4096, std::string(4096, '\0')) == 0;
    }
    ASSERT_GT(zeros, 0u);  // the changed page, not copied yet
    char* report = nullptr;
    EXPECT_EQ(qordb_admin_check_service(kServer, kService, &report), 0) << report;
    qordbcli_FreePtr_4(report);
    qordbcli_FreeDbHandler_4(writer);
}

// The frame count of the service's log as its index has it (mxFrame).
uint32_t FramesInTheLog(const std::string& file) {
    const std::string index = qortest::ReadFile(file + "-shm");
    uint32_t frames = 0;
    std::memcpy(&frames, index.data() + 16, sizeof frames);
    return frames;
}

// A connection appends to the log after another restarted it (the frame it
// wrote last now lies where the other wrote its own), and after its own
// rolled-back transaction left frames in the log that the other wrote over:
// each frame is chained from the frame before it as the log now holds it, so
// the log a crash leaves recovers every commit.
TEST_F(SharedLog, FramesFollowTheLogAfterItRestartsAndAfterARollback) {
    qordb::ImageBuilder wide;
    wide.Table("WIDE").Field("ID", 'l', 0, 'u').Field("TEXT", 'c', 3000);
    const int32_t wideDb = service_.AddDatabase("WIDE", wide);
    Tally t;
    const int32_t a = Session(t), b = Session(t);
    ASSERT_TRUE(a && b);
    Open(a, wideDb, "WIDE");
    const std::string file = service_.File();
    const int32_t items = image_.TableId("ITEMS");
    int32_t name = 0;
    // One frame: a new NAME for record 1, committed.
    auto rename = [&](int32_t conn) {
        Rec r = Item(1);
        r.Bytes("NAME", "n" + std::to_string(++name));
        EXPECT_EQ(qordbcli_DefineKey_16(conn, dbId_, items, image_.FieldId("ITEMS", "ID")), 0);
        return qordbcli_ModRec_20(conn, dbId_, items, r.Len(), r.Ptr());
    };
    // B renames until the log holds `frames` frames.
    auto fillTo = [&](uint32_t frames) {
        while (FramesInTheLog(file) < frames) {
            ASSERT_EQ(rename(b), 0);
        }
        ASSERT_EQ(FramesInTheLog(file), frames);
    };

    int32_t id = 100;
    ASSERT_EQ(Commit(a, id, 50), 0);
    const uint32_t restartAt = FramesInTheLog(file);
    ASSERT_EQ(qordb_admin_run_sql(kServer, kService, "PRAGMA wal_checkpoint"), 0);
    ASSERT_EQ(rename(b), 0);  // restarts the log
    ASSERT_LT(FramesInTheLog(file), restartAt);
    fillTo(restartAt);
    ASSERT_EQ(rename(a), 0);  // the frame after A's last one of the log before

    // A transaction of A that spills pages into the log, rolled back.
    const uint32_t before = FramesInTheLog(file);
    ASSERT_EQ(qordbcli_BeginTransaction_16(a, "WIDE", 0, 0), 0);
    const int32_t wideTable = wide.TableId("WIDE");
    for (int32_t i = 0; i < 800; ++i) {
        Rec r(wide, "WIDE");
        r.Int("ID", i).Bytes("TEXT", std::string(2900, 'w'));
        ASSERT_EQ(qordbcli_NewRec_20(a, wideDb, wideTable, r.Len(), r.Ptr()), 0);
    }
    ASSERT_EQ(qordbcli_EndTransaction_8(a, 0), 0);
    const auto spilled = static_cast<uint32_t>((fs::file_size(file + "-wal") - 32) / kFrame);
    ASSERT_GT(spilled, before + 100);
    fillTo(spilled);
    ASSERT_EQ(rename(a), 0);  // the frame after A's last spilled one

    fs::copy_file(file, file + ".copy");  // as a crash leaves them
    fs::copy_file(file + "-wal", file + ".copy-wal");
    fs::rename(file + ".copy", service_.Home() + "srv.srv/copy.qdb");
    fs::rename(file + ".copy-wal", service_.Home() + "srv.srv/copy.qdb-wal");
    qordbcli_FreeDbHandler_4(a);
    qordbcli_FreeDbHandler_4(b);
    EXPECT_EQ(Items("COPY"), 53);
    int32_t conn = Session(t, "COPY");
    ASSERT_NE(conn, 0);
    Rec one = Item(1);
    ASSERT_EQ(qordbcli_DefineKey_16(conn, dbId_, items, image_.FieldId("ITEMS", "ID")), 0);
    ASSERT_EQ(qordbcli_FindRec_20(conn, dbId_, items, one.Len(), one.Ptr()), 0);
    EXPECT_EQ(one.Text("NAME"), "n" + std::to_string(name));  // the last rename, A's
    qordbcli_FreeDbHandler_4(conn);
}

}  // namespace
}  // namespace qordbtest
