// The SQL type, length and precision of a database's fields, read from the
// catalogue of a real service's system database.
#include <gtest/gtest.h>

#include <string>

#include "GenModules/QorCliStl/RecTable.h"
#include "ServiceFixture.h"
#include "TestSupport.h"
#include "qordbcli/image/ImageBuilder.h"
#include "qordbcli/qordbcli_admin.h"

using qortest::ThrowsCode;

namespace {

std::string ShopImage() {
    qordb::ImageBuilder b;
    b.File("shop.dat")
        .Table("ITEMS")
        .Field("ID", 'l', 0, 'u')
        .Field("NAME", 'c', 21)
        .Field("PRICE", 'F')
        .Table("OTHER")
        .Field("V", 'l');
    return b.Build();
}

// A system database of the older catalogue: "tables" without "id", and
// "fields" rows that name their tablespace and table.
std::string OlderCatalogueImage() {
    qordb::ImageBuilder b;
    b.File("old.dat")
        .Table("tablespace")
        .Field("name", 'c', 32, 'u')
        .Field("dbid", 'l', 0, 'u')
        .Table("tables")
        .Field("tableid", 'l', 0, 'u')
        .Field("tabname", 'c', 32)
        .Table("fields")
        .Field("tspname", 'c', 32, 'd')
        .Field("tabname", 'c', 32)
        .Field("fldname", 'c', 32)
        .Field("sqltype", 'l')
        .Field("length", 's')
        .Field("precision", 's');
    return b.Build();
}

// SetUp adds SHOP1, logs in and opens SYSDB as sys, whose catalogue the tests read and write.
class SqlCatalogueTest : public qortest::ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        dbId = service_.AddDatabase("SHOP1", ShopImage());
        conn = service_.Login();
        sys = &service_.Open(conn, "SYSDB");
    }

    // The catalogue's id of one of the database's tables.
    int32_t CatalogueId(const std::string& table) {
        // Lists the "tables" rows whose id is the database id and returns the tableid of the row
        // with the given name. No such row is a test failure and gives -1.
        RecTable tables(*sys, "tables");
        tables.GetFld("id").SetLong(dbId);
        tables.FindList("id", 5);
        while (tables.NextStoredRow())
            if (tables.GetFld("tabname").GetString() == table)
                return tables.GetFld("tableid").GetLong();
        ADD_FAILURE() << "no catalogue row of " << table;
        return -1;
    }

    // Joins type, length, precision and flag into one text, such as "5/20/0/1", so that each check
    // is a single comparison.
    static std::string Info(const DbDesc& db, const std::string& table, const std::string& field) {
        const SqlFieldInfo info = db.GetSqlFieldInfoByName(table, field);
        return std::to_string(info.sqlType) + "/" + std::to_string(info.length) + "/" +
               std::to_string(info.precision) + "/" + std::to_string(info.flag);
    }

    void SetSqlInfo(const char* table, const char* field, int32_t type, int32_t length,
                    int32_t precision) {
        ASSERT_EQ(qordb_admin_set_sql_info(kServer, kService, dbId, table, field, type, length,
                                           precision),
                  0);
    }

    int32_t dbId = 0;
    int32_t conn = 0;
    DbDesc* sys = nullptr;
};

TEST_F(SqlCatalogueTest, TypesLengthsAndPrecisions) {
    // The type set as 261 reads back below as 5 with flag 1.
    SetSqlInfo("ITEMS", "NAME", 261, 20, 0);
    SetSqlInfo("ITEMS", "PRICE", 3, 15, 2);
    const std::string items = std::to_string(CatalogueId("ITEMS"));
    // This row names a field that ITEMS lacks, and it has no effect on any checked field. The next
    // row gives PRICE a second catalogue row after the one set above.
    service_.Put(kSysDbId, "fields", {{"tableid", items}, {"fldname", "NOPE"}, {"sqltype", "9"}});
    service_.Put(kSysDbId, "fields",
                 {{"tableid", items},
                  {"fldname", "PRICE"},
                  {"sqltype", "4"},
                  {"length", "17"},
                  {"precision", "3"}});

    DbDesc& plain = service_.Open(conn, "SHOP1");
    EXPECT_EQ(Info(plain, "ITEMS", "NAME"), "0/0/0/0");          // no catalogue read without SYSDB
    DbDesc& db = service_.Open(service_.Login(), "SHOP1", sys);  // opening reads it
    EXPECT_EQ(Info(db, "ITEMS", "NAME"), "5/20/0/1");
    EXPECT_EQ(Info(db, "ITEMS", "PRICE"), "4/17/3/0");  // the later row wins
    // Fields without a catalogue row read 8/0/0/0 once the catalogue has been read, unlike the
    // 0/0/0/0 of a database opened without it.
    EXPECT_EQ(Info(db, "ITEMS", "ID"), "8/0/0/0");
    EXPECT_EQ(Info(db, "OTHER", "V"), "8/0/0/0");
    EXPECT_EQ(RecTable(db, "ITEMS").GetSqlFieldInfo("NAME").sqlType, 5);
}

TEST_F(SqlCatalogueTest, OlderCatalogue) {
    // The older catalogue links rows to SHOP1 through the name and dbid of the tablespace row. The
    // rows for the missing field NOPE and for the other tablespace ELSE leave ID at 0/0/0/0.
    const int32_t oldId = service_.AddDatabase("OLDSYS", OlderCatalogueImage());
    service_.Put(oldId, "tablespace", {{"name", "SHOP1"}, {"dbid", std::to_string(dbId)}});
    service_.Put(oldId, "fields",
                 {{"tspname", "SHOP1"},
                  {"tabname", "ITEMS"},
                  {"fldname", "NAME"},
                  {"sqltype", "258"},
                  {"length", "30"},
                  {"precision", "1"}});
    service_.Put(oldId, "fields",
                 {{"tspname", "SHOP1"}, {"tabname", "ITEMS"}, {"fldname", "NOPE"}});
    service_.Put(oldId, "fields",
                 {{"tspname", "ELSE"}, {"tabname", "ITEMS"}, {"fldname", "ID"}, {"sqltype", "7"}});
    DbDesc& old = service_.Open(conn, "OLDSYS");
    DbDesc& db = service_.Open(conn, "SHOP1");
    EXPECT_EQ(RecTable(db, "ITEMS").GetFld("NAME").GetSqlLength(), 20);  // by the type
    // ReadSqlInfo is given the older database explicitly, and the type 258 then reads back as 2
    // with flag 1.
    db.GetDictionary()->ReadSqlInfo(dbId, &old);
    EXPECT_EQ(Info(db, "ITEMS", "NAME"), "2/30/1/1");
    // A table object made afterwards has its fields' new SQL information.
    EXPECT_EQ(RecTable(db, "ITEMS").GetFld("NAME").GetSqlLength(), 30);
    EXPECT_EQ(Info(db, "ITEMS", "ID"), "0/0/0/0");
}

TEST_F(SqlCatalogueTest, CatalogueErrorsPassOn) {
    // SHOP1 is passed as its own catalogue and has no "tables" table, so ReadSqlInfo throws 2002
    // with the database name and "tables".
    DbDesc& db = service_.Open(conn, "SHOP1");
    EXPECT_TRUE(ThrowsCode([&] { db.GetDictionary()->ReadSqlInfo(dbId, &db); }, 2002,
                           StrVector("SHOP1") << "tables"));
}

}  // namespace
