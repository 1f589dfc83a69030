// The stamp repair in-process against fixture services: the stamps record by
// record afterwards, the progress lines, the transaction per article.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorUtils/QorExcept.h"
#include "PelvarService.h"
#include "TestSupport.h"
#include "Utils/Pelvar/ArticleLogRepair.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {
namespace {

using Lines = std::vector<std::string>;

const char kArticleLog[] = "SELECT Ctl_Id, \"Create\" FROM \"CIKTORZS.cikklog\" ORDER BY Ctl_Id";
const char kPriceLog[] = "SELECT ctla_id, \"Create\" FROM \"CIKTORZS.cikklogar\" ORDER BY ctla_id";

// The progress line of a text with its numbers, as the console shows it.
std::string Line(const char* format, int a, int b, int c = 0, int d = 0, int e = 0, int f = 0,
                 int g = 0) {
    char out[200];
    std::snprintf(out, sizeof out, format, a, b, c, d, e, f, g);
    return out;
}
const char kArticle[] =
    "%d/%d cikk vizsgálata...                             (javítva: %d cikk)   \r";
const char kArticleRow[] =
    "%d/%d cikk %d/%d állapot javítása...                 (javítva: %d cikk)   \r";
const char kStore[] =
    "%d/%d cikk %d/%d raktár ár vizsgálata...             (javítva: %d cikk)   \r";
const char kStoreRow[] =
    "%d/%d cikk %d/%d raktár ár %d/%d állapot javítása... (javítva: %d cikk)   \r";
const char kBase[] = "%d/%d cikk alapár vizsgálata...                      (javítva: %d cikk)   \r";
const char kBaseRow[] =
    "%d/%d cikkár alapár %d/%d állapot javítása...        (javítva: %d cikk)   \r";
const char kStart[] = "cikkek feldolgozása\r\n";

// Runs the repair on a connection of its own: what it printed, the exception
// that ended it (null when none), and whether it left a transaction open.
struct RepairRun {
    std::string out;
    std::unique_ptr<QorExceptBase> error;
    bool leftOpen = false;
};

RepairRun Repair(const std::function<void(DbDescMap&)>& before = nullptr) {
    StoreNames().clear();
    QoConn conn;
    EXPECT_TRUE(conn.Connect("PELVAR", "ADMIN", "TITOK", false));
    DbDescMap& map = conn.GetDbDescMap();
    map.LoadAll();
    if (before)
        before(map);
    RepairRun run;
    testing::internal::CaptureStdout();
    try {
        RepairArticleLog(map);
    } catch (const QorExceptBaseArg& e) {
        run.error = std::make_unique<QorExceptBaseArg>(e);
    } catch (const QorExceptBase& e) {
        run.error = std::make_unique<QorExceptBase>(e);
    }
    run.out = testing::internal::GetCapturedStdout();
    run.leftOpen = !map.BeginTransaction("PROBE", false);
    if (!run.leftOpen)
        map.EndTransaction(false);
    return run;
}

TEST(ArticleLogRepairTest, ShiftsTheLogsWhoseNewestStampIsTheLastChange) {
    PelvarService service;
    RepairRun first = Repair();
    ASSERT_EQ(first.error, nullptr) << first.error->what();
    EXPECT_EQ(first.out, std::string(kStart) + Line(kArticle, 1, 6, 0) +
                             Line(kArticleRow, 1, 6, 1, 3, 0) + Line(kArticleRow, 1, 6, 2, 3, 0) +
                             Line(kArticleRow, 1, 6, 3, 3, 0) + Line(kBase, 1, 6, 0) +
                             Line(kBaseRow, 1, 6, 1, 2, 0) + Line(kBaseRow, 1, 6, 2, 2, 0) +
                             Line(kArticle, 2, 6, 1) + Line(kStore, 2, 6, 1, 3, 1) +
                             Line(kArticle, 3, 6, 1) + Line(kArticleRow, 3, 6, 1, 1, 1) +
                             Line(kArticle, 4, 6, 2) + Line(kArticleRow, 4, 6, 1, 3, 2) +
                             Line(kArticleRow, 4, 6, 2, 3, 2) + Line(kArticleRow, 4, 6, 3, 3, 2) +
                             Line(kArticle, 5, 6, 3) + Line(kStore, 5, 6, 1, 3, 3) +
                             Line(kStoreRow, 5, 6, 1, 3, 1, 2, 3) +
                             Line(kStoreRow, 5, 6, 1, 3, 2, 2, 3) + Line(kBase, 5, 6, 3) +
                             Line(kStore, 5, 6, 2, 3, 3) + Line(kArticle, 6, 6, 4));
    EXPECT_EQ(service.Rows(kArticleLog), (Lines{
                                             "101|20200101080000.0",  // the article's Create
                                             "102|20200201100000.0",  // 103's
                                             "103|20200115090000.0",  // 101's
                                             "201|20200220000000.0",  // unchanged
                                             "202|20200225000000.0",
                                             "301|20200103000000.0",  // one row
                                             "401|20200204000000.0",  // tie: 402's
                                             "402|20200104000000.0",
                                             "403|20200304000000.0",  // keeps the shared stamp
                                             "900|0.0",
                                         }));
    EXPECT_EQ(service.Rows(kPriceLog), (Lines{
                                           "1001|20200101080000.0",  // the base price's Create
                                           "1002|20200105000000.0",
                                           "2001|20200102000000.0",  // unchanged
                                           "5001|20200106000000.0",  // store 2's price
                                           "5002|20200107000000.0",
                                           "5101|20200406000000.0",  // store 1: unchanged
                                           "9000|0.0",
                                       }));

    // The rule applied to its own output: only the tie on the newest stamp
    // matches again, and is shifted again.
    RepairRun second = Repair();
    ASSERT_EQ(second.error, nullptr) << second.error->what();
    EXPECT_NE(second.out.find(Line(kArticle, 6, 6, 1)), std::string::npos) << second.out;
    Lines log = service.Rows(kArticleLog);
    EXPECT_EQ(Lines(log.begin() + 6, log.begin() + 9),
              (Lines{"401|20200104000000.0", "402|20200104000000.0", "403|20200204000000.0"}));
    EXPECT_EQ(service.Rows(kPriceLog)[3], "5001|20200106000000.0");
}

TEST(ArticleLogRepairTest, AFailureRollsBackItsArticleAndKeepsTheOnesBefore) {
    LibraryTexts texts;
    struct Case {
        const char* dataSet;
        int32_t code;
        std::string text;  // UTF-8
        Lines articleLog;
    } cases[] = {
        {"missing-store",
         -1,
         "A 7 azonosítójú raktár nem található!",
         {"101|20200101000000.0", "201|20200302000000.0", "301|20200303000000.0"}},
        {"invalid-stamp",
         18,
         "Érvénytelen adat!",
         {"101|20200101000000.0", "201|20200115000000.0", "202|20200230000000.0",
          "203|20200310000000.0"}},
    };
    for (const Case& c : cases) {
        PelvarService service(c.dataSet);
        RepairRun run = Repair();
        ASSERT_NE(run.error, nullptr) << c.dataSet;
        EXPECT_EQ(run.error->GetErrCode(), c.code);
        EXPECT_FALSE(run.leftOpen) << c.dataSet;
        EXPECT_EQ(Utf8(run.error->what()).substr(0, c.text.size()), c.text);
        EXPECT_EQ(service.Rows(kArticleLog), c.articleLog) << c.dataSet;
    }
    // The missing store is named by the program's main file and its line.
    PelvarService service("missing-store");
    RepairRun run = Repair();
    ASSERT_NE(run.error, nullptr);
    EXPECT_EQ(run.error->GetLocation().File(), "Utils/Pelvar/Pelvar");
    EXPECT_EQ(run.error->GetLocation().Line(), 102);
    EXPECT_EQ(service.Rows(kPriceLog), (Lines{"2001|20200312000000.0"}));
    // Article 2's base price was shifted before its missing store was met.
    EXPECT_NE(run.out.find(Line(kBaseRow, 2, 3, 1, 1, 1)), std::string::npos) << run.out;
}

TEST(ArticleLogRepairTest, AnEmptyArticleTableRunsNoPass) {
    PelvarService service("empty");
    RepairRun run = Repair();
    ASSERT_EQ(run.error, nullptr) << run.error->what();
    EXPECT_EQ(run.out, kStart);
}

TEST(ArticleLogRepairTest, WorksInsideATransactionOpenedElsewhereAndLeavesItOpen) {
    PelvarService service;
    std::unique_ptr<QoConn> conn;
    StoreNames().clear();
    conn = std::make_unique<QoConn>();
    ASSERT_TRUE(conn->Connect("PELVAR", "ADMIN", "TITOK", false));
    DbDescMap& map = conn->GetDbDescMap();
    map.LoadAll();
    ASSERT_TRUE(map.BeginTransaction("OUTER", true));
    testing::internal::CaptureStdout();
    RepairArticleLog(map);
    testing::internal::GetCapturedStdout();
    // Still open: the repair neither committed nor ended it.
    EXPECT_FALSE(map.BeginTransaction("OTHER", false));
    map.EndTransaction(false);
    EXPECT_EQ(service.Rows(kArticleLog)[0], "101|20200115090000.0");
}

TEST(ArticleLogRepairTest, AFailedCallIsReportedAndAFailedRollbackNeverHidesIt) {
    struct Injection {
        const char* exportName;
        int32_t code;
        int32_t count;
    };
    struct Case {
        std::vector<Injection> injections;
        int32_t reported;
        bool leftOpen;  // only when the rollback itself failed
    } cases[] = {
        {{{"_BeginTransaction@16", 10054, 1}}, 10054, false},
        {{{"_ModRec@20", 10054, 1}}, 10054, false},
        {{{"_EndTransaction@8", 10054, 1}}, 10054, false},
        // The commit fails, and so does the rollback asked for after it.
        {{{"_EndTransaction@8", 10054, 2}}, 10054, true},
        {{{"_ModRec@20", 10005, 1}, {"_EndTransaction@8", 10054, 1}}, 10005, true},
    };
    for (const Case& c : cases) {
        PelvarService service;
        RepairRun run = Repair([&](DbDescMap&) {
            for (const Injection& i : c.injections)
                ASSERT_EQ(qordb_admin_inject(i.exportName, i.code, i.count), 0);
        });
        qordb_admin_reset();
        ASSERT_NE(run.error, nullptr) << c.injections[0].exportName;
        EXPECT_EQ(run.error->GetErrCode(), c.reported) << c.injections[0].exportName;
        EXPECT_EQ(run.leftOpen, c.leftOpen) << c.injections[0].exportName;
        // The first article's shift is all undone (or never written).
        EXPECT_EQ(service.Rows(kArticleLog)[0], "101|20200115090000.0")
            << c.injections[0].exportName;
    }
}

}  // namespace
}  // namespace qortest
