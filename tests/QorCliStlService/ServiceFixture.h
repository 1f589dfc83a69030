// A fresh service for each test: a temporary QORDB_HOME holding the service
// "SHOP" on server "srv" with the users ADMIN and BOB, the databases TESTDB
// (the shared record-access image) and OTHERDB, and DbDesc objects opened on
// logged-in connections. Every test ends with all library buffers released.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "GenModules/QorCliStl/DbDesc.h"
#include "TempDir.h"

namespace qortest {

// Field names and value texts of one record.
using FieldTexts = std::vector<std::pair<std::string, std::string>>;

class ServiceTest : public testing::Test {
  protected:
    static constexpr const char* kServer = "srv";
    static constexpr const char* kService = "SHOP";

    void SetUp() override;
    void TearDown() override;

    // A new connection logged in as the user (password as the user's name
    // when not given); released at the end of the test.
    int32_t Login(const std::string& user = "ADMIN", const std::string& password = "SECRET");
    // A DbDesc of a database on a connection (SYSDB or one added to the
    // service), opened from its description; the fields' SQL information is
    // read from `sysDb` when one is given.
    DbDesc& Open(int32_t conn, const std::string& database = "TESTDB",
                 const DbDesc* sysDb = nullptr);
    // Adds a database from its image; returns its id.
    int32_t AddDatabase(const std::string& name, const std::string& image);
    // Inserts a record given as field texts (fields not named stay zero).
    void Put(int32_t dbId, const std::string& table, const FieldTexts& values);
    // Puts ITEMS records (ID, PARENT, NAME; no blobs) into TESTDB.
    void AddItems(const std::vector<std::tuple<int, int, std::string>>& items);
    // The IDs of the active rows of ITEMS, in order.
    static std::string Ids(DbDesc& db);
    static std::string Id(DbDesc& db) { return db.GetFieldValue("ITEMS", "ID"); }

    std::optional<TempDir> homeDir_;
    std::string home_;  // homeDir_ without its trailing '/'
    int32_t testDbId_ = 0;
    int32_t otherDbId_ = 0;
    std::map<std::string, int32_t> dbIds_;  // by name, SYSDB included
    std::vector<int32_t> handles_;
    std::deque<DbStruct> dictionaries_;
    std::deque<DbDesc> descs_;
    int32_t buffersAtStart_ = 0;
};

}  // namespace qortest
