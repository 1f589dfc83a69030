/*
 * Exercises the console and text layer: compile-time CP1250 literals, console writes that turn
 * code-page bytes into UTF-8, number formats, buffering of progress lines, password and line
 * input, locale names, string tables and exit statuses. The console output page is process-wide
 * state: the first console test asserts 1250 as the starting page, and each test that changes it
 * sets it back. Captured and Pending read back what a write produced, through a temporary file or
 * a non-blocking pipe.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>

#include "Platform/CodePage.h"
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
    // Each letter becomes one CP1250 byte, so the 12 characters make 12 bytes, checked at compile
    // time.
    static_assert(text.view().size() == 12);
    EXPECT_EQ(text.str(), "Hi\xE1nyz\xF3 \xF5\xD5\xFB\xDB");
    EXPECT_EQ(("plain"_cp1250).str(), "plain");
}

std::string Captured(const std::function<void(FILE*)>& write) {
    FILE* f = std::tmpfile();
    write(f);
    // rewind also flushes what the writer left buffered, so the read sees all of it.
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
    // \x81 has no character in page 1250 and comes out as the UTF-8 form of U+FFFD; CR and LF pass
    // unchanged.
    EXPECT_EQ(Captured([](FILE* f) { platform::ConsoleWrite(f, "\xF5r\x81\r\n"); }),
              "őr\xEF\xBF\xBD\r\n");
    EXPECT_EQ(Captured([](FILE* f) { platform::ConsolePrintf(f, "%s=%d", "\xE1", 5); }), "á=5");
    EXPECT_TRUE(platform::SetConsoleOutputCP(852));
    // Under 852 the byte \xA0 yields the same UTF-8 letter that \xE1 yielded under 1250, so the
    // page at write time decides the output.
    EXPECT_EQ(Captured([](FILE* f) { platform::ConsoleWrite(f, "\xA0"); }), "á");
    // An unknown page is refused and leaves the current page in place.
    EXPECT_FALSE(platform::SetConsoleOutputCP(4711));
    EXPECT_EQ(platform::GetConsoleOutputCP(), 852u);
    platform::SetConsoleOutputCP(1250);
    EXPECT_EQ(platform::FromTerminal("őr"), "\xF5r");
}

// A number format writes what printf writes, with its numbers between its
// runs or through printf (another conversion, another count of numbers, a
// line too long), in the console code page of each write.
TEST(ConsoleTest, ANumberFormatWritesWhatPrintfWrites) {
    // The formats cover a leading non-ASCII byte, "%%" escapes, a width and "%x", fewer
    // conversions than the three numbers, a text over 1100 bytes, and a byte whose letter differs
    // between the two pages.
    const std::string formats[] = {
        "\xE1%d/%d/%d\r", "%d%%%d %d%%", "%5d|%d|%x", "%d %d", std::string(1100, 'x') + "%d%d%d",
        "\xA0%d.%d.%d"};
    for (const uint32_t page : {1250u, 852u}) {
        for (const std::string& text : formats) {
            // Built before the page is set, so matching printf shows the conversion happens at
            // each write, not at construction.
            platform::ConsoleNumberFormat format(text);
            ASSERT_TRUE(platform::SetConsoleOutputCP(page));
            EXPECT_EQ(Captured([&](FILE* f) { format.Write(f, 7, INT_MIN, 42); }),
                      Captured([&](FILE* f) {
                          platform::ConsolePrintf(f, text.c_str(), 7, INT_MIN, 42);
                      }))
                << page << " " << text;
            platform::SetConsoleOutputCP(1250);
        }
    }
}

// Every byte of every single-byte code page reaches the console as the
// converter gives it, alone and within a text of all 256 bytes.
TEST(ConsoleTest, SingleBytePagesWriteEveryByteAsTheConverterDoes) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    // Runs of ASCII long and short between other bytes, at several offsets.
    const std::string mixed = all + std::string(all.rbegin(), all.rend()) + "abcdefgh\xe1" +
                              "ijklmnopq\xe9\xf5rs" + all.substr(60, 100);
    int pages = 0;
    // Every page number is probed; only pages CodePageName knows are tested, and UTF-8 is skipped
    // because it has no byte table, as checked at the end.
    for (uint32_t page = 0; page < 65536; ++page) {
        if (!platform::CodePageName(page) || page == platform::kUtf8CodePage)
            continue;
        SCOPED_TRACE(page);
        ++pages;
        const platform::ByteUtf8Table* table = platform::Utf8OfBytes(page);
        ASSERT_NE(table, nullptr);
        for (int byte = 0; byte < 256; ++byte) {
            std::string one;
            ASSERT_TRUE(platform::ConvertText(all.substr(static_cast<size_t>(byte), 1), page,
                                              platform::kUtf8CodePage, one));
            const platform::ByteUtf8& entry = (*table)[static_cast<size_t>(byte)];
            // Each table entry must match what ConvertText gives for that byte alone.
            EXPECT_EQ(std::string(entry.bytes, entry.length), one) << byte;
        }
        std::string whole;
        ASSERT_TRUE(platform::ConvertText(mixed, page, platform::kUtf8CodePage, whole));
        ASSERT_TRUE(platform::SetConsoleOutputCP(page));
        // static because the lambda captures nothing and can only name a static local; it is
        // reassigned for each page.
        static std::string text;
        text = mixed;
        EXPECT_EQ(Captured([](FILE* f) { platform::ConsoleWrite(f, text); }), whole);
    }
    EXPECT_GE(pages, 10);
    EXPECT_EQ(platform::Utf8OfBytes(platform::kUtf8CodePage), nullptr);
    EXPECT_EQ(platform::Utf8OfBytes(4711), nullptr);
    platform::SetConsoleOutputCP(1250);
}

// What a pipe holds now (its reading end does not block).
std::string Pending(int fd) {
    std::string out;
    char buf[256];
    ssize_t n;
    // The pipe is non-blocking, so read returns -1 once it is empty instead of waiting.
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

// Away from a terminal a progress line ended by a carriage return may wait;
// a line feed, or anything written to standard error, passes it on: with
// both streams in one pipe (2>&1) it comes before what standard error says.
TEST(ConsoleTest, ProgressLinesWaitForALineFeedOrStandardError) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    FILE* f = fdopen(fds[1], "w");
    ASSERT_NE(f, nullptr);
    // A 4096-byte full buffer keeps size from flushing these short writes, so only the console
    // layer's line handling decides when bytes reach the pipe.
    setvbuf(f, nullptr, _IOFBF, 4096);
    platform::ConsoleWrite(f, "1/2\r");
    platform::ConsolePrintf(f, "%d/%d\r", 2, 2);
    EXPECT_EQ(Pending(fds[0]), "");
    platform::ConsoleWrite(f, "k\xE9sz\r\n");
    // The line feed releases both held progress lines in order, and the CP1250 byte becomes two
    // UTF-8 bytes.
    EXPECT_EQ(Pending(fds[0]), "1/2\r2/2\rk\xC3\xA9sz\r\n");
    std::fclose(f);

    // Even an empty console write to standard error releases the held "3/3\r" first; ErrorLine's
    // text follows it.
    struct Case {
        const char* what;
        void (*write)();
        std::string pipe;  // what the pipe holds afterwards
    } cases[] = {
        {"console", [] { platform::ConsoleWrite(stderr, ""); }, "3/3\r"},
        {"error line", [] { platform::ErrorLine("baj"); }, "3/3\rbaj\n"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
        // Flushing before the redirect keeps earlier buffered output out of the pipe.
        std::fflush(stdout);
        std::fflush(stderr);
        const int savedOut = dup(STDOUT_FILENO), savedErr = dup(STDERR_FILENO);
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        platform::ConsoleWrite(stdout, "3/3\r");
        const std::string before = Pending(fds[0]);
        c.write();
        const std::string after = Pending(fds[0]);
        // The real descriptors come back before the expectations, so failure messages reach the
        // terminal.
        dup2(savedOut, STDOUT_FILENO);
        dup2(savedErr, STDERR_FILENO);
        for (int fd : {savedOut, savedErr, fds[1], fds[0]})
            close(fd);
        EXPECT_EQ(before, "") << c.what;
        EXPECT_EQ(after, c.pipe) << c.what;
    }
}

// A password prompt and a line prompt reading one after the other from a file.
TEST(ConsoleTest, PasswordAndLineInputShareTheLineEnds) {
    // CR LF, a bare LF and a bare CR each end a line for both readers. After "pw\r\n" an empty
    // line reads as "". At end of input ReadConsoleLine leaves line unchanged, as "(none)" shows.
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
        // stdin is reopened on each case's file, so both reads start at its beginning.
        ASSERT_TRUE(std::freopen((dir / "in").c_str(), "rb", stdin));
        std::string password, line = "(none)";
        EXPECT_TRUE(platform::ReadConsolePassword(password, 100));
        platform::ReadConsoleLine(line, 30);
        EXPECT_EQ(password, c.password);
        EXPECT_EQ(line, c.line);
    }
    // Points stdin away from the temporary file for the tests that follow.
    std::freopen("/dev/null", "rb", stdin);
}

TEST(LocalesTest, PosixNamesAndStandardLocales) {
    // A short name and a Windows-style name map to the same POSIX name; an unknown name maps to
    // "", and MakeLocale throws for it.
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
    // Tables installed on one module stack: the later one answers for ids both define.
    platform::StringTableInstaller ia(m, ta);
    std::string out;
    {
        platform::StringTableInstaller ib(m, tb);
        ASSERT_TRUE(platform::LookupString(m, 2, out));
        EXPECT_EQ(out, "TWO");
    }
    // ib's destruction at the block's end removed only tb, so id 2 reads "two" again.
    ASSERT_TRUE(platform::LookupString(m, 2, out));
    EXPECT_EQ(out, "two");
    EXPECT_FALSE(platform::LookupString(m, 3, out));
    // FindModule matches names regardless of case.
    EXPECT_EQ(platform::FindModule("TABLE-ORDER"), m);
}

}  // namespace

// ExitStatus keeps the low 8 bits of the code: 10014 is 39·256+30, so 30, 2000 gives 208 and -1
// gives 255. A nonzero code whose low bits are all 0, such as 256, -256 or 65536, gives 1 instead,
// so only 0 reads as success.
TEST(ProcessTest, ExitStatusKeepsLowBitsAndNeverReadsAsSuccess) {
    struct Case {
        int32_t code;
        int status;
    } cases[] = {{0, 0},      {13, 13}, {10014, 30}, {10039, 55}, {-1, 255},
                 {2000, 208}, {256, 1}, {-256, 1},   {65536, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(platform::ExitStatus(c.code), c.status) << c.code;
}
