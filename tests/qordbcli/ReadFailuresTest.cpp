// A read of a service file or its log that fails (a failing disk's EIO,
// injected under the engine at each read in turn) is an I/O error: the call
// answers 10057 and standard error names the file and the system's reason.
// Nothing is decided from it: no file is taken for damaged or of another
// format, no page goes unchecked, no damaged log is recovered, and nothing
// is written.
#include <sqlite3.h>

#include <filesystem>
#include <vector>

#include "EngineFixture.h"

namespace qordbtest {
namespace {

namespace fs = std::filesystem;

class ReadFailures : public ThreeItems {
  protected:
    // The read from now that fails, as the file system answers EIO.
    static void FailRead(int64_t n) {
        ASSERT_EQ(qordb_admin_fail_file_io(0, static_cast<int32_t>(n), SQLITE_IOERR_CORRUPTFS), 0);
    }
    // Whether the failure set up was met (it is removed either way).
    static bool Met() { return qordb_admin_fail_file_io(0, 0, 0) == 0; }

    // A session of its own on `service`: a login, STORE opened, then `work`;
    // the first code that is not 0, and the ITEMS counted.
    int32_t Session(const char* service, int32_t& items,
                    const std::function<int32_t(int32_t)>& work = nullptr) {
        int32_t conn = 0;
        items = -1;
        int32_t rc = service_.TryLogin("ADMIN", "SECRET", kServer, service, &conn);
        rc = rc ? rc : qordbcli_OpenDbExA_16(conn, dbId_, "STORE", 0);
        rc = rc ? rc : work ? work(conn) : 0;
        rc = rc ? rc : qordbcli_GetCount_16(conn, dbId_, image_.TableId("ITEMS"), &items);
        qordbcli_FreeDbHandler_4(conn);
        return rc;
    }

    // What is said of a read that failed on `file`.
    static std::string Said(const std::string& file) {
        return file + ": cannot be read: Input/output error";
    }

