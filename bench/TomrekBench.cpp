// Tomrek's repair of a generated service with many links, beside a plain SQLite
// program that does the same repair on the same data (the same keys and
// indexes, one transaction), at 10 000, 100 000 and 1 000 000 links
// (QOR_BENCH_LINKS: one size of your own). The data come from
// bench/tomrek/gen-data.sh; the service is built once per size with the
// fixture tool's code, and each run starts from a fresh copy of it. Both
// repairs run in child processes, in rotating order, pair by pair
// (QOR_BENCH_PAIRS pairs, default 3): "vs_plain" is Tomrek's processor time
// over the plain program's, the median of the pairs with its range (_min,
// _max); "peak_MB" is the peak resident memory of Tomrek ("plain_peak_MB" of
// the plain program). Every pair checks that both created the same items.
//
// Measured at 100 000 links: 4 178 M instructions for the whole Tomrek
// process against 3 194 M for the plain repair (PlainRepair in its child,
// callgrind --trace-children=yes, one pair), 1.31x; of Tomrek's, SQLite
// 2 644 M, the engine's own code 559 M, the C library 482 M, the client and
// the program 469 M. SQLite counts its memory in both, as it does unless its
// host program says otherwise. Processor time 1.33x (0.97-1.42) over 15
// pairs at a load of about 3 on 8 processors.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchService.h"
#include "Paired.h"
#include "Platform/Process.h"
#include "TempDir.h"

namespace {

using bench::Check;
using bench::Db;
using bench::Run;
using bench::Stmt;

const std::string kSource = QOR_SOURCE_DIR;
const std::string kFixtures = kSource + "/tests/fixtures/tomrek";
const char* const kDatabases[] = {"store", "work", "ciktorzs"};

struct Counts {
    int items = 0, bookings = 0, reservations = 0;
    bool operator==(const Counts& o) const {
        return items == o.items && bookings == o.bookings && reservations == o.reservations;
    }
};

// The same repair as Tomrek's, link by link, with prepared statements in one
// transaction.
Counts PlainRepair(const std::string& file) {
    Db db(file);
    db.Exec("PRAGMA synchronous=NORMAL");
    db.Exec("BEGIN IMMEDIATE");
    Stmt item(db, "SELECT 1 FROM munkatetel WHERE mut_id = ?");
    Stmt logged(db, "SELECT 1 FROM munkatetellog WHERE mut_id = ?");
    Stmt sheet(db, "SELECT ml_allapot FROM munkalap WHERE ml_id = ?");
    Stmt article(db,
                 "SELECT ct_nev1, ct_vtsz, ct_cikksz, ct_mertegys FROM cikktorzs WHERE ct_id = ?");
    const std::string columns =
        "(mut_id, GG_ID, MML_ID, ML_ID, MTT_ID, MUT_SOURCEID, MTT_REPID, MUT_REPSOURCEID, "
        "AFA_ID, MUT_NEV, MUT_NEV2, MUT_MENNYISEG, MUT_EGYSEGAR, MUT_BESZERZESIEGYSEGAR, "
        "MUT_ERTTIP, MUT_KORR, MP_ID, MA_ID, VAL_ID, RAK_ID, CT_ID, MUT_TULAJDONOS, "
        "MUT_GROUP_ID, MUT_BILLINONEBLOCK, MUT_SZJVTSZ, MUT_AZONOSITO, MUT_UNIT, MUT_ELL, "
        "MUT_POTMUNKA, MUT_TOROLT, MUT_EXTERNALBILL, CREATOR, \"CREATE\", LASTMOD, LASTMDT) VALUES "
        "(?1, 0, 0, ?2, ?3, ?4, 0, 0, ?5, ?6, '', ?7, ?8, ?9, 6, 0.0, 0, 1, ?10, ?11, ?12, 1, "
        "-1, 0, ?13, ?14, ?15, -2, 0, 1, 0, ?16, ?17, ?16, ?17)";
    Stmt insertItem(db, "INSERT INTO munkatetel " + columns);
    Stmt insertLogged(db, "INSERT INTO munkatetellog " + columns);
    struct Pass {
        const char* link;
        const char* source;
        const char* key;
        const char* quantity;
        const char* price;
        const char* stamp;
        int type;
        int Counts::*counter;
    } passes[] = {
        {"mktet_moztl", "mozgastetel", "mt_id", "mt_menny", "mt_ar", "mt_mozgido", 3,
         &Counts::items},
        {"mut_fogll", "foglalaslog", "fogl_id", "fog_mennyi", "fog_ar", "fog_hatarido", 4,
         &Counts::reservations},
        {"mut_eljl", "elojegyzeslog", "eljl_id", "elj_mennyi", "elj_ar", "elj_hatarido", 5,
         &Counts::bookings},
    };
    Counts counts;
    for (const Pass& p : passes) {
        Stmt links(db, std::string("SELECT mut_id, ml_id, ") + p.key + " FROM " + p.link +
                           " ORDER BY rowid");
        Stmt source(db, std::string("SELECT ct_id, afa_id, ") + p.quantity + ", val_id, " +
                            p.price + ", car_beszer, rak_id, " + p.stamp + " FROM " + p.source +
                            " WHERE " + p.key + " = ?");
        while (sqlite3_step(*links) == SQLITE_ROW) {
            sqlite3_int64 mutId = links.Int(0), mlId = links.Int(1), sourceId = links.Int(2);
            if (item.Find(mutId) || logged.Find(mutId))
                continue;
            if (!sheet.Find(mlId) || !source.Find(sourceId) || !article.Find(source.Int(0)))
                continue;
            Stmt& target = sheet.Int(0) == 3 ? insertLogged : insertItem;
            sqlite3_stmt* s = *target;
            sqlite3_reset(s);
            sqlite3_bind_int64(s, 1, mutId);
            sqlite3_bind_int64(s, 2, mlId);
            sqlite3_bind_int(s, 3, p.type);
            sqlite3_bind_int64(s, 4, sourceId);
            sqlite3_bind_int64(s, 5, source.Int(1));
            sqlite3_bind_value(s, 6, sqlite3_column_value(*article, 0));
            sqlite3_bind_double(s, 7, source.Real(2));
            sqlite3_bind_int64(s, 10, source.Int(3));
            sqlite3_bind_double(s, 8, source.Real(4));
            sqlite3_bind_double(s, 9, source.Real(5));
            sqlite3_bind_int64(s, 11, source.Int(6));
            sqlite3_bind_int64(s, 12, source.Int(0));
            sqlite3_bind_value(s, 13, sqlite3_column_value(*article, 1));
            sqlite3_bind_value(s, 14, sqlite3_column_value(*article, 2));
            sqlite3_bind_value(s, 15, sqlite3_column_value(*article, 3));
            sqlite3_bind_int(s, 16, 2);  // the user id Tomrek runs as
            sqlite3_bind_double(s, 17, source.Real(7));
            Check(sqlite3_step(s) == SQLITE_DONE, sqlite3_errmsg(db.Handle()));
            ++(counts.*p.counter);
        }
    }
    db.Exec("COMMIT");
    return counts;
}

// ---- The data, built once per size ---------------------------------------------

struct Data {
    bench::Service service;
    std::string plainMaster;  // the same data as plain SQLite tables
    int links = 0;

