// Pelvar's stamp repair over a generated service with many articles, beside
// plain SQLite programs doing the same repair by the same algorithm on a plain
// copy of the same data (pelvar_plain, PelvarPlain.cpp: the same keys,
// indexes, transactions and reads, WAL with synchronous NORMAL as the service
// keeps it). The data come from bench/pelvar/gen-data.sh (QOR_BENCH_ARTICLES
// articles, default 100 000, each with 3 log rows and 3 prices of 2 log
// rows); the service is built once, and each run starts from a fresh copy of
// it.
//
// Pelvar and the plain programs run as processes of their own; each pair runs,
// in rotating order (QOR_BENCH_PAIRS pairs, default 3): Pelvar, the lean plain
// program printing Pelvar's progress lines and, apart, printing nothing, and
// the earlier baseline (each log sorted in SQL, BEGIN and COMMIT prepared for
// every article) printing. Counters, each the median of the pairs' ratios of
// processor times with its range (_min, _max): "vs_lean" Pelvar over the lean
// program printing, "vs_lean_quiet" over it silent, "vs_plain" over the
// earlier baseline. Every pair checks that Pelvar printed the plain programs'
// lines byte for byte and that all left the same stamps.
//
// QOR_BENCH_WRAP runs every program under a tool, for instance
// "valgrind --tool=callgrind --callgrind-out-file=DIR/%p.out" with
// QOR_BENCH_PAIRS=1 for the instructions of each whole process.
//
// Measured so at 10 000 articles (callgrind over whole processes, one pair):
// Pelvar 1 660 M instructions, the lean program printing 1 020 M (1.63x),
// silent 984 M (1.69x), the earlier baseline 1 452 M (1.14x). The lean
// program splits each progress text once and writes the numbers between its
// runs with std::to_chars, as Pelvar's console does: its lines cost it 37 M
// (with fprintf, 135 M). Of the 640 M beyond the lean program
// printing (self instructions by where they run): the client core's list,
// sort and field calls and the frame 240 M against the lean program's own
// 34 M, the engine's other calls 141 M, sealing the pages the engine writes
// 80 M and checking each row read against its keys 31 M, SQLite 74 M (each
// row's key columns, read to check it), locking 70 M against 40 M,
// allocation 56 M against 30 M, memory copies and compares 29 M against 9 M,
// the console's progress lines 25 M against 2 M, the rest 10 M. SQLite counts
// its memory in Pelvar and the plain programs alike, as it does unless its
// host program says otherwise. Processor time over 21 pairs at a load of
// about 15 on 8 processors: 1.45x the lean program printing (1.01-1.95),
// 1.47x it silent (1.05-2.05), 1.20x the earlier baseline (0.88-1.83).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BenchService.h"
#include "Paired.h"
#include "Platform/CodePage.h"
#include "Platform/Process.h"
#include "TempDir.h"
#include "Utils/Pelvar/Pelvar.h"

namespace {

using bench::Check;
using bench::Db;
using bench::Stmt;

const std::string kSource = QOR_SOURCE_DIR;
const std::string kFixtures = kSource + "/tests/fixtures/";

// Pelvar's progress texts as UTF-8, the form its console shows them in, in
// the order the plain program takes them.
std::vector<std::string> LoadTexts() {
    std::vector<std::string> texts;
    for (uint32_t id : {19, 20, 21, 22, 23, 25, 26}) {
        std::string utf8;
        Check(platform::ConvertText(PelvarText(id), 1250, platform::kUtf8CodePage, utf8),
              "text conversion");
        texts.push_back(utf8);
    }
    return texts;
}

// The stamps of both logs, row by row, to compare the two results.
std::string Stamps(const std::string& file, const std::string& prefix) {
    Db db(file);
    std::string out;
    for (const std::string& sql :
         {"SELECT Ctl_Id, ct_id, \"Create\" FROM \"" + prefix + "cikklog\" ORDER BY Ctl_Id",
          "SELECT ctla_id, ct_id, rak_id, \"Create\" FROM \"" + prefix +
              "cikklogar\" ORDER BY ctla_id"}) {
        Stmt query(db, sql);
        out += query.AllRows();
    }
    return out;
}

// ---- The data, built once -------------------------------------------------------

struct Data {
    bench::Service service;
    std::string plainMaster;         // the same data as plain SQLite tables
    std::vector<std::string> texts;  // the progress texts as UTF-8
    int articles = 0;

