// The files made beside a service file (its log, the log's index, its lock
// file) are made under a name of their own and moved to theirs without
// replacing a file there: of two programs making one at once, the second
// keeps the first's, whose sessions may already have written to it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "TempDir.h"
#include "qordbcli/engine/Storage.h"

namespace {

namespace fs = std::filesystem;

TEST(FilesBeside, AFileAlreadyUnderTheNameIsKeptAndAnswered) {
    qortest::TempDir dir;
    const std::string service = dir / "shop.qdb", log = service + "-wal";
    qortest::WriteFile(service, "service");
    ASSERT_EQ(chmod(service.c_str(), 0640), 0);
    qortest::WriteFile(log, "frames another program wrote");
    struct stat before {};
    ASSERT_EQ(stat(log.c_str(), &before), 0);

    EXPECT_EQ(qordb::MakeFileBeside(service, log, 0777), EEXIST);
    struct stat after {};
    ASSERT_EQ(stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(qortest::ReadFile(log), "frames another program wrote");

    const std::string index = service + "-shm";
    EXPECT_EQ(qordb::MakeFileBeside(service, index, 0777), 0);
    struct stat made {};
    ASSERT_EQ(stat(index.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0640u);
    EXPECT_EQ(qortest::ReadFile(index), "");

    size_t files = 0;  // nothing left under a name of its own
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path())) {
        ++files;
    }
    EXPECT_EQ(files, 3u);
}

}  // namespace
