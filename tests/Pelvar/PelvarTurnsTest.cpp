// Programs that begin while Pelvar commits article after article on the same
// service get their turn at its write lock: Kordan started a moment after
// Pelvar, and two Pelvar runs started together, each end well, run after
// run. The service holds Kordan's databases beside Pelvar's and enough
// articles to repair that Pelvar commits for longer than the library's busy
// time (2 s), while each of its transactions, and Kordan's, is short. The
// programs run as built without the sanitizers, at a user's pace.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "AppRightFiles.h"
#include "FaultSweep.h"
#include "FixtureService.h"
#include "PelvarService.h"
#include "ProgramRun.h"
#include "TempDir.h"

namespace qortest {
namespace {

using Args = std::vector<std::string>;

constexpr int kArticles = 16000;
constexpr int kRuns = 20;
const Args kLogin = {"-seDARNOK", "-usrADMIN", "-pswTITOK", "-appDARNOK7"};

// A data set of kArticles articles, each to be repaired in a transaction of
// its own: a log of three rows and three prices of two log rows each, every
// log's newest stamp its owner's LastMDT. In a folder kept for the test
// program's life.
const std::string& ManyArticles() {
    static TempDir dir;
    static const std::string folder = [] {
        std::string articles, stores;
        for (int s = 1; s <= 2; ++s)
            stores +=
                "row raktar Rak_Id=" + std::to_string(s) + " Rak_Nev=R" + std::to_string(s) + "\n";
        int logId = 0;
        const auto stamp = [](int month) {
            return "2020" + std::string(month < 10 ? "0" : "") + std::to_string(month) + "01120000";
        };
        for (int a = 1; a <= kArticles; ++a) {
            const std::string id = " ct_id=" + std::to_string(a);
            articles += "row cikktorzs" + id + " ct_nev1=C" + std::to_string(a) +
                        " Create=" + stamp(1) + " LastMDT=" + stamp(4) + "\n";
            for (int month : {4, 2, 3})
                articles += "row cikklog Ctl_Id=" + std::to_string(++logId) + id +
                            " Create=" + stamp(month) + "\n";
            for (int store = 0; store <= 2; ++store) {
                const std::string at = " rak_id=" + std::to_string(store);
                articles += "row cikkar" + id + " Rak_Id=" + std::to_string(store) +
                            " Create=" + stamp(6) + " LastMDT=" + stamp(8) + "\n";
                for (int month : {8, 7})
                    articles += "row cikklogar ctla_id=" + std::to_string(++logId) + id + at +
                                " Create=" + stamp(month) + "\n";
            }
        }
        WriteFile(dir / "ciktorzs.rows", articles);
        WriteFile(dir / "store.rows", stores);
        return dir.Path();
    }();
    return folder;
}

std::vector<std::string> Files() {
    const std::string pelvar = QOR_FIXTURES "/pelvar/", kordan = QOR_FIXTURES "/kordan/";
    std::vector<std::string> files = AppRightFiles();
    for (const std::string& file :
         {pelvar + "ciktorzs.fixture", ManyArticles() + "ciktorzs.rows", pelvar + "store.fixture",
          ManyArticles() + "store.rows", kordan + "car.fixture", kordan + "alap.fixture",
          kordan + "old.rows"})
        files.push_back(file);
    return files;
}

class PelvarTurns : public testing::Test {
  protected:
    void SetUp() override { master_ = ReadFile(service_.File()); }

    // Starts a program against the service, its output into a file of its own.
    pid_t Start(const std::string& program, const std::string& output) {
        const int fd =
            open((dir_ / output).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t pid = StartProgramOn(fd, UnsanitizedProgram(program), kLogin);
        close(fd);
        return pid;
    }
    // A program's exit status, and its output's last lines when it failed.
    std::string Ended(pid_t pid, const std::string& output) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return "0";
        const std::string out = ReadFile(dir_ / output);
        return std::to_string(status) + ": " + out.substr(out.size() > 600 ? out.size() - 600 : 0);
    }

    // Runs `second` 0.1 s after Pelvar (or together with it) on the service
    // as built, kRuns times: the runs where either failed.
    std::vector<std::string> Pairs(const std::string& second, bool together) {
        std::vector<std::string> failed;
        for (int run = 1; run <= kRuns; ++run) {
            WriteFile(service_.File(), master_);
            const pid_t first = Start("Pelvar", "first");
            if (!together)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const pid_t other = Start(second, "second");
            for (const std::string& end : {Ended(first, "first"), Ended(other, "second")})
                if (end != "0")
                    failed.push_back("run " + std::to_string(run) + ": " + end);
        }
        return failed;
    }

    FixtureService service_{kAppRightService, Files()};
    TempDir dir_;
    std::string master_;
};

TEST_F(PelvarTurns, KordanStartedAfterPelvarGetsItsTurn) {
    EXPECT_EQ(Pairs("Kordan", false), std::vector<std::string>{});
}

TEST_F(PelvarTurns, TwoPelvarRunsStartedTogetherBothEnd) {
    EXPECT_EQ(Pairs("Pelvar", true), std::vector<std::string>{});
}

}  // namespace
}  // namespace qortest
