// Tomrek end to end against service files it cannot use: a missing service
// (each cause named on standard error), files that are empty, cut short or
// changed by another program, and a service of the previous storage format
// until it is upgraded. Refused runs change and create nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TomrekService.h"

namespace qortest {
namespace {

const std::string kConnect = "KEZELO/JELSZO@TOMREK";
const int kDamaged = 10070 & 0xFF;
const int kNoService = 10039 & 0xFF;
// What the repair makes of each item, apart from the time of the run.
const char kItems[] =
    "SELECT mut_id, ML_ID, MTT_ID, MUT_SOURCEID, MUT_NEV, MUT_MENNYISEG FROM \"WORK.MUNKATETEL\" "
    "ORDER BY mut_id";

ProgramResult Tomrek(const std::string& connect = kConnect,
                     const std::vector<std::string>& env = {}) {
    return RunProgram(BuildProgram("Tomrek"), {connect}, "", env);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(TomrekServiceFileTest, EachCauseOfAMissingServiceIsNamed) {
    TomrekService service;
    const std::string registry = std::getenv("QOR_REGISTRY");
    const std::string nowhere = service.Home() + "nowhere/registry";
    std::filesystem::remove(service.File());
    const FileBytes before = service.HomeFiles();
    const struct {
        std::string connect;
        std::vector<std::string> env;
        std::string err;
    } cases[] = {
        {kConnect,
         {"QOR_REGISTRY=" + nowhere},
         "registry file " + nowhere +
             " does not exist (looked there for key software\\qodbclients\\TOMREK)\n"},
        {"KEZELO/JELSZO@NINCS",
         {},
         "registry " + registry + ": no key software\\qodbclients\\NINCS\n"},
        {kConnect,
         {},
         "qordbcli: no service \"TOMREK\": its file " + service.File() + " does not exist\n"},
    };
    for (const auto& c : cases) {
        ProgramResult r = Tomrek(c.connect, c.env);
        EXPECT_EQ(r.status, kNoService) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_NE(r.out.find("Hibak\xc3\xb3"
                             "d:\t10039\n"),
                  std::string::npos)
            << r.out;
    }
    EXPECT_EQ(service.HomeFiles(), before);
}

TEST(TomrekServiceFileTest, EmptyShortAndCutFilesAreRefusedAndLeftAsTheyAre) {
    TomrekService service;
    const std::string file = service.File();
    for (const UnusableFile& c : UnusableFiles(ReadFile(file))) {
        WriteFile(file, c.bytes);
        const FileBytes before = service.HomeFiles();
        ProgramResult r = Tomrek();
        EXPECT_EQ(r.status, kDamaged) << c.why;
        EXPECT_EQ(r.err, "qordbcli: " + file + ": " + c.why + "\n");
        EXPECT_EQ(r.out.find("created"), std::string::npos) << r.out;
        EXPECT_EQ(service.HomeFiles(), before) << c.why;
    }
}

// The key column of a source record moved with the plain sqlite3 shell: a
// search by its real key would miss it, and its link would be skipped as if
// the source were missing. The pages it changed fail their checksums, and the
// repair writes nothing.
TEST(TomrekServiceFileTest, AKeyColumnMovedWithTheSqliteShellIsRefused) {
    TomrekService service;
    const std::string table = service.TableOf("STORE.MOZGASTETEL");
    const Lines keys =
        service.Rows("SELECT name FROM pragma_table_info('" + table + "') WHERE name LIKE 'f%'");
    ASSERT_FALSE(keys.empty());
    const std::string command = "sqlite3 '" + service.File() + "' 'UPDATE " + table + " SET " +
                                keys[0] + " = " + keys[0] +
                                " + 1000 WHERE rid = (SELECT min(rid) FROM " + table + ")'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const FileBytes before = service.HomeFiles();
    ProgramResult r = Tomrek();
    EXPECT_EQ(r.status, kDamaged) << r.out;
    EXPECT_EQ(r.err.substr(0, 10 + service.File().size()), "qordbcli: " + service.File());
    EXPECT_NE(r.err.find(" fails its checksum\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("created"), std::string::npos) << r.out;
    EXPECT_EQ(service.HomeFiles(), before);
}

// The bytes of WORK's description that its page holds.
std::string WorkDescriptionBytes(const TomrekService& service) {
    const Lines hex =
        service.Rows("SELECT hex(substr(image, 101, 32)) FROM _si_database WHERE name = 'WORK'");
    std::string bytes;
    for (size_t i = 0; hex.size() == 1 && i + 1 < hex[0].size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex[0].substr(i, 2), nullptr, 16));
    return bytes;
}

// One bit flipped in a page read while the databases are opened: the index of
// SYSDB's tablespace table, which the version look-up of every database reads
// (any other failure of that look-up is reported and the run goes on), or the
// page that holds the description of the database WORK. The damage ends the
// run there as damage does anywhere (10070; not later, as a database that is
// missing), before the repair writes anything. The page is named once.
TEST(TomrekServiceFileTest, ADamagedPageMetWhileTheDatabasesOpenEndsTheRunBeforeItWrites) {
    const struct {
        const char* what;
        std::function<int64_t(const TomrekService&)> damage;
    } cases[] = {
        {"version look-up",
         [](const TomrekService& s) { return s.FlipBitInIndex("SYSDB.TABLESPACE", "f0"); }},
        {"WORK's description",
         [](const TomrekService& s) { return s.FlipBitInPageHolding(WorkDescriptionBytes(s)); }},
    };
    for (const auto& c : cases) {
        TomrekService service;
        const int64_t page = c.damage(service);
        const FileBytes before = service.HomeFiles();
        ProgramResult r = Tomrek();
        EXPECT_EQ(r.status, kDamaged) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find("Hibak\xc3\xb3"
                             "d:\t10070\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("10070"), r.out.rfind("10070")) << r.out;  // one report
        EXPECT_EQ(r.out.find("created"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "qordbcli: " + service.File() + ": page " + std::to_string(page) +
                             " fails its checksum\n");
        EXPECT_EQ(service.HomeFiles(), before) << c.what;
    }
}

// A service of the previous storage format: refused with the command that
// converts it, then converted, then repaired exactly as a new one is.
TEST(TomrekServiceFileTest, APreviousFormatServiceIsRepairedAsBeforeOnceUpgraded) {
    TomrekService fresh;
    const ProgramResult expected = Tomrek();
    ASSERT_EQ(expected.status, 0) << expected.out;
    const Lines items = fresh.Rows(kItems);

    TomrekService service;
    WritePreviousFormat(service.File());
    const FileBytes before = service.HomeFiles();
    ProgramResult refused = Tomrek();
    EXPECT_EQ(refused.status, kDamaged);
    EXPECT_EQ(refused.err, service.PreviousFormatRefusal());
    EXPECT_EQ(service.HomeFiles(), before);

    ProgramResult upgrade = service.Upgrade();
    EXPECT_EQ(upgrade.status, 0) << upgrade.err;
    EXPECT_NE(upgrade.out.find("converted from storage format 3 to 4"), std::string::npos)
        << upgrade.out;
    ProgramResult run = Tomrek();
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, expected.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(service.Rows(kItems), items);
    ProgramResult check =
        RunProgram(BuildProgram("qordb-admin"), {"check", "--server=localhost", "TOMREK"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.out.substr(check.out.size() - 6), "sound\n");
}

}  // namespace
}  // namespace qortest
