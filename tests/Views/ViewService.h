// The service of the view tests (the stored tables' orders and the notes of
// tests/fixtures/views), a connection logged in as ADMIN with every database
// open, the tree most tests view, and helpers that show what a view holds as
// short texts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FixtureService.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecView.h"
#include "ViewRows.h"

namespace qortest {

class ViewServiceTest : public testing::Test {
  protected:
    DbDescMap& Map() { return conn_.GetDbDescMap(); }
    // MASTER, its DETAIL rows (ID -> MASTER_ID) and their SUB rows
    // (DID -> DETAIL_ID), in a view opened on the connection's map.
    void BuildOrders(RecView& view, const std::string& name = "ORDERS");
    // A query on the service file.
    Lines Rows(const std::string& sql) const { return service_.Rows(sql); }

    FixtureService service_{
        "STORED", {QOR_FIXTURES "/stored/orders.fixture", QOR_FIXTURES "/views/views.fixture"}};
    QoConn& conn_ = service_.Connect();
};

// A field of a table's current record.
std::string Value(const RecView& view, const std::string& table, const std::string& field);

// The stored rows of the view's tables filed under no stored row of their
// parent, as "TABLE row id@group key": rows that no walk reaches and no
// commit writes below their own parent row.
Lines Orphans(const RecView& view);

}  // namespace qortest