    std::string Dir() const { return service.Dir(); }
};

Data& Shared() {
    static Data data;
    static const bool built = [] {
        const char* articles = std::getenv("QOR_BENCH_ARTICLES");
        data.articles = articles ? std::atoi(articles) : 100000;
        const std::string dir = data.Dir();
        bench::Run("sh '" + kSource + "/bench/pelvar/gen-data.sh' " +
                   std::to_string(data.articles) + " '" + dir + "/data'");
        // The application registry's service, so that Pelvar's environment check passes.
        const std::string appright = kFixtures + "appright/";
        const std::string pelvar = kFixtures + "pelvar/";
        data.service.Build(
            {appright + "service.fixture", appright + "appright.fixture",
             appright + "appright.rows", pelvar + "ciktorzs.fixture", dir + "/data/ciktorzs.rows",
             pelvar + "store.fixture", dir + "/data/store.rows"},
            "ADMIN", "TITOK");
        data.plainMaster = dir + "/plain-master.db";
        data.service.CopyTables(data.plainMaster,
                                {{"CIKTORZS", "cikktorzs"},
                                 {"CIKTORZS", "cikklog"},
                                 {"CIKTORZS", "cikkar"},
                                 {"CIKTORZS", "cikklogar"},
                                 {"STORE", "raktar"}},
                                "CREATE UNIQUE INDEX k1 ON cikktorzs(ct_id);"
                                "CREATE UNIQUE INDEX k2 ON cikklog(Ctl_Id);"
                                "CREATE INDEX k3 ON cikklog(ct_id);"
                                "CREATE INDEX k4 ON cikkar(ct_id);"
                                "CREATE UNIQUE INDEX k5 ON cikklogar(ctla_id);"
                                "CREATE INDEX k6 ON cikklogar(ct_id, rak_id);"
                                "CREATE UNIQUE INDEX k7 ON raktar(Rak_Id);");
        data.texts = LoadTexts();
        return true;
    }();
    (void)built;
    return data;
}

// A plain program (pelvar_plain, `variant`) on a fresh copy `work` of the
// plain data, printing into `output` when `print`; its count of repaired
// articles in `repaired`.
bench::ChildRun RunPlain(const Data& data, const std::string& variant, const std::string& work,
                         const std::string& output, bool print, std::string& repaired) {
    bench::FreshCopy(data.plainMaster, work);
    const std::string countFile = work + ".count";
    std::vector<std::string> args = {platform::ExecutableDir() + "/pelvar_plain", variant, work,
                                     countFile};
    if (print)
        args.insert(args.end(), data.texts.begin(), data.texts.end());
    bench::ChildRun run = bench::RunProgram(args, output);
    repaired = qortest::ReadFile(countFile);
    return run;
}

void BM_PelvarRepair(benchmark::State& state) {
    Data& data = Shared();
    const std::string dir = data.Dir();
    const std::string pelvar = platform::ExecutableDir() + "/Pelvar";
    const std::string pelvarOut = dir + "/pelvar.out", leanOut = dir + "/lean.out",
                      quietOut = dir + "/quiet.out", sortOut = dir + "/sql-sort.out";
    const std::string lean = dir + "/lean.db", quiet = dir + "/quiet.db",
                      sqlSort = dir + "/sql-sort.db";
    bench::PairedRatios vsLean, vsLeanQuiet, vsPlain;
    std::string repaired;
    int pair = 0;
    for (auto _ : state) {
        bench::ChildRun ours, printing, silent, sorted;
        std::string counts[3];
        bench::RunRotated(
            pair++,
            {[&] {
                 data.service.Reset();
                 ours = bench::RunProgram(
                     {pelvar, "-seBENCH", "-usrADMIN", "-pswTITOK", "-appDARNOK7"}, pelvarOut);
             },
             [&] { printing = RunPlain(data, "lean", lean, leanOut, true, counts[0]); },
             [&] { silent = RunPlain(data, "lean", quiet, quietOut, false, counts[1]); },
             [&] { sorted = RunPlain(data, "sql-sort", sqlSort, sortOut, true, counts[2]); }});
        const std::string out = qortest::ReadFile(pelvarOut);
        if (!ours.Succeeded() || !printing.Succeeded() || !silent.Succeeded() ||
            !sorted.Succeeded()) {
            state.SkipWithError(("a run failed: " + out + qortest::ReadFile(leanOut) +
                                 qortest::ReadFile(quietOut) + qortest::ReadFile(sortOut))
                                    .c_str());
            return;
        }
        const std::string lines = qortest::ReadFile(leanOut);
        if (out.find(lines) == std::string::npos || qortest::ReadFile(sortOut) != lines ||
            !qortest::ReadFile(quietOut).empty()) {
            state.SkipWithError("Pelvar printed other lines than the plain programs");
            return;
        }
        const std::string stamps = Stamps(lean, "");
        if (Stamps(data.service.File(), "CIKTORZS.") != stamps || Stamps(quiet, "") != stamps ||
            Stamps(sqlSort, "") != stamps || counts[1] != counts[0] || counts[2] != counts[0]) {
            state.SkipWithError("Pelvar and the plain programs left different stamps");
            return;
        }
        state.SetIterationTime(ours.seconds);
        vsLean.Add(ours.seconds, printing.seconds);
        vsLeanQuiet.Add(ours.seconds, silent.seconds);
        vsPlain.Add(ours.seconds, sorted.seconds);
        repaired = counts[0];
    }
    state.counters["articles"] = data.articles;
    state.counters["repaired"] = std::atoi(repaired.c_str());
    vsLean.Report(state, "vs_lean");
    vsLeanQuiet.Report(state, "vs_lean_quiet");
    vsPlain.Report(state, "vs_plain");
}

BENCHMARK(BM_PelvarRepair)
    ->UseManualTime()
    ->Iterations(bench::Pairs(3))
    ->Unit(benchmark::kMillisecond);

}  // namespace
