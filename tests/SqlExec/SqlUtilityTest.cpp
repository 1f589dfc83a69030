// DESCRIBE, PRINT, TRUNCATE TABLE and EXEC against a real service: status,
// message and the effect read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SqlSession.h"

namespace qortest {
namespace {

using SqlUtilityTest = SqlSessionTest;

TEST_F(SqlUtilityTest, DescribeWritesTheTableAsCreateTable) {
    ExpectOutcomes({
        {"DESCRIBE SHOP.KINDS;", "DESCRIBE:SUCCESS:0",
         "create table KINDS(\r\n"
         "  K_F  NUMBER(20,10),\r\n"
         "  K_C  VARCHAR2(31),\r\n"
         "  K_FF  NUMBER(10,5),\r\n"
         "  K_I  NUMBER(10),\r\n"
         "  K_L  NUMBER(10),\r\n"
         "  K_S  NUMBER(5),\r\n"
         "  K_D invalid field);\r\n",
         ""},
        // The compound key BYNAME is no column.
        {"desc item;", "DESCRIBE:SUCCESS:0",
         "create table ITEM(\r\n"
         "  ID  NUMBER(10),\r\n"
         "  NAME  VARCHAR2(20),\r\n"
         "  FLAG  VARCHAR2(1),\r\n"
         "  PRICE  NUMBER(20,10));\r\n",
         ""},
        {"DESCRIBE nosuch;", "DESCRIBE:ERROR:2002", "Invalid object name", "NOSUCH"},
        {"DESCRIBE NODB.ITEM;", "DESCRIBE:ERROR:2000", "Invalid object name", "NODB"},
        {"DESCRIBE;", "DESCRIBE:ERROR:2002", "Invalid object name", ";"},
    });
    RunOne("DESCRIBE LINE;");
    EXPECT_EQ(exec_->GetResultView().GetMasterName(), "LINE");
}

TEST_F(SqlUtilityTest, PrintPutsOneTokenIntoTheMessage) {
    ExpectOutcomes({
        {"PRINT hello;", "PRINT:SUCCESS:0", "hello", ""},
        {"PRINT 'two words; one token';", "PRINT:SUCCESS:0", "two words; one token", ""},
        {"PRINT;", "PRINT:SUCCESS:0", "", ""},
        {"PRINT a b;", "PRINT:ERROR:2027", "a", "b"},
    });
    // A zero byte in the printed text ends the message read as a C string;
    // a refusal's text still follows what is shown of it.
    const std::vector<SqlOutcome> zero = Run(std::string("PRINT 'a\0b' c;", 14));
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0].status, "PRINT:ERROR:2027");
    EXPECT_NE(zero[0].message.find("\r\n"), std::string::npos) << zero[0].message;
}

TEST_F(SqlUtilityTest, ExecCallsAPackageFunctionWithTheArgumentsJoined) {
    ExpectOutcomes({
        {"EXEC StandInTest.echo a b;", "EXECUTE:SUCCESS:0", "StandInTest.echo executed.", ""},
        {"EXECUTE StandInTest.echo;", "EXECUTE:SUCCESS:0", "StandInTest.echo executed.", ""},
        // Parts after a second dot are ignored.
        {"EXEC StandInTest.echo.more x;", "EXECUTE:SUCCESS:0", "StandInTest.echo executed.", ""},
        // "fail" answers the code in its first four bytes: "ABCD"
        // arrives joined, so the code is 0x44434241.
        {"EXEC StandInTest.fail AB CD;", "EXECUTE:ERROR:1145258561", "Cannot execute procedure",
         ""},
        {"EXEC StandInTest;", "EXECUTE:ERROR:2020", "Cannot execute procedure", "StandInTest"},
        {"EXEC StandInTest.;", "EXECUTE:ERROR:2020", "Cannot execute procedure", ""},
        {"EXEC .echo;", "EXECUTE:ERROR:2020", "Cannot execute procedure", ""},
        {"EXEC NoPackage.fn;", "EXECUTE:ERROR:10057", "Cannot execute procedure", ""},
        {"EXEC StandInTest.nofn;", "EXECUTE:ERROR:10057", "Cannot execute procedure", ""},
    });
}

TEST_F(SqlUtilityTest, TruncateEmptiesTheTableAfterCommittingTheOpenTransaction) {
    const std::vector<SqlOutcome> outcomes =
        Run("INSERT INTO NOKEY VALUES (3, 'three');"
            "TRUNCATE TABLE nokey;"
            "INSERT INTO NOKEY VALUES (4, 'undone');"
            "ROLLBACK;"
            "INSERT INTO LINE VALUES (40, 4, 1);"
            "TRUNCATE TABLE SHOP.LINE;"
            "ROLLBACK;");
    ASSERT_EQ(outcomes.size(), 7u);
    EXPECT_EQ(outcomes[1].status, "TRUNCATE:SUCCESS:0");
    EXPECT_EQ(outcomes[1].message, "Table NOKEY truncated.");
    EXPECT_EQ(outcomes[3].message, "Transaction aborted.");
    EXPECT_EQ(outcomes[5].message, "Table LINE truncated.");
    EXPECT_EQ(Rows("SELECT CODE FROM \"SHOP.NOKEY\""), Lines{});
    EXPECT_EQ(Rows("SELECT LID FROM \"SHOP.LINE\""), Lines{});
    // The rest of the database is untouched.
    EXPECT_EQ(Items().size(), 3u);
    ExpectOutcomes({
        {"TRUNCATE TABLE nosuch;", "TRUNCATE:ERROR:2002", "Invalid object name", "NOSUCH"},
        // Without TABLE it is no statement.
        {"TRUNCATE item;", ":ERROR:2027", "", "item"},
    });
    EXPECT_EQ(Items().size(), 3u);
}

}  // namespace
}  // namespace qortest
