// The files kept beside a service file, its log, the log's index and its
// lock file, when several OS accounts use the service: every account that
// may write the service may write them, whoever made them and with whatever
// umask; an account that may only read the service makes none; a log or an
// index that cannot be opened is named with the system's reason (10057),
// never taken for damage. The accounts are numeric ids the test switches to
// (it needs root).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "EngineFixture.h"
#include "OtherAccount.h"
#include "TempDir.h"

namespace qordbtest {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOwner = 61001, kMember = 61002, kReader = 61003;
constexpr gid_t kGroup = 61100;
constexpr const char* kBeside[] = {"-wal", "-shm", "-lock"};

// An account of its own group; the owner and the member also belong to the
// group the service is shared through.
AccountIds Account(uid_t uid, mode_t umask) {
    AccountIds ids;
    ids.uid = uid;
    ids.gid = uid;
    if (uid != kReader) {
        ids.groups = {kGroup};
    }
    ids.umask = umask;
    return ids;
}

class FilesBeside : public Engine {
  protected:
    void SetUp() override {
        if (!OtherAccount::Possible()) {
            GTEST_SKIP() << "only root may run code as another account";
        }
        ASSERT_EQ(chmod(service_.Home().c_str(), 0755), 0);
    }

    std::string Dir() const { return service_.Home() + "srv.srv"; }

    // The service file and its folder with an owner, a group and modes.
    void Share(uid_t owner, gid_t group, mode_t file, mode_t folder) {
        ASSERT_EQ(chown(Dir().c_str(), owner, group), 0);
        ASSERT_EQ(chmod(Dir().c_str(), folder), 0);
        ASSERT_EQ(chown(service_.File().c_str(), owner, group), 0);
        ASSERT_EQ(chmod(service_.File().c_str(), file), 0);
    }

    void RemoveBeside() {
        for (const char* suffix : kBeside) {
            unlink((service_.File() + suffix).c_str());
        }
    }

    // A login as ADMIN: its result; the handle in *connOut.
    int32_t LogIn(int32_t* connOut) const {
        const LoginBlock block = service_.Block("ADMIN", "SECRET");
        qordbcli_CreateDbHandler_4(connOut);
        return qordbcli_InitUserEx_8(*connOut, &block);
    }

    // `rounds` logins, each writing a server parameter (or only reading it):
    // "<refused> <first code>" for the rounds refused.
    std::string Rounds(int rounds, bool write) const {
        int refused = 0;
        int32_t first = 0;
        for (int i = 0; i < rounds; ++i) {
            int32_t conn = 0;
            int32_t rc = LogIn(&conn);
            char* value = nullptr;
            if (rc == 0) {
                rc = write ? qordbcli_SetServerParam_12(conn, "debuglog",
                                                        std::to_string(i % 10).c_str())
                           : qordbcli_GetServerParam_12(conn, "debuglog", &value);
            }
            qordbcli_FreePtr_4(value);
            qordbcli_FreeDbHandler_4(conn);
            if (rc != 0) {
                first = refused++ == 0 ? rc : first;
            }
        }
        return std::to_string(refused) + " " + std::to_string(first);
    }

