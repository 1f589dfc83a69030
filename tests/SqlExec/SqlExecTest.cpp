// The executor's statements against a real service: status and message of
// each, and what they leave in the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GenModules/QorCliStl/RecSqlParser.h"
#include "GenModules/QorCliStl/TransactionScope.h"
#include "SqlSession.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {
namespace {

using SqlExecTest = SqlSessionTest;

// A failed statement's message: CR LF and the error's text, which names the
// token's place and, where given, the fragment.
void ExpectFailure(const SqlOutcome& outcome, const std::string& fragment, const std::string& sql) {
    EXPECT_EQ(outcome.message.rfind("\r\n", 0), 0u) << sql << ": " << Utf8(outcome.message);
    EXPECT_NE(outcome.message.find("Error in the row 1., column "), std::string::npos)
        << sql << ": " << Utf8(outcome.message);
    EXPECT_NE(outcome.message.find(fragment), std::string::npos)
        << sql << ": " << Utf8(outcome.message);
}

TEST_F(SqlExecTest, EachStatementReportsItsStatusAndMessage) {
    const struct {
        const char* sql;
        const char* status;
        const char* message;  // exact on success; a fragment of the error text otherwise
    } cases[] = {
        {";", ":SUCCESS:0", ""},
        // Nothing begun by this executor: nothing to end, nothing said.
        {"COMMIT;", ":SUCCESS:0", ""},
        {"rollback;", ":SUCCESS:0", ""},
        {"FROB x;", ":ERROR:2027", "column 5.: FROB"},
        {"INSERT foo;", ":ERROR:2027", "column 11.: foo"},
        {"ORDER BY ID;", ":ERROR:2011", ""},
        {"insert into ITEM values (4, 'kiwi', NULL, 3.5);", "INSERT:SUCCESS:0",
         "1 record inserted."},
        {"INSERT INTO SHOP.ITEM VALUES (5, 'fig');", "INSERT:ERROR:2028", ""},
        {"INSERT INTO ITEM VALUES (5, 'fig', 'f', 1, 2);", "INSERT:ERROR:2028", ""},
        {"INSERT INTO ITEM VALUES 5, 'fig', 'f', 1);", "INSERT:ERROR:2029", ""},
        {"INSERT INTO ITEM (ID, NAME) (5, 'fig');", "INSERT:ERROR:2029", ""},
        {"INSERT INTO ITEM (ID, NAME) VALUES (5);", "INSERT:ERROR:2028", ""},
        {"INSERT INTO ITEM (ID, NAME) VALUES (5 'fig');", "INSERT:ERROR:2028", ""},
        {"INSERT INTO ITEM (ID, WEIGHT) VALUES (5, 1);", "INSERT:ERROR:2003", "WEIGHT"},
        {"INSERT INTO ITEM (ID, NAME) VALUES (1, 'again');", "INSERT:ERROR:10005", ""},
        {"INSERT INTO NOSUCH VALUES (1);", "INSERT:ERROR:2002", "NOSUCH"},
        {"INSERT INTO NOSUCH.ITEM VALUES (1);", "INSERT:ERROR:2000", "NOSUCH"},
        // Quoted data is never syntax.
        {"INSERT INTO ITEM (ID, NAME, FLAG) VALUES (5, 'NULL', 'x');", "INSERT:SUCCESS:0",
         "1 record inserted."},
        {"INSERT INTO ITEM (ID, NAME) VALUES (6, ')');", "INSERT:SUCCESS:0", "1 record inserted."},
        {"INSERT INTO ITEM (NAME, ID) VALUES ('VALUES', 7);", "INSERT:SUCCESS:0",
         "1 record inserted."},
        // The upgrade batch's form: a sequence value and a byte in hex.
        {"insert into Shop.Item(ID, NAME, FLAG) values (Shop_Item_NextID.nextval, 'seq', 0x01);",
         "INSERT:SUCCESS:0", "1 record inserted."},
        {"INSERT INTO NOKEY VALUES (3, 'a.nextval');", "INSERT:SUCCESS:0", "1 record inserted."},
        // Values are set in their order, drawn or not: the last one named wins.
        {"INSERT INTO ITEM (ID, NAME, ID) VALUES (Shop_Item_NextID.nextval, 'twice', 8);",
         "INSERT:SUCCESS:0", "1 record inserted."},
        {"UPDATE ITEM NAME = 'x';", "UPDATE:ERROR:2030", ""},
        {"UPDATE ITEM SET NAME 'x';", "UPDATE:ERROR:2031", "column 24."},
        {"UPDATE ITEM SET NAME = 'x' FLAG = 'y';", "UPDATE:ERROR:2027", "column 32.: FLAG"},
        {"UPDATE ITEM SET NAME = 'none' WHERE ID = 99;", "UPDATE:SUCCESS:0", "0 record updated."},
        {"UPDATE NOKEY SET TEXT = 'x' WHERE CODE = 1;", "UPDATE:ERROR:10038",
         "Cannot modify without proimary index!"},
        {"DELETE FROM NOKEY WHERE CODE = 1;", "DELETE:ERROR:10038",
         "Cannot delete without primary index!"},
        {"DELETE FROM ITEM WHERE ID = 7;", "DELETE:SUCCESS:0", "1 record deleted."},
        {"COMMIT;", "COMMIT:SUCCESS:0", "Transaction commited."},
        {"COMMIT;", ":SUCCESS:0", ""},
    };
    for (const auto& c : cases) {
        const SqlOutcome outcome = RunOne(c.sql);
        EXPECT_EQ(outcome.status, c.status) << c.sql << ": " << Utf8(outcome.message);
        if (outcome.status.find(":ERROR:") == std::string::npos)
            EXPECT_EQ(outcome.message, c.message) << c.sql;
        else
            ExpectFailure(outcome, c.message, c.sql);
    }
    EXPECT_EQ(Items(), (Lines{"1|apple|97|1.5", "2|pear|98|2.5", "3|plum|99|0.5", "4|kiwi|0|3.5",
                              "5|NULL|120|0.0", "6|)|0|0.0", "8|twice|0|0.0", "100|seq|1|0.0"}));
    EXPECT_EQ(Rows("SELECT CODE, TEXT FROM \"SHOP.NOKEY\" ORDER BY CODE"),
              (Lines{"1|one", "2|two", "3|a.nextval"}));
}

TEST_F(SqlExecTest, AWriteThatCannotNameItsRowsExactlyIsRefusedBeforeItTouchesAny) {
    const Lines items = Items();
    const Lines lines = Rows("SELECT LID, ITEM_ID, QTY FROM \"SHOP.LINE\" ORDER BY LID");
    ASSERT_EQ(lines, (Lines{"11|1|4", "12|1|5", "31|3|6"}));
    ExpectOutcomes({
        // A misspelt or missing WHERE, refused at the word.
        {"DELETE FROM ITEM WHER ID = 1;", "DELETE:ERROR:2027", "", "column 22.: WHER"},
        {"DELETE FROM LINE LID = 11;", "DELETE:ERROR:2027", "", "LID"},
        {"UPDATE ITEM SET NAME = 'x' WHER ID = 1;", "UPDATE:ERROR:2027", "", "WHER"},
        // An empty condition.
        {"DELETE FROM ITEM WHERE;", "DELETE:ERROR:2023", "", "column 23."},
        {"UPDATE LINE SET QTY = 0 WHERE;", "UPDATE:ERROR:2023", "", "WHERE keyword"},
        // A number that is not wholly one, at its token.
        {"DELETE FROM LINE WHERE LID = '11abc';", "DELETE:ERROR:2022", "", "column 36.: 11abc"},
        {"DELETE FROM LINE WHERE LID = '1O';", "DELETE:ERROR:2022", "", "1O"},
        {"UPDATE LINE SET QTY = 0 WHERE ITEM_ID = 1x;", "UPDATE:ERROR:2022", "", "1x"},
        {"UPDATE LINE SET QTY = 0 WHERE LID BETWEEN 11 AND 12.5;", "UPDATE:ERROR:2022", "", "12.5"},
        {"DELETE FROM LINE WHERE LID = 4294967307;", "DELETE:ERROR:2022", "", "4294967307"},
        {"UPDATE ITEM SET NAME = 'x' WHERE PRICE = '1.5kg';", "UPDATE:ERROR:2022", "", "1.5kg"},
        // Words left over, refused before the write.
        {"INSERT INTO ITEM (ID, NAME) VALUES (4, 'kiwi') trailing;", "INSERT:ERROR:2027", "",
         "trailing"},
        {"INSERT INTO ITEM VALUES (4, 'kiwi', 'k', 1) DELETE FROM LINE;", "INSERT:ERROR:2027", "",
         "DELETE"},
    });
    EXPECT_EQ(Run("COMMIT;").size(), 1u);
    EXPECT_EQ(Items(), items);
    EXPECT_EQ(Rows("SELECT LID, ITEM_ID, QTY FROM \"SHOP.LINE\" ORDER BY LID"), lines);
    // Whole numbers, signs and decimals still name their rows.
    EXPECT_EQ(RunOne("UPDATE ITEM SET NAME = 'x' WHERE PRICE = +2.5E0;").message,
              "1 record updated.");
    EXPECT_EQ(RunOne("DELETE FROM LINE WHERE LID = '+011';").message, "1 record deleted.");
}

TEST_F(SqlExecTest, AValueLeftOfItsColumnKeepsTheConditionsMeaning) {
    ExpectOutcomes({
        {"SELECT * FROM ITEM WHERE 2 <> ID;", "SELECT:SUCCESS:0", "2 row selected.", ""},
        {"SELECT * FROM ITEM WHERE 2 >= ID;", "SELECT:SUCCESS:0", "2 row selected.", ""},
        // An operator the query does not know, named as written, at its token,
        // inside the text of the clause's error.
        {"SELECT * FROM ITEM WHERE 3 > ID;", "SELECT:ERROR:2024", "", "column 29.: >"},
    });
    EXPECT_NE(RunOne("SELECT * FROM ITEM WHERE 3 > ID;").message.find("column 27."),
              std::string::npos);
    EXPECT_EQ(RunOne("DELETE FROM LINE WHERE 12 <> LID;").message, "2 record deleted.");
    EXPECT_EQ(RunOne("COMMIT;").status, "COMMIT:SUCCESS:0");
    EXPECT_EQ(Rows("SELECT LID FROM \"SHOP.LINE\""), (Lines{"12"}));
}

TEST_F(SqlExecTest, AFailedBeginOrWriteFailsTheStatement) {
    // The begin of "SQL" refused: the write is not done outside a transaction.
    ASSERT_EQ(qordb_admin_inject("_BeginTransaction@16", 10054, 1), 0);
    EXPECT_EQ(RunOne("INSERT INTO ITEM (ID, NAME) VALUES (4, 'kiwi');").status,
              "INSERT:ERROR:10054");
    // A refused write ends UPDATE as a failure, never as a smaller count.
    EXPECT_EQ(RunOne("UPDATE ITEM SET PRICE = 8 WHERE ID = 3;").message, "1 record updated.");
    ASSERT_EQ(qordb_admin_inject("_ModRec@20", 10002, 1), 0);
    EXPECT_EQ(RunOne("UPDATE ITEM SET PRICE = 9;").status, "UPDATE:ERROR:10002");
    EXPECT_EQ(RunOne("COMMIT;").status, "COMMIT:SUCCESS:0");
    EXPECT_EQ(Items(), (Lines{"1|apple|97|1.5", "2|pear|98|2.5", "3|plum|99|8.0"}));
}

TEST_F(SqlExecTest, SubstrReadsTheRecordTheUpdateChangesAsItWasBefore) {
    ExpectOutcomes({
        {"UPDATE ITEM SET NAME = 'zz', FLAG = SUBSTR(NAME, 1, 1) WHERE ID = 2;", "UPDATE:SUCCESS:0",
         "1 record updated.", ""},
        {"UPDATE ITEM SET NAME = SUBSTR(NAME, 2, 3);", "UPDATE:SUCCESS:0", "3 record updated.", ""},
        // No record to read: INSERT's values and WHERE.
        {"INSERT INTO ITEM (ID, NAME) VALUES (4, SUBSTR(NAME, 1, 2));", "INSERT:ERROR:2006", "",
         "column 40."},
        {"DELETE FROM ITEM WHERE NAME = SUBSTR(NAME, 1, 2);", "DELETE:ERROR:2006", "", "NAME"},
        {"SELECT * FROM ITEM WHERE NAME = TO_CHAR(PRICE, 'YYYY');", "SELECT:ERROR:2006", "",
         "PRICE"},
        {"COMMIT;", "COMMIT:SUCCESS:0", "Transaction commited.", ""},
    });
    EXPECT_EQ(Items(), (Lines{"1|ppl|97|1.5", "2|z|112|2.5", "3|lum|99|0.5"}));
}

TEST_F(SqlExecTest, DeleteAndUpdateCountTheRecordsTheyChange) {
    const std::vector<SqlOutcome> outcomes =
        Run("DELETE FROM LINE WHERE ITEM_ID = 1;"
            "UPDATE ITEM SET PRICE = 9;"
            // The key itself changes: the selected record is written, not the one
            // the new key names.
            "UPDATE SHOP.ITEM SET ID = 10, NAME = 'APPLE' WHERE ID = 1;"
            "DELETE FROM LINE;"
            "COMMIT;");
    const std::vector<std::string> expected = {"2 record deleted.", "3 record updated.",
                                               "1 record updated.", "1 record deleted.",
                                               "Transaction commited."};
    ASSERT_EQ(outcomes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(outcomes[i].message, expected[i]) << outcomes[i].status;
    EXPECT_EQ(Items(), (Lines{"2|pear|98|9.0", "3|plum|99|9.0", "10|APPLE|97|9.0"}));
    EXPECT_TRUE(Rows("SELECT LID FROM \"SHOP.LINE\"").empty());
}

// An UPDATE of every record that began "SQL" itself keeps it, and what it
// wrote, for the COMMIT that follows.
TEST_F(SqlExecTest, AnUpdateOfEveryRecordKeepsTheTransactionItBegan) {
    ExpectOutcomes({
        {"UPDATE SHOP.ITEM SET PRICE = 9;", "UPDATE:SUCCESS:0", "3 record updated.", ""},
        {"COMMIT;", "COMMIT:SUCCESS:0", "Transaction commited.", ""},
    });
    EXPECT_EQ(Items(), (Lines{"1|apple|97|9.0", "2|pear|98|9.0", "3|plum|99|9.0"}));
}

TEST_F(SqlExecTest, RollbackUndoesTheExecutorsOwnTransaction) {
    const std::vector<SqlOutcome> outcomes =
        Run("INSERT INTO ITEM (ID, NAME) VALUES (8, 'lime'); DELETE FROM LINE; ROLLBACK;");
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[2].status, "ROLLBACK:SUCCESS:0");
    EXPECT_EQ(outcomes[2].message, "Transaction aborted.");
    EXPECT_FALSE(exec_->IsTransactionOpen());
    EXPECT_EQ(Items().size(), 3u);
    EXPECT_EQ(Rows("SELECT LID FROM \"SHOP.LINE\"").size(), 3u);
}

TEST_F(SqlExecTest, WritesJoinTheCallersTransactionAndLeaveItsEndToTheCaller) {
    TransactionScope outer(Map(), "VELDRA", QOR_HERE);
    const std::vector<SqlOutcome> outcomes =
        Run("INSERT INTO ITEM (ID, NAME) VALUES (8, 'lime'); DELETE FROM LINE; COMMIT;");
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].status, "INSERT:SUCCESS:0");
    EXPECT_EQ(outcomes[1].message, "3 record deleted.");
    // COMMIT ends only what this executor began.
    EXPECT_EQ(outcomes[2].status, ":SUCCESS:0");
    EXPECT_EQ(outcomes[2].message, "");
    EXPECT_FALSE(exec_->IsTransactionOpen());
    EXPECT_EQ(outer.Rollback(), 0);
    EXPECT_EQ(Items().size(), 3u);
    EXPECT_EQ(Rows("SELECT LID FROM \"SHOP.LINE\"").size(), 3u);
}

