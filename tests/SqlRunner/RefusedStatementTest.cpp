// A statement refused for its words does nothing at all, whichever word
// refuses it: it begins no transaction and draws no sequence value. After
// each refusal a stored-table edit the caller commits is still there after a
// disconnect, and the caller's own begin succeeds. What the service holds is
// read with plain SQLite.
#include <gtest/gtest.h>

#include <string>

#include "FixtureService.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecFileImport.h"
#include "GenModules/QorCliStl/RecStoreTab.h"
#include "TestSupport.h"
#include "qordbcli/qordbcli_abi.h"

namespace qortest {
namespace {

TEST(RefusedStatementTest, AStatementRefusedForItsWordsBeginsNothingAndDrawsNothing) {
    LibraryTexts texts;
    FixtureService service("SQLEXEC", {QOR_FIXTURES "/sql/exec.fixture"});
    auto sequences = [&] {
        return service.Rows("SELECT seq_name, seq_id FROM \"SYSDB.sequencies\" ORDER BY seq_name");
    };
    const Lines drawn = sequences();
    ASSERT_EQ(drawn, (Lines{"SHOP_ITEM_NEXTID|100", "SYSDB_DBUSER|2"}));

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
        // SELECT: its ORDER BY is read before it runs.
        {"SELECT * FROM ITEM WHERE ID = SHOP_ITEM_NEXTID.nextval ORDER BY NAME stray;",
         "SELECT:ERROR:2020"},
        {"SELECT * FROM ITEM WHERE ID = SHOP_ITEM_NEXTID.nextval ORDER NAME;", "SELECT:ERROR:2027"},
    };
    int64_t qty = 100;
    for (const auto& c : cases) {
        QoConn& conn = service.Connect();
        const int32_t handle = conn.GetHandle();
        {
            RecFileImport runner;
            runner.Attach(conn.GetDbDescMap(), false);
            runner.RunText(c.sql);
            EXPECT_EQ(runner.GetStatus(), c.status)
                << c.sql << ": " << Utf8(runner.GetResultMessage());
        }
        // The caller's edit of a stored table, committed, is the caller's own.
        {
            DbDesc shop = conn.GetDbDescMap().GetDbDesc("SHOP");
            RecStoreTab lines(nullptr, shop, "LINE", "LINE");
            ASSERT_TRUE(lines.FindList("", 0));
            lines.SetOptionSet({0, 5});
            lines.SetDeferred(true);
            ASSERT_TRUE(lines.GoToRow(0, 0));
            lines.GetFld("QTY").SetLong(static_cast<int32_t>(++qty));
            ASSERT_TRUE(lines.ModRec(true));
            EXPECT_TRUE(lines.Commit()) << c.sql;
        }
        // No transaction left open: the caller's own begins.
        const int32_t begun = qordbcli_BeginTransaction_16(handle, "CALLER", 0, 0);
        EXPECT_EQ(begun, 0) << c.sql;
        if (begun == 0) {
            EXPECT_EQ(qordbcli_EndTransaction_8(handle, 0), 0) << c.sql;
        }
        conn.Disconnect();
        EXPECT_EQ(service.Rows("SELECT QTY FROM \"SHOP.LINE\" WHERE LID = 11"),
                  (Lines{std::to_string(qty)}))
            << c.sql;
        EXPECT_EQ(sequences(), drawn) << c.sql;
    }
}

}  // namespace
}  // namespace qortest
