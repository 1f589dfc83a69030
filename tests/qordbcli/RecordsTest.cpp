// Navigation, finds, inserts, modifications and deletions, and list queries,
// through the exports.
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "RecordsFixture.h"

namespace qordbtest {
namespace {

TEST_F(Records, MovesAndTheirEnds) {
    EXPECT_EQ(Move(qordbcli_FirstRec_20), -10002);
    EXPECT_EQ(Move(qordbcli_NextRec_20), -10002);
    for (int id : {30, 10, 20}) {
        ASSERT_EQ(Insert(conn_, id, 1, "x"), 0);
    }
    EXPECT_EQ(Move(qordbcli_NextRec_20), 30);  // from none: the first, natural order
    EXPECT_EQ(Move(qordbcli_LastRec_20), 20);
    EXPECT_EQ(Move(qordbcli_NextRec_20), -10002);
    EXPECT_EQ(Move(qordbcli_PrevRec_20), 10);  // the failed move kept the position
    Key("ID");
    EXPECT_EQ(Move(qordbcli_NextRec_20), 20);  // the current record stays with the new key
    EXPECT_EQ(Move(qordbcli_FirstRec_20), 10);
    EXPECT_EQ(Move(qordbcli_PrevRec_20), -10002);
    EXPECT_EQ(Move(qordbcli_ReadCurrentRec_20), 10);
    void* out = nullptr;
    EXPECT_EQ(qordbcli_FirstRec_20(conn_, dbId_, items_, len_ + 1, &out), 10036);
    EXPECT_EQ(qordbcli_FirstRec_20(conn_, dbId_, 10009, len_, &out), 10012);
    EXPECT_EQ(qordbcli_FirstRec_20(conn_, 19, items_, len_, &out), 10004);
    EXPECT_EQ(qordbcli_DefineKey_16(conn_, dbId_, items_, 1003), 10013);
    EXPECT_EQ(qordbcli_DefineKey_16(conn_, dbId_, items_, 3), 10013);
}

// Blocks held at once, more than a caller usually holds, released in an
// order of their own: each is released once, a second release or an unknown
// block is refused, and none is left counted.
TEST_F(Records, HandedOutBlocksAreReleasedEachOnce) {
    ASSERT_EQ(Insert(conn_, 1, 1, "x"), 0);
    const int32_t before = qordb_admin_outstanding_buffers();
    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i) {
        void* out = nullptr;
        ASSERT_EQ(qordbcli_FirstRec_20(conn_, dbId_, items_, len_, &out), 0);
        blocks.push_back(out);
    }
    EXPECT_EQ(qordb_admin_outstanding_buffers(), before + 40);
    std::vector<void*> order;
    for (size_t i = 1; i < blocks.size(); i += 2) {
        order.push_back(blocks[i]);  // the odd ones first, the first held among them
    }
    for (size_t i = blocks.size(); i >= 2; i -= 2) {
        order.push_back(blocks[i - 2]);  // then the even ones, the last held first
    }
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(qordbcli_FreePtr_4(order[i]), 0) << i;
        EXPECT_EQ(qordbcli_FreePtr_4(order[i]), 10050) << i;
        EXPECT_EQ(qordb_admin_outstanding_buffers(), before + 39 - static_cast<int32_t>(i));
    }
    int local = 0;
    EXPECT_EQ(qordbcli_FreePtr_4(&local), 10050);
}

