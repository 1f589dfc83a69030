// A service that a program of another process is logged in to is neither
// dropped nor restored: two SQL runner processes (the program
// sql_script_driver), one held logged in between the lines it reads, the
// other dropping the service, and the test process restoring it. What the
// held runner commits lands in the service, read back with plain SQLite;
// once the holder ends, however it ends (SIGKILL included), the service is
// free again. A login where no lock can be made (a read-only folder) works.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FaultSweep.h"
#include "FixtureService.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "TestSupport.h"

namespace qortest {
namespace {

namespace fs = std::filesystem;

// The runner reading its statements line by line from the test, logged in to
// a service from its start until it ends.
class HeldRunner {
  public:
    explicit HeldRunner(const std::string& service) {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
        pid_ = StartProgramOn(fds_[1], BuildProgram("sql_script_driver"),
                              {service, "ADMIN", "SECRET", "-"});
        close(fds_[1]);
    }
    ~HeldRunner() {
        End(SIGKILL);
        close(fds_[0]);
    }

    // Sends a line and waits for what the runner says next, up to `until`.
    std::string Say(const std::string& line, const std::string& until) {
        EXPECT_EQ(write(fds_[0], (line + "\n").data(), line.size() + 1),
                  static_cast<ssize_t>(line.size() + 1));
        return Await(until);
    }
    std::string Await(const std::string& until) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (out_.find(until) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds_[0], POLLIN, 0};
            char buffer[512];
            if (poll(&p, 1, 100) > 0) {
                const ssize_t n = read(fds_[0], buffer, sizeof buffer);
                if (n <= 0)
                    break;
                out_.append(buffer, static_cast<size_t>(n));
            }
        }
        return out_;
    }
    // Ends the runner: its input closed (0), or a signal. Its exit status.
    int End(int signal = 0) {
        if (pid_ <= 0)
            return -1;
        if (signal)
            kill(pid_, signal);
        else
            shutdown(fds_[0], SHUT_WR);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    int fds_[2] = {-1, -1};
    pid_t pid_ = -1;
    std::string out_;
};

class ServiceInUse : public testing::Test {
  protected:
    void SetUp() override {
        // A second service of the same fixture, TWIN, beside SQLEXEC.
        const ProgramResult built = service_.Run(
            "qordb-admin", {"build", "--service", "TWIN", QOR_FIXTURES "/sql/exec.fixture"});
        ASSERT_EQ(built.status, 0) << built.err;
        const ProgramResult keyed = service_.Run("qordb-admin", {"configure", "TWIN"});
        ASSERT_EQ(keyed.status, 0) << keyed.err;
    }

    // DROP DATABASE twin run by a runner of its own, logged in to SQLEXEC:
    // the statement's status.
    std::string DropTwin() {
        TempDir dir;
        const std::string script = dir / "drop.sql";
        WriteFile(script, "DROP DATABASE twin;");
        const ProgramResult r =
            service_.Run("sql_script_driver", {"SQLEXEC", "ADMIN", "SECRET", script});
        return r.out;
    }

    std::string TwinFile() const { return service_.Home() + "localhost.srv/twin.qdb"; }

