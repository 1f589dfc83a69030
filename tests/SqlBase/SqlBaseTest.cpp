// The SQL statement base against a service: names of databases, tables and
// columns, FROM lists with their joins and master table, WHERE conditions
// (every one applied or refused), select lists, and the value expressions
// with the server's clock fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "FixtureService.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecSqlBase.h"
#include "GenModules/QorCliStl/RecSqlParser.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {
namespace {

using Lines = std::vector<std::string>;

// One statement over the connection's databases, with the parts of the base
// that the statement classes use made reachable.
class Statement : public RecSqlBase {
  public:
    // The statements of the text; the first is the current one.
    Statement(DbDescMap& map, const std::string& text) {
        SetDbDescMap(map);
        RecSqlParser parser;
        parser.Parse(text.data(), static_cast<uint32_t>(text.size()), list_);
        EXPECT_FALSE(list_.empty()) << text;
        Use(0);
        resultView_.Open(dbMap_, "SQLEXEC");
    }
    void Use(size_t n) {
        current_ = &list_.at(n);
        SetStatement(current_->begin(), current_->end());
    }
    Position Begin() const { return current_->begin(); }
    Position End() const { return current_->end(); }
    // The n-th token of the current statement.
    Position At(size_t n) const { return Begin() + static_cast<ptrdiff_t>(n); }
    // SELECT list FROM tables [WHERE conditions];
    void Select() {
        const Position semicolon = std::prev(End());
        const Position from = FindKeyword(Begin(), End(), "FROM");
        const Position where = FindKeyword(from, End(), "WHERE");
        if (where == End())
            ParseFrom(std::next(from), semicolon, semicolon, semicolon);
        else
            ParseFrom(std::next(from), where, std::next(where), End());
        ParseSelectList(std::next(Begin()), from);
    }
    void SetTables(const TableRefs& tables) { statementTables_ = tables; }
    // Whether value expressions may read the columns of the current record
    // (as those of UPDATE's SET do).
    void ReadColumns(bool on) { columnsReadable_ = on; }
    // The ids of the master's stored rows, in ascending order.
    Lines MasterRows(const std::string& field) {
        RecStoreTab& master = resultView_.GetMaster();
        Lines ids;
        for (int32_t i = 0; i < master.GetRowCount(); ++i) {
            master.SetRowIndex(i);
            ids.push_back(master.GetFld(field).GetString());
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The row combinations of the view: the fields ("TABLE.FIELD") joined by "/".
    Lines Walk(const Lines& columns) {
        Lines rows;
        while (resultView_.NextRow()) {
            std::string row;
            for (const std::string& column : columns) {
                const size_t dot = column.find('.');
                row += (row.empty() ? "" : "/") + resultView_.GetTable(column.substr(0, dot))
                                                      .GetFld(column.substr(dot + 1))
                                                      .GetString();
            }
            rows.push_back(row);
        }
        return rows;
    }

  private:
    SqlStatementList list_;
    SqlStatement* current_ = nullptr;
};

// "code: argument" of the DbDescError the action raises; "" when none.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const DbDescError& e) {
        return std::to_string(e.GetErrCode()) + ": " +
               (e.GetArgs().empty() ? std::string() : e.GetArgs()[0]);
    }
    return "";
}

class SqlBaseTest : public testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override { qordb_admin_set_clock(0, 0); }
    DbDescMap& Map() { return conn_.GetDbDescMap(); }
    // The ids of MASTER's rows that satisfy the conditions.
    Lines Where(const std::string& conditions) {
        Statement s(Map(), "SELECT * FROM ORDERS.MASTER" +
                               (conditions.empty() ? "" : " WHERE " + conditions) + ";");
        s.Select();
        return s.MasterRows("ID");
    }
    // The error of a statement's Select.
    std::string SelectError(const std::string& text) {
        Statement s(Map(), text);
        return ErrorOf([&] { s.Select(); });
    }

