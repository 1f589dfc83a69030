// Kordan's result printer in-process: statements run through the SQL runner
// on the old catalogue, the console output captured.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecFileImport.h"
#include "KordanService.h"
#include "Utils/Kordan/SqlResultPrinter.h"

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

TEST(KordanPrinterTest, MessagesAndSelectedRowsInPaddedColumns) {
    KordanService service("old");
    QoConn& conn = service.Connect("ADMIN", "TITOK");
    RecFileImport runner;
    runner.Attach(conn.GetDbDescMap(), false);
    runner.SetProgressCallback(&runner, Print);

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
    runner.RunText("rollback;");
}

}  // namespace
}  // namespace qortest
