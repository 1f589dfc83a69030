// Kordan's vehicle-type upgrade of a generated catalogue with many vehicles,
// beside the sqlite3 shell running the same upgrade as plain SQL on a plain
// SQLite copy of the same data: the renumbering walk as one UPDATE and the
// batch's statements, in one transaction. The catalogue is the old one of the
// tests (tests/fixtures/kordan/old.rows) with QOR_BENCH_VEHICLES vehicles
// (default 100 000) of every old type and of ids outside the list; the service
// is built once and each run starts from a fresh copy of it. Both run as
// processes; "vs_sqlite" is Kordan's time divided by the shell's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchService.h"
#include "Platform/Process.h"
#include "Utils/Kordan/UpgradeSql.h"

namespace fs = std::filesystem;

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

// ---- The data, built once -------------------------------------------------------

struct Data {
    bench::Service service;
    std::string plainMaster;  // the same tables in plain SQLite
    std::string plainScript;  // the upgrade as plain SQL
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
        "CREATE TABLE sequencies(seq_name TEXT PRIMARY KEY, seq_id INTEGER, seq_step INTEGER);"
        "INSERT INTO sequencies VALUES ('" +
            std::string(kSequence) + "', 11, 1);");
    data->plainScript = dir + "/upgrade.sql";
    std::ofstream(data->plainScript)
        << "BEGIN;\n" + PlainRenumbering() + PlainBatch() + "COMMIT;\n";
    setenv("QORDB_HOME", (dir + "/home").c_str(), 1);
    setenv("QOR_REGISTRY", (dir + "/registry").c_str(), 1);
    return *data;
}

// What an upgrade left, the same for both: vehicles per type, the types, the
// usages and the default type.
std::string Outcome(const std::string& file, const std::string& prefix) {
    Db db(file);
    std::string out;
    for (const std::string& sql :
         {"SELECT jmf_id, count(*) FROM \"" + prefix + "gepjarmu\" GROUP BY jmf_id ORDER BY 1",
          "SELECT jmf_id, jmf_kod FROM \"" + prefix + "jarmfaj\" ORDER BY 1",
          "SELECT trans_id, jmf_id, hasz_id FROM \"" + prefix + "jarmuf_haszn\" ORDER BY 1",
          "SELECT ded_defcode FROM \"" + std::string(prefix == "" ? "" : "ALAP.") +
              "defaultdatas\" WHERE ded_id = 5"}) {
        Stmt query(db, sql);
        while (sqlite3_step(*query) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(*query); ++c) {
                const unsigned char* text = sqlite3_column_text(*query, c);
                out += text ? reinterpret_cast<const char*>(text) : "null";
                out += c + 1 < sqlite3_column_count(*query) ? "|" : "\n";
            }
        }
    }
    return out;
}

std::string plainOutcome;
double plainSeconds = 0;

// A command's time; throws unless it succeeds.
double Timed(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    Check(std::system(command.c_str()) == 0, "failed: " + command);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PlainSqliteUpgrade(benchmark::State& state) {
    Data& data = Shared();
    const std::string work = data.Dir() + "/plain.db";
    double total = 0;
    for (auto _ : state) {
        fs::copy_file(data.plainMaster, work, fs::copy_options::overwrite_existing);
        double took =
            Timed("sqlite3 -bail '" + work + "' < '" + data.plainScript + "' > /dev/null");
        state.SetIterationTime(took);
        total += took;
    }
    plainSeconds = total / static_cast<double>(state.iterations());
    plainOutcome = Outcome(work, "");
    state.counters["vehicles"] = data.vehicles;
}

void BM_KordanUpgrade(benchmark::State& state) {
    Data& data = Shared();
    const std::string kordan = platform::ExecutableDir() + "/Kordan";
    const std::string output = data.Dir() + "/kordan.out";
    double total = 0;
    for (auto _ : state) {
        data.service.Reset();
        double took =
            Timed("'" + kordan + "' -seBENCH -usrADMIN -pswTITOK -appDARNOK7 > '" + output + "'");
        state.SetIterationTime(took);
        total += took;
    }
    state.counters["vehicles"] = data.vehicles;
    const std::string outcome = Outcome(data.service.File(), "CAR.");
    if (!plainOutcome.empty() && outcome != plainOutcome) {
        state.SkipWithError("Kordan and the plain SQL left different catalogues");
        return;
    }
    if (plainSeconds > 0)
        state.counters["vs_sqlite"] =
            total / static_cast<double>(state.iterations()) / plainSeconds;
}

BENCHMARK(BM_PlainSqliteUpgrade)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KordanUpgrade)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
