// The programs' frame run in-process: its output, results, and the console
// code page on every path.
#include "GenModules/apputils/ProgramFrame.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppRightSession.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/apputils/VerChk.h"
#include "Platform/Console.h"
#include "TestSupport.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {
namespace {

const std::map<uint32_t, std::string> kTexts = {
    {1, "Proba"},   {2, "2024.01.01."},  {3, "Teszt"},        {4, "Service"},
    {5, "User"},    {6, "Password"},     {7, "service help"}, {8, "user help"},
    {9, "pw help"}, {10, "Application"}, {11, "app help"},    {14, "Description"},
    {15, "Code:"},  {16, "Message:"},    {17, "Where:"},      {18, "Exception:"},
};
const std::string kTitle = "\nProba 2024.01.01. By Teszt (ver.1, 0, 1, 1)\n";
const std::vector<std::string> kLogin = {"-seDARNOK", "-usrADMIN", "-pswTITOK"};

std::string LoadText(uint32_t id) {
    auto it = kTexts.find(id);
    return it == kTexts.end() ? std::string() : it->second;
}

// The rules of a program that checks the plug-in ELLENOR and the database TORZS.
void ProbeRules(VerChk& check) {
    check.AddForbiddenPlugin("ELLENOR", VerNumber("3.1.0.0"));
    check.AddForbiddenDatabase("*", VerNumber("7.15.0.0"));
    check.AddAllowedPlugin("ELLENOR", VerNumber("3.2.0.0"));
    check.AddAllowedDatabase("TORZS", VerNumber("7.16.0.0"));
}

struct FrameRun {
    int result = 0;
    std::string out;                // UTF-8
    uint32_t jobCodePage = 0;       // the console code page the job saw (0: no job)
    std::string jobDatabases;       // the databases open for the job
    std::vector<std::string> argv;  // the arguments' bytes afterwards
};

// Runs the frame with the arguments after the program name; the console
// output code page is 65001 before and must be again afterwards.
FrameRun RunFrame(
    const std::vector<std::string>& args, std::function<void()> job = [] {},
    ProgramFrame::Rules rules = nullptr) {
    FrameRun run;
    ProgramFrame frame(
        LoadText,
        [&](DbDescMap& map) {
            run.jobCodePage = platform::GetConsoleOutputCP();
            for (int32_t i = 0; i < map.GetCount(); ++i)
                run.jobDatabases += std::string(i ? " " : "") + map.GetDbDescRefAt(i).GetDbName();
            job();
        },
        {"Proba", 1, 2, 3}, std::move(rules));
    std::vector<std::string> texts = {"proba"};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    platform::SetConsoleOutputCP(65001);
    testing::internal::CaptureStdout();
    run.result = frame.Main(static_cast<int>(argv.size()), argv.data());
    run.out = testing::internal::GetCapturedStdout();
    run.argv.assign(texts.begin() + 1, texts.end());
    EXPECT_EQ(platform::GetConsoleOutputCP(), 65001u) << testing::PrintToString(args);
    platform::SetConsoleOutputCP(1250);
    return run;
}

std::vector<std::string> With(std::vector<std::string> args, const std::string& more) {
    args.push_back(more);
    return args;
}

TEST(ProgramFrameTest, ReportsEveryOutcomeAndRestoresTheCodePage) {
    AppRightSession session;
    const std::vector<std::string> app = With(kLogin, "-appDARNOK7");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::function<void()> job;
        int result;
        std::string report;  // after the title, before the closing empty line
    } cases[] = {
        {"done", app, [] {}, 0, ""},
        {"argument error",
         {"-seDARNOK"},
         [] {},
         -1,
         "For help use -h or -help parameters!\nCode:-994\nMessage:Az alábbi paraméter "
         "használata kötelező: -psw\nWhere:ArgHlpUtl::CheckArguments\n"},
        {"wrong password",
         {"-seDARNOK", "-usrADMIN", "-pswROSSZ", "-appDARNOK7"},
         [] {},
         -2,
         "Exception:Cannot create connection!\n"},
        {"no application", kLogin, [] {}, -2, "Exception:A megadott alkalmazás nem található!\n"},
        {"library exception", app,
         [] { throw DbDescError(2000, QOR_HERE, StrVector("CAR"), nullptr); }, -2,
         "Exception:Táblatér nem elérhető!\r\n (CAR)\n"},
        {"standard exception", app, [] { throw std::runtime_error("baj"); }, -3, "Exception:baj\n"},
        {"anything else", app, [] { throw 42; }, -4, "Unknown exception!\n"},
    };
    LibraryTexts texts;
    for (const Case& c : cases) {
        FrameRun run = RunFrame(c.args, c.job);
        EXPECT_EQ(run.result, c.result) << c.what;
        EXPECT_EQ(run.out, kTitle + c.report + "\n") << c.what;
        if (c.result == 0 || c.result < -2) {
            EXPECT_EQ(run.jobCodePage, 1250u) << c.what;
        }
    }
    FrameRun done = RunFrame(app);
    EXPECT_EQ(done.jobDatabases, "APPRIGHT SYSDB");
}

