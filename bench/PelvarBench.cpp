// Pelvar's stamp repair over a generated service with many articles, beside a
// plain SQLite program doing the same repair by the same algorithm on a plain
// copy of the same data: article by article in id order, each log fetched by
// its key and sorted by stamp, one transaction per changed article begun at
// its first rewrite (the log's owner and the log then read again under it and
// the shift decided anew, the article's prices read again once), the same
// keys and indexes, WAL with synchronous NORMAL as the service keeps it. The
// data come from bench/pelvar/gen-data.sh (QOR_BENCH_ARTICLES articles,
// default 100 000, each with 3 log rows and 3 prices of 2 log rows); the
// service is built once, and each run starts from a fresh copy of it.
//
// Pelvar runs as the program it is, the plain program in a forked child; each
// pair runs Pelvar, the plain program printing Pelvar's progress lines and
// the plain program printing nothing, in rotating order (QOR_BENCH_PAIRS
// pairs, default 3). Counters: "vs_plain" is Pelvar's processor time over
// the printing plain program's, "vs_plain_quiet" over the silent one's, each
// the median of the pairs with its range (_min, _max). Every pair checks that
// Pelvar printed the plain program's lines byte for byte and that both left
// the same stamps.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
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

// ---- The plain SQLite program -------------------------------------------------

// Pelvar's progress texts as UTF-8, the form its console shows them in.
struct Texts {
    std::string start, article, articleLog, storePrice, storePriceLog, basePrice, basePriceLog;
};

Texts LoadTexts() {
    auto text = [](uint32_t id) {
        std::string utf8;
        Check(platform::ConvertText(PelvarText(id), 1250, platform::kUtf8CodePage, utf8),
              "text conversion");
        return utf8;
    };
    return {text(19), text(20), text(21), text(22), text(23), text(25), text(26)};
}

// Where the plain program prints; null prints nothing.
struct Printer {
    FILE* out = nullptr;
    template <typename... Numbers>
    void operator()(const std::string& format, Numbers... numbers) const {
        if (out)
            std::fprintf(out, format.c_str(), numbers...);
    }
};

// A log's owner as the shift reads it: its "Create" and last change.
struct Owner {
    double create = 0, lastChange = 0;
};

using Rows = std::vector<std::pair<sqlite3_int64, double>>;

struct Repair {
    Db& db;
    const Texts& texts;
    Printer print;
    bool began = false;

    // Runs the log's bound query again into `rows`: true when, sorted by
    // stamp, they end with the owner's last change.
    static bool OutOfStep(Stmt& query, const Owner& owner, Rows& rows) {
        sqlite3_reset(*query);
        rows.clear();
        while (sqlite3_step(*query) == SQLITE_ROW)
            rows.emplace_back(query.Int(0), query.Real(1));
        return !rows.empty() && rows.back().second == owner.lastChange;
    }

    // The shift of one log whose query is bound: true when it rewrote rows.
    // `line` prints the progress line of a row (row number, row count). The
    // transaction begins before the first rewrite of the article; then the
    // owner is read again (`reread`, none when it is gone) and the log with
    // it, and the shift decided anew, as Pelvar does.
    template <typename Line, typename Reread>
    bool Shift(Stmt& query, Stmt& update, const Owner& owner, Line line, Reread reread) {
        Rows rows;
        if (!OutOfStep(query, owner, rows))
            return false;
        double previous = owner.create;
        for (size_t row = 0; row < rows.size(); ++row) {
            line(static_cast<int>(row) + 1, static_cast<int>(rows.size()));
            if (!began) {
                db.Exec("BEGIN IMMEDIATE");
                began = true;
                const std::optional<Owner> again = reread();
                if (!again || !OutOfStep(query, *again, rows))
                    return false;
                previous = again->create;
            }
            sqlite3_reset(*update);
            sqlite3_bind_double(*update, 1, previous);
            sqlite3_bind_int64(*update, 2, rows[row].first);
            Check(sqlite3_step(*update) == SQLITE_DONE, sqlite3_errmsg(db.Handle()));
            previous = rows[row].second;
        }
        return true;
    }
};