TEST_F(SqlExecTest, AFailedStatementKeepsItsWordAndTheMessageIsFilledInOnce) {
    SqlStatementList statements;
    RecSqlParser().Parse("UPDATE ITEM SET NAME = 'x' WHERE ID = 1;", statements);
    ASSERT_EQ(statements.size(), 1u);
    exec_->Execute(Map(), statements[0]);
    EXPECT_EQ(exec_->GetStatus(), "UPDATE:SUCCESS:0");
    const std::string first = exec_->GetResultMessage();
    EXPECT_EQ(first, "1 record updated.");
    EXPECT_EQ(std::string(exec_->GetResultMessage()), first);

    // A statement without its ";" ends where its tokens end: 2020 on the last one.
    SqlStatement cut(statements[0].begin(), statements[0].begin() + 4);
    exec_->Execute(Map(), cut);
    EXPECT_EQ(exec_->GetStatus(), "UPDATE:ERROR:2020");
}

// An error raised again around a handler (the CREATE, ALTER and DROP
// dispatch, INSERT's and ORDER BY's guard, DESCRIBE) names the place the
// cursor reached, the failing word, in its outer text as in the inner one.
TEST_F(SqlExecTest, AnErrorRaisedAgainNamesTheFailingWord) {
    const struct {
        const char* sql;
        int column;  // of the failing word
    } cases[] = {
        {"CREATE SEQUENCE s9 STEP 2;", 24},
        {"ALTER SYSTEM SET LOGLEVEL = connect;", 36},
        {"INSERT INTO ITEM (ID, WEIGHT) VALUES (5, 1);", 29},
        {"SELECT ID FROM ITEM ORDER BY ID NAME;", 37},
        {"DESCRIBE nosuch;", 16},
    };
    for (const auto& c : cases) {
        const std::string message = RunOne(c.sql).message;
        const std::string place = "Error in the row 1., column " + std::to_string(c.column) + ".";
        // The outer text comes first.
        EXPECT_EQ(message.find("Error in the row "), message.find(place))
            << c.sql << ": " << Utf8(message);
    }
}

