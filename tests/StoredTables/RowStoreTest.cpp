#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GenModules/QorCliStl/RowChangeLog.h"
#include "GenModules/QorCliStl/RowStore.h"

namespace {

constexpr int32_t kLength = 4;

// A 4-byte record holding a short text.
std::string Image(const char* text) {
    std::string image(kLength, '\0');
    image.replace(0, std::min<size_t>(std::char_traits<char>::length(text), kLength), text);
    return image;
}

std::string Text(const char* data) {
    return std::string(data, strnlen(data, kLength));
}

// "id:data" of each row of a list.
std::vector<std::string> Rows(const RowRefs& rows) {
    std::vector<std::string> out;
    for (const StoredRow* row : rows)
        out.push_back(std::to_string(row->id) + ":" + Text(row->data));
    return out;
}

using Strings = std::vector<std::string>;

TEST(RowStoreTest, AddNumbersRowsAndFilesThemByGroupInOrder) {
    RowStore store(kLength);
    store.Add(7, Image("a").data());
    store.Add(-1, Image("b").data());
    store.Add(7, Image("c").data());
    EXPECT_EQ(Rows(store.Rows()), (Strings{"0:a", "1:b", "2:c"}));
    EXPECT_EQ(Rows(store.FindGroup(7)->rows), (Strings{"0:a", "2:c"}));
    EXPECT_EQ(store.GroupIndexOf(7, 2), 1);
    EXPECT_EQ(store.GroupIndexOf(7, 1), -1);
    EXPECT_EQ(store.GroupIndexOf(99, 0), -1);  // a key never filed
    EXPECT_EQ(store.GetNextId(), 3);

    store.Clear();
    EXPECT_EQ(store.GetRecordLength(), kLength);
    EXPECT_EQ(store.Add(0, Image("d").data()).id, 0);
    EXPECT_EQ(store.FindGroup(7), nullptr);
}

TEST(RowStoreTest, RemovingLeavesTheGroupAndTheOtherRows) {
    RowStore store(kLength);
    store.Add(1, Image("a").data());
    store.Add(2, Image("b").data());
    store.Add(2, Image("c").data());

    store.Remove(0);  // the only row of group 1
    ASSERT_NE(store.FindGroup(1), nullptr);
    EXPECT_TRUE(store.FindGroup(1)->rows.empty());
    EXPECT_EQ(store.GroupIndexOf(1, 0), -1);
    EXPECT_EQ(store.Find(0), nullptr);

    store.Remove(42);  // absent: nothing changes
    EXPECT_EQ(Rows(store.Rows()), (Strings{"1:b", "2:c"}));

    EXPECT_TRUE(store.Update(2, Image("z").data()));
    EXPECT_FALSE(store.Update(42, Image("z").data()));
    EXPECT_EQ(Rows(store.FindGroup(2)->rows), (Strings{"1:b", "2:z"}));

    // Take hands the row over and leaves it in its group until Unlink.
    StoredRowPtr taken = store.Take(1);
    ASSERT_TRUE(taken);
    EXPECT_EQ(Rows(store.Rows()), (Strings{"2:z"}));
    EXPECT_EQ(store.GroupIndexOf(2, 1), 0);
    store.Unlink(*taken);
    EXPECT_EQ(Rows(store.FindGroup(2)->rows), (Strings{"2:z"}));
    EXPECT_EQ(store.Take(1), nullptr);

    // Relinked, it goes to the end of both lists.
    store.Link(std::move(taken));
    EXPECT_EQ(Rows(store.FindGroup(2)->rows), (Strings{"2:z", "1:b"}));
    store.ClearGroups(2);
    EXPECT_TRUE(store.Rows().empty());
    EXPECT_EQ(store.FindGroup(2), nullptr);
    EXPECT_EQ(Rows(store.FindGroup(1)->rows), Strings{});
}

TEST(RowStoreTest, AssignKeepsIdsCounterAndSortFieldsButNotEmptyGroups) {
    RowStore source(kLength);
    source.Add(5, Image("a").data());
    source.Add(6, Image("b").data());
    source.Add(5, Image("c").data());
    source.Add(8, Image("d").data());
    source.Remove(3);  // group 8 is left empty
    source.FindGroup(5)->sortField = "NAME";
    // A sort reorders the lists; the copy keeps that order.
    std::swap(source.Rows()[0], source.Rows()[1]);
    std::swap(source.FindGroup(5)->rows[0], source.FindGroup(5)->rows[1]);

    RowStore copy;
    copy.Add(0, Image("x").data());
    copy = source;
    EXPECT_EQ(copy.GetRecordLength(), kLength);
    EXPECT_EQ(Rows(copy.Rows()), (Strings{"1:b", "0:a", "2:c"}));
    EXPECT_EQ(Rows(copy.FindGroup(5)->rows), (Strings{"2:c", "0:a"}));
    EXPECT_EQ(copy.FindGroup(5)->sortField, "NAME");
    EXPECT_EQ(copy.FindGroup(8), nullptr);
    EXPECT_EQ(copy.Add(5, Image("e").data()).id, 4);  // the source's counter

    // The copy owns its rows.
    source.Clear();
    EXPECT_EQ(Rows(copy.FindGroup(6)->rows), (Strings{"1:b"}));
}

TEST(RowStoreTest, ReplaceGroupTakesTheOtherStoresRowsOfOneGroup) {
    RowStore snapshot(kLength);
    snapshot.Add(5, Image("a").data());
    snapshot.Add(6, Image("b").data());
    snapshot.Add(5, Image("c").data());
    RowStore live = snapshot;
    live.Remove(0);
    live.Add(5, Image("d").data());  // id 3, which the snapshot has not given yet
    std::swap(live.FindGroup(5)->rows[0], live.FindGroup(5)->rows[1]);
    live.FindGroup(5)->sortField = "NAME";

    snapshot.ReplaceGroup(live, 5);
    EXPECT_EQ(Rows(snapshot.FindGroup(5)->rows), (Strings{"3:d", "2:c"}));
    EXPECT_EQ(snapshot.FindGroup(5)->sortField, "NAME");
    EXPECT_EQ(Rows(snapshot.Rows()), (Strings{"1:b", "3:d", "2:c"}));
    // The counter moves past the ids taken, so a new row gets an id of its own.
    EXPECT_EQ(snapshot.Add(6, Image("e").data()).id, 4);
    // A group the other store lacks goes.
    snapshot.ReplaceGroup(live, 7);
    live.ClearGroups(6);
    snapshot.ReplaceGroup(live, 6);
    EXPECT_EQ(snapshot.FindGroup(6), nullptr);
    EXPECT_EQ(Rows(snapshot.Rows()), (Strings{"3:d", "2:c"}));
}

TEST(RowChangeLogTest, FlagsCombineAndTheLatestDataWins) {
    RowChangeLog log(kLength);
    EXPECT_EQ(log.Mark(RowChangeEntry::kModified, 3, Image("a").data()), nullptr);
    EXPECT_TRUE(log.IsEmpty());

    log.Add(RowChangeEntry::kInserted, 3, Image("a").data());
    RowChangeEntry* entry = log.Mark(RowChangeEntry::kModified, 3, Image("b").data());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->flags, RowChangeEntry::kInserted | RowChangeEntry::kModified);
    EXPECT_EQ(Text(entry->data.get()), "b");

