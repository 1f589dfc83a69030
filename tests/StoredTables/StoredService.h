// The service of the stored-table tests, built for each test from the
// fixture files of tests/fixtures/stored into a fresh QORDB_HOME and
// configured in a registry of its own, with a connection logged in as ADMIN
// whose database map has every database open; the service file read back
// with plain SQL through its views; and a switch that makes every call of
// the client library fail, to show what is answered from memory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GenModules/QorCliStl/QoConn.h"
#include "TempDir.h"
#include "TempRegistry.h"

namespace qortest {

class StoredServiceTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The connection's description of ORDERS.
    DbDesc& Orders() { return conn_.GetDbDescMap().GetDbDescRef("ORDERS"); }
    // The rows of a query on the service file, one "a|b|c" line each.
    std::vector<std::string> Sql(const std::string& query) const;
    // From now on every export of the library but the buffer release fails
    // with `code` without doing anything, until AllowLibrary.
    static void RefuseLibrary(int32_t code = 10038);
    static void AllowLibrary();

    TempDir home_;
    TempRegistry registry_;
    QoConn conn_;
    int32_t buffersAtStart_ = 0;
};

}  // namespace qortest
