// Kordan run once per library call it makes, that call failing: the
// catalogue is left as it was or fully upgraded, never half, and a failure
// is reported with the library's code. The upgrade makes some 420 library
// calls, so Kordan runs as many times, several at once.
#include <gtest/gtest.h>

#include <string>

#include "FaultSweep.h"
#include "KordanService.h"

namespace qortest {
namespace {

TEST(KordanFaultSweepTest, EveryFailingLibraryCallLeavesTheCatalogueWholeAndIsReported) {
    KordanService service("old");
    SweepOptions options;
    // Kordan reports a library error as "Kivétel:" and the error's text,
    // which names its code (Kordan carries no library texts), or its own
    // report of a failed statement, which names the statement's status.
    options.namesCode = OutputHoldsCode;
    // Where the connection answers a failure with a report of its own.
    // A database that does not open for a failure of the service is no
    // database left out: the run ends with the injected code.
    options.reportedAs = {
        // The login's own check of the user reads a failure as a refusal.
        {"_DefineKey@16", "Cannot create connection!"},
        {"_FindRec@20", "Cannot create connection!"},
        {"_InitUserEx@8", "Cannot create connection!"},
        // The registry's lookup of the application reads a failure as "not there".
        {"_FindList@28", "A megadott alkalmazás nem található!"},
    };
    SweepReport report =
        RunFaultSweep({BuildProgram("Kordan"), kKordanLogin, "", {}},
                      {service.Home(),
                       [&](const std::string& home) {
                           return ServiceContent(home, service.Server(), service.Name());
                       }},
                      options);
    EXPECT_GT(report.calls, 300);
    EXPECT_TRUE(report.findings.empty()) << Describe(report);
}

}  // namespace
}  // namespace qortest
