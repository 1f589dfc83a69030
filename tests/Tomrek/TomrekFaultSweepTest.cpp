// Tomrek run once per library call it makes, that call failing: the service is
// left as it was or fully repaired, never half, and a failure is reported
// with the library's code.
#include <gtest/gtest.h>

#include "FaultSweep.h"
#include "TomrekService.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {
namespace {

TEST(TomrekFaultSweepTest, EveryFailingLibraryCallLeavesTheServiceWholeAndIsReported) {
    TomrekService service;
    SweepOptions options;
    // Where the connection answers a failure with a code of its own.
    // A database that does not open for a failure of the service is no
    // database left out: the run ends with the injected code.
    options.reportedAs = {
        // The login's own check of the user reads a failure as a refusal.
        {"_DefineKey@16", "Cannot create connection!"},
        {"_FindRec@20", "Cannot create connection!"},
    };
    SweepReport report = RunFaultSweep(
        {BuildProgram("Tomrek"), {"KEZELO/JELSZO@TOMREK"}, "", {}},
        {service.Home(),
         [](const std::string& home) { return ServiceContent(home, "localhost", "TOMREK"); }},
        options);
    EXPECT_GT(report.calls, 50);
    EXPECT_TRUE(report.findings.empty()) << Describe(report);
}

TEST(TomrekFaultSweepTest, TheEnvironmentNamesTheCallThatFails) {
    const std::string items = "SELECT count(*) FROM \"WORK.MUNKATETEL\"";
    struct Case {
        std::string fault;
        int status;
        std::string out;  // a part of standard output
        std::string err;  // a part of standard error
        std::string items;
    } cases[] = {
        // The second insert fails: the first is undone with it.
        {"_NewRec@20:2:10054", 10054 & 0xFF,
         "Hibak\xc3\xb3"
         "d:\t10054\n",
         "", "1"},
        {"_NewRec@20:99:10054", 0, "3 item created.", "", "5"},
        {"_NoSuch@4:1:10054", 0, "3 item created.", "QORDB_FAULT ignored", "5"},
        {"1:0", 0, "3 item created.", "QORDB_FAULT ignored", "5"},
        {"x:10054", 0, "3 item created.", "QORDB_FAULT ignored", "5"},
    };
    for (const Case& c : cases) {
        TomrekService service;
        ProgramResult r = RunProgram(BuildProgram("Tomrek"), {"KEZELO/JELSZO@TOMREK"}, "",
                                     {"QORDB_FAULT=" + c.fault});
        EXPECT_EQ(r.status, c.status) << c.fault;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.fault << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.fault << r.err;
        EXPECT_EQ(service.Rows(items), std::vector<std::string>{c.items}) << c.fault;
    }
}

// A record of the service whose stored image is not its table's length: the
// repair stops with the damaged-database code and the table's name, and
// writes nothing.
TEST(TomrekDamagedDataTest, ADamagedRecordStopsTheRepairWithTheTableNamed) {
    TomrekService service;
    const std::string table = service.TableOf("STORE.MKTET_MOZTL");
    // Through the engine's own file layer: the record is damaged, not its page.
    ASSERT_EQ(qordb_admin_run_sql("localhost", "TOMREK",
                                  ("UPDATE " + table +
                                   " SET img = substr(img, 2) WHERE rid = "
                                   "(SELECT min(rid) FROM " +
                                   table + ")")
                                      .c_str()),
              0);
    const std::string before = ServiceContent(service.Home(), "localhost", "TOMREK");

    ProgramResult r = RunProgram(BuildProgram("Tomrek"), {"KEZELO/JELSZO@TOMREK"});
    EXPECT_EQ(r.status, 10070 & 0xFF);
    EXPECT_NE(r.out.find("Hibak\xc3\xb3"
                         "d:\t10070\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("MKTET_MOZTL"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("(" + table + "), record "), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("created"), std::string::npos) << r.out;
    EXPECT_EQ(ServiceContent(service.Home(), "localhost", "TOMREK"), before);
}

}  // namespace
}  // namespace qortest
