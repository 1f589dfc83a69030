// The engine's records through the exports: a service with one database,
// STORE, whose ITEMS table has ID unique, GRP a key with duplicates and NAME
// no key, from a data offset of 6, and a LOG table; one connection logged in.
#pragma once

#include <string>
#include <vector>

#include "EngineFixture.h"

namespace qordbtest {

class Records : public Engine {
  protected:
    void SetUp() override {
        Engine::SetUp();
        image_.Table("ITEMS", 6)
            .Field("ID", 'l', 0, 'u')
            .Field("GRP", 's', 0, 'd')
            .Field("NAME", 'c', 12);
        image_.Table("LOG").Field("ID", 'l', 0, 'u').Field("TXT", 'c', 8);
        dbId_ = service_.AddDatabase("STORE", image_);
        conn_ = Connect();
        items_ = image_.TableId("ITEMS");
        len_ = image_.DataLen("ITEMS");
    }

    int32_t Connect() {
        int32_t conn = service_.Login();
        Open(conn, dbId_, "STORE");
        return conn;
    }

    Rec Item(int32_t id, int16_t grp, const std::string& name) {
        Rec r(image_, "ITEMS");
        r.Int("ID", id).Int("GRP", grp, 2).Bytes("NAME", name);
        return r;
    }

    int32_t Insert(int32_t conn, int32_t id, int16_t grp, const std::string& name) {
        Rec r = Item(id, grp, name);
        return qordbcli_NewRec_20(conn, dbId_, items_, len_, r.Ptr());
    }

    void Key(const std::string& field) {
        ASSERT_EQ(qordbcli_DefineKey_16(conn_, dbId_, items_,
                                        field.empty() ? -1 : image_.FieldId("ITEMS", field)),
                  0);
    }

    using MoveFn = int32_t (*)(int32_t, int32_t, int32_t, int32_t, void**);
    // The ID of the record a move reached, or -rc.
    int64_t Move(MoveFn move, int32_t conn = 0) {
        void* out = nullptr;
        int32_t rc = move(conn ? conn : conn_, dbId_, items_, len_, &out);
        if (rc != 0) {
            EXPECT_EQ(out, nullptr);
            return -rc;
        }
        Rec r(image_, "ITEMS");
        r.Assign(out);
        qordbcli_FreePtr_4(out);
        return r.GetInt("ID");
    }

    // IDs of a list query's result, or {-rc}.
    std::vector<int64_t> Ids(int32_t rc, void* block, int32_t len) {
        if (rc != 0) {
            EXPECT_EQ(block, nullptr);
            EXPECT_EQ(len, 0);
            return {-rc};
        }
        std::vector<int64_t> ids;
        for (const std::string& row : Take(block, len, len_)) {
            Rec r(image_, "ITEMS");
            r.Assign(row.data());
            ids.push_back(r.GetInt("ID"));
        }
        return ids;
    }

    int32_t Count(int32_t conn, int32_t tableId) {
        int32_t n = -1;
        EXPECT_EQ(qordbcli_GetCount_16(conn, dbId_, tableId, &n), 0);
        return n;
    }

    qordb::ImageBuilder image_;
    int32_t dbId_ = 0, conn_ = 0, items_ = 0, len_ = 0;
};

}  // namespace qordbtest
