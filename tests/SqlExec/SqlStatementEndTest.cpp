// Words left over after a statement, for every statement kind the executor
// knows: the statement is refused at the first of them, before it writes and
// before it ends the open transaction, and the words never run as a further
// statement. What the service holds is read back with plain SQLite.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "GenModules/QorCliStl/QoConn.h"
#include "SqlSession.h"
#include "TempDir.h"

namespace qortest {
namespace {

class SqlStatementEndTest : public SqlSessionTest {
  protected:
    // Every table a statement here could write, the server parameters, the
    // locale and the registry, as text.
    Lines State() {
        Lines state;
        for (const char* sql : {
                 "SELECT ID, NAME, FLAG, PRICE FROM \"SHOP.ITEM\" ORDER BY ID",
                 "SELECT LID, ITEM_ID, QTY FROM \"SHOP.LINE\" ORDER BY LID",
                 "SELECT CODE, TEXT FROM \"SHOP.NOKEY\" ORDER BY CODE",
                 "SELECT seq_name, seq_id, seq_step, seq_max, seq_min FROM "
                 "\"SYSDB.sequencies\" ORDER BY seq_name",
                 "SELECT userid, type, hex(name), hex(psw), enabled FROM \"SYSDB.dbuser\" "
                 "ORDER BY userid",
                 "SELECT userid, roleid FROM \"SYSDB.userlink\" ORDER BY 1, 2",
                 "SELECT dbuserid, spid, sp_object FROM \"SYSDB.sysprivilegs\" ORDER BY 1, 2",
                 "SELECT fb_alias, fb_filename FROM \"SYSDB.fileblobs\" ORDER BY fb_alias",
             })
            for (const std::string& row : Rows(sql))
                state.push_back(row);
        for (const char* name : {"debuglog", "net_lock"}) {
            std::string value;
            Map().GetServerParam(name, value);
            state.push_back(std::string(name) + "=" + value);
        }
        state.push_back(std::setlocale(LC_ALL, nullptr));
        LoginBlock block{};
        state.push_back(QoConn().ReadConfig("newdb", block) ? "newdb configured" : "no newdb");
        return state;
    }

