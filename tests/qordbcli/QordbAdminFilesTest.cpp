// qordb-admin check and upgrade on files their user may not change or read,
// and on an output that cannot be written. The runs that need file modes to
// hold go as a user the modes hold back: the test's own, or for root (whom
// modes do not stop) the user nobody through setpriv, the home its own
// meanwhile.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "ProgramRun.h"
#include "TempDir.h"

namespace qordbtest {
namespace {

namespace fs = std::filesystem;

class AdminOnFiles : public Engine {
  protected:
    std::string ServerDir() const { return service_.Home() + "srv.srv"; }

    // qordb-admin on the service's home, as a user file modes hold back.
    qortest::ProgramResult Admin(const std::vector<std::string>& args) {
        std::vector<std::string> line = {"--home", service_.Home()};
        line.insert(line.end(), args.begin(), args.end());
        return qortest::RunHeldBack(qortest::BuildProgram("qordb-admin"), line, {service_.Home()});
    }

    // A log (and its index) beside the service file, as a program that ended
    // without closing the service leaves them: copies taken while a
    // connection is open on a change.
    void LeaveALog(bool withIndex) {
        const int32_t conn = service_.Login();
        ASSERT_EQ(qordb_admin_set_param(kServer, kService, "debuglog", withIndex ? "7" : "8"), 0);
        const std::string file = service_.File();
        const std::string bytes = qortest::ReadFile(file), log = qortest::ReadFile(file + "-wal"),
                          index = qortest::ReadFile(file + "-shm");
        ASSERT_GT(log.size(), 32u);
        ASSERT_EQ(qordbcli_FreeDbHandler_4(conn), 0);
        qortest::WriteFile(file, bytes);
        qortest::WriteFile(file + "-wal", log);
        fs::remove(file + "-shm");
        if (withIndex) {
            qortest::WriteFile(file + "-shm", index);
        }
    }

