/*
 * Tests DbDescMap, the set of database descriptions held by a connected QoConn. The tests cover
 * loading the listed databases with their versions, which library refusals are skipped and which
 * are raised, reuse of a database that is already open, lookups, option sets, name resolution,
 * transactions, server parameters and record locks, and a dictionary left intact after a bad read.
 * The fixture adds CAR, ALAP and NOROW to the service and connects as ADMIN. Faults are injected
 * per library export with qordb_admin_inject before the call under test, and ThrownCode gives back
 * the thrown code and fills its arguments.
 */
#include "GenModules/QorCliStl/DbDescMap.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ConnectionFixture.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/FunctionLoader.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "TestSupport.h"
#include "qordbcli/qordbcli_admin.h"

namespace {

using qortest::kServer;
using qortest::kService;
using qortest::ThrownCode;
using qortest::Utf8;

// CAR and ALAP both hold a table COMMON; NOROW is not listed in "tablespace".
class DbDescMapTest : public qortest::ConnectionTest {
  protected:
    // The base SetUp runs first, because the databases are added to the service it creates. CAR's
    // version row is 1,2,3,4 and ALAP's is 5,0,0,1. car_ is kept so that its image can be rebuilt
    // later.
    void SetUp() override {
        ConnectionTest::SetUp();
        car_ = qordb::ImageBuilder()
                   .Table("VEHICLE")
                   .Field("ID", 'l', 0, 'u')
                   .Field("NAME", 'c', 20)
                   .Table("COMMON")
                   .Field("ID", 'l', 0, 'u');
        carId_ = service_.AddDatabase("CAR", car_, {1, 2, 3, 4});
        alapId_ = service_.AddDatabase("ALAP",
                                       qordb::ImageBuilder()
                                           .Table("TYPES")
                                           .Field("CODE", 'l', 0, 'u')
                                           .Table("COMMON")
                                           .Field("ID", 'l', 0, 'u'),
                                       {5, 0, 0, 1});
        noRowId_ =
            service_.AddDatabase("NOROW", qordb::ImageBuilder().Table("X").Field("ID", 'l'), {});
        ASSERT_TRUE(conn_.Connect(kService, "ADMIN", "SECRET"));
    }
    // Disconnect runs before the base TearDown, so the connection's buffers are released before
    // the count is compared.
    void TearDown() override {
        conn_.Disconnect();
        ConnectionTest::TearDown();
    }
    DbDescMap& Map() { return conn_.GetDbDescMap(); }
    // GetVersion fills four outputs, compared here as one vector. A database without a version row
    // gives -1 in each.
    static std::vector<int32_t> Version(const DbDesc& db) {
        std::vector<int32_t> v(4);
        db.GetVersion(v[0], v[1], v[2], v[3]);
        return v;
    }

