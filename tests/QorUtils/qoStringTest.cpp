/*
 * Checks qoString, a byte string that may carry a std::locale. The tests cover formatting past the
 * first buffer, number and bool conversions, locale copying and exchange, and case conversion over
 * a range. They also cover trimming and affix removal, range-limited and case-insensitive
 * replacing and searching, comparisons that require equal locales, and position and iterator
 * checks. A string without a locale uses the classic one, so accented code page 1250 bytes keep
 * their case and compare as bytes. Failures are checked through ThrowsCode by error code: 10 and
 * 11 for positions, 4 for a locale mismatch.
 */
#include "GenModules/QorUtils/qoString.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace qorutils;

namespace {

using qortest::Cp1250;
using qortest::ThrowsCode;

TEST(qoStringTest, FormatGrowsPastTheFirstBuffer) {
    // Results of these lengths: 999 fills the first 1000-byte buffer with its terminator.
    for (size_t n : {998u, 999u, 1000u, 1001u, 1999u, 2000u, 5000u}) {
        qoString s("old");
        s.Format("%s|%d", std::string(n - 2, 'x').c_str(), 7);
        EXPECT_EQ(s.Str(), std::string(n - 2, 'x') + "|7") << n;
        qoString appended("ab");
        appended.AppendFormat("%s", std::string(n - 2, 'y').c_str());
        EXPECT_EQ(appended.Str(), "ab" + std::string(n - 2, 'y')) << n;
    }
    qoString s("head:");
    s.AppendFormat("%03d-%s", 5, std::string(1500, 'y').c_str());
    EXPECT_EQ(s.Str(), "head:005-" + std::string(1500, 'y'));
    // FormatCopy leaves s alone, so its size is still 5 + 4 + 1500 = 1509.
    EXPECT_EQ(s.FormatCopy("%c", 'z').Str(), "z");
    EXPECT_EQ(s.size(), 1509u);
}

TEST(qoStringTest, ConstructionAssignmentAndAppending) {
    const std::locale hu = qortest::HungarianLocale();
    // Negative values in base 16 print as their 32-bit two's complement, while base 10 keeps the
    // sign.
    EXPECT_EQ(qoString(&hu, -1, 16).Str(), "ffffffff");
    EXPECT_EQ(qoString(&hu, static_cast<short>(-2), 10).Str(), "-2");
    EXPECT_EQ(qoString(&hu, static_cast<unsigned short>(65535), 16).Str(), "ffff");
    EXPECT_EQ(qoString(&hu, -7L, 10).Str(), "-7");
    EXPECT_EQ(qoString(&hu, 4294967295UL, 16).Str(), "ffffffff");
    EXPECT_TRUE(qoString(&hu, 1L, 10).HasLocale());
    // The Hungarian locale prints a decimal comma, and 2 is the number of digits after it.
    EXPECT_EQ(qoString(&hu, 3.14159, 2).Str(), "3,14");
    EXPECT_EQ(qoString(&hu, 'x').Str(), "x");
    EXPECT_TRUE(qoString(&hu, "a").HasLocale());

    // Built from a std::string, all five bytes including the zero are kept. Assigning from another
    // qoString, by copy or by move, keeps only the bytes before the first zero.
    qoString withZero(std::string("ab\0cd", 5));
    EXPECT_EQ(withZero.size(), 5u);
    qoString assigned;
    assigned = withZero;
    EXPECT_EQ(assigned.Str(), "ab");
    assigned = qoString(std::string("cd\0ef", 5));
    EXPECT_EQ(assigned.Str(), "cd");
    withZero.Replace("a", "A");  // editing keeps every byte
    EXPECT_EQ(withZero.Str(), std::string("Ab\0cd", 5));
    // A bool is stored as one byte of value 1 or 0, not as text.
    assigned = true;
    EXPECT_EQ(assigned.Str(), std::string(1, '\1'));
    assigned = false;
    EXPECT_EQ(assigned.Str(), std::string(1, '\0'));

    qoString s;
    // Each += appends the value's text for unsigned, char, short, C string, long long, std::string
    // and double; the double gets no trailing zeros.
    s += 4294967295u;
    s += ' ';
    s += static_cast<short>(-2);
    s += " ";
    s += -9000000000LL;
    s += std::string(" ");
    s += 2.5;
    EXPECT_EQ(s.Str(), "4294967295 -2 -9000000000 2.5");
    EXPECT_EQ(qoString().SetInt(-1, 16).Str(), "ffffffff");
    EXPECT_EQ(qoString().SetLong(-10).Str(), "-10");
    EXPECT_EQ(qoString().SetULong(4294967295u, 16).Str(), "ffffffff");
    // SetDouble with 2 keeps both digits after the point, unlike the double append above.
    EXPECT_EQ(qoString().SetDouble(2.5, 2).Str(), "2.50");
}

TEST(qoStringTest, LocaleOwnership) {
    const std::locale hu = qortest::HungarianLocale();
    qoString s(&hu, "x");
    qoString copy(s);
    EXPECT_EQ(copy.GetLocale(), hu);
    // A null locale drops the string's own one, so it reports the global default.
    s.SetLocale(nullptr);
    EXPECT_EQ(s.GetLocale(), std::locale());
    // ExchangeLocale installs the new locale and returns the old one.
    EXPECT_EQ(copy.ExchangeLocale(std::locale::classic()), hu);
    EXPECT_EQ(copy.GetLocale(), std::locale::classic());
}

TEST(qoStringTest, CaseConversionWithAndWithoutLocale) {
    const std::locale hu = qortest::HungarianLocale();
    qoString s(&hu, Cp1250("árvíz"));
    // With the locale, á and í are upper-cased too. With false only ASCII letters change, and (1,
    // 2) covers "rv" only.
    EXPECT_EQ(s.MakeUpperCopy().Str(), Cp1250("ÁRVÍZ"));
    EXPECT_EQ(s.MakeUpperCopy(false).Str(), Cp1250("áRVíZ"));
    EXPECT_EQ(s.MakeUpperCopy(1, 2).Str(), Cp1250("áRVíz"));
    EXPECT_EQ(s.Str(), Cp1250("árvíz"));  // copies leave the object alone
    EXPECT_EQ(qoString(Cp1250("árvíz")).MakeUpper().Str(), Cp1250("áRVíZ"));  // global: classic
    // The range 0, 2 covers "ÁR": the classic locale leaves Á and lowers R.
    EXPECT_EQ(qoString(Cp1250("ÁRVÍZ")).MakeLower(0, 2).Str(), Cp1250("ÁrVÍZ"));

    qoString abc("abc");
    EXPECT_EQ(abc.MakeUpper(99, 0).Str(), "abc");  // a length of 0 is never checked
    // Position 3 equals the size and changes nothing. Position 4 passes the size and throws code
    // 10 with the text, the position 4 and the size 3.
    EXPECT_EQ(abc.MakeUpper(3, 5).Str(), "abc");
    EXPECT_TRUE(ThrowsCode([&] { abc.MakeUpper(4, 1); }, 10,
                           StrVector("abc") << "\r\npos, size: " << 4u << 3u));
}

TEST(qoStringTest, TrimEraseAndAffixLists) {
    EXPECT_EQ(qoString("  a b ").Trim(" ").Str(), "a b");
    EXPECT_EQ(qoString("xxaxx").TrimCharLeft('x').Str(), "axx");
    const qoString padded("--a--");
    EXPECT_EQ(padded.TrimCharCopy('-').Str(), "a");
    EXPECT_EQ(padded.Str(), "--a--");
    // A leading affix is removed as often as it repeats: "abababc" loses three "ab".
    EXPECT_EQ(qoString("abababc").EraseLeading("ab").Str(), "c");
    const StrVector affixes = StrVector("ab") << "XY";
    // With a list, any affix may follow any other: "ab", "XY", "ab", "XY" are all removed.
    EXPECT_EQ(qoString("abXYabXYc").EraseLeading(affixes).Str(), "c");
    EXPECT_EQ(qoString("cXYabXY").EraseTrailing(affixes).Str(), "c");
    EXPECT_EQ(qoString("XYabcab").EraseBoth(affixes).Str(), "c");
    // An empty affix in the list is skipped, and "z" does not lead, so nothing changes.
    EXPECT_EQ(qoString("abc").EraseLeading(StrVector("") << "z").Str(), "abc");
}

TEST(qoStringTest, ReplaceAndRemove) {
    const std::locale hu = qortest::HungarianLocale();
    const qoString abc(&hu, "a.b.c");
    qoString all = abc.ReplaceCopy(".", ",");
    EXPECT_EQ(all.Str(), "a,b,c");
    // The copy keeps the source's locale.
    EXPECT_EQ(all.GetLocale(), hu);
    // The range is a start and a length: 0, 2 reaches only the first dot.
    EXPECT_EQ(abc.ReplaceCopy(".", ",", 0, 2).Str(), "a,b.c");
    // Only occurrences that end inside the range: one that straddles its end stays.
    EXPECT_EQ(qoString("abcab").ReplaceCopy("ab", "x", 0, 4).Str(), "xcab");
    EXPECT_EQ(qoString("abcab").ReplaceCopy("ab", "x", 0, 5).Str(), "xcx");
    // Range 1, 4 covers "bcab", where "ab" ends inside and matches case-insensitively. Range 1, 3
    // stops at position 4, before that "ab" ends.
    EXPECT_EQ(qoString("abcab").ReplaceCopy("AB", "x", 1, 4, true).Str(), "abcx");
    EXPECT_EQ(qoString("abcab").ReplaceCopy("AB", "x", 1, 3, true).Str(), "abcab");
    EXPECT_EQ(abc.RemoveCopy(".").Str(), "abc");
    // An empty search text replaces nothing.
    EXPECT_EQ(abc.ReplaceCopy("", "x").Str(), "a.b.c");
    // Case-insensitive matching uses the Hungarian locale, so "ÁRVÍZ" matches "árvíz".
    EXPECT_EQ(
        qoString(&hu, Cp1250("xÁRVÍZ árvíz")).Replace(Cp1250("árvíz"), "-", 0, npos, true).Str(),
        "x- -");
    // Reverse replacing works back from the end: npos with length 3 covers "b.c", so only the last
    // dot changes.
    EXPECT_EQ(abc.ReverseReplaceCopy(".", ",", npos, 3).Str(), "a.b,c");
    EXPECT_EQ(abc.ReverseReplaceCopy(".", ",").Str(), "a,b,c");
    EXPECT_EQ(abc.ReverseRemoveCopy(".", 3).Str(), "ab.c");
    EXPECT_TRUE(ThrowsCode([] { qoString("a.b").Replace('.', ','); }, 5));
    EXPECT_TRUE(ThrowsCode([] { qoString("a.b").ReverseReplace('.', ','); }, 5));
    // Start 6 past size 5 throws code 10 with the text, then the position and the size.
    EXPECT_TRUE(ThrowsCode([&] { abc.ReplaceCopy(".", ",", 6); }, 10,
                           StrVector("a.b.c") << "\r\npos, size: " << 6u << 5u));
}

TEST(qoStringTest, Searching) {
    // The third argument turns on case-insensitive matching.
    EXPECT_EQ(qoString("xABCx").Find("abc", 0, true), 1u);
    EXPECT_EQ(qoString("xABCx").Find("abc"), npos);
    EXPECT_EQ(qoString("abcabc").ReverseFind("ABC", npos, true), 3u);
    // A backward search from position 2 finds the match that starts at or before it.
    EXPECT_EQ(qoString("abcabc").ReverseFind("abc", 2), 0u);
    // FindWord skips "cat" inside "catalog" and returns the standalone word at 8.
    EXPECT_EQ(qoString("catalog cat").FindWord("cat"), 8u);
    EXPECT_EQ(qoString("cat catalog").ReverseFindWord("cat"), 0u);
    EXPECT_EQ(qoString("banana").Count('a'), 3u);
    // Matches do not overlap: "aaaa" holds two "aa".
    EXPECT_EQ(qoString("aaaa").Count("aa"), 2u);
}

TEST(qoStringTest, ComparisonFollowsTheLocales) {
    const std::locale hu = qortest::HungarianLocale();
    EXPECT_TRUE(qoString("abc") == qoString("abc"));
    // A string with a locale is not equal to the same bytes without one.
    EXPECT_FALSE(qoString(&hu, "abc") == qoString("abc"));
    // Ordering strings with different locales throws code 4, naming both locales; the classic one
    // is "C".
    EXPECT_TRUE(ThrowsCode([&] { (void)(qoString(&hu, "a") < qoString("b")); }, 4,
                           StrVector("value1.locale: ") << "hu_HU.CP1250"
                                                        << "  value2.locale: "
                                                        << "C"));
    EXPECT_TRUE(ThrowsCode([&] { (void)(qoString("a") > qoString(&hu, "b")); }, 4));
    // Hungarian collation: á sorts between a and b.
    const qoString accented(&hu, Cp1250("ár"));
    EXPECT_TRUE(accented < qoString(&hu, "bor"));
    EXPECT_TRUE(qoString(&hu, "bor") > accented);
    // Against a std::string, the qoString's own locale decides the order.
    EXPECT_TRUE(accented < std::string("bor"));
    EXPECT_FALSE(qoString(Cp1250("ár")) < std::string("bor"));  // bytes under the classic locale
    EXPECT_TRUE(accented == Cp1250("ár"));
    EXPECT_TRUE(accented != "ar");
    EXPECT_TRUE(std::string("ar") != accented);
    EXPECT_TRUE(Cp1250("ár") == accented);
}

TEST(qoStringTest, RangeChecksNameTheirTests) {
    const qoString s("abcd");
    const char* b = s.c_str();
    struct Case {
        const char* start;
        const char* end;
        int32_t code;
        const char* arg;
    } cases[] = {
        {b - 1, b, 11, "startIt < begin()"},
        {b + 5, b + 6, 10, "startIt > end()"},
        {b, b + 5, 10, "endIt > end()"},
        {b + 3, b + 2, 10, "endIt < startIt"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(ThrowsCode([&] { s.CheckIterators(c.start, c.end); }, c.code, StrVector(c.arg)))
            << c.arg;
    size_t pos = npos, len = 2;
    // npos resolves to the size 4, and the length 2 is left as it is.
    s.CheckPosBack(pos, len);
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(len, 2u);
}

}  // namespace
