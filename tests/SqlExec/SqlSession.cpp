#include "SqlSession.h"

#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/RecSqlParser.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {

void SqlSessionTest::SetUp() {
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
        outcomes.push_back({exec_->GetStatus(), message});
    }
    return outcomes;
}

SqlOutcome SqlSessionTest::RunOne(const std::string& text) {
    const std::vector<SqlOutcome> outcomes = Run(text);
    EXPECT_EQ(outcomes.size(), 1u) << text;
    return outcomes.empty() ? SqlOutcome{} : outcomes.front();
}

Lines SqlSessionTest::Items() const {
    return Rows("SELECT ID, NAME, FLAG, PRICE FROM \"SHOP.ITEM\" ORDER BY ID");
}

Lines Walk(RecView& view, const std::vector<std::string>& columns) {
    std::vector<const RecFld*> fields;
    for (const std::string& column : columns) {
        const std::string table = column.substr(0, column.find('.'));
        fields.push_back(&view.GetTable(table).GetFld(column.substr(table.size() + 1)));
    }
    Lines rows;
    view.ResetRows();
    while (view.NextRow()) {
        std::string row;
        for (const RecFld* field : fields)
            row += (row.empty() ? "" : "/") + field->GetString();
        rows.push_back(row);
    }
    return rows;
}

}  // namespace qortest
