// Record work through the stand-in's exports against the same work done with
// plain SQLite on a table of the same rows, keys and indexes (a unique index
// on the id, one on the group). Both run in turn, pair by pair, the order
// rotating; each benchmark reports "x_sqlite": its processor time over the
// plain SQLite version's, the median of the pairs with its range (_min, _max).
//
//   WalkInTransaction    every record in key order inside a transaction; plain:
//                        one prepared statement stepped through the index.
//   WalkOutside          the same walk outside a transaction, one call per
//                        record; plain: one read transaction per row (a
//                        prepared "next after this key" query, stepped and reset).
//   FindAndModify        find each record by its key and change one field, in a
//                        transaction; plain: select and update by the key.
//   ListQuery            the records of each group value as one block; plain:
//                        the rows of each group copied into one buffer.
//   Insert               new records in a transaction; plain: prepared inserts.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Paired.h"
#include "TempDir.h"
#include "qordbcli/image/ImageBuilder.h"
#include "qordbcli/qordbcli_abi.h"
#include "qordbcli/qordbcli_admin.h"

namespace {

constexpr int kRows = 10000;
constexpr int kGroups = 10;
constexpr int32_t kDb = 20;
constexpr int32_t kItems = 10000;
constexpr int32_t kLog = 10001;

// A plain SQLite row of ITEMS as a program would keep it.
struct PlainItem {
    int64_t id, grp;
    char name[24];
    double price;
};

// One service with table ITEMS (ID unique, GRP key, NAME, PRICE) of kRows
// records and an empty table LOG, a logged-in connection, and a plain SQLite
// file with the same rows and keys.
class Shop {
  public:
    Shop() {
        setenv("QORDB_HOME", home_.c_str(), 1);
        image_.Table("ITEMS")
            .Field("ID", 'l', 0, 'u')
            .Field("GRP", 's', 0, 'd')
            .Field("NAME", 'c', 24)
            .Field("PRICE", 'F');
        image_.Table("LOG").Field("ID", 'l', 0, 'u').Field("TXT", 'c', 16).Field("AMOUNT", 'F');
        std::string bytes = image_.Build();
        qordb_admin_create_service("localhost", "BENCH", "ADMIN", "SECRET");
        qordb_admin_add_database("localhost", "BENCH", "STORE", kDb, bytes.data(),
                                 static_cast<int32_t>(bytes.size()), nullptr, 1, nullptr);
        qordbcli_CreateDbHandler_4(&conn_);
        const LoginBlock b = qordbcli::MakeLoginBlock("ADMIN", "SECRET", "localhost", "BENCH");
        qordbcli_InitUserEx_8(conn_, &b);
        qordbcli_OpenDbExA_16(conn_, kDb, "STORE", 0);
        len_ = image_.DataLen("ITEMS");
        logLen_ = image_.DataLen("LOG");

        sqlite3_open((home_ + "/plain.db").c_str(), &plain_);
        Exec(
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
            "CREATE TABLE items(id INTEGER, grp INTEGER, name TEXT, price REAL);"
            "CREATE UNIQUE INDEX items_id ON items(id); CREATE INDEX items_grp ON items(grp);"
            "CREATE TABLE log(id INTEGER, txt TEXT, amount REAL);"
            "CREATE UNIQUE INDEX log_id ON log(id);");
        sqlite3_stmt* insert = Prepare("INSERT INTO items VALUES (?, ?, ?, ?)");
        qordbcli_BeginTransaction_16(conn_, "LOAD", 0, 0);
        Exec("BEGIN");
        for (int i = 0; i < kRows; ++i) {
            std::string rec = Record(i, 1.0);
            void* p = rec.data();
            qordbcli_NewRec_20(conn_, kDb, kItems, len_, &p);
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, i % kGroups);
            sqlite3_bind_text(insert, 3, "article", -1, SQLITE_STATIC);
            sqlite3_bind_double(insert, 4, 1.0);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        Exec("COMMIT");
        qordbcli_EndTransaction_8(conn_, 1);
        sqlite3_finalize(insert);
    }

    ~Shop() {
        qordbcli_FreeDbHandler_4(conn_);
        sqlite3_close(plain_);
    }

    void Exec(const char* sql) { sqlite3_exec(plain_, sql, nullptr, nullptr, nullptr); }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(plain_, sql, -1, &s, nullptr);
        return s;
    }

    std::string Record(int id, double price) const {
        std::string rec(len_, '\0');
        std::memcpy(&rec[image_.Offset("ITEMS", "ID")], &id, 4);
        int16_t grp = static_cast<int16_t>(id % kGroups);
        std::memcpy(&rec[image_.Offset("ITEMS", "GRP")], &grp, 2);
        std::memcpy(&rec[image_.Offset("ITEMS", "NAME")], "article", 7);
        std::memcpy(&rec[image_.Offset("ITEMS", "PRICE")], &price, 8);
        return rec;
    }

