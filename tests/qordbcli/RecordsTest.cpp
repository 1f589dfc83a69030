// Navigation, finds, inserts, modifications and deletions, list queries,
// transactions, isolation and sequences, through the exports.
#include <sqlite3.h>

#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "EngineFixture.h"

namespace qordbtest {
namespace {

// ITEMS: ID unique, GRP key with duplicates, NAME no key; from a data offset of 6.
class Records : public Engine {
  protected:
    void SetUp() override {
        Engine::SetUp();
        image_.Table("ITEMS", 6)
            .Field("ID", 'l', 0, 'u')
            .Field("GRP", 's', 0, 'd')
            .Field("NAME", 'c', 12);
        image_.Table("LOG").Field("ID", 'l', 0, 'u').Field("TXT", 'c', 8);
        dbId_ = service_.AddDatabase("STORE", image_);
        conn_ = Connect();
        items_ = image_.TableId("ITEMS");
        len_ = image_.DataLen("ITEMS");
    }

    int32_t Connect() {
        int32_t conn = service_.Login();
        Open(conn, dbId_, "STORE");
        return conn;
    }

    Rec Item(int32_t id, int16_t grp, const std::string& name) {
        Rec r(image_, "ITEMS");
        r.Int("ID", id).Int("GRP", grp, 2).Bytes("NAME", name);
        return r;
    }

    int32_t Insert(int32_t conn, int32_t id, int16_t grp, const std::string& name) {
        Rec r = Item(id, grp, name);
        return qordbcli_NewRec_20(conn, dbId_, items_, len_, r.Ptr());
    }

    void Key(const std::string& field) {
        ASSERT_EQ(qordbcli_DefineKey_16(conn_, dbId_, items_,
                                        field.empty() ? -1 : image_.FieldId("ITEMS", field)),
                  0);
    }

    using MoveFn = int32_t (*)(int32_t, int32_t, int32_t, int32_t, void**);
    // The ID of the record a move reached, or -rc.
    int64_t Move(MoveFn move, int32_t conn = 0) {
        void* out = nullptr;
        int32_t rc = move(conn ? conn : conn_, dbId_, items_, len_, &out);
        if (rc != 0) {
            EXPECT_EQ(out, nullptr);
            return -rc;
        }
        Rec r(image_, "ITEMS");
        r.Assign(out);
        qordbcli_FreePtr_4(out);
        return r.GetInt("ID");
    }

    // IDs of a list query's result, or {-rc}.
    std::vector<int64_t> Ids(int32_t rc, void* block, int32_t len) {
        if (rc != 0) {
            EXPECT_EQ(block, nullptr);
            EXPECT_EQ(len, 0);
            return {-rc};
        }
        std::vector<int64_t> ids;
        for (const std::string& row : Take(block, len, len_)) {
            Rec r(image_, "ITEMS");
            r.Assign(row.data());
            ids.push_back(r.GetInt("ID"));
        }
        return ids;
    }

    int32_t Count(int32_t conn, int32_t tableId) {
        int32_t n = -1;
        EXPECT_EQ(qordbcli_GetCount_16(conn, dbId_, tableId, &n), 0);
        return n;
    }

