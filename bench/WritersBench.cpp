// N writer processes (N = 1, 2, 4, 8) committing one-row transactions into
// one service for a fixed time (QOR_BENCH_SECONDS, default 1), each a named
// transaction of one new record, beside the same processes waiting for each
// other as a plain SQLite program does: with SQLite's own busy wait and no
// turns (qordb_admin_sqlite_busy_wait). Both run in turn, pair by pair
// (QOR_BENCH_PAIRS, default 7), the order rotating, each on a fresh service.
// Counters, each the median of the pairs' ratios with its range (_min,
// _max): "commits" the commits of the engine's turns over the baseline's in
// the same time, "cpu_per_commit" the processor time per commit of all
// writers over the baseline's; "timeouts" and "timeouts_plain" the 10054
// answers of each side summed over the pairs.
//
// Measured so, 9 pairs on 8 processors (commits, range; processor time per
// commit):
//   idle (load 0.1 to 1.2)   N=1 0.99 (0.88-1.06) 1.01, N=2 1.09 (1.04-1.19)
//                            1.09, N=4 0.96 (0.86-1.03) 1.00, N=8 0.95
//                            (0.86-1.02) 1.00
//   other work (load 2-10)   1.00, 1.07, 0.98, 0.94 and 0.99, 1.12, 0.94, 0.94
//   beside 12 busy loops     N=1 1.02 (0.89-1.12), N=2 1.10 (0.98-1.34),
//   (load 11 to 13)          N=4 0.85 (0.69-0.89), N=8 0.84 (0.77-1.04);
//                            processor time per commit 0.97 to 1.01
// The lock changes hands once per 10 ms run of one writer (the waiting
// sessions asleep, the oldest woken by the holder as its run ends); a hand-
// over costs the woken process its wake-up and its first transaction after
// another's writes (SQLite drops its page cache when the log changed). With
// more runnable work than processors, the woken process waits for a
// processor while the writer that gave way sleeps, and the one writer that
// holds the turn is the only one that runs, where the baseline's waiting
// processes keep polling and take the lock whenever its holder is between
// transactions. The turns before (a waiter polling every 2 ms, a begin
// sleeping in 2 ms steps while any session was marked) gave, 3 pairs at a
// load of about 50, 1.07 at N=1, 1.13 at 2, 0.44 at 4 and 0.21 at 8, at 1.75
// and 3.41 times the processor time per commit at 4 and 8.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>

#include "Paired.h"
#include "TempDir.h"
#include "qordbcli/image/ImageBuilder.h"
#include "qordbcli/qordbcli_abi.h"
#include "qordbcli/qordbcli_admin.h"

namespace {

constexpr int32_t kDb = 20;
constexpr int32_t kItems = 10000;

double Seconds() {
    const char* text = std::getenv("QOR_BENCH_SECONDS");
    const double s = text ? std::atof(text) : 0;
    return s > 0 ? s : 1.0;
}

// What the writers of one run did, summed.
struct Tally {
    int64_t commits = 0, timeouts = 0, failures = 0;
    double cpu = 0;
};

class Writers {
  public:
    Writers() {
        setenv("QORDB_HOME", home_.c_str(), 1);
        image_.Table("ITEMS").Field("ID", 'l', 0, 'u').Field("NAME", 'c', 24);
        len_ = image_.DataLen("ITEMS");
    }

