// Tomrek end to end: the built program against a service built at test time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "CommandLineWatch.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "Platform/Registry.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "TomrekService.h"

namespace qortest {
namespace {

const std::string kBanner = "Tomrek tool\n   version: 1.0.1.2\n\n";
const std::string kUsage = kBanner + "Tomrek user/password@database\n";
const std::string kRepaired =
    "\n  3 item created.\n  2 advance booking created.\n  1 reservation created.";
const std::string kNothing =
    "\n  0 item created.\n  0 advance booking created.\n  0 reservation created.";
const std::string kHyphens = "\n-------------------------------------------------\n\n";

ProgramResult Tomrek(const std::vector<std::string>& args, const std::string& input = "",
                     const std::vector<std::string>& env = {}) {
    return RunProgram(BuildProgram("Tomrek"), args, input, env);
}

// The values each item takes from its link, source record and article.
const char kItemColumns[] =
    "SELECT mut_id, ML_ID, MTT_ID, MUT_SOURCEID, AFA_ID, MUT_NEV, MUT_MENNYISEG, MUT_EGYSEGAR, "
    "MUT_BESZERZESIEGYSEGAR, VAL_ID, RAK_ID, CT_ID, MUT_SZJVTSZ, MUT_AZONOSITO, MUT_UNIT, "
    "\"CREATE\", LASTMDT FROM ";
// The values every created item has alike, the creator being the user Tomrek ran as.
const char kFixedColumns[] =
    "SELECT DISTINCT GG_ID, MML_ID, MTT_REPID, MUT_REPSOURCEID, MUT_NEV2, MUT_ERTTIP, MUT_KORR, "
    "MP_ID, MA_ID, MUT_TULAJDONOS, MUT_GROUP_ID, MUT_BILLINONEBLOCK, MUT_ELL, MUT_POTMUNKA, "
    "MUT_TOROLT, MUT_EXTERNALBILL, MUT_MEGJEGYZES, CREATOR, LASTMOD FROM ";

std::vector<std::string> Cp1250Lines(const std::vector<std::string>& utf8) {
    std::vector<std::string> lines;
    for (const std::string& line : utf8)
        lines.push_back(Cp1250(line));
    return lines;
}

void ExpectRepaired(const TomrekService& service) {
    EXPECT_EQ(service.Rows(kItemColumns + std::string("\"WORK.MUNKATETEL\" ORDER BY mut_id")),
              Cp1250Lines({
                  "101|1|3|501|27|Olajszűrő|2.0|1890.0|1250.5|1|2|11|8421 23 00|OSZ-110|db|"
                  "20240115083000.0|20240115083000.0",
                  "103|1|3|504|27|Olajszűrő|1.0|1890.0|0.0|1|2|11||||"
                  "20240110080000.0|20240110080000.0",
                  "108|1|3|503|27|Motorolaj 5W-30|4.5|3290.0|2100.25|1|2|13|2710 19 81|MO-530|l|"
                  "20240117143000.0|20240117143000.0",
                  "201|3|4|601|18|Ablaktörlő lapát|2.0|2790.0|1890.0|2|3|14|8512 40 00|AL-450|db|"
                  "20240120090000.0|20240120090000.0",
                  "302|3|5|702|27|Olajszűrő|3.0|1950.0|1250.5|1|2|11|8421 23 00|OSZ-110|db|"
                  "20240202073000.0|20240202073000.0",
              }));
    EXPECT_EQ(service.Rows(kItemColumns + std::string("\"WORK.MUNKATETELLOG\" ORDER BY mut_id")),
              Cp1250Lines({
                  "102|2|3|502|27|Fékbetét első|1.0|12990.0|8400.0|1|1|12|8708 30 10|FB-220|garn|"
                  "20240116101500.0|20240116101500.0",
                  "104|2|3|505|27|Fékbetét első|1.0|12990.0|0.0|1|1|12||||"
                  "20240111080000.0|20240111080000.0",
                  "301|2|5|701|5|Fékbetét első|1.0|13490.0|8400.0|1|1|12|8708 30 10|FB-220|garn|"
                  "20240201120000.0|20240201120000.0",
              }));
    const std::vector<std::string> fixed = {"0|0|0|0||6|0.0|0|1|1|-1|0|-2|0|1|0||2|2"};
    EXPECT_EQ(service.Rows(kFixedColumns + std::string("\"WORK.MUNKATETEL\" WHERE mut_id <> 103")),
              fixed);
    EXPECT_EQ(
        service.Rows(kFixedColumns + std::string("\"WORK.MUNKATETELLOG\" WHERE mut_id <> 104")),
        fixed);
}

TEST(TomrekRunTest, RecreatesMissingItemsOnceAndASecondRunCreatesNothing) {
    TomrekService service;
    TempDir dir;
    // The connect string is upper-cased; what follows the service after a blank is ignored.
    const std::string connect = "kezelo/jelszo@tomrek and more";
    const std::string tomrek = BuildProgram("Tomrek");
    const WatchedRun watched = RunWatched(tomrek, {connect}, StartProbeEnv(dir / "probe"));
    const ProgramResult& first = watched.result;
    EXPECT_EQ(first.out, kBanner + kRepaired);
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.status, 0);
    ExpectRepaired(service);
    // The connect string was blanked in the command line from Tomrek's first
    // system call of its own to its end (read by a test tracing it from its
    // exec, where it was whole); the process was not dumpable even when its
    // first initialiser ran.
    if (watched.traced) {
        EXPECT_EQ(watched.atExec, CommandLineOf(tomrek, {connect}));
        EXPECT_EQ(watched.fromStart,
                  std::vector<std::string>{CommandLineOf(tomrek, {connect}, {true})});
    }
    EXPECT_EQ(ReadStartProbe(dir / "probe").dumpable, 0);

