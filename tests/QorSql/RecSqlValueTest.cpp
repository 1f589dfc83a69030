/*
 * Tests the SQL value helpers that read quoted parameter lists and TO_DATE, TO_CHAR, SUBSTR and
 * ENCODE calls, pick out sequence references, and turn date-times into field texts and back. Most
 * tests are case tables that pair an input either with its expected result or with the message the
 * helper throws. FailsWith checks those throws for code 2006 and a message prefixed with kAt's row
 * and column. ENCODE results are checked by decoding them with a default ByteRotator, so these
 * tests also rely on that rotator's built-in key.
 */
#include "GenModules/QorCliStl/RecSqlValue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GenModules/QorUtils/ByteRotator.h"
#include "TestSupport.h"

namespace {

using namespace sqlvalue;
using qorDate::QorDateTime;

// Every helper call passes this token, so each failure message starts with row 3 and column 7,
// which FailsWith expects.
const SqlToken kAt("x", 3, 7);

// The value helpers' errors: 2006 with the token's place before the message.
testing::AssertionResult FailsWith(const std::function<void()>& f, const std::string& message) {
    return qortest::ThrowsCode(f, 2006, StrVector("Error in the row 3., column 7.: " + message));
}

TEST(RecSqlValueTest, ParamListReadsQuotedTextsSeparatedByOneComma) {
    // Inside quotes a backslash takes the next character literally: the source text 'it\'s' yields
    // it's, 'a\\' yields a\, and an empty quote pair gives an empty parameter.
    const struct {
        const char* text;
        std::vector<std::string> params;
    } good[] = {
        {"'a'", {"a"}},
        {"'a', 'b' ,'c'", {"a", "b", "c"}},
        {"'it\\'s'", {"it's"}},
        {"'a\\\\', ''", {"a\\", ""}},
    };
    for (const auto& c : good) {
        StrVector list;
        ParseParamList(c.text, list, kAt);
        EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), c.params) << c.text;
    }
    // A backslash right before the end escapes the closing quote and leaves the string open; a
    // missing, doubled or trailing comma gives the list error.
    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"'", "Missing parameter."},
        {"a'", "Missing string begin delimeter."},
        {"'a", "Missing string end delimeter."},
        {"'a\\", "Missing string end delimeter."},
        {"'a' 'b'", "Wrong paremeter list."},
        {"'a',,'b'", "Wrong paremeter list."},
        {"'a',", "Wrong paremeter list."},
    };
    for (const auto& c : bad) {
        StrVector list;
        EXPECT_TRUE(FailsWith([&] { ParseParamList(c.text, list, kAt); }, c.message)) << c.text;
    }
}

TEST(RecSqlValueTest, ToDateReadsTheValueByItsMask) {
    // The value must be as long as its mask, and a one-letter part reads one digit: '25/1/2012
    // 9:05' against 'DD/M/YYYY H:mm' gives month 1 and hour 9. Spaces around the parentheses and
    // commas are accepted.
    const struct {
        const char* call;
        int16_t fields[6];
    } good[] = {
        {"TO_DATE('2012.01.25', 'YYYY.MM.DD')", {2012, 1, 25, 0, 0, 0}},
        {"TO_DATE ( '20120125143005' , 'YYYYMMDDHHmmSS' )", {2012, 1, 25, 14, 30, 5}},
        {"TO_DATE('25/1/2012 9:05', 'DD/M/YYYY H:mm')", {2012, 1, 25, 9, 5, 0}},
    };
    for (const auto& c : good) {
        QorDateTime value;
        ConvertToDate(c.call, value, kAt);
        int16_t f[6] = {};
        ASSERT_TRUE(value.Get(f[0], f[1], f[2], f[3], f[4], f[5], true)) << c.call;
        EXPECT_EQ(std::vector<int16_t>(f, f + 6), std::vector<int16_t>(c.fields, c.fields + 6))
            << c.call;
        // Comparing the formatted forms also checks that a value read through a mask equals one
        // built directly from the same fields.
        EXPECT_EQ(FormatDateMask(value, "YYYY.MM.DD HH:mm:SS"),
                  FormatDateMask(QorDateTime(c.fields[0], c.fields[1], c.fields[2], c.fields[3],
                                             c.fields[4], c.fields[5], true),
                                 "YYYY.MM.DD HH:mm:SS"));
    }
}

