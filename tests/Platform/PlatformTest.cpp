#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Platform/Console.h"
#include "Platform/Cp1250.h"
#include "Platform/Locales.h"
#include "Platform/Process.h"
#include "Platform/StringTable.h"
#include "TempDir.h"

namespace {

using namespace platform::literals;

TEST(Cp1250LiteralTest, ConvertsAtCompileTime) {
    constexpr auto text = "Hiányzó őŐűŰ"_cp1250;
    static_assert(text.view().size() == 12);
    EXPECT_EQ(text.str(), "Hi\xE1nyz\xF3 \xF5\xD5\xFB\xDB");
    EXPECT_EQ(("plain"_cp1250).str(), "plain");
}

std::string Captured(void (*write)(FILE*)) {
    FILE* f = std::tmpfile();
    write(f);
    std::rewind(f);
    std::string out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

TEST(ConsoleTest, WritesCodePageBytesAsUtf8) {
    ASSERT_EQ(platform::GetConsoleOutputCP(), 1250u);
    EXPECT_EQ(Captured([](FILE* f) { platform::ConsoleWrite(f, "\xF5r\x81\r\n"); }),
              "őr\xEF\xBF\xBD\r\n");
    EXPECT_EQ(Captured([](FILE* f) { platform::ConsolePrintf(f, "%s=%d", "\xE1", 5); }), "á=5");
    EXPECT_TRUE(platform::SetConsoleOutputCP(852));
    EXPECT_EQ(Captured([](FILE* f) { platform::ConsoleWrite(f, "\xA0"); }), "á");
    EXPECT_FALSE(platform::SetConsoleOutputCP(4711));
    EXPECT_EQ(platform::GetConsoleOutputCP(), 852u);
    platform::SetConsoleOutputCP(1250);
    EXPECT_EQ(platform::FromTerminal("őr"), "\xF5r");
}

// A password prompt and a line prompt reading one after the other from a file.
TEST(ConsoleTest, PasswordAndLineInputShareTheLineEnds) {
    struct Case {
        std::string input;
        std::string password, line;
    } cases[] = {
        {"pw\r\nsvc\r\n", "pw", "svc"}, {"pw\nsvc\n", "pw", "svc"}, {"pw\rsvc\n", "pw", "svc"},
        {"pw\r\n\r\nsvc", "pw", ""},    {"pw\r", "pw", "(none)"},
    };
    qortest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        qortest::WriteFile(dir / "in", c.input);
        ASSERT_TRUE(std::freopen((dir / "in").c_str(), "rb", stdin));
        std::string password, line = "(none)";
        EXPECT_TRUE(platform::ReadConsolePassword(password, 100));
        platform::ReadConsoleLine(line, 30);
        EXPECT_EQ(password, c.password);
        EXPECT_EQ(line, c.line);
    }
    std::freopen("/dev/null", "rb", stdin);
}

TEST(LocalesTest, PosixNamesAndStandardLocales) {
    EXPECT_EQ(platform::PosixLocaleName("HUN"), "hu_HU.CP1250");
    EXPECT_EQ(platform::PosixLocaleName("Hungarian_Hungary.1250"), "hu_HU.CP1250");
    EXPECT_EQ(platform::PosixLocaleName("C"), "C");
    EXPECT_EQ(platform::PosixLocaleName("Klingon"), "");
    EXPECT_THROW(platform::MakeLocale("Klingon"), std::runtime_error);
    // The build generates the locale; upper-casing follows its rules.
    std::locale hu = platform::MakeLocale("HUN");
    EXPECT_EQ(hu.name(), "hu_HU.CP1250");
    EXPECT_EQ(std::use_facet<std::ctype<char>>(hu).toupper('\xF5'), '\xD5');
}

TEST(StringTableTest, LaterTablesWinAndRemovalRestores) {
    const platform::StringEntry a[] = {{1, "one", 3}, {2, "two", 3}};
    const platform::StringEntry b[] = {{2, "TWO", 3}};
    platform::StringTable ta{"a", a, 2}, tb{"b", b, 1};
    platform::ModuleHandle m = platform::RegisterModule("table-order");
    platform::StringTableInstaller ia(m, ta);
    std::string out;
    {
        platform::StringTableInstaller ib(m, tb);
        ASSERT_TRUE(platform::LookupString(m, 2, out));
        EXPECT_EQ(out, "TWO");
    }
    ASSERT_TRUE(platform::LookupString(m, 2, out));
    EXPECT_EQ(out, "two");
    EXPECT_FALSE(platform::LookupString(m, 3, out));
    EXPECT_EQ(platform::FindModule("TABLE-ORDER"), m);
}

}  // namespace

TEST(ProcessTest, ExitStatusKeepsLowBitsAndNeverReadsAsSuccess) {
    struct Case {
        int32_t code;
        int status;
    } cases[] = {{0, 0},      {13, 13}, {10014, 30}, {10039, 55}, {-1, 255},
                 {2000, 208}, {256, 1}, {-256, 1},   {65536, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(platform::ExitStatus(c.code), c.status) << c.code;
}