    // n writers for the benchmark's time on a fresh service: the engine's
    // turns, or SQLite's own busy wait.
    Tally Run(int n, bool sqliteBusyWait) {
        const std::string service = "W" + std::to_string(++services_);
        const std::string bytes = image_.Build();
        if (qordb_admin_create_service("localhost", service.c_str(), "ADMIN", "SECRET") != 0 ||
            qordb_admin_add_database("localhost", service.c_str(), "STORE", kDb, bytes.data(),
                                     static_cast<int32_t>(bytes.size()), nullptr, 1,
                                     nullptr) != 0) {
            throw std::runtime_error("cannot make the service " + service);
        }
        const auto window = std::chrono::duration<double>(Seconds());
        auto runs = bench::RunForkedTogether(n, [&](int i, const std::function<void()>& ready) {
            qordb_admin_sqlite_busy_wait(sqliteBusyWait);
            int32_t conn = 0;
            qordbcli_CreateDbHandler_4(&conn);
            const LoginBlock b =
                qordbcli::MakeLoginBlock("ADMIN", "SECRET", "localhost", service.c_str());
            if (qordbcli_InitUserEx_8(conn, &b) != 0 ||
                qordbcli_OpenDbExA_16(conn, kDb, "STORE", 0))
                throw std::runtime_error("cannot log in");
            std::string rec(len_, '\0');
            std::memcpy(&rec[image_.Offset("ITEMS", "NAME")], "article", 7);
            const int at = image_.Offset("ITEMS", "ID");
            Tally t;
            ready();
            const double cpu = bench::ProcessSeconds();
            const auto end = std::chrono::steady_clock::now() + window;
            for (int32_t id = i * 100000000; std::chrono::steady_clock::now() < end; ++id) {
                std::memcpy(&rec[at], &id, 4);
                void* p = rec.data();
                int32_t rc = qordbcli_BeginTransaction_16(conn, "W", 0, 0);
                if (rc == 0) {
                    rc = qordbcli_NewRec_20(conn, kDb, kItems, len_, &p);
                    const int32_t end = qordbcli_EndTransaction_8(conn, rc == 0);
                    rc = rc ? rc : end;
                }
                (rc == 0 ? t.commits : rc == 10054 ? t.timeouts : t.failures) += 1;
            }
            t.cpu = bench::ProcessSeconds() - cpu;
            qordbcli_FreeDbHandler_4(conn);
            std::ostringstream out;
            out << t.commits << ' ' << t.timeouts << ' ' << t.failures << ' ' << t.cpu;
            return out.str();
        });
        Tally sum;
        for (const bench::ChildRun& run : runs) {
            Tally t;
            std::istringstream in(run.result);
            if (!run.Succeeded() || !(in >> t.commits >> t.timeouts >> t.failures >> t.cpu)) {
                throw std::runtime_error("a writer failed: " + run.result);
            }
            sum.commits += t.commits;
            sum.timeouts += t.timeouts;
            sum.failures += t.failures;
            sum.cpu += t.cpu;
        }
        if (sum.failures) {
            throw std::runtime_error(std::to_string(sum.failures) + " writes failed");
        }
        return sum;
    }

  private:
    qortest::TempDir temp_;
    std::string home_ = temp_.Path().substr(0, temp_.Path().size() - 1);
    qordb::ImageBuilder image_;
    int32_t len_ = 0;
    int services_ = 0;
};

void BM_OneRowWriters(benchmark::State& state) {
    static Writers writers;
    const int n = static_cast<int>(state.range(0));
    bench::PairedRatios commits, cpu;
    int64_t timeouts = 0, timeoutsPlain = 0, pair = 0;
    for (auto _ : state) {
        Tally ours, plain;
        bench::RunRotated(
            pair++, {[&] { ours = writers.Run(n, false); }, [&] { plain = writers.Run(n, true); }});
        commits.Add(static_cast<double>(ours.commits), static_cast<double>(plain.commits));
        if (ours.commits && plain.commits) {
            cpu.Add(ours.cpu / static_cast<double>(ours.commits),
                    plain.cpu / static_cast<double>(plain.commits));
        }
        timeouts += ours.timeouts;
        timeoutsPlain += plain.timeouts;
        state.SetIterationTime(Seconds());
    }
    commits.Report(state, "commits");
    cpu.Report(state, "cpu_per_commit");
    state.counters["timeouts"] = static_cast<double>(timeouts);
    state.counters["timeouts_plain"] = static_cast<double>(timeoutsPlain);
}
BENCHMARK(BM_OneRowWriters)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(bench::Pairs(7))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
