// The look that a login and the begin of a write transaction take at the
// log's index for a checkpoint that stopped (its count of the frames a
// checkpoint set out to copy above its count of the frames copied), against
// the same work in the same run with the look off
// (qordb_admin_look_at_log_index(0)). Both run in turn, pair by pair
// (QOR_BENCH_PAIRS, default 9), the order rotating, each run on a fresh
// service; each benchmark reports "x_without": its processor time over the
// baseline's, the median of the pairs with its range (_min, _max).
//
//   Begins      1000 one-record transactions (begin, new record, commit) on
//               one logged-in handle.
//   Logins      200 logins of a fresh handle, each released again.
//
// each in two states of the index:
//   Sound       the two counts equal, as they are but after a checkpoint
//               that stopped: the look reads two words of the index.
//   Stopped     the counts apart (set in the index as a checkpoint that
//               stopped leaves them) while a plain SQLite reader holds a
//               snapshot that keeps every checkpoint from copying anything:
//               every look runs a passive checkpoint, which finds nothing it
//               may copy; the state stays for the whole run.
//
// Measured so, 15 pairs on 8 processors at a load of 6 to 15 (median,
// range), twice:
//   BeginsSound     0.99 (0.63-1.37), 0.99 (0.84-1.81): not measurable
//   BeginsStopped   1.57 (1.47-1.80), 1.63 (1.52-2.08)
//   LoginsSound     1.00 (0.55-1.28), 1.01 (0.90-1.72): not measurable
//   LoginsStopped   1.02 (0.77-1.56), 1.00 (0.71-1.35)
// In the stopped state the time goes to SQLite's checkpoint, which sorts the
// page numbers of every frame not yet copied before it finds that it may not
// copy (so the share grows with the log), and to its lock calls on the
// index; a login's own work (opening the file and its log, reading the
// dictionary) hides it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Paired.h"
#include "TempDir.h"
#include "qordbcli/image/ImageBuilder.h"
#include "qordbcli/qordbcli_abi.h"
#include "qordbcli/qordbcli_admin.h"

namespace {

constexpr int32_t kDb = 20;
constexpr int32_t kItems = 10000;
constexpr int kBegins = 1000;
constexpr int kLogins = 200;
// The word of the log's index (-shm) that counts the frames the last
// checkpoint set out to copy, in the machine's byte order.
constexpr off_t kAttempted = 128;

LoginBlock Block(const std::string& service) {
    return qordbcli::MakeLoginBlock("ADMIN", "SECRET", "localhost", service.c_str());
}

// A service with the table ITEMS and a handle logged in to it; in the
// stopped state also a plain SQLite reader and the counts set apart.
class Service {
  public:
    explicit Service(bool stopped) {
        setenv("QORDB_HOME", home_.c_str(), 1);
        qordb::ImageBuilder image;
        image.Table("ITEMS").Field("ID", 'l', 0, 'u').Field("NAME", 'c', 24);
        const std::string bytes = image.Build();
        name_ = stopped ? "STOPPED" : "SOUND";
        if (qordb_admin_create_service("localhost", name_.c_str(), "ADMIN", "SECRET") != 0 ||
            qordb_admin_add_database("localhost", name_.c_str(), "STORE", kDb, bytes.data(),
                                     static_cast<int32_t>(bytes.size()), nullptr, 1,
                                     nullptr) != 0) {
            throw std::runtime_error("cannot make the service " + name_);
        }
        len_ = image.DataLen("ITEMS");
        at_ = image.Offset("ITEMS", "ID");
        record_.assign(static_cast<size_t>(len_), '\0');
        std::memcpy(&record_[image.Offset("ITEMS", "NAME")], "article", 7);
        conn_ = LogIn();
        if (qordbcli_OpenDbExA_16(conn_, kDb, "STORE", 0) != 0) {
            throw std::runtime_error("cannot open STORE");
        }
        if (stopped) {
            Stop();
        }
    }

    ~Service() {
        qordbcli_FreeDbHandler_4(conn_);
        sqlite3_close(reader_);
    }

    int32_t LogIn() const {
        int32_t conn = 0;
        qordbcli_CreateDbHandler_4(&conn);
        const LoginBlock b = Block(name_);
        if (qordbcli_InitUserEx_8(conn, &b) != 0) {
            throw std::runtime_error("cannot log in");
        }
        return conn;
    }

