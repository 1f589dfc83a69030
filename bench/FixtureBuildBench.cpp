// qordb-admin building a service from a fixture file of many rows, beside the
// sqlite3 shell importing the same rows from a CSV file into a table with the
// same keys and indexes (a unique index on the id, one on the group), in one
// transaction, WAL with synchronous NORMAL as the service keeps it. The two
// run in turn, pair by pair (QOR_BENCH_PAIRS pairs, default 3), the order
// rotating; every pair checks that the service and the imported table hold
// the same rows. Counters: "x_import" is the build's processor time (user and
// system) over the import's, the median of the pairs with its range (_min,
// _max); "peak_MB" and "import_peak_MB" the largest resident size of each
// program. QOR_BENCH_ROWS sets the numbers of rows, comma-separated (default
// 100000).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Paired.h"
#include "TempDir.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// In a temporary folder of their own, removed at the end.
struct Files {
    qortest::TempDir temp;
    std::string dir = temp.Path().substr(0, temp.Path().size() - 1);
};

Files& Temp() {
    static Files f;
    return f;
}

// The same rows twice: as a fixture (schema and rows) and as CSV; made once
// per number of rows.
struct Data {
    std::string fixture, csv;
};

const Data& DataOf(int rows) {
    static std::map<int, Data> made;
    if (auto it = made.find(rows); it != made.end())
        return it->second;
    const std::string base = Temp().dir + "/rows" + std::to_string(rows);
    Data d{base + ".fixture", base + ".csv"};
    std::ofstream fixture(d.fixture), csv(d.csv);
    fixture << "service BUILD\nuser ADMIN SECRET\ndatabase STORE\ntable ROWS\n"
               "field ID l unique\nfield NAME c 24\nfield GRP s key\nfield PRICE F\n"
               "field QTY l\n";
    char line[160];
    for (int i = 0; i < rows; ++i) {
        int grp = i % 97, qty = i % 1000;
        double price = (i % 5000) * 0.25;
        std::snprintf(line, sizeof line,
                      "row ROWS ID=%d NAME=\"Article %d\" GRP=%d PRICE=%.2f QTY=%d\n", i, i, grp,
                      price, qty);
        fixture << line;
        std::snprintf(line, sizeof line, "%d,Article %d,%d,%.2f,%d\n", i, i, grp, price, qty);
        csv << line;
    }
    return made[rows] = d;
}

std::string BinDir() {
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

struct Usage {
    double wall = 0, cpu = 0, peakMB = 0;
};

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs a program (standard output to /dev/null) and measures it alone.
Usage Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage ru{};
    if (rc != 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        throw std::runtime_error("failed: " + args[0]);
    }
    Usage u;
    u.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    u.cpu = Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
    u.peakMB = static_cast<double>(ru.ru_maxrss) / 1024;
    return u;
}

// The rows a query gives in the sqlite3 shell (CSV), the field functions of
// the client library loaded for the service's views.
std::string ShellRows(const std::string& file, const std::string& query) {
    const std::string command = "sqlite3 -csv -cmd '.load " + BinDir() +
                                "/../lib/libqordbfields' '" + file + "' '" + query + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    if (pclose(pipe) != 0)
        throw std::runtime_error("failed: " + command);
    return out;
}

// The built service's rows and the imported ones, the same when both hold
// every row with the same values.
bool SameRows(const std::string& home, const std::string& plain) {
    std::string service;
    for (const auto& entry : fs::recursive_directory_iterator(home))
        if (entry.path().filename() == "build.qdb")
            service = entry.path().string();
    const std::string columns = "SELECT ID, NAME, GRP, PRICE, QTY FROM ";
    const std::string built = ShellRows(service, columns + "\"STORE.ROWS\" ORDER BY ID");
    return !built.empty() && built == ShellRows(plain, columns + "rows ORDER BY id");
}

void BM_FixtureBuild(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const Data& d = DataOf(rows);
    const std::string home = Temp().dir + "/home", plain = Temp().dir + "/plain.db";
    bench::PairedRatios vsImport;
    double peak = 0, importPeak = 0;
    int pair = 0;
    for (auto _ : state) {
        Usage o, t;
        bench::RunRotated(
            pair++,
            {[&] {
                 fs::remove_all(home);
                 o = Run({BinDir() + "/qordb-admin", "--home", home, "build", d.fixture});
             },
             [&] {
                 for (const char* suffix : {"", "-wal", "-shm"})
                     fs::remove(plain + suffix);
                 t = Run({"sqlite3", "-cmd",
                          "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                          " CREATE TABLE rows(id INTEGER, name TEXT, grp INTEGER,"
                          " price REAL, qty INTEGER); CREATE UNIQUE INDEX rows_id ON rows(id);"
                          " CREATE INDEX rows_grp ON rows(grp);",
                          plain, ".import --csv " + d.csv + " rows"});
             }});
        if (!SameRows(home, plain)) {
            state.SkipWithError("the service and the imported table hold different rows");
            return;
        }
        vsImport.Add(o.cpu, t.cpu);
        peak = std::max(peak, o.peakMB);
        importPeak = std::max(importPeak, t.peakMB);
        state.SetIterationTime(o.cpu);
    }
    state.counters["rows"] = rows;
    vsImport.Report(state, "x_import");
    state.counters["peak_MB"] = peak;
    state.counters["import_peak_MB"] = importPeak;
}

void RowCounts(benchmark::internal::Benchmark* b) {
    const char* env = std::getenv("QOR_BENCH_ROWS");
    std::string list = env ? env : "100000";
    for (size_t at = 0; at < list.size();) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos)
            comma = list.size();
        b->Arg(std::atol(list.substr(at, comma - at).c_str()));
        at = comma + 1;
    }
}
BENCHMARK(BM_FixtureBuild)
    ->Apply(RowCounts)
    ->UseManualTime()
    ->Iterations(bench::Pairs(3))
    ->Unit(benchmark::kMillisecond);

}  // namespace
