// CREATE, ALTER and DROP SEQUENCE against a real service: status, message
// and the rows of SYSDB's "sequencies".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SqlSession.h"

namespace qortest {
namespace {

using SqlSequenceTest = SqlSessionTest;

// The statements run in order on one session, so later rows see what earlier ones did. The fourth
// row fails with 10005 because the third row already created s2. SEQUENCE statuses begin with a
// space. ALTER of a missing sequence with no options succeeds with a "not found" message, but with
// an option it fails with 2027. DROP of a missing sequence also succeeds, reporting "not found".
TEST_F(SqlSequenceTest, EachStatementReportsItsStatusAndMessage) {
    ExpectOutcomes({
        {"create sequence s1;", " SEQUENCE:SUCCESS:0", "S1 sequence created.", ""},
        {"CREATE SEQUENCE s2 MINVALUE 5;", " SEQUENCE:ERROR:2022", "Sequence creation failed: s2",
         "MAXVALUE is less than the MINVALUE!"},
        {"CREATE SEQUENCE s2 MINVALUE 5 MAXVALUE 9;", " SEQUENCE:SUCCESS:0", "S2 sequence created.",
         ""},
        {"CREATE SEQUENCE s2;", " SEQUENCE:ERROR:10005", "Sequence creation failed: s2", ""},
        // Options in any order, the last one counting.
        {"CREATE SEQUENCE s3 CACHE 20 INCREMENT_BY 2 CACHE 10 START WITH 7 CYCLE;",
         " SEQUENCE:SUCCESS:0", "S3 sequence created.", ""},
        {"CREATE SEQUENCE s4 START 5;", " SEQUENCE:ERROR:2020", "Sequence creation failed: s4",
         "Missing WITH keyword after the START"},
        {"CREATE SEQUENCE s5 STEP 2;", " SEQUENCE:ERROR:2027", "Sequence creation failed: s5",
         "STEP"},
        {"CREATE SEQUENCE s6 CACHE;", " SEQUENCE:ERROR:2020", "Sequence creation failed: s6", ""},
        {"ALTER SEQUENCE nosuch;", " SEQUENCE:SUCCESS:0", "NOSUCH sequence not found.", ""},
        {"ALTER SEQUENCE nosuch INCREMENT_BY 2;", " SEQUENCE:ERROR:2027",
         "NOSUCH sequence not found.", "INCREMENT_BY"},
        {"ALTER SEQUENCE s3 NOCYCLE;", " SEQUENCE:SUCCESS:0", "S3 sequence altered.", ""},
        {"DROP SEQUENCE s1;", " SEQUENCE:SUCCESS:0", "S1 sequence dropped.", ""},
        {"DROP SEQUENCE s1;", " SEQUENCE:SUCCESS:0", "S1 sequence not found.", ""},
        {"CREATE TABLE t;", "CREATE:ERROR:2012", "", "TABLE"},
        // Limits compare as numbers: 10 is above 5.
        {"CREATE SEQUENCE s7 MINVALUE 5 MAXVALUE 10;", " SEQUENCE:SUCCESS:0",
         "S7 sequence created.", ""},
        // Values that are no whole numbers, and a step of 0, at their token.
        {"CREATE SEQUENCE s8 INCREMENT_BY abc;", " SEQUENCE:ERROR:2022",
         "Sequence creation failed: s8", "column 36.: abc"},
        {"CREATE SEQUENCE s8 START WITH 1x;", " SEQUENCE:ERROR:2022",
         "Sequence creation failed: s8", "1x"},
        {"CREATE SEQUENCE s8 MAXVALUE 9.5;", " SEQUENCE:ERROR:2022", "Sequence creation failed: s8",
         "9.5"},
        {"ALTER SEQUENCE s3 INCREMENT_BY -0;", " SEQUENCE:ERROR:2022",
         "Sequence alteration failed: s3", "-0"},
        // Words left over: nothing is dropped.
        {"DROP SEQUENCE s2 extra;", " SEQUENCE:ERROR:2027", "Sequence drop failed: s2", "extra"},
    });
    // LIKE 'S_' matches only two-character names. S1 is gone after its drop, and every failed
    // CREATE left no row. seq_id holds the START WITH value, 1 when none is given. S3 keeps the
    // last CACHE (10) and step 2, and NOCYCLE cleared its recycle flag. The min and max columns
    // are 0 where no limits were given.
    EXPECT_EQ(Rows("SELECT seq_name, seq_id, seq_step, seq_max, seq_min, seq_recycle, seq_chace "
                   "FROM \"SYSDB.sequencies\" WHERE seq_name LIKE 'S_' ORDER BY seq_name"),
              (Lines{"S2|1|1|9|5|0|0", "S3|7|2|0|0|0|10", "S7|1|1|10|5|0|0"}));
}

TEST_F(SqlSequenceTest, ACreatedSequenceNumbersInsertsAndDdlEndsTheOpenTransaction) {
    const std::vector<SqlOutcome> outcomes =
        Run("INSERT INTO NOKEY VALUES (3, 'kept');"
            "CREATE SEQUENCE itemseq START WITH 50 INCREMENT_BY 5;"
            "INSERT INTO NOKEY VALUES (4, 'undone');"
            "ROLLBACK;"
            "INSERT INTO ITEM (ID, NAME) VALUES (itemseq.nextval, 'a');"
            "INSERT INTO ITEM (ID, NAME) VALUES (ITEMSEQ.NEXTVAL, 'b');"
            "COMMIT;");
    // One outcome per statement, seven in all, so indices 1, 3 and 6 are the CREATE, the ROLLBACK
    // and the COMMIT.
    ASSERT_EQ(outcomes.size(), 7u);
    EXPECT_EQ(outcomes[1].message, "ITEMSEQ sequence created.");
    // The insert before the CREATE was committed by it; the one after it ran
    // in a transaction of its own, which the ROLLBACK ended.
    EXPECT_EQ(outcomes[3].message, "Transaction aborted.");
    EXPECT_EQ(outcomes[6].message, "Transaction commited.");
    // Rows 1 and 2 exist before the test runs. Row 3 survives the ROLLBACK and row 4 does not.
    EXPECT_EQ(Rows("SELECT CODE, TEXT FROM \"SHOP.NOKEY\" ORDER BY CODE"),
              (Lines{"1|one", "2|two", "3|kept"}));
    // The first nextval returns the START WITH value 50, and the second adds the step 5. The
    // sequence name and NEXTVAL are matched in either case.
    EXPECT_EQ(Rows("SELECT ID, NAME FROM \"SHOP.ITEM\" WHERE ID >= 50 ORDER BY ID"),
              (Lines{"50|a", "55|b"}));
}

// Every DDL statement here is refused, for trailing words, a zero step or an unknown object type.
// The closing ROLLBACK then removes row 3, which shows that none of them committed the open
// insert.
TEST_F(SqlSequenceTest, ADdlStatementRefusedForItsWordsCommitsNothing) {
    const std::vector<SqlOutcome> outcomes =
        Run("INSERT INTO NOKEY VALUES (3, 'undone');"
            "DROP SEQUENCE shop_item_nextid extra;"
            "CREATE SEQUENCE s1 INCREMENT_BY 0;"
            "CREATE FOO s1;"
            // The other statements that commit or end the transaction first.
            "DROP USER nobody extra;"
            "GRANT nothing TO ADMIN extra;"
            "TRUNCATE TABLE NOKEY extra;"
            "ALTER SYSTEM SET NETLOCK = TRUE extra;"
            "ALTER DATABASE DROP BLOBFILE pics extra;"
            "CREATE DATABASE extra1 extra;"
            "COMMIT extra;"
            "ROLLBACK;");
    // Statuses of two-word statements start with a space before the second word. "COMMIT extra"
    // yields an empty verb, just ":ERROR:2027". GRANT alone reports 2020 rather than 2027.
    const std::vector<std::string> statuses = {
        "INSERT:SUCCESS:0",    " SEQUENCE:ERROR:2027", " SEQUENCE:ERROR:2022",
        "CREATE:ERROR:2012",   " USER:ERROR:2027",     "GRANT:ERROR:2020",
        "TRUNCATE:ERROR:2027", " SYSTEM:ERROR:2027",   " DATABASE:ERROR:2027",
        "DATABASE:ERROR:2027", ":ERROR:2027",          "ROLLBACK:SUCCESS:0"};
    ASSERT_EQ(outcomes.size(), statuses.size());
    for (size_t i = 0; i < statuses.size(); ++i)
        EXPECT_EQ(outcomes[i].status, statuses[i]) << i << Utf8(outcomes[i].message);
    // Index 5 is the GRANT, whose trailing word is reported as a missing ';'.
    EXPECT_NE(outcomes[5].message.find("Missing ';' from end of command!"), std::string::npos);
    EXPECT_EQ(outcomes.back().message, "Transaction aborted.");
    EXPECT_EQ(Rows("SELECT CODE, TEXT FROM \"SHOP.NOKEY\" ORDER BY CODE"),
              (Lines{"1|one", "2|two"}));
    // The refused DROP left shop_item_nextid in place, and the refused CREATE added no s1.
    EXPECT_EQ(Rows("SELECT seq_name FROM \"SYSDB.sequencies\" ORDER BY seq_name"),
              (Lines{"SHOP_ITEM_NEXTID", "SYSDB_DBUSER"}));
}

}  // namespace
}  // namespace qortest
