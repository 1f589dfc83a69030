// Kordan end to end on service files it cannot use as they are: a service of
// the previous storage format, refused until converted, then upgraded
// exactly as a new service is; a damaged page, met before the upgrade or in
// the middle of it, leaves the service as it was; and a damaged frame of the
// live write-ahead log that other programs met refuses the run.
#include <gtest/gtest.h>

#include <string>

#include "ChildProcess.h"
#include "KordanService.h"
#include "qordbcli/image/ImageBuilder.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {
namespace {

TEST(KordanServiceFileTest, APreviousFormatServiceIsUpgradedAsBeforeOnceConverted) {
    std::string expectedOut, expectedContent;
    {
        KordanService fresh("old");
        ProgramResult run = fresh.Kordan();
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        expectedOut = run.out;
        expectedContent = fresh.Content();
    }
    KordanService service("old");
    WritePreviousFormat(service.File());
    const FileBytes before = service.HomeFiles();
    ProgramResult refused = service.Kordan();
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.err, service.PreviousFormatRefusal());
    EXPECT_EQ(service.HomeFiles(), before);
    EXPECT_EQ(service.Upgrade().status, 0);
    ProgramResult run = service.Kordan();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, expectedOut);
    EXPECT_EQ(service.Content(), expectedContent);
}

// One bit flipped in the index of SYSDB's tablespace table, which the version
// look-up of every database reads: the damage ends the run there, before the
// upgrade writes anything. The page is named once.
TEST(KordanServiceFileTest, ADamagedPageMetByTheVersionLookUpEndsTheRunBeforeItWrites) {
    KordanService service("old");
    const int64_t page = service.FlipBitInIndex("SYSDB.TABLESPACE", "f0");
    const FileBytes before = service.HomeFiles();
    ProgramResult run = service.Kordan();
    EXPECT_EQ(run.status, 254) << run.out;
    EXPECT_NE(run.out.find("Kivétel:Error text missing from module resource. Exception: "
                           "DbDescError, ErrCode: 10070 "),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("record"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "qordbcli: " + service.File() + ": page " + std::to_string(page) +
                           " fails its checksum\n");
    EXPECT_EQ(service.HomeFiles(), before);
}

// One bit flipped in the leaf page of SYSDB's sequence index, which the
// upgrade meets when it draws the first new id: SQLite rolls the whole
// transaction back, every later statement is refused, and the run ends as a
// failed upgrade with nothing committed (no new types beside the old type
// ids). A second run meets the page again and does the same.
TEST(KordanServiceFileTest, ADamagedPageInTheMiddleOfTheUpgradeCommitsNothing) {
    KordanService service("old");
    const int64_t page = service.FlipBitInIndex("SYSDB.SEQUENCIES", "f0");
    const std::string content = service.Content();
    for (int run = 1; run <= 2; ++run) {
        ProgramResult r = service.Kordan();
        EXPECT_EQ(r.status, 254) << "run " << run << r.out;
        EXPECT_NE(r.out.find("Upgrade rolled back: "), std::string::npos) << r.out;
        // The page is named once (the sanitizers may add their summary).
        const std::string named = "qordbcli: " + service.File() + ": page " + std::to_string(page) +
                                  " fails its checksum\n";
        EXPECT_EQ(r.err.substr(0, named.size()), named);
        EXPECT_EQ(r.err.find("qordbcli:", 1), std::string::npos) << r.err;
        EXPECT_EQ(service.Content(), content) << "run " << run;  // read with plain SQLite
    }
}

// One bit flipped in a frame of the live write-ahead log (a page Kordan
// never reads, of a database of its own), while this process holds the
// service: a checkpoint of this process and one of another process meet it.
// Kordan, started afterwards, is refused before it writes: it ends with the
// frame named and without its "record updated.", and the service read with
// plain SQLite, while the log is held and once every program has ended,
// holds nothing of its work.
TEST(KordanServiceFileTest, ARunAfterOthersMetADamagedFrameOfTheLiveLogIsRefused) {
    KordanService service("old");
    qordb::ImageBuilder wide;
    wide.Table("WIDE").Field("ID", 'l', 0, 'u').Field("TEXT", 'c', 3000);
    const int32_t db = service.AddDatabase("WIDE", wide);
    const std::string server = service.Server(), name = service.Name();
    auto checkpoint = [&] {
        return qordb_admin_run_sql(server.c_str(), name.c_str(), "PRAGMA wal_checkpoint");
    };
    qordbtest::Process other([&](qordbtest::Process& self) {
        self.Listen();
        std::freopen("/dev/null", "w", stderr);
        self.Say(checkpoint());
        self.Listen();
    });
    const std::string before = service.Content();
    const int32_t holder = service.Login("ADMIN", "TITOK");  // holds the service and its log
    std::string text(2900, 'a');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    service.Put(db, "WIDE", {{"ID", "1"}, {"TEXT", text}});
    const int64_t frame = service.FlipBitInLogFrameHolding(text.substr(0, 200));
    const std::string held = service.Content();
    testing::internal::CaptureStderr();
    EXPECT_EQ(checkpoint(), 10070);
    testing::internal::GetCapturedStderr();
    other.Say("checkpoint");
    EXPECT_EQ(other.Listen(), "10070");

    ProgramResult run = service.Kordan();
    EXPECT_EQ(run.status, 254) << run.out;
    EXPECT_NE(run.out.find("ErrCode: 10070 "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("record"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("qordbcli: " + service.File() + ": frame " + std::to_string(frame) +
                           " of the write-ahead log " + service.File() +
                           "-wal fails its checksum; the service is refused while its "
                           "write-ahead log holds that frame\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(service.Content(), held);
    qordbcli_FreeDbHandler_4(holder);      // the last session: the other process holds none
    EXPECT_EQ(service.Content(), before);  // the damaged transaction went with the log's frame
    EXPECT_EQ(service.Rows("PRAGMA integrity_check"), Lines{"ok"});
}

}  // namespace
}  // namespace qortest
