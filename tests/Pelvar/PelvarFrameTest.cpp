// Pelvar's frame in-process: where its own failures say they were raised.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorUtils/QorExcept.h"
#include "GenModules/apputils/ProgramFrame.h"
#include "PelvarService.h"
#include "Utils/Pelvar/Pelvar.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {
namespace {

// Each case calls the frame's OpenDatabase in-process with its own arguments and checks the
// exception's text and the file and line it records.
TEST(PelvarFrameTest, OwnFailuresNameTheMainFileAndTheirLines) {
    DarnokService service;
    ProgramFrame& frame = PelvarProgramFrame();
    testing::internal::CaptureStdout();
    // The parameters are set up once, before any case parses; the printed output is captured and
    // dropped.
    frame.SetupParameters();
    testing::internal::GetCapturedStdout();
    struct Case {
        std::string password;
        const char* failingExport;  // answers 10002 once
        const char* text;
        int32_t line;
    } cases[] = {
        {"ROSSZ", nullptr, "Cannot create connection!", 62},
        // The list of the service's databases comes back empty.
        {"TITOK", "_GetAllRec@20", "Tables not open!", 66},
    };
    for (const Case& c : cases) {
        frame.GetArgHelper().Parse(
            std::vector<std::string>{"Pelvar", "-seDARNOK", "-usrADMIN", "-psw" + c.password});
        // Only the second case injects a failure; the first fails on its wrong password alone.
        if (c.failingExport) {
            ASSERT_EQ(qordb_admin_inject(c.failingExport, 10002, 1), 0);
        }
        QoConn conn;
        DbDescMap map;
        try {
            frame.OpenDatabase(conn, map);
            // Reaching this line means OpenDatabase returned without throwing, which fails the
            // case.
            ADD_FAILURE() << c.text;
        } catch (const QorExceptBase& e) {
            EXPECT_STREQ(e.what(), c.text);
            EXPECT_EQ(e.GetLocation().File(), "Utils/Pelvar/Pelvar") << c.text;
            EXPECT_EQ(e.GetLocation().Line(), c.line) << c.text;
        }
        // Reset runs on every pass, so the next case starts without this one's injection.
        qordb_admin_reset();
        conn.Disconnect();
    }
}

}  // namespace
}  // namespace qortest
