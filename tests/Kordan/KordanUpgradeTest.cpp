// Kordan's upgrade end to end: the built program against the fixture
// services of tests/fixtures/kordan.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FaultSweep.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecTable.h"
#include "KordanService.h"
#include "ProgramRun.h"
#include "TempDir.h"

namespace qortest {
namespace {

// The rows the upgrade writes, table by table, in key order.
const std::vector<std::string> kTables = {
    "SELECT JMF_ID, JMF_NEV, hex(JMF_MOTORVAN), hex(JMF_VONTATMANY), JMF_KOD "
    "FROM \"CAR.JARMFAJ\" ORDER BY JMF_ID",
    "SELECT TRANS_ID, JMF_ID, HASZ_ID FROM \"CAR.JARMUF_HASZN\" ORDER BY TRANS_ID",
    "SELECT GJ_ID, RENDSZAM, JMF_ID FROM \"CAR.GEPJARMU\" ORDER BY GJ_ID",
    "SELECT DED_ID, DED_NEV, DED_DEFCODE FROM \"ALAP.DEFAULTDATAS\" ORDER BY DED_ID",
    "SELECT seq_id FROM \"SYSDB.SEQUENCIES\" WHERE seq_name = 'CAR_JARMUF_HASZN_NEXTID'",
};

std::vector<Lines> TablesOf(const FixtureService& service, const std::string& home = "") {
    std::vector<Lines> tables;
    for (const std::string& sql : kTables)
        tables.push_back(ServiceRows(home.empty() ? service.Home() : home, service.Server(),
                                     service.Name(), sql));
    return tables;
}

// The message lines of the whole batch over the old catalogue.
std::string BatchMessages() {
    std::string out = "10 record deleted.\n";
    for (int i = 0; i < 64; ++i)
        out += "1 record inserted.\n";
    out += "16 record deleted.\n";
    for (int i = 0; i < 46; ++i)
        out += "1 record inserted.\n";
    return out;
}

const std::string kNothingNeeded = "Járműtípusok megfelelőek, javításra nincs szükség.\n";

TEST(KordanUpgradeTest, TheOldCatalogueIsUpgradedOnceAndThenLeftAlone) {
    // What the upgrade must leave, written down independently.
    std::vector<Lines> expected;
    {
        KordanService upgraded("upgraded");
        expected = TablesOf(upgraded);
    }
    KordanService service("old");
    TempDir dir;
    const std::string trace = dir.Path() + "calls";
    ProgramResult run = service.Run("Kordan", kKordanLogin, "", {"QORDB_FAULT_TRACE=" + trace});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, kKordanTitle + BatchMessages() + "1 record updated.\n" + "\n");
    const std::vector<Lines> tables = TablesOf(service);
    ASSERT_EQ(tables.size(), expected.size());
    for (size_t i = 0; i < tables.size(); ++i)
        EXPECT_EQ(tables[i], expected[i]) << kTables[i];
    // Each vehicle renumbered once from its old value; 0 and 17 are no old
    // ids, -1 maps to itself.
    EXPECT_EQ(service.Rows("SELECT GJ_ID, JMF_ID FROM \"CAR.GEPJARMU\" ORDER BY GJ_ID"),
              (Lines{"1|14", "2|9", "3|7", "4|10", "5|-1", "6|0", "7|17", "8|16", "9|16", "10|20",
                     "11|42", "12|22"}));
    // Nine vehicles written, one default row: -1, 0 and 17 are not written.
    std::ifstream calls(trace);
    std::stringstream text;
    text << calls.rdbuf();
    size_t modifies = 0;
    for (size_t at = text.str().find(" _ModRec@20"); at != std::string::npos;
         at = text.str().find(" _ModRec@20", at + 1))
        ++modifies;
    EXPECT_EQ(modifies, 10u);

