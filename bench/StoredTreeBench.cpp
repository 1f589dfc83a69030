// A master/detail tree of stored tables loaded and walked, beside a plain
// SQLite program reading the same rows with a join. The service holds
// QOR_BENCH_MASTERS masters (default 10 000) with 10 details each; it is
// built once. The stored tree is loaded with one list query per master row
// (the cascade) and, apart, with one any-of query for all master rows (the
// bulk loader), then walked combination by combination, reading a field of
// each table. The counter "vs_sqlite" of a run is its time divided by the
// plain program's time; "load_ms" and "walk_ms" split the time. Times are
// the process's processor time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "BenchService.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecStoreTab.h"

namespace {

const std::string kSource = QOR_SOURCE_DIR;
constexpr int kDetailsPerMaster = 10;
// Above the ids of the fixture's own rows, which come along.
constexpr int kFirstId = 101;

using bench::Check;
// Processor time of the process (the library and its engine run in it, so
// their work counts): steadier than the wall clock on a shared machine.
double Now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double Seconds(double start) {
    return Now() - start;
}

// What a walk read: the number of combinations and sums of their fields, so
// that both programs are seen to read the same rows.
struct Sums {
    int64_t rows = 0, masters = 0, details = 0, quantities = 0;
    bool operator==(const Sums&) const = default;
};

// The generated rows, in the fixture format.
void WriteRows(const std::string& file, int masters) {
    std::ofstream out(file);
    out << "database ORDERS\n";
    for (int m = kFirstId; m < kFirstId + masters; ++m) {
        out << "row MASTER ID=" << m << " NAME=M" << m << " AMOUNT=" << m % 100
            << " PRICE=" << m / 2 << ".5\n";
        for (int k = 0; k < kDetailsPerMaster; ++k)
            out << "row DETAIL DID=" << m * kDetailsPerMaster + k << " MASTER_ID=" << m << " KIND=k"
                << k << " QTY=" << k << "\n";
    }
    Check(out.good(), "cannot write " + file);
}

// The service and its plain copy, built once.
struct Data {
    Data();
    bench::Service service;
    std::string plainFile;
    int masters = 0;
};

Data::Data() {
    const char* count = std::getenv("QOR_BENCH_MASTERS");
    masters = count ? std::atoi(count) : 10000;
    const std::string rows = service.Dir() + "/tree.rows";
    WriteRows(rows, masters);
    service.Build({kSource + "/tests/fixtures/stored/orders.fixture", rows}, "ADMIN", "SECRET");
    plainFile = service.Dir() + "/plain.db";
    service.CopyTables(plainFile, {{"ORDERS", "MASTER"}, {"ORDERS", "DETAIL"}},
                       "CREATE UNIQUE INDEX k1 ON MASTER(ID);"
                       "CREATE INDEX k2 ON DETAIL(MASTER_ID);");
}

Data& Shared() {
    static Data data;
    return data;
}

// ---- The plain program: one join, every combination stepped --------------------

Sums plainSums;
double plainSeconds = 0;

Sums PlainWalk(const std::string& file) {
    bench::Db db(file);
    bench::Stmt join(db,
                     "SELECT m.ID, d.DID, d.QTY FROM MASTER m "
                     "LEFT JOIN DETAIL d ON d.MASTER_ID = m.ID ORDER BY m.rowid, d.rowid");
    Sums sums;
    while (sqlite3_step(*join) == SQLITE_ROW) {
        ++sums.rows;
        sums.masters += join.Int(0);
        sums.details += join.Int(1);
        sums.quantities += join.Int(2);
    }
    return sums;
}

void BM_PlainSqliteJoin(benchmark::State& state) {
    Data& data = Shared();
    double total = 0;
    for (auto _ : state) {
        const auto start = Now();
        plainSums = PlainWalk(data.plainFile);
        const double took = Seconds(start);
        state.SetIterationTime(took);
        total += took;
    }
    plainSeconds = total / static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(plainSums.rows);
}

// ---- The stored tree ------------------------------------------------------------------

Sums StoredWalk(RecStoreTab& master, RecStoreTab& detail) {
    master.SetGroupedTree(true);
    master.MoveRow(DbDesc::kFirst, RecStoreTab::kChildrenFirst);
    master.MoveRow(DbDesc::kBeforeFirst, RecStoreTab::kChildrenNone);
    RecFld& id = master.GetFld("ID");
    RecFld& did = detail.GetFld("DID");
    RecFld& qty = detail.GetFld("QTY");
    Sums sums;
    for (;;) {
        bool found = false;
        master.NextJoinedRow(-1, found);
        if (!found)
            return sums;
        ++sums.rows;
        sums.masters += id.GetLong();
        sums.details += did.GetLong();
        sums.quantities += qty.GetLong();
    }
}

void RunStored(benchmark::State& state, bool bulk) {
    Shared();
    QoConn conn;
    Check(conn.Connect("BENCH", "ADMIN", "SECRET"), "cannot connect");
    DbDescMap& map = conn.GetDbDescMap();
    map.LoadAll();
    DbDesc& db = map.GetDbDescRef("ORDERS");
    double total = 0, load = 0, walk = 0;
    Sums sums;
    for (auto _ : state) {
        const auto start = Now();
        RecStoreTab master(nullptr, db, "MASTER", "MASTER");
        RecStoreTab* detail = nullptr;
        if (bulk) {
            Check(master.FindList("", RecStoreTab::kChildrenNone), "no masters");
            detail = new RecStoreTab(&master, db, "DETAIL", "DETAIL");
            detail->AddLink("ID", "MASTER_ID", "MASTER_ID");
            detail->LoadChildRowsBulk();
        } else {
            detail = new RecStoreTab(&master, db, "DETAIL", "DETAIL");
            detail->AddLink("ID", "MASTER_ID", "MASTER_ID");
            Check(master.FindList("", RecStoreTab::kChildrenNone), "no masters");
        }
        const double loaded = Seconds(start);
        const auto walking = Now();
        sums = StoredWalk(master, *detail);
        const double walked = Seconds(walking);
        state.SetIterationTime(loaded + walked);
        total += loaded + walked;
        load += loaded;
        walk += walked;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(sums.rows);
    state.counters["load_ms"] = load / n * 1000;
    state.counters["walk_ms"] = walk / n * 1000;
    if (plainSeconds > 0) {
        if (!(sums == plainSums)) {
            state.SkipWithError("the stored tree and the join read different rows");
            return;
        }
        state.counters["vs_sqlite"] = total / n / plainSeconds;
    }
}

void BM_StoredTreeByParentRow(benchmark::State& state) {
    RunStored(state, false);
}

void BM_StoredTreeBulk(benchmark::State& state) {
    RunStored(state, true);
}

BENCHMARK(BM_PlainSqliteJoin)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoredTreeByParentRow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoredTreeBulk)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
