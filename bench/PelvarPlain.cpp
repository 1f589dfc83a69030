// The plain SQLite programs beside Pelvar in its benchmark (PelvarBench.cpp):
// Pelvar's stamp repair by the same algorithm on a plain copy of the same
// data, as a process of its own like Pelvar:
//
//   pelvar_plain lean|sql-sort DB COUNT-FILE [TEXT-19 TEXT-20 TEXT-21 TEXT-22
//                                             TEXT-23 TEXT-25 TEXT-26]
//
// Article by article in id order, each next article searched from the last
// one's id with no read left open between articles (as Pelvar's walk outside
// a transaction reads); each log fetched by its key and sorted by stamp; one
// transaction per changed article begun at its first rewrite (the log's owner
// and the log then read again under it and the shift decided anew, the
// article's prices read again once); WAL with synchronous NORMAL as the
// service keeps it. Every query outside the transaction is stepped to its end
// or reset at once, so each is a read of its own, as the service gives a
// call outside a transaction.
//
// "lean" does the repair's work and no more: each log comes in the order the
// service's list query gives (by its key, ties in row order) and is sorted by
// stamp in memory, stably, as Pelvar sorts it; every statement is prepared
// once. "sql-sort" is the earlier baseline: each log sorted in SQL, and BEGIN
// and COMMIT prepared again for every article.
//
// With the texts (the progress texts as UTF-8) it prints Pelvar's progress
// lines on standard output, each text split once into its literal runs and
// the numbers written between them with std::to_chars (the bytes printf
// writes, as Pelvar's console does it); without them it prints nothing. It
// writes the number of repaired articles into COUNT-FILE.
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PlainSqlite.h"

namespace {

using bench::Check;
using bench::Db;
using bench::Stmt;

// A progress text whose conversions are "%d" (and "%%"), split once into
// its literal runs: a line is the runs with the numbers written between
// them, byte for byte what printf writes for the text.
class Format {
  public:
    Format() = default;
    explicit Format(const std::string& text) : runs_(1) {
        for (size_t at = 0; at < text.size(); ++at) {
            const char next = at + 1 < text.size() ? text[at + 1] : '\0';
            if (text[at] != '%') {
                runs_.back() += text[at];
                continue;
            }
            Check(next == 'd' || next == '%', "a progress text with a conversion other than %d");
            if (next == 'd')
                runs_.emplace_back();
            else
                runs_.back() += '%';
            ++at;
        }
        size_t bytes = 0;
        for (const std::string& run : runs_)
            bytes += run.size();
        constexpr size_t kNumberBytes = 11;  // "-2147483648"
        line_.resize(bytes + kNumberBytes * (runs_.size() - 1));
    }

    template <typename... Numbers>
    void Write(FILE* out, Numbers... numbers) const {
        const int values[] = {static_cast<int>(numbers)...};
        if (runs_.size() != sizeof...(Numbers) + 1)
            Check(false, "a progress line's count of numbers");
        char* end = line_.data();
        for (size_t i = 0;; ++i) {
            end = std::copy(runs_[i].begin(), runs_[i].end(), end);
            if (i == sizeof...(Numbers))
                break;
            end = std::to_chars(end, line_.data() + line_.size(), values[i]).ptr;
        }
        std::fwrite(line_.data(), 1, static_cast<size_t>(end - line_.data()), out);
    }

  private:
    std::vector<std::string> runs_;
    mutable std::string line_;  // room for the longest line
};

// Pelvar's progress texts, the form its console shows them in.
struct Texts {
    std::string start;
    Format article, articleLog, storePrice, storePriceLog, basePrice, basePriceLog;
};

// Where the program prints; null prints nothing.
struct Printer {
    FILE* out = nullptr;
    template <typename... Numbers>
    void operator()(const Format& format, Numbers... numbers) const {
        if (out)
            format.Write(out, numbers...);
    }
};

// A log's owner as the shift reads it: its "Create" and last change.
struct Owner {
    double create = 0, lastChange = 0;
};

using Rows = std::vector<std::pair<sqlite3_int64, double>>;

// An article's prices in row order: store, "Create", "LastMDT".
struct Price {
    sqlite3_int64 store = 0;
    Owner owner;
};

class Repair {
  public:
    Repair(Db& db, bool lean) : db_(db), lean_(lean) {
        if (lean_) {
            begin_.emplace(db_, "BEGIN IMMEDIATE");
            commit_.emplace(db_, "COMMIT");
        }
    }

    bool began = false;

    void Begin() {
        if (lean_)
            begin_->Run();
        else
            db_.Exec("BEGIN IMMEDIATE");
        began = true;
    }
    void Commit() {
        if (lean_)
            commit_->Run();
        else
            db_.Exec("COMMIT");
    }

    // Runs the log's bound query again into `rows`: true when, sorted by
    // stamp, they end with the owner's last change.
    bool OutOfStep(Stmt& query, const Owner& owner, Rows& rows) const {
        sqlite3_reset(*query);
        rows.clear();
        while (sqlite3_step(*query) == SQLITE_ROW)
            rows.emplace_back(query.Int(0), query.Real(1));
        if (lean_) {
            // A stable insertion sort: the logs hold a few rows each.
            for (size_t i = 1; i < rows.size(); ++i) {
                const auto row = rows[i];
                size_t at = i;
                for (; at > 0 && row.second < rows[at - 1].second; --at)
                    rows[at] = rows[at - 1];
                rows[at] = row;
            }
        }
        return !rows.empty() && rows.back().second == owner.lastChange;
    }

