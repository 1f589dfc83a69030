/*
 * Checks the qorutils hex text helpers, the UTF-8 and code-page conversions, and the whole-file
 * load and save routines against fixed inputs and expected results. Most hex cases run both the
 * raw-pointer form and the QorBuf form of a routine and expect the same text from each. The file
 * tests work inside a qortest::TempDir. The failure test injects a write error with
 * platform::ScopedFsFailure and grows files with resize_file, then checks that a refused call
 * reports the error and leaves the caller's data as it was.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "GenModules/QorUtils/File.h"
#include "GenModules/QorUtils/QorBuf.h"
#include "GenModules/QorUtils/QorUtils.h"
#include "Platform/FileSys.h"
#include "TempDir.h"
#include "TestSupport.h"

using namespace qorutils;

namespace {

using qortest::ReadFile;
using qortest::WriteFile;

// Copies exactly GetSize bytes, so zero bytes inside the buffer are kept. An empty buffer gives an
// empty string without GetData being read.
std::string Bytes(const QorBuf& b) {
    return b.IsEmpty() ? std::string() : std::string(b.GetData(), static_cast<size_t>(b.GetSize()));
}

// ToHex writes two upper-case digits per byte, replaces whatever out held ("old"), and returns the
// number of characters written. Four bytes give 8, and an empty QorBuf gives 0 and leaves out
// empty.
TEST(HexTextTest, ToHexAndDumps) {
    const std::string bytes("\x00\x7F\xA0\xFF", 4);
    std::string out = "old";
    EXPECT_EQ(ToHex(bytes.data(), 4, out), 8u);
    EXPECT_EQ(out, "007FA0FF");
    EXPECT_EQ(ToHex(QorBuf(bytes.data(), 4), out), 8u);
    EXPECT_EQ(out, "007FA0FF");
    EXPECT_EQ(ToHex(QorBuf(), out), 0u);
    EXPECT_EQ(out, "");
    EXPECT_EQ(ToHex(std::string("AZ")), "415A");

    // Each byte is written followed by the separator, and each line starts with indent spaces. The
    // fit check also runs after the last byte. In the width-6 case, "  03" plus " " plus 2 is 7,
    // so the output ends with CRLF and a fresh indent instead of the separator.
    struct Case {
        std::string data;
        uint32_t width;
        const char* separator;
        uint32_t indent;
        const char* dump;
    } cases[] = {
        {"\x01\x02\x03", 80, " ", 2, "  01 02 03 "},
        {"\x01\x02\x03\x04\x05", 8, " ", 2, "  01 02\r\n  03 04\r\n  05 "},
        // A line, the separator and 2 exactly at the width still fit; one more breaks.
        {"\x01\x02\x03\x04\x05", 7, " ", 2, "  01 02\r\n  03 04\r\n  05 "},
        {"\x01\x02\x03", 6, " ", 2, "  01\r\n  02\r\n  03\r\n  "},
        {"\xAB\xCD", 80, ", ", 0, "AB, CD, "},
        {"\xAB\xCD", 1, "-", 3, "   AB\r\n   CD\r\n   "},  // a width below the indent
        {"", 80, " ", 2, "  "},
    };
    // Both overloads write into the same out, so the equal results show that HexDump replaces the
    // earlier text rather than appending to it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dump);
        HexDump(c.data.data(), static_cast<uint32_t>(c.data.size()), out, c.width, c.separator,
                c.indent);
        EXPECT_EQ(out, c.dump);
        HexDump(QorBuf(c.data.data(), static_cast<uint32_t>(c.data.size())), out, c.width,
                c.separator, c.indent);
        EXPECT_EQ(out, c.dump);
    }
}

// Blanks, tabs, CR and LF are skipped without being listed, and lower-case digits are accepted. An
// odd digit count ("0AF"), an unlisted character (',' or ';'), a non-hex letter and a sign are all
// refused.
TEST(HexTextTest, FromHexDecodesTokensAndRefusesOtherCharacters) {
    struct Case {
        const char* text;
        const char* separators;
        bool valid;
        std::string bytes;
    } cases[] = {
        {"0A FF", "", true, std::string("\x0A\xFF")},
        {"0A,FF", ",", true, std::string("\x0A\xFF")},
        {" \t0aff\r\n10 ", "", true, std::string("\x0A\xFF\x10")},
        {" \r\n\t", "", true, ""},
        {"0AF", "", false, ""},
        {"0A,FF", "", false, ""},
        {"0G", "", false, ""},
        {"+1", "", false, ""},
        {"0A;FF", ",", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // out starts as "keep" so that each refused case can check that a failed decode leaves the
        // output buffer untouched.
        QorBuf out("keep", 4);
        if (!c.valid) {
            try {
                FromHex(c.text, out, c.separators);
                ADD_FAILURE() << "no exception";
            } catch (const QorExceptBase& e) {
                // A refusal throws QorExceptBase with code 18. Its location names QorUtilsHex.cpp
                // and points to a line that uses QOR_HERE.
                EXPECT_EQ(e.GetErrCode(), 18);
                EXPECT_EQ(e.GetLocation().File(), "QorUtilsHex.cpp");
                EXPECT_NE(qortest::ThrowSiteLine(e.GetLocation()).find("QOR_HERE"),
                          std::string::npos);
            }
            EXPECT_EQ(Bytes(out), "keep");
            EXPECT_THROW(FromHex(c.text, c.separators), QorExceptBase);
            continue;
        }
        FromHex(c.text, out, c.separators);
        EXPECT_EQ(Bytes(out), c.bytes);
        EXPECT_EQ(FromHex(c.text, c.separators), c.bytes);
        // length starts at 99 to prove that the call overwrites it. The guard covers a null block
        // when the result is empty, and the block is released with std::free.
        char* block = nullptr;
        uint32_t length = 99;
        FromHex(c.text, block, length, c.separators);
        EXPECT_EQ(std::string(block ? block : "", length), c.bytes);
        std::free(block);
    }
    // An empty text leaves the buffer's old content in place. A text of only whitespace is still
    // decoded, and it empties the buffer.
    QorBuf untouched("keep", 4);
    FromHex("", untouched, "");
    EXPECT_EQ(Bytes(untouched), "keep");
}

// The QorBuf forms store the terminating zero, so "abc" gives 4 bytes. The char** form returns 2
// for a one-character input: one byte plus the zero.
TEST(CodePageTextTest, Utf8AndAnsiConversions) {
    const std::string ansi = qortest::Cp1250("őrző");
    std::string out;
    EXPECT_TRUE(Utf8ToAnsi(std::string("őrző"), out, true));
    EXPECT_EQ(out, ansi);
    EXPECT_TRUE(AnsiToUtf8(ansi, out, true));
    EXPECT_EQ(out, "őrző");

    QorBuf buf;
    EXPECT_TRUE(Utf8ToAnsi("abc", buf, true));
    EXPECT_EQ(Bytes(buf), std::string("abc", 4));
    EXPECT_TRUE(AnsiToUtf8(ansi.c_str(), buf, true));
    EXPECT_EQ(Bytes(buf), std::string("őrző") + '\0');

    char* block = nullptr;
    EXPECT_EQ(Utf8ToAnsi("ő", &block, true), 2);
    EXPECT_EQ(std::string(block), "\xF5");
    std::free(block);
}

// Saving all 256 byte values and loading them back shows that no byte is altered or dropped,
// including zero and the high bytes.
TEST(WholeFileTest, RoundTripsOfBuffersAndTexts) {
    qortest::TempDir dir;
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    EXPECT_TRUE(SaveBufToFile(QorBuf(all.data(), 256), dir / "bin", true, false, false));
    QorBuf loaded;
    EXPECT_TRUE(LoadFileToBuf(dir / "bin", loaded, true));
    EXPECT_EQ(Bytes(loaded), all);

    // A shorter text replaces the whole content; the text ends at its first zero.
    EXPECT_TRUE(SaveTextFile(std::string("short\0rest", 10), dir / "bin", true, false, false));
    std::string text = "old";
    EXPECT_TRUE(LoadTextFile(dir / "bin", text, true));
    EXPECT_EQ(text, "short");

    EXPECT_TRUE(SaveTextFile("", dir / "empty", true, false, false));
    EXPECT_TRUE(LoadFileToBuf(dir / "empty", loaded, true));
    EXPECT_TRUE(loaded.IsEmpty());

    // The same call fails while the directories are missing. It succeeds when the last flag is
    // set, because with that flag the missing directories are created.
    EXPECT_FALSE(SaveTextFile("x", dir / "new/dirs/f", false, false, false));
    EXPECT_TRUE(SaveTextFile("x", dir / "new/dirs/f", true, false, true));
    EXPECT_EQ(ReadFile(dir / "new/dirs/f"), "x");

    // Relative names are resolved against the current directory.
    const std::string previous = SetCurrentDir(dir.Path(), true);
    EXPECT_TRUE(SaveTextFile("rel", "relative.txt", true, false, false));
    SetCurrentDir(previous, true);
    EXPECT_EQ(ReadFile(dir / "relative.txt"), "rel");
}

// With the throw flag off, a failed load returns false and also clears the text ("old" becomes
// ""). With the flag on, a missing file throws QorExceptSys carrying ENOENT. An empty name throws
// QorFileExcept even with the flag off.
TEST(WholeFileTest, FailuresAreReportedAndNothingIsCut) {
    qortest::TempDir dir;
    std::string text = "old";
    EXPECT_FALSE(LoadTextFile(dir / "missing", text, false));
    EXPECT_EQ(text, "");
    try {
        LoadTextFile(dir / "missing", text, true);
        ADD_FAILURE() << "no exception";
    } catch (const QorExceptSys& e) {
        EXPECT_EQ(e.GetErrCode(), ENOENT);
    }
    EXPECT_THROW(LoadTextFile("", text, false), QorFileExcept);

    // With the fourth flag off, a save to a read-only file fails or throws and leaves its content.
    // With the flag on, the save replaces the content.
    WriteFile(dir / "ro", "keep");
    SetFileAttr(dir / "ro", kAttrReadOnly, true, true);
    EXPECT_FALSE(SaveTextFile("new", dir / "ro", false, false, false));
    EXPECT_THROW(SaveTextFile("new", dir / "ro", true, false, false), QorExceptSys);
    EXPECT_EQ(ReadFile(dir / "ro"), "keep");
    EXPECT_TRUE(SaveTextFile("new", dir / "ro", true, true, false));
    EXPECT_EQ(ReadFile(dir / "ro"), "new");

    {
        // While full is alive, every Write operation fails with ENOSPC and every other operation
        // gets 0, which lets it run normally. The enclosing block ends the injection before the
        // size checks below.
        platform::ScopedFsFailure full([](platform::FsOp op, std::string_view) {
            return op == platform::FsOp::Write ? ENOSPC : 0;
        });
        EXPECT_FALSE(SaveTextFile("data", dir / "f", false, false, false));
        EXPECT_THROW(SaveTextFile("data", dir / "f", true, false, false), QorExceptSys);
    }

    // Beyond what a buffer holds (2 GiB) and beyond 32 bits: refused, never cut.
    for (uint64_t size : {0x80000000ull, 0x140000000ull}) {
        SCOPED_TRACE(size);
        WriteFile(dir / "big", "");
        std::filesystem::resize_file(dir / "big", size);
        // loaded starts as "keep" so that the check after the loop can confirm a refused load
        // leaves the buffer as it was.
        QorBuf loaded("keep", 4);
        EXPECT_FALSE(LoadFileToBuf(dir / "big", loaded, false));
        try {
            LoadFileToBuf(dir / "big", loaded, true);
            ADD_FAILURE() << "no exception";
        } catch (const QorExceptSys& e) {
            EXPECT_EQ(e.GetErrCode(), EFBIG);
        }
        EXPECT_EQ(Bytes(loaded), "keep");
    }
}

}  // namespace
