// The "@" statement against a real service: script files run through the
// runner that owns the executor, nested, missing, empty and calling itself.
#include <gtest/gtest.h>

#include <string>

#include "GenModules/QorCliStl/RecFileImport.h"
#include "SqlSession.h"
#include "TempDir.h"

namespace qortest {
namespace {

class SqlScriptTest : public SqlSessionTest {
  protected:
    // Runs the text through a runner attached client-side; its last
    // statement's outcome.
    SqlOutcome RunScript(const std::string& text) {
        RecFileImport runner;
        runner.Attach(Map(), false);
        runner.RunText(text);
        return {runner.GetStatus(), runner.GetResultMessage()};
    }
    // "@ 'path';" for a file of the folder.
    std::string Call(const std::string& name) const { return "@ '" + (dir_ / name) + "';"; }

    TempDir dir_;
};

TEST_F(SqlScriptTest, NestedScriptsRunAndTheStatementsOwnResultIsEmpty) {
    // The level that began the transaction ends it.
    WriteFile(dir_ / "outer.sql", "INSERT INTO NOKEY VALUES (5, 'outer');" + Call("inner.sql") +
                                      "INSERT INTO NOKEY VALUES (7, 'after');\nCOMMIT;");
    WriteFile(dir_ / "inner.sql", "INSERT INTO NOKEY VALUES (6, 'inner');");
    const SqlOutcome outcome = RunScript(Call("outer.sql"));
    EXPECT_EQ(outcome.status, "@SQLFILE:SUCCESS:0") << Utf8(outcome.message);
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(Rows("SELECT CODE, TEXT FROM \"SHOP.NOKEY\" WHERE CODE > 2 ORDER BY CODE"),
              (Lines{"5|outer", "6|inner", "7|after"}));
}

TEST_F(SqlScriptTest, AFileThatCannotBeRunFailsTheStatement) {
    WriteFile(dir_ / "empty.sql", "");
    WriteFile(dir_ / "self.sql", "PRINT again;" + Call("self.sql"));
    const struct {
        std::string sql;
        const char* status;
        const char* fragment;
    } cases[] = {
        {Call("missing.sql"), "@SQLFILE:ERROR:10011", "File cannot open!"},
        {Call("empty.sql"), "@SQLFILE:ERROR:10011", "File read error!"},
        {"@ '" + (dir_ / "empty.sql") + "' more;", "@SQLFILE:ERROR:2020",
         "Bad file processing command!"},
        {"@;", "@SQLFILE:ERROR:2020", "Bad file processing command!"},
        // A script calling itself stops at the nesting limit, and every
        // level reports it.
        {Call("self.sql"), "@SQLFILE:ERROR:2020", "Scripts nested too deep"},
    };
    for (const auto& c : cases) {
        const SqlOutcome outcome = RunScript(c.sql);
        EXPECT_EQ(outcome.status, c.status) << c.sql << ": " << Utf8(outcome.message);
        EXPECT_EQ(outcome.message.rfind("\r\n", 0), 0u) << c.sql;
        EXPECT_NE(outcome.message.find(c.fragment), std::string::npos)
            << c.sql << ": " << Utf8(outcome.message);
    }
}

}  // namespace
}  // namespace qortest
