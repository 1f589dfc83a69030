// Modifications and deletions by a unique key of rows that a list query
// handed out: they answer and write as the key search does, whatever bytes
// the image holds beside the key's value and whatever other connections did
// to the record since.
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "EngineFixture.h"

namespace qordbtest {
namespace {

using namespace std::string_literals;

std::string Le(uint64_t value, int width) {
    std::string out(static_cast<size_t>(width), '\0');
    for (int i = 0; i < width; ++i)
        out[static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
    return out;
}

std::string Real(double v) {
    return Le(std::bit_cast<uint64_t>(v), 8);
}

std::string Float(float v) {
    return Le(std::bit_cast<uint32_t>(v), 4);
}

// A unique key K of one kind, its bytes from the record's start, then V, a
// field without key. `listed` is what the record holds when it is listed;
// `image` the bytes a program writes back, the same value for the key search;
// `renamed` another value.
struct Kind {
    const char* what;
    void (*fields)(qordb::ImageBuilder&);
    std::string listed, image, renamed;
};

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"text, bytes after its end in the image",
         [](qordb::ImageBuilder& b) { b.Field("K", 'c', 8, 'u'); }, "ABC"s + std::string(5, '\0'),
         "ABC\0COD\0"s, "XYZ"s + std::string(5, '\0')},
        {"text, bytes after its end in the record",
         [](qordb::ImageBuilder& b) { b.Field("K", 'c', 8, 'u'); }, "ABC\0LONG"s,
         "ABC"s + std::string(5, '\0'), "ABD\0LONG"s},
        {"text of every byte", [](qordb::ImageBuilder& b) { b.Field("K", 'c', 6, 'u', 4); },
         "AB\0\0\0\0"s, "AB\0\0\0\0"s, "AB\0X\0\0"s},
        {"group", [](qordb::ImageBuilder& b) { b.Group("K", 6, 'u').Field("KB", 'c', 6); },
         "AB\0\0\0\0"s, "AB\0\0\0\0"s, "AB\0Y\0\0"s},
        {"compound of a text and a number",
         [](qordb::ImageBuilder& b) {
             b.Field("KA", 'c', 6).Field("KB", 's').Compound("K", 'u', {"KA", "KB"});
         },
         "ABC\0OL"s + Le(5, 2), "ABC\0\0\0"s + Le(5, 2), "ABC\0OL"s + Le(6, 2)},
        {"real, -0 for 0", [](qordb::ImageBuilder& b) { b.Field("K", 'F', 0, 'u'); }, Real(0.0),
         Real(-0.0), Real(7.0)},
        {"real, another not-a-number", [](qordb::ImageBuilder& b) { b.Field("K", 'F', 0, 'u'); },
         Le(0x7ff8000000000001, 8), Le(0xfff8000000000002, 8), Real(1.5)},
        {"float, -0 for 0", [](qordb::ImageBuilder& b) { b.Field("K", 'f', 0, 'u'); }, Float(0.0f),
         Float(-0.0f), Float(7.0f)},
        {"byte", [](qordb::ImageBuilder& b) { b.Field("K", 'c', 1, 'u'); }, "A", "A", "B"},
        {"short", [](qordb::ImageBuilder& b) { b.Field("K", 's', 0, 'u'); }, Le(0xfffe, 2),
         Le(0xfffe, 2), Le(3, 2)},
        {"unsigned short", [](qordb::ImageBuilder& b) { b.Field("K", 's', 0, 'u', 4); },
         Le(0xffff, 2), Le(0xffff, 2), Le(1, 2)},
        {"integer", [](qordb::ImageBuilder& b) { b.Field("K", 'i', 0, 'u'); }, Le(0xfffffff9, 4),
         Le(0xfffffff9, 4), Le(7, 4)},
        {"long", [](qordb::ImageBuilder& b) { b.Field("K", 'l', 0, 'u'); }, Le(123456, 4),
         Le(123456, 4), Le(654321, 4)},
        {"unsigned long", [](qordb::ImageBuilder& b) { b.Field("K", 'l', 0, 'u', 4); },
         Le(0xffffffff, 4), Le(0xffffffff, 4), Le(0x7fffffff, 4)},
        {"date", [](qordb::ImageBuilder& b) { b.Field("K", 'd', 0, 'u'); }, Le(20240229, 4),
         Le(20240229, 4), Le(20240301, 4)},
    };
    return kinds;
}