    FixtureService service_{"SQLEXEC", {QOR_FIXTURES "/sql/exec.fixture"}};
};

TEST_F(ServiceInUse, ADropWaitsForEveryProgramLoggedInToTheService) {
    {
        HeldRunner holder("TWIN");
        ASSERT_NE(holder.Await("ready\n").find("ready\n"), std::string::npos);
        EXPECT_NE(holder.Say("INSERT INTO ITEM (ID, NAME) VALUES (91, 'held');", "1 ")
                      .find("1 INSERT:SUCCESS:0\n"),
                  std::string::npos);
        EXPECT_NE(DropTwin().find(" DATABASE:ERROR:10024"), std::string::npos);
        EXPECT_NE(holder.Say("COMMIT;", "2 ").find("2 COMMIT:SUCCESS:0\n"), std::string::npos);
        EXPECT_EQ(holder.End(), 0);
    }
    EXPECT_TRUE(fs::exists(TwinFile()));
    EXPECT_EQ(ServiceRows(service_.Home(), "localhost", "TWIN",
                          "SELECT ID FROM \"SHOP.ITEM\" WHERE NAME = 'held'"),
              Lines{"91"});
    EXPECT_FALSE(fs::exists(service_.Home() + "localhost.srv/dropped"));

    EXPECT_NE(DropTwin().find(" DATABASE:SUCCESS:0"), std::string::npos);  // nobody left
    EXPECT_FALSE(fs::exists(TwinFile()));
    EXPECT_TRUE(fs::exists(service_.Home() + "localhost.srv/dropped/twin.1.qdb"));
}

TEST_F(ServiceInUse, AHolderKilledFreesTheService) {
    QoConn& conn = service_.Connect();
    ASSERT_TRUE(conn.ArchiveDb());
    const std::vector<std::string> upgrade = {"upgrade", "SQLEXEC"};
    {
        HeldRunner holder("SQLEXEC");
        ASSERT_NE(holder.Await("ready\n").find("ready\n"), std::string::npos);
        EXPECT_EQ(ThrownCode([&] { conn.RestoreArchive(0); }), 10024);
        conn.Disconnect();
        const ProgramResult refused = service_.Run("qordb-admin", upgrade);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("sqlexec.qdb: the service is in use"), std::string::npos)
            << refused.err;
        EXPECT_EQ(holder.End(SIGKILL), 128 + SIGKILL);
    }
    const ProgramResult upgraded = service_.Run("qordb-admin", upgrade);
    EXPECT_EQ(upgraded.status, 0) << upgraded.err;  // of this format already
    ASSERT_TRUE(conn.Connect("SQLEXEC", "ADMIN", "SECRET"));
    EXPECT_EQ(ThrownCode([&] { conn.RestoreArchive(0); }), 0);

    HeldRunner holder("TWIN");
    ASSERT_NE(holder.Await("ready\n").find("ready\n"), std::string::npos);
    EXPECT_NE(DropTwin().find(" DATABASE:ERROR:10024"), std::string::npos);
    EXPECT_EQ(holder.End(SIGKILL), 128 + SIGKILL);
    EXPECT_NE(DropTwin().find(" DATABASE:SUCCESS:0"), std::string::npos);
}

// Run as a user file modes hold back: no lock file can be made in the folder,
// and SQLite no log. With no log there to join the login is refused, saying
// why and what to do, and nothing is made or changed: the file is not read
// as it lies, since whoever may write the folder (root, its owner) may write
// the service meanwhile.
TEST_F(ServiceInUse, ALoginInAReadOnlyFolderWithoutALogIsRefusedWithTheCause) {
    if (const std::string why = HeldBackUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    TempDir dir;
    const std::string script = dir / "read.sql";
    WriteFile(script, "SELECT * FROM ITEM WHERE ID = 1; INSERT INTO NOKEY VALUES (5, 'five');");
    const std::string folder = service_.Home() + "localhost.srv";
    const std::string registry = std::getenv("QOR_REGISTRY");
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
    const FileBytes before = service_.HomeFiles();
    const ProgramResult r =
        RunHeldBack(BuildProgram("sql_script_driver"), {"SQLEXEC", "ADMIN", "SECRET", script},
                    {service_.Home(), dir.Path(), fs::path(registry).parent_path().parent_path()});
    EXPECT_EQ(service_.HomeFiles(), before);
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    EXPECT_EQ(r.out.rfind("error 10057 ", 0), 0u) << r.out << r.err;
    EXPECT_NE(r.err.find(folder + "/sqlexec.qdb: no write-ahead log is there to join, and the "
                                  "folder does not let this account make it: open the service "
                                  "as an account that may write it, or while one has it open"),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace qortest
