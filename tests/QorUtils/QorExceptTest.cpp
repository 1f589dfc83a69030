/*
 * Tests the exception classes. FormatArgs fills %n placeholders, QorExceptBaseArg places arguments
 * that are left unused, QorExceptBase turns error codes into text ids and takes the text from a
 * table installed by qortest::LibraryTexts, falling back to a built-in English message that names
 * the class, code and location when no table is present. QorExceptSys uses the system error text,
 * and QorExceptTrans copies other exceptions. Expected library texts pass through Cp1250 because
 * that is the encoding the library's texts are compared in.
 */
#include "GenModules/QorUtils/QorExcept.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "TestSupport.h"

namespace {

using qortest::Cp1250;

// References are 1-based and "%%" escapes a percent. "%0" and "%x" stay as written. A reference
// past the list keeps its digits but drops the percent, so "%3" gives "3". Digits are read
// greedily, so "%12" means argument 12 and not "%1" followed by "2"; the huge number takes the
// same path.
TEST(FormatArgsTest, PlaceholderCases) {
    const StrVector ab = StrVector("a") << "b";
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"x%2y%1", "xbya"}, {"%%1", "%1"},
        {"%0", "%0"},       {"%x", "%x"},
        {"%3", "3"},        {"100%", "100%"},
        {"%12", "12"},      {"%1%1", "aa"},
        {"", ""},           {"no refs", "no refs"},
        {"%\xE9", "%\xE9"}, {"%99999999999999999999999", "99999999999999999999999"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatArgs(c.text, ab), c.expected) << c.text;
}

// Each argument that is never referenced is listed once, even when another is used twice. The list
// is replaced on each call, not added to.
TEST(FormatArgsTest, UnusedListMarksEachArgumentOnce) {
    const StrVector abc = StrVector("a") << "b"
                                         << "c";
    StrVector unused;
    EXPECT_EQ(FormatArgs("%1%1", abc, &unused), "aa");
    EXPECT_EQ(unused, (StrVector("b") << "c"));
    FormatArgs("plain", abc, &unused);
    EXPECT_EQ(unused, abc);
}

// The first unused argument fills "%s", and the rest are appended after CRLF, in parentheses and
// separated by commas. With no arguments "%1" is left as it is.
TEST(QorExceptBaseArgTest, UnusedArgumentsFillPercentSOrAreAppended) {
    const StrVector abc = StrVector("a") << "b"
                                         << "c";
    EXPECT_STREQ(QorExceptBaseArg(std::string("%2 and %s"), abc, nullptr).what(),
                 "b and a\r\n (c)");
    EXPECT_STREQ(QorExceptBaseArg(std::string("plain"), abc, nullptr).what(),
                 "plain\r\n (a, b, c)");
    EXPECT_STREQ(QorExceptBaseArg(std::string("keep %1"), StrVector(), nullptr).what(), "keep %1");
}

// Inserted text is not scanned again: "50%s" fills the first "%s", and the second is filled with
// "x".
TEST(QorExceptBaseArgTest, ArgumentHoldingPercentSIsNotRefilled) {
    const StrVector args = StrVector("50%s") << "x";
    EXPECT_STREQ(QorExceptBaseArg(std::string("%s then %s"), args, nullptr).what(), "50%s then x");
}

// ESC, DEL and a CR not followed by LF are escaped as \xNN, while CRLF, tab and a lone LF stay.
// The format text's own CRLF is untouched.
TEST(QorExceptBaseArgTest, ControlBytesOfArgumentsAreShownEscaped) {
    const StrVector args = StrVector("a\x1b[2Jb") << "line\r\nnext\x7f\tlast\rover\n";
    EXPECT_STREQ(QorExceptBaseArg(std::string("%1:\r\n%s"), args, nullptr).what(),
                 "a\\x1B[2Jb:\r\nline\r\nnext\\x7F\tlast\\x0Dover\n");
}

// Codes 0 to 251 map to 20000 + code. Codes outside that range, such as 500 and -1, get text id 0
// and the generic text.
TEST(QorExceptBaseTest, TextIdsAndRanges) {
    qortest::LibraryTexts texts;
    struct Case {
        int32_t code;
        uint16_t id;
        const char* utf8;
    } cases[] = {
        {0, 20000, "Nincs hiba!"},
        {17, 20017, "Az adat nem található!"},
        {250, 20250, "Inicializáció megszakadt"},
        {251, 20251, "A felhasználó a műveletet megszakította"},
        {500, 0, "Ismeretlen hiba!"},
        {-1, 0, "Ismeretlen hiba!"},
    };
    for (const Case& c : cases) {
        QorExceptBase e(c.code, nullptr);
        EXPECT_EQ(e.GetTextId(), c.id) << c.code;
        EXPECT_EQ(std::string(e.what()), Cp1250(c.utf8)) << c.code;
    }
}

// In the base class, codes 1 to 4, 8, 9 and out-of-range codes count as errors; 0, 5, 10, 17 and
// 250 do not.
TEST(QorExceptBaseTest, IsErrorInBaseClass) {
    for (int32_t code : {1, 2, 3, 4, 8, 9, -1, 500})
        EXPECT_TRUE(QorExceptBase(code, nullptr).IsError()) << code;
    for (int32_t code : {0, 5, 10, 17, 250})
        EXPECT_FALSE(QorExceptBase(code, nullptr).IsError()) << code;
}

