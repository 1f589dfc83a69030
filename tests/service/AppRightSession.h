// A fresh registry service (tests/fixtures/appright, optionally with one of
// its version sets) and a connection to it with every database open; and a
// second connection that holds a table locked, to make writes fail.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppRightFiles.h"
#include "FixtureService.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/QoConn.h"

namespace qortest {

struct AppRightSession {
    explicit AppRightSession(const std::string& checks = "")
        : service(kAppRightService, AppRightFiles(checks)) {
        EXPECT_TRUE(conn.Connect(kAppRightService, "ADMIN", "TITOK"));
        map.SetHandler(conn.GetHandle());
        EXPECT_TRUE(map.LoadAll());
    }
    DbDesc& AppRight() { return map.GetDbDescRef("APPRIGHT"); }
    std::vector<std::string> Rows(const std::string& sql) const { return service.Rows(sql); }
    // The values of a column of an AppRight table, in their order.
    std::vector<std::string> Ids(const std::string& table, const std::string& column) const {
        return Rows("SELECT " + column + " FROM \"APPRIGHT." + table + "\" ORDER BY " + column);
    }

    FixtureService service;
    QoConn conn;
    DbDescMap map;
};

// Another user's connection holding an AppRight table locked while it lives.
struct TableLocker {
    explicit TableLocker(const std::string& table) {
        EXPECT_TRUE(conn.Connect(kAppRightService, "KEZELO", "JELSZO"));
        map.SetHandler(conn.GetHandle());
        EXPECT_TRUE(map.LoadAll());
        map.LockRecords({{"APPRIGHT." + table, "w"}});
    }

    QoConn conn;
    DbDescMap map;
};

}  // namespace qortest
