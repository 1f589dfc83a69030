// Kordan's vehicle-type upgrade of a generated catalogue with many vehicles,
// beside plain SQLite versions of the same upgrade on a plain copy of the same
// data (the same keys and indexes, WAL with synchronous NORMAL as the service
// keeps it, the whole upgrade in one transaction):
//   - plain programs doing Kordan's own algorithm (kordan_plain,
//     KordanPlain.cpp): the check of type 14 before and under the
//     transaction, the vehicles fetched as one list, each vehicle whose type
//     changes written back, then the batch's statements one by one, Kordan's
//     message line printed for each. The lean one holds each vehicle's row
//     number and type and nothing else and writes it back by the row number;
//     the earlier baseline holds its key, plate and type and finds it again by
//     its key;
//   - the sqlite3 shell running the upgrade as set-based SQL: the renumbering
//     walk as one UPDATE, then the batch.
// The catalogue is the old one of the tests (tests/fixtures/kordan/old.rows)
// with QOR_BENCH_VEHICLES vehicles (default 100 000) of every old type and of
// ids outside the list; the service is built once and each run starts from a
// fresh copy of it. All run as processes, in rotating order, pair by pair
// (QOR_BENCH_PAIRS pairs, default 3). Counters, each the median of the pairs'
// ratios of processor times with its range (_min, _max): "vs_lean" Kordan
// over the lean walk, "vs_walk" over the walk by key, "vs_sql" over the
// shell; "peak_MB" is Kordan's peak resident memory, "lean_peak_MB" the lean
// walk's, in MiB (the largest of the pairs). Every pair checks that Kordan
// printed the walks' lines byte for byte and that all left the same vehicles,
// types, usages and default. QOR_BENCH_WRAP runs every program under a tool
// (Paired.h).
//
// Where the time goes, measured at 100 000 vehicles (84 208 written back):
//   - instructions, callgrind over whole processes: Kordan 1 493 M, the lean
//     walk 1 221 M (1.22x), the walk by key 1 478 M (1.01x), the shell 997 M
//     (1.50x). Kordan's write-backs take 1 251 M, about 14 900 each, 1 229 M
//     of it in the library's call (the lean walk's 1 108 M, about 13 200
//     each); its list query 161 M, of which the engine's checking each row
//     against its keys 38 M and remembering it as handed out 16 M. By where
//     they run: SQLite 1 138 M (the lean walk's 1 068 M), the C library
//     135 M (138 M), the engine's own code 146 M (the pages' checksums and
//     the log's running sum 16 M), the client and the program 62 M.
//     Holding the session's lock (and looking once whether another account
//     is replacing the lock file) cost about 2 000 instructions; a writer
//     that nobody waits for looks for no waiting session before it begins.
//     SQLite counts its memory, as it does unless its host program says
//     otherwise, in Kordan and the walks alike: that costs Kordan about 81 M
//     and the lean walk 99 M (1.26x without it);
//   - system calls, strace -c: 117 fcntl (lock) calls against the lean
//     walk's 34 (3 of Kordan's on the session's lock file: its read lock,
//     the look for a replacement under way and the last holder's write lock),
//     4 511 reads and 4 425 writes of pages against 2 837 and 3 118, 4 syncs
//     each; system time is about a seventh of either's processor time
//     (/usr/bin/time at 1 000 000 vehicles);
//   - caches, callgrind --cache-sim=yes: 49.1 M first-level instruction
//     misses against the lean walk's 21.2 M, 32.7 M of Kordan's in SQLite's
//     own code against 19.7 M (the engine's and the client's code between
//     SQLite's calls push SQLite's out of the cache); data read misses 4.0 M
//     against 3.0 M. Here goes Kordan's processor time beyond its
//     instructions: its processor time is 1.46x the lean walk's
//     (0.99-2.19 over 21 pairs; 1.36x, 0.92-2.12 over 15 pairs at 1 000 000
//     vehicles), at a load of 2 to 5 on 8 processors.
// Peak resident memory at 1 000 000 vehicles: Kordan 52.3 MiB, the lean walk
// 22.8 MiB (2.3x); at 1 000 vehicles 8.5 and 4.9 MiB. Per vehicle that is 46
// bytes for Kordan, 18.7 for the lean walk (its 16 and SQLite's page cache
// filling). Kordan peaks while the list is handed over, with each vehicle
// three times: the engine's block of the records' images (18 bytes), the
// client's copy of it (18 bytes) and what the engine remembers of the rows
// it handed out (9 bytes: the record number, the unique key and a byte of a
// hash of the type's key column). The block is freed once copied: the walk
// runs with 27 bytes a vehicle (massif).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchService.h"
#include "Paired.h"
#include "Platform/Process.h"
#include "TempDir.h"
#include "Utils/Kordan/UpgradeSql.h"