    qordb::ImageBuilder car_;
    int32_t carId_ = 0;
    int32_t alapId_ = 0;
    int32_t noRowId_ = 0;
    QoConn conn_;
};

// LoadAll gives three entries in name order (ALAP, CAR, SYSDB), and NOROW is not among them.
// Lookup by name ignores case, so "car" finds CAR.
TEST_F(DbDescMapTest, LoadAllOpensTheListedDatabasesWithTheirVersions) {
    ASSERT_TRUE(Map().LoadAll());
    ASSERT_EQ(Map().GetCount(), 3);
    EXPECT_EQ(Map().GetDbDescRefAt(0).GetDbName(), std::string("ALAP"));  // name order
    EXPECT_EQ(Map().GetDbDescRefAt(2).GetDbName(), std::string("SYSDB"));
    EXPECT_EQ(Map().GetDbDesc("car").GetDbId(), carId_);
    EXPECT_EQ(Version(Map().GetDbDescRef("CAR")), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(Version(Map().GetDbDescRef("ALAP")), (std::vector<int32_t>{5, 0, 0, 1}));

    // Not listed: opened with the id given; no row, so no version.
    ASSERT_TRUE(Map().Load("norow", noRowId_, 0, false));
    EXPECT_EQ(Version(Map().GetDbDescRef("NOROW")), (std::vector<int32_t>{-1, -1, -1, -1}));
    EXPECT_TRUE(boxes_.boxes.empty());

    // Copies of the map share the dictionaries.
    DbDescMap copy(Map());
    EXPECT_EQ(copy.GetDbDescRef("CAR").GetDictionary(), Map().GetDbDescRef("CAR").GetDictionary());
    // The copy keeps the connection's handle as well.
    EXPECT_EQ(copy.GetHandler(), conn_.GetHandle());
}

// A database the service does not hold (an unknown id, a name that is not
// its id's) is left out; a failure of the service (a read that failed) or
// damage ends the opening with its code, naming the database.
TEST_F(DbDescMapTest, ADatabaseTheLibraryRefusesIsLeftOut) {
    // For each code the map is cleared and one failure of the open call is injected, which CAR
    // meets first. Codes 10017 and 10003 leave CAR out while LoadAll still succeeds and keeps
    // ALAP.
    for (int32_t code : {10017, 10003}) {
        Map().Clear();
        ASSERT_EQ(qordb_admin_inject("_OpenDbExA@16", code, 1), 0);  // CAR, the first one opened
        ASSERT_TRUE(Map().LoadAll()) << code;
        EXPECT_FALSE(Map().HasDbDesc("CAR")) << code;
        EXPECT_TRUE(Map().HasDbDesc("ALAP")) << code;
    }
    // Codes 10057 and 10070 make LoadAll throw that code, with CAR as its only argument.
    for (int32_t code : {10057, 10070}) {
        Map().Clear();
        ASSERT_EQ(qordb_admin_inject("_OpenDbExA@16", code, 1), 0);
        StrVector args;
        EXPECT_EQ(ThrownCode([&] { Map().LoadAll(); }, &args), code);
        EXPECT_EQ(args, StrVector("CAR")) << code;
    }
}

TEST_F(DbDescMapTest, OpeningUsesWhatTheLibraryAlreadyHasOpen) {
    // CAR is open after this, so the injected refusal is not spent on it. ALAP is not open yet, so
    // its open meets the refusal, and in quiet mode it returns false.
    ASSERT_TRUE(Map().Load("CAR", carId_, 0, false));
    // Already open: the description is read without an open call.
    ASSERT_EQ(qordb_admin_inject("_OpenDbExA@16", 10017, 1), 0);
    EXPECT_TRUE(Map().OpenDb("CAR", carId_, 0, false));
    EXPECT_FALSE(Map().OpenDb("ALAP", alapId_, 0, true));  // the injected refusal, quiet

    // A first read that answers "not open", then "already open" from the
    // library: read again.
    ASSERT_EQ(qordb_admin_inject("_GetDbDescription@16", 10004, 1), 0);
    // OpenDb gets past one "not open" answer by reading again, while ReadDescription alone returns
    // false on that answer.
    EXPECT_TRUE(Map().OpenDb("CAR", carId_, 0, false));
    ASSERT_EQ(qordb_admin_inject("_GetDbDescription@16", 10004, 1), 0);
    EXPECT_FALSE(Map().ReadDescription(carId_, "CAR"));
    // Any other refusal is raised, quiet or not, naming the database.
    for (int32_t code : {10011, 10057}) {
        StrVector args;
        ASSERT_EQ(qordb_admin_inject("_GetDbDescription@16", code, 1), 0);
        EXPECT_EQ(ThrownCode([&] { Map().ReadDescription(carId_, "CAR"); }, &args), code);
        EXPECT_EQ(args, StrVector("CAR")) << code;
        ASSERT_EQ(qordb_admin_inject("_GetDbDescription@16", code, 1), 0);
        EXPECT_EQ(ThrownCode([&] { Map().OpenDb("CAR", carId_, 0, true); }), code);
    }

    // Unknown id 999 throws 10017 naming GHOST, but in quiet mode OpenDb only returns false.
    StrVector args;
    EXPECT_EQ(ThrownCode([&] { Map().OpenDb("GHOST", 999, 0, false); }, &args), 10017);
    EXPECT_EQ(args, StrVector("GHOST"));
    EXPECT_FALSE(Map().OpenDb("GHOST", 999, 0, true));
}

// Names match in any case. GetDbDesc with an unknown name throws 2000 with the upper-cased name,
// while a position outside 0 to count-1 throws 2000 and leaves args empty. RemoveDbDesc is true
// only when it removes something, so removing the same name twice gives false, and the count drops
// from 3 to 2.
TEST_F(DbDescMapTest, LookupsByNameAndPosition) {
    ASSERT_TRUE(Map().LoadAll());
    EXPECT_EQ(Map().GetDbDescPtr("sysdb"), &Map().GetDbDescRef("SYSDB"));
    StrVector args;
    EXPECT_EQ(ThrownCode([&] { Map().GetDbDesc("nope"); }, &args), 2000);
    EXPECT_EQ(args, StrVector("NOPE"));
    EXPECT_EQ(ThrownCode([&] { Map().GetDbDescAt(Map().GetCount()); }, &args), 2000);
    EXPECT_TRUE(args.empty());
    EXPECT_EQ(ThrownCode([&] { Map().GetDbDescRefAt(-1); }), 2000);
    EXPECT_TRUE(Map().RemoveDbDesc("alap"));
    EXPECT_FALSE(Map().RemoveDbDesc("alap"));
    EXPECT_EQ(Map().GetCount(), 2);
}

// The All calls change the clear-on-fail set of every table in every loaded database. Assign
// replaces the set with {1}, Set adds 3 and then 4 and 6, and Reset removes 4 and then 1 and 6.
// The set therefore goes from {1} to {1,3,4,6} and then to {3}. Collecting the sets into a
// std::set with one element shows that all tables end equal.
TEST_F(DbDescMapTest, OptionSetsChangeInEveryTableOfEveryDatabase) {
    ASSERT_TRUE(Map().LoadAll());
    auto sets = [&] {
        std::set<OptionSet> seen;
        for (const char* t : {"VEHICLE", "COMMON"})
            seen.insert(Map().GetDbDescRef("CAR").GetOptionSet(t));
        seen.insert(Map().GetDbDescRef("ALAP").GetOptionSet("TYPES"));
        seen.insert(Map().GetDbDescRef("SYSDB").GetOptionSet("dbuser"));
        return seen;
    };
    Map().AssignClearOnFailAll({1});
    Map().SetClearOnFailAll(3);
    Map().SetClearOnFailAll(OptionSet{4, 6});
    EXPECT_EQ(sets(), std::set<OptionSet>{OptionSet({1, 3, 4, 6})});
    Map().ResetClearOnFailAll(4);
    Map().ResetClearOnFailAll(OptionSet{1, 6});
    EXPECT_EQ(sets(), std::set<OptionSet>{OptionSet({3})});
}

// Table names may be bare or qualified by database, in any case. A bare name that two databases
// hold (COMMON) throws 2042, an unknown table 2002, an unknown database 2000, and more than two
// parts or an empty name 2019. Each throw carries the name as given. Ids start at 10000 in each
// database, so VEHICLE and TYPES share an id and differ only in the database id.
TEST_F(DbDescMapTest, NamesResolveAcrossDatabases) {
    ASSERT_TRUE(Map().LoadAll());
    const int32_t vehicle = 10000;  // CAR's first table
    const int32_t types = 10000;    // ALAP's first table
    struct Case {
        const char* name;
        int32_t code;  // raised by ResolveTable, 0 for none
        int32_t dbId;
        int32_t tableId;
        StrVector args;
    };
    const Case cases[] = {
        {"vehicle", 0, carId_, vehicle, {}},
        {"car.Vehicle", 0, carId_, vehicle, {}},
        {"alap.types", 0, alapId_, types, {}},
        {"COMMON", 2042, 0, 0, StrVector("COMMON")},
        {"NOSUCH", 2002, 0, 0, StrVector("NOSUCH")},
        {"CAR.TYPES", 2002, 0, 0, StrVector("CAR.TYPES")},
        {"X.T", 2000, 0, 0, StrVector("X.T")},
        {"CAR.VEHICLE.ID", 2019, 0, 0, StrVector("CAR.VEHICLE.ID")},
        {"", 2019, 0, 0, StrVector("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t dbId = -1;
        int32_t tableId = -1;
        StrVector args;
        EXPECT_EQ(ThrownCode([&] { Map().ResolveTable(c.name, dbId, tableId); }, &args), c.code);
        if (c.code == 0) {
            EXPECT_EQ(dbId, c.dbId);
            EXPECT_EQ(tableId, c.tableId);
        } else {
            EXPECT_EQ(args, c.args);
        }
    }

    // ResolveName takes database.table.field or table.field without throwing. NAME is field 1
    // after ID, a table name gives -1 as the field, and four parts give -1 everywhere.
    int32_t db, table, field;
    Map().ResolveName("CAR.VEHICLE.NAME", db, table, field);
    EXPECT_EQ(std::vector<int32_t>({db, table, field}), (std::vector<int32_t>{carId_, 10000, 1}));
    Map().ResolveName("VEHICLE.NAME", db, table, field);
    EXPECT_EQ(std::vector<int32_t>({db, table, field}), (std::vector<int32_t>{carId_, 10000, 1}));
    Map().ResolveName("CAR.COMMON", db, table, field);
    EXPECT_EQ(std::vector<int32_t>({db, table, field}), (std::vector<int32_t>{carId_, 10001, -1}));
    Map().ResolveName("A.B.C.D", db, table, field);
    EXPECT_EQ(std::vector<int32_t>({db, table, field}), (std::vector<int32_t>{-1, -1, -1}));

    StrVector parts;
    // SplitName drops empty parts and upper-cases the rest, so "db..tab." gives DB and TAB. With
    // two parts, SplitQualifiedName reads car.vehicle as database and table, and vehicle.name as
    // table and field.
    DbDescMap::SplitName("db..tab.", parts);
    EXPECT_EQ(parts, StrVector("DB") << "TAB");
    std::string d, t, f;
    Map().SplitQualifiedName("car.vehicle", d, t, f);
    EXPECT_EQ(d + "|" + t + "|" + f, "CAR|VEHICLE|");
    d = t = f = "";
    Map().SplitQualifiedName("vehicle.name", d, t, f);
    EXPECT_EQ(d + "|" + t + "|" + f, "|VEHICLE|NAME");
}

TEST_F(DbDescMapTest, TransactionsAndServerParameters) {
    // With true, a begin while a transaction is open throws 10023. With false, it joins the open
    // transaction and returns false.
    EXPECT_TRUE(Map().BeginTransaction("VELDRA", true));
    EXPECT_FALSE(Map().BeginTransaction("SQL", false));  // one is open: joined
    EXPECT_EQ(ThrownCode([&] { Map().BeginTransaction("IMPORT", true); }), 10023);
    Map().EndTransaction(true);
    EXPECT_EQ(Map().CallEndTransaction(false), 0);

    std::string value;
    // volumeid reads 1 and cannot be set: 10069, naming the parameter. debuglog can be set and
    // read back. An unknown name throws 10059 and leaves args empty.
    Map().GetServerParam("volumeid", value);
    EXPECT_EQ(value, "1");
    Map().SetServerParam("debuglog", "5");
    Map().GetServerParam("debuglog", value);
    EXPECT_EQ(value, "5");
    StrVector args;
    EXPECT_EQ(ThrownCode([&] { Map().SetServerParam("volumeid", "2"); }, &args), 10069);
    EXPECT_EQ(args, StrVector("volumeid"));
    EXPECT_EQ(ThrownCode([&] { Map().GetServerParam("nosuch", value); }, &args), 10059);
    EXPECT_TRUE(args.empty());
}

// Runs with a library that lacks _GetServerParam@12 (CTest registers it so);
// skipped with the full library.
TEST_F(DbDescMapTest, VolumeIdComesFromTheExtensionPackageWithoutTheExport) {
    // Get returns null when the export is missing, so only the reduced library runs this test.
    // There, volumeid comes from the parameter set by the admin call, VOLUMEID in upper case
    // throws 10038 naming pfGetServerParam, and debuglog throws 10038 too.
    if (Binder().Get<Export::GetServerParam_12>())
        GTEST_SKIP() << "the library has _GetServerParam@12";
    ASSERT_EQ(qordb_admin_set_param(kServer, kService, "volumeid", "66049"), 0);
    std::string value;
    Map().GetServerParam("volumeid", value);
    EXPECT_EQ(value, "66049");
    StrVector args;
    EXPECT_EQ(ThrownCode([&] { Map().GetServerParam("VOLUMEID", value); }, &args), 10038);
    EXPECT_EQ(args, StrVector("pfGetServerParam"));
    EXPECT_EQ(ThrownCode([&] { Map().GetServerParam("debuglog", value); }), 10038);
}

TEST_F(DbDescMapTest, LocksOfSeveralTablesAreTakenInOneCall) {
    // Inside a transaction, one LockRecords call takes locks on tables named as ResolveTable
    // accepts them, each with a mode text, and an empty list is accepted. A second connection
    // asking for a lock on the same table throws 10041 with no arguments, and a name that does not
    // resolve throws its resolution code.
    ASSERT_TRUE(Map().LoadAll());
    ASSERT_TRUE(Map().BeginTransaction("LOCKS", true));
    Map().LockRecords({{"car.vehicle", "w"}, {"TYPES", ""}});
    Map().LockRecords({});

    QoConn other;
    ASSERT_TRUE(other.Connect(kService, "ADMIN", "SECRET"));
    ASSERT_TRUE(other.GetDbDescMap().LoadAll());
    StrVector args;
    EXPECT_EQ(ThrownCode(
                  [&] {
                      other.GetDbDescMap().LockRecords({{"CAR.VEHICLE", "r"}});
                  },
                  &args),
              10041);
    EXPECT_TRUE(args.empty());
    // Every name is resolved first: one that does not resolve locks nothing.
    EXPECT_EQ(ThrownCode(
                  [&] {
                      other.GetDbDescMap().LockRecords({{"COMMON", "w"}, {"TYPES", "w"}});
                  },
                  &args),
              2042);
    EXPECT_EQ(ThrownCode(
                  [&] {
                      other.GetDbDescMap().LockRecords({{"NOSUCH", "w"}});
                  },
                  &args),
              2002);
    EXPECT_EQ(args, StrVector("NOSUCH"));

    Map().EndTransaction(false);  // the locks end with the transaction
    // This lock succeeds only because the first connection's transaction has ended.
    other.GetDbDescMap().LockRecords({{"CAR.VEHICLE", "r"}});
}

// One failure injected into the version lookup is shown in a single message box instead of being
// thrown. CAR is kept with -1 versions, and the box's details start with the extra-information
// heading and hold the code 10057.
TEST_F(DbDescMapTest, AnErrorWhileReadingTheVersionIsShownAndTheDatabaseKept) {
    qortest::LibraryTexts texts;
    ASSERT_EQ(qordb_admin_inject("_FindRec@20", 10057, 1), 0);
    ASSERT_TRUE(Map().Load("CAR", carId_, 0, false));
    EXPECT_TRUE(Map().HasDbDesc("CAR"));
    EXPECT_EQ(Version(Map().GetDbDescRef("CAR")), (std::vector<int32_t>{-1, -1, -1, -1}));
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(Utf8(boxes_.boxes[0].caption), "Hiba történt!");
    const std::string details = Utf8(boxes_.boxes[0].details);
    EXPECT_EQ(details.rfind("Kiegészítő információk:", 0), 0u) << details;
    EXPECT_NE(details.find("Hibakód:"), std::string::npos) << details;
    EXPECT_NE(details.find("10057"), std::string::npos) << details;
}

// Damage the library found while the version is read is not shown: it ends
// the opening, and the database is not added.
TEST_F(DbDescMapTest, DamageFoundWhileReadingTheVersionIsRaisedAndTheDatabaseNotAdded) {
    ASSERT_EQ(qordb_admin_inject("_FindRec@20", 10070, 1), 0);
    EXPECT_EQ(ThrownCode([&] { Map().Load("CAR", carId_, 0, false); }), 10070);
    EXPECT_FALSE(Map().HasDbDesc("CAR"));
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(DbDescMapTest, ABadOrUnfinishedReadLeavesTheDictionaryAsItWas) {
    ASSERT_TRUE(Map().LoadAll());
    // before is taken first. Copies share the dictionary, so before shows whether the failed build
    // touched it.
    DbDesc before = Map().GetDbDesc("CAR");

    // Truncated image: refused; the shared dictionary keeps its tables.
    std::string image = car_.Build();
    // Only the first 30 bytes of CAR's image are passed.
    EXPECT_EQ(ThrownCode([&] { Map().BuildDesc(image.data(), 30, "CAR", carId_); }), 10070);
    EXPECT_EQ(before.GetTableId("VEHICLE"), 10000);
    EXPECT_EQ(Map().GetDbDescRef("CAR").GetTableId("COMMON"), 10001);

    // A map without "SYSDB" cannot build: the image is still released (the
    // fixture checks that no library buffer is left).
    DbDescMap bare;
    bare.SetHandler(conn_.GetHandle());
    EXPECT_EQ(ThrownCode([&] { bare.ReadDescription(carId_, "CAR"); }), 2000);
    // The failed read adds nothing to the bare map.
    EXPECT_EQ(bare.GetCount(), 0);
}

}  // namespace