class HandedOut : public Engine {
  protected:
    void SetUp() override {
        Engine::SetUp();
        for (size_t i = 0; i < Kinds().size(); ++i) {
            image_.Table("T" + std::to_string(i));
            Kinds()[i].fields(image_);
            image_.Field("V", 'l');
        }
        image_.Table("H").Field("ID", 'l', 0, 'u').Field("GRP", 'l', 0, 'd');
        dbId_ = service_.AddDatabase("STORE", image_);
        conn_ = Login();
        other_ = Login();
    }

    int32_t Login() {
        const int32_t conn = service_.Login();
        Open(conn, dbId_, "STORE");
        return conn;
    }

    // The query that reads a table's rows with plain SQLite, in record number
    // order (the numbers themselves left out): the image and each key column.
    std::string RowsQuery(const std::string& table) {
        const std::string name =
            "t" + std::to_string(dbId_) + "_" + std::to_string(image_.TableId(table) - 10000);
        std::string columns;
        for (const std::string& c : service_.Rows("SELECT name FROM pragma_table_info('" + name +
                                                  "') WHERE name <> 'rid'"))
            columns += (columns.empty() ? "" : " || ',' || ") + ("quote(" + c + ")");
        return "SELECT " + columns + " FROM " + name + " ORDER BY rid";
    }

    qordb::ImageBuilder image_;
    int32_t dbId_ = 0, conn_ = 0, other_ = 0;
};

// For each key kind, what another connection did to the listed record after
// the list query, then a modification or deletion through the image's key
// value: the answers and the rows left are those of the same calls without
// the list query. The key search's own answers are pinned too.
TEST_F(HandedOut, WritesAnswerAsTheKeySearchForEveryKeyKind) {
    enum Action { Left, Renamed, Deleted, Reinserted, Replaced, Locked };
    struct Case {
        const char* what;
        Action action;
        int32_t answer;  // of the modification and the deletion
    } const cases[] = {
        {"left as it was", Left, 0},
        {"renamed", Renamed, 10002},
        {"deleted", Deleted, 10002},
        {"renamed, its value given to a new record", Reinserted, 0},
        {"deleted, its value given to a new record", Replaced, 0},
        {"locked", Locked, 10024},
    };
    for (size_t k = 0; k < Kinds().size(); ++k) {
        const Kind& kind = Kinds()[k];
        const std::string name = "T" + std::to_string(k);
        const int32_t table = image_.TableId(name), len = image_.DataLen(name);
        const int32_t key = image_.FieldId(name, "K");
        const std::string rows = RowsQuery(name);
        auto rec = [&](const std::string& keyBytes, int32_t v) {
            Rec r(image_, name);
            r.Int("V", v);
            std::string bytes = r.Raw();
            bytes.replace(0, keyBytes.size(), keyBytes);
            r.Assign(bytes.data());
            return r;
        };
        auto run = [&](const Case& c, bool deleting, bool listed) {
            EXPECT_EQ(qordbcli_TruncateFile_12(conn_, dbId_, table), 0);
            Rec first = rec(kind.listed, 1);
            EXPECT_EQ(qordbcli_NewRec_20(conn_, dbId_, table, len, first.Ptr()), 0);
            EXPECT_EQ(qordbcli_DefineKey_16(conn_, dbId_, table, key), 0);
            if (listed) {
                void* block = nullptr;
                int32_t got = len;
                EXPECT_EQ(qordbcli_GetAllRec_20(conn_, dbId_, table, &got, &block), 0);
                Take(block, got, len);
            }
            EXPECT_EQ(qordbcli_DefineKey_16(other_, dbId_, table, key), 0);
            Rec found = rec(kind.listed, 0);
            const bool finds = c.action == Renamed || c.action == Reinserted || c.action == Locked;
            const bool renames = c.action == Renamed || c.action == Reinserted;
            const bool deletes = c.action == Deleted || c.action == Replaced;
            const bool inserts = c.action == Reinserted || c.action == Replaced;
            Rec renamed = rec(kind.renamed, 1), again = rec(kind.listed, 3);
            EXPECT_EQ(finds ? qordbcli_FindRec_20(other_, dbId_, table, len, found.Ptr()) : 0, 0);
            EXPECT_EQ(renames ? qordbcli_DefineKey_16(other_, dbId_, table, -1) : 0, 0);
            EXPECT_EQ(renames ? qordbcli_ModRec_20(other_, dbId_, table, len, renamed.Ptr()) : 0,
                      0);
            EXPECT_EQ(deletes ? qordbcli_DelRec_20(other_, dbId_, table, len, found.Ptr()) : 0, 0);
            EXPECT_EQ(inserts ? qordbcli_NewRec_20(other_, dbId_, table, len, again.Ptr()) : 0, 0);
            EXPECT_EQ(c.action == Locked ? qordbcli_LockRecord_16(other_, dbId_, table, 0) : 0, 0);
            Rec written = rec(kind.image, 9);
            const int32_t answer = (deleting ? qordbcli_DelRec_20 : qordbcli_ModRec_20)(
                conn_, dbId_, table, len, written.Ptr());
            EXPECT_EQ(c.action == Locked ? qordbcli_UnlockRecord_16(other_, dbId_, table, 0) : 0,
                      0);
            std::string out = std::to_string(answer);
            for (const std::string& row : service_.Rows(rows))
                out += " " + row;
            return out;
        };
        for (const Case& c : cases) {
            for (bool deleting : {false, true}) {
                SCOPED_TRACE(std::string(kind.what) + ", " + c.what +
                             (deleting ? ", deletion" : ", modification"));
                const std::string searched = run(c, deleting, false);
                EXPECT_EQ(searched.substr(0, searched.find(' ')), std::to_string(c.answer));
                EXPECT_EQ(run(c, deleting, true), searched);
            }
        }
    }
}