// A message passed in is used even when the table has a text for the code. A message alone gives
// code -1.
TEST(QorExceptBaseTest, GivenMessageIsKeptEvenForCodesWithTexts) {
    qortest::LibraryTexts texts;
    QorExceptBase e(17, "own text", ExceptLocation(), nullptr);
    EXPECT_STREQ(e.what(), "own text");
    EXPECT_EQ(QorExceptBase("m", nullptr).GetErrCode(), -1);
}

// With a table QoVectorExcept shows the text for code 17; without one it shows the fallback naming
// code 17.
TEST(QorExceptBaseTest, VectorExceptionWithAndWithoutTexts) {
    {
        qortest::LibraryTexts texts;
        EXPECT_EQ(std::string(QoVectorExcept().what()), Cp1250("Az adat nem található!"));
    }
    EXPECT_STREQ(QoVectorExcept().what(),
                 "Error text missing from module resource. Exception: QoVectorExcept, ErrCode: 17");
}

TEST(QorExceptBaseTest, BuiltInTextWithLocationAndArguments) {
    // Without texts the fallback adds the location and then the arguments.
    QorExceptBaseArg e(12, ExceptLocation("File.cpp", "NULL", 42), StrVector("5") << "3", nullptr);
    EXPECT_STREQ(e.what(),
                 "Error text missing from module resource. Exception: QorExceptBaseArg, ErrCode: "
                 "12 throwed from: file File.cpp, function NULL, line 42\r\n (5, 3)");
}

TEST(QorExceptBaseTest, LocationTextWithLibraryLabels) {
    qortest::LibraryTexts texts;
    // The multi-line form pads its labels to one column. Without a location the text is empty.
    QorExceptBase e(4, ExceptLocation("QoConn.cpp", "NULL", 7), nullptr);
    EXPECT_EQ(e.GetLocationText(true),
              Cp1250("Modul:      QoConn.cpp\r\nEljárás:    NULL\r\nSor:        7"));
    EXPECT_EQ(e.GetLocationText(false), Cp1250("Modul: QoConn.cpp, Eljárás: NULL, Sor: 7"));
    EXPECT_EQ(QorExceptBase(4, nullptr).GetLocationText(true), "");
}

TEST(QorExceptBaseTest, MissingTextNamesTheIdClassAndPlace) {
    qortest::LibraryTexts texts;
    // 249 lies in range, but its id is missing from the table, so the fallback names the id, the
    // class and the file.
    QorExceptBase e(249, QOR_HERE, nullptr);  // 20249 is not in the table
    std::string text = e.what();
    EXPECT_NE(text.find("20249"), std::string::npos) << qortest::Utf8(text);
    EXPECT_NE(text.find("QorExceptBase"), std::string::npos);
    EXPECT_NE(text.find("QorExceptTest.cpp"), std::string::npos);
}

// Only the range and the text base are overridden, so 705 maps to 20705.
class QorExceptFileLike : public QorExceptBaseArg {
  public:
    using QorExceptBaseArg::QorExceptBaseArg;
    CodeRange GetLocalRange() const override { return {700, 749}; }
    int32_t GetLocalBase() const override { return 20700; }
};

TEST(QorExceptBaseTest, SubclassRangesAreUsedVirtually) {
    QorExceptFileLike e(705, StrVector(), nullptr);
    EXPECT_EQ(e.GetTextId(), 20705);
    // A code below the subclass's range counts as an error.
    EXPECT_TRUE(QorExceptFileLike(3, StrVector(), nullptr).IsError());  // below its local range
}

// A known errno gives the system text, followed by a blank line and the arguments.
TEST(QorExceptSysTest, SystemTextAndFallbacks) {
    QorExceptSys known(ENOENT, QOR_HERE, StrVector("a.txt"), nullptr);
    EXPECT_STREQ(known.what(), "No such file or directory\r\n\r\n (a.txt)");
    // A code without a text: the text of the error that lookup left, with the code.
    QorExceptSys unknown(99999, QOR_HERE, StrVector("x"), nullptr);
    EXPECT_STREQ(unknown.what(), "Invalid argument\r\n\r\n (99999)");
}

// GetText keeps the unformatted text and what() the formatted one. A copy made from the base-class
// reference keeps the formatted text but has no arguments.
TEST(QorExceptTransTest, BuiltFromOtherExceptions) {
    QorExceptBaseArg arg(std::string("server %1"), StrVector("down"), "detail");
    QorExceptTrans fromArg(arg);
    EXPECT_EQ(fromArg.GetText(), "server %1");
    EXPECT_STREQ(fromArg.what(), "server down");
    EXPECT_EQ(fromArg.GetAddInfo(), "detail");
    QorExceptTrans fromBase(static_cast<const QorExceptBase&>(arg));
    EXPECT_STREQ(fromBase.what(), "server down");
    EXPECT_TRUE(fromBase.GetArgs().empty());
}

}  // namespace
