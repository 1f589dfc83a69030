// Extension packages of a real service: results and each shape of failure.
#include <cstring>
#include <functional>

#include "ConnectionFixture.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecExtPackage.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {
namespace {

class RecExtPackageTest : public ConnectionTest {
  protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        ASSERT_TRUE(conn_.Connect(kService, "ADMIN", "SECRET"));
    }
    void TearDown() override {
        conn_.Disconnect();
        ConnectionTest::TearDown();
    }

    // The input of the test package's "fail": the code, then what the server sends.
    static std::string Failing(int32_t code, const std::string& sent = "") {
        std::string input(4, '\0');
        std::memcpy(input.data(), &code, 4);
        return input + sent;
    }
    static std::string Result(const RecExtPackage& p) {
        return p.GetResult() ? std::string(p.GetResult(), p.GetResultLength()) : "<none>";
    }

    QoConn conn_;
};

TEST_F(RecExtPackageTest, ResultsOfCalls) {
    ASSERT_EQ(qordb_admin_set_param(kServer, kService, "volumeid", "513"), 0);
    RecExtPackage zk(conn_.GetHandle(), "ZkProcess");
    EXPECT_EQ(zk.CallExtFnc("xd16", nullptr, 0, true), 0);
    EXPECT_EQ(Result(zk), std::string("\x01\x02\x00\x00", 4));

    RecExtPackage test(conn_.GetHandle(), QORDB_TEST_PACKAGE);
    EXPECT_EQ(test.CallExtFnc("echo", "abc", 3, true), 0);
    EXPECT_EQ(Result(test), "abc");
    EXPECT_EQ(test.CallExtFnc("echo", nullptr, 0, true), 0);  // an empty result: none kept
    EXPECT_EQ(Result(test), "<none>");
    // A buffer of no bytes is released and leaves no result (buffers are
    // counted at the end of the test).
    ASSERT_EQ(qordb_admin_inject_outputs("_CallExtFnc@24", 1, nullptr, 0, 0), 0);
    EXPECT_EQ(test.CallExtFnc("echo", "x", 1, true), 0);
    EXPECT_EQ(Result(test), "<none>");
}

TEST_F(RecExtPackageTest, OpeningAndInputAreChecked) {
    try {
        RecExtPackage none(conn_.GetHandle(), "NoSuchPackage");
        ADD_FAILURE() << "opened";
    } catch (const DbDescError& e) {
        EXPECT_EQ(e.GetErrCode(), 10057);
        EXPECT_EQ(e.GetArgs(), StrVector("NoSuchPackage"));
    }
    RecExtPackage test(conn_.GetHandle(), QORDB_TEST_PACKAGE);
    ASSERT_EQ(qordb_admin_inject("_CallExtFnc@24", 10057, 1), 0);  // would fail a call
    try {
        test.CallExtFnc("echo", "abc", 0, true);
        ADD_FAILURE() << "called";
    } catch (const DbDescError& e) {
        EXPECT_EQ(e.GetErrCode(), 10050);
        EXPECT_EQ(e.GetArgs(), StrVector("RecExtPackage::CallExtFnc") << "echo");
    }
    EXPECT_EQ(test.CallExtFnc("echo", "abc", 3, false), 10057);  // the injected failure, now
}

TEST_F(RecExtPackageTest, FailureShapes) {
    RecExtPackage test(conn_.GetHandle(), QORDB_TEST_PACKAGE);
    enum Kind { kDbDesc, kTrans, kPlain };
    struct Case {
        std::string input;
        Kind kind;
        int32_t code;
        std::string message;  // DbDescError: its one argument
        std::string detail;
    } cases[] = {
        // The library's own codes name the function, whatever the server sent.
        {Failing(10038, std::string("m\0d\0", 4)), kDbDesc, 10038, "fail", ""},
        {Failing(2017), kDbDesc, 2017, "fail", ""},
        // Other codes carry the server's message and the detail after it.
        {Failing(70000, std::string("no stock\0", 9)), kTrans, 70000, "no stock", ""},
        {Failing(-5, std::string("no stock\0item 7\0", 16)), kTrans, -5, "no stock", "item 7"},
        // Texts are read no further than the length the library gave.
        {Failing(70001, "unterminated"), kTrans, 70001, "unterminated", ""},
        {Failing(70002, std::string("m\0detail", 8)), kTrans, 70002, "m", "detail"},
        // Without a message.
        {Failing(70003), kPlain, 70003, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const int32_t length = static_cast<int32_t>(c.input.size());
        try {
            test.CallExtFnc("fail", c.input.data(), length, true);
            ADD_FAILURE() << "nothing raised";
        } catch (const DbDescError& e) {
            EXPECT_EQ(c.kind, kDbDesc);
            EXPECT_EQ(e.GetErrCode(), c.code);
            EXPECT_EQ(e.GetArgs(), StrVector(c.message));
        } catch (const QorExceptTrans& e) {
            EXPECT_EQ(c.kind, kTrans);
            EXPECT_EQ(e.GetErrCode(), c.code);
            EXPECT_EQ(e.GetText(), c.message);
            EXPECT_EQ(e.GetAddInfo(), c.detail);
            EXPECT_EQ(e.GetArgs(), StrVector(std::string()));
        } catch (const QorExceptBaseArg& e) {
            EXPECT_EQ(c.kind, kPlain);
            EXPECT_EQ(e.GetErrCode(), c.code);
            EXPECT_EQ(e.GetArgs(), StrVector(std::string()));
        }
        // Not raised: the code, and the server's bytes as the result.
        EXPECT_EQ(test.CallExtFnc("fail", c.input.data(), length, false), c.code);
        EXPECT_EQ(Result(test), length > 4 ? c.input.substr(4) : "<none>");
    }
}

}  // namespace
}  // namespace qortest