namespace {

using bench::Check;
using bench::Db;
using bench::Stmt;

const std::string kSource = QOR_SOURCE_DIR;
const char* const kSequence = "CAR_JARMUF_HASZN_NEXTID";
// The vehicles of the generated catalogue, after the 12 of old.rows: their
// type ids run through -1 ... 17, every old id and three ids kept.
void WriteVehicles(const std::string& file, int vehicles) {
    std::ofstream out(file);
    out << "database CAR\n";
    char line[96];
    for (int id = 13; id <= vehicles; ++id) {
        std::snprintf(line, sizeof line, "row GEPJARMU GJ_ID=%d RENDSZAM=V%07d JMF_ID=%d\n", id, id,
                      id % 19 - 1);
        out << line;
    }
}

// The batch as plain SQL, one of its statements per line: the tables without
// their database's name, the sequence's next value read from and advanced in
// a table of its own (the advance on its insert's line), the one-byte flags
// as blobs.
std::string PlainBatch() {
    const std::string nextval = "Car_JarmuF_Haszn_NextID.nextval";
    const std::string next =
        std::string("(SELECT seq_id FROM sequencies WHERE seq_name = '") + kSequence + "')";
    const std::string advance = std::string("UPDATE sequencies SET seq_id = seq_id + seq_step ") +
                                "WHERE seq_name = '" + kSequence + "';\n";
    std::string out;
    std::istringstream batch(UpgradeSql());
    std::string statement;
    while (std::getline(batch, statement, ';')) {
        for (const char* database : {"Car.", "Alap."})
            for (size_t at; (at = statement.find(database)) != std::string::npos;)
                statement.erase(at, std::string(database).size());
        for (const auto& [flag, blob] : {std::pair{"0x01", "X'01'"}, std::pair{"0x00", "X'00'"}})
            for (size_t at; (at = statement.find(flag)) != std::string::npos;)
                statement.replace(at, 4, blob);
        const size_t at = statement.find(nextval);
        if (at != std::string::npos)
            statement.replace(at, nextval.size(), next);
        out += statement + ";";
        out += at != std::string::npos ? " " + advance : "\n";
    }
    return out;
}

// The renumbering walk as one UPDATE: each vehicle once, from its old id.
std::string PlainRenumbering() {
    std::string cases, ids;
    for (const auto& [old, renumbered] : VehicleTypeRenumbering()) {
        if (old == renumbered)
            continue;
        cases += " WHEN " + std::to_string(old) + " THEN " + std::to_string(renumbered);
        ids += (ids.empty() ? "" : ", ") + std::to_string(old);
    }
    return "UPDATE gepjarmu SET jmf_id = CASE jmf_id" + cases + " END WHERE jmf_id IN (" + ids +
           ");\n";
}

// The renumbering as kordan_plain takes it: "old:new" pairs.
std::string RenumberingPairs() {
    std::string pairs;
    for (const auto& [old, renumbered] : VehicleTypeRenumbering())
        pairs += std::to_string(old) + ":" + std::to_string(renumbered) + " ";
    return pairs;
}

// ---- The data, built once -------------------------------------------------------

struct Data {
    bench::Service service;
    std::string plainMaster;  // the same tables in plain SQLite
    std::string batch;        // the batch as plain SQL
    std::string batchFile;    // the same in a file, for the plain programs
    std::string plainScript;  // the set-based upgrade as plain SQL
    int vehicles = 0;