// An article's prices in row order: store, "Create", "LastMDT".
struct Price {
    sqlite3_int64 store = 0;
    Owner owner;
};

std::vector<Price> PricesOf(Stmt& query, sqlite3_int64 article) {
    std::vector<Price> prices;
    sqlite3_reset(*query);
    sqlite3_bind_int64(*query, 1, article);
    while (sqlite3_step(*query) == SQLITE_ROW)
        prices.push_back({query.Int(0), {query.Real(1), query.Real(2)}});
    return prices;
}

// The same repair as Pelvar's, with its progress lines when `out` is given.
// The number of repaired articles.
int PlainRepair(const std::string& file, const Texts& texts, FILE* out) {
    Db db(file);
    db.Exec("PRAGMA synchronous=NORMAL");
    Repair repair{db, texts, Printer{out}};
    const Printer& print = repair.print;
    std::set<sqlite3_int64> stores;
    {
        Stmt all(db, "SELECT Rak_Id FROM raktar");
        while (sqlite3_step(*all) == SQLITE_ROW)
            stores.insert(all.Int(0));
    }
    Stmt count(db, "SELECT count(*) FROM cikktorzs");
    Check(sqlite3_step(*count) == SQLITE_ROW, "count");
    const int total = static_cast<int>(count.Int(0));
    sqlite3_reset(*count);  // no read stays open
    const int storeCount = static_cast<int>(stores.size());
    // Each next article is searched from the last one's id, as Pelvar's walk
    // outside a transaction does: no read stays open between articles.
    Stmt articles(db,
                  "SELECT ct_id, \"Create\", LastMDT FROM cikktorzs WHERE ct_id > ? "
                  "ORDER BY ct_id LIMIT 1");
    Stmt article(db, "SELECT \"Create\", LastMDT FROM cikktorzs WHERE ct_id = ?");
    Stmt log(db,
             "SELECT Ctl_Id, \"Create\" FROM cikklog WHERE ct_id = ? ORDER BY \"Create\", rowid");
    Stmt prices(db,
                "SELECT Rak_Id, \"Create\", LastMDT FROM cikkar WHERE ct_id = ? ORDER BY rowid");
    Stmt priceLog(db,
                  "SELECT ctla_id, \"Create\" FROM cikklogar WHERE ct_id = ? AND rak_id = ? "
                  "ORDER BY \"Create\", rowid");
    Stmt updateLog(db, "UPDATE cikklog SET \"Create\" = ? WHERE Ctl_Id = ?");
    Stmt updatePriceLog(db, "UPDATE cikklogar SET \"Create\" = ? WHERE ctla_id = ?");
    if (out)
        std::fputs(texts.start.c_str(), out);
    int number = 1, repaired = 0;
    for (sqlite3_int64 last = std::numeric_limits<sqlite3_int64>::min(); articles.Find(last);) {
        const sqlite3_int64 id = last = articles.Int(0);
        const Owner owner{articles.Real(1), articles.Real(2)};
        sqlite3_reset(*articles);
        print(texts.article, number, total, repaired);
        repair.began = false;
        sqlite3_reset(*log);
        sqlite3_bind_int64(*log, 1, id);
        bool changed = repair.Shift(
            log, updateLog, owner,
            [&](int row, int n) { print(texts.articleLog, number, total, row, n, repaired); },
            [&]() -> std::optional<Owner> {
                if (!article.Find(id))
                    return std::nullopt;
                const Owner again{article.Real(0), article.Real(1)};
                sqlite3_reset(*article);  // no read stays open over the walk
                return again;
            });
        const std::vector<Price> first = PricesOf(prices, id);
        std::optional<std::vector<Price>> again;  // read again under the transaction
        // The price at place `at` as read again: none unless the same store is there.
        auto priceAgain = [&](size_t at) -> std::optional<Owner> {
            if (!again)
                again = PricesOf(prices, id);
            if (again->size() != first.size() || (*again)[at].store != first[at].store)
                return std::nullopt;
            return (*again)[at].owner;
        };
        int storeNumber = 1;
        for (size_t at = 0; at < first.size(); ++at) {
            const sqlite3_int64 store = first[at].store;
            Check(store == 0 || stores.count(store) != 0, "missing store");
            if (store != 0)
                print(texts.storePrice, number, total, storeNumber, storeCount, repaired);
            else
                print(texts.basePrice, number, total, repaired);
            const std::optional<Owner> owner = again ? priceAgain(at) : first[at].owner;
            if (owner) {
                sqlite3_reset(*priceLog);
                sqlite3_bind_int64(*priceLog, 1, id);
                sqlite3_bind_int64(*priceLog, 2, store);
                changed = repair.Shift(
                              priceLog, updatePriceLog, *owner,
                              [&](int row, int n) {
                                  if (store != 0)
                                      print(texts.storePriceLog, number, total, storeNumber,
                                            storeCount, row, n, repaired);
                                  else
                                      print(texts.basePriceLog, number, total, row, n, repaired);
                              },
                              [&] { return priceAgain(at); }) ||
                          changed;
            }
            if (store != 0)
                ++storeNumber;
        }
        if (repair.began)
            db.Exec("COMMIT");
        ++number;
        repaired += changed ? 1 : 0;
    }
    return repaired;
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
    std::string plainMaster;  // the same data as plain SQLite tables
    Texts texts;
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

// The plain program on a fresh copy in a forked child, printing into `output`
// unless it is empty.
bench::ChildRun RunPlain(const Data& data, const std::string& work, const std::string& output) {
    bench::FreshCopy(data.plainMaster, work);
    return bench::RunForked([&] {
        FILE* out = output.empty() ? nullptr : std::fopen(output.c_str(), "wb");
        Check(output.empty() || out, "cannot write " + output);
        const int repaired = PlainRepair(work, data.texts, out);
        if (out)
            std::fclose(out);
        return std::to_string(repaired);
    });
}

void BM_PelvarRepair(benchmark::State& state) {
    Data& data = Shared();
    const std::string dir = data.Dir();
    const std::string pelvar = platform::ExecutableDir() + "/Pelvar";
    const std::string pelvarOut = dir + "/pelvar.out", plainOut = dir + "/plain.out";
    const std::string printing = dir + "/plain.db", quiet = dir + "/quiet.db";
    bench::PairedRatios vsPlain, vsQuiet;
    std::string repaired;
    int pair = 0;
    for (auto _ : state) {
        bench::ChildRun ours, plain, silent;
        bench::RunRotated(pair++, {[&] {
                                       data.service.Reset();
                                       ours = bench::RunProgram({pelvar, "-seBENCH", "-usrADMIN",
                                                                 "-pswTITOK", "-appDARNOK7"},
                                                                pelvarOut);
                                   },
                                   [&] { plain = RunPlain(data, printing, plainOut); },
                                   [&] { silent = RunPlain(data, quiet, ""); }});
        const std::string out = qortest::ReadFile(pelvarOut);
        if (!ours.Succeeded() || !plain.Succeeded() || !silent.Succeeded()) {
            state.SkipWithError(("a run failed: " + out + plain.result + silent.result).c_str());
            return;
        }
        const std::string lines = qortest::ReadFile(plainOut);
        if (out.find(lines) == std::string::npos) {
            state.SkipWithError("Pelvar printed other lines than the plain program");
            return;
        }
        const std::string stamps = Stamps(printing, "");
        if (Stamps(data.service.File(), "CIKTORZS.") != stamps || Stamps(quiet, "") != stamps) {
            state.SkipWithError("Pelvar and the plain program left different stamps");
            return;
        }
        state.SetIterationTime(ours.seconds);
        vsPlain.Add(ours.seconds, plain.seconds);
        vsQuiet.Add(ours.seconds, silent.seconds);
        repaired = plain.result;
    }
    state.counters["articles"] = data.articles;
    state.counters["repaired"] = std::atoi(repaired.c_str());
    vsPlain.Report(state, "vs_plain");
    vsQuiet.Report(state, "vs_plain_quiet");
}

BENCHMARK(BM_PelvarRepair)
    ->UseManualTime()
    ->Iterations(bench::Pairs(3))
    ->Unit(benchmark::kMillisecond);

}  // namespace
