/*
 * Exercises QoConn logins against a running service: the outcome and message box of each refused
 * login, the client's own user-table check when the library accepts any login, failures raised
 * only after the handle is released, the optional connection code, copies that open a handle of
 * their own, and the interactive dialog driven by a scripted prompter. Single exports are made to
 * fail once through the admin interface, and InjectedReleaseUsed tells afterwards whether a handle
 * was freed while such a failure was armed.
 */
#include "GenModules/QorCliStl/QoConn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ConnectionFixture.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/TRecLogin.h"
#include "ScriptedLoginPrompter.h"
#include "TestSupport.h"
#include "qordbcli/qordbcli_abi.h"
#include "qordbcli/qordbcli_admin.h"

namespace {

using qortest::kService;
using qortest::Utf8;

// Message texts expected for the refused logins; the test compares them with the captured box
// texts, which BoxTexts converts to UTF-8 first.
const char* const kWrongPassword = "Nem megfelelő jelszó!";
const char* const kUnknownUser = "Ismeretlen felhasználónév!";
const char* const kDisabled = "A felhasználó tiltott!";

// True when the client released a handle since the injection was set: the
// next _FreeDbHandler@4 call was injected to fail and has been used up.
bool InjectedReleaseUsed() {
    // Frees a fresh probe handle: success means the armed _FreeDbHandler@4 failure was already
    // consumed by the client. A failure means the probe itself consumed it, so the probe is freed
    // a second time and is not left open.
    int32_t probe = kNoConnection;
    EXPECT_EQ(qordbcli_CreateDbHandler_4(&probe), 0);
    bool used = qordbcli_FreeDbHandler_4(probe) == 0;
    if (!used)
        qordbcli_FreeDbHandler_4(probe);
    return used;
}

// Adds CLERK, whose id later cases compare with GetUserId, and a BLOCKED account created with
// false, which the cases expect to be refused as disabled.
class QoConnTest : public qortest::ConnectionTest {
  protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        clerkId_ = service_.AddUser("clerk", "pw");
        service_.AddUser("BLOCKED", "PW", false);
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& b : boxes_.boxes)
            texts.push_back(Utf8(b.text));
        return texts;
    }
    int32_t clerkId_ = -1;
};

TEST_F(QoConnTest, LoginOutcomesOfTheService) {
    struct Case {
        const char* user;
        const char* password;
        bool connected;
        const char* box;  // null: none
    };
    // Logins are not interactive here, yet each refusal still leaves exactly one box, whose text
    // the table names.
    const Case cases[] = {
        {"clerk", "pw", true, nullptr},  // upper-cased by the connection
        {"NOBODY", "PW", false, kUnknownUser},
        {"BLOCKED", "PW", false, kDisabled},
        {"CLERK", "WRONG", false, kWrongPassword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        // Cleared for each case so the check below sees only the box of the current login.
        boxes_.boxes.clear();
        QoConn conn;
        EXPECT_EQ(conn.Connect("shop", c.user, c.password), c.connected);
        EXPECT_EQ(conn.IsConnected(), c.connected);
        if (c.connected) {
            EXPECT_EQ(conn.GetUserId(), clerkId_);
            EXPECT_NE(conn.GetHandle(), QoConn::kNoHandle);
            // The service was given as "shop"; the connection reports it upper-cased.
            EXPECT_EQ(conn.GetService(), "SHOP");
            EXPECT_EQ(conn.GetServer(), "localhost");
            EXPECT_EQ(conn.GetConfiguredService(), "SHOP");
            EXPECT_TRUE(conn.GetDbDescMap().HasDbDesc("SYSDB"));
            EXPECT_EQ(BoxTexts(), std::vector<std::string>());
        } else {
            EXPECT_EQ(conn.GetUserId(), -1);
            EXPECT_EQ(conn.GetHandle(), QoConn::kNoHandle);
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
        }
    }
}

TEST_F(QoConnTest, TheClientChecksTheUserTableItself) {
    // The library accepts any login: the connection's own check decides, and
    // shows nothing when not interactive.
    ASSERT_EQ(qordb_admin_accept_any_login(1), 0);
    // With the library accepting everything, these refusals can come only from QoConn's own check.
    // Connect's default is non-interactive, so no box appears.
    const char* refused[][2] = {{"NOBODY", "PW"}, {"BLOCKED", "PW"}, {"CLERK", "WRONG"}};
    for (const auto& r : refused) {
        QoConn conn;
        EXPECT_FALSE(conn.Connect(kService, r[0], r[1])) << r[0];
        EXPECT_EQ(conn.GetUserId(), -1);
        EXPECT_EQ(conn.GetHandle(), QoConn::kNoHandle);
    }
    EXPECT_TRUE(boxes_.boxes.empty());

    // With messages: the disabled text wins over the wrong password. The
    // check reads the user table on the connection's session, where only an
    // administrator sees accounts other than its own.
    QoConn conn;
    ASSERT_TRUE(conn.Connect(kService, "ADMIN", "SECRET"));
    // Called on the ADMIN session with messages on, so the BLOCKED account is visible to the
    // check.
    EXPECT_FALSE(conn.Login("BLOCKED", "WRONG", true));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kDisabled});
}

