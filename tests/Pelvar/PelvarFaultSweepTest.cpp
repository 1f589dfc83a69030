// Pelvar run once per library call it makes, that call failing: each article
// is left untouched or fully repaired (the ones committed before the failure
// intact), and the failure is reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FaultSweep.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "PelvarService.h"
#include "ProgramRun.h"
#include "TestSupport.h"

namespace qortest {
namespace {

// Each article's logs and prices, one unit each, and a last unit of what the
// repair only reads and of the rows of no article.
std::vector<std::string> Articles(const std::string& home) {
    auto rows = [&](const std::string& sql) {
        std::string out;
        for (const std::string& row : ServiceRows(home, "localhost", kAppRightService, sql))
            out += row + "\n";
        return out;
    };
    std::vector<std::string> units;
    for (const std::string& id :
         ServiceRows(home, "localhost", kAppRightService,
                     "SELECT ct_id FROM \"CIKTORZS.cikktorzs\" ORDER BY ct_id"))
        units.push_back(
            rows("SELECT * FROM \"CIKTORZS.cikklog\" WHERE ct_id = " + id + " ORDER BY Ctl_Id") +
            rows("SELECT * FROM \"CIKTORZS.cikkar\" WHERE ct_id = " + id + " ORDER BY Rak_Id") +
            rows("SELECT * FROM \"CIKTORZS.cikklogar\" WHERE ct_id = " + id + " ORDER BY ctla_id"));
    const std::string none = " WHERE ct_id NOT IN (SELECT ct_id FROM \"CIKTORZS.cikktorzs\")";
    units.push_back(rows("SELECT * FROM \"CIKTORZS.cikktorzs\" ORDER BY ct_id") +
                    rows("SELECT * FROM \"STORE.raktar\" ORDER BY Rak_Id") +
                    rows("SELECT * FROM \"CIKTORZS.cikklog\"" + none) +
                    rows("SELECT * FROM \"CIKTORZS.cikkar\"" + none) +
                    rows("SELECT * FROM \"CIKTORZS.cikklogar\"" + none));
    return units;
}

TEST(PelvarFaultSweepTest, EveryFailingLibraryCallLeavesEachArticleWholeAndIsReported) {
    DarnokService service("sweep");
    SweepOptions options;
    // Pelvar reports a coded library error by the library's text for it
    // (followed by the names the error carries).
    LibraryTexts texts;
    auto report = [](int32_t code) {
        return "Kiv\xc3\xa9tel:" + Utf8(DbDescError(code, ExceptLocation(), {}, nullptr).what());
    };
    const std::string injected = report(options.code);
    options.namesCode = [&](const ProgramResult& r, int32_t) {
        return r.out.find(injected) != std::string::npos;
    };
    // Where the connection answers a failure with a code of its own.
    // A database that does not open for a failure of the service is no
    // database left out: the run ends with the injected code.
    options.reportedAs = {
        // The login's own check of the user reads a failure as a refusal.
        {"_DefineKey@16", "Kiv\xc3\xa9tel:Cannot create connection!"},
        {"_FindRec@20", "Kiv\xc3\xa9tel:Cannot create connection!"},
    };
    SweepReport sweep = RunFaultSweep(
        {BuildProgram("Pelvar"), {"-seDARNOK", "-usrADMIN", "-pswTITOK", "-appDARNOK7"}, "", {}},
        {service.Home(),
         [](const std::string& home) { return ServiceContent(home, "localhost", "DARNOK"); },
         Articles},
        options);
    EXPECT_GT(sweep.calls, 50);
    EXPECT_TRUE(sweep.findings.empty()) << Describe(sweep);
}

}  // namespace
}  // namespace qortest