    const std::string after = service.Content();
    ProgramResult again = service.Kordan();
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(again.out, kKordanTitle + kNothingNeeded + "\n");
    EXPECT_EQ(service.Content(), after);
}

TEST(KordanUpgradeTest, EveryOldTypeIdIsRenumberedByItsOwnEntry) {
    KordanService service("old", false, "every-type");
    ProgramResult run = service.Kordan();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Vehicle 200 + n had type n: the old-to-new table, -1 to itself, 0 not in it.
    EXPECT_EQ(service.Rows("SELECT GJ_ID - 200, JMF_ID FROM \"CAR.GEPJARMU\" WHERE GJ_ID >= 199 "
                           "ORDER BY GJ_ID"),
              (Lines{"-1|-1", "0|0", "1|14", "2|16", "3|16", "4|18", "5|20", "6|22", "7|24", "8|22",
                     "9|24", "10|26", "11|29", "12|42", "13|30", "14|9", "15|7", "16|10"}));
}

TEST(KordanUpgradeTest, AnUpgradedCatalogueNeedsNothingAndStaysAsItIs) {
    KordanService service("upgraded");
    const std::string before = service.Content();
    // The login names are taken in any case, the application name exactly.
    ProgramResult run = service.Kordan({"-sedarnok", "-usradmin", "-pswtitok", "-appDARNOK7"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, kKordanTitle + kNothingNeeded + "\n");
    EXPECT_EQ(service.Content(), before);

    // Another connection holds a transaction: the catalogue is seen to be
    // upgraded before any wait for one (not 10054 after the wait).
    DbDescMap& other = service.Connect("ADMIN", "TITOK").GetDbDescMap();
    ASSERT_TRUE(other.BeginTransaction("OTHER", true));
    ProgramResult busy = service.Kordan();
    EXPECT_EQ(busy.status, 0) << busy.out << busy.err;
    EXPECT_EQ(busy.out, kKordanTitle + kNothingNeeded + "\n");
    other.EndTransaction(false);
}

TEST(KordanUpgradeTest, AFailingStatementRollsBackEverything) {
    // The last statement fails: DEFAULTDATAS has no unique key to update by.
    KordanService service("old", true);
    const std::string before = service.Content();
    ProgramResult run = service.Kordan();
    EXPECT_EQ(run.status, 254) << run.out << run.err;
    const std::string head = kKordanTitle + BatchMessages() + "\r\n";
    EXPECT_EQ(run.out.substr(0, head.size()), head);
    const std::string tail =
        "\nKivétel:Upgrade rolled back: 1 of 113 statements failed, the first is statement 113 "
        "(UPDATE:ERROR:10038).\n\n";
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
    EXPECT_EQ(service.Content(), before);
}

// Standard output that cannot be written fails the run (-2, seen as 254)
// with one line on standard error, and nothing of the upgrade is committed:
// neither when the failure is met at the start (standard output closed as it
// starts among them), nor when it is met among the batch's lines (the runner
// drops what its printer throws). No file the run opens (the service's lock
// file, which the test's login keeps) takes standard output's place.
TEST(KordanUpgradeTest, StandardOutputThatCannotBeWrittenFailsTheRun) {
    // The last closes the pipe once the batch's first line went out.
    for (const BrokenOutput& output :
         BrokenOutputs((kKordanTitle + "10 record deleted.\n").size())) {
        KordanService service("old");
        service.Login("ADMIN", "TITOK");
        const std::string before = service.Content();
        ProgramResult run = RunProgramInto(output.sink, BuildProgram("Kordan"), kKordanLogin);
        EXPECT_EQ(run.status, 254) << output.err;
        EXPECT_EQ(run.err, output.err);
        EXPECT_EQ(service.Content(), before) << output.err;
        EXPECT_EQ(service.FilesHoldingOutput({"Kordan 2012", "record deleted", output.err}),
                  Lines{})
            << output.err;
    }
}

// Standard error closed as the run starts: the run ends as with it open, its
// exit and its report on standard output, and the library's line (a read of
// the service file that fails) goes nowhere: no file the run opens (the
// service's lock file, which the test's login keeps) takes its place.
TEST(KordanUpgradeTest, StandardErrorClosedAtTheStartTakesNoFilesPlace) {
    ProgramResult runs[2];
    for (const bool closed : {false, true}) {
        KordanService service("old");
        service.Login("ADMIN", "TITOK");
        const std::string before = service.Content();
        runs[closed] = service.RunWithFailingRead("Kordan", kKordanLogin, 1, closed);
        const std::string cause =
            "qordbcli: " + service.File() + ": cannot be read: Input/output error\n";
        EXPECT_EQ(runs[closed].err, closed ? "" : cause);
        EXPECT_EQ(service.FilesHoldingOutput({"Kordan 2012", "qordbcli:"}), Lines{}) << closed;
        EXPECT_EQ(service.Content(), before) << closed;
    }
    EXPECT_EQ(runs[1].status, runs[0].status);
    EXPECT_EQ(runs[1].out, runs[0].out);
    EXPECT_EQ(runs[0].status, 254);
}

TEST(KordanUpgradeTest, TwoRunsStartedTogetherUpgradeOnce) {
    std::vector<Lines> expected;
    {
        KordanService upgraded("upgraded");
        expected = TablesOf(upgraded);
    }
    const KordanService service("old");
    const std::string upgrade = kKordanTitle + BatchMessages() + "1 record updated.\n\n";
    const std::string nothing = kKordanTitle + kNothingNeeded + "\n";
    // A round: two runs started together on a copy of the service. One
    // upgrades; the other finds it done once its wait for the transaction
    // ends, or gives up waiting (the service is busy). "" when so.
    auto round = [&](int number) {
        TempDir copy;
        std::filesystem::copy(service.Home(), copy.Path(),
                              std::filesystem::copy_options::recursive);
        auto start = [&] {
            return std::async(std::launch::async, [&] {
                return RunProgram(BuildProgram("Kordan"), kKordanLogin, "",
                                  {"QORDB_HOME=" + copy.Path()});
            });
        };
        std::future<ProgramResult> first = start(), second = start();
        const ProgramResult runs[] = {first.get(), second.get()};
        std::string fault;
        int upgrades = 0;
        for (const ProgramResult& run : runs) {
            if (run.status == 0 && run.out == upgrade)
                ++upgrades;
            else if ((run.status != 0 || run.out != nothing) &&
                     (run.status != 254 || run.out.find("ErrCode: 10054") == std::string::npos))
                fault += "a run ended with " + std::to_string(run.status) + " after " +
                         std::to_string(std::count(run.out.begin(), run.out.end(), '\n')) +
                         " lines\n";
        }
        if (upgrades != 1)
            fault += std::to_string(upgrades) + " runs upgraded\n";
        // As after one run: the usages drew their ids 11-74 once.
        const std::vector<Lines> tables = TablesOf(service, copy.Path());
        if (tables != expected)
            fault += "the tables are not those of one upgrade (the sequence at " +
                     testing::PrintToString(tables.back()) + ")\n";
        return fault.empty() ? fault : "round " + std::to_string(number) + ": " + fault;
    };
    // Twenty rounds, a few at a time.
    std::atomic<int> next{0};
    auto rounds = [&] {
        std::string faults;
        for (int number; (number = next++) < 20;)
            faults += round(number);
        return faults;
    };
    std::vector<std::future<std::string>> workers;
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency() / 2); ++i)
        workers.push_back(std::async(std::launch::async, rounds));
    for (std::future<std::string>& faults : workers)
        EXPECT_EQ(faults.get(), "");
}

