// Number conversions and the number-format cache.
#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <limits>

#include "GenModules/QorUtils/QorUtils.h"
#include "TestSupport.h"

using namespace qorutils;

namespace {

using qortest::ThrowsCode;

// Decimals -1 gives the plain form without an exponent, even for 1e20. The precision counts
// significant digits, so 0.0123 with 2 gives "0.012". NaN and the subnormal DBL_MIN / 4 both print
// "0", and -0.0 prints without a sign.
TEST(NumberToStringTest, DecimalsAndPrecision) {
    struct Case {
        double value;
        int decimals;
        char point;
        const char* text;
    } cases[] = {
        {3.14159, 2, ',', "3,14"},
        {2.5, 2, '.', "2.50"},
        {0, 2, '.', "0.00"},
        {12.5, -1, '.', "12.5"},
        {1e20, -1, '.', "100000000000000000000"},
        {-1.5e20, -1, '.', "-150000000000000000000"},
        {0.0123, 2, '.', "0.012"},  // the precision counts significant digits
        {0.5, 0, '.', "0"},
        {1.6, 0, '.', "2"},
        {1e-5, -1, ',', "0,00001"},
        {-0.0, 1, '.', "0.0"},
        {std::numeric_limits<double>::quiet_NaN(), -1, '.', "0"},
        {DBL_MIN / 4, -1, '.', "0"},
        {123456789012345.0, 0, '.', "123456789012345"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToString(c.value, c.decimals, c.point), c.text) << c.value << "/" << c.decimals;
}

// 1e15 needs 16 integer digits, and with 2 decimals that makes 18 digits, more than DBL_DIG (15).
// The call throws code 10 with the message, 18 and 15 as arguments. +inf throws code 10 and -inf
// throws code 11, both without arguments.
TEST(NumberToStringTest, OutOfRangeValuesThrow) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(ThrowsCode([] { ToString(1e15, 2, '.'); }, 10,
                           StrVector("ToString (Radix > DBL_DIG)") << "18"
                                                                   << "15"));
    EXPECT_TRUE(ThrowsCode([&] { ToString(inf, -1, '.'); }, 10, StrVector()));
    EXPECT_TRUE(ThrowsCode([&] { ToString(-inf, -1, '.'); }, 11, StrVector()));
}

// Missing decimals are padded with zeros, but existing ones are never removed unless 0 is asked,
// which drops the fraction. With -1 only a bare trailing point is dropped.
TEST(NumberToStringTest, FormatDecimals) {
    EXPECT_EQ(FormatDecimals("12", 2, ','), "12,00");
    EXPECT_EQ(FormatDecimals("12.345", 0, '.'), "12");
    EXPECT_EQ(FormatDecimals("12.", -1, '.'), "12");
    EXPECT_EQ(FormatDecimals("12.3", -1, '.'), "12.3");
    EXPECT_EQ(FormatDecimals("1.5", 3, '.'), "1.500");
    EXPECT_EQ(FormatDecimals("1.2345", 2, '.'), "1.2345");  // never cut
}

// The exponent moves the decimal point, so 1.25e+001 gives "12.5" and 1.5e-003 gives "0.0015". A
// text without an exponent comes back unchanged.
TEST(NumberExponentTest, FromExponentForm) {
    struct Case {
        const char* text;
        const char* plain;
    } cases[] = {
        {"1.5e+003", "1500"},  {"1.25e+001", "12.5"}, {"1.5e-003", "0.0015"}, {"1e5", "100000"},
        {"-2.5E+002", "-250"}, {"1.5e+0", "1.5"},     {"123", "123"},         {"7e-1", "0.7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FromExponentForm(c.text, '.', nullptr), c.plain) << c.text;
    EXPECT_EQ(FromExponentForm("1,5e+2", ',', nullptr), "150");
    // A missing exponent, a dangling sign, trailing text, a doubled sign and an exponent out of
    // range all throw code 13, with the text as the only argument.
    for (const char* bad : {"1.5e", "1e+", "1e5x", "1e++5", "1e99999"})
        EXPECT_TRUE(ThrowsCode([&] { FromExponentForm(bad, '.', nullptr); }, 13, StrVector(bad)))
            << bad;
}

// The text is normalised to one leading digit: "0012" drops its zeros and gives "1.2e+1", and an
// all-zero text gives "0.0e+0". A text already in exponent form comes back as it is, and a lone
// digit keeps an empty fraction ("5.e+0").
TEST(NumberExponentTest, ToExponentForm) {
    struct Case {
        const char* text;
        const char* exponent;
    } cases[] = {
        {"123.45", "1.2345e+2"}, {"0.0123", "1.23e-2"}, {"12300", "1.23e+4"}, {"0012", "1.2e+1"},
        {"000", "0.0e+0"},       {"0.00", "0.0e+0"},    {"1e5", "1e5"},       {"5", "5.e+0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToExponentForm(c.text, '.', nullptr), c.exponent) << c.text;
    EXPECT_EQ(ToExponentForm("12,5", ',', nullptr), "1,25e+1");
    // A second point, a point at either end, an empty text, a sign and a non-digit each throw code
    // 13 with the text as the argument.
    for (const char* bad : {"1.2.3", ".5", "0.", "", "-12", "1x"})
        EXPECT_TRUE(ThrowsCode([&] { ToExponentForm(bad, '.', nullptr); }, 13, StrVector(bad)))
            << bad;
}

// Negative values in a radix other than 10 show the two's-complement pattern of the argument's own
// width: -1 as int gives 8 hex digits, and -1LL in radix 2 gives 64 ones. Digits above 9 are lower
// case (35 in radix 36 is "z"), and radix 1 throws code 13.
TEST(NumberRadixTest, IntegersInARadix) {
    EXPECT_EQ(ToString(-1, 16), "ffffffff");
    EXPECT_EQ(ToString(-1, 10), "-1");
    EXPECT_EQ(ToString(-1LL, 2), std::string(64, '1'));
    EXPECT_EQ(ToString(static_cast<int32_t>(INT32_MIN), 10), "-2147483648");
    EXPECT_EQ(ToString(255u, 2), "11111111");
    EXPECT_EQ(ToString(35, 36), "z");
    EXPECT_EQ(ToString(18446744073709551615ULL, 10), "18446744073709551615");
    EXPECT_TRUE(ThrowsCode([] { ToString(5, 1); }, 13, StrVector("1")));
}

// HexToInt skips blanks and takes a sign, but lower-case 'f' ends the number ("1f" gives 1).
// "FFFFFFFF" wraps to -1, and null gives 0. ToInt and ToLong clamp at the 32-bit limits. used
// counts the blank and the sign too (" -7x" gives 3), ToULong wraps "-1", and no digits give 0
// with used 0.
TEST(NumberParseTest, IntegersAndRadixTexts) {
    EXPECT_EQ(HexToInt("  -1F"), -31);
    EXPECT_EQ(HexToInt("1f"), 1);
    EXPECT_EQ(HexToInt("FFFFFFFF"), -1);
    EXPECT_EQ(HexToInt("+A"), 10);
    EXPECT_EQ(HexToInt(nullptr), 0);
    EXPECT_EQ(OctToInt("17"), 15);
    EXPECT_EQ(OctToInt("18"), 1);
    EXPECT_EQ(ToInt("  42abc"), 42);
    EXPECT_EQ(ToInt("99999999999"), INT32_MAX);
    EXPECT_EQ(ToLong("-99999999999"), INT32_MIN);
    uint16_t used = 0;
    EXPECT_EQ(ToLong(" -7x", used), -7);
    EXPECT_EQ(used, 3);
    EXPECT_EQ(ToULong("-1", used), 4294967295u);
    EXPECT_EQ(ToULong("99999999999", used), 4294967295u);
    EXPECT_EQ(ToULong("x", used), 0u);
    EXPECT_EQ(used, 0);
}

TEST(NumberParseTest, DoublesWithDecimalTexts) {
    uint16_t used = 9;
    EXPECT_DOUBLE_EQ(ToDouble("3,5", ","), 3.5);
    EXPECT_DOUBLE_EQ(ToDouble("3.5", true), 3.5);
    // used stops after the last digit: two blanks plus "2.5" make 5.
    EXPECT_DOUBLE_EQ(ToDouble("  2.5xyz", used, "."), 2.5);
    EXPECT_EQ(used, 5);
    EXPECT_DOUBLE_EQ(ToDouble("abc", used, false), 0);
    EXPECT_EQ(used, 0);
    // The locale overloads take the decimal character from the locale, so "-1,25" reads as -1.25
    // with the Hungarian locale.
    const std::locale hu = qortest::HungarianLocale();
    EXPECT_DOUBLE_EQ(ToDouble("-1,25", &hu, false), -1.25);
    EXPECT_DOUBLE_EQ(ToDouble("1,25", used, &hu, true), 1.25);
    EXPECT_EQ(used, 4);
}

TEST(NumberFormatTest, CacheRecords) {
    // Records are cached: asking for the same name again returns the same pointer.
    const NumberFormat* c = GetNumberFormat("C", true);
    EXPECT_EQ(c->decimalChar, '.');
    EXPECT_EQ(c->thousandsChar, ',');
    EXPECT_EQ(c->monDecimalChar, '.');
    EXPECT_EQ(c->negativeSign, "-");
    EXPECT_EQ(c->trueText, "true");
    EXPECT_EQ(GetNumberFormat("C", true), c);

    // "HUN" and "Hungarian_Hungary.1250" both reach the Hungarian record, with ',' as the decimal
    // character and "3;0" as the grouping.
    const NumberFormat* hun = GetNumberFormat("HUN", true);
    EXPECT_EQ(hun->decimalChar, ',');
    EXPECT_EQ(hun->thousandsChar, '\xA0');
    EXPECT_EQ(hun->monDecimalChar, ',');
    EXPECT_EQ(hun->grouping, "3;0");
    EXPECT_EQ(hun->falseText, "false");
    EXPECT_EQ(GetNumberFormat("Hungarian_Hungary.1250", false)->decimalChar, ',');

    // An unknown name gives the record of the user's default language name.
    std::string fallback = GetDefaultLocaleName(true, false, false);
    ASSERT_FALSE(fallback.empty());
    EXPECT_EQ(GetNumberFormat("Klingon_Qonos.1", false), GetNumberFormat(fallback.c_str(), false));
    // With the second flag: the country's ISO 3166 code, in capitals.
    const std::string country = GetDefaultLocaleName(true, true, false);
    ASSERT_EQ(country.size(), 2u);
    EXPECT_TRUE(std::isupper(country[0]) && std::isupper(country[1])) << country;
}

// A given locale comes first. A null locale falls back to the name, and a null locale with an
// empty name gives the '.' record. The mixed locale shows that the decimal character comes from
// the numeric facet alone.
TEST(NumberFormatTest, LocaleRecordsAndTheGlobalLocale) {
    const std::locale hu = qortest::HungarianLocale();
    EXPECT_EQ(GetLocaleNumberFormat(&hu, "")->decimalChar, ',');
    EXPECT_EQ(GetLocaleNumberFormat(nullptr, "HUN")->decimalChar, ',');
    EXPECT_EQ(GetLocaleNumberFormat(nullptr, "")->decimalChar, '.');
    const std::locale numericOnly(std::locale::classic(), hu, std::locale::numeric);
    EXPECT_EQ(GetLocaleNumberFormat(&numericOnly, "")->decimalChar, ',');
    EXPECT_EQ(ToString(2.5, 1, &hu, false), "2,5");
    EXPECT_EQ(FormatDecimals("2", 1, &hu, true), "2,0");
    EXPECT_EQ(FromExponentForm("2,5e1", &hu, false), "25");
    EXPECT_EQ(ToExponentForm("2,5", &hu, false), "2,5e+0");
}

// An explicit point character still wins. The forms without one follow the global locale, and so
// does StrVector's number output: 2.5 gives "2,5", and 1.0f gives "1" without a fraction.
TEST(NumberFormatTest, GlobalHungarianLocaleChangesTheRuntimeToo) {
    qortest::ScopedGlobalLocale global(qortest::HungarianLocale());
    // The runtime writes ',' now; the asked character takes its place.
    EXPECT_EQ(ToString(3.25, 2, '.'), "3.25");
    EXPECT_EQ(ToString(3.25, -1), "3,25");
    EXPECT_EQ(ToString(1.5e-7, -1), "0,00000015");
    EXPECT_EQ(FormatDecimals("3", 2), "3,00");
    EXPECT_DOUBLE_EQ(ToDouble("3,25", false), 3.25);
    EXPECT_DOUBLE_EQ(ToDouble("3.25", "."), 3.25);
    uint16_t used = 0;
    EXPECT_DOUBLE_EQ(ToDouble("3.25", used, "."), 3.25);
    EXPECT_EQ(used, 4);
    EXPECT_EQ(StrVector() << 2.5 << 1.0f, StrVector("2,5") << "1");
}

}  // namespace
