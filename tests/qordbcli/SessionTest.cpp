// Handles, login answers, opening and describing databases, server
// parameters, time and fault injection, through the exports.
#include <cstring>

#include "EngineFixture.h"

namespace qordbtest {
namespace {

TEST_F(Engine, LoginAnswers) {
    // The users are added before any login, and their names are given in mixed case. The table
    // then expects "CLERK" to log in, while a lower-case "admin" is refused.
    ASSERT_EQ(qordb_admin_add_user(kServer, kService, "clerk", "pw", 1, 0, nullptr), 0);
    ASSERT_EQ(qordb_admin_add_user(kServer, kService, "LOCKED", "PW", 0, 0, nullptr), 0);
    ASSERT_EQ(qordb_admin_add_user(kServer, kService, "AUDITORS", "", 1, 1, nullptr), 0);
    // A second service, OTHER, on "localhost" with user A and password B. The last case reaches it
    // as "LOCALHOST"/"other", so both the server and the service match without case.
    ASSERT_EQ(qordb_admin_create_service("localhost", "OTHER", "A", "B"), 0);
    struct Case {
        const char* user;
        const char* password;
        const char* server;
        const char* service;
        int32_t expected;
    } cases[] = {
        {"ADMIN", "SECRET", kServer, kService, 0},
        {"CLERK", "PW", kServer, "shop", 0},  // services compare without case
        {"NOBODY", "SECRET", kServer, kService, 10014},
        {"admin", "SECRET", kServer, kService, 10014},  // the client upper-cases, not the engine
        {"AUDITORS", "", kServer, kService, 10014},     // roles cannot log in
        {"LOCKED", "PW", kServer, kService, 10067},
        {"ADMIN", "WRONG", kServer, kService, 10068},
        {"ADMIN", "SECRE", kServer, kService, 10068},
        {"ADMIN", "SECRET", kServer, "NOSUCH", 10039},
        {"ADMIN", "SECRET", kServer, "", 10039},
        {"ADMIN", "SECRET", kServer, "../srv.srv/shop", 10039},
        {"ADMIN", "SECRET", "elsewhere", kService, -20061},
        {"ADMIN", "SECRET", "..", kService, -20061},
        {"A", "B", "LOCALHOST", "other", 0},
    };
    for (const Case& c : cases) {
        // Each failure names its row as user/password@server/service, so a wrong answer points to
        // one case.
        SCOPED_TRACE(std::string(c.user) + "/" + c.password + "@" + c.server + "/" + c.service);
        EXPECT_EQ(service_.TryLogin(c.user, c.password, c.server, c.service), c.expected);
    }
}

// Rewriting the format key makes the service file unreadable to both the client login and the
// admin API. Each refusal writes one line naming the file and both formats, so the captured text
// is that line twice.
TEST_F(Engine, AServiceFileOfAnotherFormatIsRefused) {
    ASSERT_EQ(qordb_admin_run_sql(kServer, kService,
                                  "UPDATE _si_meta SET value = '1' WHERE key = 'format'"),
              0);
    // Capture starts before both calls, so their messages are compared as one concatenated string.
    testing::internal::CaptureStderr();
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET"), 10070);
    EXPECT_EQ(qordb_admin_add_user(kServer, kService, "CLERK", "PW", 1, 0, nullptr), 10070);
    const std::string said = "qordbcli: " + service_.File() + ": has the storage format 1, not 4\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), said + said);
}

// Every service lists the administration privilege: a new one from the
// start, one made before the privilege (here: its row removed behind the
// engine's back) from its next login on, with an id above the others.
TEST_F(Engine, TheAdministrationPrivilegeIsListed) {
    // Ordered by spid, so the expected lines compare in a fixed order.
    const std::string listed = "SELECT spid, spname FROM \"SYSDB.sysprivilegdict\" ORDER BY spid";
    EXPECT_EQ(service_.Rows(listed), (qortest::Lines{"1|" QORDB_ADMIN_PRIVILEGE}));
    Damage("DELETE FROM t19_5");
    // A row with spid 7 is put in. When the privilege is listed again it must take 8, one above
    // the highest id.
    service_.Put(service_.DbId("SYSDB"), "sysprivilegdict",
                 {{"spid", "7"}, {"spname", "CREATE SESSION"}});
    // The refused login comes first, so the next listing shows the refusal added no row.
    EXPECT_EQ(service_.TryLogin("ADMIN", "WRONG"), 10068);  // a refused login writes nothing
    EXPECT_EQ(service_.Rows(listed), (qortest::Lines{"7|CREATE SESSION"}));
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET"), 0);
    EXPECT_EQ(service_.Rows(listed),
              (qortest::Lines{"7|CREATE SESSION", "8|" QORDB_ADMIN_PRIVILEGE}));
}

// The login block is validated field by field. A wrong version, a service field without a
// terminator, and null pointers each get their own code.
TEST_F(Engine, LoginBlockIsChecked) {
    int32_t conn = 0;
    ASSERT_EQ(qordbcli_CreateDbHandler_4(&conn), 0);
    service_.Keep(conn);
    LoginBlock b = service_.Block("ADMIN", "SECRET");
    b.version = 3;
    EXPECT_EQ(qordbcli_InitUserEx_8(conn, &b), 10043);
    b = service_.Block("ADMIN", "SECRET");
    // The whole fixed-size field is filled, so no NUL lies inside it. The expected answer is the
    // unknown-service code.
    std::memset(b.service, 'X', sizeof b.service);  // no terminator inside the field
    EXPECT_EQ(qordbcli_InitUserEx_8(conn, &b), 10039);
    EXPECT_EQ(qordbcli_InitUserEx_8(conn, nullptr), 10050);
    EXPECT_EQ(qordbcli_CreateDbHandler_4(nullptr), 10050);
}

// A handle is fresh until Connect succeeds. Operations on a fresh handle, an unknown number and a
// freed handle all answer 10015. An attached handle that has not logged in answers 10014 on open.
TEST_F(Engine, HandleStates) {
    int32_t fresh = 0, attached = 0;
    ASSERT_EQ(qordbcli_CreateDbHandler_4(&fresh), 0);
    ASSERT_EQ(qordbcli_CreateDbHandler_4(&attached), 0);
    service_.Keep(fresh);
    service_.Keep(attached);
    EXPECT_NE(fresh, attached);
    // A failed Connect leaves the handle usable: the next Connect to kServer succeeds.
    EXPECT_EQ(qordbcli_Connect_8(attached, "nowhere"), -20061);
    EXPECT_EQ(qordbcli_Connect_8(attached, kServer), 0);
    int32_t seconds = 0;
    EXPECT_EQ(qordbcli_GetServerTime_8(fresh, &seconds), 10015);
    EXPECT_EQ(qordbcli_GetServerTime_8(attached, &seconds), 0);
    EXPECT_EQ(qordbcli_OpenDbExA_16(fresh, 19, "SYSDB", 0), 10015);
    EXPECT_EQ(qordbcli_OpenDbExA_16(attached, 19, "SYSDB", 0), 10014);
    EXPECT_EQ(qordbcli_OpenDbExA_16(10014, 19, "SYSDB", 0), 10015);
    int32_t gone = 0;
    ASSERT_EQ(qordbcli_CreateDbHandler_4(&gone), 0);
    EXPECT_EQ(qordbcli_FreeDbHandler_4(gone), 0);
    // Freeing twice is detected: the second free answers as an unknown handle.
    EXPECT_EQ(qordbcli_FreeDbHandler_4(gone), 10015);
}

TEST_F(Engine, OpenAndDescribe) {
    qordb::ImageBuilder image;
    image.Table("items").Field("id", 'l', 0, 'u').Field("name", 'c', 20);
    int32_t dbId = service_.AddDatabase("STORE", image);
    // The first database added gets 20, the id after SYSDB's 19.
    EXPECT_EQ(dbId, 20);
    int32_t conn = service_.Login();
    // The outputs start as non-empty values (desc points to itself, len is 99), so the test can
    // see that a refused call resets both.
    void* desc = &desc;
    int32_t len = 99;
    // The description is refused until the database is opened on this connection.
    EXPECT_EQ(qordbcli_GetDbDescription_16(conn, dbId, &desc, &len), 10004);
    EXPECT_EQ(desc, nullptr);
    EXPECT_EQ(len, 0);
    // The rows run in order and depend on earlier ones. After "store" opens id 20, a second open
    // of 20 gives 10020. Id 21 does not exist. After SYSDB opens, reopening 19 under another name
    // also gives 10020.
    struct Case {
        int32_t dbId;
        const char* name;
        int32_t expected;
    } cases[] = {
        {dbId, "store", 0},   {dbId, "STORE", 10020}, {19, "SYSDB", 0},
        {21, "STORE", 10017}, {19, "STORE", 10020},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qordbcli_OpenDbExA_16(conn, c.dbId, c.name, 0), c.expected) << c.name;
    }
    int32_t other = service_.Login();
    // On a connection without it open, a name that does not match the id gives 10003.
    EXPECT_EQ(qordbcli_OpenDbExA_16(other, dbId, "SYSDB", 0), 10003);
    ASSERT_EQ(qordbcli_GetDbDescription_16(conn, dbId, &desc, &len), 0);
    // The description's bytes equal exactly what ImageBuilder produced for the database.
    EXPECT_EQ(std::string(static_cast<char*>(desc), len), image.Build());
    EXPECT_EQ(qordbcli_FreePtr_4(desc), 0);
    // A pointer already freed answers 10050, the code earlier given for null arguments.
    EXPECT_EQ(qordbcli_FreePtr_4(desc), 10050);
}

TEST_F(Engine, ServerParametersAndTime) {
    int32_t conn = service_.Login();
    // Wraps GetServerParam. It copies the text (empty when null), frees it, and returns the call's
    // code.
    auto get = [&](const char* name, std::string& value) {
        char* text = nullptr;
        int32_t rc = qordbcli_GetServerParam_12(conn, name, &text);
        value = text ? text : "";
        qordbcli_FreePtr_4(text);
        return rc;
    };
    std::string value;
    EXPECT_EQ(get("volumeid", value), 0);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(get("NoSuch", value), 10059);
    // net_lock takes true/false in any case, or 1, stored as "1"/"0". debuglog takes only digits.
    // A refused value leaves the previous stored value. volumeid cannot be set. An unknown name
    // has nothing to read back.
    struct Case {
        const char* name;
        const char* value;
        int32_t expected;
        const char* stored;
    } cases[] = {
        {"net_lock", "True", 0, "1"},  {"net_lock", "FALSE", 0, "0"},
        {"net_lock", "1", 0, "1"},     {"net_lock", "maybe", 10069, "1"},
        {"debuglog", "12", 0, "12"},   {"debuglog", "1x", 10069, "12"},
        {"volumeid", "7", 10069, "1"}, {"other", "1", 10069, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        EXPECT_EQ(qordbcli_SetServerParam_12(conn, c.name, c.value), c.expected);
        // A null stored value marks a parameter that cannot be read back, so no read is attempted.
        if (c.stored) {
            EXPECT_EQ(get(c.name, value), 0);
            EXPECT_EQ(value, c.stored);
        }
    }
    char* raw = nullptr;
    // Read outside any connection, the stored form of the last accepted net_lock value is "1".
    ASSERT_EQ(qordb_admin_param_raw(kServer, kService, "net_lock", &raw), 0);
    EXPECT_STREQ(raw, "1");
    qordbcli_FreePtr_4(raw);

    int32_t seconds = 0;
    ASSERT_EQ(qordb_admin_set_clock(1, 1700000000), 0);
    EXPECT_EQ(qordbcli_GetServerTime_8(conn, &seconds), 0);
    EXPECT_EQ(seconds, 1700000000);
    // 1<<32 is 4294967296, above the int32 maximum of 2147483647, so the time is refused rather
    // than truncated.
    ASSERT_EQ(qordb_admin_set_clock(1, int64_t{1} << 32), 0);  // past 2038: not a 32-bit time
    EXPECT_EQ(qordbcli_GetServerTime_8(conn, &seconds), 10057);
}

TEST_F(Engine, InjectedFaultsAnswerOnceAndClearOutputs) {
    int32_t conn = service_.Login();
    ASSERT_EQ(qordbcli_OpenDbExA_16(conn, 19, "SYSDB", 0), 0);
    // The arguments are export name, code and count. An injected code of 0 is refused.
    EXPECT_EQ(qordb_admin_inject("_GetDbDescription@16", 0, 1), 10050);
    ASSERT_EQ(qordb_admin_inject("_GetDbDescription@16", 10011, 1), 0);
    // The outputs start non-empty, so the test can see that the injected failure clears them.
    void* image = &image;
    int32_t len = 5;
    EXPECT_EQ(qordbcli_GetDbDescription_16(conn, 19, &image, &len), 10011);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(len, 0);
    // The count was 1, so the next call runs normally again.
    ASSERT_EQ(qordbcli_GetDbDescription_16(conn, 19, &image, &len), 0);
    qordbcli_FreePtr_4(image);
    // A count of 2 refuses exactly two logins; the third succeeds.
    ASSERT_EQ(qordb_admin_inject("_InitUserEx@8", 10067, 2), 0);
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET"), 10067);
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET"), 10067);
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET"), 0);
}

// Accept-any skips the user and password check but not the service lookup. Turning it off restores
// the refusal of unknown users.
TEST_F(Engine, AcceptAnyLoginSkipsTheUserCheck) {
    ASSERT_EQ(qordb_admin_accept_any_login(1), 0);
    EXPECT_EQ(service_.TryLogin("NOBODY", "X"), 0);
    EXPECT_EQ(service_.TryLogin("ADMIN", "X", kServer, "NOSUCH"), 10039);
    ASSERT_EQ(qordb_admin_accept_any_login(0), 0);
    EXPECT_EQ(service_.TryLogin("NOBODY", "X"), 10014);
}

TEST_F(Engine, SetCodeIsKept) {
    int32_t conn = service_.Login();
    // With length 3, only "ABC" of "ABCDEF" is kept on the connection.
    ASSERT_EQ(qordbcli_SetCode_12(conn, 3, "ABCDEF"), 0);
    char* code = nullptr;
    ASSERT_EQ(qordb_admin_connection_code(conn, &code), 0);
    EXPECT_STREQ(code, "ABC");
    qordbcli_FreePtr_4(code);
}

}  // namespace
}  // namespace qordbtest
