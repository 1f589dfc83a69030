// The stamp repair in-process against fixture services: the stamps record by
// record afterwards, the progress lines, the transaction per article.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecTable.h"
#include "GenModules/QorUtils/QorExcept.h"
#include "GenModules/QorUtils/QorWinUtils.h"
#include "PelvarService.h"
#include "RepairLines.h"
#include "TestSupport.h"
#include "Utils/Pelvar/ArticleLogRepair.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {
namespace {

using Lines = std::vector<std::string>;
using namespace pelvar;

// Runs the repair on a connection of its own: what it printed, the exception
// that ended it (null when none), and whether it left a transaction open.
struct RepairRun {
    std::string out;
    std::unique_ptr<QorExceptBase> error;
    bool leftOpen = false;
};

RepairRun Repair(const std::function<void(DbDescMap&)>& before = nullptr) {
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
    EXPECT_EQ(first.out, DamagedProgress());
    EXPECT_EQ(service.Rows(kArticleLog), DamagedArticleLogRepaired());
    EXPECT_EQ(service.Rows(kPriceLog), DamagedPriceLogRepaired());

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

// Each run prints the progress texts its language has when it starts.
TEST(ArticleLogRepairTest, EachRunPrintsTheProgressTextsOfItsStart) {
    PelvarService service;
    const std::string language = GetCurrentLanguage();
    for (const char* mark : {"A", "B"}) {
        SetLanguageTexts(language, {{20, {{language, std::string(mark) + "%d/%d/%d\r"}}}});
        const std::string out = Repair().out;
        EXPECT_NE(out.find(std::string(mark) + "1/6/0\r"), std::string::npos) << out;
        EXPECT_EQ(out.find(mark[0] == 'A' ? "B1/" : "A1/"), std::string::npos) << out;
    }
    SetLanguageTexts(language, {});
}

// Each run counts the stores its service has, however many a run before it
// in the process found.
TEST(ArticleLogRepairTest, EachRunCountsTheStoresOfItsService) {
    for (const int32_t stores : {3, 4}) {
        PelvarService service;
        const RepairRun run = Repair([&](DbDescMap& map) {
            if (stores == 3)
                return;
            DbDesc& store = map.GetDbDescRef("STORE");
            RecTable raktar(store, "raktar");
            raktar.GetFld("Rak_Id").SetLong(4);
            raktar.GetFld("Rak_Nev").SetCStr("Uj");
            store.NewRec("raktar");
        });
        ASSERT_EQ(run.error, nullptr) << run.error->what();
        EXPECT_NE(run.out.find(Line(kStore, 2, 6, 1, stores, 1)), std::string::npos) << run.out;
    }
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

TEST(ArticleLogRepairTest, ARowGoneWhenItIsWrittenIsPassedOverAndTheRunGoesOn) {
    PelvarService service;
    // The first rewrite (row 101) finds no row: the shift goes on as if it
    // had been written, and so does every article after it.
    RepairRun run =
        Repair([](DbDescMap&) { ASSERT_EQ(qordb_admin_inject("_ModRec@20", 10002, 1), 0); });
    qordb_admin_reset();
    ASSERT_EQ(run.error, nullptr) << run.error->what();
    EXPECT_EQ(run.out, DamagedProgress());
    Lines log = DamagedArticleLogRepaired();
    log[0] = "101|20200115090000.0";
    EXPECT_EQ(service.Rows(kArticleLog), log);
    EXPECT_EQ(service.Rows(kPriceLog), DamagedPriceLogRepaired());
}

// Article 1's log no longer ends with its last change, so its price step
// begins its transaction, as article 5's does: each reads its own prices
// again under it, never those an article before it read.
TEST(ArticleLogRepairTest, EachPriceStepThatBeginsTheTransactionReadsItsOwnPricesAgain) {
    PelvarService service;
    RepairRun run = Repair([](DbDescMap& map) {
        RecTable articles(map.GetDbDescRef("CIKTORZS"), "cikktorzs");
        articles.GetFld("ct_id").SetLong(1);
        ASSERT_TRUE(articles.FindRecByKey("ct_id"));
        articles.GetFld("LastMDT").SetDouble(20200302000000.0);
        ASSERT_TRUE(articles.ModRec(true));
    });
    ASSERT_EQ(run.error, nullptr) << run.error->what();
    Lines log = DamagedArticleLogRepaired();
    log[0] = "101|20200115090000.0";
    log[1] = "102|20200301120000.0";
    log[2] = "103|20200201100000.0";
    EXPECT_EQ(service.Rows(kArticleLog), log);
    EXPECT_EQ(service.Rows(kPriceLog), DamagedPriceLogRepaired());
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
