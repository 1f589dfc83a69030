// The SQL runner beside the sqlite3 shell doing the same work on a plain
// SQLite database with the same table, rows and indexes (WAL, synchronous
// NORMAL on both sides):
//   - a script of small INSERT / UPDATE ... WHERE key / DELETE ... WHERE key
//     statements run client-side in one transaction (the runner's Open of a
//     script file, as a user runs one), beside `.read` of the same script
//     wrapped in BEGIN / COMMIT;
//   - the delimited-text import of a file into an empty table (Open with a
//     target), beside `.import --csv` of the same file.
// Runner and shell run in turn, pair by pair (QOR_BENCH_PAIRS pairs, default
// 3), the order rotating; the service and the plain copy are copied back
// between runs outside the timing. The counter "vs_sqlite" is the runner's
// processor time over the shell's (the shell's start included), the median
// of the pairs with its range (_min, _max). Every pair checks that both left
// the same rows in the table. QOR_BENCH_STATEMENTS (default 100 000) and
// QOR_BENCH_IMPORT_ROWS (default 1 000 000) set the sizes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "BenchService.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecFileImport.h"
#include "Paired.h"
#include "TempDir.h"

namespace {

using bench::Check;

// The rows the table starts with (ids 0 .. kRows-1).
constexpr int kRows = 50000;
constexpr const char* kSchema =
    "service BENCH\nuser ADMIN SECRET\n"
    "database STORE id 20 version 1 0 0 0\n"
    "table ARTICLE\nfield ID l unique\nfield NAME c 24\nfield GRP s key\nfield PRICE F\n"
    "field QTY l\n"
    "table INCOMING\nfield ID l unique\nfield NAME c 24\nfield GRP s key\nfield PRICE F\n"
    "field QTY l\n";
// The plain tables with the service's column types and keys; ARTICLE takes
// the rows of the service's copy.
constexpr const char* kPlainTables =
    "CREATE TABLE A(ID INTEGER, NAME TEXT, GRP INTEGER, PRICE REAL, QTY INTEGER);"
    "INSERT INTO A SELECT ID, NAME, GRP, PRICE, QTY FROM ARTICLE; DROP TABLE ARTICLE;"
    "ALTER TABLE A RENAME TO ARTICLE;"
    "CREATE TABLE INCOMING(ID INTEGER, NAME TEXT, GRP INTEGER, PRICE REAL, QTY INTEGER);"
    "CREATE UNIQUE INDEX article_id ON ARTICLE(ID); CREATE INDEX article_grp ON ARTICLE(GRP);"
    "CREATE UNIQUE INDEX incoming_id ON INCOMING(ID);"
    "CREATE INDEX incoming_grp ON INCOMING(GRP);";
constexpr const char* kShellSettings = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";

int Setting(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : fallback;
}

// The service, its plain copy, the script (plain and wrapped for the shell)
// and the delimited file, made once.
struct Data {
    Data();
    bench::Service service;
    std::string plainMaster, plain, script, wrapped, csv;
    int statements = 0, importRows = 0;
};

Data::Data() {
    statements = Setting("QOR_BENCH_STATEMENTS", 100000);
    importRows = Setting("QOR_BENCH_IMPORT_ROWS", 1000000);
    const std::string dir = service.Dir();
    const std::string fixture = dir + "/articles.fixture";
    {
        std::ofstream out(fixture);
        out << kSchema;
        char line[160];
        for (int i = 0; i < kRows; ++i) {
            std::snprintf(line, sizeof line,
                          "row ARTICLE ID=%d NAME=\"Article %d\" GRP=%d PRICE=%d.25 QTY=%d\n", i, i,
                          i % 97, i % 5000, i % 1000);
            out << line;
        }
        Check(out.good(), "cannot write " + fixture);
    }
    service.Build({fixture}, "ADMIN", "SECRET");
    plainMaster = dir + "/plain-master.db";
    plain = dir + "/plain.db";
    service.CopyTables(plainMaster, {{"STORE", "ARTICLE"}}, kPlainTables);

    // Thirds of inserts of new ids, updates and deletes of existing ones.
    script = dir + "/script.sql";
    wrapped = dir + "/wrapped.sql";
    {
        std::ofstream out(script), shell(wrapped);
        shell << "BEGIN;\n";
        char line[160];
        for (int i = 0; i < statements; ++i) {
            const int j = i / 3;
            switch (i % 3) {
                case 0:
                    std::snprintf(line, sizeof line,
                                  "INSERT INTO ARTICLE (ID, NAME, GRP, PRICE, QTY) VALUES "
                                  "(%d, 'New %d', %d, %d.5, %d);\n",
                                  kRows + j, j, j % 97, j % 300, j % 50);
                    break;
                case 1:
                    std::snprintf(line, sizeof line, "UPDATE ARTICLE SET QTY = %d WHERE ID = %d;\n",
                                  j % 77, (j * 7919) % kRows);
                    break;
                default:
                    std::snprintf(line, sizeof line, "DELETE FROM ARTICLE WHERE ID = %d;\n", j);
                    break;
            }
            out << line;
            shell << line;
        }
        out << "COMMIT;\n";
        shell << "COMMIT;\n";
        Check(out.good() && shell.good(), "cannot write the script");
    }
    csv = dir + "/incoming.csv";
    {
        std::ofstream out(csv);
        char line[160];
        for (int i = 0; i < importRows; ++i) {
            std::snprintf(line, sizeof line, "%d,Incoming %d,%d,%d.75,%d\n", i, i, i % 97, i % 5000,
                          i % 1000);
            out << line;
        }
        Check(out.good(), "cannot write " + csv);
    }
}

Data& Shared() {
    static Data data;
    return data;
}

// The shell's job on a fresh plain copy: its processor time.
double ShellJob(const Data& data, const std::string& command) {
    bench::FreshCopy(data.plainMaster, data.plain);
    const bench::ChildRun run =
        bench::RunProgram({"sqlite3", "-bail", "-cmd", kShellSettings, data.plain, command},
                          data.service.Dir() + "/shell.out");
    Check(run.Succeeded(),
          "the shell failed: " + qortest::ReadFile(data.service.Dir() + "/shell.out"));
    return run.seconds;
}

// A table's rows, to compare the two results.
std::string Rows(const std::string& file, const std::string& table) {
    bench::Db db(file);
    bench::Stmt rows(db, "SELECT ID, NAME, GRP, PRICE, QTY FROM \"" + table + "\" ORDER BY ID");
    return rows.AllRows();
}

// Counts the statements that failed.
struct Failures {
    RecFileImport* runner = nullptr;
    int count = 0;
};

void CountFailure(void* value) {
    auto* failures = static_cast<Failures*>(value);
    if (failures->runner->GetStatus().find(":ERROR:") != std::string::npos)
        ++failures->count;
}

// The runner's Open of a file on a fresh copy of the service (a script with
// an empty target, or an import into the target) beside the shell's job.
void RunnerJob(benchmark::State& state, bool import) {
    Data& data = Shared();
    const std::string shellCommand =
        import ? ".import --csv " + data.csv + " INCOMING" : ".read " + data.wrapped;
    const std::string table = import ? "INCOMING" : "ARTICLE";
    bench::PairedRatios vsShell;
    double total = 0;
    int pair = 0;
    for (auto _ : state) {
        double ours = 0, shell = 0;
        Failures failures;
        bench::RunRotated(pair++, {[&] {
                                       data.service.Reset();
                                       QoConn conn;
                                       Check(conn.Connect("BENCH", "ADMIN", "SECRET"),
                                             "cannot connect");
                                       DbDescMap& map = conn.GetDbDescMap();
                                       map.LoadAll();
                                       RecFileImport runner;
                                       runner.Attach(map, false);
                                       failures.runner = &runner;
                                       runner.SetProgressCallback(&failures, CountFailure);
                                       ours = bench::TimedInProcess([&] {
                                           if (import)
                                               runner.Open(data.csv, map, "STORE.INCOMING");
                                           else
                                               runner.Open(data.script, map, "");
                                       });
                                       if (!import && runner.GetStatus() != "COMMIT:SUCCESS:0")
                                           ++failures.count;
                                   },
                                   [&] { shell = ShellJob(data, shellCommand); }});
        if (failures.count != 0) {
            state.SkipWithError("statements of the script failed");
            return;
        }
        if (Rows(data.service.File(), "STORE." + table) != Rows(data.plain, table)) {
            state.SkipWithError("the runner and the shell left different rows");
            return;
        }
        state.SetIterationTime(ours);
        vsShell.Add(ours, shell);
        total += ours;
    }
    const auto n = static_cast<double>(state.iterations());
    const int count = import ? data.importRows : data.statements;
    state.counters["us_per_item"] = total / n / count * 1e6;
    vsShell.Report(state, "vs_sqlite");
}

void BM_RunnerScript(benchmark::State& state) {
    RunnerJob(state, false);
}

void BM_RunnerImport(benchmark::State& state) {
    RunnerJob(state, true);
}

BENCHMARK(BM_RunnerScript)
    ->UseManualTime()
    ->Iterations(bench::Pairs(3))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunnerImport)
    ->UseManualTime()
    ->Iterations(bench::Pairs(3))
    ->Unit(benchmark::kMillisecond);

}  // namespace