    ProgramResult second = Tomrek({"KEZELO/JELSZO@TOMREK"});
    EXPECT_EQ(second.out, kBanner + kNothing);
    EXPECT_EQ(second.status, 0);
    ExpectRepaired(service);
    if (!watched.traced)
        GTEST_SKIP() << kUntraced;
}

TEST(TomrekRunTest, AsksForTheConnectStringUnlessGivenExactlyOneArgument) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string out;
        int status;
    } cases[] = {
        {{}, "kezelo\njelszo\ntomrek\n", "User: Password: \nDatabase: " + kBanner + kRepaired, 0},
        // The first run repaired everything already.
        {{"ADMIN/TITOK@TOMREK", "x"},
         "kezelo\njelszo\ntomrek\n",
         "User: Password: \nDatabase: " + kBanner + kNothing,
         0},
        // CR LF line ends, as another system's pipe gives them.
        {{},
         "kezelo\r\njelszo\r\ntomrek\r\n",
         "User: Password: \nDatabase: " + kBanner + kNothing,
         0},
        // End of input ends every prompt: the connect string is "/@".
        {{}, "", "User: Password: \nDatabase: Bad  password param!" + kUsage, 13},
        // A password holding '@' could not be told from the service's name:
        // refused before the database is asked for, no part of it shown.
        {{}, "kezelo\njel@szo\ntomrek\n", "User: Password: \nBad  password param!" + kUsage, 13},
        {{}, "kezelo\n@\ntomrek\n", "User: Password: \nBad  password param!" + kUsage, 13},
    };
    TomrekService service;
    for (const Case& c : cases) {
        ProgramResult r = Tomrek(c.args, c.input);
        EXPECT_EQ(r.out, c.out) << c.input;
        EXPECT_EQ(r.err, "") << c.input;
        EXPECT_EQ(r.status, c.status) << c.input;
    }
}

