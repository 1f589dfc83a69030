// qordb-admin's --password is out of the process's command line from the
// program's first system call of its own: a run is held while it waits for
// its fixture (a named pipe) and its command line is read from /proc
// meanwhile, and a run is traced from its exec.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "CommandLineWatch.h"
#include "FixtureService.h"
#include "ProgramRun.h"
#include "TempDir.h"

namespace qortest {
namespace {

// The command line of the running process whose arguments hold `marker`
// ("" when there is none).
std::string CommandLineHolding(const std::string& marker) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string line = ReadFile(entry.path() / "cmdline");
        if (line.find(marker) != std::string::npos && line.find("qordb-admin") != std::string::npos)
            return line;
    }
    return "";
}

TEST(QordbAdminPasswordTest, ThePasswordLeavesTheCommandLineOnceRead) {
    FixtureService service("HOLDER");  // a home of its own for the services built
    const std::vector<std::string> forms[] = {{"--password", "Titok77"}, {"--password=Titok77"}};
    for (const std::vector<std::string>& password : forms) {
        TempDir dir;
        const std::string fixture = dir / "service.fixture";
        ASSERT_EQ(mkfifo(fixture.c_str(), 0600), 0);
        std::vector<std::string> args = {
            "build", "--service", "WAITING" + std::to_string(&password - forms), "--user", "BOSS"};
        args.insert(args.end(), password.begin(), password.end());
        args.push_back(fixture);
        std::future<ProgramResult> run = std::async(
            std::launch::async, [&] { return RunProgram(BuildProgram("qordb-admin"), args); });
        // The fixture is opened once the command line has been read.
        int fd = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((fd = open(fixture.c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
               run.wait_for(std::chrono::milliseconds(2)) == std::future_status::timeout &&
               std::chrono::steady_clock::now() < deadline) {
        }
        ASSERT_GE(fd, 0) << "qordb-admin did not open its fixture";
        const std::string line = CommandLineHolding(fixture);
        const std::string text = "server localhost\ndatabase D id 20\ntable T\nfield ID l unique\n";
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        const ProgramResult result = run.get();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(line.find("BOSS"), std::string::npos) << line;
        EXPECT_EQ(line.find("Titok77"), std::string::npos) << line;
    }
}

// From the program's first system call of its own to its end, the password
// is blanked in the command line (at the exec it is whole), in every form
// getopt_long reads: the next word (whatever it begins with), after '=', an
// abbreviated option; the build takes it. The process was not dumpable even
// when its first initialiser ran.
TEST(QordbAdminPasswordTest, ThePasswordIsBlankedFromTheProgramsFirstCallOn) {
    FixtureService service("HOLDER");
    TempDir dir;
    const std::string fixture = dir / "service.fixture";
    WriteFile(fixture, "server localhost\ndatabase D id 20\ntable T\nfield ID l unique\n");
    const struct {
        std::vector<std::string> password;
        std::vector<bool> blanked;
        std::string login;  // the password as the login gives it, upper-cased
    } cases[] = {
        {{"--password", "Titok77"}, {false, true}, "TITOK77"},
        {{"--password=Titok77"}, {true}, "TITOK77"},
        {{"--pass", "-Titok77"}, {false, true}, "-TITOK77"},
        {{"--p=Titok77"}, {true}, "TITOK77"},
    };
    const std::string admin = BuildProgram("qordb-admin");
    bool traced = true;
    for (const auto& c : cases) {
        const std::string name = "WATCHED" + std::to_string(&c - cases);
        std::vector<std::string> args = {"build", "--service", name, "--user", "BOSS"};
        std::vector<bool> blanked(args.size(), false);
        args.insert(args.end(), c.password.begin(), c.password.end());
        blanked.insert(blanked.end(), c.blanked.begin(), c.blanked.end());
        args.push_back(fixture);
        TempDir probe;
        const WatchedRun run = RunWatched(admin, args, StartProbeEnv(probe / "probe"));
        traced = run.traced;
        const std::string what = testing::PrintToString(args);
        EXPECT_EQ(run.result.status, 0) << what << run.result.err;
        EXPECT_EQ(service.TryLogin("BOSS", c.login, "localhost", name.c_str()), 0) << what;
        EXPECT_EQ(ReadStartProbe(probe / "probe").dumpable, 0) << what;
        if (traced) {
            EXPECT_EQ(run.atExec, CommandLineOf(admin, args)) << what;
            EXPECT_EQ(run.fromStart, std::vector<std::string>{CommandLineOf(admin, args, blanked)})
                << what;
        }
    }
    if (!traced)
        GTEST_SKIP() << kUntraced;
}

}  // namespace
}  // namespace qortest
