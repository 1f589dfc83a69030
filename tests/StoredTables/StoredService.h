// The service of the stored-table tests (tests/fixtures/stored), with a
// connection logged in as ADMIN whose database map has every database open;
// the service file read back with plain SQL through its views; and a switch
// that makes every call of the client library fail, to show what is
// answered from memory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FixtureService.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {

class StoredServiceTest : public testing::Test {
  protected:
    void TearDown() override { AllowLibrary(); }

    // The connection's description of ORDERS.
    DbDesc& Orders() { return conn_.GetDbDescMap().GetDbDescRef("ORDERS"); }
    // The rows of a query on the service file, one "a|b|c" line each.
    std::vector<std::string> Sql(const std::string& query) const { return service_.Rows(query); }
    // From now on every export of the library but the buffer release fails
    // with `code` without doing anything, until AllowLibrary.
    static void RefuseLibrary(int32_t code = 10038) {
        for (const auto& entry : qordbcli::kExports)
            if (std::string(entry.exportName) != "_FreePtr@4")
                qordb_admin_inject(entry.exportName, code, 1 << 30);
    }
    static void AllowLibrary() {
        for (const auto& entry : qordbcli::kExports)
            qordb_admin_inject(entry.exportName, 1, 0);
    }

    FixtureService service_{"STORED", {QOR_STORED_FIXTURES "/orders.fixture"}};
    QoConn& conn_ = service_.Connect();
};

}  // namespace qortest
