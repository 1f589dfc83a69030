// SELECT against a real service: the rows of the result view, the select
// list, the row count of the message, and the server-parameter listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SqlSession.h"

namespace qortest {
namespace {

using SqlSelectTest = SqlSessionTest;

std::vector<std::string> Columns(const std::vector<SelectColumn>& list) {
    std::vector<std::string> columns;
    for (const SelectColumn& c : list)
        columns.push_back(c.table + "." + c.column + (c.alias.empty() ? "" : " AS " + c.alias));
    return columns;
}

// Each WHERE form, including ones with the literal on the left, is checked for its status, its
// row-count message and the IDs in the view.
TEST_F(SqlSelectTest, TheViewHoldsTheRowsThatSatisfyTheWhereClause) {
    const struct {
        const char* where;
        Lines ids;
    } cases[] = {
        {"", {"1", "2", "3"}},
        {"WHERE ID = 2", {"2"}},
        {"WHERE 2 = ID", {"2"}},
        {"WHERE ID <> 2", {"1", "3"}},
        {"WHERE ID >= 2", {"2", "3"}},
        {"WHERE 2 >= ID", {"1", "2"}},
        {"WHERE ID <= 2", {"1", "2"}},
        {"WHERE NAME LIKE 'p%'", {"2", "3"}},
        {"WHERE ID BETWEEN 2 AND 3", {"2", "3"}},
        {"WHERE NAME = 'plum' AND PRICE <= 1", {"3"}},
    };
    for (const auto& c : cases) {
        // The empty case builds "SELECT ID FROM ITEM ;", which selects all three rows.
        const std::string sql = std::string("SELECT ID FROM ITEM ") + c.where + ";";
        const SqlOutcome outcome = RunOne(sql);
        EXPECT_EQ(outcome.status, "SELECT:SUCCESS:0") << sql << ": " << Utf8(outcome.message);
        // The count always uses "row", even for three rows.
        EXPECT_EQ(outcome.message, std::to_string(c.ids.size()) + " row selected.") << sql;
        EXPECT_EQ(JoinRows(exec_->GetResultView(), {"ITEM.ID"}), c.ids) << sql;
    }
}

// The lower-case, schema-qualified name resolves to ITEM, and "*" expands to all four columns in
// table order.
TEST_F(SqlSelectTest, SelectListAliasesJoinsAndOrder) {
    SqlOutcome outcome = RunOne("select * from Shop.Item;");
    EXPECT_EQ(outcome.message, "3 row selected.");
    EXPECT_EQ(Columns(exec_->GetSelectList()),
              (Lines{"ITEM.ID", "ITEM.NAME", "ITEM.FLAG", "ITEM.PRICE"}));

    outcome = RunOne("SELECT NAME AS Fruit, ID FROM ITEM WHERE PRICE >= 1 ORDER BY ID DESC;");
    EXPECT_EQ(outcome.status, "SELECT:SUCCESS:0") << Utf8(outcome.message);
    EXPECT_EQ(Columns(exec_->GetSelectList()), (Lines{"ITEM.NAME AS Fruit", "ITEM.ID"}));
    // An aliased column is read from the view by table name plus alias, "ITEM.Fruit", not by its
    // own name. PRICE >= 1 keeps apple and pear, and DESC puts pear (2) first.
    EXPECT_EQ(JoinRows(exec_->GetResultView(), {"ITEM.Fruit", "ITEM.ID"}),
              (Lines{"pear/2", "apple/1"}));
    // The result table holds the same two rows as the view.
    EXPECT_EQ(exec_->GetResultTable().GetRowCount(), 2);

    // A join is a tree: a master row without details is one combination too.
    outcome =
        RunOne("SELECT NAME, QTY FROM ITEM, LINE WHERE LINE.ITEM_ID = ITEM.ID ORDER BY NAME;");
    EXPECT_EQ(outcome.status, "SELECT:SUCCESS:0") << Utf8(outcome.message);
    EXPECT_EQ(JoinRows(exec_->GetResultView(), {"ITEM.NAME", "LINE.QTY"}),
              (Lines{"apple/4", "apple/5", "pear/0", "plum/6"}));
    EXPECT_EQ(outcome.message, "4 row selected.");

    // Other statements leave the select list as the last SELECT made it.
    EXPECT_EQ(RunOne("DELETE FROM NOKEY;").message, "2 record deleted.");
    EXPECT_EQ(Columns(exec_->GetSelectList()), (Lines{"ITEM.NAME", "LINE.QTY"}));
}

// Each case checks the status code, a message that starts with CRLF, a fragment of the error, and
// that "SELECT FAILED" is absent. The empty fragment of the first case matches any message.
TEST_F(SqlSelectTest, AFailedSelectReportsItsErrorNeverItsDraftMessage) {
    const struct {
        const char* sql;
        const char* status;
        const char* fragment;
    } cases[] = {
        {"SELECT * FROM ITEM, LINE;", "SELECT:ERROR:2023", ""},
        {"SELECT ID;", "SELECT:ERROR:2020", "There are not any FROM keyword!"},
        {"SELECT ID ORDER BY FROM ITEM;", "SELECT:ERROR:2020", "There are not any FROM keyword!"},
        {"SELECT ID FROM ITEM ORDER BY ID NAME;", "SELECT:ERROR:2020",
         "Following keywords required after the field name: ASCENDING, DESCENDING"},
        {"SELECT ID FROM ITEM ORDER BY ID, NAME;", "SELECT:ERROR:2020", "ASCENDING"},
        {"SELECT ID FROM NOSUCH;", "SELECT:ERROR:2002", "NOSUCH"},
        // "system" followed by anything but ";" is a table name.
        {"SELECT debuglog FROM system WHERE ID = 1;", "SELECT:ERROR:2002", "SYSTEM"},
    };
    for (const auto& c : cases) {
        const SqlOutcome outcome = RunOne(c.sql);
        EXPECT_EQ(outcome.status, c.status) << c.sql << ": " << Utf8(outcome.message);
        // rfind with position 0 returns 0 only when the message begins with "\r\n".
        EXPECT_EQ(outcome.message.rfind("\r\n", 0), 0u) << c.sql << ": " << Utf8(outcome.message);
        EXPECT_NE(outcome.message.find(c.fragment), std::string::npos)
            << c.sql << ": " << Utf8(outcome.message);
        EXPECT_EQ(outcome.message.find("SELECT FAILED"), std::string::npos) << c.sql;
    }
}

// SYSTEM is recognised as the source only when ";" follows it, as the last case above shows. The
// names are listed as result fields instead of select-list entries.
TEST_F(SqlSelectTest, FromSystemListsServerParametersInOneRow) {
    const SqlOutcome outcome = RunOne("SELECT debuglog, nosuch FROM SYSTEM;");
    EXPECT_EQ(outcome.status, "SELECT:SUCCESS:0") << Utf8(outcome.message);
    EXPECT_EQ(outcome.message, "1 row selected.");
    // The listing fills no select list, so GetSelectList is empty even though a row was returned.
    EXPECT_TRUE(exec_->GetSelectList().empty());
    RecView& view = exec_->GetResultView();
    StrVector names;
    view.GetFldNames(names);
    // Every token of the list is looked up, the separator too.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
              (Lines{"DEBUGLOG", ",", "NOSUCH"}));
    // The view's fields sit under the table name "FIELDS".
    const Lines rows = JoinRows(view, {"FIELDS.DEBUGLOG", "FIELDS.NOSUCH"});
    ASSERT_EQ(rows.size(), 1u);
    // The DEBUGLOG value is expected to be "3", joined by "/" to the NOSUCH value that follows.
    EXPECT_EQ(rows[0].substr(0, 2), "3/");
    EXPECT_GT(rows[0].size(), 2u) << "the failed lookup's text is the value";
}

}  // namespace
}  // namespace qortest
