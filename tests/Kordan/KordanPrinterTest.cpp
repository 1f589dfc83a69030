// Kordan's result printer and batch runner in-process: statements run
// through the SQL runner on the old catalogue, the console output captured.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecFileImport.h"
#include "KordanService.h"
#include "Utils/Kordan/SqlResultPrinter.h"
#include "Utils/Kordan/UpgradeBatch.h"

namespace qortest {
namespace {

void Print(void* runner) {
    PrintSqlResult(static_cast<RecFileImport*>(runner));
}

// What the printer writes for a text run client-side (UTF-8, as the console
// shows it).
std::string Printed(RecFileImport& runner, const std::string& sql) {
    testing::internal::CaptureStdout();
    runner.RunText(sql);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The runner on the old catalogue, the printer its progress callback.
class KordanPrinterTest : public testing::Test {
  protected:
    KordanPrinterTest() {
        runner.Attach(service.Connect("ADMIN", "TITOK").GetDbDescMap(), false);
        runner.SetProgressCallback(&runner, Print);
    }
    ~KordanPrinterTest() override { runner.RunText("rollback;"); }

    KordanService service{"old"};
    RecFileImport runner;
};

TEST_F(KordanPrinterTest, MessagesAndSelectedRowsInPaddedColumns) {
    // A write: its message only.
    EXPECT_EQ(Printed(runner, "update Alap.DefaultDatas set DED_DefCode = 2 where DED_ID = 3;"),
              "1 record updated.\n");
    // Labels are aliases or column names; "l" columns are 12 wide, a "c 100"
    // column 101, a "c 5" column 6 unless its label is longer (JMF_KOD: 8).
    EXPECT_EQ(
        Printed(runner,
                "select JMF_ID, JMF_NEV as NAME, JMF_KOD from Car.JarmFaj where JMF_ID = 14;"),
        "1 row selected.\n"
        "JMF_ID       NAME" +
            std::string(98, ' ') + "JMF_KOD  \n" + "14           motorkerékpár" +
            std::string(89, ' ') + "MK       \n");
    // No rows: the message and the header.
    EXPECT_EQ(Printed(runner, "select GJ_ID from Car.Gepjarmu where GJ_ID = 99;"),
              "0 row selected.\nGJ_ID        \n");
    // A failed statement: its message holds the error after CR LF.
    const std::string failed = Printed(runner, "select NOPE from Car.Gepjarmu;");
    EXPECT_EQ(failed.substr(0, 2), "\r\n") << failed;
    EXPECT_EQ(failed.find("row selected"), std::string::npos) << failed;
}

TEST_F(KordanPrinterTest, AFailedLookupEndsThePrintoutWithTheErrorTextUnlessNoTableIsAttached) {
    const std::string sql = "select JMF_ID, JMF_KOD from Car.JarmFaj where JMF_ID >= 15;";
    const std::string message = "2 row selected.\n";
    const std::string header = "JMF_ID       JMF_KOD  \n";
    const std::string row = "15           SMK      \n";
    // The lookups: the header's two, then two for each row.
    struct Case {
        int failing;
        int32_t code;
        std::string printed;
    } cases[] = {
        {1, 2003,
         message + "Error text missing from module resource. Exception: DbDescError, ErrCode: 2003 "
                   "throwed from: file RecTable.cpp, function NULL, line 107"},
        {5, 2003,
         message + header + row +
             "Error text missing from module resource. Exception: DbDescError, ErrCode: 2003 "
             "throwed from: file RecTable.cpp, function NULL, line 107"},
        {2, 10057,
         message +
             "Error text missing from module resource. Exception: DbDescError, ErrCode: 10057 "
             "throwed from: file RecTable.cpp, function NULL, line 107"},
        // No table attached: passed over without a word.
        {1, 2011, message},
        {4, 2011, message + header},
    };
    for (const Case& c : cases) {
        int lookups = 0;
        ScopedFieldLookupHook hook([&](const std::string&) {
            if (++lookups == c.failing)
                throw DbDescError(c.code, ExceptLocation("RecTable.cpp", "NULL", 107), {}, nullptr);
        });
        EXPECT_EQ(Printed(runner, sql), c.printed) << c.failing << " " << c.code;
    }
}

TEST(KordanBatchRunTest, AFailedOrUnparsableBatchIsRefusedHoweverItsReportsFare) {
    KordanService service("old");
    DbDescMap& map = service.Connect("ADMIN", "TITOK").GetDbDescMap();
    StatementPrinter failingReport = [](RecFileImport*) { throw std::runtime_error("report"); };
    struct Case {
        const char* sql;
        StatementPrinter print;
        bool refused;
    } cases[] = {
        {"update Alap.DefaultDatas set DED_DefCode = 2 where DED_ID = 3;", PrintSqlResult, false},
        {"update Alap.DefaultDatas set DED_DefCode = 2 where DED_ID = 3;", failingReport, false},
        // A statement that fails, a batch that does not parse.
        {"select NOPE from Car.Gepjarmu;", PrintSqlResult, true},
        {"select NOPE from Car.Gepjarmu;", failingReport, true},
        {"select \"NOPE from Car.Gepjarmu;", PrintSqlResult, true},
        {"select \"NOPE from Car.Gepjarmu;", failingReport, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(map.BeginTransaction("PROBE", true));
        testing::internal::CaptureStdout();
        bool refused = false;
        try {
            RunUpgradeBatch(map, c.sql, c.print);
        } catch (const QorExceptBase&) {
            refused = true;
        }
        testing::internal::GetCapturedStdout();
        map.EndTransaction(false);
        EXPECT_EQ(refused, c.refused)
            << c.sql << (c.print == PrintSqlResult ? "" : " (failing report)");
    }
}

}  // namespace
}  // namespace qortest