    static void ReadItem(sqlite3_stmt* q, PlainItem& item) {
        item.id = sqlite3_column_int64(q, 0);
        item.grp = sqlite3_column_int64(q, 1);
        std::strncpy(item.name, reinterpret_cast<const char*>(sqlite3_column_text(q, 2)),
                     sizeof item.name - 1);
        item.price = sqlite3_column_double(q, 3);
    }

    int32_t conn_ = 0;
    int32_t len_ = 0;
    int32_t logLen_ = 0;
    sqlite3* plain_ = nullptr;
    qordb::ImageBuilder image_;

  private:
    qortest::TempDir temp_;
    std::string home_ = temp_.Path().substr(0, temp_.Path().size() - 1);
};

Shop& TheShop() {
    static Shop shop;
    return shop;
}

// The work of both sides stays out of line, so a profiler can tell them apart.

// Walks all records in ID order, record by record through the exports.
[[gnu::noinline]] int WalkExports(Shop& s) {
    int seen = 0;
    qordbcli_DefineKey_16(s.conn_, kDb, kItems, 0);
    void* rec = nullptr;
    for (int32_t rc = qordbcli_FirstRec_20(s.conn_, kDb, kItems, s.len_, &rec); rc == 0;
         rc = qordbcli_NextRec_20(s.conn_, kDb, kItems, s.len_, &rec)) {
        seen += static_cast<const uint8_t*>(rec)[0];
        qordbcli_FreePtr_4(rec);
    }
    return seen;
}

[[gnu::noinline]] int WalkInTransactionExports(Shop& s) {
    qordbcli_BeginTransaction_16(s.conn_, "WALK", 0, 0);
    int seen = WalkExports(s);
    qordbcli_EndTransaction_8(s.conn_, 1);
    return seen;
}

[[gnu::noinline]] int WalkInTransactionSqlite(Shop& s) {
    int seen = 0;
    PlainItem item;
    s.Exec("BEGIN");
    sqlite3_stmt* q = s.Prepare("SELECT id, grp, name, price FROM items ORDER BY id");
    while (sqlite3_step(q) == SQLITE_ROW) {
        Shop::ReadItem(q, item);
        seen += static_cast<int>(item.id & 0xff);
    }
    sqlite3_finalize(q);
    s.Exec("COMMIT");
    return seen;
}

// One read transaction per row: the next row after the last key, each time.
[[gnu::noinline]] int WalkOutsideSqlite(Shop& s) {
    int seen = 0;
    PlainItem item;
    sqlite3_stmt* q =
        s.Prepare("SELECT id, grp, name, price FROM items WHERE id > ? ORDER BY id LIMIT 1");
    sqlite3_int64 last = -1;
    for (;;) {
        sqlite3_bind_int64(q, 1, last);
        if (sqlite3_step(q) != SQLITE_ROW) {
            break;
        }
        Shop::ReadItem(q, item);
        last = item.id;
        seen += static_cast<int>(item.id & 0xff);
        sqlite3_reset(q);
    }
    sqlite3_finalize(q);
    return seen;
}

// Finds each record by its ID and modifies its price, in one transaction.
[[gnu::noinline]] void UpdateExports(Shop& s, double price) {
    qordbcli_BeginTransaction_16(s.conn_, "BENCH", 0, 0);
    qordbcli_DefineKey_16(s.conn_, kDb, kItems, 0);
    std::string rec(s.len_, '\0');
    const int id = s.image_.Offset("ITEMS", "ID"), at = s.image_.Offset("ITEMS", "PRICE");
    for (int i = 0; i < kRows; ++i) {
        std::memcpy(&rec[id], &i, 4);
        void* p = rec.data();
        qordbcli_FindRec_20(s.conn_, kDb, kItems, s.len_, &p);
        std::memcpy(&rec[at], &price, 8);
        qordbcli_ModRec_20(s.conn_, kDb, kItems, s.len_, &p);
    }
    qordbcli_EndTransaction_8(s.conn_, 1);
}

[[gnu::noinline]] void UpdateSqlite(Shop& s, double price) {
    sqlite3_stmt* find = s.Prepare("SELECT id, grp, name, price FROM items WHERE id = ?");
    sqlite3_stmt* update = s.Prepare("UPDATE items SET price = ? WHERE id = ?");
    PlainItem item;
    s.Exec("BEGIN");
    for (int i = 0; i < kRows; ++i) {
        sqlite3_bind_int(find, 1, i);
        if (sqlite3_step(find) == SQLITE_ROW) {
            Shop::ReadItem(find, item);
        }
        sqlite3_reset(find);
        sqlite3_bind_double(update, 1, price);
        sqlite3_bind_int(update, 2, i);
        sqlite3_step(update);
        sqlite3_reset(update);
    }
    s.Exec("COMMIT");
    sqlite3_finalize(find);
    sqlite3_finalize(update);
}