TEST_F(Records, FindsByTheDefinedKey) {
    for (auto [id, grp] : {std::pair{1, 5}, {2, 7}, {3, 5}, {4, 5}}) {
        ASSERT_EQ(Insert(conn_, id, grp, "n"), 0);
    }
    Rec search = Item(0, 5, "");
    EXPECT_EQ(qordbcli_FindRec_20(conn_, dbId_, items_, len_, search.Ptr()), 10002);  // no key
    Key("GRP");
    ASSERT_EQ(qordbcli_FindRec_20(conn_, dbId_, items_, len_, search.Ptr()), 0);
    EXPECT_EQ(search.GetInt("ID"), 1);  // found record written into the caller's block
    ASSERT_EQ(qordbcli_FindRecNext_20(conn_, dbId_, items_, len_, search.Ptr()), 0);
    EXPECT_EQ(search.GetInt("ID"), 3);
    ASSERT_EQ(qordbcli_FindRecNext_20(conn_, dbId_, items_, len_, search.Ptr()), 0);
    EXPECT_EQ(search.GetInt("ID"), 4);
    EXPECT_EQ(qordbcli_FindRecNext_20(conn_, dbId_, items_, len_, search.Ptr()), 10002);
    ASSERT_EQ(qordbcli_FindRecPrev_20(conn_, dbId_, items_, len_, search.Ptr()), 0);
    EXPECT_EQ(search.GetInt("ID"), 3);
    Rec missing = Item(0, 6, "");
    EXPECT_EQ(qordbcli_FindRec_20(conn_, dbId_, items_, len_, missing.Ptr()), 10002);
    EXPECT_EQ(Move(qordbcli_ReadCurrentRec_20), 3);  // a failed find left the position
}

TEST_F(Records, InsertRefusesDuplicateUniqueKeys) {
    ASSERT_EQ(Insert(conn_, 1, 1, "a"), 0);
    EXPECT_EQ(Insert(conn_, 1, 2, "b"), 10005);
    EXPECT_EQ(Insert(conn_, 2, 1, "a"), 0);  // duplicates allowed on GRP and NAME
    EXPECT_EQ(Count(conn_, items_), 2);
}

TEST_F(Records, ModifyAndDeleteChooseTheirRecord) {
    for (auto [id, grp, name] : {std::tuple{1, 5, "a"}, {2, 5, "b"}, {3, 6, "c"}}) {
        ASSERT_EQ(Insert(conn_, id, grp, name), 0);
    }
    struct Step {
        const char* what;
        const char* key;  // "" no key
        bool deleting;
        int32_t id;
        int16_t grp;
        const char* name;
        int32_t expected;
    };
    Rec none = Item(0, 0, "");
    EXPECT_EQ(qordbcli_ModRec_20(conn_, dbId_, items_, len_, none.Ptr()), 10002);  // no current
    const Step steps[] = {
        {"keyed modify of the only match", "ID", false, 3, 6, "C", 0},
        {"unique key taken", "GRP", false, 1, 6, "C", 10005},
        {"several matches, none current", "GRP", false, 9, 5, "x", 10028},
        {"no match", "ID", false, 7, 5, "x", 10002},
        {"delete of several matches: the byte-equal one", "GRP", true, 2, 5, "b", 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Key(s.key);
        Rec r = Item(s.id, s.grp, s.name);
        auto change = s.deleting ? qordbcli_DelRec_20 : qordbcli_ModRec_20;
        EXPECT_EQ(change(conn_, dbId_, items_, len_, r.Ptr()), s.expected);
    }
    void* block = nullptr;
    int32_t len = len_;
    ASSERT_EQ(qordbcli_GetAllRec_20(conn_, dbId_, items_, &len, &block), 0);
    std::vector<std::string> names;
    for (const std::string& row : Take(block, len, len_)) {
        Rec r(image_, "ITEMS");
        r.Assign(row.data());
        names.push_back(r.Text("NAME"));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "C"}));
}

