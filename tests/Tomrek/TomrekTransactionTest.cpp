// Tomrek's transaction in-process, with the client library's answers injected:
// a failure anywhere between begin and commit is reported, rolled back and
// never printed as success; memory that runs out ends the run as the
// library's 10016 does.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "FailingAllocation.h"
#include "TestSupport.h"
#include "TomrekService.h"
#include "Utils/Tomrek/Tomrek.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {
namespace {

// Tomrek run in-process on the connect string: its exit code and standard output.
std::pair<int, std::string> RunTomrek() {
    char program[] = "Tomrek";
    char connect[] = "KEZELO/JELSZO@TOMREK";
    char* argv[] = {program, connect, nullptr};
    testing::internal::CaptureStdout();
    int code = TomrekMain(2, argv);
    return {code, testing::internal::GetCapturedStdout()};
}

TEST(TomrekTransactionTest, AFailedBeginInsertOrCommitIsReportedAndLeavesNothing) {
    LibraryTexts texts;
    struct Case {
        const char* exportName;
        int32_t code;
        const char* text;  // UTF-8
    } cases[] = {
        {"_BeginTransaction@16", 10054, "Időtúllépés történt!"},
        {"_NewRec@20", 10005, "Az egyedi azonosító már létezik!"},
        {"_EndTransaction@8", 10054, "Időtúllépés történt!"},
    };
    const std::string banner = "Tomrek tool\n   version: 1.0.1.2\n\n";
    for (const Case& c : cases) {
        TomrekService service;
        ASSERT_EQ(qordb_admin_inject(c.exportName, c.code, 1), 0);
        auto [code, out] = RunTomrek();
        qordb_admin_reset();

        EXPECT_EQ(code, c.code) << c.exportName;
        std::string head = banner + c.text;
        EXPECT_EQ(out.substr(0, head.size()), head) << out;
        EXPECT_NE(out.find("Hibakód:\t" + std::to_string(c.code) + "\n"), std::string::npos);
        EXPECT_EQ(out.find("created"), std::string::npos) << out;
        EXPECT_EQ(service.Rows("SELECT count(*) FROM \"WORK.MUNKATETEL\" UNION ALL "
                               "SELECT count(*) FROM \"WORK.MUNKATETELLOG\""),
                  (std::vector<std::string>{"1", "1"}))
            << c.exportName;
    }
}

// Memory that ran out as the run began ends it as the library's 10016 does:
// its report, and 10016.
TEST(TomrekTransactionTest, MemoryThatRunsOutEndsTheRunAsTheLibrarysNoMemory) {
    LibraryTexts texts;
    TomrekService service;
    char program[] = "Tomrek";
    char connect[] = "KEZELO/JELSZO@TOMREK";
    char* argv[] = {program, connect, nullptr};
    testing::internal::CaptureStdout();
    int code = 0;
    {
        FailingAllocation fail(0);
        code = TomrekMain(2, argv);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string report = "Nincs elég memória!\n-----";
    EXPECT_EQ(out.substr(0, report.size()), report) << out;
    EXPECT_NE(out.find("Hibakód:\t10016\n"), std::string::npos) << out;
    EXPECT_EQ(code, 10016);
}

// A database version that cannot be read is reported as it is met, before the
// banner, and the run goes on to its repair.
TEST(TomrekTransactionTest, AVersionReadErrorIsReportedAndTheRunGoesOn) {
    LibraryTexts texts;
    TomrekService service;
    // The first key search of the run is the version read of SYSDB.
    ASSERT_EQ(qordb_admin_inject("_FindRec@20", 10054, 1), 0);
    auto [code, out] = RunTomrek();
    qordb_admin_reset();

    EXPECT_EQ(code, 0);
    const std::string report = "Időtúllépés történt!";
    const std::string rest =
        "Tomrek tool\n   version: 1.0.1.2\n\n\n  3 item created.\n"
        "  2 advance booking created.\n  1 reservation created.";
    EXPECT_EQ(out.substr(0, report.size()), report) << out;
    EXPECT_NE(out.find("Hibakód:\t10054\n"), std::string::npos) << out;
    ASSERT_GE(out.size(), rest.size());
    EXPECT_EQ(out.substr(out.size() - rest.size()), rest) << out;
    EXPECT_EQ(service.Rows("SELECT count(*) FROM \"WORK.MUNKATETEL\""),
              std::vector<std::string>{"5"});
}

}  // namespace
}  // namespace qortest
