// CREATE, ALTER and DROP USER and ROLE, GRANT and REVOKE against a real
// service: status, message, the rows of SYSDB's account tables, and logins
// of the accounts made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GenModules/QorUtils/ByteRotator.h"
#include "SqlSession.h"
#include "qordbcli/qordbcli_abi.h"

namespace qortest {
namespace {

// What a statement must leave: status, the message (on failure its start
// before CR LF), a fragment of the error text and a text it must not show.
struct Expected {
    // Run as a text of one statement, so it must parse into exactly one.
    const char* sql;
    // Compared exactly, including any leading space.
    const char* status;
    // On success the whole message; on failure only its start, which must be followed at once by
    // CR LF, so an empty value means the message begins with CR LF.
    const char* message;
    // Looked for on success and failure alike; an empty value is found at offset 0 and so checks
    // nothing.
    const char* fragment;
    // Skipped when empty; otherwise it must appear nowhere in the message, e.g. the part of a
    // password that must not be echoed.
    const char* absent;
};

// Adds a case checker stricter than ExpectOutcomes, a decoder of the account table and a login
// through the service.
class SqlUserTest : public SqlSessionTest {
  protected:
    void Check(const std::vector<Expected>& cases) {
        for (const Expected& c : cases) {
            const SqlOutcome outcome = RunOne(c.sql);
            EXPECT_EQ(outcome.status, c.status) << c.sql << ": " << Utf8(outcome.message);
            // Unlike ExpectOutcomes, the fragment and absent checks below run for successes as
            // well as errors.
            if (outcome.status.find(":ERROR:") == std::string::npos) {
                EXPECT_EQ(outcome.message, c.message) << c.sql;
            } else {
                EXPECT_EQ(outcome.message.rfind(std::string(c.message) + "\r\n", 0), 0u)
                    << c.sql << ": " << Utf8(outcome.message);
            }
            EXPECT_NE(outcome.message.find(c.fragment), std::string::npos)
                << c.sql << ": " << Utf8(outcome.message);
            if (*c.absent) {
                EXPECT_EQ(outcome.message.find(c.absent), std::string::npos)
                    << c.sql << ": " << Utf8(outcome.message);
            }
        }
    }
    // The accounts as "userid|type|name|psw|enabled", names and passwords
    // unscrambled.
    Lines Accounts() const {
        Lines rows;
        for (const std::string& row :
             Rows("SELECT userid, type, hex(name), hex(psw), enabled FROM \"SYSDB.dbuser\" "
                  "ORDER BY userid")) {
            std::vector<std::string> parts;
            size_t from = 0;
            // Each field before a '|' is pushed in the loop; the last has no bar after it and is
            // pushed after the loop, so five columns give five fields.
            for (size_t bar; (bar = row.find('|', from)) != std::string::npos; from = bar + 1)
                parts.push_back(row.substr(from, bar - from));
            parts.push_back(row.substr(from));
            // Fields 2 and 3 come from hex(name) and hex(psw): each pair of hex digits becomes one
            // byte, then ByteRotator decodes the bytes in place; an empty psw, as a role's, stays
            // empty.
            for (int i : {2, 3}) {
                std::string clear;
                // k + 1 < size stops before a lone last digit, so an odd-length field's final
                // digit is dropped.
                for (size_t k = 0; k + 1 < parts[i].size(); k += 2)
                    clear += static_cast<char>(std::stoi(parts[i].substr(k, 2), nullptr, 16));
                ByteRotator().Decode(static_cast<int32_t>(clear.size()), clear.data());
                parts[i] = clear;
            }
            rows.push_back(parts[0] + "|" + parts[1] + "|" + parts[2] + "|" + parts[3] + "|" +
                           parts[4]);
        }
        return rows;
    }
    // The result as a code, 0 when the login succeeds, as the steps of the login test expect.
    int32_t Login(const std::string& user, const std::string& password) {
        return service_.TryLogin(user, password);
    }
};

// Statuses differ in form: CREATE USER yields "USER:…" while CREATE ROLE, ALTER and DROP yield a
// leading space, and the exact string is compared.
TEST_F(SqlUserTest, AccountStatementsReportTheirStatusAndWriteTheUserTable) {
    // Forty characters exceed both the name and the password limit, giving 2021 for CREATE USER
    // and for ALTER USER … IDENTIFIED BY.
    const std::string longName(40, 'n');
    Check({
        {"CREATE USER joe IDENTIFIED BY Secret1 ACCOUNT LOCK;", "USER:SUCCESS:0",
         "User JOE created succesfuly!", "", ""},
        {"create user ann;", "USER:SUCCESS:0", "User ANN created succesfuly!", "", ""},
        {"CREATE ROLE clerk;", " ROLE:SUCCESS:0", "Role CLERK created succesfuly!", "", ""},
        {"CREATE USER;", "USER:ERROR:2020", "Cannot create user: ", "Missing User or Role name!",
         ""},
        {"CREATE USER bob IDENTIFIED pw;", "USER:ERROR:2032", "Cannot create user: bob", "", "pw"},
        {"CREATE USER bob IDENTIFIED BY;", "USER:ERROR:2020", "Cannot create user: bob", "", ""},
        {"CREATE USER bob ACCOUNT OPEN;", "USER:ERROR:2020", "Cannot create user: bob",
         "Missing LOCK or UNLOCK keyword after the ACCOUNT!", ""},
        {"CREATE USER Joe;", "USER:ERROR:10005", "Cannot create user: Joe", "", ""},
        // Nothing is written for a statement with words left over, and the
        // rest of a password is not shown.
        {"CREATE ROLE clerk2 IDENTIFIED BY pw;", " ROLE:ERROR:2027", "Cannot create role: clerk2",
         "IDENTIFIED", ""},
        {"CREATE USER bob IDENTIFIED BY two words;", "USER:ERROR:2027", "Cannot create user: bob",
         "", "words"},
        {("CREATE USER " + longName + ";").c_str(), "USER:ERROR:2021",
         ("Cannot create user: " + longName).c_str(), "Username to long: ", ""},
        {"ALTER USER nobody IDENTIFIED BY pw;", " USER:ERROR:10002", "Cannot alter user: nobody",
         "Missing user: nobody", ""},
        {"ALTER USER;", " USER:ERROR:2020", "Cannot alter user: ", "Missing User name!", ""},
        {("ALTER USER ann IDENTIFIED BY " + longName + ";").c_str(), " USER:ERROR:2021",
         "Cannot alter user: ann", "Password to long!", "nnn"},
        {"ALTER USER ann IDENTIFIED BY NewPw;", " USER:SUCCESS:0", "User ann altered!", "", ""},
        {"DROP USER ghost;", " USER:SUCCESS:0", "User GHOST not found.", "", ""},
        // DROP ROLE never removes a user, nor DROP USER a role.
        {"DROP ROLE ann;", " ROLE:SUCCESS:0", "Role ANN not found.", "", ""},
        {"DROP USER clerk;", " USER:SUCCESS:0", "User CLERK not found.", "", ""},
        {"DROP USER;", " USER:ERROR:2020", "Cannot drop user: ", "", ""},
    });
    // Only the four successful creates left rows: JOE's mixed-case password is stored upper-cased
    // and ACCOUNT LOCK stores enabled 0, ANN's password is the altered one, and the role CLERK is
    // type 1 with no password.
    EXPECT_EQ(Accounts(), (Lines{"1|0|ADMIN|SECRET|1", "2|0|JOE|SECRET1|0", "3|0|ANN|NEWPW|1",
                                 "4|1|CLERK||1"}));
    // Names match whatever their case, so "Clerk" and "joe" drop CLERK and JOE; the remaining ids
    // keep their values, leaving ANN at 3.
    Check({{"DROP ROLE Clerk;", " ROLE:SUCCESS:0", "Role CLERK dropped!", "", ""},
           {"drop user joe;", " USER:SUCCESS:0", "User JOE dropped!", "", ""}});
    EXPECT_EQ(Accounts(), (Lines{"1|0|ADMIN|SECRET|1", "3|0|ANN|NEWPW|1"}));
}

TEST_F(SqlUserTest, CreatedAccountsLogInAsTheirStateAllows) {
    // JOE's password is stored as SECRET1, ANN has none and CLERK is a role.
    ASSERT_EQ(Run("CREATE USER joe IDENTIFIED BY secret1;"
                  "CREATE USER ann;"
                  "CREATE ROLE clerk;")
                  .size(),
              3u);
    const struct {
        const char* sql;  // run first, when not empty
        const char* user;
        const char* password;
        // What Login must return: 0 for a login, otherwise the refusal code of that step.
        int32_t result;
    } steps[] = {
        {"", "JOE", "SECRET1", 0},
        {"", "JOE", "secret1", 10068},  // the connection upper-cases; the export takes it as given
        {"", "ANN", "", 0},
        {"", "CLERK", "", 10014},  // a role never logs in
        {"ALTER USER joe IDENTIFIED BY other;", "JOE", "SECRET1", 10068},
        {"", "JOE", "OTHER", 0},
        {"ALTER USER joe ACCOUNT LOCK;", "JOE", "OTHER", 10067},
        // A new password leaves a locked account locked.
        {"ALTER USER joe IDENTIFIED BY third;", "JOE", "THIRD", 10067},
        {"ALTER USER joe ACCOUNT UNLOCK;", "JOE", "THIRD", 0},
        {"DROP USER joe;", "JOE", "THIRD", 10014},
    };
    // Steps run in order and share the account state, so each statement affects every later login;
    // after the LOCK even the right password is refused with 10067 until the UNLOCK.
    for (const auto& s : steps) {
        if (*s.sql) {
            EXPECT_EQ(RunOne(s.sql).status, " USER:SUCCESS:0") << s.sql;
        }
        EXPECT_EQ(Login(s.user, s.password), s.result) << s.sql << " " << s.user;
    }
    // The client's own login path, which upper-cases what it is given.
    RunOne("CREATE USER kate IDENTIFIED BY Mixed9;");
    // A connection of its own, closed here so the fixture's connection is untouched; the lowercase
    // password succeeds here, though a lowercase password given to Login fails with 10068.
    QoConn kate;
    EXPECT_TRUE(kate.Connect("SQLEXEC", "kate", "mixed9"));
    kate.Disconnect();
}

TEST_F(SqlUserTest, GrantAndRevokeWriteRolesAndPrivileges) {
    // These dictionary rows give the names for spid 7 and 8, which GRANT resolves by name, in any
    // case, as "Create Session" shows.
    const int32_t sysdb = service_.DbId("SYSDB");
    service_.Put(sysdb, "sysprivilegdict", {{"spid", "7"}, {"spname", "CREATE SESSION"}});
    service_.Put(sysdb, "sysprivilegdict", {{"spid", "8"}, {"spname", "SELECT ANY TABLE"}});
    // Made in this order, so CLERK, JOE and ANN get the ids 2, 3 and 4 the checks below rely on.
    ASSERT_EQ(Run("CREATE ROLE clerk; CREATE USER joe; CREATE USER ann;").size(), 3u);
    // Cases share state: the first GRANT makes the later duplicate grants fail, and the REVOKE of
    // CLERK from ANN succeeds once and then fails.
    Check({
        {"GRANT clerk, create session ON shop.item TO joe WITH GRANT OPTION;", "GRANT:SUCCESS:0",
         "Role(s) granted.", "", ""},
        {"GRANT Create Session ON shop TO joe;", "GRANT:SUCCESS:0", "Role(s) granted.", "", ""},
        {"GRANT SELECT ANY TABLE ON shop_item_nextid TO ann;", "GRANT:SUCCESS:0",
         "Role(s) granted.", "", ""},
        {"GRANT clerk TO joe;", "GRANT:ERROR:2020", "", "User alredy have role: clerk", ""},
        {"GRANT create session ON SHOP.ITEM TO joe;", "GRANT:ERROR:2020", "",
         "User alredy have privileg: CREATE SESSION", ""},
        {"GRANT nosuchthing TO joe;", "GRANT:ERROR:2020", "",
         "Following system-privilege or role not found: nosuchthing", ""},
        {"GRANT clerk TO joe ON x;", "GRANT:ERROR:2020", "", "Missing ';' from end of command!",
         ""},
        {"GRANT clerk TO joe WITH OPTION;", "GRANT:ERROR:2020", "", "Missing 'GRANT' after 'WITH'!",
         ""},
        {"GRANT clerk joe;", "GRANT:ERROR:2020", "", "TO keyword is missing!", ""},
        {"GRANT clerk TO;", "GRANT:ERROR:2020", "", "Username not found!", ""},
        {"GRANT clerk TO nobody;", "GRANT:ERROR:2021", "", "Missing username: nobody", ""},
        {"GRANT ON shop TO joe;", "GRANT:ERROR:2020", "", "Privileg not found!", ""},
        {"GRANT create session ON TO joe;", "GRANT:ERROR:2020", "",
         "Object name not found after ON clausure.", ""},
        {"GRANT create session ON nothing TO joe;", "GRANT:ERROR:2020", "", "Unknown object.", ""},
        // The empty entry fails; the role granted before it stays granted.
        {"GRANT clerk,,x TO ann;", "GRANT:ERROR:2020", "",
         "Following system-privilege or role not found: \n", ""},
        {"REVOKE nosuchthing FROM joe;", "REVOKE:ERROR:2021", "",
         "Following system-privilege or role not found: nosuchthing", "Error in the row"},
        {"REVOKE clerk TO joe;", "REVOKE:ERROR:2020", "", "FROM keyword is missing!", ""},
        {"REVOKE create session ON SHOP FROM joe WITH GRANT OPTION;", "REVOKE:SUCCESS:0",
         "Role(s) revoked.", "", ""},
        {"REVOKE create session ON shop FROM joe;", "REVOKE:ERROR:10002", "",
         "User have not privileg: CREATE SESSION. Can't revoke.", ""},
        {"REVOKE clerk FROM ann;", "REVOKE:SUCCESS:0", "Role(s) revoked.", "", ""},
        {"REVOKE clerk FROM ann;", "REVOKE:ERROR:10002", "",
         "User have not role: clerk. Can't revoke.", ""},
    });
    // CLERK is 2, JOE 3, ANN 4.
    EXPECT_EQ(Rows("SELECT userid, roleid, grantoption FROM \"SYSDB.userlink\" ORDER BY userid"),
              (Lines{"3|2|1"}));
    // JOE keeps only the SHOP.ITEM privilege with its grant option once the one on SHOP is
    // revoked; object names are stored upper-cased, as ANN's SHOP_ITEM_NEXTID row shows.
    EXPECT_EQ(Rows("SELECT dbuserid, spid, sp_object, grantoption FROM \"SYSDB.sysprivilegs\" "
                   "ORDER BY dbuserid, sp_object"),
              (Lines{"3|7|SHOP.ITEM|1", "4|8|SHOP_ITEM_NEXTID|0"}));
}

}  // namespace
}  // namespace qortest
