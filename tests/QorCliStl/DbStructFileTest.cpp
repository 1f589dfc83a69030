/*
 * Checks how DbStruct saves and loads .dbd description files on disk. A save must replace the file
 * only once the new content is fully written, keep the old permission bits and leave no temporary
 * file. Failed saves and names that would leave the target directory must leave the disk as it
 * was. Failed loads must leave the dictionary as it was. Failures are forced through
 * platform::ScopedFsFailure and through file modes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DbdImageBuilder.h"
#include "GenModules/QorCliStl/DbStruct.h"
#include "Platform/FileSys.h"
#include "TempDir.h"

namespace {

using qortest::DbdImageBuilder;
using qortest::ReadFile;
using qortest::WriteFile;

// The names in a directory, sorted.
std::vector<std::string> Entries(const qortest::TempDir& dir) {
    // The names are sorted so comparisons do not depend on the order the directory returns them
    // in.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string SampleImage() {
    DbdImageBuilder b;
    b.File("SHOP.DAT").Sets(1).Members(2).Sorts(3);
    b.Table("ITEM", 2).Field("ID", 'l', 0, 'u').Field("NAME", 'c', 16).Field("PRICE", 'F');
    b.CompoundKey("IDNAME", {"ID", "NAME"});
    return b.Build();
}

DbStruct Loaded(const std::string& image, const std::string& name) {
    DbStruct d;
    // LoadImage stores the name upper-cased, as the SHOP checks below expect, with database id 21.
    d.LoadImage(image.data(), static_cast<int32_t>(image.size()), name, 21);
    return d;
}

class DbStructFiles : public ::testing::Test {
  protected:
    qortest::TempDir dir;
    const std::string image = SampleImage();
};

TEST_F(DbStructFiles, SavedFileReadsBackUnchanged) {
    const DbStruct saved = Loaded(image, "shop");
    const std::string path = dir.Path() + "SHOP.dbd";
    // A longer existing file with mode 0640 checks that the save truncates it and keeps its
    // permissions.
    WriteFile(path, std::string(5000, 'x'));  // an older, longer file is replaced
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    // The file name comes from the stored SHOP, not from the 'shop' passed to LoadImage.
    ASSERT_EQ(saved.SaveDbd(dir.Path()), 0);
    EXPECT_EQ(ReadFile(path), image);  // ends after the last field name
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"SHOP.dbd"});  // no temporary left
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    DbStruct read;
    ASSERT_EQ(read.LoadFile(path, "shop", 33), 0);
    EXPECT_EQ(read.Image(), image);
    // LoadFile, unlike LoadImage, keeps the case of the name it is given.
    EXPECT_STREQ(read.GetName(), "shop");  // kept as given
    EXPECT_EQ(read.GetDbId(), 33);
}

TEST_F(DbStructFiles, DirectoryAndNameAreJoinedAsGiven) {
    // The directory string is a plain prefix with no separator added, so 'backup_' becomes part of
    // the file name.
    ASSERT_EQ(Loaded(image, "shop").SaveDbd(dir.Path() + "backup_"), 0);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"backup_SHOP.dbd"});
}

TEST_F(DbStructFiles, FailedSavesLeaveTheOldFile) {
    const std::string old = "old contents";
    const std::string path = dir.Path() + "SHOP.dbd";
    WriteFile(path, old);
    {
        // Each write inside this scope fails with ENOSPC; the injected failure ends with the
        // block.
        platform::ScopedFsFailure full([](platform::FsOp op, std::string_view) {
            return op == platform::FsOp::Write ? ENOSPC : 0;
        });
        EXPECT_EQ(Loaded(image, "shop").SaveDbd(dir.Path()), 10006);
    }
    EXPECT_EQ(ReadFile(path), old);
    // A read-only target must not be replaced either.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);  // read-only: not replaced
    EXPECT_EQ(Loaded(image, "shop").SaveDbd(dir.Path()), 10006);
    EXPECT_EQ(ReadFile(path), old);
    // A missing directory also gives 10006 and creates nothing.
    EXPECT_EQ(Loaded(image, "shop").SaveDbd(dir.Path() + "missing/"), 10006);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"SHOP.dbd"});
}

TEST_F(DbStructFiles, NamesThatLeaveTheDirectoryAreRefused) {
    ASSERT_EQ(mkdir((dir.Path() + "sub").c_str(), 0755), 0);
    // A name with a separator of either kind, a parent reference, or no name at all is refused
    // with 10006. The listing of dir shows that nothing was written outside sub.
    for (const char* name : {"../shop", "a/b", "", "x\\y"}) {
        EXPECT_EQ(Loaded(image, name).SaveDbd(dir.Path() + "sub/"), 10006) << name;
    }
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"sub"});
}

TEST_F(DbStructFiles, UnreadableOrMalformedFilesChangeNothing) {
    WriteFile(dir.Path() + "short.dbd", image.substr(0, 30));
    struct Case {
        std::string path;
        int32_t code;
    };
    // A missing path and a directory both give 10011; a 30-byte prefix of a valid image gives
    // kBadImage.
    const Case cases[] = {
        {dir.Path() + "missing.dbd", 10011},
        {dir.Path(), 10011},  // a directory
        {dir.Path() + "short.dbd", DbStruct::kBadImage},
    };
    for (const Case& c : cases) {
        DbStruct d = Loaded(image, "shop");
        EXPECT_EQ(d.LoadFile(c.path, "other", 1), c.code) << c.path;
        // After each failed load, the image, name and id are still those from the first load.
        EXPECT_EQ(d.Image(), image);
        EXPECT_STREQ(d.GetName(), "SHOP");
        EXPECT_EQ(d.GetDbId(), 21);
    }
}

}  // namespace