// A modify that changes one key, the other, both or none: each key then
// finds the record by its value as the image holds it, and by no other.
TEST_F(Records, ModifiedKeysAreFoundByTheirNewValuesOnly) {
    ASSERT_EQ(Insert(conn_, 1, 5, "a"), 0);
    ASSERT_EQ(Insert(conn_, 2, 6, "b"), 0);
    const struct {
        const char* what;
        int32_t id;
        int16_t grp;
        const char* name;
    } changes[] = {
        {"the duplicate key", 1, 7, "a"},
        {"the unique key", 3, 7, "a"},
        {"both keys", 4, 8, "a"},
        {"no key", 4, 8, "z"},
    };
    int32_t id = 1;
    int16_t grp = 5;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        Key("ID");  // the record changed is the one of the unique key's old value
        Rec old = Item(id, grp, "");
        ASSERT_EQ(qordbcli_FindRec_20(conn_, dbId_, items_, len_, old.Ptr()), 0);
        Key("");
        Rec changed = Item(c.id, c.grp, c.name);
        ASSERT_EQ(qordbcli_ModRec_20(conn_, dbId_, items_, len_, changed.Ptr()), 0);
        for (const char* key : {"ID", "GRP"}) {
            Key(key);
            Rec now = Item(c.id, c.grp, "");
            ASSERT_EQ(qordbcli_FindRec_20(conn_, dbId_, items_, len_, now.Ptr()), 0) << key;
            EXPECT_EQ(now.Text("NAME"), c.name) << key;
            Rec before = Item(id, grp, "");
            const bool same = std::string(key) == "ID" ? id == c.id : grp == c.grp;
            EXPECT_EQ(qordbcli_FindRec_20(conn_, dbId_, items_, len_, before.Ptr()),
                      same ? 0 : 10002)
                << key;
        }
        id = c.id;
        grp = c.grp;
    }
    Key("GRP");
    EXPECT_EQ(Move(qordbcli_FirstRec_20), 2);  // 6 before 8
    EXPECT_EQ(Move(qordbcli_NextRec_20), 4);
}

// Rows a list query handed out are changed by their unique key as the record
// that holds the key value now: the row itself while it still holds it, else
// whichever record does (after other connections deleted it, gave its value
// to another record, or moved its own value away), else none.
TEST_F(Records, ListedRowsAreChangedAsTheRecordHoldingTheirKeyNow) {
    for (auto [id, name] : {std::pair{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}}) {
        ASSERT_EQ(Insert(conn_, id, 5, name), 0);
    }
    auto names = [&] {
        void* block = nullptr;
        int32_t len = len_;
        EXPECT_EQ(qordbcli_GetAllRec_20(conn_, dbId_, items_, &len, &block), 0);
        std::map<int64_t, std::string> out;
        for (const std::string& row : Take(block, len, len_)) {
            Rec r(image_, "ITEMS");
            r.Assign(row.data());
            out[r.GetInt("ID")] += r.Text("NAME");
        }
        return out;
    };
    auto change = [&](int32_t conn, bool deleting, int32_t id, int16_t grp, const char* name) {
        Rec r = Item(id, grp, name);
        return (deleting ? qordbcli_DelRec_20 : qordbcli_ModRec_20)(conn, dbId_, items_, len_,
                                                                    r.Ptr());
    };
    names();  // every row handed out
    const int32_t other = Connect();
    ASSERT_EQ(qordbcli_DefineKey_16(other, dbId_, items_, image_.FieldId("ITEMS", "ID")), 0);
    ASSERT_EQ(change(other, false, 1, 7, "a"), 0);  // another value of the other key
    ASSERT_EQ(change(other, true, 2, 5, ""), 0);
    ASSERT_EQ(Insert(other, 2, 6, "two"), 0);
    Rec three = Item(3, 5, "");
    ASSERT_EQ(qordbcli_FindRec_20(other, dbId_, items_, len_, three.Ptr()), 0);
    ASSERT_EQ(qordbcli_DefineKey_16(other, dbId_, items_, -1), 0);
    ASSERT_EQ(change(other, false, 30, 5, "c"), 0);  // the current record's id moves
    ASSERT_EQ(Insert(other, 3, 6, "three"), 0);
    ASSERT_EQ(qordbcli_DefineKey_16(other, dbId_, items_, image_.FieldId("ITEMS", "ID")), 0);
    ASSERT_EQ(change(other, true, 4, 5, ""), 0);

    Key("ID");
    EXPECT_EQ(change(conn_, false, 1, 5, "A"), 0);
    EXPECT_EQ(change(conn_, false, 2, 6, "B"), 0);
    EXPECT_EQ(change(conn_, false, 3, 6, "C"), 0);
    EXPECT_EQ(change(conn_, false, 4, 5, "D"), 10002);
    EXPECT_EQ(change(conn_, true, 5, 5, ""), 0);
    EXPECT_EQ(change(conn_, true, 5, 5, ""), 10002);
    ASSERT_EQ(Insert(conn_, 5, 5, "five"), 0);
    EXPECT_EQ(change(conn_, false, 5, 5, "E"), 0);
    EXPECT_EQ(names(),
              (std::map<int64_t, std::string>{{1, "A"}, {2, "B"}, {3, "C"}, {5, "E"}, {30, "c"}}));
    // Every key finds each record by the value its image holds.
    const int32_t grp = image_.FieldId("ITEMS", "GRP");
    for (auto [value, ids] : {std::pair{5, std::vector<int64_t>{1, 30, 5}},
                              {6, std::vector<int64_t>{2, 3}},
                              {7, std::vector<int64_t>{-10002}}}) {
        Rec search = Item(0, static_cast<int16_t>(value), "");
        void* block = nullptr;
        int32_t len = len_;
        const int32_t rc =
            qordbcli_FindList_28(conn_, &len, search.Ptr(), &block, dbId_, items_, grp);
        EXPECT_EQ(Ids(rc, block, len), ids) << value;
    }
}