    // The service file and its log, byte for byte, and the names of the files
    // of the home (SQLite rebuilds the index of a log it reads).
    std::vector<std::string> Untouched() const {
        std::vector<std::string> seen = {qortest::ReadFile(service_.File()),
                                         qortest::ReadFile(service_.File() + "-wal")};
        for (const auto& [name, bytes] : service_.HomeFiles()) {
            seen.push_back(name);
        }
        return seen;
    }
};

// In a folder it may not write, the check reads a log with its index; a log
// without its index cannot be read there, which it says; with no log, where
// the file is not read as it lies (whoever may write the folder may write
// the service meanwhile), it says that it did not check the service and why.
TEST_F(AdminOnFiles, ACheckReadsAServiceInAReadOnlyFolder) {
    if (const std::string why = qortest::HeldBackUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    struct Case {
        const char* what;
        int log;  // 0 none, 1 with its index, 2 without
        int status;
        std::string ends;
    } cases[] = {
        {"no log", 0, 1,
         "\n  not checked: " + service_.File() +
             ": no write-ahead log is there to join, and the folder does not let this account "
             "make it: open the service as an account that may write it, or while one has it "
             "open\n"},
        {"a log and its index", 1, 0, "\nsound\n"},
        {"a log without its index", 2, 1,
         "cannot be read without its index file " + service_.File() +
             "-shm, which the folder does not let be made\nUNREADABLE\n"},
    };
    for (const Case& c : cases) {
        if (c.log) {
            LeaveALog(c.log == 1);
        }
        ASSERT_EQ(chmod(ServerDir().c_str(), 0500), 0);
        const std::vector<std::string> before = Untouched();
        const qortest::ProgramResult r = Admin({"check", "--server", kServer, kService});
        EXPECT_EQ(Untouched(), before) << c.what;
        ASSERT_EQ(chmod(ServerDir().c_str(), 0700), 0);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
        ASSERT_GE(r.out.size(), c.ends.size()) << c.what;
        EXPECT_EQ(r.out.substr(r.out.size() - c.ends.size()), c.ends) << c.what << "\n" << r.out;
    }
}

// A log whose index the check may not write, nobody else connected: SQLite
// reads the log into private memory, and the look at it refuses it there too
// when it is damaged before its last commit.
TEST_F(AdminOnFiles, ACheckRefusesADamagedLogWhoseIndexItMayNotWrite) {
    if (const std::string why = qortest::HeldBackUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string file = service_.File();
    const int32_t conn = service_.Login();
    for (const char* level : {"7", "8"}) {  // two commits in the log
        ASSERT_EQ(qordb_admin_set_param(kServer, kService, "debuglog", level), 0);
    }
    const std::string bytes = qortest::ReadFile(file), index = qortest::ReadFile(file + "-shm");
    std::string log = qortest::ReadFile(file + "-wal");
    ASSERT_EQ(qordbcli_FreeDbHandler_4(conn), 0);
    log[32 + 24 + 100] ^= 0x10;  // a page of the first transaction
    qortest::WriteFile(file, bytes);
    qortest::WriteFile(file + "-wal", log);
    qortest::WriteFile(file + "-shm", index);
    ASSERT_EQ(chmod((file + "-shm").c_str(), 0400), 0);
    const std::vector<std::string> before = Untouched();
    const qortest::ProgramResult r = Admin({"check", "--server", kServer, kService});
    EXPECT_EQ(Untouched(), before);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(": frame 1 fails its checksum, and committed work follows it"),
              std::string::npos)
        << r.out;
}

TEST_F(AdminOnFiles, ACheckSaysAFileItCannotReadIsUnreadable) {
    if (const std::string why = qortest::HeldBackUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_EQ(chmod(service_.File().c_str(), 0), 0);
    const qortest::ProgramResult r = Admin({"check", "--server", kServer, kService});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("  unreadable: the file cannot be read: Permission denied\nUNREADABLE\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("DAMAGED"), std::string::npos) << r.out;
}

TEST_F(AdminOnFiles, AReportThatCannotBeWrittenFailsTheRun) {
    const std::string admin = qortest::BuildProgram("qordb-admin");
    const qortest::ProgramResult r =
        qortest::RunProgram("/bin/sh", {"-c",
                                        "exec \"$0\" --home \"$1\" check --server srv SHOP "
                                        ">/dev/full",
                                        admin, service_.Home()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("qordb-admin: the report cannot be written: No space left on device"),
              std::string::npos)
        << r.err;
}

// A standard stream closed as the check starts (the service held open by the
// test, so its lock file stays): with standard output closed the report
// cannot be written (1, one line on standard error); with standard error
// closed the check ends as with it open, the report on standard output. No
// file the check opens takes the stream's place.
TEST_F(AdminOnFiles, ACheckWithAStandardStreamClosedWritesIntoNoFile) {
    service_.Login();
    const std::string admin = qortest::BuildProgram("qordb-admin");
    const std::vector<std::string> check = {"--home",   service_.Home(), "check",
                                            "--server", kServer,         kService};
    qortest::OutputSink closed;
    closed.closed = true;
    qortest::ProgramResult r = qortest::RunProgramInto(closed, admin, check);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qordb-admin: the report cannot be written: Bad file descriptor\n");
    EXPECT_EQ(service_.FilesHoldingOutput({"service SHOP", "sound", "qordb-admin:"}),
              qortest::Lines{});

    // A read of the file that fails: the report says so, and standard error.
    const qortest::ProgramResult open = service_.RunWithFailingRead("qordb-admin", check, 1, false);
    EXPECT_EQ(open.status, 1);
    EXPECT_NE(open.err, "");
    r = service_.RunWithFailingRead("qordb-admin", check, 1, true);
    EXPECT_EQ(r.status, open.status);
    EXPECT_EQ(r.out, open.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(service_.FilesHoldingOutput({"service SHOP", "qordb-admin:", "qordbcli:"}),
              qortest::Lines{});
}

// A check that memory runs out for (the log's index finds no room in the
// address space) gives no verdict: its report ends in what it could not do,
// standard error says that the service could not be checked for want of
// memory, and the status is 1.
TEST_F(AdminOnFiles, ACheckShortOfMemoryGivesNoVerdict) {
    qortest::TempDir dir;
    std::vector<std::string> env = qortest::StartProbeEnv(dir / "probe");
    env.push_back("QOR_PROBE_NO_SHARED_MAPS=1");
    const qortest::ProgramResult r = qortest::RunProgram(
        qortest::BuildProgram("qordb-admin"),
        {"--home", service_.Home(), "check", "--server", kServer, kService}, "", env);
    EXPECT_EQ(r.status, 1);
    const std::string end = "\n  not checked: not enough memory (10016)\n";
    ASSERT_GE(r.out.size(), end.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << r.out;
    for (const char* verdict : {"sound", "DAMAGED", "UNREADABLE"})
        EXPECT_EQ(r.out.find(verdict), std::string::npos) << r.out;
    EXPECT_EQ(r.err,
              "qordb-admin: check SHOP: the service could not be checked for want of memory "
              "(code 10016)\n");
}

// A read-only file or folder is said to be so, and the upgrade leaves nothing
// behind (no lock, no log, no new file).
TEST_F(AdminOnFiles, AnUpgradeOfAReadOnlyServiceSaysSo) {
    if (const std::string why = qortest::HeldBackUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    qortest::WritePreviousFormat(service_.File());
    struct Case {
        std::string path;
        mode_t mode, back;
    } cases[] = {{service_.File(), 0400, 0600}, {ServerDir(), 0500, 0700}};
    for (const Case& c : cases) {
        ASSERT_EQ(chmod(c.path.c_str(), c.mode), 0);
        const qortest::FileBytes before = service_.HomeFiles();
        const qortest::ProgramResult r = Admin({"upgrade", "--server", kServer, kService});
        EXPECT_EQ(service_.HomeFiles(), before) << c.path;
        ASSERT_EQ(chmod(c.path.c_str(), c.back), 0);
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_NE(r.err.find("qordbcli: " + service_.File() + ": is read-only (" + c.path +
                             ": Permission denied)"),
                  std::string::npos)
            << r.err;
    }
    const qortest::ProgramResult r = Admin({"upgrade", "--server", kServer, kService});
    EXPECT_EQ(r.status, 0) << r.err;
}

// The rename that puts the converted file in place is made lasting: the
// folder is synced after it.
TEST_F(AdminOnFiles, TheUpgradeSyncsTheFolderAfterItsRename) {
    if (!fs::exists("/usr/bin/strace")) {
        GTEST_SKIP() << "no strace to watch the calls with";
    }
    qortest::WritePreviousFormat(service_.File());
    qortest::TempDir dir;
    const std::string trace = dir / "calls";
    const qortest::ProgramResult r = qortest::RunProgram(
        "/usr/bin/strace",
        {"-f", "-qq", "-e", "trace=rename,renameat,renameat2,openat,fsync", "-o", trace,
         qortest::BuildProgram("qordb-admin"), "--home", service_.Home(), "upgrade", "--server",
         kServer, kService},
        "", {"ASAN_OPTIONS=detect_leaks=0"});  // the leak check cannot run traced
    ASSERT_EQ(r.status, 0) << r.err;
    // After the rename: the folder opened, then that descriptor synced.
    std::ifstream in(trace);
    bool renamed = false;
    std::string folderFd, line;
    bool synced = false;
    while (std::getline(in, line)) {
        if (line.find("rename") != std::string::npos &&
            line.find(service_.File() + ".new") != std::string::npos) {
            renamed = true;
        } else if (renamed && line.find("openat(") != std::string::npos &&
                   line.find("\"" + ServerDir() + "\"") != std::string::npos &&
                   line.find("O_DIRECTORY") != std::string::npos) {
            folderFd = line.substr(line.rfind("= ") + 2);
        } else if (!folderFd.empty() && line.find("fsync(" + folderFd + ")") != std::string::npos) {
            synced = true;
        }
    }
    EXPECT_TRUE(renamed) << qortest::ReadFile(trace);
    EXPECT_TRUE(synced) << qortest::ReadFile(trace);
}

}  // namespace
}  // namespace qordbtest
