// The "@" statement against a real service: script files run through the
// runner that owns the executor, nested, missing, empty and calling itself.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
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

TEST_F(SqlScriptTest, NestedScriptsShareTheTransactionSoAnyLevelEndsIt) {
    // Each case writes codes of its own ten; what the service holds
    // afterwards is read back with plain SQL, so writes left in a
    // transaction nobody ends are missing there.
    const struct {
        const char* outer;  // "@" stands for the call of the inner script
        const char* inner;
        Lines committed;
    } cases[] = {
        // The inner script's writes, committed by the enclosing level.
        {"@ COMMIT;", "INSERT INTO NOKEY VALUES (11, 'inner');", {"11|inner"}},
        // A ROLLBACK inside ends the outer level's writes too; the next
        // write begins a new transaction.
        {"INSERT INTO NOKEY VALUES (21, 'outer'); @ INSERT INTO NOKEY VALUES (23, 'after'); "
         "COMMIT;",
         "INSERT INTO NOKEY VALUES (22, 'inner'); ROLLBACK;",
         {"23|after"}},
        // A COMMIT inside commits what the outer level wrote before; the
        // outer ROLLBACK then has nothing to end.
        {"INSERT INTO NOKEY VALUES (31, 'outer'); @ ROLLBACK;",
         "INSERT INTO NOKEY VALUES (32, 'inner'); COMMIT;",
         {"31|outer", "32|inner"}},
    };
    int base = 10;
    for (const auto& c : cases) {
        const std::string inner = "inner" + std::to_string(base) + ".sql";
        WriteFile(dir_ / inner, c.inner);
        std::string outer = c.outer;
        outer.replace(outer.find('@'), 1, Call(inner));
        const SqlOutcome outcome = RunScript(outer);
        EXPECT_NE(outcome.status.find(":SUCCESS:0"), std::string::npos) << c.outer;
        EXPECT_EQ(
            Rows("SELECT CODE, TEXT FROM \"SHOP.NOKEY\" WHERE CODE > " + std::to_string(base) +
                 " AND CODE < " + std::to_string(base + 10) + " ORDER BY CODE"),
            c.committed)
            << c.outer << " / " << c.inner;
        base += 10;
    }
}

TEST_F(SqlScriptTest, AFileThatCannotBeRunFailsTheStatement) {
    WriteFile(dir_ / "empty.sql", "");
    WriteFile(dir_ / "self.sql", "PRINT again;" + Call("self.sql"));
    // Nothing of a script the tokenizer refuses runs.
    WriteFile(dir_ / "bad.sql", "DELETE FROM NOKEY; COMMIT; DELETE FROM 'NOKEY;");
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    // Larger than a script may be, without taking the room.
    {
        std::ofstream big(dir_ / "big.sql", std::ios::binary);
        big.seekp(RecFileImport::kMaxFileSize);
        big.put(';');
    }
    // A file's error is placed at its name: the column of its closing quote.
    auto atName = [&](const char* name, const char* why) {
        return "column " + std::to_string(Call(name).size() - 1) + ".: " + why;
    };
    const struct {
        std::string sql;
        const char* status;
        std::string fragment;
    } cases[] = {
        {Call("missing.sql"), "@SQLFILE:ERROR:10011", atName("missing.sql", "File cannot open!")},
        {Call("empty.sql"), "@SQLFILE:ERROR:10011", atName("empty.sql", "File read error!")},
        {"@ '" + (dir_ / "empty.sql") + "' more;", "@SQLFILE:ERROR:2020",
         "Bad file processing command!"},
        {"@;", "@SQLFILE:ERROR:2020", "Bad file processing command!"},
        {Call("bad.sql"), "@SQLFILE:ERROR:2020", "Error row: 1 col: "},
        // Only regular files, which end, of at most 64 MiB.
        {"@ '" + dir_.Path() + "';", "@SQLFILE:ERROR:10011", "Not a regular file!"},
        {Call("fifo"), "@SQLFILE:ERROR:10011", "Not a regular file!"},
        {"@ '/dev/zero';", "@SQLFILE:ERROR:10011", "Not a regular file!"},
        {Call("big.sql"), "@SQLFILE:ERROR:10011", "File larger than 64 MiB!"},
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
    EXPECT_EQ(Rows("SELECT CODE FROM \"SHOP.NOKEY\" ORDER BY CODE"), (Lines{"1", "2"}));
    // The run goes on after the failed call.
    EXPECT_EQ(RunScript("@ '/dev/zero'; INSERT INTO NOKEY VALUES (9, 'after'); COMMIT;").status,
              "COMMIT:SUCCESS:0");
    EXPECT_EQ(Rows("SELECT CODE FROM \"SHOP.NOKEY\" ORDER BY CODE"), (Lines{"1", "2", "9"}));
}

// Scripts call scripts 16 deep, and no deeper: each level of a chain calls
// the next, the last prints.
TEST_F(SqlScriptTest, ScriptsNestSixteenDeepAndNoDeeper) {
    for (const int depth : {16, 17}) {
        const std::string prefix = "chain" + std::to_string(depth) + "_";
        for (int level = 1; level <= depth; ++level)
            WriteFile(dir_ / (prefix + std::to_string(level) + ".sql"),
                      level < depth ? Call(prefix + std::to_string(level + 1) + ".sql")
                                    : "PRINT deepest;");
        const SqlOutcome outcome = RunScript(Call(prefix + "1.sql"));
        if (depth == 16) {
            EXPECT_EQ(outcome.status, "@SQLFILE:SUCCESS:0") << Utf8(outcome.message);
        } else {
            EXPECT_EQ(outcome.status, "@SQLFILE:ERROR:2020");
            EXPECT_NE(outcome.message.find("Scripts nested too deep"), std::string::npos)
                << Utf8(outcome.message);
        }
    }
}

}  // namespace
}  // namespace qortest
