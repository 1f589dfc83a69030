// Kordan end to end: the built program against a service built at test time.
// Its console output is code page 1250 converted to UTF-8; the shell sees the
// low 8 bits of its result (-1 as 255, -2 as 254).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppRightFiles.h"
#include "CommandLineWatch.h"
#include "FixtureService.h"
#include "KordanService.h"
#include "ProgramRun.h"
#include "TempDir.h"

namespace qortest {
namespace {

using Args = std::vector<std::string>;

const std::string& kTitle = kKordanTitle;
const Args kLogin = {"-seDARNOK", "-usrADMIN", "-pswTITOK"};
const std::string kIndent(11, ' ');
const std::string kRequired = std::string(18, ' ') + "Required parameter!\n\n";

// The usage text of "-h", as the console shows it.
const std::string kUsage =
    "\nPROGRAM FELADATA\n================\nA Tervan Kereskedelmi és Szolgáltató Kft. által "
    "készített Darnok 7 program \njármű típusainak felbővítése.\n\nMŰKÖDÉSI FELTÉTELEK\n"
    "===================\n- A javító program a Darnok 7 program 7.16.0.0, vagy annál újabb "
    "program adatbázisán hajtható végre.\n\nPROGRAM MŰKÖDÉSE\n================\nKitörli a "
    "Darnok7-ben általánosan használt 16 tételes jármű típus listát és betölti a referencia "
    "adatbázis ban használt 46 elemű bővített listát.\n\n\n"
    "A felhasználó neve:\n" +
    kIndent + "-usr - A segédprogram ezzel a felhasználói névvel próbál az \n" + kIndent +
    "adatbázis szerverre csatlakotzni.\n\n" + kIndent + "Használat:\n" + kIndent +
    "-usrkovacsjani\n\n" + kRequired + "A jelszó:\n" + kIndent +
    "-psw - A segédprogram ezzel a jelszóval próbál az adatbázis \n" + kIndent +
    "szerverre csatlakotzni.\n\n" + kIndent + "Használat:\n" + kIndent + "-pswtitok\n\n" +
    kRequired + "Az adatbázis-szolgáltatás neve:\n" + kIndent +
    " -se - A segédprogram erre az adatbázis szolgáltatásra próbál \n" + kIndent +
    "csatlakotzni.\n\n" + kIndent + "Használat:\n" + kIndent + "-sedarnok7\n\n" + kRequired +
    "Az alkalmazás rövid neve:\n" + kIndent + "-app - A segédprogram erre alakmazásra próbál \n" +
    kIndent + "csatlakotzni.\n\n" + kIndent + "Használat:\n" + kIndent + "-appdarnok7\n\n" +
    "HELP:\n"
    "             -? - For help.\n"
    "             -H\n"
    "          -HELP\n"
    "          -Help\n"
    "             -h\n"
    "          -help\n\n";

ProgramResult Kordan(const Args& args) {
    return RunProgram(BuildProgram("Kordan"), args);
}

Args With(Args args, const std::string& more) {
    args.push_back(more);
    return args;
}

class KordanRunTest : public testing::Test {
  protected:
    FixtureService service_{kAppRightService, AppRightFiles()};
};

TEST_F(KordanRunTest, HelpPrintsTheUsageTextWithoutConnecting) {
    for (const char* alias : {"-h", "-?", "-H", "-help", "-HELP", "-Help"}) {
        // Missing required options do not matter, nor does an unknown service.
        ProgramResult run = Kordan({"-seNINCS", alias});
        EXPECT_EQ(run.status, 0) << alias;
        EXPECT_EQ(run.out, kTitle + kUsage + "\n\n") << alias;
    }
}

TEST_F(KordanRunTest, ArgumentErrorsPrintTheirFourReportLines) {
    struct Case {
        Args args;
        std::string code, message, where;
    } cases[] = {
        {{}, "-994", "Az alábbi paraméter használata kötelező: -usr", "ArgHlpUtl::CheckArguments"},
        {{"-seDARNOK", "-usrADMIN"},
         "-994",
         "Az alábbi paraméter használata kötelező: -psw",
         "ArgHlpUtl::CheckArguments"},
        {With(kLogin, "-SE"), "-998", "Ismeretlen paraméter:-SE", "ArgHlpUtl::CheckArguments"},
        {{"-h", "-bogus"}, "-998", "Ismeretlen paraméter:-bogus", "ArgHlpUtl::CheckArguments"},
        {{"-usr", "admin"}, "-998", "Ismeretlen paraméter:admin", "ArgHlpUtl::CheckArguments"},
        {With(kLogin, "-helpme"), "-1000", "Hibás paraméter:-helpme", "ArgHlpUtl::CheckArguments"},
        // Bytes that are no UTF-8, or a character code page 1250 lacks, are
        // shown as \xHH; such an argument is never a help request.
        {{"-\xff"}, "-1000", "Hibás paraméter:-\\xFF", "ArgHlpUtl::CheckArguments"},
        {{"-h", "-\xff"}, "-1000", "Hibás paraméter:-\\xFF", "ArgHlpUtl::CheckArguments"},
        {{"-seŐr\xe4\xb8\xad"},
         "-1000",
         "Hibás paraméter:-seŐr\\xE4\\xB8\\xAD",
         "ArgHlpUtl::CheckArguments"},
        // A password is never shown: a mistyped option shows only the option
        // as typed, a word after the bare option nothing.
        {{"-PswSecret77"}, "-998", "Ismeretlen paraméter:-Psw", "ArgHlpUtl::CheckArguments"},
        {{"-psw", "Secret77"}, "-998", "Ismeretlen paraméter:", "ArgHlpUtl::CheckArguments"},
        {{"-pswSecret\xff"
          "77"},
         "-1000",
         "Hibás paraméter:-psw",
         "ArgHlpUtl::CheckArguments"},
    };
    for (const Case& c : cases) {
        ProgramResult run = Kordan(c.args);
        EXPECT_EQ(run.status, 255) << c.message;
        EXPECT_EQ(run.out, kTitle + "For help use -h or -help parameters!\nHibakód:" + c.code +
                               "\nHibaszöveg:" + c.message + "\nHiba helye:" + c.where + "\n\n");
    }
}

// A converter to code page 1250 that cannot be opened while Kordan checks
// its arguments is never taken for a bad argument: memory that ran out
// (ENOMEM) is said to have, any other cause (EINVAL, as when the converters'
// module list cannot be mapped) names the converter and the cause.
TEST_F(KordanRunTest, AConverterThatCannotBeOpenedIsNoBadArgument) {
    const struct {
        std::string error;  // QOR_PROBE_CONVERTER_ERRNO, "" for ENOMEM
        std::string report;
    } cases[] = {
        {"", "std::bad_alloc"},
        {"22", "the code-page converter to CP1250 cannot be opened: Invalid argument"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::vector<std::string> env = StartProbeEnv(dir / "probe");
        env.push_back("QOR_PROBE_NO_CONVERTER_TO=CP1250");
        if (!c.error.empty())
            env.push_back("QOR_PROBE_CONVERTER_ERRNO=" + c.error);
        ProgramResult run = RunProgram(BuildProgram("Kordan"), kLogin, "", env);
        EXPECT_EQ(run.status, 253) << c.report;
        EXPECT_EQ(run.out, kTitle + "Kivétel:" + c.report + "\n\n");
    }
}

TEST_F(KordanRunTest, FailuresBeforeTheJobAreReportedAsExceptions) {
    struct Case {
        Args args;
        std::string report;  // the line after "Kivétel:", or its start
        bool whole;
    } cases[] = {
        {{"-seDARNOK", "-usrADMIN", "-pswROSSZ", "-appDARNOK7"}, "Cannot create connection!", true},
        {{"-seDARNOK", "-usrTILTOTT", "-pswJELSZO", "-appDARNOK7"},
         "Cannot create connection!",
         true},
        {{"-seNINCS", "-usrADMIN", "-pswTITOK", "-appDARNOK7"},
         "Error text missing from module resource. Exception: DbDescError, ErrCode: 10039",
         false},
        {With(kLogin, "-appNINCS"), "A megadott alkalmazás nem található!", true},
        {kLogin, "A megadott alkalmazás nem található!", true},
        {With(kLogin, "-appOLDAPP"),
         "Error text missing from module resource. Exception: QorExceptBaseArg, ErrCode: 21",
         false},
        // The environment passes, but the service has no database CAR.
        {With(kLogin, "-appDARNOK7"),
         "Error text missing from module resource. Exception: DbDescError, ErrCode: 2000", false},
    };
    for (const Case& c : cases) {
        ProgramResult run = Kordan(c.args);
        EXPECT_EQ(run.status, 254) << c.report;
        const std::string head = kTitle + "Kivétel:" + c.report;
        if (c.whole) {
            EXPECT_EQ(run.out, head + "\n\n");
        } else {
            EXPECT_EQ(run.out.substr(0, head.size()), head);
            EXPECT_EQ(run.out.substr(run.out.size() - 2), "\n\n");
        }
    }
}

TEST_F(KordanRunTest, ARefusedLoginIsShownWithoutWaitingForInput) {
    // Standard input is not a terminal: the refusal's box goes to standard
    // error and answers at once.
    ProgramResult run = Kordan({"-seDARNOK", "-usrADMIN", "-pswROSSZ", "-appDARNOK7"});
    EXPECT_EQ(run.status, 254);
    EXPECT_NE(run.err.find("Nem megfelelő jelszó!"), std::string::npos) << run.err;
}

// A password option in any spelling and case, its value glued or the next
// word: blanked in the command line from the program's first system call of
// its own to its end, as a test tracing it from its exec reads it (at the
// exec, before any code of the program ran, it is whole), and a report shows
// the option's name alone. The word after a bare option is blanked whatever
// it begins with (a password that begins with '-', or the next option with
// the password forgotten), and the command line is then refused without
// showing it. The process was not dumpable even when its first initialiser
// ran.
TEST_F(KordanRunTest, APasswordOptionInAnySpellingIsBlankedAndShownAsItsNameAlone) {
    struct Case {
        Args args;
        std::string shown;  // after "Ismeretlen paraméter:"
        std::vector<bool> blanked;
    } cases[] = {
        {{"-seDARNOK", "-pwSecret77"}, "-pw", {false, true}},
        {{"-PSWSecret77", "-usrADMIN"}, "-PSW", {true, false}},
        {{"--psw=Secret77"}, "--psw", {true}},
        {{"--PW", "Secret77"}, "--PW", {true, true}},
        {{"-Pass", "Secret77"}, "-Pass", {true, true}},
        {{"--password", "Secret77"}, "--pass", {true, true}},
        // The declared option keeps its value; a word after it is no value.
        {{"-pswSecret77", "Secret77"}, "", {true, true}},
        {{"-psw", "-usrADMIN", "-bogus"}, "", {true, true, false}},
        {{"-seCARS", "-usrADMIN", "-psw", "-Secret77", "-appDARNOK7"},
         "",
         {false, false, true, true, false}},
        {{"-seCARS", "-usrADMIN", "-psw", "-appDARNOK7"}, "", {false, false, true, true}},
        {{"--password", "-Secret77"}, "--pass", {true, true}},
    };
    const std::string kordan = BuildProgram("Kordan");
    bool traced = true;
    for (const Case& c : cases) {
        TempDir dir;
        const WatchedRun run = RunWatched(kordan, c.args, StartProbeEnv(dir / "probe"));
        traced = run.traced;
        const std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(run.result.status, 255) << what;
        EXPECT_EQ(run.result.out, kTitle +
                                      "For help use -h or -help parameters!\nHibakód:-998\n"
                                      "Hibaszöveg:Ismeretlen paraméter:" +
                                      c.shown + "\nHiba helye:ArgHlpUtl::CheckArguments\n\n")
            << what;
        EXPECT_EQ(ReadStartProbe(dir / "probe").dumpable, 0) << what;
        if (traced) {
            EXPECT_EQ(run.atExec, CommandLineOf(kordan, c.args)) << what;
            EXPECT_EQ(run.fromStart,
                      std::vector<std::string>{CommandLineOf(kordan, c.args, c.blanked)})
                << what;
        }
    }
    if (!traced)
        GTEST_SKIP() << kUntraced;
}

}  // namespace
}  // namespace qortest