    qordb::ImageBuilder image_;
    int32_t dbId_ = 0, conn_ = 0, items_ = 0, len_ = 0;
};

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

TEST_F(Records, TransactionOverTwoDatabases) {
    qordb::ImageBuilder other;
    other.Table("T").Field("ID", 'l', 0, 'u');
    int32_t second = service_.AddDatabase("WORK", other);
    Open(conn_, second, "WORK");
    Rec rec(other, "T");
    rec.Int("ID", 1);
    int32_t t = other.TableId("T");
    auto countOther = [&] {
        int32_t n = -1;
        EXPECT_EQ(qordbcli_GetCount_16(conn_, second, t, &n), 0);
        return n;
    };
    for (uint8_t commit : {0, 1}) {
        SCOPED_TRACE(commit ? "commit" : "roll back");
        ASSERT_EQ(qordbcli_BeginTransaction_16(conn_, "Tomrek", 0, 0), 0);
        EXPECT_EQ(qordbcli_BeginTransaction_16(conn_, "OTHER", 0, 0), 10023);
        ASSERT_EQ(Insert(conn_, 1, 1, "a"), 0);
        ASSERT_EQ(qordbcli_NewRec_20(conn_, second, t, rec.Len(), rec.Ptr()), 0);
        EXPECT_EQ(Insert(conn_, 1, 1, "dup"), 10005);  // undoes only itself
        ASSERT_EQ(qordbcli_EndTransaction_8(conn_, commit), 0);
        EXPECT_EQ(Count(conn_, items_), commit);
        EXPECT_EQ(countOther(), commit);
    }
    EXPECT_EQ(qordbcli_EndTransaction_8(conn_, 1), 0);  // none open
}

TEST_F(Records, ConnectionsAreIsolated) {
    int32_t other = Connect();
    ASSERT_EQ(qordbcli_BeginTransaction_16(conn_, "A", 0, 0), 0);
    ASSERT_EQ(Insert(conn_, 1, 1, "a"), 0);
    EXPECT_EQ(Count(conn_, items_), 1);
    EXPECT_EQ(Count(other, items_), 0);
    EXPECT_EQ(Move(qordbcli_FirstRec_20, other), -10002);
    ASSERT_EQ(qordbcli_EndTransaction_8(conn_, 1), 0);
    EXPECT_EQ(Move(qordbcli_FirstRec_20, other), 1);
    // Positions and keys belong to each connection.
    ASSERT_EQ(Insert(conn_, 2, 1, "b"), 0);
    EXPECT_EQ(Move(qordbcli_LastRec_20), 2);
    EXPECT_EQ(Move(qordbcli_ReadCurrentRec_20, other), 1);
}

TEST_F(Records, MovesContinueFromARecordAnotherConnectionDeleted) {
    for (int id : {1, 2, 3}) {
        ASSERT_EQ(Insert(conn_, id, 5, "n"), 0);
    }
    int32_t other = Connect();
    Key("ID");
    EXPECT_EQ(Move(qordbcli_FirstRec_20), 1);
    EXPECT_EQ(Move(qordbcli_NextRec_20), 2);
    Rec two = Item(2, 5, "n");
    ASSERT_EQ(qordbcli_DefineKey_16(other, dbId_, items_, image_.FieldId("ITEMS", "ID")), 0);
    ASSERT_EQ(qordbcli_DelRec_20(other, dbId_, items_, len_, two.Ptr()), 0);
    EXPECT_EQ(Move(qordbcli_ReadCurrentRec_20), -10002);
    EXPECT_EQ(Move(qordbcli_NextRec_20), 3);
    EXPECT_EQ(Move(qordbcli_NextRec_20), -10002);
    EXPECT_EQ(Move(qordbcli_PrevRec_20), 1);
}

// A walk continued call after call, inside a transaction and outside one,
// through writes of its own connection: what each next move reaches follows
// every change made before it.
TEST_F(Records, WalksFollowTheWritesMadeBetweenTheirSteps) {
    for (bool inTransaction : {true, false}) {
        SCOPED_TRACE(inTransaction ? "inside a transaction" : "outside a transaction");
        ASSERT_EQ(qordbcli_TruncateFile_12(conn_, dbId_, items_), 0);
        for (auto [id, grp] : {std::pair{10, 1}, {20, 1}, {30, 2}, {40, 2}, {50, 3}}) {
            ASSERT_EQ(Insert(conn_, id, grp, "n"), 0);
        }
        if (inTransaction) {
            ASSERT_EQ(qordbcli_BeginTransaction_16(conn_, "WALK", 0, 0), 0);
        }
        Key("ID");
        EXPECT_EQ(Move(qordbcli_FirstRec_20), 10);
        EXPECT_EQ(Move(qordbcli_NextRec_20), 20);
        ASSERT_EQ(Insert(conn_, 25, 1, "new"), 0);  // after the position: reached
        ASSERT_EQ(Insert(conn_, 5, 1, "new"), 0);   // before it: not
        EXPECT_EQ(Move(qordbcli_NextRec_20), 25);
        Rec thirty = Item(30, 2, "n");
        ASSERT_EQ(qordbcli_DelRec_20(conn_, dbId_, items_, len_, thirty.Ptr()), 0);
        EXPECT_EQ(Move(qordbcli_NextRec_20), 40);  // the deleted next record is passed over
        Key("GRP");                                // 10 20 25 5 (ties in insertion order), 40, 50
        EXPECT_EQ(Move(qordbcli_PrevRec_20), 5);   // from 40 in the order of the new key
        EXPECT_EQ(Move(qordbcli_PrevRec_20), 25);
        EXPECT_EQ(Move(qordbcli_PrevRec_20), 20);
        Key("");  // without a key the current record changes: its gap stays the position
        Rec twenty = Item(20, 1, "n");
        ASSERT_EQ(qordbcli_DelRec_20(conn_, dbId_, items_, len_, twenty.Ptr()), 0);
        Key("GRP");
        EXPECT_EQ(Move(qordbcli_NextRec_20), 25);  // ties continue in insertion order
        Rec moved = Item(45, 2, "n");  // without a key: the current record (25) becomes 45
        ASSERT_EQ(qordbcli_DefineKey_16(conn_, dbId_, items_, -1), 0);
        ASSERT_EQ(qordbcli_ModRec_20(conn_, dbId_, items_, len_, moved.Ptr()), 0);
        Key("ID");
        EXPECT_EQ(Move(qordbcli_NextRec_20), 50);  // continues from its new key value
        EXPECT_EQ(Move(qordbcli_NextRec_20), -10002);
        EXPECT_EQ(Move(qordbcli_PrevRec_20), 45);
        if (inTransaction) {
            ASSERT_EQ(qordbcli_EndTransaction_8(conn_, 1), 0);
        }
        EXPECT_EQ(Move(qordbcli_PrevRec_20), 40);  // across the end of the transaction
    }
}

// A position kept between calls outside a transaction holds no snapshot: the
// next call sees what another connection committed meanwhile.
TEST_F(Records, EachCallOutsideATransactionSeesOthersCommits) {
    for (int id : {1, 2, 3}) {
        ASSERT_EQ(Insert(conn_, id, 5, "n"), 0);
    }
    int32_t other = Connect();
    Key("ID");
    EXPECT_EQ(Move(qordbcli_FirstRec_20), 1);
    ASSERT_EQ(qordbcli_BeginTransaction_16(other, "B", 0, 0), 0);
    ASSERT_EQ(Insert(other, 101, 5, "late"), 0);
    Rec two = Item(2, 5, "n");
    ASSERT_EQ(qordbcli_DefineKey_16(other, dbId_, items_, image_.FieldId("ITEMS", "ID")), 0);
    ASSERT_EQ(qordbcli_DelRec_20(other, dbId_, items_, len_, two.Ptr()), 0);
    EXPECT_EQ(Count(conn_, items_), 3);  // not committed yet
    ASSERT_EQ(qordbcli_EndTransaction_8(other, 1), 0);
    EXPECT_EQ(Move(qordbcli_NextRec_20), 3);  // 2 is gone
    EXPECT_EQ(Move(qordbcli_NextRec_20), 101);
    EXPECT_EQ(Count(conn_, items_), 3);
    // The other connection writes while this one keeps its position.
    Rec three = Item(3, 5, "three");
    ASSERT_EQ(qordbcli_ModRec_20(other, dbId_, items_, len_, three.Ptr()), 0);
    EXPECT_EQ(Move(qordbcli_PrevRec_20), 3);
    void* out = nullptr;
    ASSERT_EQ(qordbcli_ReadCurrentRec_20(conn_, dbId_, items_, len_, &out), 0);
    Rec seen(image_, "ITEMS");
    seen.Assign(out);
    qordbcli_FreePtr_4(out);
    EXPECT_EQ(seen.Text("NAME"), "three");
}

// Record numbers only grow: the number of a deleted record, the last one
// included, is never given again, also after truncation and by other
// connections.
TEST_F(Records, RecordNumbersAreNeverGivenAgain) {
    auto lastNumber = [&](int32_t conn) {
        EXPECT_EQ(qordbcli_DefineKey_16(conn, dbId_, items_, -1), 0);
        EXPECT_GT(Move(qordbcli_LastRec_20, conn), 0);
        EXPECT_EQ(qordbcli_LockRecord_16(conn, dbId_, items_, 0), 0);
        void* block = nullptr;
        int32_t len = 0;
        EXPECT_EQ(qordbcli_GetRecLocks_12(conn, &len, &block), 0);
        int32_t number = -1;
        if (len == static_cast<int32_t>(sizeof(LockListEntry))) {
            number = static_cast<LockListEntry*>(block)->recordNo;
        }
        qordbcli_FreePtr_4(block);
        EXPECT_EQ(qordbcli_UnlockRecord_16(conn, dbId_, items_, 0), 0);
        return number;
    };
    for (int id : {1, 2, 3}) {
        ASSERT_EQ(Insert(conn_, id, 5, "n"), 0);
    }
    const int32_t third = lastNumber(conn_);
    Key("");
    Rec three = Item(3, 5, "n");
    ASSERT_EQ(qordbcli_DelRec_20(conn_, dbId_, items_, len_, three.Ptr()), 0);
    ASSERT_EQ(Insert(conn_, 4, 5, "n"), 0);
    const int32_t fourth = lastNumber(conn_);
    EXPECT_GT(fourth, third);
    ASSERT_EQ(qordbcli_TruncateFile_12(conn_, dbId_, items_), 0);
    int32_t other = Connect();
    ASSERT_EQ(Insert(other, 5, 5, "n"), 0);
    EXPECT_GT(lastNumber(other), fourth);
}

// Inside a transaction a connection numbers its inserts from its last one;
// after the transaction ended, inserts of another connection count again.
TEST_F(Records, NumbersFollowOtherConnectionsAfterATransaction) {
    int32_t other = Connect();
    for (int32_t id : {1, 3}) {
        ASSERT_EQ(qordbcli_BeginTransaction_16(conn_, "T", 0, 0), 0);
        ASSERT_EQ(Insert(conn_, id, 1, "mine"), 0);
        ASSERT_EQ(qordbcli_EndTransaction_8(conn_, 1), 0);
        ASSERT_EQ(Insert(other, id + 1, 1, "other"), 0);
    }
    EXPECT_EQ(Count(conn_, items_), 4);
}

// A call that fails after it wrote leaves the service as it was: adding a user
// whose name exists draws a user id first, which goes back with the failure.
TEST_F(Records, AFailingCallUndoesWhatItWrote) {
    ASSERT_EQ(qordb_admin_add_user(kServer, kService, "CLERK", "PW", 1, 0, nullptr), 0);
    EXPECT_EQ(qordb_admin_add_user(kServer, kService, "clerk", "OTHER", 1, 0, nullptr), 10005);
    int32_t next = 0;
    ASSERT_EQ(qordbcli_GetNextId_12(conn_, "SYSDB_DBUSER", &next), 0);
    EXPECT_EQ(next, 3);  // the initial user 1, CLERK 2
    ASSERT_EQ(Insert(conn_, 1, 1, "a"), 0);
    ASSERT_EQ(Insert(conn_, 2, 1, "b"), 0);
    ASSERT_EQ(qordbcli_BeginTransaction_16(conn_, "T", 0, 0), 0);
    Key("ID");
    Rec taken = Item(2, 7, "b");
    ASSERT_EQ(qordbcli_FindRec_20(conn_, dbId_, items_, len_, taken.Ptr()), 0);
    Key("");
    taken = Item(1, 7, "b");  // the unique ID of the other record
    EXPECT_EQ(qordbcli_ModRec_20(conn_, dbId_, items_, len_, taken.Ptr()), 10005);
    EXPECT_EQ(Move(qordbcli_ReadCurrentRec_20), 2);  // unchanged, the transaction open
    EXPECT_EQ(qordbcli_BeginTransaction_16(conn_, "T", 0, 0), 10023);
    ASSERT_EQ(qordbcli_EndTransaction_8(conn_, 1), 0);
}

// Reads the service file itself, behind the engine: the rows, "a|b" a line.
std::string OnServiceFile(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* s = nullptr;
        const char* rest = sql.c_str();
        while (*rest && sqlite3_prepare_v2(db, rest, -1, &s, &rest) == SQLITE_OK && s) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(s); ++c) {
                    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
                    out += std::string(c ? "|" : "") + (text ? text : "NULL");
                }
                out += "\n";
            }
            sqlite3_finalize(s);
        }
    }
    out += sqlite3_errcode(db) == SQLITE_OK ? "" : sqlite3_errmsg(db);
    sqlite3_close(db);
    return out;
}

