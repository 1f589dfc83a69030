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

// A bit of the last entry byte of every index page of the article log: a
// search by article would no longer find that entry's row.
TEST(PelvarServiceFileTest, AFlippedBitInAnIndexPageStopsTheRepairBeforeItWrites) {
    DarnokService service;
    const std::string file = service.File();
    const Lines roots = service.Rows(
        "SELECT rootpage FROM sqlite_schema WHERE type = 'index' AND "
        "tbl_name = '" +
        service.TableOf("CIKTORZS.cikklog") + "'");
    ASSERT_FALSE(roots.empty());
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    for (const std::string& root : roots) {
        const std::streamoff at = (std::stoll(root) - 1) * 4096 + 4096 - 9;
        f.seekg(at);
        const char byte = static_cast<char>(f.get() ^ 0x04);
        f.seekp(at);
        f.put(byte);
    }
    f.close();
    // What the read-only reader of the queries above left: an empty log.
    ASSERT_EQ(std::filesystem::file_size(file + "-wal"), 0u);
    std::filesystem::remove(file + "-wal");
    std::filesystem::remove(file + "-shm");
    const FileBytes before = service.HomeFiles();

    ProgramResult run = service.Run("Pelvar", kLogin);
    EXPECT_EQ(run.status, 254) << run.out;
    EXPECT_NE(run.out.find("Kivétel:Az adatbázis szerkezete megsérült, vagy részek hiányoznak!"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err.substr(0, 10 + file.size() + 7), "qordbcli: " + file + ": page ") << run.err;
    EXPECT_NE(run.err.find(" fails its checksum\n"), std::string::npos) << run.err;
    EXPECT_EQ(service.HomeFiles(), before);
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