    // The files beside the service that are not as every member may write
    // them: "<file> <owner> <group> <mode>".
    void LookBeside(std::set<std::string>& wrong) const {
        for (const char* suffix : kBeside) {
            struct stat st {};
            if (lstat((service_.File() + suffix).c_str(), &st) == 0 &&
                (st.st_gid != kGroup || (st.st_mode & 0777) != 0664 || st.st_uid == kReader)) {
                wrong.insert(std::string(suffix) + " " + std::to_string(st.st_uid) + " " +
                             std::to_string(st.st_gid) + " " + std::to_string(st.st_mode & 0777));
            }
        }
    }
};

// A service shared through a group both writing accounts belong to, each
// account's own group another, the file 0664 (its folder writable by all, so
// the reader could make files there too): with umask 022 or 077, while both
// write and a third account that may only read reads, no write or login of
// a writer is refused, every file beside the service has the service's group
// and bits from the moment it is there, the reader makes none, and the owner
// still writes afterwards. The reader is refused only at a login that found
// no log to join (no writer in), each refusal saying so.
TEST_F(FilesBeside, AServiceSharedThroughItsGroupStaysWritableForEveryMember) {
    constexpr int kRounds = 40;
    Share(kOwner, kGroup, 0664, 0777);
    for (mode_t umask : {mode_t{022}, mode_t{077}}) {
        RemoveBeside();
        auto rounds = [&](bool write) {
            return [this, write](OtherAccount& self) {
                self.Await();
                self.Tell(Rounds(kRounds, write));
            };
        };
        OtherAccount owner(rounds(true), Account(kOwner, umask));
        OtherAccount member(rounds(true), Account(kMember, umask));
        OtherAccount reader(rounds(false), Account(kReader, umask));
        for (OtherAccount* account : {&owner, &member, &reader}) {
            account->Go();
        }
        std::set<std::string> wrong;
        while (!owner.Said() || !member.Said() || !reader.Said()) {
            LookBeside(wrong);
        }
        EXPECT_EQ(owner.Hear(), "0 0") << umask;
        EXPECT_EQ(member.Hear(), "0 0") << umask;
        std::istringstream read(reader.Hear());
        int refused = -1;
        int32_t first = -1;
        read >> refused >> first;
        EXPECT_EQ(first, refused ? 10057 : 0) << umask;
        EXPECT_EQ(owner.Join(), "") << umask;
        EXPECT_EQ(member.Join(), "") << umask;
        std::istringstream said(reader.Join());
        int lines = 0;
        for (std::string line; std::getline(said, line); ++lines) {
            EXPECT_EQ(line, "qordbcli: " + service_.File() +
                                ": no write-ahead log is there to join, and this account may "
                                "not make it (it may not write the service file): open the "
                                "service as an account that may write it, or while one has it "
                                "open")
                << umask;
        }
        EXPECT_EQ(lines, refused) << umask;
        std::printf("umask %03o: the reader was refused for want of a log %d times in %d\n", umask,
                    refused, kRounds);
        std::fflush(stdout);  // before the next child is forked
        LookBeside(wrong);
        EXPECT_EQ(wrong, std::set<std::string>{}) << umask;
        OtherAccount after(rounds(true), Account(kOwner, umask));
        after.Go();
        EXPECT_EQ(after.Hear(), "0 0") << umask;
        EXPECT_EQ(after.Join(), "") << umask;
    }
}

// Files another account left beside the service that this one cannot open
// or write: the login or the write is refused with 10057, naming that file
// and the system's reason; never 10070.
TEST_F(FilesBeside, ALogOrIndexThatCannotBeUsedIsNamed) {
    Share(0, 0, 0666, 0777);
    const std::string file = service_.File();
    struct Case {
        const char* suffix;
        mode_t mode;
        const char* codes;  // "<login> <write>"
        std::string said;
    } cases[] = {
        {"-wal", 0600, "10057 0",
         file + ": its write-ahead log " + file + "-wal cannot be opened: Permission denied"},
        {"-shm", 0600, "10057 0",
         file + ": its index file " + file + "-shm cannot be opened: Permission denied"},
        {"-wal", 0644, "0 10057",
         file + ": its write-ahead log " + file + "-wal cannot be written: Permission denied"},
        {"-shm", 0644, "0 10057",
         file + ": its index file " + file + "-shm cannot be written: Permission denied"},
    };
    for (const Case& c : cases) {
        RemoveBeside();
        qortest::WriteFile(file + c.suffix, "");
        ASSERT_EQ(chmod((file + c.suffix).c_str(), c.mode), 0);
        OtherAccount other([&](OtherAccount& self) {
            int32_t conn = 0;
            const int32_t login = LogIn(&conn);
            const int32_t write =
                login == 0 ? qordbcli_SetServerParam_12(conn, "debuglog", "4") : 0;
            self.Tell(std::to_string(login) + " " + std::to_string(write));
            qordbcli_FreeDbHandler_4(conn);
        });
        EXPECT_EQ(other.Hear(), c.codes) << c.suffix << " " << c.mode;
        const std::string err = other.Join();
        EXPECT_NE(err.find(c.said), std::string::npos) << c.suffix << " " << c.mode << "\n" << err;
    }
}

}  // namespace
}  // namespace qordbtest