TEST(TomrekRunTest, RefusedConnectionsEndWithUsageAndTheirCode) {
    struct Case {
        std::string connect;
        std::string out;
        int status;
        std::string err = "";  // why a login was refused
    } cases[] = {
        {"", "Bad  username param!" + kUsage, 13},
        {"KEZELO", "Bad  password param!" + kUsage, 13},
        {"/JELSZO@TOMREK", "Bad  password param!" + kUsage, 13},
        {"KEZELO/JELSZO", "Bad connection param!" + kUsage, 13},
        {"KEZELO/@TOMREK", "Bad connection param!" + kUsage, 13},
        // Bytes that are no UTF-8, or a character code page 1250 lacks.
        {"KEZELO/JELSZO@TOM\xffREK", "Bad connection param!" + kUsage, 13},
        {"KEZELO/JEL\xe4\xb8\xadSZO@TOMREK", "Bad connection param!" + kUsage, 13},
        // 10014, of which the system keeps the low 8 bits; standard error
        // says why, never with the password.
        {"KEZELO/ROSSZ@TOMREK", "Cannot create connection!\n" + kUsage, 30,
         "Nem megfelelő jelszó!\n"},
        {"TILTOTT/JELSZO@TOMREK", "Cannot create connection!\n" + kUsage, 30,
         "A felhasználó tiltott!\n"},
        {"ISMERETLEN/JELSZO@TOMREK", "Cannot create connection!\n" + kUsage, 30,
         "Ismeretlen felhasználónév!\n"},
    };
    TomrekService service;
    for (const Case& c : cases) {
        ProgramResult r = Tomrek({c.connect});
        EXPECT_EQ(r.out, c.out) << c.connect;
        EXPECT_EQ(r.err, c.err) << c.connect;
        EXPECT_EQ(r.status, c.status) << c.connect;
    }
    EXPECT_EQ(service.Rows("SELECT count(*) FROM \"WORK.MUNKATETEL\""),
              std::vector<std::string>{"1"});
}

TEST(TomrekRunTest, LibraryErrorsGiveTheErrorReportAndTheirCode) {
    struct Case {
        std::vector<std::string> databases;
        std::string connect;
        std::vector<std::string> env;
        std::string before;  // what precedes the report
        std::string text;    // the exception's text, UTF-8
        int code;
        std::string err;  // standard error
    };
    // A call of the library failing (QORDB_FAULT) while WORK is opened.
    auto work = [](const std::string& fault, const std::string& before, const std::string& text,
                   int code) {
        return Case{{"store", "work", "ciktorzs"},
                    "KEZELO/JELSZO@TOMREK",
                    {"QORDB_FAULT=" + fault},
                    before,
                    text + "\r\n (WORK)",
                    code,
                    ""};
    };
    const Case cases[] = {
        {{"store", "work", "ciktorzs"},
         "KEZELO/JELSZO@NINCS",
         {},
         "",
         "Nemlétező szolgáltatás!\r\n (NINCS)",
         10039,
         "registry "},  // its file has no key for NINCS
        // A name echoed in the report and on standard error shows its control
        // bytes escaped.
        {{"store", "work", "ciktorzs"},
         "KEZELO/JELSZO@NI\x1b[2JNCS",
         {},
         "",
         "Nemlétező szolgáltatás!\r\n (NI\\x1B[2JNCS)",
         10039,
         "service \"NI\\x1B[2JNCS\": not a valid service name\n"},
        // Standard error names the library file that could not be loaded.
        {{"store", "work", "ciktorzs"},
         "KEZELO/JELSZO@TOMREK",
         {"QORDBCLI_LIBRARY=/nonexistent"},
         "",
         "A függvény nem használható!\r\n (pfCreateDbHandler)",
         10038,
         "qordbcli.dll: cannot load the client library /nonexistent: "},
        // A database the service lacks fails the repair before it writes.
        {{"store", "work"},
         "KEZELO/JELSZO@TOMREK",
         {},
         kBanner,
         "Táblatér nem elérhető!\r\n (CIKTORZS)",
         2000,
         ""},
        // WORK's open (the third) refused: a database the service does not
        // hold (an unknown id, a name not its id's) is left out and missing
        // to the repair; a failure of the service, or memory that ran out,
        // ends the run as it is.
        work("_OpenDbExA@16:3:10017", kBanner, "Táblatér nem elérhető!", 2000),
        work("_OpenDbExA@16:3:10003", kBanner, "Táblatér nem elérhető!", 2000),
        work("_OpenDbExA@16:3:10057", "", "Szerver oldali hiba!", 10057),
        work("_OpenDbExA@16:3:10016", "", "Nincs elég memória!", 10016),
        // WORK's description once it is open (the ninth read of one): "not
        // open" leaves it out; any other refusal ends the run as it is.
        work("_GetDbDescription@16:9:10004", kBanner, "Táblatér nem elérhető!", 2000),
        work("_GetDbDescription@16:9:10011", "", "Fájl olvasási hiba!", 10011),
    };
    for (const Case& c : cases) {
        TomrekService service("damaged", c.databases);
        ProgramResult r = Tomrek({c.connect}, "", c.env);
        std::string head = c.before + c.text + kHyphens + "Kiegészítő információk:\nHibakód:\t" +
                           std::to_string(c.code) + "\nModul:\t";
        EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
        // The location ends the report, without a line feed.
        EXPECT_NE(r.out.find("\nEljárás:\tNULL\nSor:\t"), std::string::npos) << r.out;
        EXPECT_NE(r.out.back(), '\n');
        EXPECT_EQ(r.status, c.code & 0xFF) << c.connect;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
        EXPECT_EQ(r.err.empty(), c.err.empty()) << r.err;
        EXPECT_EQ(service.Rows("SELECT count(*) FROM \"WORK.MUNKATETEL\""),
                  std::vector<std::string>{"1"});
    }
}

