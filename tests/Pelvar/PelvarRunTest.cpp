// Pelvar end to end: the built program against the registry's service DARNOK
// holding Pelvar's databases with a data set's rows. Its console output is code page 1250 converted
// to UTF-8; the shell sees the low 8 bits of its result (-1 as 255, -2 as 254).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLineWatch.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecTable.h"
#include "PelvarService.h"
#include "ProgramRun.h"
#include "RepairLines.h"
#include "TempDir.h"

namespace qortest {
namespace {

using namespace pelvar;
using Args = std::vector<std::string>;
using Lines = std::vector<std::string>;

const std::string kTitle = "\nPelvar 2012.02.22. By Tervan Kft. (ver.1, 0, 0, 0)\n";
const Args kLogin = {"-seDARNOK", "-usrADMIN", "-pswTITOK", "-appDARNOK7"};

// What the repair only reads.
const char kArticles[] =
    "SELECT ct_id, \"Create\", LastMDT FROM \"CIKTORZS.cikktorzs\" ORDER BY ct_id";
const char kPrices[] =
    "SELECT ct_id, Rak_Id, \"Create\", LastMDT FROM \"CIKTORZS.cikkar\" ORDER BY ct_id, Rak_Id";

// Every row of Pelvar's article database, all fields.
Lines ArticleDatabase(const DarnokService& service) {
    Lines rows;
    for (const char* table : {"cikktorzs", "cikklog", "cikkar", "cikklogar"})
        for (const std::string& row :
             service.Rows(std::string("SELECT * FROM \"CIKTORZS.") + table + "\" ORDER BY 1, 2, 3"))
            rows.push_back(std::string(table) + ": " + row);
    return rows;
}

ProgramResult Pelvar(DarnokService& service, const Args& args = kLogin) {
    return service.Run("Pelvar", args);
}

TEST(PelvarRunTest, HelpAndArgumentErrorsEndBeforeConnecting) {
    DarnokService service;
    TempDir dir;
    // The usage text describes Pelvar's own job, missing options or not.
    const std::string pelvar = BuildProgram("Pelvar");
    const Args args = {"-seNINCS", "-pswTITOK", "-h"};
    const WatchedRun watched = RunWatched(pelvar, args, StartProbeEnv(dir / "probe"));
    const ProgramResult& help = watched.result;
    EXPECT_EQ(help.status, 0);
    // Not dumpable from before the first initialiser of the program; the
    // password blanked in the command line from its first system call of its
    // own (whole at its exec).
    EXPECT_EQ(ReadStartProbe(dir / "probe").dumpable, 0);
    if (watched.traced) {
        EXPECT_EQ(watched.atExec, CommandLineOf(pelvar, args));
        EXPECT_EQ(watched.fromStart,
                  std::vector<std::string>{CommandLineOf(pelvar, args, {false, true, false})});
    }
    const std::string usage =
        kTitle +
        "\nPROGRAM FELADATA\n================\nA Tervan Kereskedelmi és Szolgáltató Kft. által "
        "készített Darnok 7 program \ncikknaplójában és cikkár-naplójában a létrehozási "
        "időbélyegek javítása.\n";
    EXPECT_EQ(help.out.substr(0, usage.size()), usage);
    EXPECT_NE(help.out.find("-appdarnok7\n"), std::string::npos) << help.out;

    ProgramResult missing = Pelvar(service, {"-seDARNOK", "-usrADMIN"});
    EXPECT_EQ(missing.status, 255);
    EXPECT_EQ(missing.out, kTitle +
                               "For help use -h or -help parameters!\nHibakód:-994\n"
                               "Hibaszöveg:Az alábbi paraméter használata kötelező: -psw\n"
                               "Hiba helye:ArgHlpUtl::CheckArguments\n\n");
    if (!watched.traced)
        GTEST_SKIP() << kUntraced;
}

TEST(PelvarRunTest, FailuresBeforeTheRepairChangeNothing) {
    DarnokService service;
    struct Case {
        Args args;
        std::string report;  // after "Kivétel:"
    } cases[] = {
        {{"-seDARNOK", "-usrADMIN", "-pswROSSZ"}, "Cannot create connection!"},
        // Pelvar carries the library's texts: a coded error shows its text.
        {{"-seNINCS", "-usrADMIN", "-pswTITOK"}, "Nemlétező szolgáltatás!\r\n (NINCS)"},
        {{"-seDARNOK", "-usrADMIN", "-pswTITOK", "-appNINCS"},
         "A megadott alkalmazás nem található!"},
    };
    for (const Case& c : cases) {
        ProgramResult run = Pelvar(service, c.args);
        EXPECT_EQ(run.status, 254) << c.report;
        EXPECT_EQ(run.out, kTitle + "Kivétel:" + c.report + "\n\n");
    }
    EXPECT_EQ(service.Rows(kArticleLog)[0], "101|20200115090000.0");
}

TEST(PelvarRunTest, RepairsTheLogsAndASecondRunAppliesTheRuleToItsOutput) {
    DarnokService service;
    const Lines articles = service.Rows(kArticles);
    const Lines prices = service.Rows(kPrices);

    ProgramResult first = Pelvar(service);
    EXPECT_EQ(first.status, 0) << first.out;
    EXPECT_EQ(first.out, kTitle + DamagedProgress() + "\n");
    EXPECT_EQ(service.Rows(kArticleLog), DamagedArticleLogRepaired());
    EXPECT_EQ(service.Rows(kPriceLog), DamagedPriceLogRepaired());

    // Only the tie on the newest stamp matches the rule again (403 holds its
    // article's LastMDT still): it is shifted again.
    ProgramResult second = Pelvar(service);
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(second.out, kTitle + kStart + Line(kArticle, 1, 6, 0) + Line(kBase, 1, 6, 0) +
                              Line(kArticle, 2, 6, 0) + Line(kStore, 2, 6, 1, 3, 0) +
                              Line(kArticle, 3, 6, 0) + Line(kArticle, 4, 6, 0) +
                              Line(kArticleRow, 4, 6, 1, 3, 0) + Line(kArticleRow, 4, 6, 2, 3, 0) +
                              Line(kArticleRow, 4, 6, 3, 3, 0) + Line(kArticle, 5, 6, 1) +
                              Line(kStore, 5, 6, 1, 3, 1) + Line(kBase, 5, 6, 1) +
                              Line(kStore, 5, 6, 2, 3, 1) + Line(kArticle, 6, 6, 1) + "\n");
    Lines log = DamagedArticleLogRepaired();
    log[6] = "401|20200104000000.0";
    log[7] = "402|20200104000000.0";
    log[8] = "403|20200204000000.0";
    EXPECT_EQ(service.Rows(kArticleLog), log);
    EXPECT_EQ(service.Rows(kPriceLog), DamagedPriceLogRepaired());
    EXPECT_EQ(service.Rows(kArticles), articles);
    EXPECT_EQ(service.Rows(kPrices), prices);

    // No newest stamp equals its owner's LastMDT any more: a third run
    // repairs nothing and changes nothing.
    const Lines before = ArticleDatabase(service);
    ProgramResult third = Pelvar(service);
    EXPECT_EQ(third.status, 0) << third.out;
    EXPECT_EQ(third.out, kTitle + kStart + Line(kArticle, 1, 6, 0) + Line(kBase, 1, 6, 0) +
                             Line(kArticle, 2, 6, 0) + Line(kStore, 2, 6, 1, 3, 0) +
                             Line(kArticle, 3, 6, 0) + Line(kArticle, 4, 6, 0) +
                             Line(kArticle, 5, 6, 0) + Line(kStore, 5, 6, 1, 3, 0) +
                             Line(kBase, 5, 6, 0) + Line(kStore, 5, 6, 2, 3, 0) +
                             Line(kArticle, 6, 6, 0) + "\n");
    EXPECT_EQ(ArticleDatabase(service), before);
}

TEST(PelvarRunTest, AFailedArticleIsRolledBackAndTheOnesBeforeItStay) {
    struct Case {
        const char* dataSet;
        int status;
        std::string out;  // the start of standard output after the title
        Lines articleLog, priceLog;
    } cases[] = {
        // Article 2's own log and base price were shifted before its price
        // in store 7 was met: all of it is rolled back, article 1 stays.
        {"missing-store",
         254,
         kStart + Line(kArticle, 1, 3, 0) + Line(kArticleRow, 1, 3, 1, 1, 0) +
             Line(kArticle, 2, 3, 1) + Line(kArticleRow, 2, 3, 1, 1, 1) + Line(kBase, 2, 3, 1) +
             Line(kBaseRow, 2, 3, 1, 1, 1) + "Kivétel:A 7 azonosítójú raktár nem található!\n\n",
         {"101|20200101000000.0", "201|20200302000000.0", "301|20200303000000.0"},
         {"2001|20200312000000.0"}},
        // 30 February: the row before it was rewritten, then rolled back.
        {"invalid-stamp",
         254,
         kStart + Line(kArticle, 1, 2, 0) + Line(kArticleRow, 1, 2, 1, 1, 0) +
             Line(kArticle, 2, 2, 1) + Line(kArticleRow, 2, 2, 1, 3, 1) +
             "Kivétel:Érvénytelen adat!",
         {"101|20200101000000.0", "201|20200115000000.0", "202|20200230000000.0",
          "203|20200310000000.0"},
         {}},
        // No article: no pass over a zero-filled one, whose id 0 the rows of
        // no article carry.
        {"empty", 0, kStart + std::string("\n"), {"900|0.0"}, {"9000|0.0"}},
    };
    for (const Case& c : cases) {
        DarnokService service(c.dataSet);
        ProgramResult run = Pelvar(service);
        EXPECT_EQ(run.status, c.status) << c.dataSet;
        EXPECT_EQ(run.out.substr(0, kTitle.size() + c.out.size()), kTitle + c.out) << c.dataSet;
        EXPECT_EQ(run.out.substr(run.out.size() - 2), "\n\n") << c.dataSet;
        EXPECT_EQ(service.Rows(kArticleLog), c.articleLog) << c.dataSet;
        EXPECT_EQ(service.Rows(kPriceLog), c.priceLog) << c.dataSet;
    }
}

// Standard output that cannot be written fails the run (-2, seen as 254)
// with one line on standard error, each article's repair committed or not as
// a whole: met at the start (standard output closed as it starts among
// them), nothing is repaired; the progress lines wait in the buffer, so a
// pipe closed after the first line takes them is met only at the closing
// line, when every article is committed. No file the run opens (the
// service's lock file, which the test's login keeps) takes standard output's
// place.
TEST(PelvarRunTest, StandardOutputThatCannotBeWrittenFailsTheRun) {
    const std::vector<BrokenOutput> outputs = BrokenOutputs((kTitle + kStart).size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        DarnokService service;
        service.Login("ADMIN", "TITOK");
        const Lines log = service.Rows(kArticleLog), prices = service.Rows(kPriceLog);
        ProgramResult run = RunProgramInto(outputs[i].sink, BuildProgram("Pelvar"), kLogin);
        EXPECT_EQ(run.status, 254) << i;
        EXPECT_EQ(run.err, outputs[i].err) << i;
        EXPECT_EQ(service.FilesHoldingOutput({"Pelvar 2012", outputs[i].err}), Lines{}) << i;
        const bool repaired = i + 1 == outputs.size();
        EXPECT_EQ(service.Rows(kArticleLog), repaired ? DamagedArticleLogRepaired() : log) << i;
        EXPECT_EQ(service.Rows(kPriceLog), repaired ? DamagedPriceLogRepaired() : prices) << i;
    }
}

// Standard error closed as the run starts: the run ends as with it open,
// its exit and its report on standard output, and the library's line (a read
// of the service file that fails) goes nowhere: no file the run opens (the
// service's lock file, which the test's login keeps) takes its place.
TEST(PelvarRunTest, StandardErrorClosedAtTheStartTakesNoFilesPlace) {
    ProgramResult runs[2];
    for (const bool closed : {false, true}) {
        DarnokService service;
        service.Login("ADMIN", "TITOK");
        const Lines before = ArticleDatabase(service);
        runs[closed] = service.RunWithFailingRead("Pelvar", kLogin, 1, closed);
        const std::string cause =
            "qordbcli: " + service.File() + ": cannot be read: Input/output error\n";
        EXPECT_EQ(runs[closed].err, closed ? "" : cause);
        EXPECT_EQ(service.FilesHoldingOutput({"Pelvar 2012", "qordbcli:"}), Lines{}) << closed;
        EXPECT_EQ(ArticleDatabase(service), before) << closed;
    }
    EXPECT_EQ(runs[1].status, runs[0].status);
    EXPECT_EQ(runs[1].out, runs[0].out);
    EXPECT_EQ(runs[0].status, 254);
}

// Memory that runs out while a library error is reported (the report needs
// memory) ends the run with the library error's code (-2, seen as 254) and
// one line on standard error, never by a signal; an article's repair is
// committed whole or not at all. An index of the service's log that finds no
// room in the address space is memory that ran out, as the library says.
TEST(PelvarRunTest, MemoryThatRunsOutIsNamedAndEndsTheRunWithItsCode) {
    const struct Case {
        std::vector<std::string> env;
        std::string out;  // the end of standard output
        std::string err;
    } cases[] = {
        {{"QORDB_FAULT=_OpenDbExA@16:2:10057", "QOR_PROBE_NO_MEMORY_AFTER=11DbDescError"},
         kTitle,
         "Nincs elég memória!\n"},
        // Met in the first article's repair: rolled back.
        {{"QORDB_FAULT=_ModRec@20:1:10057", "QOR_PROBE_NO_MEMORY_AFTER=11DbDescError"},
         "",
         "Nincs elég memória!\n"},
        {{"QOR_PROBE_NO_SHARED_MAPS=1"},
         "Kivétel:Nincs elég memória!\r\n (DARNOK, InitUserEx)\n\n",
         ""},
    };
    for (const Case& c : cases) {
        DarnokService service;
        const Lines before = ArticleDatabase(service);
        TempDir dir;
        std::vector<std::string> env = StartProbeEnv(dir / "probe");
        env.insert(env.end(), c.env.begin(), c.env.end());
        // What the library could not release once memory ran out is the
        // process's end's to release, not a leak of the build's code.
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
        const ProgramResult run = RunProgram(BuildProgram("Pelvar"), kLogin, "", env);
        EXPECT_EQ(run.status, 254) << c.env[0];
        ASSERT_GE(run.out.size(), c.out.size()) << run.out;
        EXPECT_EQ(run.out.substr(run.out.size() - c.out.size()), c.out) << run.out;
        EXPECT_EQ(run.err, c.err) << c.env[0];
        EXPECT_EQ(ArticleDatabase(service), before) << c.env[0];
    }
}

// Another connection's write of one field: the field of the record found by
// a key's value, or of the nth record holding it (from 0) in key order; no
// field: the record is deleted.
struct StampWrite {
    const char* table;
    const char* key;
    int32_t id;
    int nth;
    const char* field;
    double stamp;
};

void Write(DbDescMap& map, const StampWrite& write) {
    RecTable rows(map.GetDbDescRef("CIKTORZS"), write.table);
    rows.GetFld(write.key).SetLong(write.id);
    ASSERT_TRUE(rows.FindRecByKey(write.key)) << write.table;
    for (int i = 0; i < write.nth; ++i)
        ASSERT_TRUE(rows.Move(DbDesc::kNext)) << write.table;
    if (!write.field) {
        ASSERT_TRUE(rows.DelRec(true)) << write.table;
        return;
    }
    rows.GetFld(write.field).SetDouble(write.stamp);
    ASSERT_TRUE(rows.ModRec(true)) << write.table;
}

TEST(PelvarRunTest, AStampCommittedWhileTheRepairWaitsForItsTransactionIsReadAgain) {
    const std::vector<StampWrite> onlyStore2Shifts = {
        {"cikktorzs", "ct_id", 1, 0, "LastMDT", 0},
        {"cikktorzs", "ct_id", 3, 0, "LastMDT", 0},
        {"cikktorzs", "ct_id", 4, 0, "LastMDT", 0},
        {"cikkar", "ct_id", 1, 0, "LastMDT", 0},
    };
    const char* article1Log =
        "SELECT Ctl_Id, \"Create\" FROM \"CIKTORZS.cikklog\" WHERE ct_id = 1 ORDER BY 1";
    const char* article5PriceLog =
        "SELECT ctla_id, \"Create\" FROM \"CIKTORZS.cikklogar\" WHERE ct_id = 5 ORDER BY 1";
    const Lines article5Unchanged = {"5001|20200107000000.0", "5002|20200406000000.0",
                                     "5101|20200406000000.0"};
    struct Case {
        const char* what;
        std::vector<StampWrite> before;  // committed before the run
        std::vector<StampWrite> during;  // committed while the run waits
        const char* query;
        Lines rows;
        std::string progress = "";  // part of standard output
    } cases[] = {
        // The log no longer ends with LastMDT: it is left as the other made it.
        {"article log",
         {},
         {{"cikklog", "Ctl_Id", 102, 0, "Create", 20200302000000.0}},
         "SELECT Ctl_Id, \"Create\" FROM \"CIKTORZS.cikklog\" WHERE ct_id = 1 ORDER BY 1",
         {"101|20200115090000.0", "102|20200302000000.0", "103|20200201100000.0"}},
        // The oldest row takes the article's Create as it is now.
        {"article",
         {},
         {{"cikktorzs", "ct_id", 1, 0, "Create", 20200101090000.0}},
         "SELECT Ctl_Id, \"Create\" FROM \"CIKTORZS.cikklog\" WHERE ct_id = 1 ORDER BY 1",
         {"101|20200101090000.0", "102|20200201100000.0", "103|20200115090000.0"}},
        // The price step begins the transaction at store 2, whose log no
        // longer needs the shift; store 1's price, read before, needs it now.
        {"price log and a later price",
         onlyStore2Shifts,
         {{"cikklogar", "ctla_id", 5002, 0, "Create", 20200407000000.0},
          {"cikkar", "ct_id", 5, 2, "LastMDT", 20200406000000.0}},
         "SELECT ctla_id, \"Create\" FROM \"CIKTORZS.cikklogar\" WHERE ct_id = 5 ORDER BY 1",
         {"5001|20200107000000.0", "5002|20200407000000.0", "5101|20200108000000.0"}},
        // The oldest row's stamp as the other left it goes on to the next row.
        {"oldest log row",
         {},
         {{"cikklog", "Ctl_Id", 101, 0, "Create", 20200116000000.0}},
         article1Log,
         {"101|20200101080000.0", "102|20200201100000.0", "103|20200116000000.0"}},
        // A row that joined the log is counted and shifted with the others.
        {"a row more",
         {},
         {{"cikklog", "Ctl_Id", 202, 0, "ct_id", 1}},
         article1Log,
         {"101|20200101080000.0", "102|20200225000000.0", "103|20200115090000.0",
          "202|20200201100000.0"},
         Line(kArticleRow, 1, 6, 1, 3, 0) + Line(kArticleRow, 1, 6, 2, 4, 0) +
             Line(kArticleRow, 1, 6, 3, 4, 0) + Line(kArticleRow, 1, 6, 4, 4, 0) +
             Line(kBase, 1, 6, 0)},
        // The article is gone: its log is left as it was.
        {"article deleted",
         {},
         {{"cikktorzs", "ct_id", 1, 0, nullptr, 0}},
         article1Log,
         {"101|20200115090000.0", "102|20200301120000.0", "103|20200201100000.0"}},
        // The price the walk is at belongs to another store now, or the
        // article has a price less: no price read again stands for it.
        {"price of another store",
         onlyStore2Shifts,
         {{"cikkar", "ct_id", 5, 0, "Rak_Id", 3}},
         article5PriceLog,
         article5Unchanged},
        {"price deleted",
         onlyStore2Shifts,
         {{"cikkar", "ct_id", 5, 2, nullptr, 0}},
         article5PriceLog,
         article5Unchanged},
    };
    for (const Case& c : cases) {
        DarnokService service;
        DbDescMap& map = service.Connect("ADMIN", "TITOK").GetDbDescMap();
        for (const StampWrite& write : c.before)
            Write(map, write);
        ASSERT_TRUE(map.BeginTransaction("OTHER", true));
        for (const StampWrite& write : c.during)
            Write(map, write);
        // The repair has read and asks for its transaction: the other commits.
        const ProgramResult run =
            service.RunMeetingItsBegin("Pelvar", kLogin, [&] { map.EndTransaction(true); });
        EXPECT_EQ(run.status, 0) << c.what << run.out << run.err;
        EXPECT_EQ(service.Rows(c.query), c.rows) << c.what;
        EXPECT_NE(run.out.find(c.progress), std::string::npos) << c.what << run.out;
    }
}

}  // namespace
}  // namespace qortest