// The records of every group value, each group as one block.
[[gnu::noinline]] size_t ListExports(Shop& s) {
    size_t bytes = 0;
    const int32_t grp = s.image_.FieldId("ITEMS", "GRP");
    for (int g = 0; g < kGroups; ++g) {
        std::string search = s.Record(g, 0);
        void* p = search.data();
        void* block = nullptr;
        int32_t len = s.len_;
        if (qordbcli_FindList_28(s.conn_, &len, &p, &block, kDb, kItems, grp) == 0) {
            bytes += static_cast<size_t>(len);
            qordbcli_FreePtr_4(block);
        }
    }
    return bytes;
}

[[gnu::noinline]] size_t ListSqlite(Shop& s) {
    size_t bytes = 0;
    sqlite3_stmt* q =
        s.Prepare("SELECT id, grp, name, price FROM items WHERE grp = ? ORDER BY grp, id");
    std::vector<PlainItem> rows;
    for (int g = 0; g < kGroups; ++g) {
        rows.clear();
        sqlite3_bind_int(q, 1, g);
        while (sqlite3_step(q) == SQLITE_ROW) {
            Shop::ReadItem(q, rows.emplace_back());
        }
        sqlite3_reset(q);
        bytes += rows.size() * sizeof(PlainItem);
    }
    sqlite3_finalize(q);
    return bytes;
}

// kRows new records in one transaction (the table is emptied untimed).
[[gnu::noinline]] void InsertExports(Shop& s) {
    std::string rec(s.logLen_, '\0');
    std::memcpy(&rec[s.image_.Offset("LOG", "TXT")], "entry", 5);
    const int id = s.image_.Offset("LOG", "ID"), at = s.image_.Offset("LOG", "AMOUNT");
    qordbcli_BeginTransaction_16(s.conn_, "LOG", 0, 0);
    for (int i = 0; i < kRows; ++i) {
        std::memcpy(&rec[id], &i, 4);
        double amount = i * 0.5;
        std::memcpy(&rec[at], &amount, 8);
        void* p = rec.data();
        qordbcli_NewRec_20(s.conn_, kDb, kLog, s.logLen_, &p);
    }
    qordbcli_EndTransaction_8(s.conn_, 1);
}

[[gnu::noinline]] void InsertSqlite(Shop& s) {
    sqlite3_stmt* insert = s.Prepare("INSERT INTO log VALUES (?, ?, ?)");
    s.Exec("BEGIN");
    for (int i = 0; i < kRows; ++i) {
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_text(insert, 2, "entry", -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 3, i * 0.5);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    s.Exec("COMMIT");
    sqlite3_finalize(insert);
}

template <class Exports, class Plain, class After>
void Compare(benchmark::State& state, Exports exports, Plain plain, After after) {
    bench::PairedRatios ratios;
    int pair = 0;
    for (auto _ : state) {
        double ours = 0, theirs = 0;
        bench::RunRotated(pair++, {[&] { ours = bench::TimedInProcess(exports); },
                                   [&] { theirs = bench::TimedInProcess(plain); }});
        ratios.Add(ours, theirs);
        state.SetIterationTime(ours);
        after();
    }
    ratios.Report(state, "x_sqlite");
    state.SetItemsProcessed(state.iterations() * kRows);
}

template <class Exports, class Plain>
void Compare(benchmark::State& state, Exports exports, Plain plain) {
    Compare(state, exports, plain, [] {});
}

void BM_WalkInTransaction(benchmark::State& state) {
    Shop& s = TheShop();
    Compare(
        state, [&] { benchmark::DoNotOptimize(WalkInTransactionExports(s)); },
        [&] { benchmark::DoNotOptimize(WalkInTransactionSqlite(s)); });
}
BENCHMARK(BM_WalkInTransaction)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WalkOutside(benchmark::State& state) {
    Shop& s = TheShop();
    Compare(
        state, [&] { benchmark::DoNotOptimize(WalkExports(s)); },
        [&] { benchmark::DoNotOptimize(WalkOutsideSqlite(s)); });
}
BENCHMARK(BM_WalkOutside)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FindAndModify(benchmark::State& state) {
    Shop& s = TheShop();
    double price = 1;
    Compare(
        state, [&] { UpdateExports(s, price += 1); }, [&] { UpdateSqlite(s, price); });
}
BENCHMARK(BM_FindAndModify)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ListQuery(benchmark::State& state) {
    Shop& s = TheShop();
    Compare(
        state, [&] { benchmark::DoNotOptimize(ListExports(s)); },
        [&] { benchmark::DoNotOptimize(ListSqlite(s)); });
}
BENCHMARK(BM_ListQuery)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Insert(benchmark::State& state) {
    Shop& s = TheShop();
    Compare(
        state, [&] { InsertExports(s); }, [&] { InsertSqlite(s); },
        [&] {
            qordbcli_TruncateFile_12(s.conn_, kDb, kLog);
            s.Exec("DELETE FROM log");
        });
}
BENCHMARK(BM_Insert)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
