/*
 * Tests RegKey and RegDeleteKey against a registry kept as a text file of "[key]" lines and
 * "name=type:data" lines. Each test gets its own TempRegistry, whose Dir and File locate the file;
 * FileText reads the file back and WriteFile puts prepared text in it. The tests cover names
 * matched regardless of case that keep their first spelling, escaping, sorted subkey listing,
 * leaf-only deletion, refusal of malformed files and NULs, and writes that keep the file's other
 * lines.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Platform/Registry.h"
#include "TempRegistry.h"

namespace {

using platform::RegKey;

class RegistryTest : public ::testing::Test {
  protected:
    std::string FileText() const { return registry_.Text(); }
    void WriteFile(const std::string& text) const {
        // A failed open writes nothing and is not reported.
        std::ofstream(file_, std::ios::binary) << text;
    }

    qortest::TempRegistry registry_;
    // These bind to registry_'s strings, which works because registry_ is declared, and so
    // constructed, first.
    const std::string& dir_ = registry_.Dir();
    const std::string& file_ = registry_.File();
};

TEST_F(RegistryTest, ValuesRoundTripWithTheirTypes) {
    RegKey w;
    ASSERT_TRUE(w.Create("software\\qodbclients\\SHOP"));
    // Bytes that need escaping in the file survive: CR LF, '%', '=', a CP1250 letter.
    const std::string text = "line1\r\nline2 100% a=b \xE1";
    EXPECT_TRUE(w.SetText("server", text));
    EXPECT_TRUE(w.SetText("na=me%", "x"));
    EXPECT_TRUE(w.SetDword("timeout", 0x01020304));
    // The name matches "timeout" regardless of case, so 300 replaces the first value, and the file
    // keeps the first spelling, as the last check shows.
    EXPECT_TRUE(w.SetDword("Timeout", 300));  // same name: replaced
    w.Close();

    struct stat st;
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    // The file is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    RegKey r;
    ASSERT_TRUE(r.Open("SOFTWARE\\QODBCLIENTS\\shop"));
    uint32_t type = 0;
    std::string data;
    ASSERT_TRUE(r.Query("SERVER", type, data));
    EXPECT_EQ(type, platform::kRegText);
    // Query returns text with one NUL appended.
    EXPECT_EQ(data, text + std::string(1, '\0'));
    ASSERT_TRUE(r.Query("na=me%", type, data));
    EXPECT_EQ(data, std::string("x\0", 2));
    ASSERT_TRUE(r.Query("timeout", type, data));
    EXPECT_EQ(type, platform::kRegDword);
    // A dword comes back as 4 little-endian bytes: 300 is 0x012C, so 2C 01 00 00.
    EXPECT_EQ(data, std::string("\x2c\x01\x00\x00", 4));
    EXPECT_FALSE(r.Query("missing", type, data));
    EXPECT_NE(FileText().find("timeout=dword:300"), std::string::npos) << FileText();
}

TEST_F(RegistryTest, KeysExistBelowCreatedOnesAndListSorted) {
    RegKey probe;
    // With no file yet, nothing opens.
    EXPECT_FALSE(probe.Open("software\\qodbclients"));  // no file yet
    for (const char* name : {"zeta", "Alpha", "beta"}) {
        RegKey k;
        ASSERT_TRUE(k.Create(std::string("software\\qodbclients\\") + name));
    }
    RegKey again;
    // Create on an existing key opens it: the listing still holds one Alpha, spelled as first
    // created.
    ASSERT_TRUE(again.Create("SOFTWARE\\qodbclients\\ALPHA"));  // opened, not added twice

    RegKey parent;
    // Never created itself, this key opens because keys exist below it.
    ASSERT_TRUE(parent.Open("software\\QODBCLIENTS"));  // exists through its subkeys
    std::string name;
    std::string listed;
    // EnumSubKey returns false past the last index, which ends the loop.
    for (size_t i = 0; parent.EnumSubKey(i, name); ++i)
        listed += name + ",";
    EXPECT_EQ(listed, "Alpha,beta,zeta,");

    RegKey root;
    ASSERT_TRUE(root.Open("software"));
    ASSERT_TRUE(root.EnumSubKey(0, name));
    EXPECT_EQ(name, "qodbclients");
    // Only direct subkeys are listed: "software" has just qodbclients.
    EXPECT_FALSE(root.EnumSubKey(1, name));
}

TEST_F(RegistryTest, DeleteRemovesOnlyALeafKey) {
    RegKey k;
    ASSERT_TRUE(k.Create("software\\qodbclients\\SHOP"));
    ASSERT_TRUE(k.SetText("server", "localhost"));
    ASSERT_TRUE(k.Create("software\\qodbclients\\OTHER"));

    EXPECT_FALSE(platform::RegDeleteKey("software\\qodbclients", "MISSING"));
    // A key with subkeys is kept, a subkey name holding a backslash is refused, and "shop" matches
    // SHOP regardless of case.
    EXPECT_FALSE(platform::RegDeleteKey("software", "qodbclients"));  // has subkeys
    EXPECT_FALSE(platform::RegDeleteKey("software\\qodbclients", "a\\b"));
    EXPECT_TRUE(platform::RegDeleteKey("software\\qodbclients", "shop"));
    EXPECT_FALSE(k.Open("software\\qodbclients\\SHOP"));
    EXPECT_TRUE(k.Open("software\\qodbclients\\OTHER"));
}

TEST_F(RegistryTest, InvalidPathsAreRefused) {
    RegKey k;
    // Empty paths, a leading or trailing backslash and an empty part between two backslashes are
    // all refused.
    for (const char* path : {"", "\\software", "software\\", "software\\\\x"}) {
        EXPECT_FALSE(k.Create(path)) << path;
        EXPECT_FALSE(k.Open(path)) << path;
    }
    // No Create or Open succeeded on k, so a write fails.
    EXPECT_FALSE(k.SetText("a", "b"));  // not open
}

// A file that does not parse reads as holding no keys, and standard error
// names the file and the line.
TEST_F(RegistryTest, AFileThatDoesNotParseIsNamedAndNeverOverwritten) {
    ASSERT_EQ(mkdir((dir_ + "/qor").c_str(), 0700), 0);
    const std::string broken = "# comment\n[software\\x]\nvalue without type\n";
    WriteFile(broken);
    RegKey k;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(k.Open("software\\x"));
    EXPECT_FALSE(k.Create("software\\y"));
    EXPECT_FALSE(platform::RegDeleteKey("software", "x"));
    const std::string said =
        "registry " + file_ + ", line 3: not a value (name=text:data or name=dword:number)\n";
    // Each of the three calls reads the file again and reports it again, and none rewrites it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), said + said + said);
    EXPECT_EQ(FileText(), broken);
    // A value line before any "[key]" line is its own error.
    WriteFile("value=text:x\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(k.Open("software"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "registry " + file_ + ", line 1: a value before the first key\n");
}

// A key or value named again, in another case, is the same one: its last
// value holds, in sections of few and of many values alike.
TEST_F(RegistryTest, NamesGivenAgainInTheFileAreOne) {
    // [SOFTWARE\a] names the same key as [software\A], and V=text:3 replaces v=text:1.
    std::string text =
        "[software\\A]\nv=text:1\n[software\\B]\nw=dword:2\n[SOFTWARE\\a]\nV=text:3\n";
    // Forty more values make the section large; N39 then replaces n39, checking the same merging
    // for a section of many values.
    for (int i = 0; i < 40; ++i)
        text += "n" + std::to_string(i) + "=text:x\n";
    text += "N39=text:last\n";
    ASSERT_EQ(mkdir((dir_ + "/qor").c_str(), 0700), 0);
    WriteFile(text);
    RegKey a, root;
    ASSERT_TRUE(a.Open("software\\a"));
    uint32_t type = 0;
    std::string data;
    ASSERT_TRUE(a.Query("v", type, data));
    // Text data carry their NUL, hence the length 2.
    EXPECT_EQ(data, std::string("3", 2));
    ASSERT_TRUE(a.Query("n39", type, data));
    EXPECT_EQ(data, std::string("last", 5));
    ASSERT_TRUE(root.Open("software"));
    std::string name;
    // Only A and B are listed, so the two spellings made one key.
    EXPECT_TRUE(root.EnumSubKey(1, name));
    EXPECT_EQ(name, "B");
    EXPECT_FALSE(root.EnumSubKey(2, name));
}

// A write changes only the lines of what it writes: comments, blank lines and
// the order of keys and values stay as the file had them.
TEST_F(RegistryTest, AWriteKeepsEveryOtherLineOfTheFile) {
    ASSERT_EQ(mkdir((dir_ + "/qor").c_str(), 0700), 0);
    WriteFile(
        "# services of this machine\n\n[software\\qodbclients\\ZED]\nserver=text:far\n"
        "# the shop\n[software\\qodbclients\\SHOP]\n# on this host\nserver=text:localhost\n"
        "timeout=dword:30\n# end\n");
    RegKey k;
    ASSERT_TRUE(k.Create("software\\qodbclients\\shop"));
    ASSERT_TRUE(k.SetText("SERVER", "remote"));
    ASSERT_TRUE(k.SetText("service", "SHOP"));
    ASSERT_TRUE(k.Create("software\\qodbclients\\NEW"));
    ASSERT_TRUE(platform::RegDeleteKey("software\\qodbclients", "zed"));
    // SHOP and server keep their file spelling, server is rewritten in place, service follows the
    // section's last value and NEW comes after it. Deleting ZED removes its key and value lines
    // but not the "# the shop" comment that followed them.
    EXPECT_EQ(FileText(),
              "# services of this machine\n\n"
              "# the shop\n[software\\qodbclients\\SHOP]\n# on this host\nserver=text:remote\n"
              "timeout=dword:30\nservice=text:SHOP\n[software\\qodbclients\\NEW]\n# end\n");
}

// A NUL would cut a name or text short for every reader: a file holding %00
// does not parse (its line is named), and a write of one is refused.
TEST_F(RegistryTest, ANulIsRefusedInTheFileAndInWrites) {
    ASSERT_EQ(mkdir((dir_ + "/qor").c_str(), 0700), 0);
    for (const std::string line : {"service=text:SHOP%00EVIL", "na%00me=text:x", "[a%00b]"}) {
        const std::string text = "[software\\qodbclients\\SHOP]\n" + line + "\n";
        WriteFile(text);
        RegKey k;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(k.Open("software\\qodbclients\\SHOP")) << line;
        EXPECT_EQ(
            testing::internal::GetCapturedStderr(),
            "registry " + file_ + ", line 2: %00 in a name or text, which would cut it short\n");
        EXPECT_EQ(FileText(), text);
    }
    WriteFile("");
    RegKey w;
    // The length 12 keeps the NUL inside the path given to Create.
    EXPECT_FALSE(w.Create(std::string("software\\a\0b", 12)));
    ASSERT_TRUE(w.Create("software\\qodbclients\\SHOP"));
    EXPECT_FALSE(w.SetText("service", std::string("SHOP\0EVIL", 9)));
    EXPECT_FALSE(w.SetText(std::string("se\0rvice", 8), "x"));
    // Only names and texts are checked for NULs; a dword of 0 is stored as a number, so no %00
    // reaches the file.
    EXPECT_TRUE(w.SetDword("timeout", 0));  // a number's bytes may be 0
    EXPECT_EQ(FileText().find("%00"), std::string::npos) << FileText();
}

TEST_F(RegistryTest, FileComesFromTheEnvironment) {
    EXPECT_EQ(platform::RegistryFile(), file_);
    // With QOR_REGISTRY unset, the file is qor/registry under XDG_CONFIG_HOME.
    unsetenv("QOR_REGISTRY");
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    std::string saved = oldXdg ? oldXdg : "";
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(platform::RegistryFile(), "/cfg/qor/registry");
    // XDG_CONFIG_HOME is restored, or unset again if it was unset.
    if (oldXdg)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