TEST_F(QoConnTest, UserNamesComeBackInClearText) {
    QoConn conn;
    ASSERT_TRUE(conn.Connect(kService, "ADMIN", "SECRET"));
    EXPECT_EQ(conn.GetUserId(), 1);
    EXPECT_EQ(conn.GetUserName(clerkId_), "CLERK");
    EXPECT_EQ(conn.GetUserName(9999), "");
}

// Each case makes Connect fail at a later step. A one-shot _FreeDbHandler@4 failure is armed so
// InjectedReleaseUsed can tell whether a handle was released on the way out.
TEST_F(QoConnTest, FailuresRaiseAfterTheHandleIsReleased) {
    struct Case {
        const char* service;
        const char* user;
        const char* inject;  // export whose next call fails, or null
        int32_t injected;
        int32_t code;
        StrVector args;
    };
    // A 32-character user name is refused with 10049 before any handle is made.
    const std::string longName(32, 'U');
    const Case cases[] = {
        {"nowhere", "CLERK", nullptr, 0, 10039, StrVector("NOWHERE")},
        {kService, longName.c_str(), nullptr, 0, 10049, StrVector("SHOP")},
        {kService, "CLERK", "_InitUserEx@8", -20061, -20061, StrVector("SHOP") << "InitUserEx"},
        {kService, "CLERK", "_SetCode@12", 10057, 10057, StrVector("SHOP") << "SetCode"},
        // SYSDB refused quietly: the connection reports it closed; a failure
        // of the service is raised as it is.
        {kService, "CLERK", "_OpenDbExA@16", 10017, 10004,
         StrVector("SHOP") << "OpenTablespace: SYSDB"},
        {kService, "CLERK", "_OpenDbExA@16", 10057, 10057, StrVector("SYSDB")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code));
        if (c.inject) {
            ASSERT_EQ(qordb_admin_inject(c.inject, c.injected, 1), 0);
        }
        ASSERT_EQ(qordb_admin_inject("_FreeDbHandler@4", 10015, 1), 0);
        QoConn conn;
        try {
            // Non-interactive, with "CODE" as the connection code, so the _SetCode@12 case is
            // reached.
            conn.Connect(c.service, c.user, "PW", false, "CODE");
            ADD_FAILURE() << "no exception";
        } catch (const DbDescError& e) {
            EXPECT_EQ(e.GetErrCode(), c.code);
            EXPECT_EQ(e.GetArgs(), c.args);
        }
        EXPECT_FALSE(conn.IsConnected());
        EXPECT_EQ(conn.GetHandle(), QoConn::kNoHandle);
        // A handle was created from the third case on; each was released.
        EXPECT_EQ(InjectedReleaseUsed(), c.code != 10039 && c.code != 10049);
        // Clears any injection still armed, so the next case starts without one.
        qordb_admin_reset();
    }
}

// Connects once without a code and once with one, and reads back what the service received on that
// handle.
TEST_F(QoConnTest, TheCodeIsSentOnlyWhenGiven) {
    for (const std::string code : {"", "APP-7"}) {
        QoConn conn;
        ASSERT_TRUE(conn.Connect(kService, "CLERK", "PW", false, code));
        char* sent = nullptr;
        ASSERT_EQ(qordb_admin_connection_code(conn.GetHandle(), &sent), 0);
        // A null result is treated as empty, so the first pass expects no code to have been sent.
        EXPECT_EQ(std::string(sent ? sent : ""), code);
        qordbcli_FreePtr_4(sent);
    }
}

