// The plain SQLite programs beside Kordan in its benchmark (KordanBench.cpp):
// Kordan's vehicle-type upgrade by its own algorithm on a plain copy of the
// same data, as a process of its own like Kordan:
//
//   kordan_plain row-number|by-key DB BATCH-FILE RENUMBERING
//
// Whether type 14 already carries its new name is read once before the
// transaction and once under it; then, in one transaction, every vehicle is
// fetched as one list, each whose type changes is written back, and the batch
// runs statement by statement, Kordan's message line printed for each.
// BATCH-FILE holds one statement of Kordan's batch per line, in plain SQL (a
// line may hold more than one SQL statement: an insert drawing from the
// sequence advances it); RENUMBERING is "old:new" pairs separated by blanks.
//
// "row-number" does the walk's work and no more: it holds each vehicle's row
// number and type (16 bytes a vehicle) and writes back by the row number.
// "by-key" is the earlier baseline: it holds the vehicle's key, plate and type
// and finds each vehicle again by its key to write it.
#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PlainSqlite.h"

namespace {

using bench::Check;
using bench::Db;
using bench::Stmt;

// The name of type 14 once the upgrade is done, in code page 1250.
const char* const kUpgradedName = "szem\xe9lyg\xe9pkocsi";

bool IsUpgraded(Stmt& type14) {
    const bool found = sqlite3_step(*type14) == SQLITE_ROW;
    const unsigned char* name = found ? sqlite3_column_text(*type14, 0) : nullptr;
    const bool upgraded =
        name && std::strcmp(reinterpret_cast<const char*>(name), kUpgradedName) == 0;
    sqlite3_reset(*type14);  // no read stays open
    return upgraded;
}

// Writes back each vehicle whose type changes, found by its id (`update`
// takes the new type and the id).
template <typename Vehicle>
void WriteBack(Db& db, const char* update, const std::vector<Vehicle>& vehicles,
               const std::map<int, int>& renumbering) {
    Stmt write(db, update);
    for (const Vehicle& v : vehicles) {
        const auto found = renumbering.find(static_cast<int>(v.type));
        if (found == renumbering.end() || found->second == v.type)
            continue;
        sqlite3_bind_int(*write, 1, found->second);
        sqlite3_bind_int64(*write, 2, v.id);
        write.Run();
    }
}

// The walk's work and no more: each vehicle's row number and type.
void RenumberByRowNumber(Db& db, const std::map<int, int>& renumbering) {
    struct Vehicle {
        sqlite3_int64 id, type;
    };
    std::vector<Vehicle> vehicles;
    {
        Stmt all(db, "SELECT rowid, jmf_id FROM gepjarmu ORDER BY rowid");
        while (sqlite3_step(*all) == SQLITE_ROW)
            vehicles.push_back({all.Int(0), all.Int(1)});
    }
    WriteBack(db, "UPDATE gepjarmu SET jmf_id = ? WHERE rowid = ?", vehicles, renumbering);
}

// The earlier baseline: each vehicle's key, plate and type, the vehicle found
// again by its key.
void RenumberByKey(Db& db, const std::map<int, int>& renumbering) {
    struct Vehicle {
        sqlite3_int64 id;
        std::string plate;
        sqlite3_int64 type;
    };
    std::vector<Vehicle> vehicles;
    {
        Stmt all(db, "SELECT gj_id, rendszam, jmf_id FROM gepjarmu ORDER BY rowid");
        while (sqlite3_step(*all) == SQLITE_ROW) {
            const unsigned char* plate = sqlite3_column_text(*all, 1);
            vehicles.push_back(
                {all.Int(0), plate ? reinterpret_cast<const char*>(plate) : "", all.Int(2)});
        }
    }
    WriteBack(db, "UPDATE gepjarmu SET jmf_id = ? WHERE gj_id = ?", vehicles, renumbering);
}

// Each line of the batch, its message printed as Kordan prints it: the
// number of rows its first statement changed and what it did to them.
void RunBatch(Db& db, const std::string& batch) {
    std::istringstream lines(batch);
    for (std::string line; std::getline(lines, line);) {
        int changed = -1;
        for (const char* sql = line.c_str(); *sql;) {
            sqlite3_stmt* statement = nullptr;
            const char* tail = nullptr;
            Check(sqlite3_prepare_v2(db.Handle(), sql, -1, &statement, &tail) == SQLITE_OK,
                  sqlite3_errmsg(db.Handle()));
            sql = tail;
            if (!statement)
                continue;
            const int rc = sqlite3_step(statement);
            sqlite3_finalize(statement);
            Check(rc == SQLITE_DONE, sqlite3_errmsg(db.Handle()));
            if (changed < 0)
                changed = sqlite3_changes(db.Handle());
        }
        if (changed < 0)
            continue;
        const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
        std::printf("%d record %s.\n", changed,
                    first == 'd'   ? "deleted"
                    : first == 'i' ? "inserted"
                                   : "updated");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 ||
        (std::strcmp(argv[1], "row-number") != 0 && std::strcmp(argv[1], "by-key") != 0)) {
        std::fputs("usage: kordan_plain row-number|by-key DB BATCH-FILE RENUMBERING\n", stderr);
        return 2;
    }
    try {
        std::map<int, int> renumbering;
        std::istringstream pairs(argv[4]);
        for (int old, renumbered; pairs >> old && pairs.ignore(1) >> renumbered;)
            renumbering[old] = renumbered;
        std::ifstream file(argv[3], std::ios::binary);
        std::stringstream batch;
        batch << file.rdbuf();
        Check(file.good(), std::string("cannot read ") + argv[3]);

        Db db(argv[2]);
        db.Exec("PRAGMA synchronous=NORMAL");
        Stmt type14(db, "SELECT jmf_nev FROM jarmfaj WHERE jmf_id = 14");
        if (IsUpgraded(type14))
            return 0;
        db.Exec("BEGIN IMMEDIATE");
        if (IsUpgraded(type14)) {
            db.Exec("ROLLBACK");
            return 0;
        }
        if (std::strcmp(argv[1], "row-number") == 0)
            RenumberByRowNumber(db, renumbering);
        else
            RenumberByKey(db, renumbering);
        RunBatch(db, batch.str());
        db.Exec("COMMIT");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kordan_plain: %s\n", e.what());
        return 1;
    }
}
