/*
 * Exercises VerUpd, which is either opened with a description map and an application name or
 * attached to a QorAppHandler registry. With it, the tests read database versions, compare version
 * tables, record new application and plug-in versions, and write them to APPRIGHT. Versions are
 * only recorded in memory until WriteVersions. Writing runs in one transaction of its own, or
 * inside an open one that its owner then ends. The tests read the rows back through kVersions to
 * see what reached the database.
 */
#include "GenModules/apputils/VerUpd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppRightSession.h"
#include "GenModules/QorMenuDb/QorAppDbHandler.h"
#include "TestSupport.h"

namespace qortest {
namespace {

using Lines = std::vector<std::string>;

// Lists application 1 as "A<id> <version>" and its plug-ins as "P<id> <version>", sorted by that
// text, so the rows compare in a fixed order.
const char kVersions[] =
    "SELECT 'A' || APP_ID || ' ' || VER_MAJOR || '.' || VER_MINOR || '.' || VER_RELEASE || '.' || "
    "VER_BUILD FROM \"APPRIGHT.APPLICATION\" WHERE APP_ID = 1 UNION ALL "
    "SELECT 'P' || PLG_ID || ' ' || VER_MAJOR || '.' || VER_MINOR || '.' || VER_RELEASE || '.' || "
    "VER_BUILD FROM \"APPRIGHT.PLUGINS\" WHERE APP_ID = 1 ORDER BY 1";
const Lines kRegistered = {"A1 7.16.0.0", "P10 7.16.2.0", "P11 1.2.0.0", "P20 3.2.0.0"};

TEST(VerUpdTest, DatabaseVersionsAndVersionTables) {
    AppRightSession session("pass");
    VerUpd updater;
    ASSERT_TRUE(updater.Open(session.map, "DARNOK7"));
    VerNumber version("1.2.3.4");
    // An unknown database still returns true and leaves the version it was given unchanged.
    EXPECT_TRUE(updater.GetDatabaseVersion("NINCS", version));
    EXPECT_EQ(version.ToString(), "1.2.3.4");
    EXPECT_TRUE(updater.GetDatabaseVersion("TORZS", version));
    EXPECT_EQ(version.ToString(), "7.16.0.0");

    // In the cases below, an empty table list checks only the version, and a default VerNumber
    // checks only the version tables.
    const VerNumber none, v716("7.16.0.0"), v715("7.15.0.0");
    struct Case {
        const char* database;
        const char* tables;
        VerNumber expected;
        bool matches;
    } cases[] = {
        {"NINCS", "VERZIO", v715, true},  // a database that is not open
        {"TORZS", "", v716, true},        // the version alone
        {"TORZS", "", v715, false},
        {"TORZS", "VERZIO", none, true},  // the version tables alone
        {"TORZS", "VERZIO", v716, true},
        {"TORZS", "NOVER", none, true},         // a table without "VER"
        {"TORZS", "URES", none, false},         // a version table without a record
        {"TORZS", "NINCS", none, true},         // a missing table
        {"TORZS", "VERZIO, URES", none, true},  // names are not trimmed: " URES" is missing
        {"TORZS", "NOVER,URES,VERZIO", none, false},
        {"APPRIGHT", "VERZIO", v716, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(updater.CheckDatabase(c.database, c.tables, c.expected), c.matches)
            << c.database << " " << c.tables << " " << c.expected.ToString();
}

TEST(VerUpdTest, VersionPartsOfMinusOneAndAVersionTableThatDiffers) {
    AppRightSession session("pass");
    // The version the map holds: -1 parts (none read) are 65535.
    session.map.GetDbDescRef("TORZS").SetVersion(-1, 16, -1, 0);
    VerUpd updater;
    updater.Open(session.map, "DARNOK7");
    VerNumber version;
    updater.GetDatabaseVersion("TORZS", version);
    EXPECT_EQ(version.ToString(), "65535.16.65535.0");
    // The VERZIO table no longer agrees with the version the map holds, so the tables-only check
    // fails.
    EXPECT_FALSE(updater.CheckDatabase("TORZS", "VERZIO", VerNumber()));
}

TEST(VerUpdTest, NewVersionsAreRecordedWhenNotLowerAndWrittenInOneTransaction) {
    AppRightSession session("pass");
    VerUpd updater;
    updater.Open(session.map, "DARNOK7");
    EXPECT_TRUE(updater.IsApplicationApproved());
    EXPECT_TRUE(updater.IsPluginVersionAtLeast("NAPLO", VerNumber("1.2.0.0")));
    EXPECT_FALSE(updater.IsPluginVersionAtLeast("NAPLO", VerNumber("1.2.0.1")));
    EXPECT_FALSE(updater.IsPluginVersionAtLeast("NINCS", VerNumber()));

    // The registered versions: nothing to write.
    EXPECT_TRUE(updater.SetApplicationVersion(VerNumber("7.16.0.0")));
    // Versions equal to the registered ones are accepted, and writing them leaves every row as it
    // was.
    EXPECT_TRUE(updater.SetPluginVersion("NAPLO", VerNumber("1.2.0.0")));
    EXPECT_TRUE(updater.WriteVersions());
    EXPECT_EQ(session.Rows(kVersions), kRegistered);

    // A lower version is refused, while an equal or higher one is recorded.
    EXPECT_FALSE(updater.SetApplicationVersion(VerNumber("7.15.9.9")));
    EXPECT_TRUE(updater.SetApplicationVersion(VerNumber("7.17.0.0")));
    EXPECT_FALSE(updater.SetPluginVersion("NAPLO", VerNumber("1.1.0.0")));
    EXPECT_TRUE(updater.SetPluginVersion("NAPLO", VerNumber("1.3.0.0")));
    EXPECT_TRUE(updater.SetPluginVersion("NAPLO", VerNumber("1.4.0.0")));  // the first one stays
    // SZAMLA is loaded with the main program: it follows the application's major and minor part.
    EXPECT_FALSE(updater.SetPluginVersion("SZAMLA", VerNumber("7.16.3.0")));
    EXPECT_TRUE(updater.SetPluginVersion("SZAMLA", VerNumber("7.17.1.0")));
    EXPECT_FALSE(updater.SetPluginVersion("NINCS", VerNumber("1.0.0.0")));

    // Joined to an open transaction, the writing is left to its owner.
    ASSERT_TRUE(session.map.BeginTransaction("KULSO", true));
    EXPECT_TRUE(updater.WriteVersions());
    session.map.EndTransaction(false);
    EXPECT_EQ(session.Rows(kVersions), kRegistered);

    VerUpd again;
    again.Open(session.map, "DARNOK7");
    again.SetApplicationVersion(VerNumber("7.17.0.0"));
    again.SetPluginVersion("NAPLO", VerNumber("1.3.0.0"));
    again.SetPluginVersion("SZAMLA", VerNumber("7.17.1.0"));
    EXPECT_TRUE(again.WriteVersions());
    EXPECT_EQ(session.Rows(kVersions),
              (Lines{"A1 7.17.0.0", "P10 7.17.1.0", "P11 1.3.0.0", "P20 3.2.0.0"}));
}

TEST(VerUpdTest, AFailureWhileWritingLeavesEveryVersionAsItWas) {
    AppRightSession session("pass");
    // With PLUGINS locked, the write throws 10024, and the application row is unchanged too, so
    // both go in one transaction.
    TableLocker locker("PLUGINS");
    VerUpd updater;
    updater.Open(session.map, "DARNOK7");
    updater.SetApplicationVersion(VerNumber("7.17.0.0"));
    updater.SetPluginVersion("NAPLO", VerNumber("1.3.0.0"));
    EXPECT_TRUE(ThrowsCode([&] { updater.WriteVersions(); }, 10024));
    EXPECT_EQ(session.Rows(kVersions), kRegistered);
}

TEST(VerUpdTest, ARegistryIsTakenOnlyWithExactlyOneApplication) {
    AppRightSession session("pass");
    // SetOpen(true) gives an open registry held only in memory.
    struct MemoryRegistry : QorAppHandler {
        MemoryRegistry() { SetOpen(true); }
    };
    // With 0, 1 or 2 applications, Attach succeeds and takes id 1 only when there is exactly one.
    for (int count : {0, 1, 2}) {
        MemoryRegistry registry;
        for (int id = 1; id <= count; ++id) {
            AppInfo app;
            app.APP_ID = id;
            app.APP_SHORTNAME = "APP" + std::to_string(id);
            registry.AddApplication(app, true);
        }
        VerUpd updater;
        EXPECT_EQ(updater.Attach(session.map, registry), count == 1) << count;
        EXPECT_EQ(updater.GetApplicationId(), count == 1 ? 1 : 0) << count;
    }
}

TEST(VerUpdTest, ApplicationsThatCannotBeWritten) {
    AppRightSession session("pass");
    VerUpd updater;
    // Not registered: nothing can be set.
    updater.Open(session.map, "NINCS");
    EXPECT_EQ(updater.GetApplicationId(), 0);
    EXPECT_FALSE(updater.SetApplicationVersion(VerNumber("9.0.0.0")));
    EXPECT_FALSE(updater.IsApplicationApproved());
    // Loaded whether approved or not.
    updater.Open(session.map, "OLDAPP");
    EXPECT_EQ(updater.GetApplicationId(), 2);
    EXPECT_FALSE(updater.IsApplicationApproved());

    // A registry that is not open is not taken.
    QorAppHandler closed;
    // Attach returns true for a registry that is not open but keeps application 2.
    EXPECT_TRUE(updater.Attach(session.map, closed));
    EXPECT_EQ(updater.GetApplicationId(), 2);
    // A registry without a database behind it: what was recorded cannot be written.
    struct MemoryRegistry : QorAppHandler {
        MemoryRegistry() { SetOpen(true); }
    } memory;
    AppInfo app;
    app.APP_ID = 7;
    // Application 7 has no database row behind it: writing succeeds with nothing recorded, then
    // fails once a version is recorded.
    memory.AddApplication(app, true);
    ASSERT_TRUE(updater.Attach(session.map, memory));
    EXPECT_EQ(updater.GetApplicationId(), 7);
    EXPECT_TRUE(updater.WriteVersions());  // nothing recorded
    EXPECT_TRUE(updater.SetApplicationVersion(VerNumber("1.0.0.0")));
    EXPECT_FALSE(updater.WriteVersions());
    // A registry loaded from the database provides KASSZA as id 3, and its new minor part 5
    // reaches APPLICATION.
    QorAppDbHandler registry(session.map);
    registry.LoadApplication("KASSZA", true, true);
    ASSERT_TRUE(updater.Attach(session.map, registry));
    EXPECT_EQ(updater.GetApplicationId(), 3);
    EXPECT_TRUE(updater.SetApplicationVersion(VerNumber("2.5.0.0")));
    EXPECT_TRUE(updater.WriteVersions());
    EXPECT_EQ(session.Rows("SELECT VER_MINOR FROM \"APPRIGHT.APPLICATION\" WHERE APP_ID = 3"),
              Lines{"5"});
}

}  // namespace
}  // namespace qortest