    std::pair<int32_t, std::string> Check(const char* service = kService) {
        char* report = nullptr;
        const int32_t rc = qordb_admin_check_service(kServer, service, &report);
        std::string text = report ? report : "";
        qordbcli_FreePtr_4(report);
        return {rc, text};
    }
};

// Each read a session makes, the look before the file is opened and the
// page layer's look at its header included, failing in turn: 10057 naming
// the file, or 0 for one SQLite can pass over (the checkpoint as the session
// closes). The record of a session that failed is not there, that of one
// that did not is, and every page written carries its checksum: the check
// afterwards says sound.
TEST_F(ReadFailures, EachReadOfASessionThatFailsIsAnIoError) {
    const int32_t table = image_.TableId("ITEMS");
    int32_t id = 100, written = 0;
    int64_t n = 1;
    for (;; ++n) {
        FailRead(n);
        testing::internal::CaptureStderr();
        int32_t items = 0;
        const int32_t rc = Session(kService, items, [&](int32_t conn) {
            Rec r = Item(id);
            int32_t rc = qordbcli_BeginTransaction_16(conn, "T", 0, 0);
            rc = rc ? rc : qordbcli_NewRec_20(conn, dbId_, table, r.Len(), r.Ptr());
            return rc ? rc : qordbcli_EndTransaction_8(conn, 1);
        });
        const std::string said = testing::internal::GetCapturedStderr();
        const bool met = Met();
        ++id;
        if (rc == 0) {
            ++written;
        } else {
            EXPECT_EQ(rc, 10057) << "read " << n << ": " << said;
            EXPECT_NE(said.find(Said(service_.File())), std::string::npos) << "read " << n;
        }
        if (!met) {
            break;
        }
    }
    EXPECT_GE(n, 4);  // the probe, the layer's look, SQLite's reads
    EXPECT_LT(written, n / 2);
    auto [rc, report] = Check();
    EXPECT_EQ(rc, 0) << report;
    EXPECT_EQ(service_.Rows("SELECT count(*) FROM \"STORE.ITEMS\""),
              qortest::Lines{std::to_string(3 + written)});
}

// A service that does not list the administration privilege yet: the login
// lists it, and a read that fails there refuses the login as any other does.
TEST_F(ReadFailures, EachReadOfALoginThatListsThePrivilegeThatFailsRefusesIt) {
    const std::string privileges = service_.TableOf("SYSDB.SYSPRIVILEGDICT");
    int64_t n = 1;
    for (bool met = true; met; ++n) {
        Damage("DELETE FROM " + privileges);  // through the engine's layer: pages sealed
        FailRead(n);
        testing::internal::CaptureStderr();
        int32_t conn = 0;
        const int32_t rc = service_.TryLogin("ADMIN", "SECRET", nullptr, nullptr, &conn);
        met = Met();
        const std::string said = testing::internal::GetCapturedStderr();
        qordbcli_FreeDbHandler_4(conn);
        if (met) {
            EXPECT_EQ(rc, 10057) << "read " << n << ": " << said;
        } else {
            EXPECT_EQ(rc, 0) << said;
        }
    }
    EXPECT_EQ(service_.Rows("SELECT count(*) FROM " + privileges), qortest::Lines{"1"});
}

// The check: a read that fails makes the file unreadable, never damaged.
TEST_F(ReadFailures, EachReadOfTheCheckThatFailsMakesTheFileUnreadable) {
    const int32_t keep = service_.Login();  // a log beside the file, in use
    ASSERT_EQ(qordbcli_OpenDbExA_16(keep, dbId_, "STORE", 0), 0);
    Rec r = Item(4);
    ASSERT_EQ(qordbcli_NewRec_20(keep, dbId_, image_.TableId("ITEMS"), r.Len(), r.Ptr()), 0);
    int64_t n = 1;
    for (bool met = true; met; ++n) {
        FailRead(n);
        auto [rc, report] = Check();
        met = Met();
        if (met) {
            EXPECT_EQ(rc, 10011) << "read " << n << "\n" << report;
            EXPECT_NE(report.find("cannot be read: Input/output error\nUNREADABLE\n"),
                      std::string::npos)
                << report;
        } else {
            EXPECT_EQ(rc, 0) << report;
        }
    }
    EXPECT_GE(n, 4);
}

// A log an abandoned session left, recovered by the next session: a read of
// the look at it that fails refuses it as an I/O error, never as "nothing
// lost". A log damaged before its last commit is refused whichever read
// fails; a sound one is recovered whole or refused.
TEST_F(ReadFailures, EachReadOfARecoveryThatFailsRefusesTheLog) {
    const int32_t table = image_.TableId("ITEMS");
    const int32_t conn = service_.Login();
    ASSERT_EQ(qordbcli_OpenDbExA_16(conn, dbId_, "STORE", 0), 0);
    for (int32_t batch = 0; batch < 3; ++batch) {
        ASSERT_EQ(qordbcli_BeginTransaction_16(conn, "T", 0, 0), 0);
        for (int32_t i = 0; i < 200; ++i) {
            Rec r = Item(100 + batch * 200 + i);
            ASSERT_EQ(qordbcli_NewRec_20(conn, dbId_, table, r.Len(), r.Ptr()), 0);
        }
        ASSERT_EQ(qordbcli_EndTransaction_8(conn, 1), 0);
    }
    const std::string base = qortest::ReadFile(service_.File());
    const std::string log = qortest::ReadFile(service_.File() + "-wal");
    std::string damaged = log;
    damaged[32 + 24 + 24 + 100] ^= 0x10;  // a page of the first transaction's frame 1
    const std::string copy = service_.Home() + "srv.srv/copy.qdb";
    struct Case {
        const char* what;
        const std::string& log;
        bool recovers;
    } cases[] = {{"sound", log, true}, {"damaged", damaged, false}};
    for (const Case& c : cases) {
        int64_t n = 1;
        for (bool met = true; met; ++n) {
            qortest::WriteFile(copy, base);
            qortest::WriteFile(copy + "-wal", c.log);
            fs::remove(copy + "-shm");
            FailRead(n);
            testing::internal::CaptureStderr();
            int32_t items = 0;
            const int32_t rc = Session("COPY", items);
            const std::string said = testing::internal::GetCapturedStderr();
            met = Met();
            if (rc == 0) {
                EXPECT_TRUE(c.recovers) << c.what << ", read " << n;
                EXPECT_EQ(items, 603) << c.what << ", read " << n;
                continue;
            }
            EXPECT_TRUE(rc == 10057 || (rc == 10070 && !c.recovers))
                << c.what << ", read " << n << ": " << rc << " " << said;
            if (rc == 10057) {
                EXPECT_NE(said.find(" cannot be read: Input/output error"), std::string::npos)
                    << said;
            }
            if (!c.recovers) {  // refused as it lies
                EXPECT_TRUE(qortest::ReadFile(copy) == base) << "read " << n;
                EXPECT_TRUE(qortest::ReadFile(copy + "-wal") == c.log) << "read " << n;
            }
        }
        EXPECT_GE(n, 10) << c.what;
    }
    qordbcli_FreeDbHandler_4(conn);
}

}  // namespace
}  // namespace qordbtest