    // Adding an id that is logged already keeps what was logged before.
    log.Add(RowChangeEntry::kDeleted, 3, Image("c").data());
    EXPECT_EQ(log.Find(3)->flags, 7);
    EXPECT_EQ(Text(log.Find(3)->data.get()), "c");

    // The row as read stays as it was first logged, in copies too.
    log.Add(RowChangeEntry::kModified, 1, Image("d").data(), Image("r").data());
    log.Add(RowChangeEntry::kModified, 1, Image("d").data(), Image("s").data());
    ASSERT_TRUE(log.Find(1)->read);
    EXPECT_EQ(Text(log.Find(1)->read.get()), "r");
    EXPECT_EQ(log.Find(3)->read, nullptr);
    std::vector<int32_t> ids;
    for (const auto& [id, e] : log.GetEntries())
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 3}));

    RowChangeLog copy(log);
    std::unique_ptr<RowChangeEntry> detached = log.Detach(1);
    ASSERT_TRUE(detached);
    EXPECT_FALSE(log.Contains(1));
    EXPECT_EQ(log.Detach(1), nullptr);
    log.Remove(3);
    EXPECT_TRUE(log.IsEmpty());
    EXPECT_TRUE(copy.Contains(1) && copy.Contains(3));
    EXPECT_EQ(Text(copy.Find(1)->data.get()), "d");
    ASSERT_TRUE(copy.Find(1)->read);
    EXPECT_EQ(Text(copy.Find(1)->read.get()), "r");

    // A copy of an entry replaces the one of its id, even the entry itself.
    copy.AddCopy(*copy.Find(3));
    EXPECT_EQ(copy.Find(3)->flags, 7);
    EXPECT_EQ(Text(copy.Find(3)->data.get()), "c");
}

}  // namespace
