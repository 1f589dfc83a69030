// Pelvar end to end against service files it cannot use as they are: a bit
// flipped in an index page stops the repair before it writes; a service of
// the previous storage format is repaired exactly as before once upgraded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PelvarService.h"
#include "ProgramRun.h"
#include "RepairLines.h"

namespace qortest {
namespace {

const std::vector<std::string> kLogin = {"-seDARNOK", "-usrADMIN", "-pswTITOK", "-appDARNOK7"};

// Where in the service file the article of article 4's last log row (Ctl_Id
// 403, CT_ID 4) lies in the article log's index by article (CT_ID, field 1):
// a leaf page whose entries are records of two small integers, CT_ID and the
// row's number, each held in one byte; this entry is the page's last.
std::streamoff ArticleOfRow403InTheIndex(const FixtureService& service) {
    const std::string table = service.TableOf("CIKTORZS.cikklog");
    const Lines root =
        service.Rows("SELECT rootpage FROM sqlite_schema WHERE name = '" + table + "_k1'");
    const Lines rid = service.Rows("SELECT rid FROM " + table + " WHERE f0 = 403");
    if (root.size() != 1 || rid.size() != 1)
        return -1;
    const std::streamoff at = (std::stoll(root[0]) - 1) * 4096;
    std::ifstream in(service.File(), std::ios::binary);
    std::string page(4096, '\0');
    in.seekg(at);
    in.read(page.data(), 4096);
    auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<uint8_t>(page[i])); };
    if (byte(0) != 0x0A)  // a leaf of an index
        return -1;
    for (size_t c = 0; c < (byte(3) << 8 | byte(4)); ++c) {
        const size_t cell = byte(8 + 2 * c) << 8 | byte(9 + 2 * c);
        // payload length, header length, two one-byte integers, their values
        if (byte(cell) == 5 && byte(cell + 1) == 3 && byte(cell + 2) == 1 && byte(cell + 3) == 1 &&
            byte(cell + 4) == 4 && byte(cell + 5) == std::stoul(rid[0]))
            return at + static_cast<std::streamoff>(cell + 4);
    }
    return -1;
}

// Runs Pelvar on a damaged service: the damage ends it as a library
// exception (254) before it writes, every file left as it was. Its result.
ProgramResult RunStoppedByDamage(DarnokService& service) {
    const FileBytes before = service.HomeFiles();
    ProgramResult run = service.Run("Pelvar", kLogin);
    EXPECT_EQ(run.status, 254) << run.out;
    EXPECT_NE(run.out.find("Kivétel:Az adatbázis szerkezete megsérült, vagy részek hiányoznak!"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(service.HomeFiles(), before);
    return run;
}

// One bit flipped in an index page, so that the entry of a log row of article
// 4 says article 12, which is none: the entries stay in order and SQLite's
// quick check finds nothing, a search of article 4's log would miss the row,
// and the repair would mend the article wrongly and exit 0. The page fails
// its checksum, and the repair stops before it writes.
TEST(PelvarServiceFileTest, AFlippedBitInAnIndexPageStopsTheRepairBeforeItWrites) {
    DarnokService service;
    const std::string file = service.File();
    const std::streamoff at = ArticleOfRow403InTheIndex(service);
    ASSERT_GT(at, 0);
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.put(4 ^ 8);
    f.close();
    EXPECT_EQ(service.Rows("PRAGMA quick_check"), Lines{"ok"});
    EXPECT_NE(service.Rows("PRAGMA integrity_check"), Lines{"ok"});
    // What the read-only reader of the queries above left: an empty log.
    ASSERT_EQ(std::filesystem::file_size(file + "-wal"), 0u);
    std::filesystem::remove(file + "-wal");
    std::filesystem::remove(file + "-shm");

    ProgramResult run = RunStoppedByDamage(service);
    EXPECT_EQ(run.err.substr(0, 10 + file.size() + 7), "qordbcli: " + file + ": page ") << run.err;
    EXPECT_NE(run.err.find(" fails its checksum\n"), std::string::npos) << run.err;
}

// One bit flipped in the index of SYSDB's tablespace table, which the version
// look-up of every database reads: the damage ends the run there, before the
// repair writes anything. The page is named once.
TEST(PelvarServiceFileTest, ADamagedPageMetByTheVersionLookUpEndsTheRunBeforeItWrites) {
    DarnokService service;
    const int64_t page = service.FlipBitInIndex("SYSDB.TABLESPACE", "f0");
    ProgramResult run = RunStoppedByDamage(service);
    EXPECT_EQ(run.err, "qordbcli: " + service.File() + ": page " + std::to_string(page) +
                           " fails its checksum\n");
}

TEST(PelvarServiceFileTest, APreviousFormatServiceIsRepairedAsBeforeOnceUpgraded) {
    DarnokService service;
    WritePreviousFormat(service.File());
    const FileBytes before = service.HomeFiles();
    ProgramResult refused = service.Run("Pelvar", kLogin);
    EXPECT_EQ(refused.status, 254);
    EXPECT_EQ(refused.err, service.PreviousFormatRefusal());
    EXPECT_EQ(service.HomeFiles(), before);
    EXPECT_EQ(service.Upgrade().status, 0);
    ProgramResult run = service.Run("Pelvar", kLogin);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "\nPelvar 2012.02.22. By Tervan Kft. (ver.1, 0, 0, 0)\n" +
                           pelvar::DamagedProgress() + "\n");
    EXPECT_EQ(service.Rows(pelvar::kArticleLog), pelvar::DamagedArticleLogRepaired());
    EXPECT_EQ(service.Rows(pelvar::kPriceLog), pelvar::DamagedPriceLogRepaired());
}

}  // namespace
}  // namespace qortest