TEST(RecSqlValueTest, ToDateRefusesWhatIsNoDate) {
    // Character positions in the messages count from zero: the 'x' in '2012x01.25' is at index 4,
    // where the mask has '.', and the letter O in '2O12' is at index 1. Month 13, February 30 with
    // hour 24 and an eleven-digit year all read digit by digit but fail the validity check.
    const struct {
        const char* call;
        const char* message;
    } bad[] = {
        {"TO_DATE('2012.1.25', 'YYYY.MM.DD')",
         "Cannot convert field value - parameters length is not equal: TO_DATE('2012.1.25', "
         "'YYYY.MM.DD')"},
        {"TO_DATE('2012x01.25', 'YYYY.MM.DD')",
         "Bad date time value: 2012x01.25 - bad character in position 4."},
        {"TO_DATE('2O12.01.25', 'YYYY.MM.DD')",
         "Bad date time value: 2O12.01.25 character in position 1 not a number."},
        {"TO_DATE('2012.13.25', 'YYYY.MM.DD')",
         "Bad date time value: 2012.13.25 is not a valid date and time."},
        {"TO_DATE('2012.02.30 24', 'YYYY.MM.DD HH')",
         "Bad date time value: 2012.02.30 24 is not a valid date and time."},
        {"TO_DATE('12345678901', 'YYYYYYYYYYY')",
         "Bad date time value: 12345678901 is not a valid date and time."},
        {"TO_DATE('2012')",
         "Cannot convert field value - parameter number is invalid: "
         "TO_DATE('2012')"},
        {"TO_DATE '2012', 'YYYY'", "Missing open parentheses: TO_DATE '2012', 'YYYY'"},
        {"TO_DATE('2012', 'YYYY'", "Missing close parentheses: TO_DATE('2012', 'YYYY'"},
    };
    for (const auto& c : bad) {
        QorDateTime value;
        EXPECT_TRUE(FailsWith([&] { ConvertToDate(c.call, value, kAt); }, c.message)) << c.call;
    }
}