    void Commit() {
        ++id_;
        std::memcpy(&record_[static_cast<size_t>(at_)], &id_, 4);
        void* p = record_.data();
        if (qordbcli_BeginTransaction_16(conn_, "T", 0, 0) != 0 ||
            qordbcli_NewRec_20(conn_, kDb, kItems, len_, &p) != 0 ||
            qordbcli_EndTransaction_8(conn_, 1) != 0) {
            throw std::runtime_error("a commit failed");
        }
    }

  private:
    // A checkpoint copies the log whole; a plain reader then begins, reading
    // the file alone, which keeps every later checkpoint from writing the
    // file; the next commit starts the log anew; and the count of frames set
    // out to copy goes above the count copied (0).
    void Stop() {
        Commit();
        if (qordb_admin_run_sql("localhost", name_.c_str(), "PRAGMA wal_checkpoint") != 0 ||
            sqlite3_open_v2(File().c_str(), &reader_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
            sqlite3_exec(reader_, "BEGIN; SELECT count(*) FROM sqlite_schema", nullptr, nullptr,
                         nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot hold a reader");
        }
        Commit();
        const uint32_t attempted = 1;
        if (::pwrite(IndexDescriptor(), &attempted, sizeof attempted, kAttempted) !=
            static_cast<ssize_t>(sizeof attempted)) {
            throw std::runtime_error("cannot write the log's index");
        }
    }

    std::string File() const { return home_ + "/localhost.srv/" + Lower(name_) + ".qdb"; }
    static std::string Lower(std::string s) {
        for (char& c : s) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
        return s;
    }

    // The descriptor SQLite has open on the log's index (closing one of our
    // own would drop this process's locks on it).
    int IndexDescriptor() const {
        namespace fs = std::filesystem;
        const std::string index = fs::canonical(File() + "-shm").string();
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (fs::read_symlink(entry.path(), ec).string() == index) {
                return std::stoi(entry.path().filename().string());
            }
        }
        throw std::runtime_error("no session has " + index + " open");
    }

    qortest::TempDir temp_;
    std::string home_ = temp_.Path().substr(0, temp_.Path().size() - 1);
    std::string name_;
    int32_t conn_ = 0, len_ = 0, at_ = 0, id_ = 0;
    std::string record_;
    sqlite3* reader_ = nullptr;
};

// Each run on a service of its own, made before its time is taken, so that
// both runs of a pair start from the same log (a stopped state's log, which no
// checkpoint shortens, grows run by run).
template <class Job>
void Compare(benchmark::State& state, bool stopped, int items, Job job) {
    bench::PairedRatios ratios;
    int pair = 0;
    auto run = [&](bool look) {
        Service service(stopped);
        qordb_admin_look_at_log_index(look ? 1 : 0);
        const double seconds = bench::TimedInProcess([&] { job(service); });
        qordb_admin_look_at_log_index(1);
        return seconds;
    };
    for (auto _ : state) {
        double with = 0, without = 0;
        bench::RunRotated(pair++, {[&] { with = run(true); }, [&] { without = run(false); }});
        ratios.Add(with, without);
        state.SetIterationTime(with);
    }
    ratios.Report(state, "x_without");
    state.SetItemsProcessed(state.iterations() * items);
}

void Begins(Service& s) {
    for (int i = 0; i < kBegins; ++i) {
        s.Commit();
    }
}

void Logins(Service& s) {
    for (int i = 0; i < kLogins; ++i) {
        qordbcli_FreeDbHandler_4(s.LogIn());
    }
}

void BM_BeginsSound(benchmark::State& state) {
    Compare(state, false, kBegins, Begins);
}
void BM_BeginsStopped(benchmark::State& state) {
    Compare(state, true, kBegins, Begins);
}
void BM_LoginsSound(benchmark::State& state) {
    Compare(state, false, kLogins, Logins);
}
void BM_LoginsStopped(benchmark::State& state) {
    Compare(state, true, kLogins, Logins);
}

BENCHMARK(BM_BeginsSound)
    ->UseManualTime()
    ->Iterations(bench::Pairs(9))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BeginsStopped)
    ->UseManualTime()
    ->Iterations(bench::Pairs(9))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginsSound)
    ->UseManualTime()
    ->Iterations(bench::Pairs(9))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginsStopped)
    ->UseManualTime()
    ->Iterations(bench::Pairs(9))
    ->Unit(benchmark::kMillisecond);

}  // namespace