TEST(ProgramFrameTest, HelpEndsTheRunBeforeAnyConnection) {
    FrameRun run = RunFrame({"-h"});
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.jobCodePage, 0u);
    EXPECT_EQ(run.out.substr(0, kTitle.size() + 14), kTitle + "\nDescription\n\n");
    EXPECT_EQ(run.out.substr(run.out.size() - 3), "\n\n\n");
}

TEST(ProgramFrameTest, DatabasesThatCannotBeListedAreReported) {
    AppRightSession session;
    // The list of the service's databases comes back empty.
    qordb_admin_inject("_GetAllRec@20", 10002, 1);
    FrameRun run = RunFrame(With(kLogin, "-appDARNOK7"));
    qordb_admin_reset();
    EXPECT_EQ(run.result, -2);
    EXPECT_EQ(run.out, kTitle + "Exception:Tables not open!\n\n");
}

TEST(ProgramFrameTest, AnEnvironmentOutsideTheRulesIsNotSupported) {
    struct Case {
        const char* checks;
        int result;
    } cases[] = {
        {"pass", 0},
        {"forbidden-plugin", -2},
        {"forbidden-database", -2},
        {"unallowed-plugin", -2},
        {"unallowed-database", -2},
    };
    for (const Case& c : cases) {
        AppRightSession session(c.checks);
        FrameRun run = RunFrame(
            With(kLogin, "-appDARNOK7"), [] {}, ProbeRules);
        EXPECT_EQ(run.result, c.result) << c.checks;
        EXPECT_EQ(run.out,
                  kTitle + (c.result ? "Exception:Not supported enviroment!\n" : "") + "\n")
            << c.checks;
        EXPECT_EQ(run.jobCodePage, c.result ? 0u : 1250u) << c.checks;
    }
}

TEST(ProgramFrameTest, APasswordStaysInNeitherTheCommandLineNorAReport) {
    AppRightSession session;
    const std::string unknown = "For help use -h or -help parameters!\nCode:-998\nMessage:";
    const std::string where = "\nWhere:ArgHlpUtl::CheckArguments\n";
    struct Case {
        std::vector<std::string> args;
        std::vector<bool> blanked;
        std::string report;  // after the title, before the closing empty line
    } cases[] = {
        {{"-seDARNOK", "-usrADMIN", "-pswTITOK", "-appDARNOK7"}, {false, false, true, false}, ""},
        // Mistyped, in any case: only the option as typed is shown.
        {{"-seDARNOK", "-PswSecret77"},
         {false, true},
         unknown + "Ismeretlen paraméter:-Psw" + where},
        {{"-PSWSECRET"}, {true}, unknown + "Ismeretlen paraméter:-PSW" + where},
        // The word after the bare option is not shown at all.
        {{"-seDARNOK", "-psw", "Secret77"},
         {false, true, true},
         unknown + "Ismeretlen paraméter:" + where},
        // A word beginning with '-' after the bare option is blanked too (a
        // password may begin so), and the command line refused without it:
        // an option there (the password forgotten) is not dropped unnoticed.
        {{"-seDARNOK", "-psw", "-usrADMIN", "-appDARNOK7"},
         {false, true, true, false},
         unknown + "Ismeretlen paraméter:" + where},
    };
    for (const Case& c : cases) {
        FrameRun run = RunFrame(c.args);
        EXPECT_EQ(run.out, kTitle + c.report + "\n") << c.args.back();
        for (size_t i = 0; i < c.args.size(); ++i)
            EXPECT_EQ(run.argv[i], c.blanked[i] ? std::string(c.args[i].size(), '\0') : c.args[i])
                << c.args[i];
    }
}

TEST(ProgramFrameTest, TheProcessKeepsFromCoreDumpsBeforeItReadsItsArguments) {
    ASSERT_EQ(prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
    // The frame's first text is loaded before the command line is read.
    int dumpable = -1;
    ProgramFrame frame(
        [&](uint32_t id) {
            if (dumpable == -1)
                dumpable = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
            return LoadText(id);
        },
        [](DbDescMap&) {}, {"Proba", 1, 2, 3});
    char program[] = "proba", help[] = "-h";
    char* argv[] = {program, help};
    testing::internal::CaptureStdout();
    EXPECT_EQ(frame.Main(2, argv), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dumpable, 0);
}

}  // namespace
}  // namespace qortest
