// The service of the stored-table tests (tests/fixtures/stored, built once
// per test program and copied for each test), with a connection logged in as
// ADMIN whose database map has every database open; the service file read
// back with plain SQL through its views; and a switch that makes every call
// of the client library fail, to show what is answered from memory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FixtureService.h"
#include "GenModules/QorCliStl/QoConn.h"

namespace qortest {

class StoredServiceTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The connection's description of ORDERS.
    DbDesc& Orders() { return conn_.GetDbDescMap().GetDbDescRef("ORDERS"); }
    // The rows of a query on the service file, one "a|b|c" line each.
    std::vector<std::string> Sql(const std::string& query) const { return service_.Rows(query); }
    // From now on every export of the library but the buffer release fails
    // with `code` without doing anything, until AllowLibrary.
    static void RefuseLibrary(int32_t code = 10038);
    static void AllowLibrary();

    FixtureService service_{"STORED", {QOR_STORED_FIXTURES "/orders.fixture"}};
    QoConn conn_;
    int32_t buffersAtStart_ = 0;
};

}  // namespace qortest