    FixtureService service_{
        "STORED",
        {QOR_FIXTURES "/stored/orders.fixture", QOR_FIXTURES "/views/views.fixture",
         QOR_FIXTURES "/sql/sqlbase.fixture"}};
    QoConn& conn_ = service_.Connect();
};

TEST_F(SqlBaseTest, TokenWalksStopAtTheStatementsSemicolon) {
    Statement s(Map(), "commit 'AND' and;");
    RecSqlBase::Position p = s.Begin();
    EXPECT_TRUE(s.MatchKeyword(p, "COMMIT"));
    EXPECT_FALSE(s.MatchKeyword(p, "AND"));  // quoted data is no keyword
    EXPECT_EQ(s.FindKeyword(s.Begin(), s.End(), "and"), s.At(2));
    s.NextToken(p);
    EXPECT_TRUE(s.MatchKeyword(p, "and"));
    // The last token matched: the position moves, the answer is false.
    EXPECT_FALSE(s.MatchKeyword(p, ";"));
    EXPECT_EQ(p, s.End());
    EXPECT_EQ(ErrorOf([&] { s.NextToken(p); }), "2020: Error in the row 1., column 17.: ;");
    p = s.At(2);
    s.NextToken(p);  // onto the ";"
    EXPECT_EQ(ErrorOf([&] { s.NextToken(p); }), "2020: Error in the row 1., column 17.: ;");
}

TEST_F(SqlBaseTest, TablesResolveByOneOrTwoPartsAgainstTheOpenDatabases) {
    struct Case {
        std::string name, expected;
    };
    const std::vector<Case> cases = {
        {"DETAIL", "ORDERS.DETAIL"},
        {"orders.detail", "ORDERS.DETAIL"},
        {"ORDERS..DETAIL", "ORDERS.DETAIL"},
        {".note", "NOTES.NOTE"},
        {"MASTER", "2042: Error in the row 1., column 1.: MASTER"},
        {"NOPE", "2002: Error in the row 1., column 1.: NOPE"},
        {"NOPE.DETAIL", "2000: Error in the row 1., column 1.: NOPE"},
        {"ORDERS.NOPE", "2002: Error in the row 1., column 1.: ORDERS.NOPE"},
        {"A.B.C", "2045: Error in the row 1., column 1.: "},
    };
    Statement s(Map(), "SELECT x;");
    for (const Case& c : cases) {
        std::string database, table;
        const std::string error =
            ErrorOf([&] { s.ResolveTable(c.name, database, table, s.At(0)); });
        EXPECT_EQ(error.empty() ? database + "." + table : error, c.expected) << c.name;
    }
    // A zero byte ends no name early: ORDERS<zero> is no database.
    std::string database, table;
    const std::string zero("ORDERS\0.DETAIL", 14);
    EXPECT_EQ(ErrorOf([&] { s.ResolveTable(zero, database, table, s.At(0)); }).substr(0, 5),
              "2002:");
}

TEST_F(SqlBaseTest, ColumnsResolveInTheStatementTablesOrInEveryOpenDatabase) {
    struct Case {
        std::string name, expected;
    };
    const std::vector<Case> cases = {
        {"name", "ORDERS.MASTER.NAME"},
        {"TEXT", "NOTES.NOTE.TEXT"},
        {"ID", "2043: Error in the row 1., column 1.: ID"},
        {"NOPE", "2003: Error in the row 1., column 1.: NOPE"},
        // Two parts: any open database, not only the statement's tables.
        {"DETAIL.KIND", "ORDERS.DETAIL.KIND"},
        {"stamp.flag", "SHOP.STAMP.FLAG"},
        {"MASTER.ID", "ORDERS.MASTER.ID"},
        {"MASTER.LABEL", "SHOP.MASTER.LABEL"},
        {"MASTER.NOPE", "2003: Error in the row 1., column 1.: MASTER.NOPE"},
        {"SHOP.STAMP.NAME", "SHOP.STAMP.NAME"},
        {"X.STAMP.NAME", "2000: Error in the row 1., column 1.: X"},
        {"SHOP.STAMP.NOPE", "2003: Error in the row 1., column 1.: SHOP.STAMP.NOPE"},
        {"a.b.c.d", "2003: Error in the row 1., column 1.: a.b.c.d"},
    };
    Statement s(Map(), "DELETE x;");
    s.SetTables({{"ORDERS", "MASTER"}, {"NOTES", "NOTE"}});
    for (const Case& c : cases) {
        std::string database, table, column;
        const std::string error =
            ErrorOf([&] { s.ResolveColumn(c.name, database, table, column, s.At(0)); });
        EXPECT_EQ(error.empty() ? database + "." + table + "." + column : error, c.expected)
            << c.name;
    }
}

