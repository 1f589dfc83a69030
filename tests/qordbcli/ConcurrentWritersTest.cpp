// Several processes on one service at once: two writers (one committing
// small transactions, one writing large ones that spill into the log, some
// rolled back), loops of logins and loops of checks. No process is refused,
// and the check afterwards says sound.
//
// Each process does a fixed number of rounds, so the test does not depend on
// the machine's speed. QORDB_STRESS_SECONDS=<n> runs every process for n
// seconds instead (tools/log-stress.sh).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "EngineFixture.h"

namespace qordbtest {
namespace {

// What one process did: rounds done, waits for a busy service, and refusals
// (any other failure) with the first one's code and what it said.
struct Tally {
    std::string role;
    int64_t done = 0, busy = 0, refused = 0;
    int32_t firstCode = 0;
    std::string said;
};

class ConcurrentWriters : public ThreeItems {
  protected:
    // How long each process runs: rounds, or seconds from the environment.
    struct Span {
        int64_t rounds;
        std::chrono::steady_clock::time_point until{};
        bool timed = false;
        bool More(int64_t done) const {
            return timed ? std::chrono::steady_clock::now() < until : done < rounds;
        }
    };

    Span SpanOf(int64_t rounds) const {
        Span s{rounds};
        if (const char* seconds = std::getenv("QORDB_STRESS_SECONDS"); seconds && *seconds) {
            s.timed = true;
            s.until = start_ + std::chrono::seconds(std::atoi(seconds));
        }
        return s;
    }

    // Runs `body` in a process of its own, its standard error into a file.
    void Start(const std::string& role, const std::function<void(Tally&)>& body) {
        const std::string out = service_.Home() + role + ".tally";
        const std::string err = service_.Home() + role + ".err";
        fflush(nullptr);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::freopen(err.c_str(), "w", stderr);
            Tally t;
            body(t);
            std::ofstream(out) << t.done << ' ' << t.busy << ' ' << t.refused << ' ' << t.firstCode;
            std::fflush(stderr);
            ::_exit(0);
        }
        children_.push_back({pid, role});
    }

    std::vector<Tally> Wait() {
        std::vector<Tally> all;
        for (const auto& [pid, role] : children_) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            Tally t;
            t.role = role;
            std::ifstream in(service_.Home() + role + ".tally");
            in >> t.done >> t.busy >> t.refused >> t.firstCode;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && in) << role;
            std::ifstream err(service_.Home() + role + ".err");
            std::stringstream said;
            said << err.rdbuf();
            t.said = said.str();
            all.push_back(t);
        }
        children_.clear();
        return all;
    }

    static void Note(Tally& t, int32_t rc) {
        if (rc == 10054) {
            ++t.busy;
        } else if (rc != 0) {
            t.firstCode = t.refused++ ? t.firstCode : rc;
        }
    }

    // A logged-in handle with STORE open, or 0 (noted).
    int32_t Session(Tally& t) {
        int32_t conn = 0;
        int32_t rc = service_.TryLogin("ADMIN", "SECRET", nullptr, nullptr, &conn);
        if (rc == 0) {
            rc = qordbcli_OpenDbExA_16(conn, dbId_, "STORE", 0);
        }
        if (rc != 0) {
            Note(t, rc);
            qordbcli_FreeDbHandler_4(conn);
            return 0;
        }
        return conn;
    }

    // Transactions of `size` new items from `firstId` on, every `rollEvery`-th
    // rolled back (0: none); the items committed.
    void Writer(Tally& t, int64_t rounds, int32_t size, int32_t firstId, int rollEvery,
                int64_t& committed) {
        const int32_t items = image_.TableId("ITEMS");
        const int32_t len = image_.DataLen("ITEMS");
        int32_t id = firstId;
        int32_t conn = 0;
        for (Span span = SpanOf(rounds); span.More(t.done);) {
            if (!conn && !(conn = Session(t))) {
                continue;
            }
            int32_t rc = qordbcli_BeginTransaction_16(conn, "T", 0, 0);
            for (int32_t i = 0; rc == 0 && i < size; ++i) {
                Rec r(image_, "ITEMS");
                r.Int("ID", id + i).Int("GRP", i % 7, 2).Bytes("NAME", "stress");
                rc = qordbcli_NewRec_20(conn, dbId_, items, len, r.Ptr());
            }
            const bool roll = rollEvery && t.done % rollEvery == rollEvery - 1;
            if (rc == 0) {
                rc = qordbcli_EndTransaction_8(conn, roll ? 0 : 1);
            } else {
                qordbcli_EndTransaction_8(conn, 0);
            }
            Note(t, rc);
            if (rc == 0) {
                ++t.done;
                id += size;
                committed += roll ? 0 : size;
            }
            if (t.done % 25 == 0) {  // a new session now and then: the log opened again
                qordbcli_FreeDbHandler_4(conn);
                conn = 0;
            }
        }
        qordbcli_FreeDbHandler_4(conn);
    }

    void Logins(Tally& t, int64_t rounds) {
        const int32_t items = image_.TableId("ITEMS");
        for (Span span = SpanOf(rounds); span.More(t.done);) {
            if (int32_t conn = Session(t)) {
                int32_t count = 0;
                int32_t rc = qordbcli_GetCount_16(conn, dbId_, items, &count);
                Note(t, rc);
                qordbcli_FreeDbHandler_4(conn);
            }
            ++t.done;
        }
    }

    void Checks(Tally& t, int64_t rounds) {
        for (Span span = SpanOf(rounds); span.More(t.done); ++t.done) {
            char* report = nullptr;
            const int32_t rc = qordb_admin_check_service(kServer, kService, &report);
            if (rc != 0 && report) {
                std::fprintf(stderr, "%s", report);
                if (std::getenv("I57DIAG")) {  // DIAG
                    std::string d = std::string(std::getenv("I57DIAG")) + "/" + std::to_string(t.done);
                    std::system(("mkdir -p " + d + " && cp " + service_.File() + "* " + d + "; ls -l /proc/*/fd 2>/dev/null | grep qdb > " + d + "/fds").c_str());
                }
            }
            qordbcli_FreePtr_4(report);
            Note(t, rc);
        }
    }

    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::vector<std::pair<pid_t, std::string>> children_;
};

TEST_F(ConcurrentWriters, NoProcessIsRefusedAndTheServiceStaysSound) {
    start_ = std::chrono::steady_clock::now();
    int64_t small = 0, big = 0;  // only the children's own counts change
    Start("small", [&](Tally& t) { Writer(t, 150, 2, 1000000, 0, small); });
    Start("big", [&](Tally& t) { Writer(t, 6, 3000, 2000000, 3, big); });
    for (int i = 0; i < 4; ++i) {
        Start("logins" + std::to_string(i), [&](Tally& t) { Logins(t, 40); });
    }
    Start("checks", [&](Tally& t) { Checks(t, 8); });
    for (const Tally& t : Wait()) {
        EXPECT_EQ(t.refused, 0) << t.role << " first refused with " << t.firstCode << ":\n"
                                << t.said;
        EXPECT_GT(t.done, 0) << t.role;
        std::printf("%s: %lld done, %lld busy, %lld refused\n", t.role.c_str(),
                    static_cast<long long>(t.done), static_cast<long long>(t.busy),
                    static_cast<long long>(t.refused));
    }
    char* report = nullptr;
    EXPECT_EQ(qordb_admin_check_service(kServer, kService, &report), 0) << report;
    qordbcli_FreePtr_4(report);
}

}  // namespace
}  // namespace qordbtest
