// Kordan end to end on a service of the previous storage format: refused
// until converted, then upgraded exactly as a new service is.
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

}  // namespace
}  // namespace qortest