TEST_F(SqlBaseTest, EveryConditionOnTheMasterIsApplied) {
    struct Case {
        std::string conditions;
        Lines ids;
    };
    const std::vector<Case> cases = {
        {"", {"1", "2", "3", "4"}},
        {"ID = 3", {"3"}},
        {"3 = ID", {"3"}},
        {"NAME = 'Bela'", {"2"}},
        {"NAME = 'bela'", {}},
        {"ORDERS.MASTER.NAME = Cili", {"3"}},
        {"AMOUNT >= 9", {"1", "2", "4"}},
        {"AMOUNT <= 9", {"1", "3"}},
        // A value on the left mirrors the operator.
        {"9 <= AMOUNT", {"1", "2", "4"}},
        {"9 >= AMOUNT", {"1", "3"}},
        {"AMOUNT <> 10", {"1", "3"}},
        {"AMOUNT BETWEEN 0 AND 9", {"1"}},
        {"AMOUNT BETWEEN -5 AND 10", {"1", "2", "3", "4"}},
        {"NAME LIKE 'B%'", {"2"}},
        {"NAME LIKE '%a'", {"1", "2", "4"}},
        {"NAME LIKE '_ili'", {"3"}},
        {"NAME LIKE 'A'", {}},
        // Several conditions: all of them hold, each with its own operator.
        {"AMOUNT = 10 AND NAME = 'Dora'", {"4"}},
        {"AMOUNT >= 0 AND ID <= 2", {"1", "2"}},
        {"NAME LIKE '%a' AND AMOUNT <> 10", {"1"}},
        {"ID >= 2 AND AMOUNT >= 10", {"2", "4"}},
        // A column without a key is read from every record.
        {"PRICE >= 2", {"2", "4"}},
        {"PRICE = 0.25", {"3"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Where(c.conditions), c.ids) << c.conditions;
}

TEST_F(SqlBaseTest, ConditionsThatCannotBeAppliedAreRefused) {
    struct Case {
        std::string statement, error;
    };
    const std::string m = "SELECT * FROM ORDERS.MASTER WHERE ";
    const std::vector<Case> cases = {
        {m + "5 = 6;", "2021: Error in the row 1., column 40.: 6=5"},
        {m + "ID = 1 OR ID = 2;", "2024: Error in the row 1., column 44.: OR"},
        {m + "AMOUNT BETWEEN 1 5;",
         "2021: Error in the row 1., column 53.: Missing AND keyword! AMOUNTBETWEEN1"},
        {m + "AMOUNT BETWEEN 1 AND;",
         "2021: Error in the row 1., column 55.: Missing second value after the AND keyword! "
         "AMOUNTBETWEEN1"},
        {m + "ID =;", "2021: Error in the row 1., column 39.: Incomplete condition: ID ="},
        {m + "ID;", "2021: Error in the row 1., column 37.: Incomplete condition: ID"},
        {m + "ID = 1 AND;",
         "2021: Error in the row 1., column 45.: Missing condition after the AND keyword!"},
        {m + "ID = 1 AND NAME;",
         "2021: Error in the row 1., column 50.: Incomplete condition: NAME"},
        {m + "'A%' LIKE NAME;",
         "2021: Error in the row 1., column 40.: The column must stand left of LIKE: A%LIKENAME"},
        // Two columns of one table join nothing; a table the statement does
        // not name is not filtered.
        {m + "ID = AMOUNT;",
         "2021: Error in the row 1., column 37.: The condition joins no table of the statement: "
         "ID=AMOUNT"},
        {m + "DETAIL.KIND = 'abc';",
         "2021: Error in the row 1., column 46.: The condition is on a table the statement does "
         "not join: KIND=abc"},
        {"SELECT * FROM ORDERS.MASTER, DETAIL;", "2023: Error in the row 1., column 36.: "},
        // No table: none can be the master.
        {"SELECT * FROM;", "2025: Error in the row 1., column 14.: "},
        {"SELECT * FROM ORDERS.MASTER, NOTE WHERE NOTE.TEXT = 'n1';",
         "2025: Error in the row 1., column 50.: "},
        // A detail's conditions filter by equality only.
        {"SELECT * FROM ORDERS.MASTER, DETAIL WHERE DETAIL.MASTER_ID = MASTER.ID AND "
         "DETAIL.QTY >= 3;",
         "2024: Error in the row 1., column 87.: >="},
        // Tables that no join reaches from the master.
        {"SELECT * FROM ORDERS.MASTER, DETAIL, NOTE, SUB WHERE DETAIL.MASTER_ID = MASTER.ID AND "
         "NOTE.ID = SUB.SID AND SUB.SID = NOTE.ID;",
         "2021: Error in the row 1., column 94.: The condition joins no table of the statement: "
         "ID=SID"},
        // A one-byte column takes one byte or "0x" and two hex digits.
        {"SELECT * FROM SHOP.MASTER, STAMP WHERE STAMP.MASTER_ID = MASTER.CODE AND "
         "STAMP.FLAG = 5x41;",
         "2004: Error in the row 1., column 55.: FLAG 5x41"},
        // A column of an open table the statement does not read.
        {"SELECT SUB.SID FROM ORDERS.MASTER;", "2002: Error in the row 1., column 15.: SUB"},
        {"SELECT NAME AS , ID FROM ORDERS.MASTER;",
         "2020: Error in the row 1., column 16.: Missing alias after the AS keyword!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectError(c.statement), c.error) << c.statement;
}

TEST_F(SqlBaseTest, ErrorsOfTheQueryAreRaisedAgainAtTheFirstCondition) {
    // The value's own error (at the call, column 39) nests in the one placed
    // on the first condition (the word WHEN, stamped after it: column 36).
    const std::string error =
        SelectError("SELECT * FROM SHOP.STAMP WHERE WHEN = TO_DATE('2012.13.25', 'YYYY.MM.DD');");
    EXPECT_EQ(error.rfind("2006: Error in the row 1., column 36.: ", 0), 0u) << error;
    EXPECT_NE(error.find("Error in the row 1., column 39.: Bad date time value: 2012.13.25"),
              std::string::npos)
        << error;
    // So does an operator the query does not know, named as written: 3 > ID
    // is ID < 3 to the query.
    const struct {
        const char *where, *first, *op;
    } cases[] = {{"ID < 3;", "column 37.: ", "column 39.: <"},
                 {"3 > ID;", "column 36.: ", "column 38.: >"}};
    for (const auto& c : cases) {
        const std::string unknown =
            SelectError(std::string("SELECT * FROM ORDERS.MASTER WHERE ") + c.where);
        EXPECT_EQ(unknown.rfind(std::string("2024: Error in the row 1., ") + c.first, 0), 0u)
            << unknown;
        EXPECT_NE(unknown.find(std::string("Error in the row 1., ") + c.op + ")"),
                  std::string::npos)
            << unknown;
    }
}

TEST_F(SqlBaseTest, JoinsHangDetailsUnderTheOneMasterAndFilterThemByTheirLinkKey) {
    struct Case {
        std::string statement;
        Lines columns, rows;
        std::string joinKey;
    };
    const std::vector<Case> cases = {
        {"SELECT * FROM ORDERS.MASTER, DETAIL WHERE DETAIL.MASTER_ID = MASTER.ID;",
         {"MASTER.ID", "DETAIL.DID"},
         {"1/11", "1/12", "1/13", "2/0", "3/31", "4/41"},
         ""},
        // The FROM order does not choose the master; a master condition filters.
        {"SELECT * FROM DETAIL, ORDERS.MASTER WHERE DETAIL.MASTER_ID = MASTER.ID AND "
         "MASTER.ID >= 3;",
         {"MASTER.ID", "DETAIL.DID"},
         {"3/31", "4/41"},
         ""},
        {"SELECT * FROM ORDERS.MASTER, DETAIL, SUB WHERE DETAIL.MASTER_ID = MASTER.ID AND "
         "SUB.DETAIL_ID = DETAIL.DID AND MASTER.ID <= 1;",
         {"MASTER.ID", "DETAIL.DID", "SUB.SID"},
         {"1/11/111", "1/11/112", "1/12/121", "1/13/0"},
         ""},
        // A detail condition picks the compound key over link and value.
        {"SELECT * FROM ORDERS.MASTER, DETAIL WHERE DETAIL.MASTER_ID = MASTER.ID AND "
         "DETAIL.KIND = abc;",
         {"MASTER.ID", "DETAIL.DID"},
         {"1/11", "2/0", "3/31", "4/0"},
         "BYKIND"},
        // A one-byte column takes a hex value as its byte.
        {"SELECT * FROM SHOP.MASTER, STAMP WHERE STAMP.MASTER_ID = MASTER.CODE AND "
         "STAMP.FLAG = 0x42;",
         {"MASTER.CODE", "STAMP.SID"},
         {"1/2"},
         "BYFLAG"},
    };
    for (const Case& c : cases) {
        Statement s(Map(), c.statement);
        const std::string error = ErrorOf([&] { s.Select(); });
        ASSERT_EQ(error, "") << c.statement;
        EXPECT_EQ(s.GetTableName(), c.columns[0].substr(0, c.columns[0].find('.')));
        EXPECT_EQ(s.GetJoinKeyName(), c.joinKey) << c.statement;
        EXPECT_EQ(s.Walk(c.columns), c.rows) << c.statement;
    }
}

TEST_F(SqlBaseTest, SelectListsNameTheColumnsEachTableShows) {
    Statement all(Map(), "SELECT * FROM ORDERS.MASTER, DETAIL WHERE DETAIL.MASTER_ID = MASTER.ID;");
    all.Select();
    Lines listed;
    for (const SelectColumn& c : all.GetSelectList())
        listed.push_back(c.table + "." + c.column + "/" + c.alias);
    EXPECT_EQ(listed, (Lines{"MASTER.ID/", "MASTER.NAME/", "MASTER.AMOUNT/", "MASTER.PRICE/"}));

    Statement named(Map(),
                    "SELECT DETAIL.KIND, name as Who, ORDERS.MASTER.ID FROM ORDERS.MASTER, "
                    "DETAIL WHERE DETAIL.MASTER_ID = MASTER.ID AND MASTER.ID = 3;");
    named.Select();
    listed.clear();
    for (const SelectColumn& c : named.GetSelectList())
        listed.push_back(c.table + "." + c.column + "/" + c.alias);
    EXPECT_EQ(listed, (Lines{"DETAIL.KIND/", "MASTER.NAME/Who", "MASTER.ID/"}));
    StrVector fields;
    named.GetResultView().GetTable("MASTER").GetFldNames(fields);
    EXPECT_EQ(Lines(fields.begin(), fields.end()), (Lines{"NAME", "ID"}));
    EXPECT_EQ(named.Walk({"MASTER.Who", "DETAIL.KIND"}), (Lines{"Cili/abc"}));
}

TEST_F(SqlBaseTest, ValuesBecomeTheTextsTheirFieldsTake) {
    ASSERT_EQ(qordb_admin_set_clock(1, 1327487400), 0);  // 2012-01-25 10:30:00 UTC
    struct Case {
        std::string value, field, expected;
    };
    const std::vector<Case> cases = {
        {"42", "SECS", "42"},
        {"'text'", "NAME", "text"},
        {"SYSDATE", "WHEN", "20120125103000"},
        {"'SYSDATE'", "WHEN", "20120125103000"},
        {"sysdate", "SECS", "1327487400"},
        {"SYSDATE", "NAME", "2006: Error in the row 2., column 10.: NAME SYSDATE"},
        {"MYSEQ.nextval", "SECS", "41"},
        {"myseq.NEXTVAL", "SECS", "43"},
        {"'MYSEQ.nextval'", "SECS", "MYSEQ.nextval"},
        {"a.b.nextval", "SECS", "a.b.nextval"},
        {"TO_DATE('2012.01.25', 'YYYY.MM.DD')", "WHEN", "20120125000000"},
        {"TO_DATE('2012.01.25 10:30', 'YYYY.MM.DD HH:mm')", "SECS", "1327487400"},
        {"TO_DATE('2012.13.25', 'YYYY.MM.DD')", "WHEN",
         "2006: Error in the row 2., column 10.: Bad date time value: 2012.13.25 is not a valid "
         "date and time."},
        {"TO_DATE('2012.01.25', 'YYYY.MM.DD')", "NAME",
         "2006: Error in the row 2., column 10.: "
         "NAME TO_DATE('2012.01.25', 'YYYY.MM.DD')"},
        {"'ENCODE(\\'abc\\')'", "NAME", "ENCODE('abc')"},
        {"ENCODE ('abc')", "NAME",
         "2006: Error in the row 2., column 10.: Missing open parentheses: ENCODE ('abc')"},
        // The column's current text: the master stands on Anna.
        {"SUBSTR(NAME, 2, 2)", "NAME", "nn"},
        {"SUBSTR(MASTER.NAME, -1)", "NAME", "a"},
        {"SUBSTR(NAME, x)", "NAME", "2006: Error in the row 2., column 10.: Wrong paremeter list."},
        {"SUBSTR(5, 1, 2)", "NAME", "2003: Error in the row 2., column 10.: 5"},
        {"TO_CHAR(SYSDATE, 'YYYY-MM-DD HH')", "NAME", "2012-01-25 10"},
        {"TO_CHAR(PRICE, 'YYYY')", "NAME",
         "2006: Error in the row 2., column 10.: PRICE 1.5 is not a date and time."},
    };
    RecTable stamp(Map().GetDbDescRef("SHOP"), "STAMP");
    for (const Case& c : cases) {
        // The master's row 1 stands current for the columns SUBSTR reads.
        Statement s(Map(),
                    "SELECT * FROM ORDERS.MASTER WHERE ID = 1;\nVALUES ( " + c.value + " );");
        s.Select();
        s.GetResultView().GetMaster().SetRowIndex(0);
        s.Use(1);
        s.ReadColumns(true);
        std::string value = s.At(2)->text;
        const std::string error =
            ErrorOf([&] { s.EvalValue(value, stamp.GetFld(c.field), s.At(2)); });
        EXPECT_EQ(error.empty() ? value : error, c.expected) << c.value << " into " << c.field;
    }
    // Where the statement has no record (INSERT's values, WHERE) a column
    // is not read.
    Statement none(Map(), "SELECT * FROM ORDERS.MASTER;\nVALUES ( SUBSTR(NAME, 2, 2) );");
    none.Select();
    none.Use(1);
    std::string value = none.At(2)->text;
    EXPECT_EQ(ErrorOf([&] { none.EvalValue(value, stamp.GetFld("NAME"), none.At(2)); }),
              "2006: Error in the row 2., column 10.: The statement has no record to read NAME "
              "from.");
    // ENCODE upper-cases before it scrambles.
    Statement s(Map(), "VALUES (ENCODE('abc'), ENCODE('ABC'));");
    std::string lower = s.At(2)->text, upper = s.At(4)->text;
    s.EvalValue(lower, stamp.GetFld("NAME"), s.At(2));
    s.EvalValue(upper, stamp.GetFld("NAME"), s.At(4));
    EXPECT_EQ(lower, upper);
    EXPECT_NE(lower, "ABC");
    EXPECT_EQ(lower.size(), 3u);
}

}  // namespace
}  // namespace qortest
