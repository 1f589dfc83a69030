// Tomrek's repair of a generated service with many links, beside a plain SQLite
// program that does the same repair on the same data. The data come from
// bench/tomrek/gen-data.sh (QOR_BENCH_LINKS links, default 100 000); the
// service is built once, and each run starts from a fresh copy of it. The
// counter "vs_sqlite" of the Tomrek run is its time divided by the plain
// program's time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecFld.h"
#include "GenModules/QorCliStl/RecTable.h"
#include "Platform/Process.h"
#include "qordbcli/fixture/Fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kSource = QOR_SOURCE_DIR;
const std::string kFixtures = kSource + "/tests/fixtures/tomrek";
const char* const kDatabases[] = {"store", "work", "ciktorzs"};

struct Counts {
    int items = 0, bookings = 0, reservations = 0;
    bool operator==(const Counts& o) const {
        return items == o.items && bookings == o.bookings && reservations == o.reservations;
    }
};

void Check(bool ok, const std::string& what) {
    if (!ok)
        throw std::runtime_error(what);
}

// ---- A plain SQLite connection ------------------------------------------------

class Db {
  public:
    explicit Db(const std::string& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK)
            throw std::runtime_error("cannot open " + file);
    }
    ~Db() { sqlite3_close_v2(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(message + " in " + sql);
        }
    }
    sqlite3* Handle() { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

class Stmt {
  public:
    Stmt(Db& db, const std::string& sql) {
        if (sqlite3_prepare_v2(db.Handle(), sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db.Handle()) + (" in " + sql));
    }
    ~Stmt() { sqlite3_finalize(stmt_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    // Binds the key, steps once: true when a row came.
    bool Find(sqlite3_int64 key) {
        sqlite3_reset(stmt_);
        sqlite3_bind_int64(stmt_, 1, key);
        return sqlite3_step(stmt_) == SQLITE_ROW;
    }
    sqlite3_stmt* operator*() { return stmt_; }
    sqlite3_int64 Int(int c) { return sqlite3_column_int64(stmt_, c); }
    double Real(int c) { return sqlite3_column_double(stmt_, c); }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// The same repair as Tomrek's, link by link, with prepared statements in one
// transaction.
Counts PlainRepair(const std::string& file) {
    Db db(file);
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

// ---- The data, built once -------------------------------------------------------

struct Data {
    ~Data() {
        std::error_code ignored;
        if (!dir.empty())
            fs::remove_all(dir, ignored);
    }
    std::string dir;
    std::string serviceFile;    // the service Tomrek repairs
    std::string serviceMaster;  // its state before any repair
    std::string plainMaster;    // the same data as plain SQLite tables
    int links = 0;
};

void Run(const std::string& command) {
    Check(std::system(command.c_str()) == 0, "failed: " + command);
}

// Loads the fixture rows through the client classes, in one transaction.
void LoadRows(const qordb::Fixture& rows) {
    QoConn conn;
    Check(conn.Connect("BENCH", "KEZELO", "JELSZO"), "cannot connect");
    DbDescMap& map = conn.GetDbDescMap();
    map.LoadAll();
    map.BeginTransaction("LOAD", true);
    for (const qordb::Fixture::Database& d : rows.databases) {
        DbDesc desc = map.GetDbDesc(d.name);
        std::map<std::string, std::unique_ptr<RecTable>> tables;
        for (const qordb::Fixture::RowSpec& r : d.rows) {
            auto& table = tables[r.table];
            if (!table)
                table = std::make_unique<RecTable>(desc, r.table);
            table->ClearRecord();
            for (size_t i = 0; i < r.names.size(); ++i) {
                RecFld& f = table->GetFld(r.names[i]);
                // Numbers are written locale-independently, as the fixture has them.
                if (f.GetDescriptor().type == 'F')
                    f.SetDouble(std::strtod(r.values[i].c_str(), nullptr));
                else
                    f.SetString(r.values[i]);
            }
            table->NewRec();
        }
    }
    map.EndTransaction(true);
}

Data Build() {
    Data data;
    const char* links = std::getenv("QOR_BENCH_LINKS");
    data.links = links ? std::atoi(links) : 100000;
    char dir[] = "/tmp/qor-tomrek-bench-XXXXXX";
    Check(mkdtemp(dir) != nullptr, "mkdtemp");
    data.dir = dir;
    setenv("QORDB_HOME", (data.dir + "/home").c_str(), 1);
    setenv("QOR_REGISTRY", (data.dir + "/registry").c_str(), 1);
    Run("sh '" + kSource + "/bench/tomrek/gen-data.sh' " + std::to_string(data.links) + " '" +
        data.dir + "/data'");

    // The schema through the fixture tool; the many rows through the client,
    // in one transaction.
    qordb::Fixture fixture;
    std::string error;
    Check(qordb::ParseFixtureFile(kFixtures + "/service.fixture", fixture, error), error);
    for (const char* db : kDatabases) {
        Check(qordb::ParseFixtureFile(kFixtures + "/" + db + ".fixture", fixture, error), error);
        Check(qordb::ParseFixtureFile(data.dir + "/data/" + db + ".rows", fixture, error), error);
    }
    fixture.service = "BENCH";
    qordb::Fixture rows = fixture;
    for (qordb::Fixture::Database& d : fixture.databases)
        d.rows.clear();
    Check(qordb::BuildFixture(fixture, error), error);
    LoginBlock block{};
    std::snprintf(block.server, sizeof block.server, "%s", fixture.server.c_str());
    std::snprintf(block.service, sizeof block.service, "BENCH");
    Check(QoConn::WriteConfig("BENCH", block), "cannot configure the service");
    LoadRows(rows);

    data.serviceFile = data.dir + "/home/localhost.srv/bench.qdb";
    {
        Db db(data.serviceFile);
        db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    data.serviceMaster = data.dir + "/service-master.qdb";
    fs::copy_file(data.serviceFile, data.serviceMaster);

    // The plain copy: every table from the service's views, with the keys
    // the service keeps.
    data.plainMaster = data.dir + "/plain-master.db";
    Db plain(data.plainMaster);
    plain.Exec("ATTACH '" + data.serviceMaster + "' AS svc");
    const char* tables[][2] = {{"STORE", "mktet_moztl"},  {"STORE", "mut_fogll"},
                               {"STORE", "mut_eljl"},     {"STORE", "mozgastetel"},
                               {"STORE", "foglalaslog"},  {"STORE", "elojegyzeslog"},
                               {"WORK", "munkalap"},      {"WORK", "munkatetel"},
                               {"WORK", "munkatetellog"}, {"CIKTORZS", "cikktorzs"}};
    for (auto& t : tables)
        plain.Exec(std::string("CREATE TABLE ") + t[1] + " AS SELECT * FROM svc.\"" + t[0] + "." +
                   t[1] + "\"");
    plain.Exec(
        "DETACH svc;"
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

Data& Shared() {
    static Data data = Build();
    return data;
}

Counts plainCounts;
double plainSeconds = 0;

void BM_PlainSqliteRepair(benchmark::State& state) {
    Data& data = Shared();
    const std::string work = data.dir + "/plain.db";
    double total = 0;
    for (auto _ : state) {
        fs::copy_file(data.plainMaster, work, fs::copy_options::overwrite_existing);
        auto start = std::chrono::steady_clock::now();
        plainCounts = PlainRepair(work);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        total += took.count();
    }
    plainSeconds = total / static_cast<double>(state.iterations());
    state.counters["links"] = data.links;
    state.counters["created"] = plainCounts.items + plainCounts.bookings + plainCounts.reservations;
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

void BM_TomrekRepair(benchmark::State& state) {
    Data& data = Shared();
    const std::string tomrek = platform::ExecutableDir() + "/Tomrek";
    const std::string output = data.dir + "/tomrek.out";
    double total = 0;
    Counts counts;
    for (auto _ : state) {
        for (const char* suffix : {"-wal", "-shm"})
            fs::remove(data.serviceFile + suffix);
        fs::copy_file(data.serviceMaster, data.serviceFile, fs::copy_options::overwrite_existing);
        auto start = std::chrono::steady_clock::now();
        int status = std::system((tomrek + " KEZELO/JELSZO@BENCH > '" + output + "'").c_str());
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        total += took.count();
        std::ifstream in(output);
        std::stringstream text;
        text << in.rdbuf();
        if (status != 0) {
            state.SkipWithError(("Tomrek failed: " + text.str()).c_str());
            return;
        }
        counts = ParseCounts(text.str());
    }
    state.counters["links"] = data.links;
    state.counters["created"] = counts.items + counts.bookings + counts.reservations;
    if (plainSeconds > 0) {
        if (!(counts == plainCounts)) {
            state.SkipWithError("Tomrek and the plain program created different counts");
            return;
        }
        state.counters["vs_sqlite"] =
            total / static_cast<double>(state.iterations()) / plainSeconds;
    }
}

BENCHMARK(BM_PlainSqliteRepair)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TomrekRepair)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
