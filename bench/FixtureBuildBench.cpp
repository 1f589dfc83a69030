// qordb-admin building a service from a fixture file of many rows, beside the
// sqlite3 shell importing the same rows from a CSV file into a table with the
// same keys. The counter "x_import" is the build's time divided by the
// import's. QOR_BENCH_ROWS sets the number of rows (default 100 000).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// In a temporary folder of their own, removed at the end.
struct Files {
    qortest::TempDir temp;
    std::string dir = temp.Path().substr(0, temp.Path().size() - 1);
    std::string fixture = dir + "/rows.fixture", csv = dir + "/rows.csv";
    int rows = 0;
};

// The same rows twice: as a fixture (schema and rows) and as CSV.
Files& Data() {
    static Files f;
    static const bool written = [] {
        const char* rows = std::getenv("QOR_BENCH_ROWS");
        f.rows = rows ? std::atoi(rows) : 100000;
        std::ofstream fixture(f.fixture), csv(f.csv);
        fixture << "service BUILD\nuser ADMIN SECRET\ndatabase STORE\ntable ROWS\n"
                   "field ID l unique\nfield NAME c 24\nfield GRP s key\nfield PRICE F\n"
                   "field QTY l\n";
        char line[160];
        for (int i = 0; i < f.rows; ++i) {
            int grp = i % 97, qty = i % 1000;
            double price = (i % 5000) * 0.25;
            std::snprintf(line, sizeof line,
                          "row ROWS ID=%d NAME=\"Article %d\" GRP=%d PRICE=%.2f QTY=%d\n", i, i,
                          grp, price, qty);
            fixture << line;
            std::snprintf(line, sizeof line, "%d,Article %d,%d,%.2f,%d\n", i, i, grp, price, qty);
            csv << line;
        }
        return true;
    }();
    return written ? f : f;
}

std::string BinDir() {
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

double Run(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FixtureBuild(benchmark::State& state) {
    Files& f = Data();
    const std::string home = f.dir + "/home", plain = f.dir + "/plain.db";
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        fs::remove_all(home);
        double t = Run(BinDir() + "/qordb-admin --home '" + home + "' build '" + f.fixture + "'");
        ours += t;
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::remove(plain + suffix);
        }
        theirs +=
            Run("sqlite3 -cmd 'PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                " CREATE TABLE rows(id INTEGER PRIMARY KEY, name TEXT, grp INTEGER, price REAL,"
                " qty INTEGER); CREATE INDEX rows_grp ON rows(grp);' '" +
                plain + "' '.import --csv " + f.csv + " rows' > /dev/null");
        state.SetIterationTime(t);
    }
    state.counters["rows"] = f.rows;
    state.counters["x_import"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_FixtureBuild)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