// The copy and the assigned object each get a handle distinct from the source's. The source is
// then used after both are gone, to show that their disconnection did not touch it.
TEST_F(QoConnTest, ACopyHoldsAConnectionOfItsOwn) {
    QoConn source;
    ASSERT_TRUE(source.Connect(kService, "CLERK", "PW"));
    {
        QoConn copy(source);
        ASSERT_TRUE(copy.IsConnected());
        EXPECT_NE(copy.GetHandle(), source.GetHandle());
        EXPECT_EQ(copy.GetUserId(), clerkId_);
        copy.Disconnect();
        QoConn assigned;
        ASSERT_TRUE(assigned.Connect(kService, "ADMIN", "SECRET"));
        assigned = source;  // its own connection is released first
        EXPECT_EQ(assigned.GetUserId(), clerkId_);
    }
    // The source still works on its handle.
    EXPECT_TRUE(source.IsConnected());
    EXPECT_EQ(source.GetUserName(clerkId_), "CLERK");
    EXPECT_TRUE(source.GetDbDescMap().BeginTransaction("T", true));
    source.GetDbDescMap().EndTransaction(false);
}

// The copy must keep working after its source is destroyed, both for user names and for
// transactions.
TEST_F(QoConnTest, ACopyOutlivesItsSource) {
    auto source = std::make_unique<QoConn>();
    ASSERT_TRUE(source->Connect(kService, "CLERK", "PW"));
    QoConn copy(*source);
    source.reset();
    EXPECT_EQ(copy.GetUserName(clerkId_), "CLERK");  // its user table is its own
    EXPECT_TRUE(copy.GetDbDescMap().BeginTransaction("T", true));
    copy.GetDbDescMap().EndTransaction(false);
}

// Two scripted answers are queued: the first password is refused with one box, the second
// succeeds. The hook runs only once even though the dialog is shown twice.
TEST_F(QoConnTest, InteractiveLoginAsksAgainUntilItSucceeds) {
    ScriptedLoginPrompter prompter;
    prompter.Push({true, {}, "wrong", {}});
    prompter.Push({true, {}, "pw", {}});
    int hookRuns = 0;
    QoConn conn;
    conn.SetPreConnectHook([&](QoConn&) { ++hookRuns; });
    // Only the last caption is set; the prompter reports it as the dialog title.
    const QoConn::Captions captions{nullptr, nullptr, nullptr, nullptr, nullptr, "Login"};
    StrVector services;
    services << "shop"
             << "other";
    ASSERT_TRUE(conn.Connect("shop", "clerk", "", true, "", captions, false, &services));
    EXPECT_EQ(conn.GetUserId(), clerkId_);
    EXPECT_EQ(hookRuns, 1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kWrongPassword});
    ASSERT_EQ(prompter.seen.size(), 2u);
    EXPECT_EQ(prompter.seen[0].user, "CLERK");
    EXPECT_EQ(prompter.seen[0].title, "Login");
    EXPECT_EQ(prompter.seen[0].items, (StrVector() << "OTHER"
                                                   << "SHOP"));
    // Selection 1 points at SHOP in the displayed order, which puts OTHER first.
    EXPECT_EQ(prompter.seen[0].selection, 1);
    EXPECT_FALSE(prompter.seen[0].choiceEnabled);
    // OK starts disabled because Connect was given an empty password.
    EXPECT_FALSE(prompter.seen[0].okEnabled);       // no password yet
    // The refused password is offered again, upper-cased as "WRONG".
    EXPECT_EQ(prompter.seen[1].password, "WRONG");  // what was typed is shown again
    EXPECT_EQ(TRecLogin::Current(), nullptr);       // the dialog is gone after success
}

TEST_F(QoConnTest, CancellingTheDialogEndsWithFalse) {
    ScriptedLoginPrompter prompter;
    prompter.Push({false, {}, {}, {}});
    QoConn conn;
    EXPECT_FALSE(conn.Connect(kService, "CLERK", "PW", true));
    EXPECT_FALSE(conn.IsConnected());
    EXPECT_TRUE(boxes_.boxes.empty());
    // Removes any dialog left current, so later tests start without one.
    TRecLogin::DestroyCurrent();
}

}  // namespace
