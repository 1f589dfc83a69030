// Bookmarks of a table against a real service: names, sharing between
// copies, and the release of the server bookmark.
#include <gtest/gtest.h>

#include <cstdint>

#include "GenModules/QorCliStl/FunctionLoader.h"
#include "GenModules/QorCliStl/RecSrvObject.h"
#include "GenModules/QorCliStl/RecTable.h"
#include "RecTableFixture.h"
#include "TestSupport.h"
#include "qordbcli/qordbcli_admin.h"

using qortest::RecTableTest;
using qortest::ThrowsCode;

namespace {

TEST_F(RecTableTest, Bookmarks) {
    RecTable t(*db, "ITEMS");
    t.SetKey("ID");
    ASSERT_TRUE(t.Move(0));
    t.CreateBookmark("here");
    EXPECT_TRUE(ThrowsCode([&] { t.CreateBookmark("here"); }, 2036, StrVector("here")));
    t.CreateBookmark("HERE");  // names keep their case
    ASSERT_TRUE(t.Move(3));
    EXPECT_TRUE(t.GoToBookmark("here"));
    EXPECT_TRUE(t.Move(4));
    EXPECT_EQ(Id(t), "1");
    ASSERT_TRUE(t.Move(2));
    EXPECT_TRUE(t.SetBookmark("HERE"));
    {
        RecTable copy(t);
        copy.DropBookmark("here");  // the copy's share only
    }
    ASSERT_TRUE(t.Move(0));
    EXPECT_TRUE(t.GoToBookmark("here"));
    EXPECT_TRUE(t.GoToBookmark("HERE"));
    ASSERT_TRUE(t.Move(4));
    EXPECT_EQ(Id(t), "2");
    t.DropBookmark("here");
    t.DropBookmark("absent");
    EXPECT_TRUE(ThrowsCode([&] { t.GoToBookmark("here"); }, 2034, StrVector("here")));
    EXPECT_TRUE(ThrowsCode([&] { t.SetBookmark("here"); }, 2034, StrVector("here")));
}

TEST_F(RecTableTest, BookmarkHandlesAreSharedByCopies) {
    RecTable t(*db, "ITEMS");
    ASSERT_TRUE(t.Move(0));
    RecBookmark kept;
    int32_t handle = -1;
    {
        RecBookmark first(t);
        handle = first.GetHandle();
        EXPECT_GT(handle, 0);
        kept = first;
    }
    EXPECT_EQ(kept.GetHandle(), handle);
    EXPECT_EQ(kept.GoTo(), 0);  // the server bookmark outlived the first copy
    kept = RecBookmark();       // the last copy lets go: the server drops it
    EXPECT_EQ(db->BookmarkOperation(handle, 1), 10060);
}

TEST_F(RecTableTest, FailedBookmarkCreationLeavesNothing) {
    RecTable t(*db, "ITEMS");
    ASSERT_TRUE(t.Move(0));
    ASSERT_EQ(qordb_admin_inject("_BookmarkCreate@16", 10017, 1), 0);
    EXPECT_TRUE(ThrowsCode([&] { t.CreateBookmark("b"); }, 10017, StrVector("b")));
    EXPECT_TRUE(ThrowsCode([&] { t.GoToBookmark("b"); }, 2034));
    t.CreateBookmark("b");  // the name is free
}

TEST_F(RecTableTest, BookmarkReleaseNeverThrows) {
    {
        RecTable t(*db, "ITEMS");
        ASSERT_TRUE(t.Move(0));
        t.CreateBookmark("b");
        Binder().Clear();  // the server release now fails (10038)
    }
    Binder().Load();
    RecTable t(*db, "ITEMS");
    EXPECT_TRUE(t.Move(0));
}

}  // namespace
