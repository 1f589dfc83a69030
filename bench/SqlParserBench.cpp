// Tokenizing and splitting a 10 MB SQL script, beside SQLite preparing the
// same statements one after the other over the script's tail. The two run
// in turn, pair by pair, the order rotating; the counter x_sqlite is our
// processor time over SQLite's, the median of the pairs with its range
// (_min, _max).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "GenModules/QorCliStl/RecSqlParser.h"
#include "Paired.h"

namespace {

constexpr size_t kScriptBytes = 10 * 1024 * 1024;

// Statements both sides read: inserts with quoted code-page-1250 texts and
// hexadecimal bytes, updates, deletes and selects with conditions, comments.
std::string Script() {
    std::string script;
    for (int i = 0; script.size() < kScriptBytes; ++i) {
        const std::string n = std::to_string(i);
        script +=
            "insert into Car.JarmFaj(JMF_Id, JMF_Nev, JMF_MotorVan, JMF_Vontatmany, "
            "JMF_Kod) values (" +
            n +
            ", 'traktor, l\xe1nctalpas, max. 40 km/\xf3, hasmagass\xe1g 601-1000 mm', "
            "0x01, 0x00, 'C" +
            n + "');\r\n";
        script += "update Alap.DefaultDatas set DED_DefCode = " + n + " where DED_ID = 5;\r\n";
        script += "-- the usages of type " + n + "\r\n";
        script += "delete from Car.JarmuF_Haszn where JMF_ID >= " + n + ";\r\n";
        script += "/* check */ select JMF_Id, JMF_Nev from Car.JarmFaj where JMF_Kod = 'N1';\r\n";
    }
    return script;
}

sqlite3* Database() {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "ATTACH ':memory:' AS Car; ATTACH ':memory:' AS Alap;"
                 "CREATE TABLE Car.JarmFaj(JMF_Id INTEGER PRIMARY KEY, JMF_Nev TEXT, "
                 "JMF_MotorVan INTEGER, JMF_Vontatmany INTEGER, JMF_Kod TEXT);"
                 "CREATE TABLE Car.JarmuF_Haszn(JMF_ID INTEGER, HASZ_ID INTEGER, TRANS_ID "
                 "INTEGER);"
                 "CREATE TABLE Alap.DefaultDatas(DED_ID INTEGER PRIMARY KEY, DED_DefCode "
                 "INTEGER);",
                 nullptr, nullptr, nullptr);
    return db;
}

// The number of statements, or -1 when SQLite refused one.
long PrepareAll(sqlite3* db, const std::string& script) {
    long count = 0;
    const char* tail = script.data();
    const char* end = script.data() + script.size();
    while (tail < end) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, tail, -1, &stmt, &tail) != SQLITE_OK)
            return -1;
        if (!stmt)
            break;
        sqlite3_finalize(stmt);
        ++count;
    }
    return count;
}

void BM_TokenizeAndSplitScript(benchmark::State& state) {
    const std::string script = Script();
    sqlite3* db = Database();
    {
        // One untimed round each, so neither side pays for a fresh heap.
        RecSqlParser parser;
        SqlStatementList statements;
        parser.Parse(script, statements);
        PrepareAll(db, script);
    }
    bench::PairedRatios ratios;
    int pair = 0;
    for (auto _ : state) {
        size_t statementCount = 0;
        long prepared = 0;
        double ours = 0, theirs = 0;
        bench::RunRotated(
            pair++,
            {[&] {
                 ours = bench::TimedInProcess([&] {
                     RecSqlParser parser;
                     SqlStatementList statements;
                     parser.Parse(script, statements);
                     statementCount = statements.size();
                 });
             },
             [&] { theirs = bench::TimedInProcess([&] { prepared = PrepareAll(db, script); }); }});
        if (prepared != static_cast<long>(statementCount)) {
            state.SkipWithError("SQLite and the tokenizer disagree on the statements");
            break;
        }
        ratios.Add(ours, theirs);
        state.SetIterationTime(ours);
    }
    sqlite3_close(db);
    ratios.Report(state, "x_sqlite");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(script.size()));
}
BENCHMARK(BM_TokenizeAndSplitScript)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
