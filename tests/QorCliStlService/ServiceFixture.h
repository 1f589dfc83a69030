// A fresh service for each test: a temporary QORDB_HOME holding the service
// "SHOP" on server "srv" with the users ADMIN and BOB, the databases TESTDB
// (the shared record-access image) and OTHERDB, and DbDesc objects opened on
// logged-in connections. Every test ends with all library buffers released.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <tuple>
#include <vector>

#include "GenModules/QorCliStl/DbDesc.h"

namespace qortest {

class ServiceTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A new connection logged in as the user (password as the user's name
    // when not given); released at the end of the test.
    int32_t Login(const std::string& user = "ADMIN", const std::string& password = "SECRET");
    // A DbDesc of a database on a connection, opened from its description.
    DbDesc& Open(int32_t conn, const std::string& database = "TESTDB");
    // Puts ITEMS records (ID, PARENT, NAME; no blobs) into TESTDB.
    void AddItems(const std::vector<std::tuple<int, int, std::string>>& items);
    // The IDs of the active rows of ITEMS, in order.
    static std::string Ids(DbDesc& db);
    static std::string Id(DbDesc& db) { return db.GetFieldValue("ITEMS", "ID"); }

    std::string home_;
    int32_t testDbId_ = 0;
    int32_t otherDbId_ = 0;
    std::vector<int32_t> handles_;
    std::deque<DbStruct> dictionaries_;
    std::deque<DbDesc> descs_;
    int32_t buffersAtStart_ = 0;
};

}  // namespace qortest