TEST(KordanUpgradeTest, AWriteCommittedWhileTheUpgradeWaitsSurvivesIt) {
    KordanService service("old");
    // Another connection changes a vehicle and holds its transaction open.
    QoConn& other = service.Connect("ADMIN", "TITOK");
    DbDescMap& map = other.GetDbDescMap();
    ASSERT_TRUE(map.BeginTransaction("OTHER", true));
    {
        RecTable vehicles(map.GetDbDescRef("CAR"), "Gepjarmu");
        vehicles.GetFld("GJ_ID").SetLong(1);
        ASSERT_TRUE(vehicles.FindRecByKey("GJ_ID"));
        vehicles.GetFld("RENDSZAM").SetCStr("XYZ-999");
        vehicles.SetKey("GJ_ID");
        ASSERT_TRUE(vehicles.ModRec(true));
    }
    // Kordan has asked for its transaction: the other one commits while it waits.
    const ProgramResult run =
        service.RunMeetingItsBegin("Kordan", kKordanLogin, [&] { map.EndTransaction(true); });
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, kKordanTitle + BatchMessages() + "1 record updated.\n\n");
    EXPECT_EQ(service.Rows("SELECT RENDSZAM, JMF_ID FROM \"CAR.GEPJARMU\" WHERE GJ_ID = 1"),
              Lines{"XYZ-999|14"});
}

}  // namespace
}  // namespace qortest
