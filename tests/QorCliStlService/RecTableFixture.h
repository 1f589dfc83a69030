// The table tests' database TABLEDB on the test service. ITEMS: a unique
// key, a key with duplicates, a text key, a group and a compound key (neither
// has a field object), a field that is no key; five records. NOKEY: no
// unique key.
#pragma once

#include <string>

#include "GenModules/QorCliStl/RecTable.h"
#include "ServiceFixture.h"
#include "qordbcli/image/ImageBuilder.h"

namespace qortest {

inline std::string TestImage() {
    qordb::ImageBuilder b;
    b.File("test.dat")
        .Table("ITEMS", 4)
        .Field("ID", 'l', 0, 'u')
        .Field("PARENT", 'l', 0, 'd')
        .Field("NAME", 'c', 21, 'd')
        .Field("PRICE", 'F')
        .Group("GRP", 2)
        .Field("CODE", 'c', 1)
        .Field("FLAG", 'c', 1)
        .Field("NOTE", 'c', 8)
        .Compound("PK", 'd', {"PARENT", "ID"})
        .Table("NOKEY")
        .Field("V", 'l', 0, 'd')
        .Field("W", 'c', 8);
    return b.Build();
}

// A text of the rows' values of one field, read without moving.
inline std::string Column(RecTable& t, const std::string& field) {
    std::string out;
    const int32_t at = t.GetRowIndex();
    for (int32_t i = 0; t.SetRowIndex(i); ++i)
        out += (out.empty() ? "" : ",") + t.GetFld(field).GetString();
    t.SetRowIndex(at);
    return out;
}

class RecTableTest : public ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        dbId = service_.AddDatabase("TABLEDB", TestImage());
        const char* rows[][4] = {{"1", "10", "pear", "2.5"},
                                 {"2", "10", "Apple", "1.25"},
                                 {"3", "20", "fig", "4"},
                                 {"4", "20", "date", "3"},
                                 {"5", "30", "kiwi", "0.5"}};
        for (const auto& r : rows)
            service_.Put(dbId, "ITEMS",
                         {{"ID", r[0]}, {"PARENT", r[1]}, {"NAME", r[2]}, {"PRICE", r[3]}});
        conn = service_.Login();
        sys = &service_.Open(conn, "SYSDB");
        db = &service_.Open(conn, "TABLEDB");
    }

    static std::string Id(RecTable& t) { return t.GetFld("ID").GetString(); }

    int32_t dbId = 0;
    int32_t conn = 0;
    DbDesc* sys = nullptr;
    DbDesc* db = nullptr;
};

}  // namespace qortest