    // The shift of one log whose query is bound: true when it rewrote rows.
    // `line` prints the progress line of a row (row number, row count). The
    // transaction begins before the first rewrite of the article; then the
    // owner is read again (`reread`, none when it is gone) and the log with
    // it, and the shift decided anew, as Pelvar does.
    template <typename Line, typename Reread>
    bool Shift(Stmt& query, Stmt& update, const Owner& owner, Line line, Reread reread) {
        if (!OutOfStep(query, owner, rows_))
            return false;
        double previous = owner.create;
        for (size_t row = 0; row < rows_.size(); ++row) {
            line(static_cast<int>(row) + 1, static_cast<int>(rows_.size()));
            if (!began) {
                Begin();
                const std::optional<Owner> again = reread();
                if (!again || !OutOfStep(query, *again, rows_))
                    return false;
                previous = again->create;
            }
            sqlite3_reset(*update);
            sqlite3_bind_double(*update, 1, previous);
            sqlite3_bind_int64(*update, 2, rows_[row].first);
            Check(sqlite3_step(*update) == SQLITE_DONE, sqlite3_errmsg(db_.Handle()));
            previous = rows_[row].second;
        }
        return true;
    }

  private:
    Db& db_;
    const bool lean_;
    std::optional<Stmt> begin_, commit_;
    Rows rows_;
};

void PricesOf(Stmt& query, sqlite3_int64 article, std::vector<Price>& prices) {
    prices.clear();
    sqlite3_reset(*query);
    sqlite3_bind_int64(*query, 1, article);
    while (sqlite3_step(*query) == SQLITE_ROW)
        prices.push_back({query.Int(0), {query.Real(1), query.Real(2)}});
}

// Pelvar's repair, with its progress lines when `out` is given. The number of
// repaired articles.
int PlainRepair(const std::string& file, bool lean, const Texts& texts, FILE* out) {
    Db db(file);
    db.Exec("PRAGMA synchronous=NORMAL");
    Repair repair(db, lean);
    const Printer print{out};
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
    // The logs in the order of their key, ties in row order, as the service's
    // list query gives them (the index holds that order: no sort); the
    // earlier baseline sorts them in SQL instead.
    const std::string order = lean ? " ORDER BY rowid" : " ORDER BY \"Create\", rowid";
    Stmt log(db, "SELECT Ctl_Id, \"Create\" FROM cikklog WHERE ct_id = ?" + order);
    Stmt prices(db,
                "SELECT Rak_Id, \"Create\", LastMDT FROM cikkar WHERE ct_id = ? ORDER BY rowid");
    Stmt priceLog(
        db, "SELECT ctla_id, \"Create\" FROM cikklogar WHERE ct_id = ? AND rak_id = ?" + order);
    Stmt updateLog(db, "UPDATE cikklog SET \"Create\" = ? WHERE Ctl_Id = ?");
    Stmt updatePriceLog(db, "UPDATE cikklogar SET \"Create\" = ? WHERE ctla_id = ?");
    if (out)
        std::fputs(texts.start.c_str(), out);
    std::vector<Price> first, again;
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
                const Owner read{article.Real(0), article.Real(1)};
                sqlite3_reset(*article);  // no read stays open over the walk
                return read;
            });
        PricesOf(prices, id, first);
        bool readAgain = false;  // the prices read again under the transaction
        // The price at place `at` as read again: none unless the same store is there.
        auto priceAgain = [&](size_t at) -> std::optional<Owner> {
            if (!readAgain) {
                PricesOf(prices, id, again);
                readAgain = true;
            }
            if (again.size() != first.size() || again[at].store != first[at].store)
                return std::nullopt;
            return again[at].owner;
        };
        int storeNumber = 1;
        for (size_t at = 0; at < first.size(); ++at) {
            const sqlite3_int64 store = first[at].store;
            Check(store == 0 || stores.count(store) != 0, "missing store");
            if (store != 0)
                print(texts.storePrice, number, total, storeNumber, storeCount, repaired);
            else
                print(texts.basePrice, number, total, repaired);
            const std::optional<Owner> owner = readAgain ? priceAgain(at) : first[at].owner;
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
            repair.Commit();
        ++number;
        repaired += changed ? 1 : 0;
    }
    return repaired;
}

}  // namespace

int main(int argc, char** argv) {
    const bool texts = argc == 11;
    if ((argc != 4 && !texts) ||
        (std::strcmp(argv[1], "lean") != 0 && std::strcmp(argv[1], "sql-sort") != 0)) {
        std::fputs("usage: pelvar_plain lean|sql-sort DB COUNT-FILE [the 7 progress texts]\n",
                   stderr);
        return 2;
    }
    try {
        Texts t;
        if (texts)
            t = {argv[4],         Format(argv[5]), Format(argv[6]), Format(argv[7]),
                 Format(argv[8]), Format(argv[9]), Format(argv[10])};
        const int repaired =
            PlainRepair(argv[2], std::strcmp(argv[1], "lean") == 0, t, texts ? stdout : nullptr);
        std::ofstream(argv[3]) << repaired;
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pelvar_plain: %s\n", e.what());
        return 1;
    }
}