// A one-byte field compared with a value in a WHERE: the value is the byte
// the field's own rule makes of it (one character, two hex digits, or "0x"
// and two), never the value's first byte; anything else is 2004. The same
// for a field searched by its key and one searched by its rows, in SELECT,
// DELETE and UPDATE; what the writes did is read back with plain SQLite.
TEST_F(SqlExecTest, OneByteFieldsCompareWithTheByteTheValueStandsFor) {
    // Rows holding the bytes 'a', 0 and 1, each in both fields.
    const std::string fill =
        "DELETE FROM MARK; INSERT INTO MARK VALUES (1, 'a', 'a');"
        "INSERT INTO MARK VALUES (2, 0x00, 0x00); INSERT INTO MARK VALUES (3, 0x01, 0x01); COMMIT;";
    ASSERT_EQ(Run(fill).back().message, "Transaction commited.");
    auto marks = [&] { return Rows("SELECT MID, KEYED, PLAIN FROM \"SHOP.MARK\" ORDER BY MID"); };
    const Lines rows = {"1|97|97", "2|0|0", "3|1|1"};
    ASSERT_EQ(marks(), rows);
    const struct {
        const char* condition;  // after the column
        std::vector<int32_t> ids;
        int32_t code = 0;
    } cases[] = {
        {"= 'a'", {1}},
        {"= 'abc'", {}, 2004},
        {"= 'axyz'", {}, 2004},
        {"= 0x01", {3}},
        {"= 0x00", {2}},
        {"= '0x01'", {3}},
        {"= 61", {1}},
        {"= '01'", {3}},
        {"= ''", {2}},
        {"= 'A'", {}},
        {"= 0x1", {}, 2004},
        {"= 0x100", {}, 2004},
        {"<> 0x00", {1, 3}},
        {">= 0x01", {1, 3}},
        {"<= 0x01", {2, 3}},
        {"BETWEEN 0x00 AND 0x01", {2, 3}},
        {"BETWEEN 0x01 AND 'abc'", {}, 2004},
    };
    for (const char* column : {"KEYED", "PLAIN"}) {
        for (const auto& c : cases) {
            const std::string where = std::string(" WHERE ") + column + " " + c.condition + ";";
            auto status = [&](const char* word) {
                return word + (c.code ? ":ERROR:" + std::to_string(c.code) : ":SUCCESS:0");
            };
            // The rows a DELETE leaves, and an UPDATE of PLAIN to 'z' (122).
            Lines left, updated = rows;
            for (size_t i = 0; i < rows.size(); ++i) {
                if (std::find(c.ids.begin(), c.ids.end(), static_cast<int32_t>(i + 1)) ==
                    c.ids.end())
                    left.push_back(rows[i]);
                else
                    updated[i] = rows[i].substr(0, rows[i].rfind('|') + 1) + "122";
            }

            SqlOutcome outcome = RunOne("SELECT MID FROM MARK" + where);
            EXPECT_EQ(outcome.status, status("SELECT")) << where << Utf8(outcome.message);
            std::vector<int32_t> ids;
            if (!c.code) {
                RecStoreTab selected = exec_->GetResultTable();
                for (int32_t i = 0; i < selected.GetRowCount(); ++i) {
                    selected.GoToRow(i);
                    ids.push_back(selected.GetFld("MID").GetLong());
                }
                std::sort(ids.begin(), ids.end());
            }
            EXPECT_EQ(ids, c.ids) << "SELECT" << where;

            outcome = RunOne("DELETE FROM MARK" + where);
            EXPECT_EQ(outcome.status, status("DELETE")) << where << Utf8(outcome.message);
            Run("COMMIT;");
            EXPECT_EQ(marks(), left) << "DELETE" << where;
            Run(fill);

            outcome = RunOne("UPDATE MARK SET PLAIN = 'z'" + where);
            EXPECT_EQ(outcome.status, status("UPDATE")) << where << Utf8(outcome.message);
            Run("COMMIT;");
            EXPECT_EQ(marks(), updated) << "UPDATE" << where;
            Run(fill);
        }
    }
}

// Writes on one table in a row: each statement's result view holds its own
// rows only, and a view the caller kept stays as its statement left it.
TEST_F(SqlExecTest, EachWriteHasAResultViewOfItsOwn) {
    const struct {
        const char* sql;
        int32_t rows;
    } steps[] = {
        {"UPDATE ITEM SET NAME = 'one' WHERE ID = 1;", 1},
        {"UPDATE ITEM SET NAME = 'none' WHERE ID = 99;", 0},
        {"UPDATE ITEM SET NAME = 'two' WHERE ID >= 1;", 3},
        {"UPDATE ITEM SET NAME = 'none' WHERE ID = 99;", 0},
        {"DELETE FROM ITEM WHERE ID = 99;", 0},
    };
    std::shared_ptr<RecView> kept;
    for (const auto& step : steps) {
        EXPECT_NE(RunOne(step.sql).status.find(":SUCCESS:0"), std::string::npos) << step.sql;
        EXPECT_EQ(exec_->GetResultTable().GetRowCount(), step.rows) << step.sql;
        if (!kept)
            kept = exec_->ShareResultView();
    }
    EXPECT_EQ(kept->GetTable("ITEM").GetRowCount(), 1);
}

}  // namespace
}  // namespace qortest
