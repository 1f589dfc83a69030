// The record-access tests' service: "SHOP" on server "srv" with the users
// ADMIN and BOB and the databases TESTDB (the shared record-access image)
// and OTHERDB; helpers for the ITEMS table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "FixtureService.h"
#include "GenModules/QorCliStl/DbDesc.h"
#include "ItemsImage.h"
#include "qordbcli/image/ImageBuilder.h"

namespace qortest {

class ServiceTest : public testing::Test {
  protected:
    static constexpr const char* kServer = "srv";
    static constexpr const char* kService = "SHOP";

    // Puts ITEMS records (ID, PARENT, NAME; no blobs) into TESTDB.
    void AddItems(const std::vector<std::tuple<int, int, std::string>>& items) {
        for (const auto& [id, parent, name] : items)
            service_.Put(testDbId_, "ITEMS",
                         {{"ID", std::to_string(id)},
                          {"PARENT", std::to_string(parent)},
                          {"NAME", name},
                          {"BLOB", "-1"},
                          {"BLOB2", "-1"}});
    }
    // The IDs of the active rows of ITEMS, in order.
    static std::string Ids(DbDesc& db) {
        std::string out;
        const RowList& rows = db.ActiveRows(0);
        const int32_t id = db.GetFieldId("ITEMS", "ID");
        for (int32_t i = 0; i < rows.RowCount(); ++i) {
            int32_t value;
            db.GetFieldBytes(rows.Row(i), &value, id);
            out += std::to_string(value);
        }
        return out;
    }
    static std::string Id(DbDesc& db) { return db.GetFieldValue("ITEMS", "ID"); }

    FixtureService service_{kService, {}, kServer};
    const int32_t bob_ = service_.AddUser("BOB", "BOB");
    const int32_t testDbId_ = service_.AddDatabase("TESTDB", ItemsImage());
    const int32_t otherDbId_ = service_.AddDatabase(
        "OTHERDB",
        qordb::ImageBuilder().Table("NOTES").Field("NR", 'l', 0, 'u').Field("TEXT", 'c', 16));
};

}  // namespace qortest
