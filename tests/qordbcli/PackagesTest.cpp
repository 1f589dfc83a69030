// The engine's extension packages through the exports.
#include "EngineFixture.h"

namespace qordbtest {
namespace {

// Packages fixture: Call runs one extension function on conn_ and copies out what it hands back,
// and Failing builds the input the "fail" function reads.
class Packages : public Engine {
  protected:
    struct Result {
        int32_t code;
        bool buffer;  // a buffer was handed out
        std::string bytes;
    };

    // Call passes the input's size in len and reads the output's size back from it. A null input
    // goes out as nullptr with length 0. The bytes are copied into Result before the buffer is
    // freed, so the Result outlives the buffer.
    Result Call(const char* package, const char* function, const std::string* input) {
        // Because out starts non-null, a path that left it unset would show up as a handed-out
        // buffer rather than as none.
        void* out = &out;  // overwritten on every path
        int32_t len = input ? static_cast<int32_t>(input->size()) : 0;
        int32_t rc = qordbcli_CallExtFnc_24(conn_, package, function,
                                            input ? input->data() : nullptr, &out, &len);
        Result r{rc, out != nullptr, out ? std::string(static_cast<char*>(out), len) : ""};
        // Every call is held to the rule that a null output comes only with a length of zero.
        EXPECT_TRUE(out || len == 0);
        qordbcli_FreePtr_4(out);
        return r;
    }

    // Failing puts the four bytes of code, in host byte order, before tail. For example,
    // Failing(-5, message) gives 4 + 16 = 20 bytes.
    static std::string Failing(int32_t code, const std::string& tail) {
        std::string input(4, '\0');
        std::memcpy(input.data(), &code, 4);
        return input + tail;
    }

    int32_t conn_ = 0;
};

TEST_F(Packages, OpenCallAndClose) {
    conn_ = service_.Login();
    EXPECT_EQ(Call("ZkProcess", "xd16", nullptr).code, 10060);  // not opened
    EXPECT_EQ(qordbcli_OpenExtPackage_8(conn_, "NoSuchPackage"), 10057);
    ASSERT_EQ(qordbcli_OpenExtPackage_8(conn_, "ZkProcess"), 0);
    // The parameter is set only after the package is open. 513 is 0x0201, so it comes back as the
    // little-endian bytes 01 02 00 00.
    ASSERT_EQ(qordb_admin_set_param(kServer, kService, "volumeid", "513"), 0);
    Result volume = Call("ZkProcess", "xd16", nullptr);
    EXPECT_EQ(volume.code, 0);
    EXPECT_EQ(volume.bytes, std::string("\x01\x02\x00\x00", 4));
    // The package name matches regardless of case here and in the close below. An unknown function
    // gets the same code as an unknown package did.
    EXPECT_EQ(Call("zkprocess", "nosuch", nullptr).code, 10057);
    EXPECT_EQ(qordbcli_CloseExtPackage_8(conn_, "ZKPROCESS"), 0);
    EXPECT_EQ(Call("ZkProcess", "xd16", nullptr).code, 10060);
    int32_t attached = 0;
    // This handle comes from CreateDbHandler without a login, and opening a package on it is
    // refused.
    ASSERT_EQ(qordbcli_CreateDbHandler_4(&attached), 0);
    service_.Keep(attached);
    EXPECT_EQ(qordbcli_OpenExtPackage_8(attached, "ZkProcess"), 10015);
}

TEST_F(Packages, TestPackageEchoesAndFailsAsAsked) {
    conn_ = service_.Login();
    ASSERT_EQ(qordbcli_OpenExtPackage_8(conn_, QORDB_TEST_PACKAGE), 0);
    const std::string message("no stock\0item 7\0", 16);
    std::string abc = "abc", empty, detailOnly = Failing(70000, std::string("m\0", 2));
    std::string codeOnly = Failing(70000, ""), withDetail = Failing(-5, message);
    std::string libraryCode = Failing(10038, "ignored"), shortInput = "ab";
    struct Case {
        const char* function;
        const std::string* input;
        Result expected;
    } cases[] = {
        {"echo", &abc, {0, true, "abc"}},
        {"echo", nullptr, {0, false, ""}},  // an empty result hands out nothing
        {"fail", &codeOnly, {70000, false, ""}},
        {"fail", &detailOnly, {70000, true, std::string("m\0", 2)}},
        {"fail", &withDetail, {-5, true, message}},
        {"fail", &libraryCode, {10038, true, "ignored"}},
        {"fail", &shortInput, {10036, false, ""}},
    };
    for (const Case& c : cases) {
        Result r = Call(QORDB_TEST_PACKAGE, c.function, c.input);
        EXPECT_EQ(r.code, c.expected.code) << c.function;
        EXPECT_EQ(r.buffer, c.expected.buffer) << c.function;
        EXPECT_EQ(r.bytes, c.expected.bytes) << c.function;
    }
    // A nonzero length with no input is refused, and len comes back as zero.
    void* out = nullptr;
    int32_t len = 3;
    EXPECT_EQ(qordbcli_CallExtFnc_24(conn_, QORDB_TEST_PACKAGE, "echo", nullptr, &out, &len),
              10050);
    EXPECT_EQ(len, 0);
    // Injected: a buffer of no bytes.
    ASSERT_EQ(qordb_admin_inject_outputs("_CallExtFnc@24", 1, nullptr, 0, 0), 0);
    Result injected = Call(QORDB_TEST_PACKAGE, "echo", &abc);
    EXPECT_TRUE(injected.buffer);
    EXPECT_EQ(injected.bytes, "");
}

}  // namespace
}  // namespace qordbtest
