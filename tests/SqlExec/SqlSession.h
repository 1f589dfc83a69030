// The service of the SQL executor's tests (tests/fixtures/sql/exec.fixture),
// a connection logged in as ADMIN with every database open, and helpers that
// run SQL texts through one executor.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FixtureService.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecSqlExec.h"
#include "TestSupport.h"
#include "ViewRows.h"

namespace qortest {

using Lines = std::vector<std::string>;

// What a statement left: its status and its filled-in message.
struct SqlOutcome {
    std::string status;
    std::string message;
};

// What one statement should leave.
struct ExpectedOutcome {
    const char* sql;
    const char* status;
    const char* message;   // the whole message, or its start before CR LF on failure
    const char* fragment;  // of the error text
};

class SqlSessionTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    DbDescMap& Map() { return conn_.GetDbDescMap(); }
    // Runs every statement of the text through the executor.
    std::vector<SqlOutcome> Run(const std::string& text);
    // Runs a text of one statement.
    SqlOutcome RunOne(const std::string& text);
    // Runs each case as a text of one statement and compares what it left.
    void ExpectOutcomes(const std::vector<ExpectedOutcome>& cases);
    // A query on the service file.
    Lines Rows(const std::string& sql) const { return service_.Rows(sql); }
    // The item rows as "ID|NAME|FLAG|PRICE" (FLAG as its byte value), by ID.
    Lines Items() const;

    LibraryTexts texts_;
    FixtureService service_{"SQLEXEC", {QOR_FIXTURES "/sql/exec.fixture"}};
    QoConn conn_;
    // Dropped before the connection ends.
    std::unique_ptr<RecSqlExec> exec_ = std::make_unique<RecSqlExec>();
    int32_t buffersAtStart_ = 0;
};

}  // namespace qortest
