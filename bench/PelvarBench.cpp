// Pelvar's stamp repair over a generated service with many articles, beside a
// plain SQLite program that does the same repair on the same data. The data
// come from bench/pelvar/gen-data.sh (QOR_BENCH_ARTICLES articles, default
// 100 000, each with 3 log rows and 3 prices of 2 log rows); the service is
// built once, and each run starts from a fresh copy of it. The counter
// "vs_sqlite" of the Pelvar run is its time divided by the plain program's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BenchService.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "Utils/Pelvar/ArticleLogRepair.h"

namespace fs = std::filesystem;

namespace {

using bench::Check;
using bench::Db;
using bench::Stmt;

const std::string kSource = QOR_SOURCE_DIR;
const std::string kFixtures = kSource + "/tests/fixtures/pelvar";

// ---- The plain SQLite program -------------------------------------------------

// One log's rows (id, stamp) in stamp order, ties in the order stored.
std::vector<std::pair<sqlite3_int64, double>> LogRows(Stmt& query) {
    std::vector<std::pair<sqlite3_int64, double>> rows;
    while (sqlite3_step(*query) == SQLITE_ROW)
        rows.emplace_back(query.Int(0), query.Real(1));
    return rows;
}

// The shift of one log: true when it rewrote the rows.
bool Shift(Db& db, Stmt& query, Stmt& update, double ownerCreate, double lastChange, bool& began) {
    auto rows = LogRows(query);
    if (rows.empty() || rows.back().second != lastChange)
        return false;
    double previous = ownerCreate;
    for (const auto& [id, stamp] : rows) {
        if (!began) {
            db.Exec("BEGIN IMMEDIATE");
            began = true;
        }
        sqlite3_reset(*update);
        sqlite3_bind_double(*update, 1, previous);
        sqlite3_bind_int64(*update, 2, id);
        Check(sqlite3_step(*update) == SQLITE_DONE, sqlite3_errmsg(db.Handle()));
        previous = stamp;
    }
    return true;
}

// The same repair as Pelvar's: article by article in id order, one
// transaction per changed article. The number of repaired articles.
int PlainRepair(const std::string& file) {
    Db db(file);
    // The durability the service keeps: a commit per article costs what it costs there.
    db.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
    std::set<sqlite3_int64> stores;
    {
        Stmt all(db, "SELECT Rak_Id FROM raktar");
        while (sqlite3_step(*all) == SQLITE_ROW)
            stores.insert(all.Int(0));
    }
    Stmt articles(db, "SELECT ct_id, \"Create\", LastMDT FROM cikktorzs ORDER BY ct_id");
    Stmt log(db,
             "SELECT Ctl_Id, \"Create\" FROM cikklog WHERE ct_id = ? ORDER BY \"Create\", rowid");
    Stmt prices(db,
                "SELECT Rak_Id, \"Create\", LastMDT FROM cikkar WHERE ct_id = ? ORDER BY rowid");
    Stmt priceLog(db,
                  "SELECT ctla_id, \"Create\" FROM cikklogar WHERE ct_id = ? AND rak_id = ? "
                  "ORDER BY \"Create\", rowid");
    Stmt updateLog(db, "UPDATE cikklog SET \"Create\" = ? WHERE Ctl_Id = ?");
    Stmt updatePriceLog(db, "UPDATE cikklogar SET \"Create\" = ? WHERE ctla_id = ?");
    int repaired = 0;
    while (sqlite3_step(*articles) == SQLITE_ROW) {
        const sqlite3_int64 article = articles.Int(0);
        bool began = false;
        sqlite3_reset(*log);
        sqlite3_bind_int64(*log, 1, article);
        bool changed = Shift(db, log, updateLog, articles.Real(1), articles.Real(2), began);
        sqlite3_reset(*prices);
        sqlite3_bind_int64(*prices, 1, article);
        while (sqlite3_step(*prices) == SQLITE_ROW) {
            const sqlite3_int64 store = prices.Int(0);
            Check(store == 0 || stores.count(store) != 0, "missing store");
            sqlite3_reset(*priceLog);
            sqlite3_bind_int64(*priceLog, 1, article);
            sqlite3_bind_int64(*priceLog, 2, store);
            changed = Shift(db, priceLog, updatePriceLog, prices.Real(1), prices.Real(2), began) ||
                      changed;
        }
        if (began)
            db.Exec("COMMIT");
        repaired += changed ? 1 : 0;
    }
    return repaired;
}

// The stamps of both logs, folded into one text, to compare the two results.
std::string Digest(const std::string& file, const std::string& prefix) {
    Db db(file);
    Stmt sum(db, "SELECT (SELECT total(\"Create\" * (Ctl_Id % 101 + 1)) FROM \"" + prefix +
                     "cikklog\"), (SELECT total(\"Create\" * (ctla_id % 103 + 1)) FROM \"" +
                     prefix + "cikklogar\")");
    Check(sqlite3_step(*sum) == SQLITE_ROW, "digest");
    char text[80];
    std::snprintf(text, sizeof text, "%.17g/%.17g", sum.Real(0), sum.Real(1));
    return text;
}

// ---- The data, built once -------------------------------------------------------

struct Data {
    bench::Service service;
    std::string plainMaster;  // the same data as plain SQLite tables
    int articles = 0;
};

void Build(Data& data) {
    const char* articles = std::getenv("QOR_BENCH_ARTICLES");
    data.articles = articles ? std::atoi(articles) : 100000;
    const std::string dir = data.service.Dir();
    bench::Run("sh '" + kSource + "/bench/pelvar/gen-data.sh' " + std::to_string(data.articles) +
               " '" + dir + "/data'");
    data.service.Build(
        {kFixtures + "/service.fixture", kFixtures + "/ciktorzs.fixture",
         dir + "/data/ciktorzs.rows", kFixtures + "/store.fixture", dir + "/data/store.rows"},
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
}

Data& Shared() {
    static Data data;
    static const bool built = (Build(data), true);
    (void)built;
    return data;
}

std::string plainDigest;
double plainSeconds = 0;

void BM_PlainSqliteRepair(benchmark::State& state) {
    Data& data = Shared();
    const std::string work = data.service.Dir() + "/plain.db";
    double total = 0;
    int repaired = 0;
    for (auto _ : state) {
        fs::copy_file(data.plainMaster, work, fs::copy_options::overwrite_existing);
        auto start = std::chrono::steady_clock::now();
        repaired = PlainRepair(work);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        total += took.count();
    }
    plainSeconds = total / static_cast<double>(state.iterations());
    plainDigest = Digest(work, "");
    state.counters["articles"] = data.articles;
    state.counters["repaired"] = repaired;
}

// Standard output goes to a file while the repair prints its progress.
class RedirectStdout {
  public:
    explicit RedirectStdout(const std::string& file) {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Check(saved_ >= 0 && fd >= 0, "cannot redirect standard output");
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    ~RedirectStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    RedirectStdout(const RedirectStdout&) = delete;
    RedirectStdout& operator=(const RedirectStdout&) = delete;

  private:
    int saved_ = -1;
};

void BM_PelvarRepair(benchmark::State& state) {
    Data& data = Shared();
    double total = 0;
    for (auto _ : state) {
        data.service.Reset();
        StoreNames().clear();
        auto start = std::chrono::steady_clock::now();
        {
            RedirectStdout quiet(data.service.Dir() + "/pelvar.out");
            QoConn conn;
            Check(conn.Connect("BENCH", "ADMIN", "TITOK"), "cannot connect");
            DbDescMap& map = conn.GetDbDescMap();
            Check(map.LoadAll(), "cannot open the databases");
            RepairArticleLog(map);
        }
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        total += took.count();
    }
    state.counters["articles"] = data.articles;
    if (plainSeconds > 0) {
        if (Digest(data.service.File(), "CIKTORZS.") != plainDigest) {
            state.SkipWithError("Pelvar and the plain program left different stamps");
            return;
        }
        state.counters["vs_sqlite"] =
            total / static_cast<double>(state.iterations()) / plainSeconds;
    }
}

BENCHMARK(BM_PlainSqliteRepair)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PelvarRepair)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
