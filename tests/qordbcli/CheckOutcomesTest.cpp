// What the check says where it could not read the service: its verdict
// (sound, DAMAGED, UNREADABLE) speaks only of what it read of the file and
// its log. A service a drop, restore or upgrade holds past the busy time, a
// file beside the service that cannot be made for want of inodes, and memory
// that runs out anywhere in the check end the report "  not checked: " and
// the cause, without a verdict; the log and index the check made go again
// however it ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ByteLock.h"
#include "ChildProcess.h"
#include "EngineFixture.h"
#include "FailingAllocation.h"
#include "PrivateMounts.h"
#include "TempDir.h"

namespace qordbtest {
namespace {

namespace fs = std::filesystem;

// What a check answered, and the logs and indexes beside the service after it.
struct Outcome {
    int32_t code = -1;
    std::string report;
    std::vector<std::string> left;
    std::string skipped;  // why the check could not be set up here
};

std::vector<std::string> LogsAndIndexes(const std::string& dir) {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        if (name.ends_with("-wal") || name.ends_with("-shm")) {
            left.push_back(name);
        }
    }
    return left;
}

Outcome Check(const std::string& dir) {
    Outcome seen;
    char* report = nullptr;
    seen.code = qordb_admin_check_service(kServer, kService, &report);
    seen.report = report ? report : "";
    qordbcli_FreePtr_4(report);
    seen.left = LogsAndIndexes(dir);
    return seen;
}

// The end of a report, from its last line on.
std::string LastLine(const std::string& report) {
    const size_t from = report.rfind('\n', report.size() >= 2 ? report.size() - 2 : 0);
    return from == std::string::npos ? report : report.substr(from + 1);
}

bool HasVerdict(const std::string& report) {
    for (const char* verdict : {"\nsound\n", "\nDAMAGED\n", "\nUNREADABLE\n"}) {
        if (report.find(verdict) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class CheckOutcomes : public ThreeItems {
  protected:
    std::string Dir() const { return service_.Home() + "srv.srv"; }

    // The descriptors of this process open on files of the service's folder
    // (a connection the check never closed keeps its own).
    std::vector<std::string> OpenInFolder() const {
        std::vector<std::string> open;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const std::string target = fs::read_symlink(entry.path(), ec);
            if (!ec && target.starts_with(Dir())) {
                open.push_back(target);
            }
        }
        return open;
    }

    // The check on a server folder that is a file system of 16 inodes, the
    // service file on it and, with `lockFileLeft`, a lock file as a program
    // killed while it had the service open leaves it; every inode but
    // `freeInodes` taken. It runs in a process of its own with a mount
    // namespace of its own, so the file system goes with the process,
    // however it ends; the service's own folder is left as it was.
    Outcome OnAFullFileSystem(int freeInodes, bool lockFileLeft) {
        if (geteuid() != 0) {
            return Outcome{-1, "", {}, "only root mounts a file system"};
        }
        qortest::TempDir scratch;
        const std::string bytes = qortest::ReadFile(service_.File());
        const std::string dir = Dir();
        // The child says "skip <why>", or the check's code, its report on one
        // line ('|' for each line's end) and what it left beside the file.
        Process child([&](Process& self) {
            std::string why = PrivateMounts();
            why = why.empty() ? MountExt4(scratch.Path(), dir, 16) : why;
            if (!why.empty()) {
                return self.Say("skip " + why);
            }
            qortest::WriteFile(dir + "/shop.qdb", bytes);
            if (lockFileLeft) {
                qortest::WriteFile(dir + "/shop.qdb-lock", "");
            }
            std::vector<std::string> taken;
            for (int fd = 0; fd >= 0 || errno != ENOSPC;) {
                taken.push_back(dir + "/taken." + std::to_string(taken.size()));
                fd = open(taken.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd >= 0) {
                    close(fd);
                } else if (errno != ENOSPC) {
                    return self.Say(std::string("skip no inode to take: ") + std::strerror(errno));
                }
            }
            taken.pop_back();  // not made
            for (int i = 0; i < freeInodes; ++i, taken.pop_back()) {
                unlink(taken.back().c_str());
            }
            const Outcome seen = Check(dir);
            std::string report = seen.report, left;
            std::replace(report.begin(), report.end(), '\n', '|');
            for (const std::string& name : seen.left) {
                left += name + " ";
            }
            self.Say(std::to_string(seen.code));
            self.Say(report);
            self.Say(left);
        });
        Outcome seen;
        const std::string first = child.Listen();
        if (first.starts_with("skip ")) {
            seen.skipped = first.substr(5);
            return seen;
        }
        seen.code = std::stoi(first);
        seen.report = child.Listen();
        std::replace(seen.report.begin(), seen.report.end(), '|', '\n');
        std::istringstream left(child.Listen());
        for (std::string name; left >> name;) {
            seen.left.push_back(name);
        }
        return seen;
    }
};

// Each cause that keeps the check from reading the service, in turn.
TEST_F(CheckOutcomes, ACheckThatCouldNotReadTheServiceSaysSoWithoutAVerdict) {
    const std::string file = service_.File();
    struct Case {
        const char* what;
        std::function<Outcome()> run;
        int32_t code;
        std::string cause;
    } cases[] = {
        {"a drop, restore or upgrade holding the service past the busy time",
         [&] {
             ByteLock drop(file + "-lock", F_WRLCK, 0);
             EXPECT_TRUE(drop.Held());
             return Check(Dir());
         },
         10054, file + ": the service stayed held by a drop, restore or upgrade for 2 s"},
        {"no free inode for the lock file", [&] { return OnAFullFileSystem(0, false); }, 10057,
         file + "-lock: cannot be locked: No space left on device"},
        {"no free inode for the log", [&] { return OnAFullFileSystem(0, true); }, 10057,
         file + ": its write-ahead log " + file + "-wal cannot be made: No space left on device"},
        {"one free inode, taken by the log: none for its index",
         [&] { return OnAFullFileSystem(1, true); }, 10057,
         file + ": its index file " + file + "-shm cannot be made: No space left on device"},
    };
    std::string skipped;
    for (const Case& c : cases) {
        const Outcome seen = c.run();
        if (!seen.skipped.empty()) {
            skipped += std::string(c.what) + ": " + seen.skipped + "\n";
            continue;
        }
        EXPECT_EQ(seen.code, c.code) << c.what << "\n" << seen.report;
        EXPECT_EQ(LastLine(seen.report), "  not checked: " + c.cause + "\n") << c.what;
        EXPECT_FALSE(HasVerdict(seen.report)) << c.what << "\n" << seen.report;
        EXPECT_EQ(seen.left, std::vector<std::string>{}) << c.what;
    }
    EXPECT_EQ(Check(Dir()).code, 0);
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
}

// Memory that runs out at any allocation of the check, from its start to its
// report: the check ends without a verdict (or, where the failure was met
// and got over, with the verdict of what it read), and the log and index it
// made go again, and nothing of the service stays open. Every allocation in
// turn fails once.
TEST_F(CheckOutcomes, ACheckThatMemoryRunsOutForAnywhereGivesNoVerdictAndLeavesNothing) {
    const qortest::FileBytes before = service_.HomeFiles();
    int64_t failures = 0;
    for (int64_t allocation = 0;; ++allocation) {
        char* report = nullptr;
        int32_t code = -1;
        bool met = false;
        {
            qortest::FailingAllocation failing(allocation);
            code = qordb_admin_check_service(kServer, kService, &report);
            met = failing.Failed();
        }
        const std::string text = report ? report : "";
        qordbcli_FreePtr_4(report);
        EXPECT_EQ(service_.HomeFiles(), before) << "allocation " << allocation;
        EXPECT_EQ(OpenInFolder(), std::vector<std::string>{}) << "allocation " << allocation;
        if (!met) {
            EXPECT_EQ(code, 0) << text;
            EXPECT_EQ(LastLine(text), "sound\n");
            break;
        }
        if (code == 0) {
            EXPECT_EQ(LastLine(text), "sound\n") << "allocation " << allocation;
            continue;
        }
        ++failures;
        EXPECT_EQ(code, 10016) << "allocation " << allocation << "\n" << text;
        EXPECT_EQ(LastLine(text), "  not checked: not enough memory (10016)\n")
            << "allocation " << allocation << "\n"
            << text;
        EXPECT_FALSE(HasVerdict(text)) << "allocation " << allocation << "\n" << text;
    }
    EXPECT_GT(failures, 100);
}

}  // namespace
}  // namespace qordbtest