    std::string Dir() const { return service.Dir(); }
};

std::unique_ptr<Data> Build(int links) {
    auto data = std::make_unique<Data>();
    data->links = links;
    const std::string dir = data->Dir();
    Run("sh '" + kSource + "/bench/tomrek/gen-data.sh' " + std::to_string(links) + " '" + dir +
        "/data'");
    std::vector<std::string> files = {kFixtures + "/service.fixture"};
    for (const char* db : kDatabases) {
        files.push_back(kFixtures + "/" + db + ".fixture");
        files.push_back(dir + "/data/" + db + ".rows");
    }
    data->service.Build(files, "KEZELO", "JELSZO");

    // The plain copy: every table from the service's views, with the keys
    // the service keeps.
    data->plainMaster = dir + "/plain-master.db";
    data->service.CopyTables(
        data->plainMaster,
        {{"STORE", "mktet_moztl"},
         {"STORE", "mut_fogll"},
         {"STORE", "mut_eljl"},
         {"STORE", "mozgastetel"},
         {"STORE", "foglalaslog"},
         {"STORE", "elojegyzeslog"},
         {"WORK", "munkalap"},
         {"WORK", "munkatetel"},
         {"WORK", "munkatetellog"},
         {"CIKTORZS", "cikktorzs"}},
        "CREATE INDEX k1 ON mktet_moztl(mut_id); CREATE INDEX k2 ON mut_fogll(mut_id);"
        "CREATE INDEX k3 ON mut_eljl(mut_id);"
        "CREATE UNIQUE INDEX k4 ON mozgastetel(mt_id); CREATE INDEX k5 ON mozgastetel(ct_id);"
        "CREATE UNIQUE INDEX k6 ON foglalaslog(fogl_id); CREATE INDEX k7 ON foglalaslog(ct_id);"
        "CREATE UNIQUE INDEX k8 ON elojegyzeslog(eljl_id); CREATE INDEX k9 ON "
        "elojegyzeslog(ct_id);"
        "CREATE UNIQUE INDEX k10 ON munkalap(ml_id);"
        "CREATE UNIQUE INDEX k11 ON munkatetel(mut_id); CREATE INDEX k12 ON munkatetel(ML_ID);"
        "CREATE UNIQUE INDEX k13 ON munkatetellog(mut_id); CREATE INDEX k14 ON "
        "munkatetellog(ML_ID);"
        "CREATE UNIQUE INDEX k15 ON cikktorzs(ct_id);");
    return data;
}

// The data of a size, built on first use; the environment points at its service.
Data& Shared(int links) {
    static std::map<int, std::unique_ptr<Data>> built;
    auto& data = built[links];
    if (!data)
        data = Build(links);
    setenv("QORDB_HOME", (data->Dir() + "/home").c_str(), 1);
    setenv("QOR_REGISTRY", (data->Dir() + "/registry").c_str(), 1);
    return *data;
}

// ---- Runs in child processes, for their peak memory ---------------------------

// The peak resident memory (VmHWM) of this process in MB, from the point where
// it was last reset.
double PeakMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

struct PlainRun {
    Counts counts;
    double seconds = 0;
    double peakMb = 0;
};

// The plain repair of a fresh copy, in a forked child: its processor time
// and peak memory. The child starts from this process's image with the freed
// heap given back, and its peak is counted from there.
PlainRun RunPlain(const Data& data) {
    const std::string work = data.Dir() + "/plain.db";
    bench::FreshCopy(data.plainMaster, work);
    malloc_trim(0);
    bench::ChildRun child = bench::RunForked([&] {
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from here
        PlainRun run;
        run.counts = PlainRepair(work);
        run.peakMb = PeakMb();
        return std::string(reinterpret_cast<const char*>(&run), sizeof run);
    });
    Check(child.Succeeded() && child.result.size() == sizeof(PlainRun),
          "the plain repair failed: " + child.result);
    PlainRun run;
    std::memcpy(&run, child.result.data(), sizeof run);
    run.seconds = child.seconds;
    return run;
}

// Tomrek's last line counts, as it prints them.
Counts ParseCounts(const std::string& out) {
    Counts c;
    size_t items = out.find(" item created.");
    size_t at = items == std::string::npos ? items : out.rfind('\n', items);
    Check(at != std::string::npos &&
              std::sscanf(out.c_str() + at,
                          "\n  %d item created.\n  %d advance booking created.\n  %d "
                          "reservation created.",
                          &c.items, &c.bookings, &c.reservations) == 3,
          "unexpected output: " + out);
    return c;
}

// Pairs of Tomrek and the plain program, in rotating order.
void BM_TomrekRepair(benchmark::State& state) {
    Data& data = Shared(static_cast<int>(state.range(0)));
    const std::string tomrek = platform::ExecutableDir() + "/Tomrek";
    const std::string output = data.Dir() + "/tomrek.out";
    const std::string peakFile = data.Dir() + "/tomrek.peak";
    const std::string probe = platform::ExecutableDir() + "/../lib/libqorpeakprobe.so";
    bench::PairedRatios vsPlain;
    double peak = 0, plainPeak = 0;
    Counts counts;
    int pair = 0;
    for (auto _ : state) {
        bench::ChildRun ours;
        PlainRun plain;
        bench::RunRotated(pair++, {[&] {
                                       data.service.Reset();
                                       ours = bench::RunProgram(
                                           {tomrek, "KEZELO/JELSZO@BENCH"}, output,
                                           {{"LD_PRELOAD", probe}, {"QOR_PEAK_FILE", peakFile}});
                                   },
                                   [&] { plain = RunPlain(data); }});
        const std::string text = qortest::ReadFile(output);
        if (!ours.Succeeded()) {
            state.SkipWithError(("Tomrek failed: " + text).c_str());
            return;
        }
        counts = ParseCounts(text);
        if (!(counts == plain.counts)) {
            state.SkipWithError("Tomrek and the plain program created different counts");
            return;
        }
        peak = std::max(peak, bench::PeakMB(peakFile));
        plainPeak = std::max(plainPeak, plain.peakMb);
        state.SetIterationTime(ours.seconds);
        vsPlain.Add(ours.seconds, plain.seconds);
    }
    state.counters["links"] = data.links;
    state.counters["created"] = counts.items + counts.bookings + counts.reservations;
    state.counters["peak_MB"] = peak;
    state.counters["plain_peak_MB"] = plainPeak;
    vsPlain.Report(state, "vs_plain");
}

// The sizes: QOR_BENCH_LINKS alone when set, else 10 000, 100 000 and 1 000 000.
void Sizes(benchmark::internal::Benchmark* b) {
    if (const char* links = std::getenv("QOR_BENCH_LINKS")) {
        b->Arg(std::atoi(links));
        return;
    }
    for (int links : {10000, 100000, 1000000})
        b->Arg(links);
}

BENCHMARK(BM_TomrekRepair)
    ->Apply(Sizes)
    ->UseManualTime()
    ->Iterations(bench::Pairs(3))
    ->Unit(benchmark::kMillisecond);

}  // namespace