TEST(RecSqlValueTest, ToCharFormatsByTheSameMaskLetters) {
    // Each mask letter run prints its field with as many digits as letters, zero-padded: YY gives
    // 12, YYYYY gives 02012 and a single M gives 1. Lower-case mm is minutes, and text without
    // mask letters is copied unchanged.
    const QorDateTime value(2012, 1, 25, 14, 30, 5, true);
    const struct {
        const char* mask;
        const char* text;
    } cases[] = {
        {"YYYY.MM.DD", "2012.01.25"},
        {"YY/M/DD HH:mm:SS", "12/1/25 14:30:05"},
        {"DD-MM-YYYYY", "25-01-02012"},
        {"no parts", "no parts"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateMask(value, c.mask), c.text) << c.mask;
    // A default QorDateTime formats to an empty string whatever the mask.
    EXPECT_EQ(FormatDateMask(QorDateTime(), "YYYY"), "");

    // ParseToChar only splits the call, trimming spaces, and leaves the argument unevaluated; it
    // needs exactly two non-empty arguments.
    const ToCharCall call = ParseToChar("TO_CHAR( SYSDATE ,'YYYY.MM.DD')", kAt);
    EXPECT_EQ(call.argument, "SYSDATE");
    EXPECT_EQ(call.mask, "YYYY.MM.DD");
    EXPECT_TRUE(FailsWith([] { ParseToChar("TO_CHAR('YYYY')", kAt); }, "Wrong paremeter list."));
    EXPECT_TRUE(FailsWith([] { ParseToChar("TO_CHAR(, 'YYYY')", kAt); }, "Wrong paremeter list."));
    EXPECT_TRUE(
        FailsWith([] { ParseToChar("TO_CHAR(d, 'a', 'b')", kAt); }, "Wrong paremeter list."));
}

TEST(RecSqlValueTest, SubstrReadsItsCallAndTakesItsPart) {
    SubstrCall call = ParseSubstr("SUBSTR(NAME, 1, 2)", kAt);
    EXPECT_EQ(call.column, "NAME");
    EXPECT_EQ(call.start, 1);
    EXPECT_EQ(call.length, 2);
    // Without a third argument length stays empty, and the start may be negative.
    call = ParseSubstr("SUBSTR( T.NAME ,-2 )", kAt);
    EXPECT_EQ(call.column, "T.NAME");
    EXPECT_EQ(call.start, -2);
    EXPECT_FALSE(call.length);

    // Unlike TO_DATE, SUBSTR refuses a space before its opening parenthesis.
    const struct {
        const char* call;
        const char* message;
    } bad[] = {
        {"SUBSTR(NAME)", "Wrong paremeter list."},
        {"SUBSTR(NAME, 1, 2, 3)", "Wrong paremeter list."},
        {"SUBSTR(NAME, one)", "Wrong paremeter list."},
        {"SUBSTR(, 1)", "Wrong paremeter list."},
        {"SUBSTR (NAME, 1)", "Missing open parentheses: SUBSTR (NAME, 1)"},
        {"SUBSTR(NAME, 1", "Missing close parentheses: SUBSTR(NAME, 1"},
    };
    for (const auto& c : bad)
        EXPECT_TRUE(FailsWith([&] { ParseSubstr(c.call, kAt); }, c.message)) << c.call;

    // Start counts from 1 and 0 acts as 1. A negative start counts from the end, so -2 on abcdef
    // gives ef, and a length past the end is cut. A start beyond the text, a zero length or a
    // negative start before the text gives an empty string.
    const struct {
        int32_t start;
        std::optional<int32_t> length;
        const char* part;
    } parts[] = {
        {1, 2, "ab"},  {0, 2, "ab"}, {3, {}, "cdef"}, {-2, {}, "ef"},
        {5, 10, "ef"}, {7, 1, ""},   {2, 0, ""},      {-7, 1, ""},
    };
    for (const auto& p : parts)
        EXPECT_EQ(Substr("abcdef", p.start, p.length), p.part) << p.start;
}

TEST(RecSqlValueTest, EncodeScramblesTheUpperCasedText) {
    // The argument is upper-cased before scrambling, so 'abc' and 'ABC' encode alike, and spaces
    // inside the parentheses are ignored.
    const std::string encoded = Encode("ENCODE('abc')", kAt);
    EXPECT_EQ(Encode("ENCODE( 'ABC' )", kAt), encoded);
    std::string decoded = encoded;
    ByteRotator().Decode(static_cast<int32_t>(decoded.size()), decoded.data());
    EXPECT_EQ(decoded, "ABC");
    EXPECT_NE(encoded, "ABC");
    // ENCODE too refuses a space before its parenthesis, and more than one argument gives its own
    // count message.
    EXPECT_TRUE(FailsWith([] { Encode("ENCODE ('abc')", kAt); },
                          "Missing open parentheses: ENCODE ('abc')"));
    EXPECT_TRUE(FailsWith([] { Encode("ENCODE('a','b')", kAt); },
                          "Cannot encode field value - parameter number is invalid: "
                          "ENCODE('a','b')"));
}

TEST(RecSqlValueTest, SequenceValueIsNameDotNextval) {
    const struct {
        const char* value;
        bool sequence;
        const char* after;
    } cases[] = {
        {"MYSEQ.nextval", true, "MYSEQ"},      {"a.NEXTVAL", true, "a"},
        {"a.b.nextval", false, "a.b.nextval"}, {"nextval", false, "nextval"},
        {"a.nextvalue", false, "a.nextvalue"},
    };
    for (const auto& c : cases) {
        // A value counts as a sequence only if exactly one name precedes a case-insensitive
        // .nextval. On a match it is cut down to the name, and otherwise it is left unchanged.
        std::string value = c.value;
        EXPECT_EQ(IsSequenceValue(value), c.sequence) << c.value;
        EXPECT_EQ(value, c.after);
    }
}

// Type 'F' writes the YYYYMMDDHHmmSS digits. Type 'l' writes seconds since 1970-01-01 counted as
// UTC: 1327449600 for 2012-01-25 plus 52205 for 14:30:05 gives 1327501805. Both forms read back to
// an equal value.
TEST(RecSqlValueTest, DateTimeFieldTextsByFieldType) {
    const QorDateTime value(2012, 1, 25, 14, 30, 5);
    std::string text;
    ASSERT_TRUE(DateTimeFieldText(value, 'F', text));
    EXPECT_EQ(text, "20120125143005");
    QorDateTime back;
    ASSERT_TRUE(DateTimeFromFieldText(text, 'F', back));
    EXPECT_EQ(back, value);

    ASSERT_TRUE(DateTimeFieldText(value, 'l', text));
    EXPECT_EQ(text, "1327501805");
    ASSERT_TRUE(DateTimeFromFieldText(text, 'l', back));
    EXPECT_EQ(back, value);

    // Other types such as 'c' give false. So does a 2040 date under 'l', which lies past
    // 2147483647 seconds, reached in January 2038. Text that is not digits, or that names month
    // 13, also fails.
    EXPECT_FALSE(DateTimeFieldText(value, 'c', text));
    EXPECT_FALSE(DateTimeFieldText(QorDateTime(2040, 1, 1), 'l', text));
    EXPECT_FALSE(DateTimeFromFieldText("abc", 'F', back));
    EXPECT_FALSE(DateTimeFromFieldText("20121325000000", 'F', back));
}

}  // namespace
