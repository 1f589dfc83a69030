/*
 * Tests the database-backed registry over an APPRIGHT description: loading one application or all
 * of them with their plug-ins, the approval check on SYSOK, inserts, updates and deletes that
 * write rows and then change memory, the transactions the deletes run in, and the free functions
 * DeleteApplicationCascade and AssignUnownedRows. AppRightTest takes its service, map and row
 * queries from an AppRightSession, whose fixture rows the expected ids, names and versions come
 * from. Describe flattens a record into one line, so one expectation checks all of its fields.
 */
#include "GenModules/QorMenuDb/QorAppDbHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "AppRightSession.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecTable.h"
#include "TestSupport.h"
#include "qordbcli/image/ImageBuilder.h"
#include "qordbcli/qordbcli_abi.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {
namespace {

using Lines = std::vector<std::string>;

using Session = AppRightSession;

// session_ is declared before the two references, so it is already constructed when they bind to
// its service and map.
class AppRightTest : public testing::Test {
  protected:
    // Reads one column of a table from the database, so a test can check which rows are left after
    // a write.
    Lines Ids(const std::string& table, const std::string& id) const {
        return session_.Ids(table, id);
    }

    Session session_;
    FixtureService& service_ = session_.service;
    DbDescMap& map_ = session_.map;
};

// The stored name is in code page 1250, the form the insert test writes with Cp1250, so Utf8
// converts it for comparison; " approved" is added only when SYSOK is set.
std::string Describe(const AppInfo& app) {
    return std::to_string(app.APP_ID) + " " + Utf8(app.APP_NAME) + " " + app.APP_SHORTNAME + " " +
           app.Version.ToString() + (app.SYSOK ? " approved" : "");
}

// " main" is added only for a plug-in whose PLG_LoadMain is set.
std::string Describe(const PluginInfo& plugin) {
    return std::to_string(plugin.PLG_ID) + " app " + std::to_string(plugin.APP_ID) + " " +
           Utf8(plugin.PLG_NAME) + " " + plugin.PLG_SHORTNAME + " " + plugin.Version.ToString() +
           (plugin.PLG_LoadMain ? " main" : "");
}

// Describes one application's plug-ins in the order GetPlugins yields them.
Lines Plugins(const QorAppHandler& registry, int32_t appId) {
    Lines lines;
    for (const auto& [id, plugin] : registry.GetPlugins(appId))
        lines.push_back(Describe(plugin));
    return lines;
}

// LoadApplication answers the id it found and replaces whatever the registry held with that
// application and its plug-ins, so the count stays at 1.
TEST_F(AppRightTest, LoadsOneApplicationByShortNameOrIdWithItsPlugins) {
    QorAppDbHandler registry(map_);
    ASSERT_TRUE(registry.IsOpen());
    EXPECT_EQ(registry.LoadApplication("DARNOK7", true, true), 1);
    EXPECT_TRUE(registry.IsLoaded());
    EXPECT_EQ(Describe(*registry.FindApplication(1, true)), "1 Darnok 7 DARNOK7 7.16.0.0 approved");
    EXPECT_EQ(Plugins(registry, 1), (Lines{"10 app 1 Számlázás SZAMLA 7.16.2.0 main",
                                           "11 app 1 Naplózás NAPLO 1.2.0.0"}));
    EXPECT_EQ(registry.GetApplicationCount(), 1);

    // Of two applications with one short name, the first is found.
    EXPECT_EQ(registry.LoadApplication("KASSZA", true, true), 3);
    // Loading by id answers the short name; application 4 has no plug-ins, and HasNoPlugins shows
    // that the plug-ins loaded with application 3 are gone.
    EXPECT_EQ(registry.LoadApplicationById(4, true, true), "KASSZA");
    EXPECT_EQ(Describe(*registry.FindApplication(4, true)), "4 Kassza 2 KASSZA 2.2.0.0 approved");
    EXPECT_TRUE(registry.HasNoPlugins());

    // Nothing found: an empty registry, not loaded.
    EXPECT_EQ(registry.LoadApplication("NINCS", true, true), 0);
    // A miss answers the empty short name and, like the miss by name, leaves the registry empty
    // and not loaded.
    EXPECT_EQ(registry.LoadApplicationById(99, true, true), "");
    EXPECT_FALSE(registry.IsLoaded());
    EXPECT_TRUE(registry.IsEmpty());
}

// The second argument turns on the approval check and the third picks between raising code 21 with
// the short name and version, or answering 0 or "" quietly. With the check off, the unapproved
// application 2 loads along with its plug-in.
TEST_F(AppRightTest, AnApplicationNotApprovedIsRefusedWhenChecked) {
    QorAppDbHandler registry(map_);
    EXPECT_TRUE(ThrowsCode([&] { registry.LoadApplication("OLDAPP", true, true); }, 21,
                           StrVector("OLDAPP") << "7.0.0.0"));
    EXPECT_TRUE(ThrowsCode([&] { registry.LoadApplicationById(2, true, true); }, 21,
                           StrVector("OLDAPP") << "7.0.0.0"));
    EXPECT_EQ(registry.LoadApplication("OLDAPP", true, false), 0);
    EXPECT_EQ(registry.LoadApplicationById(2, true, false), "");
    EXPECT_FALSE(registry.IsLoaded());
    EXPECT_EQ(registry.LoadApplication("OLDAPP", false, false), 2);
    EXPECT_EQ(Plugins(registry, 2), (Lines{"12 app 2 Archiv ARCHIV 1.0.0.0"}));
}

// With the check off, all four applications and four plug-ins load; applications 3 and 4 share the
// short name KASSZA.
TEST_F(AppRightTest, LoadAllReadsEveryApplicationAndPluginOrStopsAtARefusedOne) {
    QorAppDbHandler registry(map_);
    registry.LoadAll(false, true);
    EXPECT_TRUE(registry.IsLoaded());
    EXPECT_EQ(
        registry.ListApplications(QorAppHandler::kListShortName),
        (QorAppHandler::TextList{{1, "DARNOK7"}, {2, "OLDAPP"}, {3, "KASSZA"}, {4, "KASSZA"}}));
    EXPECT_EQ(registry.GetPluginCount(), 4);
    EXPECT_EQ(Plugins(registry, 3), (Lines{"13 app 3 Nyomtat NYOMTAT 2.1.0.0 main"}));

    // Checked without throwing: the applications before the refused one, no plug-ins.
    registry.LoadAll(true, false);
    EXPECT_EQ(registry.GetApplicationCount(), 1);
    EXPECT_TRUE(registry.HasNoPlugins());
    EXPECT_TRUE(ThrowsCode([&] { registry.LoadAll(true, true); }, 21));
}

// SYSDB has no PLUGINS table, so Attach fails and leaves no description; a later load raises 2003,
// and construction over an empty map raises 2000.
TEST_F(AppRightTest, AnAppRightWithoutPluginsTableIsNotOpen) {
    QorAppDbHandler registry;
    EXPECT_FALSE(registry.Attach(map_.GetDbDescRef("SYSDB")));
    EXPECT_EQ(registry.GetDbDesc(), nullptr);
    EXPECT_TRUE(ThrowsCode([&] { registry.LoadApplication("DARNOK7", true, true); }, 2003));
    DbDescMap empty;
    EXPECT_TRUE(ThrowsCode([&] { QorAppDbHandler{empty}; }, 2000));
}

TEST_F(AppRightTest, AFailedFindLeavesTheRecordBufferAsItWas) {
    // The handler works on the map's own description: a lookup that finds
    // nothing leaves the record buffer's other fields alone.
    QorAppDbHandler registry;
    ASSERT_TRUE(registry.Attach(session_.AppRight()));
    RecTable applications(session_.AppRight(), "APPLICATION");
    applications.GetFld("APP_NAME").SetCStr("marad");
    EXPECT_EQ(registry.LoadApplication("NINCS", true, true), 0);
    EXPECT_EQ(registry.LoadApplicationById(99, true, true), "");
    // The "marad" set before the two failed lookups is still in the shared buffer.
    EXPECT_STREQ(applications.GetFld("APP_NAME").GetCStr(), "marad");
}

// The injected failure hits both the commit and the rollback that follows it, so the delete's
// transaction is left open and its name can be read: "APP DEL" for application deletes and "PLG
// DEL" for a plug-in.
TEST_F(AppRightTest, DeletesRunInTransactionsOfTheirOwnNames) {
    struct Case {
        const char* what;
        std::function<void(QorAppDbHandler&)> remove;
        const char* transaction;
    } cases[] = {
        {"application", [](QorAppDbHandler& r) { r.DeleteApplication(1); }, "APP DEL"},
        {"every application", [](QorAppDbHandler& r) { r.DeleteAllApplications(); }, "APP DEL"},
        {"plug-in", [](QorAppDbHandler& r) { r.DeletePlugin(10); }, "PLG DEL"},
    };
    for (const Case& c : cases) {
        QorAppDbHandler registry(map_);
        registry.LoadApplication("DARNOK7", true, true);
        // The commit fails and so does the rollback after it: the
        // transaction stays open and shows its name.
        ASSERT_EQ(qordb_admin_inject("_EndTransaction@8", 10054, 2), 0);
        EXPECT_TRUE(ThrowsCode([&] { c.remove(registry); }, 10054)) << c.what;
        qordb_admin_reset();
        char* name = nullptr;
        // The name is allocated by the client library and is given back through qordbcli_FreePtr_4
        // after the check.
        ASSERT_EQ(qordb_admin_transaction_name(session_.conn.GetHandle(), &name), 0);
        EXPECT_STREQ(name, c.transaction) << c.what;
        qordbcli_FreePtr_4(name);
        // Rolls back the transaction left open, so the next case starts with none.
        map_.EndTransaction(false);
    }
}

// Builds a service of its own whose APPLICATION table has no SYSOK field, so no application can
// count as approved: a checked load raises 21, and an unchecked one loads with SYSOK false.
TEST(AppRightWithoutSysokTest, NoApplicationIsApproved) {
    // An APPLICATION table without the field SYSOK.
    FixtureService service("NOSYSOK");
    qordb::ImageBuilder image;
    // Appends the four version fields to whichever table was started last, so each call has to
    // come right after its Table.
    auto versions = [&] {
        for (const char* field : {"VER_MAJOR", "VER_MINOR", "VER_RELEASE", "VER_BUILD"})
            image.Field(field, 's');
    };
    image.Table("APPLICATION")
        .Field("APP_ID", 'l', 0, 'u')
        .Field("APP_NAME", 'c', 64)
        .Field("APP_SHORTNAME", 'c', 32, 'd');
    versions();
    image.Table("PLUGINS")
        .Field("PLG_ID", 'l', 0, 'u')
        .Field("APP_ID", 'l', 0, 'd')
        .Field("PLG_NAME", 'c', 64)
        .Field("PLG_SHORTNAME", 'c', 32)
        .Field("PLG_LoadMain", 'c', 1);
    versions();
    const int32_t db = service.AddDatabase("APPRIGHT", image);
    service.Put(db, "APPLICATION",
                {{"APP_ID", "1"}, {"APP_SHORTNAME", "DARNOK7"}, {"VER_MAJOR", "7"}});
    QorAppDbHandler registry(service.Connect().GetDbDescMap());
    EXPECT_TRUE(ThrowsCode([&] { registry.LoadApplication("DARNOK7", true, true); }, 21,
                           StrVector("DARNOK7") << "7.0.0.0"));
    EXPECT_EQ(registry.LoadApplication("DARNOK7", false, true), 1);
    EXPECT_FALSE(registry.FindApplication(1, true)->SYSOK);
}

// The APP_ID set on the record is ignored: the sequence gives 100 and 101 to applications and 200
// and 201 to plug-ins.
TEST_F(AppRightTest, InsertsUpdatesAndDeletesRowsThenMemory) {
    QorAppDbHandler registry(map_);
    registry.LoadAll(false, true);
    AppInfo app;
    app.APP_ID = 77;  // ignored: the sequence gives the id
    app.APP_NAME = Cp1250("Új");
    app.APP_SHORTNAME = "UJ";
    app.Version = VerNumber("1.2.3.4");
    app.SYSOK = true;
    EXPECT_EQ(Describe(*registry.InsertApplication(app)), "100 Új UJ 1.2.3.4 approved");
    app.APP_SHORTNAME = "UJ2";
    app.SYSOK = false;
    EXPECT_EQ(registry.InsertApplication(app)->APP_ID, 101);

    PluginInfo plugin;
    plugin.APP_ID = 100;
    plugin.PLG_NAME = "Modul";
    plugin.PLG_SHORTNAME = "MODUL";
    plugin.Version = VerNumber("65535.0.0.1");
    plugin.PLG_LoadMain = true;
    EXPECT_EQ(registry.InsertPlugin(plugin)->PLG_ID, 200);
    EXPECT_EQ(registry.InsertPlugin(plugin)->PLG_ID, 201);
    // Row columns in this order: id, name, short name, SYSOK, then the four version parts; the
    // second row has SYSOK 0 because the flag was cleared before its insert.
    EXPECT_EQ(
        service_.Rows("SELECT * FROM \"APPRIGHT.APPLICATION\" WHERE APP_ID >= 100"),
        (Lines{"100|" + Cp1250("Új") + "|UJ|1|1|2|3|4", "101|" + Cp1250("Új") + "|UJ2|0|1|2|3|4"}));
    // The major version 65535 reads back from the row as -1, and PLG_LoadMain is stored as 1.
    EXPECT_EQ(service_.Rows("SELECT * FROM \"APPRIGHT.PLUGINS\" WHERE PLG_ID >= 200"),
              (Lines{"200|100|Modul|MODUL|1|-1|0|0|1", "201|100|Modul|MODUL|1|-1|0|0|1"}));

    // The update rewrites the row and renames the application in memory.
    app.APP_ID = 100;
    app.APP_SHORTNAME = "UJABB";
    app.Version = VerNumber("2.0.0.0");
    // app.SYSOK is still false from the second insert, so the rewritten row has SYSOK 0 next to
    // VER_MAJOR 2.
    registry.UpdateApplication(app);
    EXPECT_EQ(registry.FindApplicationByName("UJABB", true)->APP_ID, 100);
    EXPECT_EQ(service_.Rows("SELECT APP_SHORTNAME, SYSOK, VER_MAJOR FROM \"APPRIGHT.APPLICATION\" "
                            "WHERE APP_ID = 100"),
              Lines{"UJABB|0|2"});
    plugin.PLG_ID = 201;
    plugin.APP_ID = 101;
    plugin.PLG_LoadMain = false;
    // Moves plug-in 201 to application 101 and clears its main flag, both in memory and in its
    // row.
    registry.UpdatePlugin(plugin);
    EXPECT_EQ(Plugins(registry, 101), (Lines{"201 app 101 Modul MODUL 65535.0.0.1"}));
    app.APP_ID = 555;
    // No row carries id 555, so the update raises 10002.
    EXPECT_TRUE(ThrowsCode([&] { registry.UpdateApplication(app); }, 10002));

    // Deleting an application deletes its registered plug-ins too.
    EXPECT_TRUE(registry.DeleteApplication(100));
    EXPECT_FALSE(registry.DeleteApplication(100));
    EXPECT_TRUE(registry.DeletePlugin(201));
    EXPECT_FALSE(registry.DeletePlugin(201));
    // Application 100 is gone, and its plug-in 200 went with it; 201 was deleted on its own.
    EXPECT_EQ(Ids("APPLICATION", "APP_ID"), (Lines{"1", "2", "3", "4", "101"}));
    EXPECT_EQ(Ids("PLUGINS", "PLG_ID"), (Lines{"10", "11", "12", "13"}));
    EXPECT_EQ(registry.FindApplication(100, false), nullptr);
    EXPECT_EQ(registry.FindPlugin(200, false), nullptr);

    // Empties both tables and marks the registry not loaded; with no rows left, a second call
    // answers false.
    EXPECT_TRUE(registry.DeleteAllApplications());
    EXPECT_TRUE(Ids("APPLICATION", "APP_ID").empty());
    EXPECT_TRUE(Ids("PLUGINS", "PLG_ID").empty());
    EXPECT_FALSE(registry.IsLoaded());
    EXPECT_FALSE(registry.DeleteAllApplications());
}

// Inside a transaction the caller opened, the delete neither begins nor ends one: memory is
// emptied at once, and the caller's rollback restores all the rows.
TEST_F(AppRightTest, ADeleteInsideAnOpenTransactionIsLeftToItsOwner) {
    QorAppDbHandler registry(map_);
    registry.LoadApplication("DARNOK7", true, true);
    ASSERT_TRUE(map_.BeginTransaction("KULSO", true));
    EXPECT_TRUE(registry.DeleteApplication(1));
    EXPECT_TRUE(registry.IsEmpty());
    // Not committed by the delete: the owner's rollback keeps every row.
    map_.EndTransaction(false);
    EXPECT_EQ(Ids("APPLICATION", "APP_ID"), (Lines{"1", "2", "3", "4"}));
    EXPECT_EQ(Ids("PLUGINS", "PLG_ID"), (Lines{"10", "11", "12", "13"}));
}

TEST_F(AppRightTest, APluginThatCannotBeDeletedKeepsItsApplication) {
    QorAppDbHandler registry(map_);
    registry.LoadApplication("DARNOK7", true, true);
    // The locked PLUGINS table makes the plug-in rows fail to delete with 10024.
    TableLocker locker("PLUGINS");
    // The application row goes first, then a plug-in fails: both are kept.
    EXPECT_TRUE(ThrowsCode([&] { registry.DeleteApplication(1); }, 10024));
    EXPECT_EQ(Ids("APPLICATION", "APP_ID"), (Lines{"1", "2", "3", "4"}));
    EXPECT_EQ(Ids("PLUGINS", "PLG_ID"), (Lines{"10", "11", "12", "13"}));
    // Memory is left as loaded: the application and its two plug-ins stay.
    EXPECT_NE(registry.FindApplication(1, false), nullptr);
    EXPECT_EQ(registry.GetPluginCount(), 2);
    // On its own, the plug-ins' delete rolls back and answers false.
    EXPECT_FALSE(registry.DeletePluginsOf(1));
    EXPECT_EQ(registry.GetPluginCount(), 2);
}

// Lists the rows of eight tables as a kind letter, the row's id, ':' and its owner, which is the
// application id or, for PARAMETERS, the command id. Sorting by that text lets one comparison
// cover all the tables the cascade touches.
const char kRightsRows[] =
    "SELECT 'N' || CN_ID || ':' || APP_ID FROM \"APPRIGHT.COMMANDNAMES\" UNION ALL "
    "SELECT 'C' || CMD_ID || ':' || APP_ID FROM \"APPRIGHT.COMMANDS\" UNION ALL "
    "SELECT 'I' || ICON_ID || ':' || APP_ID FROM \"APPRIGHT.ICONS\" UNION ALL "
    "SELECT 'M' || MOD_ID || ':' || APP_ID FROM \"APPRIGHT.MODULENAMES\" UNION ALL "
    "SELECT 'R' || RIGHT_ID || ':' || APP_ID FROM \"APPRIGHT.RIGHTS\" UNION ALL "
    "SELECT 'U' || UL_ID || ':' || APP_ID FROM \"APPRIGHT.USERLINK\" UNION ALL "
    "SELECT 'P' || PLG_ID || ':' || APP_ID FROM \"APPRIGHT.PLUGINS\" UNION ALL "
    "SELECT 'A' || PAR_ID || ':' || CMD_ID FROM \"APPRIGHT.PARAMETERS\" ORDER BY 1";

// The rows of every table the cascade touches, before it and after.
Lines Without(const Lines& rows, const Lines& gone) {
    // Keeps the rows not named in gone, in their original order.
    Lines kept;
    for (const std::string& row : rows)
        if (std::find(gone.begin(), gone.end(), row) == gone.end())
            kept.push_back(row);
    return kept;
}

// Each case starts from a fresh session, and the expected rows are the fixture's rows minus the
// case's gone list. With both flags off, everything of application 1 goes, including the
// parameters of its commands 100 and 101. keepUsers keeps the plug-in and user-link rows, and
// keeping both leaves only the rights deleted. keepMenu without keepUsers is refused with 13 and
// no arguments.
TEST(AppRightCascadeTest, DeletesTheApplicationsRowsOfEveryTableButWhatItKeeps) {
    struct Case {
        bool keepMenu, keepUsers;
        Lines gone;
    } cases[] = {
        {false,
         false,
         {"A1:100", "A2:101", "C100:1", "C101:1", "I1:1", "M1:1", "N1:1", "P10:1", "P11:1", "R1:1",
          "R2:1", "U1:1"}},
        {false,
         true,
         {"A1:100", "A2:101", "C100:1", "C101:1", "I1:1", "M1:1", "N1:1", "R1:1", "R2:1"}},
        {true, true, {"R1:1", "R2:1"}},
    };
    for (const Case& c : cases) {
        Session session;
        const Lines before = session.service.Rows(kRightsRows);
        DeleteApplicationCascade(1, session.AppRight(), c.keepMenu, c.keepUsers);
        EXPECT_EQ(session.service.Rows(kRightsRows), Without(before, c.gone))
            << c.keepMenu << c.keepUsers;
    }
    Session session;
    EXPECT_TRUE(ThrowsCode([&] { DeleteApplicationCascade(1, session.AppRight(), true, false); },
                           13, StrVector()));
}

// The locked USERLINK table fails the cascade with 10024 partway through, and the earlier deletes
// are undone, so all eight tables read as before.
TEST_F(AppRightTest, ACascadeThatFailsHalfWayLeavesEveryTableAsItWas) {
    const Lines before = service_.Rows(kRightsRows);
    TableLocker locker("USERLINK");
    EXPECT_TRUE(
        ThrowsCode([&] { DeleteApplicationCascade(1, session_.AppRight(), false, false); }, 10024));
    EXPECT_EQ(service_.Rows(kRightsRows), before);
}

// Rows left without an owner come back owned by application 3 (such as C102 and C103), while owned
// rows such as P12:2 and the parameters keep their owners.
TEST_F(AppRightTest, UnownedRowsGoToTheApplication) {
    AssignUnownedRows(3, session_.AppRight());
    EXPECT_EQ(service_.Rows(kRightsRows),
              (Lines{"A1:100", "A2:101", "A3:103", "A4:102", "C100:1", "C101:1", "C102:3",
                     "C103:3", "I1:1",   "I2:3",   "M1:1",   "M2:3",   "N1:1",   "N2:3",
                     "N3:3",   "P10:1",  "P11:1",  "P12:2",  "P13:3",  "R1:1",   "R2:1",
                     "R3:3",   "R4:3",   "U1:1",   "U2:3",   "U3:3"}));
}

}  // namespace
}  // namespace qortest
