// Record walks and updates through the stand-in's exports against the same
// work done with plain SQLite. Each benchmark reports "x_sqlite": its time
// divided by the time of the plain SQLite version of the same work.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "qordbcli/image/ImageBuilder.h"
#include "qordbcli/qordbcli_abi.h"
#include "qordbcli/qordbcli_admin.h"

namespace {

constexpr int kRows = 2000;
using Clock = std::chrono::steady_clock;

// One service with table ITEMS (ID unique, GRP key, NAME, PRICE) of kRows
// records, a logged-in connection, and a plain SQLite file with the same rows.
class Shop {
  public:
    Shop() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qordbbench.XXXXXX").string();
        home_ = mkdtemp(pattern.data());
        setenv("QORDB_HOME", home_.c_str(), 1);
        image_.Table("ITEMS")
            .Field("ID", 'l', 0, 'u')
            .Field("GRP", 's', 0, 'd')
            .Field("NAME", 'c', 24)
            .Field("PRICE", 'F');
        std::string bytes = image_.Build();
        qordb_admin_create_service("localhost", "BENCH", "ADMIN", "SECRET");
        qordb_admin_add_database("localhost", "BENCH", "STORE", 20, bytes.data(),
                                 static_cast<int32_t>(bytes.size()), nullptr, 1, nullptr);
        qordbcli_CreateDbHandler_4(&conn_);
        LoginBlock b{};
        b.size = kLoginBlockSize;
        b.version = kLoginBlockVersion;
        std::strcpy(b.user, "ADMIN");
        std::strcpy(b.password, "SECRET");
        std::strcpy(b.server, "localhost");
        std::strcpy(b.service, "BENCH");
        qordbcli_InitUserEx_8(conn_, &b);
        qordbcli_OpenDbExA_16(conn_, 20, "STORE", 0);
        len_ = image_.DataLen("ITEMS");

        sqlite3_open((home_ + "/plain.db").c_str(), &plain_);
        sqlite3_exec(
            plain_,
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
            "CREATE TABLE items(id INTEGER PRIMARY KEY, grp INTEGER, name TEXT, price REAL);"
            "CREATE INDEX items_grp ON items(grp);",
            nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(plain_, "INSERT INTO items VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
        qordbcli_BeginTransaction_16(conn_, "LOAD", 0, 0);
        sqlite3_exec(plain_, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kRows; ++i) {
            std::string rec = Record(i, 1.0);
            void* p = rec.data();
            qordbcli_NewRec_20(conn_, 20, 10000, len_, &p);
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, i % 10);
            sqlite3_bind_text(insert, 3, "article", -1, SQLITE_STATIC);
            sqlite3_bind_double(insert, 4, 1.0);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(plain_, "COMMIT", nullptr, nullptr, nullptr);
        qordbcli_EndTransaction_8(conn_, 1);
        sqlite3_finalize(insert);
    }

    ~Shop() {
        qordbcli_FreeDbHandler_4(conn_);
        sqlite3_close(plain_);
        std::filesystem::remove_all(home_);
    }

    std::string Record(int id, double price) const {
        std::string rec(len_, '\0');
        std::memcpy(&rec[image_.Offset("ITEMS", "ID")], &id, 4);
        int16_t grp = static_cast<int16_t>(id % 10);
        std::memcpy(&rec[image_.Offset("ITEMS", "GRP")], &grp, 2);
        std::memcpy(&rec[image_.Offset("ITEMS", "NAME")], "article", 7);
        std::memcpy(&rec[image_.Offset("ITEMS", "PRICE")], &price, 8);
        return rec;
    }

    int32_t conn_ = 0;
    int32_t len_ = 0;
    sqlite3* plain_ = nullptr;
    qordb::ImageBuilder image_;

  private:
    std::string home_;
};

Shop& TheShop() {
    static Shop shop;
    return shop;
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Walks all records in ID order, record by record through the exports.
int WalkExports(Shop& s) {
    int seen = 0;
    qordbcli_DefineKey_16(s.conn_, 20, 10000, 0);
    void* rec = nullptr;
    for (int32_t rc = qordbcli_FirstRec_20(s.conn_, 20, 10000, s.len_, &rec); rc == 0;
         rc = qordbcli_NextRec_20(s.conn_, 20, 10000, s.len_, &rec)) {
        seen += static_cast<const uint8_t*>(rec)[0];
        qordbcli_FreePtr_4(rec);
    }
    return seen;
}

int WalkSqlite(Shop& s) {
    int seen = 0;
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(s.plain_, "SELECT id, grp, name, price FROM items ORDER BY id", -1, &q,
                       nullptr);
    while (sqlite3_step(q) == SQLITE_ROW) {
        seen += sqlite3_column_int(q, 0) & 0xff;
        benchmark::DoNotOptimize(sqlite3_column_text(q, 2));
    }
    sqlite3_finalize(q);
    return seen;
}

// Finds each record by its ID and modifies its price, in one transaction.
void UpdateExports(Shop& s, double price) {
    qordbcli_BeginTransaction_16(s.conn_, "BENCH", 0, 0);
    qordbcli_DefineKey_16(s.conn_, 20, 10000, 0);
    for (int i = 0; i < kRows; ++i) {
        std::string rec = s.Record(i, price);
        void* p = rec.data();
        qordbcli_FindRec_20(s.conn_, 20, 10000, s.len_, &p);
        std::memcpy(&rec[s.image_.Offset("ITEMS", "PRICE")], &price, 8);
        qordbcli_ModRec_20(s.conn_, 20, 10000, s.len_, &p);
    }
    qordbcli_EndTransaction_8(s.conn_, 1);
}

void UpdateSqlite(Shop& s, double price) {
    sqlite3_stmt* find = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(s.plain_, "SELECT id, grp, name, price FROM items WHERE id = ?", -1, &find,
                       nullptr);
    sqlite3_prepare_v2(s.plain_, "UPDATE items SET price = ? WHERE id = ?", -1, &update, nullptr);
    sqlite3_exec(s.plain_, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kRows; ++i) {
        sqlite3_bind_int(find, 1, i);
        sqlite3_step(find);
        sqlite3_reset(find);
        sqlite3_bind_double(update, 1, price);
        sqlite3_bind_int(update, 2, i);
        sqlite3_step(update);
        sqlite3_reset(update);
    }
    sqlite3_exec(s.plain_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(find);
    sqlite3_finalize(update);
}

template <class Exports, class Plain>
void Compare(benchmark::State& state, Exports exports, Plain plain) {
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        exports();
        double t = Seconds(start);
        ours += t;
        start = Clock::now();
        plain();
        theirs += Seconds(start);
        state.SetIterationTime(t);
    }
    state.counters["x_sqlite"] = theirs > 0 ? ours / theirs : 0;
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_WalkByKey(benchmark::State& state) {
    Shop& s = TheShop();
    Compare(
        state, [&] { benchmark::DoNotOptimize(WalkExports(s)); },
        [&] { benchmark::DoNotOptimize(WalkSqlite(s)); });
}
BENCHMARK(BM_WalkByKey)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FindAndModify(benchmark::State& state) {
    Shop& s = TheShop();
    double price = 1;
    Compare(
        state, [&] { UpdateExports(s, price += 1); }, [&] { UpdateSqlite(s, price); });
}
BENCHMARK(BM_FindAndModify)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
