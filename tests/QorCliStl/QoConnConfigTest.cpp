/*
 * Tests how QoConn reads, writes, lists and deletes service configurations kept as registry keys
 * under software\qodbclients\. Each test gets its own temporary registry through TempRegistry.
 * ReadConfig fills a LoginBlock whose raw byte offsets are checked as well as its fields, and it
 * records the service value that GetConfiguredService returns. Numbers keep only their low bytes
 * and texts of 32 characters or more are dropped. Names that could reach outside the store are
 * refused by read, write and delete alike.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "GenModules/QorCliStl/QoConn.h"
#include "Platform/Process.h"
#include "Platform/Registry.h"
#include "TempRegistry.h"

namespace {

const std::string kRoot = "software\\qodbclients\\";

// Writes the values of a service key directly, as another program would.
platform::RegKey ServiceKey(const std::string& service) {
    platform::RegKey key;
    EXPECT_TRUE(key.Create(kRoot + service));
    return key;
}

// Reads four bytes at a byte offset as a little-endian value. This works at the block's unaligned
// offsets, such as 203 and 207, on any host byte order.
uint32_t LittleEndian(const LoginBlock& block, size_t offset) {
    const auto* b = reinterpret_cast<const unsigned char*>(&block) + offset;
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

class QoConnConfigTest : public ::testing::Test {
  protected:
    qortest::TempRegistry registry_;
    QoConn conn_;
};

TEST_F(QoConnConfigTest, AKeyWithOnlyAServerFillsTheRestWithZeros) {
    ServiceKey("SHOP").SetText("server", "localhost");
    LoginBlock block;
    // Filling with 0xAB shows that ReadConfig sets every byte it does not find in the key, rather
    // than keeping the old contents.
    memset(&block, 0xAB, sizeof block);
    ASSERT_TRUE(conn_.ReadConfig("shop", block));  // key names ignore case

    // The computer name comes from the system, cut to its first 31 characters.
    const std::string host = platform::ComputerName().substr(0, 31);
    EXPECT_EQ(LittleEndian(block, 0), 251u);
    EXPECT_EQ(LittleEndian(block, 4), 4u);
    EXPECT_STREQ(block.server, "localhost");
    EXPECT_STREQ(block.computerName, host.c_str());
    for (const char* text :
         {block.user, block.service, block.reserved, block.openMode, block.password})
        EXPECT_STREQ(text, "");
    // Unary plus promotes the char members to int, so failures print numbers.
    EXPECT_EQ(+block.useBlob + block.useLock + block.enableEvents, 0);
    EXPECT_EQ(+block.timeOut, 0);
    EXPECT_EQ(+block.regDbPages, 0);
    EXPECT_EQ(+block.regOwlPages, 0);
    // The process id at offset 203 comes from the running process, not from the key.
    EXPECT_EQ(LittleEndian(block, 203), platform::ProcessId());
    // No service value was stored, so no configured service is recorded.
    EXPECT_EQ(conn_.GetConfiguredService(), "");
}

TEST_F(QoConnConfigTest, EveryValueLandsAtItsOffsetAndRoundTrips) {
    LoginBlock out{};
    strcpy(out.service, "SHOPSVC");
    strcpy(out.server, "localhost");
    strcpy(out.user, "ADMIN");
    strcpy(out.openMode, "s");
    strcpy(out.password, "SECRET");
    strcpy(out.computerName, "ELSEWHERE");
    out.processId = 77;
    out.useBlob = 1;
    out.useLock = 2;
    out.enableEvents = 3;
    out.timeOut = 0x01020304;
    out.regDbPages = 255;
    out.regOwlPages = 7;
    ASSERT_TRUE(QoConn::WriteConfig("SHOP", out));
    const std::string file = registry_.Text();
    EXPECT_EQ(file.find("SECRET"), std::string::npos) << "the password is never written";
    EXPECT_EQ(file.find("ELSEWHERE"), std::string::npos);

    LoginBlock in;
    ASSERT_TRUE(conn_.ReadConfig("SHOP", in));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&in);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 8), "ADMIN");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 72), "localhost");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 104), "SHOPSVC");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 168), "s");
    EXPECT_EQ(bytes[200], 1);
    EXPECT_EQ(bytes[201], 2);
    EXPECT_EQ(bytes[202], 3);
    // timeOut 0x01020304 lies at offset 207 as bytes 04 03 02 01, so reading them little-endian
    // gives back the value exactly.
    EXPECT_EQ(LittleEndian(in, 207), 0x01020304u);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 211), "");
    EXPECT_EQ(LittleEndian(in, 243), 255u);
    EXPECT_EQ(LittleEndian(in, 247), 7u);
    EXPECT_EQ(conn_.GetConfiguredService(), "SHOPSVC");
}

TEST_F(QoConnConfigTest, NumbersTakeOnlyTheirLowBytes) {
    {
        auto key = ServiceKey("SHOP");
        // 300 is 0x12C, whose low byte 0x2C is 44; 0x102 keeps its low byte, 2.
        key.SetDword("regdbpages", 300);
        key.SetDword("useblob", 0x102);
        key.SetText("uselock", "A");      // a text gives its first character's code
        key.SetText("timeout", "AB");     // ... and its first four bytes
        key.SetText("enableevents", "");  // the terminator alone
    }
    LoginBlock block;
    ASSERT_TRUE(conn_.ReadConfig("SHOP", block));
    EXPECT_EQ(+block.regDbPages, 44);
    EXPECT_EQ(+block.useBlob, 2);
    EXPECT_EQ(+block.useLock, 'A');
    // "AB" gives 0x4241: the bytes 'A' (0x41), 'B' (0x42) and the terminator, read little-endian.
    EXPECT_EQ(+block.timeOut, 0x4241);
    EXPECT_EQ(+block.enableEvents, 0);

    // Writing the cut-down block and reading it again still gives 44, so what is stored is the
    // single byte the block held.
    ASSERT_TRUE(QoConn::WriteConfig("COPY", block));
    LoginBlock again;
    ASSERT_TRUE(conn_.ReadConfig("COPY", again));
    EXPECT_EQ(+again.regDbPages, 44);
}

TEST_F(QoConnConfigTest, TextsOf32CharactersOrMoreAreIgnored) {
    // A fresh QoConn, so the configured service is empty until FIRST sets it to KEPT.
    conn_ = QoConn();
    ServiceKey("FIRST").SetText("service", "KEPT");
    LoginBlock block;
    ASSERT_TRUE(conn_.ReadConfig("FIRST", block));
    {
        auto key = ServiceKey("LONG");
        key.SetText("service", std::string(32, 'S'));
        key.SetText("server", std::string(31, 'H'));
        key.SetText("defaultuser", std::string(300, 'U'));  // beyond the value buffer
    }
    // The 32-character service and the 300-character user are ignored, leaving those fields empty,
    // while 31 characters still fit. The ignored service does not overwrite the KEPT service
    // recorded earlier.
    ASSERT_TRUE(conn_.ReadConfig("LONG", block));
    EXPECT_STREQ(block.service, "");
    EXPECT_EQ(std::string(block.server), std::string(31, 'H'));
    EXPECT_STREQ(block.user, "");
    EXPECT_EQ(conn_.GetConfiguredService(), "KEPT");
}

TEST_F(QoConnConfigTest, AMissingKeyGivesFalseAndAZeroBlock) {
    LoginBlock block;
    memset(&block, 0xAB, sizeof block);
    // A missing key clears every byte of the block, the 0xAB fill included, and returns false.
    EXPECT_FALSE(conn_.ReadConfig("NOWHERE", block));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&block);
    for (size_t i = 0; i < sizeof block; ++i)
        ASSERT_EQ(bytes[i], 0) << "offset " << i;
    EXPECT_FALSE(QoConn::DeleteConfig("NOWHERE"));
}

// Each reason for a missing configuration is said on standard error, with
// the file looked in and the key looked for.
TEST_F(QoConnConfigTest, AMissingConfigurationSaysWhatIsMissingAndWhere) {
    LoginBlock block{};
    const std::string key = kRoot + "SHOP";
    testing::internal::CaptureStderr();
    // No key has been written yet, so the registry file does not exist. That is reported
    // differently from a missing key in an existing file.
    EXPECT_FALSE(conn_.ReadConfig("SHOP", block));  // no registry file yet
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "registry file " + registry_.File() +
                                                          " does not exist (looked there for key " +
                                                          key + ")\n");
    ServiceKey("OTHER").SetText("server", "localhost");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(conn_.ReadConfig("SHOP", block));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "registry " + registry_.File() + ": no key " + key + "\n");
    testing::internal::CaptureStderr();
    // A name containing a slash is reported as an invalid service name.
    EXPECT_FALSE(conn_.ReadConfig("a/b", block));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "service \"a/b\": not a valid service name\n");
    testing::internal::CaptureStderr();
    // A successful read writes nothing to standard error.
    EXPECT_TRUE(conn_.ReadConfig("OTHER", block));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(QoConnConfigTest, NamesThatWouldLeaveTheStoreAreRefused) {
    ServiceKey("SHOP").SetText("server", "localhost");
    LoginBlock block{};
    // Empty names, "..", and names containing a backslash, slash or tab are refused alike by read,
    // write and delete.
    for (const std::string name : {"", "..", "SHOP\\..", "x\\y", "a/b", "ta\tb"}) {
        EXPECT_FALSE(conn_.ReadConfig(name, block)) << name;
        EXPECT_FALSE(QoConn::WriteConfig(name, block)) << name;
        EXPECT_FALSE(QoConn::DeleteConfig(name)) << name;
    }
    platform::RegKey key;
    // The refused write of "x\\y" left no key x behind, while SHOP is still there.
    EXPECT_FALSE(key.Open(kRoot + "x"));
    EXPECT_TRUE(key.Open(kRoot + "SHOP"));
}

TEST_F(QoConnConfigTest, ListingAppendsSortedNamesAndDeleteRemoves) {
    StrVector names;
    names.push_back("given");
    // GetConfigNames appends, so with nothing configured the given entry is all the vector holds.
    QoConn::GetConfigNames(names);  // nothing configured yet
    EXPECT_EQ(names.size(), 1u);

    LoginBlock block{};
    for (const char* name : {"ZETA", "alpha", "Beta"})
        ASSERT_TRUE(QoConn::WriteConfig(name, block));
    QoConn::GetConfigNames(names);
    // Names come back sorted without regard to case, but in the case they were written.
    EXPECT_EQ(names, (StrVector() << "given"
                                  << "alpha"
                                  << "Beta"
                                  << "ZETA"));

    // Delete matches names without regard to case. The second delete finds nothing and returns
    // false.
    EXPECT_TRUE(QoConn::DeleteConfig("beta"));
    EXPECT_FALSE(QoConn::DeleteConfig("beta"));
    StrVector after;
    QoConn::GetConfigNames(after);
    EXPECT_EQ(after, (StrVector() << "alpha"
                                  << "ZETA"));
}

TEST_F(QoConnConfigTest, WriteReportsAStoreThatCannotBeWritten) {
    // With the store placed below /dev/null, the registry file cannot be created, so the write
    // returns false and the read finds nothing.
    setenv("QOR_REGISTRY", "/dev/null/registry", 1);  // the folder cannot exist
    LoginBlock block{};
    EXPECT_FALSE(QoConn::WriteConfig("SHOP", block));
    EXPECT_FALSE(conn_.ReadConfig("SHOP", block));
}

}  // namespace