// Other key columns than the unique keys' are kept as one byte of a hash of
// their value, so about one value in 256 looks like the listed one: the
// write checks such a column's value, and when the record holds another one
// the key search writes it. Every value written is found by that column.
TEST_F(HandedOut, AChangedColumnWhoseHashLooksUnchangedIsWritten) {
    const int32_t table = image_.TableId("H"), len = image_.DataLen("H");
    auto rec = [&](int32_t grp) {
        Rec r(image_, "H");
        r.Int("ID", 1).Int("GRP", grp);
        return r;
    };
    Rec first = rec(0);
    ASSERT_EQ(qordbcli_NewRec_20(conn_, dbId_, table, len, first.Ptr()), 0);
    ASSERT_EQ(qordbcli_DefineKey_16(conn_, dbId_, table, image_.FieldId("H", "ID")), 0);
    void* block = nullptr;
    int32_t got = len;
    ASSERT_EQ(qordbcli_GetAllRec_20(conn_, dbId_, table, &got, &block), 0);
    Take(block, got, len);
    for (int32_t grp = 1; grp <= 1000; ++grp) {
        Rec written = rec(grp);
        ASSERT_EQ(qordbcli_ModRec_20(conn_, dbId_, table, len, written.Ptr()), 0) << grp;
        // Searched by another connection, whose list query leaves this one's.
        Rec search = rec(grp);
        got = len;
        block = nullptr;
        ASSERT_EQ(qordbcli_FindList_28(other_, &got, search.Ptr(), &block, dbId_, table,
                                       image_.FieldId("H", "GRP")),
                  0)
            << grp;
        const std::vector<std::string> rows = Take(block, got, len);
        ASSERT_EQ(rows.size(), 1u) << grp;
        EXPECT_EQ(rows[0], written.Raw()) << grp;
    }
}

}  // namespace
}  // namespace qordbtest