    std::string Dir() const { return service.Dir(); }
};

Data& Shared() {
    static std::unique_ptr<Data> data;
    if (data)
        return *data;
    data = std::make_unique<Data>();
    const char* count = std::getenv("QOR_BENCH_VEHICLES");
    data->vehicles = count ? std::atoi(count) : 100000;
    const std::string dir = data->Dir();
    const std::string appright = kSource + "/tests/fixtures/appright/";
    const std::string kordan = kSource + "/tests/fixtures/kordan/";
    WriteVehicles(dir + "/vehicles.rows", data->vehicles);
    data->service.Build({appright + "service.fixture", appright + "appright.fixture",
                         appright + "appright.rows", kordan + "car.fixture",
                         kordan + "alap.fixture", kordan + "old.rows", dir + "/vehicles.rows"},
                        "ADMIN", "TITOK");

    // The plain copy, with the keys the service keeps and the sequence.
    data->plainMaster = dir + "/plain-master.db";
    data->service.CopyTables(
        data->plainMaster,
        {{"CAR", "gepjarmu"},
         {"CAR", "jarmfaj"},
         {"CAR", "jarmuf_haszn"},
         {"ALAP", "defaultdatas"}},
        "CREATE UNIQUE INDEX k1 ON gepjarmu(gj_id); CREATE INDEX k2 ON gepjarmu(jmf_id);"
        "CREATE UNIQUE INDEX k3 ON jarmfaj(jmf_id);"
        "CREATE UNIQUE INDEX k4 ON jarmuf_haszn(trans_id); CREATE INDEX k5 ON "
        "jarmuf_haszn(jmf_id);"
        "CREATE UNIQUE INDEX k6 ON defaultdatas(ded_id);"
        "CREATE TABLE sequencies(seq_name TEXT, seq_id INTEGER, seq_step INTEGER);"
        "CREATE UNIQUE INDEX k7 ON sequencies(seq_name);"
        "INSERT INTO sequencies VALUES ('" +
            std::string(kSequence) + "', 11, 1);");
    data->batch = PlainBatch();
    data->batchFile = dir + "/batch.sql";
    std::ofstream(data->batchFile) << data->batch;
    data->plainScript = dir + "/upgrade.sql";
    std::ofstream(data->plainScript)
        << "BEGIN IMMEDIATE;\n" + PlainRenumbering() + data->batch + "COMMIT;\n";
    setenv("QORDB_HOME", (dir + "/home").c_str(), 1);
    setenv("QOR_REGISTRY", (dir + "/registry").c_str(), 1);
    return *data;
}

// What an upgrade left, the same for all: each vehicle's type, the types,
// the usages and the default type.
std::string Outcome(const std::string& file, const std::string& prefix) {
    Db db(file);
    std::string out;
    for (const std::string& sql :
         {"SELECT gj_id, jmf_id FROM \"" + prefix + "gepjarmu\" ORDER BY gj_id",
          "SELECT jmf_id, jmf_nev, jmf_kod FROM \"" + prefix + "jarmfaj\" ORDER BY 1",
          "SELECT trans_id, jmf_id, hasz_id FROM \"" + prefix + "jarmuf_haszn\" ORDER BY 1",
          "SELECT ded_defcode FROM \"" + std::string(prefix == "" ? "" : "ALAP.") +
              "defaultdatas\" WHERE ded_id = 5"}) {
        Stmt query(db, sql);
        out += query.AllRows();
    }
    return out;
}

void BM_KordanUpgrade(benchmark::State& state) {
    Data& data = Shared();
    const std::string dir = data.Dir();
    const std::string kordan = platform::ExecutableDir() + "/Kordan";
    const std::string plain = platform::ExecutableDir() + "/kordan_plain";
    const std::string lean = dir + "/lean.db", byKey = dir + "/by-key.db",
                      shell = dir + "/shell.db";
    const std::string renumbering = RenumberingPairs();
    // Preloaded into Kordan and the lean walk, it writes the peak into a file.
    const std::string probe = platform::ExecutableDir() + "/../lib/libqorpeakprobe.so";
    const std::string peakFile = dir + "/kordan.peak", leanPeakFile = dir + "/lean.peak";
    double peak = 0, leanPeak = 0;
    bench::PairedRatios vsLean, vsWalk, vsSql;
    int pair = 0;
    for (auto _ : state) {
        bench::ChildRun ours, leanRun, byKeyRun, sql;
        auto walk = [&](const std::string& variant, const std::string& file,
                        const std::vector<std::pair<std::string, std::string>>& env = {}) {
            bench::FreshCopy(data.plainMaster, file);
            return bench::RunProgram({plain, variant, file, data.batchFile, renumbering},
                                     file + ".out", env);
        };
        bench::RunRotated(
            pair++,
            {[&] {
                 data.service.Reset();
                 ours = bench::RunProgram(
                     {kordan, "-seBENCH", "-usrADMIN", "-pswTITOK", "-appDARNOK7"},
                     dir + "/kordan.out", {{"LD_PRELOAD", probe}, {"QOR_PEAK_FILE", peakFile}});
             },
             [&] {
                 leanRun = walk("row-number", lean,
                                {{"LD_PRELOAD", probe}, {"QOR_PEAK_FILE", leanPeakFile}});
             },
             [&] { byKeyRun = walk("by-key", byKey); },
             [&] {
                 bench::FreshCopy(data.plainMaster, shell);
                 sql = bench::RunProgram({"sqlite3", "-bail", "-cmd", "PRAGMA synchronous=NORMAL",
                                          shell, ".read " + data.plainScript},
                                         dir + "/shell.out");
             }});
        const std::string out = qortest::ReadFile(dir + "/kordan.out");
        if (!ours.Succeeded() || !leanRun.Succeeded() || !byKeyRun.Succeeded() ||
            !sql.Succeeded()) {
            state.SkipWithError(("a run failed: " + out + qortest::ReadFile(lean + ".out") +
                                 qortest::ReadFile(byKey + ".out") +
                                 qortest::ReadFile(dir + "/shell.out"))
                                    .c_str());
            return;
        }
        const std::string lines = qortest::ReadFile(lean + ".out");
        if (lines.empty() || out.find(lines) == std::string::npos ||
            qortest::ReadFile(byKey + ".out") != lines) {
            state.SkipWithError("Kordan printed other lines than the plain walks");
            return;
        }
        const std::string outcome = Outcome(data.service.File(), "CAR.");
        if (Outcome(lean, "") != outcome || Outcome(byKey, "") != outcome ||
            Outcome(shell, "") != outcome) {
            state.SkipWithError("Kordan and the plain upgrades left different catalogues");
            return;
        }
        peak = std::max(peak, bench::PeakMB(peakFile));
        leanPeak = std::max(leanPeak, bench::PeakMB(leanPeakFile));
        state.SetIterationTime(ours.seconds);
        vsLean.Add(ours.seconds, leanRun.seconds);
        vsWalk.Add(ours.seconds, byKeyRun.seconds);
        vsSql.Add(ours.seconds, sql.seconds);
    }
    state.counters["vehicles"] = data.vehicles;
    state.counters["peak_MB"] = peak;
    state.counters["lean_peak_MB"] = leanPeak;
    vsLean.Report(state, "vs_lean");
    vsWalk.Report(state, "vs_walk");
    vsSql.Report(state, "vs_sql");
}

BENCHMARK(BM_KordanUpgrade)
    ->UseManualTime()
    ->Iterations(bench::Pairs(3))
    ->Unit(benchmark::kMillisecond);

}  // namespace
