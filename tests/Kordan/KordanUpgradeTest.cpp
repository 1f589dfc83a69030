// Kordan's upgrade end to end: the built program against the fixture
// services of tests/fixtures/kordan.
#include <gtest/gtest.h>

#include <string>

#include "KordanService.h"

namespace qortest {
namespace {

TEST(KordanUpgradeTest, AnUpgradedCatalogueNeedsNothingAndStaysAsItIs) {
    KordanService service("upgraded");
    const std::string before = service.Content();
    // The login names are taken in any case, the application name exactly.
    ProgramResult run = service.Kordan({"-sedarnok", "-usradmin", "-pswtitok", "-appDARNOK7"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out,
              kKordanTitle + "Járműtípusok megfelelőek, javításra nincs szükség.\n" + "\n");
    EXPECT_EQ(service.Content(), before);
}

TEST(KordanUpgradeTest, AFailingStatementRollsBackEverything) {
    KordanService service("old", true);
    const std::string before = service.Content();
    ProgramResult run = service.Kordan();
    EXPECT_EQ(run.status, 254) << run.out << run.err;
    EXPECT_EQ(run.out.rfind(kKordanTitle, 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\nKivétel:"), std::string::npos) << run.out;
    EXPECT_EQ(service.Content(), before);
}

}  // namespace
}  // namespace qortest
