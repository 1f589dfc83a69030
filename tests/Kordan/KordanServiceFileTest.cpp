// Kordan end to end on service files it cannot use as they are: a service of
// the previous storage format, refused until converted, then upgraded
// exactly as a new service is; a damaged page, met before the upgrade or in
// the middle of it, leaves the service as it was.
#include <gtest/gtest.h>

#include <string>

#include "KordanService.h"

namespace qortest {
namespace {

TEST(KordanServiceFileTest, APreviousFormatServiceIsUpgradedAsBeforeOnceConverted) {
    std::string expectedOut, expectedContent;
    {
        KordanService fresh("old");
        ProgramResult run = fresh.Kordan();
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        expectedOut = run.out;
        expectedContent = fresh.Content();
    }
    KordanService service("old");
    WritePreviousFormat(service.File());
    const FileBytes before = service.HomeFiles();
    ProgramResult refused = service.Kordan();
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.err, service.PreviousFormatRefusal());
    EXPECT_EQ(service.HomeFiles(), before);
    EXPECT_EQ(service.Upgrade().status, 0);
    ProgramResult run = service.Kordan();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, expectedOut);
    EXPECT_EQ(service.Content(), expectedContent);
}

// One bit flipped in the index of SYSDB's tablespace table, which the version
// look-up of every database reads: the damage ends the run there, before the
// upgrade writes anything. The page is named once.
TEST(KordanServiceFileTest, ADamagedPageMetByTheVersionLookUpEndsTheRunBeforeItWrites) {
    KordanService service("old");
    const int64_t page = service.FlipBitInIndex("SYSDB.TABLESPACE", "f0");
    const FileBytes before = service.HomeFiles();
    ProgramResult run = service.Kordan();
    EXPECT_EQ(run.status, 254) << run.out;
    EXPECT_NE(run.out.find("Kivétel:Error text missing from module resource. Exception: "
                           "DbDescError, ErrCode: 10070 "),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("record"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "qordbcli: " + service.File() + ": page " + std::to_string(page) +
                           " fails its checksum\n");
    EXPECT_EQ(service.HomeFiles(), before);
}

// One bit flipped in the leaf page of SYSDB's sequence index, which the
// upgrade meets when it draws the first new id: SQLite rolls the whole
// transaction back, every later statement is refused, and the run ends as a
// failed upgrade with nothing committed (no new types beside the old type
// ids). A second run meets the page again and does the same.
TEST(KordanServiceFileTest, ADamagedPageInTheMiddleOfTheUpgradeCommitsNothing) {
    KordanService service("old");
    const int64_t page = service.FlipBitInIndex("SYSDB.SEQUENCIES", "f0");
    const std::string content = service.Content();
    for (int run = 1; run <= 2; ++run) {
        ProgramResult r = service.Kordan();
        EXPECT_EQ(r.status, 254) << "run " << run << r.out;
        EXPECT_NE(r.out.find("Upgrade rolled back: "), std::string::npos) << r.out;
        // The page is named once (the sanitizers may add their summary).
        const std::string named = "qordbcli: " + service.File() + ": page " + std::to_string(page) +
                                  " fails its checksum\n";
        EXPECT_EQ(r.err.substr(0, named.size()), named);
        EXPECT_EQ(r.err.find("qordbcli:", 1), std::string::npos) << r.err;
        EXPECT_EQ(service.Content(), content) << "run " << run;  // read with plain SQLite
    }
}

}  // namespace
}  // namespace qortest
