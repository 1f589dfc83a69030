// The row operations of DbDesc that work in memory: position, changes,
// sorting, searching and summaries over rows the test puts in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecFld.h"
#include "ItemsImage.h"
#include "TestSupport.h"

using qortest::ThrowsCode;

namespace {

class RowListTest : public testing::Test {
  protected:
    // Rows of ITEMS with ID 1.. and the given names (and LU values when given).
    void PutRows(const std::vector<std::string>& names, const std::vector<std::string>& lu = {}) {
        // Rows left over from the fixture or an earlier call are dropped first.
        db.ClearRowsByName("ITEMS");
        for (size_t i = 0; i < names.size(); ++i) {
            // Clearing before each row zero-fills the fields the row does not set.
            db.ClearRecord("ITEMS");
            db.SetFieldValue(std::to_string(i + 1), "ITEMS", "ID");
            db.SetFieldValue(names[i], "ITEMS", "NAME");
            if (i < lu.size())
                db.SetFieldValue(lu[i], "ITEMS", "LU");
            // Appends the record buffer as a new row at the end of the list.
            db.AppendCurrentRecord("ITEMS");
        }
        // Leaves the buffer zero-filled, so Id() reads "0" until a row is loaded.
        db.ClearRecord("ITEMS");
    }
    std::string Id() { return db.GetFieldValue("ITEMS", "ID"); }
    // The IDs of the rows in order, read without moving.
    std::string Ids() {
        std::string out;
        const RowList& rows = db.ActiveRows(0);
        // Copies each row's ID bytes straight from the row, so the current index and record buffer
        // are left as they are.
        for (int32_t i = 0; i < rows.RowCount(); ++i) {
            int32_t id;
            db.GetFieldBytes(rows.Row(i), &id, 0);
            out += std::to_string(id);
        }
        return out;
    }