// A call that writes more than once and fails at a later write undoes its
// earlier ones, inside a named transaction (which stays open) and outside one:
// _CreateTablespace@8 writes the database's entry, then its SYSDB
// "tablespace" row, which a trigger of the service file refuses.
TEST_F(Records, AFailingCallUndoesItsEarlierWritesInAndOutsideATransaction) {
    const std::string file = service_.File();
    std::smatch table;
    const std::string view = OnServiceFile(
        file, "SELECT sql FROM sqlite_master WHERE name = 'SYSDB.tablespace' COLLATE NOCASE");
    ASSERT_TRUE(std::regex_search(view, table, std::regex("FROM (t19_[0-9]+)"))) << view;
    ASSERT_EQ(qordb_admin_run_sql(kServer, kService,
                                  ("CREATE TRIGGER refuse BEFORE INSERT ON " + table.str(1) +
                                   " BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                      .c_str()),
              0);
    const std::string content =
        "SELECT type, name FROM sqlite_master ORDER BY name; "
        "SELECT dbid, name FROM _si_database ORDER BY dbid; "
        "SELECT count(*) FROM " +
        table.str(1);
    const std::string before = OnServiceFile(file, content);
    for (bool inTransaction : {true, false}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "alone");
        if (inTransaction) {
            ASSERT_EQ(qordbcli_BeginTransaction_16(conn_, "T", 0, 0), 0);
        }
        EXPECT_NE(qordbcli_CreateTablespace_8(conn_, "STOCK"), 0);
        if (inTransaction) {
            EXPECT_EQ(qordbcli_BeginTransaction_16(conn_, "T", 0, 0), 10023);  // still open
            ASSERT_EQ(qordbcli_EndTransaction_8(conn_, 1), 0);
        }
        EXPECT_EQ(OnServiceFile(file, content), before);
    }
    ASSERT_EQ(qordb_admin_run_sql(kServer, kService, "DROP TRIGGER refuse"), 0);
    EXPECT_EQ(qordbcli_CreateTablespace_8(conn_, "STOCK"), 0);
}

// Inside a transaction the engine's own writes to a system table (a sequence
// drawn for the first time) and the client's writes to the same table mix
// without clashing record numbers.
TEST_F(Records, OwnAndClientWritesToOneTableMix) {
    qordb::ImageBuilder sys;  // the layout of SYSDB "sequencies"
    sys.Table("sequencies").Field("seq_name", 'c', 64, 'u').Field("seq_id", 'l');
    for (const char* f : {"seq_step", "seq_max", "seq_min", "seq_chace", "seq_recycle"}) {
        sys.Field(f, 'l');
    }
    Open(conn_, 19, "SYSDB");
    const int32_t table = 10007;
    ASSERT_EQ(qordbcli_BeginTransaction_16(conn_, "MIX", 0, 0), 0);
    for (const char* name : {"A_FIRST", "B_SECOND"}) {
        Rec r(sys, "sequencies");
        r.Bytes("seq_name", name).Int("seq_id", 10).Int("seq_step", 1);
        ASSERT_EQ(qordbcli_NewRec_20(conn_, 19, table, r.Len(), r.Ptr()), 0) << name;
        int32_t value = 0;
        ASSERT_EQ(qordbcli_GetNextId_12(conn_, (std::string(name) + "_DRAWN").c_str(), &value), 0);
        EXPECT_EQ(value, 1);
    }
    ASSERT_EQ(qordbcli_EndTransaction_8(conn_, 1), 0);
    int32_t value = 0;
    ASSERT_EQ(qordbcli_GetNextId_12(conn_, "b_second", &value), 0);
    EXPECT_EQ(value, 10);
}

TEST_F(Records, FreeDbHandlerRollsBack) {
    int32_t other = Connect();
    ASSERT_EQ(qordbcli_BeginTransaction_16(other, "A", 0, 0), 0);
    ASSERT_EQ(Insert(other, 1, 1, "a"), 0);
    ASSERT_EQ(qordbcli_FreeDbHandler_4(other), 0);
    EXPECT_EQ(Count(conn_, items_), 0);
    EXPECT_EQ(Insert(conn_, 1, 1, "a"), 0);  // the write lock went with the handle
}

TEST_F(Records, Sequences) {
    auto next = [&](const char* name) {
        int32_t v = -99;
        int32_t rc = qordbcli_GetNextId_12(conn_, name, &v);
        return rc ? -rc : v;
    };
    EXPECT_EQ(next("STORE_items_NextID"), 1);
    EXPECT_EQ(next("store_ITEMS_nextid"), 2);  // names without regard to case
    EXPECT_EQ(next("sysdb_dbuser"), 2);        // after the initial user
    ASSERT_EQ(qordbcli_BeginTransaction_16(conn_, "SEQ", 0, 0), 0);
    EXPECT_EQ(next("STORE_ITEMS_NEXTID"), 3);
    ASSERT_EQ(qordbcli_EndTransaction_8(conn_, 0), 0);
    EXPECT_EQ(next("STORE_ITEMS_NEXTID"), 3);  // drawn values follow the transaction
    EXPECT_EQ(next(std::string(64, 'S').c_str()), -10049);
}

// Sequences at their limits: steps other than 1, a maximum or minimum passed
// with and without cycling, and the 32-bit range.
TEST_F(Records, SequencesAtTheirLimits) {
    struct Case {
        const char* name;
        const char* id;
        const char* step;
        const char* max;
        const char* min;
        const char* recycle;
        std::vector<int32_t> draws;  // values, or -code
    } cases[] = {
        {"BY_TWO", "5", "2", "0", "0", "0", {5, 7, 9}},
        {"DOWN", "3", "-1", "0", "1", "0", {3, 2, 1, -10061, -10061}},
        {"UP_TO", "9", "1", "10", "0", "0", {9, 10, -10061, -10061}},
        {"CYCLE", "9", "1", "10", "5", "1", {9, 10, 5, 6}},
        {"CYCLE_FROM_1", "2", "1", "3", "0", "1", {2, 3, 1, 2}},
        {"CYCLE_DOWN", "2", "-1", "3", "1", "1", {2, 1, 3, 2}},
        {"BY_THREE_PAST", "8", "3", "10", "0", "0", {8, -10061}},
        {"TOP", "2147483646", "1", "0", "0", "0", {2147483646, -10061}},
        {"BOTTOM", "-2147483647", "-1", "0", "0", "0", {-2147483647, -10061}},
    };
    const char* names[] = {"seq_name", "seq_id", "seq_step", "seq_max", "seq_min", "seq_recycle"};
    for (const Case& c : cases) {
        const char* values[] = {c.name, c.id, c.step, c.max, c.min, c.recycle};
        ASSERT_EQ(
            qordb_admin_put_record_text(kServer, kService, 19, "sequencies", names, values, 6), 0);
        std::vector<int32_t> drawn;
        for (size_t i = 0; i < c.draws.size(); ++i) {
            int32_t v = 0;
            const int32_t rc = qordbcli_GetNextId_12(conn_, c.name, &v);
            drawn.push_back(rc ? -rc : v);
        }
        EXPECT_EQ(drawn, c.draws) << c.name;
    }
}

}  // namespace
}  // namespace qordbtest
