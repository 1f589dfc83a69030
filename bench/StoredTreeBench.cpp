// A master/detail tree of stored tables loaded and walked, beside plain
// SQLite programs reading the same rows from a plain copy with the same keys
// and indexes. The service holds QOR_BENCH_MASTERS masters (default 10 000)
// with 10 details each; it is built once. The stored tree is loaded with one
// list query per master row (the cascade) and, apart, with one any-of query
// for all master rows (the bulk loader), then walked combination by
// combination, reading a field of each table. Beside it:
//   - the lean plain program doing the stored tree's own algorithm (all
//     masters fetched, then the details of each master fetched by its key,
//     every row kept in memory, then walked) with the same reads as the
//     service gives the tree: each list query a read of its own, ended at
//     once, for the cascade; the masters one read and all details one more
//     for the bulk loader's any-of query;
//   - the earlier baseline: the same program with the master query's read
//     left open over every detail query (one read for the run);
//   - a plain join over the same rows.
// All run in rotating order, pair by pair. Counters, each the median of the
// pairs' ratios of processor times with its range (_min, _max): "vs_lean"
// the stored tree over the lean program, "vs_plain" over the earlier
// baseline, "vs_join" over the join; "load_ms" and "walk_ms" split the
// stored tree's time. The sides are functions of their own (LoadAndWalk,
// PlainPerMaster, PlainJoin), so callgrind's inclusive counts tell them apart.
//
// Measured at 10 000 masters (callgrind inclusive counts, one pair; processor
// times over 21 pairs at a load of about 5 on 8 processors):
//   - the cascade: 590 M instructions against the lean program's 301 M
//     (1.96x) and the one-read program's 285 M (2.07x); processor time 1.43x
//     the lean program's (1.24-1.76), 4.13x the one-read program's
//     (3.02-5.25). The lean program takes 2.9 times the one-read program's
//     time for 1.05 times its instructions: what a read per list query costs
//     is its begin and end, not instructions;
//   - the bulk loader: 865 M against the lean program's 280 M (3.09x);
//     processor time 2.21x (2.03-2.83).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchService.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecStoreTab.h"
#include "Paired.h"

namespace {

const std::string kSource = QOR_SOURCE_DIR;
constexpr int kDetailsPerMaster = 10;
// Above the ids of the fixture's own rows, which come along.
constexpr int kFirstId = 101;

using bench::Check;
// Processor time of the process (the library and its engine run in it, so
// their work counts).
double Now() {
    return bench::ProcessSeconds();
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
                       "CREATE INDEX k2 ON MASTER(NAME); CREATE INDEX k3 ON MASTER(AMOUNT);"
                       "CREATE UNIQUE INDEX k4 ON DETAIL(DID);"
                       "CREATE INDEX k5 ON DETAIL(MASTER_ID);"
                       "CREATE INDEX k6 ON DETAIL(MASTER_ID, KIND);");
}

Data& Shared() {
    static Data data;
    return data;
}

// ---- The plain programs -----------------------------------------------------------

