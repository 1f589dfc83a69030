// The fixture's client objects, apart so that tests of the library alone
// do not link the client classes.
#include <gtest/gtest.h>

#include <memory>

#include "FixtureService.h"
#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/QoConn.h"

namespace qortest {

namespace {

// Keeps the dictionary and the description in one shared allocation, so the dictionary that
// SetDictionary points db at lives as long as db.
struct OpenedDesc {
    DbStruct dict;
    DbDesc db;
};

}  // namespace

DbDesc& FixtureService::Open(int32_t conn, const std::string& database, const DbDesc* sysDb) {
    const int32_t dbId = DbId(database);
    EXPECT_EQ(qordbcli_OpenDbExA_16(conn, dbId, database.c_str(), 0), 0) << database;
    void* image = nullptr;
    int32_t length = 0;
    EXPECT_EQ(qordbcli_GetDbDescription_16(conn, dbId, &image, &length), 0) << database;
    // qordbcli_FreePtr_4 receives the image when Open returns, after OpenFromImage and
    // SetConnHandle have run.
    std::unique_ptr<void, int32_t (*)(void*)> held(image, qordbcli_FreePtr_4);
    auto opened = std::make_shared<OpenedDesc>();
    // The end callback holds the only lasting owner, so the returned reference is valid until
    // ends_ runs it.
    ends_.push_back([opened]() mutable { opened.reset(); });
    opened->db.SetDictionary(&opened->dict);
    opened->db.OpenFromImage(static_cast<const char*>(image), length, database, dbId, sysDb);
    opened->db.SetConnHandle(conn);
    return opened->db;
}

QoConn& FixtureService::Connect(const std::string& user, const std::string& password,
                                bool loadAll) {
    auto conn = std::make_shared<QoConn>();
    // The connection is disconnected before its last owner is dropped.
    ends_.push_back([conn]() mutable {
        conn->Disconnect();
        conn.reset();
    });
    // EXPECT only records a failure, so a failed connect still returns the object.
    EXPECT_TRUE(conn->Connect(service_, user, password)) << user;
    if (loadAll) {
        EXPECT_TRUE(conn->GetDbDescMap().LoadAll());
    }
    return *conn;
}

}  // namespace qortest
