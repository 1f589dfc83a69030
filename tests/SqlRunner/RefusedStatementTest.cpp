// A statement refused for its words, or for a value its field cannot take,
// does nothing at all, whichever word or value refuses it: it begins no
// transaction and draws no sequence value; nor does a write that finds no
// record to change leave anything behind. After each such statement a
// stored-table edit the caller commits is still there after a disconnect,
// and the caller's own begin succeeds. What the service holds is read with
// plain SQLite.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FixtureService.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecFileImport.h"
#include "GenModules/QorCliStl/RecStoreTab.h"
#include "TestSupport.h"
#include "qordbcli/qordbcli_abi.h"

namespace qortest {
namespace {

Lines Sequences(const FixtureService& service) {
    return service.Rows("SELECT seq_name, seq_id FROM \"SYSDB.sequencies\" ORDER BY seq_name");
}

Lines Items(const FixtureService& service) {
    return service.Rows("SELECT ID, NAME, FLAG, PRICE FROM \"SHOP.ITEM\" ORDER BY ID");
}

Lines Sequences(int32_t items) {
    return Lines{"SHOP_ITEM_NEXTID|" + std::to_string(items), "SYSDB_DBUSER|2"};
}

// A service from the SQL executor's fixture, a connection to it and a
// client-side runner on that connection.
struct Session {
    Session() { runner.Attach(conn.GetDbDescMap(), false); }
    FixtureService service{"SQLEXEC", {QOR_FIXTURES "/sql/exec.fixture"}};
    QoConn& conn = service.Connect();
    RecFileImport runner;
};

// The caller's edit of a stored table, committed through the table; then the
// caller's own begin (and rollback), the disconnect, and the edit read back.
void EditSurvivesTheDisconnect(FixtureService& service, QoConn& conn, const std::string& where) {
    static int32_t qty = 100;
    ++qty;
    {
        DbDesc shop = conn.GetDbDescMap().GetDbDesc("SHOP");
        RecStoreTab lines(nullptr, shop, "LINE", "LINE");
        ASSERT_TRUE(lines.FindList("", 0));
        lines.SetOptionSet({0, 5});
        lines.SetDeferred(true);
        ASSERT_TRUE(lines.GoToRow(0, 0));
        lines.GetFld("QTY").SetLong(qty);
        ASSERT_TRUE(lines.ModRec(true));
        EXPECT_TRUE(lines.Commit()) << where;
    }
    // No transaction left open: the caller's own begins.
    const int32_t handle = conn.GetHandle();
    const int32_t begun = qordbcli_BeginTransaction_16(handle, "CALLER", 0, 0);
    EXPECT_EQ(begun, 0) << where;
    if (begun == 0) {
        EXPECT_EQ(qordbcli_EndTransaction_8(handle, 0), 0) << where;
    }
    conn.Disconnect();
    EXPECT_EQ(service.Rows("SELECT QTY FROM \"SHOP.LINE\" WHERE LID = 11"),
              (Lines{std::to_string(qty)}))
        << where;
}

TEST(RefusedStatementTest, AStatementRefusedForItsWordsBeginsNothingAndDrawsNothing) {
    LibraryTexts texts;
    FixtureService service("SQLEXEC", {QOR_FIXTURES "/sql/exec.fixture"});
    const Lines drawn = Sequences(service);
    ASSERT_EQ(drawn, Sequences(100));

    // Each statement draws a value before its refusing word, where it can.
    const struct {
        const char* sql;
        const char* status;
    } cases[] = {
        // INSERT, both forms.
        {"INSERT INTO ITEM VALUES (SHOP_ITEM_NEXTID.nextval, 'x', 'x', 1) stray;",
         "INSERT:ERROR:2027"},
        {"INSERT INTO ITEM VALUES (SHOP_ITEM_NEXTID.nextval, 'x');", "INSERT:ERROR:2028"},
        {"INSERT INTO ITEM (ID, NAME) VALUES (SHOP_ITEM_NEXTID.nextval, 'x') 'stray';",
         "INSERT:ERROR:2027"},
        {"INSERT INTO ITEM (ID, NAME) VALUES (SHOP_ITEM_NEXTID.nextval);", "INSERT:ERROR:2028"},
        {"INSERT INTO ITEM (ID, WEIGHT) VALUES (SHOP_ITEM_NEXTID.nextval, 1);",
         "INSERT:ERROR:2003"},
        // UPDATE, without and with WHERE.
        {"UPDATE ITEM SETT PRICE = SHOP_ITEM_NEXTID.nextval;", "UPDATE:ERROR:2030"},
        {"UPDATE ITEM SET PRICE = SHOP_ITEM_NEXTID.nextval stray;", "UPDATE:ERROR:2027"},
        {"UPDATE ITEM SET PRICE = SHOP_ITEM_NEXTID.nextval, WEIGHT = 1;", "UPDATE:ERROR:2003"},
        {"UPDATE ITEM SET PRICE = SHOP_ITEM_NEXTID.nextval WHERE;", "UPDATE:ERROR:2023"},
        {"UPDATE ITEM SET PRICE = 1 WHERE ID = SHOP_ITEM_NEXTID.nextval stray;",
         "UPDATE:ERROR:2024"},
        {"UPDATE ITEM SET PRICE = 1 WHERE ID = SHOP_ITEM_NEXTID.nextval AND LINE.QTY = 1;",
         "UPDATE:ERROR:2021"},
        // DELETE, without and with WHERE.
        {"DELETE FROM ITEM stray;", "DELETE:ERROR:2027"},
        {"DELETE FROM ITEM WHERE;", "DELETE:ERROR:2023"},
        {"DELETE FROM ITEM WHERE ID = SHOP_ITEM_NEXTID.nextval stray;", "DELETE:ERROR:2024"},
        {"DELETE FROM ITEM WHERE ID = SHOP_ITEM_NEXTID.nextval AND LINE.QTY = 1;",
         "DELETE:ERROR:2021"},
        // SELECT: its select list and ORDER BY are read before its WHERE runs.
        {"SELECT * FROM ITEM WHERE ID = SHOP_ITEM_NEXTID.nextval ORDER BY NAME stray;",
         "SELECT:ERROR:2020"},
        {"SELECT * FROM ITEM WHERE ID = SHOP_ITEM_NEXTID.nextval ORDER NAME;", "SELECT:ERROR:2027"},
        {"SELECT NOSUCH FROM ITEM WHERE ID = SHOP_ITEM_NEXTID.nextval;", "SELECT:ERROR:2003"},
        {"SELECT NAME, LINE.QTY FROM ITEM WHERE ID = SHOP_ITEM_NEXTID.nextval;",
         "SELECT:ERROR:2002"},
        {"SELECT * FROM ITEM WHERE ID = SHOP_ITEM_NEXTID.nextval ORDER BY NOSUCH;",
         "SELECT:ERROR:2003"},
        {"SELECT NAME AS N FROM ITEM WHERE ID = SHOP_ITEM_NEXTID.nextval ORDER BY NAME;",
         "SELECT:ERROR:2003"},
        {"SELECT NAME FROM ITEM WHERE ID = SHOP_ITEM_NEXTID.nextval ORDER BY PRICE;",
         "SELECT:ERROR:2003"},
    };
    for (const auto& c : cases) {
        QoConn& conn = service.Connect();
        {
            RecFileImport runner;
            runner.Attach(conn.GetDbDescMap(), false);
            runner.RunText(c.sql);
            EXPECT_EQ(runner.GetStatus(), c.status)
                << c.sql << ": " << Utf8(runner.GetResultMessage());
        }
        EditSurvivesTheDisconnect(service, conn, c.sql);
        EXPECT_EQ(Sequences(service), drawn) << c.sql;
    }
}

// An unknown ORDER BY column is refused with the code it gets when rows are
// selected, also when none is; a known one, or the alias it is shown by, sorts.
TEST(RefusedStatementTest, OrderByReadsItsColumnAsTheSortDoesWhateverIsSelected) {
    LibraryTexts texts;
    Session session;
    auto& [service, conn, runner] = session;
    const struct {
        const char* sql;
        const char* status;
    } cases[] = {
        {"SELECT * FROM ITEM WHERE ID >= 1 ORDER BY NOSUCH;", "SELECT:ERROR:2003"},
        {"SELECT * FROM ITEM WHERE ID = 9 ORDER BY NOSUCH;", "SELECT:ERROR:2003"},
        {"SELECT NAME AS N FROM ITEM WHERE ID >= 1 ORDER BY NAME;", "SELECT:ERROR:2003"},
        {"SELECT NAME AS N FROM ITEM WHERE ID = 9 ORDER BY NAME;", "SELECT:ERROR:2003"},
        {"SELECT NAME AS N FROM ITEM WHERE ID = 9 ORDER BY N DESC;", "SELECT:SUCCESS:0"},
        {"SELECT NAME, PRICE AS P FROM ITEM WHERE ID >= 2 ORDER BY P DESC;", "SELECT:SUCCESS:0"},
    };
    for (const auto& c : cases) {
        runner.RunText(c.sql);
        EXPECT_EQ(runner.GetStatus(), c.status) << c.sql << ": " << runner.GetResultMessage();
    }
    RecStoreTab sorted = runner.GetResultTable();
    ASSERT_EQ(sorted.GetRowCount(), 2);
    sorted.SetRowIndex(0);
    EXPECT_EQ(sorted.GetFld("NAME").GetString(), "pear");
}

// A value its field cannot take (2004, 2040) is refused as a word is: every
// value that draws nothing and reads no record is worked out before "SQL" is
// asked for and before any sequence value is drawn. What can be refused only
// later (a drawn value its field cannot take, a SET value read from the
// record, a duplicate key) leaves nothing either when the statement began
// "SQL" itself: "SQL" is rolled back, its draw with it; so does a DELETE or
// UPDATE that succeeds without a record to change. In a transaction the
// statement found open (an earlier statement's "SQL", the caller's) what it
// drew stays, for that transaction's owner.
TEST(RefusedStatementTest, AStatementThatWritesNoRecordLeavesNoTransactionAndNoDraw) {
    LibraryTexts texts;
    const std::string tooLong = "'a name longer than its field'";
    const struct {
        std::string sql;
        const char* status;
        bool draws;  // a value is drawn before the refusal
    } rows[] = {
        // Refused before "SQL", whatever the value's place.
        {"INSERT INTO SHOP.ITEM VALUES (SHOP_ITEM_NEXTID.nextval, 'x', 'abc', 1);",
         "INSERT:ERROR:2004", false},
        {"INSERT INTO SHOP.ITEM (ID, NAME) VALUES (SHOP_ITEM_NEXTID.nextval, " + tooLong + ");",
         "INSERT:ERROR:2040", false},
        {"UPDATE SHOP.ITEM SET PRICE = SHOP_ITEM_NEXTID.nextval, FLAG = 'abc' WHERE ID = 1;",
         "UPDATE:ERROR:2004", false},
        {"UPDATE SHOP.ITEM SET PRICE = SHOP_ITEM_NEXTID.nextval, NAME = " + tooLong + ";",
         "UPDATE:ERROR:2040", false},
        {"UPDATE SHOP.ITEM SET PRICE = 1 WHERE ID = SHOP_ITEM_NEXTID.nextval AND FLAG = 'abc';",
         "UPDATE:ERROR:2004", false},
        // NAME and ID: the key the query searches by, NAME written first.
        {"UPDATE SHOP.ITEM SET PRICE = 1 WHERE NAME = " + tooLong +
             " AND ID = SHOP_ITEM_NEXTID.nextval;",
         "UPDATE:ERROR:2040", false},
        {"DELETE FROM SHOP.ITEM WHERE ID = SHOP_ITEM_NEXTID.nextval AND FLAG = 'abc';",
         "DELETE:ERROR:2004", false},
        {"DELETE FROM SHOP.ITEM WHERE NAME = " + tooLong + " AND ID = SHOP_ITEM_NEXTID.nextval;",
         "DELETE:ERROR:2040", false},
        // Refused after a draw.
        {"INSERT INTO SHOP.ITEM (ID, NAME, FLAG) VALUES (7, 'x', SHOP_ITEM_NEXTID.nextval);",
         "INSERT:ERROR:2004", true},
        {"INSERT INTO SHOP.ITEM (ID, NAME, PRICE) VALUES (1, 'dup', SHOP_ITEM_NEXTID.nextval);",
         "INSERT:ERROR:10005", true},
        {"UPDATE SHOP.ITEM SET PRICE = SHOP_ITEM_NEXTID.nextval, FLAG = SUBSTR(NAME, 1, 3) "
         "WHERE ID = 1;",
         "UPDATE:ERROR:2004", true},
        {"UPDATE SHOP.ITEM SET PRICE = 1 WHERE FLAG = SHOP_ITEM_NEXTID.nextval;",
         "UPDATE:ERROR:2004", true},
        {"DELETE FROM SHOP.ITEM WHERE FLAG = SHOP_ITEM_NEXTID.nextval;", "DELETE:ERROR:2004", true},
        // Successful, with no record to change (no item 42, nor 101).
        {"DELETE FROM SHOP.ITEM WHERE ID = 42;", "DELETE:SUCCESS:0", false},
        {"UPDATE SHOP.ITEM SET PRICE = SHOP_ITEM_NEXTID.nextval WHERE ID = 42;", "UPDATE:SUCCESS:0",
         false},
        {"DELETE FROM SHOP.ITEM WHERE ID = SHOP_ITEM_NEXTID.nextval;", "DELETE:SUCCESS:0", true},
        {"UPDATE SHOP.ITEM SET PRICE = 1 WHERE ID = SHOP_ITEM_NEXTID.nextval;", "UPDATE:SUCCESS:0",
         true},
    };
    const Lines items = {"1|apple|97|1.5", "2|pear|98|2.5", "3|plum|99|0.5"};
    for (const auto& r : rows) {
        const std::string& sql = r.sql;
        // Alone on the connection, through RunText and through LoadText and
        // ExecuteStatements: nothing begun, nothing drawn; a COMMIT after it
        // finds nothing of the runner's to end, and says nothing.
        for (const char* how : {"run", "loaded", "committed"}) {
            Session session;
            auto& [service, conn, runner] = session;
            const std::string mode = std::string(how) + ": " + sql;
            if (how == std::string("loaded")) {
                runner.LoadText(sql);
                runner.ExecuteStatements();
            } else if (how == std::string("run")) {
                runner.RunText(sql);
            } else {
                runner.RunText(sql + "COMMIT;");
            }
            if (how == std::string("committed")) {
                EXPECT_EQ(runner.GetStatus(), ":SUCCESS:0") << mode;
                EXPECT_EQ(runner.GetResultMessage(), "") << mode;
            } else {
                EXPECT_EQ(runner.GetStatus(), r.status)
                    << mode << ": " << runner.GetResultMessage();
            }
            EditSurvivesTheDisconnect(service, conn, mode);
            EXPECT_EQ(Sequences(service), Sequences(100)) << mode;
            EXPECT_EQ(Items(service), items) << mode;
        }
        // After a write the run committed: the statement's own "SQL" is
        // ended as above, whatever the write before it did.
        {
            Session session;
            auto& [service, conn, runner] = session;
            runner.RunText("INSERT INTO SHOP.ITEM (ID, NAME) VALUES (9, 'fig'); COMMIT;" + sql);
            EXPECT_EQ(runner.GetStatus(), r.status) << sql;
            EditSurvivesTheDisconnect(service, conn, "after a commit: " + sql);
            EXPECT_EQ(Sequences(service), Sequences(100)) << sql;
            Lines written = items;
            written.push_back("9|fig|0|0.0");
            EXPECT_EQ(Items(service), written) << sql;
        }
        // After a write of the same run: "SQL" stays open holding that write;
        // the refused statement adds nothing to it but what it drew, and the
        // COMMIT after it commits that.
        {
            Session session;
            auto& [service, conn, runner] = session;
            runner.RunText("INSERT INTO SHOP.ITEM (ID, NAME) VALUES (9, 'fig');" + sql);
            EXPECT_EQ(runner.GetStatus(), r.status) << sql;
            EXPECT_EQ(qordbcli_BeginTransaction_16(conn.GetHandle(), "CALLER", 0, 0), 10023) << sql;
            EXPECT_EQ(Items(service), items) << sql;
            runner.RunText("COMMIT;");
            EXPECT_EQ(runner.GetStatus(), "COMMIT:SUCCESS:0") << sql;
            Lines written = items;
            written.push_back("9|fig|0|0.0");
            EXPECT_EQ(Items(service), written) << sql;
            EXPECT_EQ(Sequences(service), Sequences(r.draws ? 101 : 100)) << sql;
        }
        // In the caller's transaction: it stays the caller's and open, holding
        // only what the statement drew.
        {
            Session session;
            auto& [service, conn, runner] = session;
            DbDescMap& map = conn.GetDbDescMap();
            ASSERT_TRUE(map.BeginTransaction("CALLER", true));
            runner.RunText(sql);
            EXPECT_EQ(runner.GetStatus(), r.status) << sql;
            runner.RunText("ROLLBACK;");
            EXPECT_EQ(runner.GetStatus(), ":SUCCESS:0") << sql;  // not the runner's to end
            EXPECT_EQ(qordbcli_BeginTransaction_16(conn.GetHandle(), "OTHER", 0, 0), 10023) << sql;
            EXPECT_EQ(Sequences(service), Sequences(100)) << sql;
            map.EndTransaction(true);
            EXPECT_EQ(Sequences(service), Sequences(r.draws ? 101 : 100)) << sql;
            EXPECT_EQ(Items(service), items) << sql;
        }
    }
}

// A write that began "SQL" and wrote a record before it failed keeps that
// record in "SQL" (work done before a failure stays done): the run's COMMIT
// commits it.
TEST(RefusedStatementTest, AWriteThatFailsAfterItWroteKeepsWhatItWrote) {
    LibraryTexts texts;
    const struct {
        const char* sql;
        const char* status;
        bool lockPear;  // another connection holds pear's record
        Lines items;    // after the COMMIT
    } cases[] = {
        // Pear's "ea" is a byte in hex, plum's "lu" is none.
        {"UPDATE SHOP.ITEM SET FLAG = SUBSTR(NAME, 2, 2) WHERE ID >= 2;", "UPDATE:ERROR:2004",
         false, Lines{"1|apple|97|1.5", "2|pear|234|2.5", "3|plum|99|0.5"}},
        // Every record in turn: apple goes, pear's record is refused.
        {"DELETE FROM SHOP.ITEM;", "DELETE:ERROR:10024", true,
         Lines{"2|pear|98|2.5", "3|plum|99|0.5"}},
    };
    for (const auto& c : cases) {
        Session session;
        auto& [service, conn, runner] = session;
        if (c.lockPear) {
            QoConn& other = service.Connect();
            RecTable pear(other.GetDbDescMap().GetDbDescRef("SHOP"), "ITEM");
            pear.GetFld("ID").SetLong(2);
            ASSERT_TRUE(pear.FindRecByKey("ID"));
            std::string holder;
            ASSERT_TRUE(pear.LockRecord(1, holder));
        }
        runner.RunText(c.sql);
        EXPECT_EQ(runner.GetStatus(), c.status) << c.sql << ": " << runner.GetResultMessage();
        EXPECT_EQ(qordbcli_BeginTransaction_16(conn.GetHandle(), "CALLER", 0, 0), 10023) << c.sql;
        runner.RunText("COMMIT;");
        EXPECT_EQ(runner.GetStatus(), "COMMIT:SUCCESS:0") << c.sql;
        EXPECT_EQ(Items(service), c.items) << c.sql;
    }
}

// Server-side, the service refuses such a value and nothing changes.
TEST(RefusedStatementTest, ServerSideAValueItsFieldCannotTakeChangesNothing) {
    LibraryTexts texts;
    FixtureService service("SQLEXEC", {QOR_FIXTURES "/sql/exec.fixture"});
    QoConn& conn = service.Connect();
    const Lines items = Items(service);
    RecFileImport runner;
    runner.Attach(conn.GetDbDescMap(), true);
    for (const char* sql : {
             "INSERT INTO SHOP.ITEM VALUES (7, 'x', 'abc', 1);",
             "INSERT INTO SHOP.ITEM (ID, NAME) VALUES (7, 'a name longer than its field');",
             "UPDATE SHOP.ITEM SET FLAG = 'abc' WHERE ID = 1;",
             "UPDATE SHOP.ITEM SET NAME = 'a name longer than its field';",
             "DELETE FROM SHOP.ITEM WHERE ID = 'abc';",
         }) {
        EXPECT_NE(ThrownCode([&] { runner.RunText(sql); }), 0) << sql;
        EXPECT_EQ(Items(service), items) << sql;
        EXPECT_EQ(qordbcli_BeginTransaction_16(conn.GetHandle(), "CALLER", 0, 0), 0) << sql;
        EXPECT_EQ(qordbcli_EndTransaction_8(conn.GetHandle(), 0), 0) << sql;
    }
}

}  // namespace
}  // namespace qortest
