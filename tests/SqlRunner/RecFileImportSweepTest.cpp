// A script run client-side through the runner (the program
// sql_script_driver), once per library call it makes, that call failing:
// no run crashes or trips a sanitizer; a statement that fails names the
// injected code; when the script's COMMIT succeeded every statement reported
// successful has its effect, when it failed none has; and a statement
// refused before it writes never has one.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "FaultSweep.h"
#include "FixtureService.h"
#include "ProgramRun.h"
#include "TempDir.h"

namespace qortest {
namespace {

// The script's statements, each with the rows it may change (its unit) and
// its status in a clean run (the refused ones fail before they write).
struct Step {
    const char* sql;
    const char* rows;    // a query on the service file
    const char* status;  // of the clean run
};
const Step kSteps[] = {
    {"UPDATE ITEM SET PRICE = 7 WHERE ID = 1;", "SELECT * FROM \"SHOP.ITEM\" WHERE ID = 1",
     "UPDATE:SUCCESS:0"},
    {"DELETE FROM LINE WHERE LID = 11;", "SELECT * FROM \"SHOP.LINE\" WHERE LID = 11",
     "DELETE:SUCCESS:0"},
    {"DELETE FROM ITEM WHER ID = 2;", "SELECT * FROM \"SHOP.ITEM\" WHERE ID = 2",
     "DELETE:ERROR:2027"},
    {"INSERT INTO NOKEY VALUES (5, 'five');", "SELECT * FROM \"SHOP.NOKEY\" WHERE CODE = 5",
     "INSERT:SUCCESS:0"},
    {"UPDATE LINE SET QTY = 0 WHERE LID = '12x';", "SELECT * FROM \"SHOP.LINE\" WHERE LID = 12",
     "UPDATE:ERROR:2022"},
    // The rows no statement names.
    {"COMMIT;",
     "SELECT ID, NAME, PRICE FROM \"SHOP.ITEM\" WHERE ID = 3 UNION ALL "
     "SELECT LID, ITEM_ID, QTY FROM \"SHOP.LINE\" WHERE LID = 31 UNION ALL "
     "SELECT CODE, TEXT, 0 FROM \"SHOP.NOKEY\" WHERE CODE < 5",
     "COMMIT:SUCCESS:0"},
};
constexpr size_t kCommit = std::size(kSteps) - 1;

std::vector<std::string> Units(const std::string& home) {
    std::vector<std::string> units;
    for (const Step& step : kSteps) {
        std::string rows;
        for (const std::string& row : ServiceRows(home, "localhost", "SQLEXEC", step.rows))
            rows += row + "\n";
        units.push_back(rows);
    }
    return units;
}

// The statuses the driver printed, by statement.
std::vector<std::string> Statuses(const std::string& out) {
    std::vector<std::string> statuses;
    std::istringstream lines(out);
    int number = 0;
    std::string status;
    while (lines >> number >> status)
        statuses.push_back(status);
    return statuses;
}

TEST(RecFileImportSweepTest, EveryFailingLibraryCallLeavesOnlyTheReportedStatementsDone) {
    FixtureService service("SQLEXEC", {QOR_FIXTURES "/sql/exec.fixture"});
    TempDir dir;
    std::string script;
    for (const Step& step : kSteps)
        script += std::string(step.sql) + "\n";
    WriteFile(dir / "script.sql", script);

    SweepOptions options;
    options.namesCode = OutputHoldsCode;
    // Where the connection answers a failure with a report of its own.
    options.reportedAs = {
        // SYSDB that does not open leaves the connection without its databases.
        {"_OpenDbExA@16", "ErrCode: 10004"},
        {"_GetDbDescription@16", "ErrCode: 10004"},
        // Another database that does not open is missing from the map.
        {"_OpenDbExA@16", "SHOP not open"},
        {"_GetDbDescription@16", "SHOP not open"},
        // The login's own check of the user reads a failure as a refusal.
        {"_DefineKey@16", "no connection"},
        {"_FindRec@20", "no connection"},
        {"_InitUserEx@8", "no connection"},
    };
    SweepService sweep{service.Home(),
                       [&](const std::string& home) {
                           return ServiceContent(home, service.Server(), service.Name());
                       },
                       Units};
    sweep.check = [](const ProgramResult& run, const std::vector<std::string>& units,
                     const std::vector<std::string>& before,
                     const std::vector<std::string>& after) -> std::string {
        const std::vector<std::string> statuses = Statuses(run.out);
        const bool committed =
            statuses.size() == std::size(kSteps) && statuses[kCommit] == kSteps[kCommit].status;
        for (size_t i = 0; i < std::size(kSteps); ++i) {
            const bool refused = std::string(kSteps[i].status).find(":ERROR:") != std::string::npos;
            const bool done = i < statuses.size() && statuses[i] == kSteps[i].status;
            if (i < statuses.size() && !done &&
                statuses[i].find(":ERROR:10057") == std::string::npos)
                return std::string("statement ") + kSteps[i].sql + " failed with " + statuses[i];
            if ((refused || !committed) && units[i] != before[i])
                return std::string("statement ") + kSteps[i].sql + " changed what it should not";
            if (committed && done && !refused && units[i] != after[i])
                return std::string("statement ") + kSteps[i].sql +
                       " reported success without its effect";
        }
        return std::string();
    };
    SweepReport report = RunFaultSweep({BuildProgram("sql_script_driver"),
                                        {"SQLEXEC", "ADMIN", "SECRET", dir / "script.sql"},
                                        "",
                                        {}},
                                       sweep, options);
    EXPECT_EQ(Statuses(report.clean.out), ([] {
                  std::vector<std::string> s;
                  for (const Step& step : kSteps)
                      s.push_back(step.status);
                  return s;
              }()));
    EXPECT_GT(report.calls, 20);
    EXPECT_TRUE(report.findings.empty()) << Describe(report);
}

}  // namespace
}  // namespace qortest