// A read of the service file that fails (a failing disk's EIO) while WORK is
// opened ends the run with the library's code for it and its line on
// standard error, naming the file and the cause; nothing is repaired. The
// read is found in a clean run: the reads of the file, counted by the start
// probe, among the library's calls. With standard error closed as the run
// starts (the service held open by the test, so its lock file stays), the run
// ends the same, and the line goes nowhere: no file the run opens takes
// standard error's place.
TEST(TomrekRunTest, AReadThatFailsWhileADatabaseIsOpenedEndsTheRun) {
    for (const bool errorClosed : {false, true}) {
        TempDir dir;
        const std::string trace = dir / "trace";
        auto probed = [&](const TomrekService& service, std::vector<std::string> more) {
            std::vector<std::string> env = StartProbeEnv(dir / "probe");
            env.push_back("QOR_PROBE_READS_OF=" + service.File());
            env.insert(env.end(), more.begin(), more.end());
            return env;
        };
        std::string read;  // the first read of the file inside the third open, WORK's
        {
            TomrekService clean;
            if (errorClosed)
                clean.Login("ADMIN", "TITOK");
            ASSERT_EQ(Tomrek({"KEZELO/JELSZO@TOMREK"}, "",
                             probed(clean, {"QOR_PROBE_READ_TRACE=" + trace,
                                            "QORDB_FAULT_TRACE=" + trace}))
                          .status,
                      0);
            std::istringstream lines(ReadFile(trace));
            int opens = 0;
            bool inOpen = false;
            for (std::string line; std::getline(lines, line) && read.empty();) {
                if (line.compare(0, 5, "read ") == 0) {
                    if (inOpen && opens == 3)
                        read = line.substr(5);
                    continue;
                }
                inOpen = line.find(" _OpenDbExA@16") != std::string::npos;
                opens += inOpen ? 1 : 0;
            }
            ASSERT_FALSE(read.empty()) << "no read of the file while WORK is opened:\n"
                                       << ReadFile(trace);
        }
        TomrekService service;
        const std::string cause =
            "qordbcli: " + service.File() + ": cannot be read: Input/output error\n";
        if (errorClosed)
            service.Login("ADMIN", "TITOK");
        const ProgramResult r = service.RunWithFailingRead("Tomrek", {"KEZELO/JELSZO@TOMREK"},
                                                           std::stoi(read), errorClosed);
        const std::string head = "Szerver oldali hiba!\r\n (WORK)" + kHyphens +
                                 "Kiegészítő információk:\nHibakód:\t10057\n";
        EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
        EXPECT_EQ(r.status, 10057 & 0xFF);
        EXPECT_EQ(r.err, errorClosed ? "" : cause);
        EXPECT_EQ(service.FilesHoldingOutput({"qordbcli:", "Szerver oldali hiba!"}), Lines{});
        EXPECT_EQ(service.Rows("SELECT count(*) FROM \"WORK.MUNKATETEL\""),
                  std::vector<std::string>{"1"});
    }
}

