// CREATE, DROP and ALTER DATABASE, ALTER SESSION and ALTER SYSTEM against a
// real service: status, message and the effect read back (server
// parameters, SYSDB rows, the registry and the service files).
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <locale>
#include <string>

#include "GenModules/QorCliStl/QoConn.h"
#include "SqlSession.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {
namespace {

using SqlAdminTest = SqlSessionTest;

// Each entry gives the statement, the expected status, the expected message and a fourth text that
// is empty on every success; the entries run in order against one service.
TEST_F(SqlAdminTest, AlterSystemSetsTheLoggingCategoriesAndTheNetworkLock) {
    // The "set from" part of each success names what the previous success left, so the order
    // matters: the second entry sets NO, which is why the sixth reports "from NO to CONNECT,
    // CONNECT", and NETLOCK starts from false.
    ExpectOutcomes({
        {"ALTER SYSTEM SET LOGLEVEL = CONNECT AND = QUERY;", " SYSTEM:SUCCESS:0",
         "System altered: LOGLEVEL set from ALL, DML to CONNECT, QUERY.", ""},
        {"alter system set loglevel = NO;", " SYSTEM:SUCCESS:0",
         "System altered: LOGLEVEL set from CONNECT, QUERY to NO.", ""},
        {"ALTER SYSTEM SET LOGLEVEL = connect;", " SYSTEM:ERROR:2027", "Cannot alter system.",
         "connect"},
        {"ALTER SYSTEM SET LOGLEVEL = CONNECT AND QUERY;", " SYSTEM:ERROR:2031",
         "Cannot alter system.", ""},
        {"ALTER SYSTEM SET LOGLEVEL = CONNECT QUERY;", " SYSTEM:ERROR:2020", "Cannot alter system.",
         "QUERY"},
        // A category named twice counts once.
        {"ALTER SYSTEM SET LOGLEVEL = CONNECT AND = CONNECT;", " SYSTEM:SUCCESS:0",
         "System altered: LOGLEVEL set from NO to CONNECT, CONNECT.", ""},
        {"ALTER SYSTEM SET NETLOCK = maybe;", " SYSTEM:ERROR:2022", "Cannot alter system.",
         "maybe"},
        {"ALTER SYSTEM SET NETLOCK maybe;", " SYSTEM:ERROR:2031", "Cannot alter system.", ""},
        {"ALTER SYSTEM SET NETLOCK = True;", " SYSTEM:SUCCESS:0",
         "System altered: NETLOCK set from false to True.", ""},
        {"ALTER SYSTEM SET SPEED = 1;", " SYSTEM:ERROR:2019", "Cannot alter system.", "="},
        {"ALTER SYSTEM LOGLEVEL = ALL;", " SYSTEM:ERROR:2020", "Cannot alter system.",
         "Missing SET directive!"},
    });
    // The server parameters are read back only after the whole list has run, so they show what the
    // last successful statement of each kind left.
    std::string value;
    // The last successful LOGLEVEL statement named CONNECT twice, and the failures after it
    // changed nothing, so this value comes from that one category.
    Map().GetServerParam("debuglog", value);
    EXPECT_EQ(value, "8");
    // The service keeps the lock as "1" whatever word turned it on.
    Map().GetServerParam("net_lock", value);
    EXPECT_EQ(value, "1");
}

// The locale is process-wide, so this test must leave it as it found it for the tests that follow.
TEST_F(SqlAdminTest, AlterSessionSwitchesTheProgramsLocale) {
    // Asserting the starting locale first makes the check after the list prove that the statement
    // made the change.
    ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    // Only the first entry succeeds; the refused names, including one with a path part, leave the
    // locale at C.UTF-8.
    ExpectOutcomes({
        {"ALTER SESSION SET NLS_TERRITORY = 'C.UTF-8';", " SESSION:SUCCESS:0",
         "Session altered: NLS_TERRITORY set from C to C.UTF-8.", ""},
        // Refused before anything changes.
        {"ALTER SESSION SET NLS_TERRITORY = nosuch_LOCALE;", " SESSION:ERROR:2022",
         "Cannot alter session.", "nosuch_LOCALE"},
        {"ALTER SESSION SET NLS_TERRITORY = '../C';", " SESSION:ERROR:2022",
         "Cannot alter session.", "../C"},
        {"ALTER SESSION SET NLS_LANGUAGE = C;", " SESSION:ERROR:2027", "Cannot alter session.",
         "NLS_LANGUAGE"},
        {"ALTER SESSION SET NLS_TERRITORY C;", " SESSION:ERROR:2031", "Cannot alter session.", ""},
        {"ALTER SESSION SET NLS_TERRITORY = C more;", " SESSION:ERROR:2020",
         "Cannot alter session.", ";"},
        {"ALTER SESSION NLS_TERRITORY = C;", " SESSION:ERROR:2020", "Cannot alter session.",
         "Missing SET directive!"},
    });
    // A successful NLS_TERRITORY change moves both the C library's locale and the C++ global
    // locale.
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C.UTF-8");
    EXPECT_EQ(std::locale().name(), "C.UTF-8");
    // Setting C back reports C.UTF-8 as the previous value, which confirms that the refused
    // entries in between kept it.
    ExpectOutcomes({{"ALTER SESSION SET NLS_TERRITORY = C;", " SESSION:SUCCESS:0",
                     "Session altered: NLS_TERRITORY set from C.UTF-8 to C.", ""}});
    // Installing the classic locale as the C++ global also sets the C locale to "C", since the
    // classic locale is named, so the next test's starting assertion holds.
    std::locale::global(std::locale::classic());
}

TEST_F(SqlAdminTest, AlterDatabaseRegistersAndRemovesBlobFiles) {
    // An alias may be registered only once: the second pics entry is refused, x2 is added and then
    // dropped, and dropping it again fails.
    ExpectOutcomes({
        {"ALTER DATABASE ADD BLOBFILE f1.dat AS pics;", " DATABASE:SUCCESS:0",
         "Database altered pics blobfile added.", ""},
        {"ALTER DATABASE ADD BLOBFILE f2.dat AS pics;", " DATABASE:ERROR:2020",
         "Cannot alter database.", "Following blobfile exist, cannot create: pics"},
        {"ALTER DATABASE ADD BLOBFILE 'f3 copy.dat' AS docs;", " DATABASE:SUCCESS:0",
         "Database altered docs blobfile added.", ""},
        {"ALTER DATABASE ADD BLOBFILE f4.dat AS x2;", " DATABASE:SUCCESS:0",
         "Database altered x2 blobfile added.", ""},
        {"ALTER DATABASE DROP BLOBFILE x2;", " DATABASE:SUCCESS:0",
         "Database altered x2 blobfile dropped.", ""},
        {"ALTER DATABASE DROP BLOBFILE x2;", " DATABASE:ERROR:2020", "Cannot alter database.",
         "Following blobfile not found: x2"},
        {"ALTER DATABASE ADD FILE f.dat AS x;", " DATABASE:ERROR:2020", "Cannot alter database.",
         "Need 'blobfile' keyword after add"},
        {"ALTER DATABASE ADD BLOBFILE f.dat x;", " DATABASE:ERROR:2020", "Cannot alter database.",
         "Need 'as' keyword after filename"},
        {"ALTER DATABASE DROP x;", " DATABASE:ERROR:2020", "Cannot alter database.",
         "Need 'blobfile' after add"},
        {"ALTER DATABASE RENAME x;", " DATABASE:ERROR:2018", "Cannot alter database.", "RENAME"},
    });
    // Only the aliases still registered remain: x2 is gone, and the quoted file name keeps its
    // space.
    EXPECT_EQ(Rows("SELECT fb_alias, fb_filename FROM \"SYSDB.fileblobs\" ORDER BY fb_alias"),
              (Lines{"docs|f3 copy.dat", "pics|f1.dat"}));
    // Each remaining blob file has an id of its own, even though both were added by the same kind
    // of statement.
    const Lines ids = Rows("SELECT fb_id FROM \"SYSDB.fileblobs\" ORDER BY fb_alias");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
}

TEST_F(SqlAdminTest, CreateAndDropDatabaseKeepTheServiceAndItsConfiguration) {
    // The file is looked for under the service's home, in the localhost.srv folder, named after
    // the database.
    const std::string file = service_.Home() + "localhost.srv/newdb.qdb";
    // The new service's initial user is the account that drops it below.
    ASSERT_EQ(qordb_admin_set_initial_user("ADMIN", "SECRET"), 0);
    // CREATE's expected statuses here carry no leading space, unlike the ALTER statuses above and
    // DROP's below.
    ExpectOutcomes({
        {"CREATE DATABASE newdb;", "DATABASE:SUCCESS:0", "Database newdb created.\n", ""},
        {"CREATE DATABASE;", "DATABASE:ERROR:2020", "Can not create database",
         "Missing database name!"},
        {"CREATE DATABASE other ON;", "DATABASE:ERROR:2020", "Can not create database",
         "Missing value after ON clausure!"},
        // Names that would leave their folder or overrun a login-block field.
        {"CREATE DATABASE '../up';", "DATABASE:ERROR:2019", "Can not create database", "../up"},
        {"CREATE DATABASE abcdefghijklmnopqrstuvwxyz012345;", "DATABASE:ERROR:2019",
         "Can not create database", "abcdefghijklmnopqrstuvwxyz012345"},
        {"CREATE DATABASE other ON '../srv';", "DATABASE:ERROR:2019", "Can not create database",
         "../srv"},
        // The clauses in their order only: ON after COLLATE is left over,
        // refused before anything is created.
        {"CREATE DATABASE second COLLATE HU ON localhost;", "DATABASE:ERROR:2027",
         "Can not create database", "column 35.: ON"},
    });
    // Only newdb reaches the disk; the COLLATE-then-ON statement was refused before any file was
    // made.
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(service_.Home() + "localhost.srv/second.qdb"));
    // Value-initialised, so every field starts zeroed before ReadConfig fills it.
    LoginBlock block{};
    // The configuration CREATE wrote names the server from the default target, the database as the
    // service, and open mode "s".
    ASSERT_TRUE(QoConn().ReadConfig("newdb", block));
    EXPECT_STREQ(block.server, "localhost");
    EXPECT_STREQ(block.service, "newdb");
    EXPECT_STREQ(block.openMode, "s");
    // The refused "other" left no configuration behind.
    EXPECT_FALSE(QoConn().ReadConfig("other", block));

    // The first DROP removes newdb, so the second finds no configuration and fails with 10039
    // naming it.
    ExpectOutcomes({
        {"DROP DATABASE newdb;", " DATABASE:SUCCESS:0", "Database newdb dropped.\n", ""},
        // No configuration: nothing is asked of the library.
        {"DROP DATABASE newdb;", " DATABASE:ERROR:10039", "Can not drop database", "newdb"},
        {"DROP DATABASE;", " DATABASE:ERROR:2020", "Can not drop database",
         "Missing database name!"},
        {"DROP DATABASE '../up';", " DATABASE:ERROR:2019", "Can not drop database", "../up"},
    });
    // DROP removed both the database file and its configuration.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(QoConn().ReadConfig("newdb", block));
    // "second" never got a configuration, because its CREATE failed before writing anything.
    EXPECT_FALSE(QoConn().ReadConfig("second", block));
}

}  // namespace
}  // namespace qortest
