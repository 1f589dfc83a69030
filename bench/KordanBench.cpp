// Kordan's vehicle-type upgrade of a generated catalogue with many vehicles,
// beside two plain SQLite versions of the same upgrade on a plain copy of the
// same data (the same keys and indexes, WAL with synchronous NORMAL as the
// service keeps it, the whole upgrade in one transaction):
//   - a plain program doing Kordan's own algorithm: the vehicles fetched as
//     one list, each vehicle whose type changes written back by its unique
//     key, then the batch's statements one by one, a line printed for each;
//   - the sqlite3 shell running the upgrade as set-based SQL: the renumbering
//     walk as one UPDATE, then the batch.
// The catalogue is the old one of the tests (tests/fixtures/kordan/old.rows)
// with QOR_BENCH_VEHICLES vehicles (default 100 000) of every old type and of
// ids outside the list; the service is built once and each run starts from a
// fresh copy of it. All three run as processes, in rotating order, pair by
// pair (QOR_BENCH_PAIRS pairs, default 3). Counters: "vs_walk" is Kordan's
// processor time over the plain program's, "vs_sql" over the shell's, each
// the median of the pairs with its range (_min, _max). Every pair checks that
// the three left the same vehicles, types, usages and default.
#include <benchmark/benchmark.h>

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

// The batch as plain SQL: the tables without their database's name, the
// sequence's next value read from and advanced in a table of its own, the
// one-byte flags as blobs.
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
        out += statement + ";\n";
        if (at != std::string::npos)
            out += advance;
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

// ---- The plain program: Kordan's algorithm ---------------------------------------

// The upgrade by Kordan's walk: every vehicle fetched, each whose type
// changes written back by its key, then the batch statement by statement,
// one line printed for each; all in one transaction.
void PlainWalk(const std::string& file, const std::string& batch, FILE* out) {
    Db db(file);
    db.Exec("PRAGMA synchronous=NORMAL");
    db.Exec("BEGIN IMMEDIATE");
    struct Vehicle {
        sqlite3_int64 id;
        std::string plate;
        sqlite3_int64 type;
    };
    std::vector<Vehicle> vehicles;
    {
        Stmt all(db, "SELECT gj_id, rendszam, jmf_id FROM gepjarmu ORDER BY rowid");
        while (sqlite3_step(*all) == SQLITE_ROW) {
            const unsigned char* plate = sqlite3_column_text(*all, 1);
            vehicles.push_back(
                {all.Int(0), plate ? reinterpret_cast<const char*>(plate) : "", all.Int(2)});
        }
    }
    Stmt update(db, "UPDATE gepjarmu SET jmf_id = ? WHERE gj_id = ?");
    for (const Vehicle& v : vehicles) {
        const int32_t renumbered = RenumberedVehicleType(static_cast<int32_t>(v.type));
        if (renumbered == v.type)
            continue;
        sqlite3_reset(*update);
        sqlite3_bind_int(*update, 1, renumbered);
        sqlite3_bind_int64(*update, 2, v.id);
        Check(sqlite3_step(*update) == SQLITE_DONE, sqlite3_errmsg(db.Handle()));
    }
    for (const char* sql = batch.c_str(); *sql;) {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        Check(sqlite3_prepare_v2(db.Handle(), sql, -1, &statement, &tail) == SQLITE_OK,
              sqlite3_errmsg(db.Handle()));
        sql = tail;
        if (!statement)
            continue;
        const int rc = sqlite3_step(statement);
        sqlite3_finalize(statement);
        Check(rc == SQLITE_DONE, sqlite3_errmsg(db.Handle()));
        std::fprintf(out, "%d row(s) processed.\n", sqlite3_changes(db.Handle()));
    }
    db.Exec("COMMIT");
}

// ---- The data, built once -------------------------------------------------------

struct Data {
    bench::Service service;
    std::string plainMaster;  // the same tables in plain SQLite
    std::string batch;        // the batch as plain SQL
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
    const std::string walked = dir + "/walk.db", shell = dir + "/shell.db";
    bench::PairedRatios vsWalk, vsSql;
    int pair = 0;
    for (auto _ : state) {
        bench::ChildRun ours, walk, sql;
        bench::RunRotated(pair++,
                          {[&] {
                               data.service.Reset();
                               ours = bench::RunProgram(
                                   {kordan, "-seBENCH", "-usrADMIN", "-pswTITOK", "-appDARNOK7"},
                                   dir + "/kordan.out");
                           },
                           [&] {
                               bench::FreshCopy(data.plainMaster, walked);
                               walk = bench::RunForked([&] {
                                   FILE* out = std::fopen((dir + "/walk.out").c_str(), "wb");
                                   Check(out != nullptr, "cannot write the walk's output");
                                   PlainWalk(walked, data.batch, out);
                                   std::fclose(out);
                                   return std::string();
                               });
                           },
                           [&] {
                               bench::FreshCopy(data.plainMaster, shell);
                               sql = bench::RunProgram(
                                   {"sqlite3", "-bail", "-cmd", "PRAGMA synchronous=NORMAL", shell,
                                    ".read " + data.plainScript},
                                   dir + "/shell.out");
                           }});
        if (!ours.Succeeded() || !walk.Succeeded() || !sql.Succeeded()) {
            state.SkipWithError(("a run failed: " + qortest::ReadFile(dir + "/kordan.out") +
                                 walk.result + qortest::ReadFile(dir + "/shell.out"))
                                    .c_str());
            return;
        }
        const std::string outcome = Outcome(data.service.File(), "CAR.");
        if (Outcome(walked, "") != outcome || Outcome(shell, "") != outcome) {
            state.SkipWithError("Kordan and the plain upgrades left different catalogues");
            return;
        }
        state.SetIterationTime(ours.seconds);
        vsWalk.Add(ours.seconds, walk.seconds);
        vsSql.Add(ours.seconds, sql.seconds);
    }
    state.counters["vehicles"] = data.vehicles;
    vsWalk.Report(state, "vs_walk");
    vsSql.Report(state, "vs_sql");
}

BENCHMARK(BM_KordanUpgrade)
    ->UseManualTime()
    ->Iterations(bench::Pairs(3))
    ->Unit(benchmark::kMillisecond);

}  // namespace