// One join, every combination stepped.
[[gnu::noinline]] Sums PlainJoin(const std::string& file) {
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

// How a plain program's queries read the database.
enum class Reads {
    // Every query a read of its own, ended at once, as the service reads a
    // list query outside a transaction: the cascade's one query per master.
    kPerQuery,
    // The masters one read, the details of all masters one more: the bulk
    // loader's any-of query, which the service answers under one read.
    kDetailsInOne,
    // The earlier baseline: the master query's read stays open over every
    // detail query, one read for the run.
    kOneOpen,
};

// The stored tree's algorithm: the masters fetched, the details of each
// master fetched by its key, every row kept; then the combinations walked.
// One function per way of reading, so that profiles tell them apart.
template <Reads reads>
[[gnu::noinline]] Sums PlainPerMaster(const std::string& file) {
    struct Master {
        int64_t id, amount;
        std::string name;
        double price;
    };
    struct Detail {
        int64_t did, master, qty;
        std::string kind;
    };
    bench::Db db(file);
    bench::Stmt masters(db, "SELECT ID, NAME, AMOUNT, PRICE FROM MASTER ORDER BY rowid");
    bench::Stmt details(db,
                        "SELECT DID, MASTER_ID, KIND, QTY FROM DETAIL WHERE MASTER_ID = ? "
                        "ORDER BY MASTER_ID, rowid");
    auto text = [](sqlite3_stmt* s, int c) {
        const unsigned char* t = sqlite3_column_text(s, c);
        return std::string(t ? reinterpret_cast<const char*>(t) : "");
    };
    std::vector<Master> tree;
    std::vector<std::vector<Detail>> children;
    auto loadDetails = [&](const Master& master) {
        std::vector<Detail>& rows = children.emplace_back();
        sqlite3_bind_int64(*details, 1, master.id);
        while (sqlite3_step(*details) == SQLITE_ROW)
            rows.push_back({details.Int(0), details.Int(1), details.Int(3), text(*details, 2)});
        sqlite3_reset(*details);
    };
    auto loadMaster = [&] {
        tree.push_back({masters.Int(0), masters.Int(2), text(*masters, 1), masters.Real(3)});
    };
    if constexpr (reads == Reads::kOneOpen) {
        while (sqlite3_step(*masters) == SQLITE_ROW) {
            loadMaster();
            loadDetails(tree.back());
        }
    } else {
        while (sqlite3_step(*masters) == SQLITE_ROW)
            loadMaster();
        std::optional<bench::Stmt> begin, commit;
        if constexpr (reads == Reads::kDetailsInOne) {
            begin.emplace(db, "BEGIN");
            commit.emplace(db, "COMMIT");
            begin->Run();
        }
        for (const Master& master : tree)
            loadDetails(master);
        if (commit)
            commit->Run();
    }
    Sums sums;
    for (size_t m = 0; m < tree.size(); ++m) {
        if (children[m].empty()) {
            ++sums.rows;
            sums.masters += tree[m].id;
        }
        for (const Detail& d : children[m]) {
            ++sums.rows;
            sums.masters += tree[m].id;
            sums.details += d.did;
            sums.quantities += d.qty;
        }
    }
    return sums;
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

// The stored tree loaded and walked: its sums, and the processor seconds
// of loading and of walking.
[[gnu::noinline]] Sums LoadAndWalk(DbDesc& db, bool bulk, double& load, double& walk) {
    const auto start = Now();
    RecStoreTab master(nullptr, db, "MASTER", "MASTER");
    std::unique_ptr<RecStoreTab> detail;
    if (bulk) {
        Check(master.FindList("", RecStoreTab::kChildrenNone), "no masters");
        detail = std::make_unique<RecStoreTab>(&master, db, "DETAIL", "DETAIL");
        detail->AddLink("ID", "MASTER_ID", "MASTER_ID");
        detail->LoadChildRowsBulk();
    } else {
        detail = std::make_unique<RecStoreTab>(&master, db, "DETAIL", "DETAIL");
        detail->AddLink("ID", "MASTER_ID", "MASTER_ID");
        Check(master.FindList("", RecStoreTab::kChildrenNone), "no masters");
    }
    load = Seconds(start);
    const auto walking = Now();
    const Sums sums = StoredWalk(master, *detail);
    walk = Seconds(walking);
    return sums;
}

void RunStored(benchmark::State& state, bool bulk) {
    Data& data = Shared();
    QoConn conn;
    Check(conn.Connect("BENCH", "ADMIN", "SECRET"), "cannot connect");
    DbDescMap& map = conn.GetDbDescMap();
    map.LoadAll();
    DbDesc& db = map.GetDbDescRef("ORDERS");
    bench::PairedRatios vsLean, vsPlain, vsJoin;
    double load = 0, walk = 0;
    Sums sums;
    int pair = 0;
    for (auto _ : state) {
        double ours = 0, lean = 0, perMaster = 0, joined = 0, loaded = 0, walked = 0;
        Sums leanSums, plain, join;
        bench::RunRotated(
            pair++, {[&] {
                         const auto start = Now();
                         sums = LoadAndWalk(db, bulk, loaded, walked);
                         ours = Seconds(start);
                     },
                     [&] {
                         const auto start = Now();
                         leanSums = bulk ? PlainPerMaster<Reads::kDetailsInOne>(data.plainFile)
                                         : PlainPerMaster<Reads::kPerQuery>(data.plainFile);
                         lean = Seconds(start);
                     },
                     [&] {
                         const auto start = Now();
                         plain = PlainPerMaster<Reads::kOneOpen>(data.plainFile);
                         perMaster = Seconds(start);
                     },
                     [&] {
                         const auto start = Now();
                         join = PlainJoin(data.plainFile);
                         joined = Seconds(start);
                     }});
        if (!(sums == leanSums) || !(sums == plain) || !(sums == join)) {
            state.SkipWithError("the stored tree and the plain programs read different rows");
            return;
        }
        state.SetIterationTime(ours);
        vsLean.Add(ours, lean);
        vsPlain.Add(ours, perMaster);
        vsJoin.Add(ours, joined);
        load += loaded;
        walk += walked;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(sums.rows);
    state.counters["load_ms"] = load / n * 1000;
    state.counters["walk_ms"] = walk / n * 1000;
    vsLean.Report(state, "vs_lean");
    vsPlain.Report(state, "vs_plain");
    vsJoin.Report(state, "vs_join");
}

void BM_StoredTreeByParentRow(benchmark::State& state) {
    RunStored(state, false);
}

void BM_StoredTreeBulk(benchmark::State& state) {
    RunStored(state, true);
}

BENCHMARK(BM_StoredTreeByParentRow)
    ->UseManualTime()
    ->Iterations(bench::Pairs(5))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoredTreeBulk)
    ->UseManualTime()
    ->Iterations(bench::Pairs(5))
    ->Unit(benchmark::kMillisecond);

}  // namespace