// The connection's own deletions, inserts, key changes, rollbacks and newer
// list queries after a list query: every modification and deletion by the
// unique key answers as it does when no list query handed the rows out, and
// leaves the same rows.
TEST_F(Records, OwnChangesAfterAListAnswerAsWithoutIt) {
    // 'L' lists (all rows, or those of group `grp`) in the listed run only;
    // 'k' defines the key named by `name`; 'b', 'c', 'r' begin, commit and
    // roll back; 'm', 'd', 'i' modify, delete and insert.
    struct Step {
        char op;
        int32_t id = 0;
        int16_t grp = 0;
        const char* name = "";
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    std::vector<Case> cases = {
        {"own deletion and insert",
         {{'L'},
          {'d', 2},
          {'m', 2, 5, "B"},
          {'i', 2, 6, "two"},
          {'m', 2, 6, "B"},
          {'d', 5},
          {'d', 5},
          {'i', 3, 6, "dup"},
          {'m', 3, 8, "C"}}},
        {"own key changes",
         {{'L'},
          {'k', 0, 0, "GRP"},
          {'m', 30, 8, "c"},
          {'m', 3, 9, "d"},
          {'k', 0, 0, "ID"},
          {'m', 3, 9, "D"},
          {'m', 30, 8, "C"},
          {'m', 4, 9, "x"},
          {'d', 4},
          {'m', 1, 5, "A"}}},
        {"rollback",
         {{'b'},
          {'d', 2},
          {'i', 6, 5, "f"},
          {'L'},
          {'k', 0, 0, "GRP"},
          {'m', 30, 8, "c"},
          {'k', 0, 0, "ID"},
          {'r'},
          {'m', 6, 5, "F"},
          {'m', 2, 5, "B"},
          {'m', 3, 8, "C"},
          {'m', 30, 8, "x"},
          {'d', 6}}},
        {"commit",
         {{'b'}, {'L'}, {'d', 2}, {'i', 2, 7, "two"}, {'c'}, {'m', 2, 7, "B"}, {'d', 2}, {'d', 2}}},
        {"newer list query",
         {{'L'}, {'L', 0, 5}, {'m', 3, 8, "C"}, {'m', 1, 5, "A"}, {'d', 4}, {'m', 4, 9, "x"}}},
    };
    // A list long enough to be searched by a map rather than row by row.
    Case longer{"longer list", {}};
    for (int32_t id = 10; id < 40; ++id)
        longer.steps.push_back({'i', id, 7, "n"});
    for (const Step& s : std::initializer_list<Step>{{'L'},
                                                     {'m', 25, 7, "N"},
                                                     {'d', 12},
                                                     {'m', 12, 7, "N"},
                                                     {'i', 12, 8, "new"},
                                                     {'m', 12, 8, "N"},
                                                     {'m', 39, 9, "N"},
                                                     {'m', 2, 5, "B"}})
        longer.steps.push_back(s);
    cases.push_back(longer);
    auto run = [&](const Case& c, bool listed) {
        EXPECT_EQ(qordbcli_TruncateFile_12(conn_, dbId_, items_), 0);
        for (auto [id, grp, name] :
             {std::tuple{1, 5, "a"}, {2, 5, "b"}, {3, 8, "c"}, {4, 9, "d"}, {5, 5, "e"}}) {
            EXPECT_EQ(Insert(conn_, id, static_cast<int16_t>(grp), name), 0);
        }
        Key("ID");
        std::string answers;
        for (const Step& s : c.steps) {
            Rec r = Item(s.id, s.grp, s.name);
            void* block = nullptr;
            int32_t len = len_, rc = 0;
            switch (s.op) {
                case 'L':
                    if (!listed)
                        continue;
                    rc = s.grp ? qordbcli_FindList_28(conn_, &len, r.Ptr(), &block, dbId_, items_,
                                                      image_.FieldId("ITEMS", "GRP"))
                               : qordbcli_GetAllRec_20(conn_, dbId_, items_, &len, &block);
                    EXPECT_EQ(rc, 0);
                    Take(block, rc ? 0 : len, len_);
                    continue;
                case 'k':
                    rc = qordbcli_DefineKey_16(conn_, dbId_, items_,
                                               image_.FieldId("ITEMS", s.name));
                    break;
                case 'b':
                    rc = qordbcli_BeginTransaction_16(conn_, "OWN", 0, 0);
                    break;
                case 'c':
                case 'r':
                    rc = qordbcli_EndTransaction_8(conn_, s.op == 'c');
                    break;
                case 'm':
                    rc = qordbcli_ModRec_20(conn_, dbId_, items_, len_, r.Ptr());
                    break;
                case 'd':
                    rc = qordbcli_DelRec_20(conn_, dbId_, items_, len_, r.Ptr());
                    break;
                default:
                    rc = qordbcli_NewRec_20(conn_, dbId_, items_, len_, r.Ptr());
                    break;
            }
            answers += std::string(1, s.op) + std::to_string(s.id) + "=" + std::to_string(rc) + " ";
        }
        void* block = nullptr;
        int32_t len = len_;
        EXPECT_EQ(qordbcli_GetAllRec_20(conn_, dbId_, items_, &len, &block), 0);
        for (const std::string& row : Take(block, len, len_)) {
            Rec r(image_, "ITEMS");
            r.Assign(row.data());
            answers += "|" + std::to_string(r.GetInt("ID")) + "," +
                       std::to_string(r.GetInt("GRP", 2)) + "," + r.Text("NAME");
        }
        return answers;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string unlisted = run(c, false);
        EXPECT_EQ(run(c, true), unlisted);
        EXPECT_NE(unlisted.find("=10002"), std::string::npos);  // some calls find nothing
    }
}

TEST_F(Records, CurrentRecordWinsAndDeletionLeavesAGap) {
    for (int id : {1, 2, 3, 4}) {
        ASSERT_EQ(Insert(conn_, id, 5, "n"), 0);
    }
    Key("");
    EXPECT_EQ(Move(qordbcli_FirstRec_20), 1);
    EXPECT_EQ(Move(qordbcli_NextRec_20), 2);
    Key("GRP");  // all four match; the current record is the one changed
    Rec changed = Item(2, 5, "two");
    ASSERT_EQ(qordbcli_ModRec_20(conn_, dbId_, items_, len_, changed.Ptr()), 0);
    Key("");  // without a key: the current record
    ASSERT_EQ(qordbcli_DelRec_20(conn_, dbId_, items_, len_, changed.Ptr()), 0);
    EXPECT_EQ(Move(qordbcli_ReadCurrentRec_20), -10002);
    EXPECT_EQ(Move(qordbcli_NextRec_20), 3);  // continues from the gap
    EXPECT_EQ(Move(qordbcli_PrevRec_20), 1);
    ASSERT_EQ(qordbcli_TruncateFile_12(conn_, dbId_, items_), 0);
    EXPECT_EQ(Move(qordbcli_NextRec_20), -10002);
    EXPECT_EQ(Count(conn_, items_), 0);
    EXPECT_EQ(qordbcli_TruncateFile_12(conn_, dbId_, -1), 10012);
}

TEST_F(Records, ListQueries) {
    for (auto [id, grp] : {std::pair{1, 5}, {2, 3}, {3, 5}, {4, 9}, {5, 7}}) {
        ASSERT_EQ(Insert(conn_, id, grp, "n"), 0);
    }
    const int32_t grp = image_.FieldId("ITEMS", "GRP");
    const int32_t name = image_.FieldId("ITEMS", "NAME");
    using ListFn = int32_t (*)(int32_t, int32_t*, void**, void**, int32_t, int32_t, int32_t);
    struct Case {
        const char* what;
        ListFn fn;
        int32_t key;
        int16_t value;
        std::vector<int64_t> ids;
    } cases[] = {
        {"equal", qordbcli_FindList_28, grp, 5, {1, 3}},
        {"equal, none", qordbcli_FindList_28, grp, 6, {-10002}},
        {"at least (inclusive)", qordbcli_FindGreater_28, grp, 7, {5, 4}},
        {"at most (inclusive)", qordbcli_FindLess_28, grp, 5, {2, 1, 3}},
        {"at most, none", qordbcli_FindLess_28, grp, 2, {-10002}},
        {"a field without key is scanned", qordbcli_FindList_28, name, 0, {-10002}},
        {"bad key", qordbcli_FindList_28, 1007, 5, {-10013}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rec search = Item(0, c.value, "");
        void* block = &block;
        int32_t len = len_;
        int32_t rc = c.fn(conn_, &len, search.Ptr(), &block, dbId_, items_, c.key);
        EXPECT_EQ(Ids(rc, block, len), c.ids);
    }
    auto between = [&](int16_t low, int16_t high) {
        Rec lo = Item(0, low, ""), hi = Item(0, high, "");
        void* block = nullptr;
        int32_t len = len_;
        int32_t rc =
            qordbcli_FindBetween_32(conn_, dbId_, items_, lo.Data(), hi.Data(), &block, grp, &len);
        return Ids(rc, block, len);
    };
    EXPECT_EQ(between(3, 7), (std::vector<int64_t>{2, 1, 3, 5}));
    EXPECT_EQ(between(7, 3), (std::vector<int64_t>{-10002}));
    Rec search = Item(0, 5, "");
    void* block = nullptr;
    int32_t len = len_ - 1;
    EXPECT_EQ(qordbcli_FindList_28(conn_, &len, search.Ptr(), &block, dbId_, items_, grp), 10036);
}

TEST_F(Records, FindListOrAnswersEachValueRowInOrder) {
    for (auto [id, grp] : {std::pair{1, 5}, {2, 3}, {3, 5}}) {
        ASSERT_EQ(Insert(conn_, id, grp, "n"), 0);
    }
    std::string rows;
    for (int16_t v : {5, 5, 3, 8, 5}) {  // an adjacent repeat is skipped, a later one answered
        rows += Item(0, v, "").Raw();
    }
    void* values = rows.data();
    void* block = nullptr;
    int32_t len = static_cast<int32_t>(rows.size());
    int32_t rc = qordbcli_FindListOr_28(conn_, &len, &values, &block, dbId_, items_,
                                        image_.FieldId("ITEMS", "GRP"));
    EXPECT_EQ(Ids(rc, block, len), (std::vector<int64_t>{1, 3, 2, 1, 3}));
    len = 0;
    EXPECT_EQ(qordbcli_FindListOr_28(conn_, &len, nullptr, &block, dbId_, items_,
                                     image_.FieldId("ITEMS", "GRP")),
              10002);
    len = len_ + 1;
    EXPECT_EQ(qordbcli_FindListOr_28(conn_, &len, &values, &block, dbId_, items_,
                                     image_.FieldId("ITEMS", "GRP")),
              10036);
}

}  // namespace
}  // namespace qordbtest