// A file that nobody may write, not even root, for the object's life;
// Set() is false where the file system or the process cannot make it so.
class Immutable {
  public:
    explicit Immutable(const std::string& file) : fd_(open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Immutable() {
        if (set_)
            Flags(false);
        if (fd_ >= 0)
            close(fd_);
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool Set() { return set_ = Flags(true); }

  private:
    bool Flags(bool on) {
        int flags = 0;
        if (fd_ < 0 || ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0)
            return false;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        return ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
    int fd_;
    bool set_ = false;
};

// The library says on standard error why it failed, naming the server, or
// the service and its file; the report and the exit code are as for any
// library error, and nothing is repaired.
TEST(TomrekRunTest, ALibraryFailureSaysItsCauseOnStandardError) {
    auto expect = [](const TomrekService& service, const ProgramResult& r,
                     const std::string& before, int32_t code, const std::string& err) {
        const std::string label = "Kiegészítő információk:\nHibakód:\t" + std::to_string(code);
        EXPECT_EQ(r.out.substr(0, before.size()), before) << r.out;
        EXPECT_NE(r.out.find(kHyphens + label + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.status, code & 0xFF);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(service.Rows("SELECT count(*) FROM \"WORK.MUNKATETEL\""),
                  std::vector<std::string>{"1"});
    };
    {
        // The key FAR names a server that has no folder.
        TomrekService service;
        platform::RegKey key;
        ASSERT_TRUE(key.Create("software\\qodbclients\\FAR"));
        ASSERT_TRUE(key.SetText("server", "NOWHERE") && key.SetText("service", "TOMREK"));
        expect(service, Tomrek({"KEZELO/JELSZO@FAR"}), "", -20061,
               "qordbcli: no server \"NOWHERE\": its folder " + service.Home() +
                   "nowhere.srv does not exist\n");
    }
    {
        // Another connection holds the service's write lock.
        TomrekService service;
        DbDescMap& other = service.Connect("ADMIN", "TITOK").GetDbDescMap();
        ASSERT_TRUE(other.BeginTransaction("OTHER", true));
        expect(service, Tomrek({"KEZELO/JELSZO@TOMREK"}), kBanner, 10054,
               "qordbcli: " + service.File() +
                   ": service \"tomrek\" is busy: another connection held its write lock for "
                   "2 s\n");
        other.EndTransaction(false);
    }
    {
        TomrekService service;
        Immutable readOnly(service.File());
        if (!readOnly.Set())
            GTEST_SKIP() << "the file system or the process cannot make a file read-only for root";
        expect(
            service, Tomrek({"KEZELO/JELSZO@TOMREK"}), kBanner, 10057,
            "qordbcli: " + service.File() + ": the service file cannot be written (read-only)\n");
    }
}

// Standard output that cannot be written fails the run (1) with one line on
// standard error: met before the repair, nothing is written; met once the
// repair is committed (the banner went out, the counts do not), it stays.
// Standard output closed as the run starts is such output too: no file the
// run opens (the service's lock file, which the test's login keeps) takes
// its place.
TEST(TomrekRunTest, StandardOutputThatCannotBeWrittenFailsTheRun) {
    const std::vector<BrokenOutput> outputs = BrokenOutputs(kBanner.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        TomrekService service;
        service.Login("ADMIN", "TITOK");
        ProgramResult r =
            RunProgramInto(outputs[i].sink, BuildProgram("Tomrek"), {"KEZELO/JELSZO@TOMREK"});
        EXPECT_EQ(r.status, 1) << i;
        EXPECT_EQ(r.err, outputs[i].err) << i;
        EXPECT_EQ(service.FilesHoldingOutput({"Tomrek tool", "created.", outputs[i].err}), Lines{})
            << i;
        if (i + 1 == outputs.size())
            ExpectRepaired(service);
        else
            EXPECT_EQ(service.Rows("SELECT count(*) FROM \"WORK.MUNKATETEL\""),
                      std::vector<std::string>{"1"});
    }
}

}  // namespace
}  // namespace qortest

namespace qortest {
namespace {

// Memory that runs out ends the run as the library's 10016 does: its report
// on standard output and 10016 (seen as 32), or, where the report cannot be
// made, the library's text for it as the one line on standard error. A
// failure met while the report of an earlier one is printed (memory that runs
// out as a library error is handled) ends the run with the earlier one's
// code and that one line; any other failure that is not the library's ends
// it with 1 and a line that names it. Never a signal; nothing is repaired.
TEST(TomrekRunTest, MemoryThatRunsOutEndsTheRunWithItsCodeAndOneLine) {
    const std::string noMemory = "Nincs elég memória!" + kHyphens +
                                 "Kiegészítő információk:\nHibakód:\t10016\nModul:\tTomrek.cpp\n";
    const struct Case {
        std::vector<std::string> env;
        std::string out;  // standard output, or its start
        int status;
        std::string err;
    } cases[] = {
        // The connect string's converter: no memory to open it.
        {{"QOR_PROBE_NO_CONVERTER_TO=CP1250"}, noMemory, 10016 & 0xFF, ""},
        // ... and none to report that either.
        {{"QOR_PROBE_NO_CONVERTER_TO=CP1250", "QOR_PROBE_NO_MEMORY_AFTER=St9bad_alloc"},
         "",
         10016 & 0xFF,
         "Nincs elég memória!\n"},
        // The library's failure while WORK opens, and no memory to report it.
        {{"QORDB_FAULT=_OpenDbExA@16:3:10057", "QOR_PROBE_NO_MEMORY_AFTER=11DbDescError"},
         "",
         10057 & 0xFF,
         "Nincs elég memória!\n"},
        // The converter cannot be opened for another cause: named.
        {{"QOR_PROBE_NO_CONVERTER_TO=CP1250", "QOR_PROBE_CONVERTER_ERRNO=22"},
         "",
         1,
         "Exception: the code-page converter to CP1250 cannot be opened: Invalid argument\n"},
    };
    for (const Case& c : cases) {
        TomrekService service;
        TempDir dir;
        std::vector<std::string> env = StartProbeEnv(dir / "probe");
        env.insert(env.end(), c.env.begin(), c.env.end());
        const ProgramResult r = Tomrek({"KEZELO/JELSZO@TOMREK"}, "", env);
        EXPECT_EQ(r.status, c.status) << c.env.back();
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.env.back();
        EXPECT_EQ(r.out.empty(), c.out.empty()) << r.out;
        EXPECT_EQ(r.err, c.err) << c.env.back();
        EXPECT_EQ(service.Rows("SELECT count(*) FROM \"WORK.MUNKATETEL\""),
                  std::vector<std::string>{"1"});
    }
}

}  // namespace
}  // namespace qortest
