/*
 * Gives each SQL executor test a connection with every database loaded, runs parsed statements one
 * at a time through the shared executor, and compares what each left. TearDown drops the executor
 * before disconnecting, then expects the library's outstanding buffer count to be back at its
 * value from SetUp.
 */
#include "SqlSession.h"

#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/RecSqlParser.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {

void SqlSessionTest::SetUp() {
    // Taken before connecting, so any buffer the connection or the executor still holds at
    // TearDown shows up as a difference.
    buffersAtStart_ = qordb_admin_outstanding_buffers();
    ASSERT_TRUE(conn_.Connect("SQLEXEC", "ADMIN", "SECRET"));
    ASSERT_TRUE(Map().LoadAll());
}

void SqlSessionTest::TearDown() {
    exec_.reset();
    conn_.Disconnect();
    EXPECT_EQ(qordb_admin_outstanding_buffers(), buffersAtStart_) << "library buffers not released";
}

std::vector<SqlOutcome> SqlSessionTest::Run(const std::string& text) {
    SqlStatementList statements;
    RecSqlParser().Parse(text, statements);
    std::vector<SqlOutcome> outcomes;
    for (const SqlStatement& statement : statements) {
        exec_->Execute(Map(), statement);
        const std::string message = exec_->GetResultMessage();
        // The message and status are read right after each statement, so a text of three
        // statements yields three outcomes in order.
        outcomes.push_back({exec_->GetStatus(), message});
    }
    return outcomes;
}

SqlOutcome SqlSessionTest::RunOne(const std::string& text) {
    const std::vector<SqlOutcome> outcomes = Run(text);
    EXPECT_EQ(outcomes.size(), 1u) << text;
    // On a count other than one, the failure is recorded; an empty result gives a default outcome
    // rather than reading past the end, and with more than one only the first is returned.
    return outcomes.empty() ? SqlOutcome{} : outcomes.front();
}

void SqlSessionTest::ExpectOutcomes(const std::vector<ExpectedOutcome>& cases) {
    for (const ExpectedOutcome& c : cases) {
        const SqlOutcome outcome = RunOne(c.sql);
        EXPECT_EQ(outcome.status, c.status) << c.sql << ": " << Utf8(outcome.message);
        if (outcome.status.find(":ERROR:") == std::string::npos) {
            EXPECT_EQ(outcome.message, c.message) << c.sql;
            continue;
        }
        // On an error only the start is compared and it must be followed at once by CR LF; an
        // empty expected message therefore means the message begins with CR LF.
        EXPECT_EQ(outcome.message.rfind(std::string(c.message) + "\r\n", 0), 0u)
            << c.sql << ": " << Utf8(outcome.message);
        EXPECT_NE(outcome.message.find(c.fragment), std::string::npos)
            << c.sql << ": " << Utf8(outcome.message);
    }
}

Lines SqlSessionTest::Items() const {
    return Rows("SELECT ID, NAME, FLAG, PRICE FROM \"SHOP.ITEM\" ORDER BY ID");
}

}  // namespace qortest
