// A process keeps SQLite's locks on its service file whatever else the
// engine does with the file meanwhile. Closing any descriptor of a file drops
// every POSIX lock the process holds on it, and SQLite never takes again a
// lock it believes it holds: a process whose read lock went would let another
// process that logs out believe it is the last, checkpoint and remove the log
// under it. Another process therefore looks, after each way the engine reads
// the file beside a session, for the session's read lock where a process
// closing the service looks for it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "EngineFixture.h"

namespace qordbtest {
namespace {

// SQLite's shared range of a database file: readers hold read locks there.
constexpr off_t kSharedFirst = 0x40000000 + 2;
constexpr off_t kSharedSize = 510;

// Whether another process, looking for a write lock on the shared range of
// `file`, meets a read lock of this one.
bool SharedRangeHeld(const std::string& file) {
    const pid_t self = ::getpid();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls here: nothing of the parent's SQLite is used.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock l {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        l.l_start = kSharedFirst;
        l.l_len = kSharedSize;
        const bool met =
            fd >= 0 && ::fcntl(fd, F_GETLK, &l) == 0 && l.l_type == F_RDLCK && l.l_pid == self;
        ::_exit(met ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Each way the engine reads a service file beside a session of the same
// process: the session's read lock stays, and the session goes on writing.
TEST_F(ThreeItems, EveryReadOfTheFileBesideASessionKeepsItsLock) {
    const std::string file = service_.File();
    const int32_t items = image_.TableId("ITEMS");
    int32_t id = 10;
    struct Case {
        const char* what;
        std::function<void(int32_t conn)> act;
    } cases[] = {
        {"a second login",
         [&](int32_t) {
             int32_t second = 0;
             EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", kServer, kService, &second), 0);
             EXPECT_EQ(qordbcli_FreeDbHandler_4(second), 0);
         }},
        {"an archive", [](int32_t conn) { EXPECT_EQ(qordbcli_ArchiveDb_4(conn), 0); }},
        {"the listing of the server's services",
         [](int32_t conn) {
             char* names = nullptr;
             int32_t bytes = 0, count = 0;
             EXPECT_EQ(qordbcli_GetServiceNames_16(conn, &names, &bytes, &count), 0);
             EXPECT_EQ(count, 1);
             qordbcli_FreePtr_4(names);
         }},
        {"an admin call",
         [](int32_t) { EXPECT_EQ(qordb_admin_run_sql(kServer, kService, "SELECT 1"), 0); }},
        {"a maintenance export",
         [](int32_t conn) {
             void* block = nullptr;
             int32_t len = 0;
             EXPECT_EQ(qordbcli_GetAllBinaryDescriptor_16(conn, kService, &block, &len), 0);
             qordbcli_FreePtr_4(block);
         }},
        {"a drop attempt",
         [](int32_t conn) { EXPECT_EQ(qordbcli_DropDatabase_8(conn, kService), 10024); }},
        {"a check",
         [](int32_t) {
             char* report = nullptr;
             EXPECT_EQ(qordb_admin_check_service(kServer, kService, &report), 0) << report;
             qordbcli_FreePtr_4(report);
         }},
    };
    for (const Case& c : cases) {
        int32_t conn = 0;
        ASSERT_EQ(service_.TryLogin("ADMIN", "SECRET", kServer, kService, &conn), 0);
        Open(conn, dbId_, "STORE");
        Rec r = Item(++id);
        ASSERT_EQ(qordbcli_NewRec_20(conn, dbId_, items, r.Len(), r.Ptr()), 0);
        ASSERT_TRUE(SharedRangeHeld(file)) << "before " << c.what;
        c.act(conn);
        EXPECT_TRUE(SharedRangeHeld(file)) << "after " << c.what;
        r = Item(++id);
        EXPECT_EQ(qordbcli_NewRec_20(conn, dbId_, items, r.Len(), r.Ptr()), 0) << c.what;
        EXPECT_EQ(qordbcli_FreeDbHandler_4(conn), 0);
    }
}

}  // namespace
}  // namespace qordbtest