    TempDir dir_;
};

// The words left over: a statement's keywords, a word, a quoted text.
enum class LeftOver { Keyword, Word, Quoted };

// The column an error names for the word at `offset` of the text: a keyword
// is placed at its first character, a word just after its last, a quoted
// text at its closing quote.
int ColumnOf(const std::string& text, size_t offset, LeftOver kind) {
    switch (kind) {
        case LeftOver::Keyword:
            return static_cast<int>(offset) + 1;
        case LeftOver::Word:
            return static_cast<int>(text.find_first_of(" ;", offset)) + 1;
        case LeftOver::Quoted:
            return static_cast<int>(text.find('\'', offset + 1)) + 1;
    }
    return 0;
}

// The place the innermost error text names: that of the failing word.
std::string InnermostPlace(const std::string& message) {
    const size_t at = message.rfind("Error in the row ");
    if (at == std::string::npos)
        return "";
    return message.substr(at, message.find(':', at) - at);
}

TEST_F(SqlStatementEndTest, WordsLeftOverAreRefusedAtTheFirstOfThemAndNothingIsWritten) {
    const std::string script = dir_ / "script.sql";
    WriteFile(script, "DELETE FROM SHOP.ITEM;");
    // An account, a role, a privilege and a blob file for the statements
    // below to change.
    service_.Put(service_.DbId("SYSDB"), "sysprivilegdict",
                 {{"spid", "70"}, {"spname", "CREATE SESSION"}});
    ASSERT_EQ(Run("CREATE USER joe; CREATE ROLE clerk; GRANT clerk TO joe;"
                  "ALTER DATABASE ADD BLOBFILE f1.dat AS pics;")
                  .size(),
              4u);
    const Lines before = State();
    ASSERT_GE(before.size(), 20u);

    const struct {
        std::string sql;  // the statement without its ";"
        int32_t code;     // of a statement refused for a word left over
    } cases[] = {
        {"INSERT INTO NOKEY VALUES (8, 'x')", 2027},
        {"INSERT INTO NOKEY (CODE, TEXT) VALUES (8, 'x')", 2027},
        {"DELETE FROM NOKEY", 2027},
        {"UPDATE NOKEY SET TEXT = 'y'", 2027},
        // A word after a condition is no AND.
        {"DELETE FROM ITEM WHERE ID = 1", 2024},
        {"UPDATE ITEM SET NAME = 'y' WHERE ID = 1", 2024},
        {"SELECT * FROM ITEM WHERE ID = 1", 2024},
        // A word after a FROM table is read as the next table.
        {"SELECT * FROM ITEM", 2002},
        {"SELECT * FROM ITEM ORDER BY ID", 2020},
        {"SELECT * FROM ITEM ORDER BY ID DESC", 2020},
        {"COMMIT", 2027},
        {"ROLLBACK", 2027},
        {"CREATE SEQUENCE s9", 2027},
        {"ALTER SEQUENCE SHOP_ITEM_NEXTID INCREMENT_BY 2", 2027},
        {"ALTER SEQUENCE nosuch", 2027},
        {"DROP SEQUENCE SHOP_ITEM_NEXTID", 2027},
        {"CREATE ROLE r9", 2027},
        {"CREATE USER u9", 2027},
        {"CREATE USER u9 IDENTIFIED BY pw9", 2027},
        {"ALTER USER joe ACCOUNT LOCK", 2027},
        {"DROP USER joe", 2027},
        {"DROP ROLE clerk", 2027},
        {"CREATE DATABASE newdb", 2027},
        {"DROP DATABASE SHOP", 2027},
        {"ALTER DATABASE ADD BLOBFILE f2.dat AS docs", 2027},
        {"ALTER DATABASE DROP BLOBFILE pics", 2027},
        {"ALTER SESSION SET NLS_TERRITORY = 'C.UTF-8'", 2020},
        {"ALTER SYSTEM SET LOGLEVEL = CONNECT", 2020},
        {"ALTER SYSTEM SET NETLOCK = TRUE", 2027},
        {"DESCRIBE ITEM", 2027},
        {"DESC ITEM", 2027},
        {"GRANT create session TO joe", 2020},
        {"GRANT create session TO joe WITH GRANT OPTION", 2020},
        {"REVOKE clerk FROM joe", 2020},
        {"@ '" + script + "'", 2020},
        {"PRINT cleanup", 2027},
        {"TRUNCATE TABLE NOKEY", 2027},
        // The first word of a pair without its second is no statement.
        {"INSERT", 2027},
        {"DELETE", 2027},
        {"TRUNCATE", 2027},
        {"ORDER", 2027},
    };
    for (const auto& c : cases) {
        for (const LeftOver kind : {LeftOver::Keyword, LeftOver::Word, LeftOver::Quoted}) {
            const std::string leftOver = kind == LeftOver::Keyword ? "DELETE FROM SHOP.ITEM"
                                         : kind == LeftOver::Word  ? "stray"
                                                                   : "'stray'";
            const std::string sql = c.sql + " " + leftOver + ";";
            // "SQL" open with a write of its own: a statement that commits
            // first would commit it.
            ASSERT_EQ(RunOne("INSERT INTO NOKEY VALUES (9, 'open');").status, "INSERT:SUCCESS:0");
            const SqlOutcome outcome = RunOne(sql);
            const std::string code = ":ERROR:" + std::to_string(c.code);
            EXPECT_EQ(outcome.status.substr(outcome.status.find(':')), code)
                << sql << ": " << Utf8(outcome.message);
            const std::string place = "Error in the row 1., column " +
                                      std::to_string(ColumnOf(sql, c.sql.size() + 1, kind)) + ".";
            EXPECT_EQ(InnermostPlace(outcome.message), place)
                << sql << ": " << Utf8(outcome.message);
            EXPECT_EQ(RunOne("ROLLBACK;").message, "Transaction aborted.") << sql;
            EXPECT_EQ(State(), before) << sql;
        }
    }

    // EXEC takes every word up to the ";" as its data.
    const SqlOutcome exec = RunOne("EXEC StandInTest.echo DELETE FROM SHOP.ITEM;");
    EXPECT_EQ(exec.status, "EXECUTE:SUCCESS:0") << Utf8(exec.message);
    EXPECT_EQ(State(), before);
}

}  // namespace
}  // namespace qortest