    qortest::OpenedItems items;
    DbDesc& db = items.db;
};

TEST_F(RowListTest, MoveCodes) {
    struct Case {
        int32_t from;
        int32_t code;
        bool answer;
        int32_t index;
        // Reading the cases, code 0 goes to the first row, 1 to the previous, 2 to the next and 3
        // to the last. Code 5 leaves no current row, and a failed move clears the buffer but keeps
        // the index.
        const char* id;  // "0": record buffer zero-filled
    } cases[] = {
        {2, 0, true, 0, "1"},  {-1, 3, true, 3, "4"},   {2, 1, true, 1, "2"},
        {0, 1, false, 0, "0"}, {-1, 1, false, -1, "0"}, {1, 2, true, 2, "3"},
        {3, 2, false, 3, "0"}, {-1, 2, true, 0, "1"},   {2, 5, true, -1, "0"},
    };
    PutRows({"a", "b", "c", "d"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " move " + std::to_string(c.code));
        // Each case starts from its own index, so the cases do not depend on one another.
        ASSERT_TRUE(db.SetRowIndex("ITEMS", c.from));
        EXPECT_EQ(db.MoveRow(c.code, "ITEMS"), c.answer);
        EXPECT_EQ(db.GetRowIndex("ITEMS"), c.index);
        EXPECT_EQ(Id(), c.id);
    }
    // Code 4 is not a move and throws 2005; an unknown table throws 2002.
    EXPECT_TRUE(ThrowsCode([&] { db.MoveRow(4, "ITEMS"); }, 2005, StrVector("ITEMS")));
    EXPECT_TRUE(ThrowsCode([&] { db.MoveRow(0, "NOPE"); }, 2002, StrVector("NOPE")));
    db.ClearRowsByName("ITEMS");
    // On an empty list even a move to the first row returns false.
    EXPECT_FALSE(db.MoveRow(0, "ITEMS"));
}

TEST_F(RowListTest, NextRowVisitsEveryRowOnce) {
    PutRows({"a", "b", "c"});
    // Code 5 leaves index -1, so the first NextRow lands on row 0.
    db.MoveRow(5, "ITEMS");
    std::string seen;
    while (db.NextRow("ITEMS"))
        seen += Id();
    EXPECT_EQ(seen, "123");
    // After the last row the index stops one past the end, 3 for three rows, and does not grow on
    // further calls.
    EXPECT_EQ(db.GetRowIndex("ITEMS"), 3);
    EXPECT_FALSE(db.NextRow("ITEMS"));
    EXPECT_EQ(db.GetRowIndex("ITEMS"), 3);
    EXPECT_EQ(Id(), "0");
}

TEST_F(RowListTest, RowIndexAndSaveRow) {
    PutRows({"a", "b"});
    // Index -2 is refused outright, so the unknown table does not throw.
    EXPECT_FALSE(db.SetRowIndex("NOPE", -2));  // refused before the table is looked at
    // Index 2 is one past the last of two rows.
    EXPECT_FALSE(db.SetRowIndex("ITEMS", 2));
    // Overload taking the index first.
    EXPECT_TRUE(db.SetRowIndex(1, "ITEMS"));
    db.SetFieldValue("changed", "ITEMS", "NAME");
    // Writes the edited buffer back into row 1.
    EXPECT_TRUE(db.SaveRow("ITEMS", true));
    EXPECT_TRUE(db.SetRowIndex("ITEMS", -1));
    EXPECT_EQ(Id(), "0");
    // With no current row, false asks for a false result; true asks for an exception, code 10002.
    EXPECT_FALSE(db.SaveRow("ITEMS", false));
    EXPECT_TRUE(ThrowsCode([&] { db.SaveRow("ITEMS", true); }, 10002, StrVector("ITEMS")));
    db.SetRowIndex("ITEMS", 1);
    // Loading row 1 again shows the saved change.
    EXPECT_EQ(db.GetFieldValue("ITEMS", "NAME"), "changed");
}

TEST_F(RowListTest, DropRowIndexRules) {
    struct Case {
        int32_t current;
        int32_t dropped;
        const char* left;
        int32_t index;
        const char* id;  // the record buffer afterwards ("0": zero-filled)
    } cases[] = {
        {1, 1, "134", 1, "3"},  // the current row: the next one takes its place
        {3, 3, "123", 2, "3"},  // the last row while current: the new last row
        {3, 0, "234", 2, "4"},  // before the last, current row: it stays current
        {2, 0, "234", 1, "3"},  // before the current row: the index follows it
        {1, 2, "124", 1, "2"},  // after the current row: nothing moves
        {-1, 0, "234", -1, "0"},
    };
    for (const Case& c : cases) {
        // Each case refills four rows, IDs 1 to 4, and sets its own current row.
        SCOPED_TRACE(std::to_string(c.current) + " drop " + std::to_string(c.dropped));
        PutRows({"a", "b", "c", "d"});
        db.SetRowIndex("ITEMS", c.current);
        EXPECT_TRUE(db.DropRow("ITEMS", c.dropped));
        EXPECT_EQ(Ids(), c.left);
        EXPECT_EQ(db.GetRowIndex("ITEMS"), c.index);
        EXPECT_EQ(Id(), c.id);
    }
    PutRows({"a"});
    db.SetRowIndex("ITEMS", 0);
    // Both -1 and 1 lie outside a single-row list.
    EXPECT_FALSE(db.DropRow("ITEMS", -1));
    EXPECT_FALSE(db.DropRow("ITEMS", 1));
    // Dropping the only row leaves an empty list and a zero-filled buffer.
    EXPECT_TRUE(db.DropCurrentRow("ITEMS"));
    EXPECT_EQ(db.GetRowCount("ITEMS"), 0);
    EXPECT_EQ(Id(), "0");
    EXPECT_FALSE(db.DropRow("ITEMS", 0));
}

TEST_F(RowListTest, SortingKeepsEqualValuesInRowOrderAndReversesThemDescending) {
    // IDs 1 to 5 hold beta, Alpha, BETA, alpha and gamma.
    PutRows({"beta", "Alpha", "BETA", "alpha", "gamma"});
    db.SetRowIndex("ITEMS", 0);
    // Case is ignored, so Alpha/alpha (2, 4) and beta/BETA (1, 3) tie and keep row order. The
    // result is "24135", and the lower-case field name is accepted.
    db.SortRows("ITEMS", "name", false);
    EXPECT_EQ(Ids(), "24135");
    EXPECT_EQ(db.GetSortField("ITEMS"), "NAME");
    EXPECT_EQ(db.GetRowIndex("ITEMS"), 0);
    EXPECT_EQ(Id(), "2");  // the index is kept; its new row is loaded
    // An empty field name reuses the last sort field, NAME. Descending reverses the whole
    // ascending order, ties included: "53142".
    db.SortRows("ITEMS", "", true);
    EXPECT_EQ(Ids(), "53142");
    PutRows({"x", "y", "z"}, {"4294967295", "1", "2147483648"});
    // LU sorts as unsigned: 1 (ID 2), then 2147483648 (ID 3), then 4294967295 (ID 1).
    db.SortRows("ITEMS", "LU", false);
    EXPECT_EQ(Ids(), "231");
    EXPECT_TRUE(ThrowsCode([&] { db.SortRows("ITEMS", "D", false); }, 2006));
    EXPECT_TRUE(ThrowsCode([&] { db.SortRows("ITEMS", "NOPE", false); }, 2003,
                           StrVector("ITEMS") << "NOPE"));
    db.ClearRowsByName("ITEMS");
    // Dropping the rows also forgets the sort field.
    EXPECT_EQ(db.GetSortField("ITEMS"), "");
}

// Random values of every field the comparisons order as numbers, many of them
// tied (also after rounding to 15 digits), sorted both ways: the order is the
// one of sorting by the fields' comparison, each row's value read from its
// text, as an ordered multiset of sort entries gives it. An infinity, which
// has no text, fails the sort as it fails the text.
TEST_F(RowListTest, NumberSortOrdersAsTheFieldComparisonDoes) {
    // Fixed seed, so every run sees the same values.
    std::mt19937 random(20240611);
    const int32_t length = db.GetRecordLength("ITEMS");
    const int32_t idAt = db.GetFieldOffset("ITEMS", "ID");
    // Raw bytes of a value: a few values each, so that many rows tie.
    auto bytesOf = [&](char type) {
        std::string bytes(8, '\0');
        // For integers, pick below 4 gives 0, 2147483647, 4294967294, or 3 * 2147483647 wrapped to
        // 2147483645. The pick is drawn for every type.
        const uint32_t pick = random() % 8;
        if (type == 'F') {
            const double pool[] = {
                0.1 + 0.2, 0.3,    -1e300,           std::nan(""),
                -0.0,      5e-324, 20200412101500.0, static_cast<double>(random()) / 7};
            const double v = pool[random() % std::size(pool)];
            std::memcpy(bytes.data(), &v, sizeof v);
        } else if (type == 'f') {
            const float pool[] = {0.1f,          1e-40f,      -3.5f,
                                  std::nanf(""), 16777217.0f, static_cast<float>(random()) / 3};
            const float v = pool[random() % std::size(pool)];
            std::memcpy(bytes.data(), &v, sizeof v);
        } else {
            const uint32_t v = pick < 4 ? pick * 0x7fffffffu : static_cast<uint32_t>(random());
            std::memcpy(bytes.data(), &v, sizeof v);
        }
        return bytes;
    };
    for (const char* field : {"PRICE", "RATE", "I", "IU", "LU", "S", "SU", "CODE", "FLAGC"}) {
        const int32_t fieldId = db.GetFieldId("ITEMS", field);
        const DbdFieldEntry entry = db.GetFieldEntry(fieldId);
        const int32_t at = db.GetFieldOffset("ITEMS", field);
        for (int round = 0; round < 20; ++round) {
            // 1 to 40 rows per round; each row holds only its ID and the tested field, with
            // everything else zero.
            const int32_t count = 1 + static_cast<int32_t>(random() % 40);
            std::string block(static_cast<size_t>(count * length), '\0');
            for (int32_t i = 0; i < count; ++i) {
                const int32_t id = i + 1;
                std::memcpy(&block[static_cast<size_t>(i * length + idAt)], &id, sizeof id);
                // Only entry.length bytes are copied, so a 4-byte or 2-byte field takes the
                // leading bytes of the value.
                std::memcpy(&block[static_cast<size_t>(i * length + at)],
                            bytesOf(entry.type).data(), static_cast<size_t>(entry.length));
            }
            for (const bool descending : {false, true}) {
                SCOPED_TRACE(std::string(field) + (descending ? " descending" : " ascending"));
                // The block is loaded again for each direction, so both sorts start from row
                // order.
                db.SetRows("ITEMS", block.data(), static_cast<int32_t>(block.size()));
                // The sort by the comparison of text-valued fields.
                std::multiset<RowSortEntry> byComparison;
                RecFld key(&db, "ITEMS", field, true);
                const RowList& rows = db.ActiveRows(0);
                for (int32_t i = 0; i < count; ++i) {
                    std::string text;
                    // The key is rebuilt from the row's text, so the expected order follows what
                    // the text keeps of each value.
                    db.FieldToText(rows.Row(i) + at, text, fieldId);
                    key.SetString(text);
                    byComparison.insert(RowSortEntry(key, rows.Row(i)));
                }
                std::string expected;
                auto idOf = [&](const RowSortEntry& e) {
                    int32_t id;
                    std::memcpy(&id, e.row + idAt, sizeof id);
                    expected += std::to_string(id) + ",";
                };
                if (descending)
                    std::for_each(byComparison.rbegin(), byComparison.rend(), idOf);
                else
                    std::for_each(byComparison.begin(), byComparison.end(), idOf);
                db.SortRows("ITEMS", field, descending);
                std::string sorted;
                for (int32_t i = 0; i < count; ++i) {
                    int32_t id;
                    std::memcpy(&id, db.ActiveRows(0).Row(i) + idAt, sizeof id);
                    sorted += std::to_string(id) + ",";
                }
                EXPECT_EQ(sorted, expected);
            }
        }
    }
    // One row holds an infinity and the other zero bytes.
    for (const char* field : {"PRICE", "RATE"}) {
        const int32_t at = db.GetFieldOffset("ITEMS", field);
        std::string block(static_cast<size_t>(2 * length), '\0');
        const double wide = HUGE_VAL;
        const float narrow = HUGE_VALF;
        if (field[0] == 'P')
            std::memcpy(&block[static_cast<size_t>(at)], &wide, sizeof wide);
        else
            std::memcpy(&block[static_cast<size_t>(at)], &narrow, sizeof narrow);
        db.SetRows("ITEMS", block.data(), static_cast<int32_t>(block.size()));
        int32_t code = 0;
        try {
            std::string text;
            db.FieldToText(block.data() + at, text, db.GetFieldId("ITEMS", field));
        } catch (const QorExceptBase& e) {
            // The code of the failed text conversion becomes the code the sort must throw.
            code = e.GetErrCode();
        }
        EXPECT_NE(code, 0);
        EXPECT_TRUE(ThrowsCode([&] { db.SortRows("ITEMS", field, false); }, code));
    }
}

TEST_F(RowListTest, MatchesCompareByTheFieldsType) {
    // Names are Anna, bob, ANNA and cecil, and row 3 is current while searching.
    PutRows({"Anna", "bob", "ANNA", "cecil"});
    db.SetRowIndex("ITEMS", 3);
    // The last argument is the first row searched: from 0 the case-blind match is row 0, from 1 it
    // is row 2, from 3 none is found, and a start of -1 finds nothing.
    EXPECT_EQ(db.FindMatchField("ITEMS", "NAME", "anna", 0), 0);
    EXPECT_EQ(db.FindMatchField("ITEMS", "NAME", "anna", 1), 2);
    EXPECT_EQ(db.FindMatchField("ITEMS", "NAME", "anna", 3), -1);
    EXPECT_EQ(db.FindMatchField("ITEMS", "NAME", "anna", -1), -1);
    // The value text is compared by the field's type, so "3" finds the row with ID 3.
    EXPECT_EQ(db.FindMatchField("ITEMS", "ID", "3", 0), 2);
    EXPECT_EQ(Id(), "4");  // the current row is loaded again
    // The StrVector alternates field names and values, and every pair must match.
    EXPECT_EQ(db.FindMatch("ITEMS",
                           StrVector("NAME") << "ANNA"
                                             << "ID"
                                             << "3",
                           0),
              2);
    EXPECT_EQ(db.FindMatch("ITEMS",
                           StrVector("NAME") << "ANNA"
                                             << "ID"
                                             << "2",
                           0),
              -1);
    // GoToMatchField also makes the found row current.
    EXPECT_TRUE(db.GoToMatchField("ITEMS", "NAME", "BOB", 0));
    EXPECT_EQ(db.GetRowIndex("ITEMS"), 1);
    EXPECT_FALSE(db.GoToMatch("ITEMS", StrVector("NAME") << "dora", 0));
    // Returns the index of the dropped row.
    EXPECT_EQ(db.DropMatchField("ITEMS", "NAME", "cecil", 0), 3);
    // Drops the rows with Anna and ANNA, leaving only bob, ID 2.
    db.DropAllMatchField("ITEMS", "NAME", "Anna", 0);
    EXPECT_EQ(Ids(), "2");
}

TEST_F(RowListTest, Aggregates) {
    PutRows({"a", "b", "c"});
    // -1234567.5 - 0.25 - 2 = -1234569.75, and that sum divided by 3 is -411523.25.
    const char* prices[] = {"-1234567.5", "-0.25", "-2"};
    for (int32_t i = 0; i < 3; ++i) {
        db.SetRowIndex("ITEMS", i);
        db.SetFieldValue(prices[i], "ITEMS", "PRICE");
        db.SetFieldValue(std::to_string(-10 - i), "ITEMS", "I");
        // Each edited row is written back before the next one is loaded.
        db.SaveRow("ITEMS", true);
    }
    const std::pair<const char*, int32_t> fields[] = {
        {"PRICE", DbDesc::kSum},     {"PRICE", DbDesc::kAverage}, {"PRICE", DbDesc::kMaximum},
        {"PRICE", DbDesc::kMinimum}, {"I", DbDesc::kMaximum},     {"NAME", DbDesc::kMaximum},
        {"*", DbDesc::kCount}};
    // For I (-10, -11, -12) the maximum is -10. NAME gives its largest text, "c", and "*" counts
    // the three rows.
    const char* expected[] = {"-1234569.75", "-411523.25", "-0.25", "-1234567.5", "-10", "c", "3"};
    for (size_t i = 0; i < std::size(fields); ++i)
        EXPECT_EQ(db.Aggregate("ITEMS", fields[i].first, fields[i].second), expected[i])
            << fields[i].first << " " << fields[i].second;
    PutRows({"x", "y"}, {"4294967295", "7"});
    EXPECT_EQ(db.Aggregate("ITEMS", "LU", DbDesc::kMaximum), "4294967295");
    // 4294967295 + 7 = 4294967302 does not fit 32 bits; the sum is not wrapped.
    EXPECT_EQ(db.Aggregate("ITEMS", "LU", DbDesc::kSum), "4294967302");
    // Kind 9 is not an aggregate and throws 2007; "*" is accepted only for counting, so the sum
    // throws 2003.
    EXPECT_TRUE(ThrowsCode([&] { db.Aggregate("ITEMS", "ID", 9); }, 2007, StrVector("ITEMS")));
    EXPECT_TRUE(ThrowsCode([&] { db.Aggregate("ITEMS", "*", DbDesc::kSum); }, 2003));
    db.ClearRowsByName("ITEMS");
    // On an empty list every kind from 0 to 4 gives "0".
    for (int32_t kind : {0, 1, 2, 3, 4})
        EXPECT_EQ(db.Aggregate("ITEMS", "PRICE", kind), "0") << kind;
}

TEST_F(RowListTest, SecondaryRowsOfValues) {
    PutRows({"a"});
    // Lower-case table name is accepted; the secondary list starts empty although the primary
    // holds one row.
    db.UseSecondaryRows("items");
    EXPECT_TRUE(db.UsesSecondaryRows(0));
    EXPECT_EQ(db.GetRowCount("ITEMS"), 0);
    // No values means no rows, and the call returns false.
    EXPECT_FALSE(db.AppendRowsForValues("ITEMS", "PARENT", StrVector()));
    // One zero-filled row for each value, with PARENT set to it: three rows with ID 0.
    EXPECT_TRUE(db.AppendRowsForValues("ITEMS", "PARENT",
                                       StrVector("5") << "6"
                                                      << "7"));
    QoMap<std::string, StrVector> values;
    values["ID"] = StrVector("1") << "2";
    values["NAME"] = StrVector("x") << "y"
                                    << "cut";
    // Adds two rows, with IDs 1 and 2 and names x and y; the third name, "cut", gets no row.
    EXPECT_TRUE(db.AppendRowsFromMap("ITEMS", values));
    EXPECT_EQ(db.GetRowCount("ITEMS"), 5);
    EXPECT_EQ(Ids(), "00012");
    db.SetRowIndex("ITEMS", 2);
    EXPECT_EQ(db.GetFieldValue("ITEMS", "PARENT"), "7");
    db.SetRowIndex("ITEMS", 4);
    EXPECT_EQ(db.GetFieldValue("ITEMS", "NAME"), "y");
    EXPECT_TRUE(ThrowsCode(
        [&] {
            db.AppendRowsFromMap("ITEMS", {{"NOPE", StrVector("1")}});
        },
        2003, StrVector("ITEMS") << "NOPE"));
    // Going back to the primary list shows its single row again.
    db.SelectRowListByName("ITEMS", false);
    EXPECT_EQ(db.GetRowCount("ITEMS"), 1);
    // List 9999 does not exist, so the call returns false.
    EXPECT_FALSE(db.SelectRowList(9999, true));
}

TEST_F(RowListTest, OptionSets) {
    // ITEMS ends with {6}: the later call removed 5 and left 6.
    db.SetClearOnFail("items", 6);
    db.ResetClearOnFail("ITEMS", 5);
    EXPECT_EQ(db.GetOptionSet("ITEMS"), OptionSet{6});
    // Adds 0 and 5 to every table's set; the removal then takes 5 away from NOKEY only.
    db.AddOptionsAll({0, 5});
    db.RemoveOptions("NOKEY", {5});
    EXPECT_EQ(db.GetOptionSet("ITEMS"), (OptionSet{0, 5, 6}));
    EXPECT_EQ(db.GetOptionSet("NOKEY"), OptionSet{0});
    db.SetOptionSetAll(DbDesc::MakeDefaultClearOnFail());
    EXPECT_EQ(db.GetOptionSet("LINKS"), OptionSet{5});
    // An unknown table throws 8.
    EXPECT_TRUE(ThrowsCode([&] { db.GetOptionSet("NOPE"); }, 8));
}

}  // namespace
