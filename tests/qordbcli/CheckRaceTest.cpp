// qordb-admin check removes the log and index SQLite made beside the service
// file while it read it; a login that begins just then must not open them
// and go on using what is removed. The test runs a login at that very moment:
// this program's unlink runs a step the test gives before it removes a "-wal"
// (a program's own unlink comes before the C library's for the calls of the
// libraries it loads, SQLite's and the engine's).
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string_view>

#include "EngineFixture.h"

namespace {

std::function<void()>& AtLogRemoval() {
    static std::function<void()> step;
    return step;
}

}  // namespace

extern "C" int unlink(const char* path) {
    const std::string_view name(path);
    if (AtLogRemoval() && name.size() > 4 && name.substr(name.size() - 4) == "-wal") {
        const std::function<void()> step = std::move(AtLogRemoval());
        AtLogRemoval() = nullptr;
        step();
    }
    return unlinkat(AT_FDCWD, path, 0);
}

namespace qordbtest {
namespace {

// The check removes what it made only under the service's write lock: a login
// meanwhile waits for it (here, in the check's own thread, past the busy
// time), and the service stays sound for every session after it.
TEST_F(ThreeItems, ALoginWhileTheCheckRemovesItsLogWaitsForTheCheck) {
    int32_t during = 0;
    int32_t rc = -1;
    AtLogRemoval() = [&] { rc = service_.TryLogin("ADMIN", "SECRET", nullptr, nullptr, &during); };
    char* report = nullptr;
    EXPECT_EQ(qordb_admin_check_service(kServer, kService, &report), 0);
    qordbcli_FreePtr_4(report);
    ASSERT_FALSE(AtLogRemoval()) << "the check removed no log";
    EXPECT_EQ(rc, 10054);
    const int32_t after = service_.Login();
    const int32_t items = image_.TableId("ITEMS");
    for (auto [conn, id] : {std::pair{during, 4}, std::pair{after, 5}}) {
        if (conn == after || rc == 0) {
            Open(conn, dbId_, "STORE");
            Rec r = Item(id);
            EXPECT_EQ(qordbcli_NewRec_20(conn, dbId_, items, r.Len(), r.Ptr()), 0) << id;
        }
    }
    for (int32_t conn : {during, after}) {
        qordbcli_FreeDbHandler_4(conn);
    }
    const qortest::Lines expected =
        rc == 0 ? qortest::Lines{"1", "2", "3", "4", "5"} : qortest::Lines{"1", "2", "3", "5"};
    EXPECT_EQ(service_.Rows("SELECT ID FROM \"STORE.ITEMS\" ORDER BY ID"), expected);
    EXPECT_EQ(qordb_admin_check_service(kServer, kService, &report), 0) << report;
    qordbcli_FreePtr_4(report);
}

}  // namespace
}  // namespace qordbtest
