// Text utilities: case, comparison, search, trimming, splitting, classes, ranges.
#include <gtest/gtest.h>

#include "GenModules/QorUtils/QorUtils.h"
#include "TestSupport.h"

using namespace qorutils;

namespace {

using qortest::Cp1250;
using qortest::ThrowsCode;

// Builds the argument list a range error is expected to carry: the text, a label, the position and
// the text's size. The size argument is the text's length, not the length that was asked for.
StrVector RangeArgs(const std::string& text, size_t pos, size_t size) {
    return StrVector(text) << "\r\npos, size: " << pos << size;
}

// Null as the locale gives the same classic result as the overload without one: only ASCII letters
// change case.
TEST(TextCaseTest, ClassicRulesChangeOnlyAsciiLetters) {
    EXPECT_EQ(ToUpper(Cp1250("abcáé")), Cp1250("ABCáé"));
    EXPECT_EQ(ToLower(Cp1250("ABCÁÉ")), Cp1250("abcÁÉ"));
    EXPECT_EQ(ToUpper(std::string("ab\0cd", 5)), std::string("AB\0cd", 5));  // stops at the zero
    EXPECT_EQ(ToUpper(Cp1250("abcő"), nullptr), Cp1250("ABCő"));
    EXPECT_EQ(ToUpperChar('q', nullptr), 'Q');
}

// The position and length forms change only their range. (1, 2) upper-cases the middle two
// characters, and (2, npos) runs to the end.
TEST(TextCaseTest, HungarianLocaleChangesAccentedLetters) {
    const std::locale hu = qortest::HungarianLocale();
    EXPECT_EQ(ToUpper(Cp1250("abcáéőű"), &hu), Cp1250("ABCÁÉŐŰ"));
    EXPECT_EQ(ToLower(Cp1250("ÁRVÍZTŰRŐ"), &hu), Cp1250("árvíztűrő"));
    EXPECT_EQ(ToUpperChar(Cp1250("ö")[0], &hu), Cp1250("Ö")[0]);
    EXPECT_EQ(ToUpper(Cp1250("őőőő"), 1, 2, &hu), Cp1250("őŐŐő"));
    EXPECT_EQ(ToLower(Cp1250("ŐŐŐ"), 2, npos, &hu), Cp1250("ŐŐő"));
    // The locale-free forms keep following the process setting, which the
    // global locale changes together with the C runtime.
    qortest::ScopedGlobalLocale global(hu);
    EXPECT_EQ(ToUpper(Cp1250("é")), Cp1250("É"));
}

// A length past the end is clamped: (4, 99) changes positions 4 and 5. A position past the size
// throws code 10 with that position and the text's size.
TEST(TextCaseTest, RangesAreChecked) {
    std::string text = "abcdef";
    EXPECT_EQ(UpperInPlace(text, 4, 99), "abcdEF");
    EXPECT_EQ(ToLower("ABC", 1, 1), "AbC");
    EXPECT_TRUE(ThrowsCode([] { ToUpper("abc", 4, 1, nullptr); }, 10, RangeArgs("abc", 4, 3)));
    EXPECT_TRUE(ThrowsCode([&] { UpperInPlace(text, 7, 0); }, 10, RangeArgs(text, 7, 6)));
}

// sign reduces each result to -1, 0 or 1, because only the direction is compared. On these ASCII
// cases a null locale orders like the classic one, and an empty text sorts first.
TEST(TextCompareTest, EmptyRulesCaseAndCollation) {
    struct Case {
        const char* a;
        const char* b;
        bool ignoreCase;
        int sign;
    } cases[] = {
        {"", "", false, 0},      {"", "a", false, -1},     {"a", "", false, 1},
        {"abc", "ABC", true, 0}, {"abc", "ABC", false, 1}, {"ab", "abc", true, -1},
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    const std::locale classic = std::locale::classic();
    for (const Case& c : cases) {
        EXPECT_EQ(sign(Compare(c.a, c.b, c.ignoreCase)), c.sign) << c.a << "|" << c.b;
        EXPECT_EQ(sign(CompareCollate(c.a, c.b, &classic, c.ignoreCase)), c.sign) << c.a;
        EXPECT_EQ(sign(CompareCollate(c.a, c.b, nullptr, c.ignoreCase)), c.sign) << c.a;
    }
    // Compare folds case with classic rules, so the accented capitals still differ. CompareCollate
    // with the Hungarian locale folds them and ranks the text by its rules.
    const std::locale hu = qortest::HungarianLocale();
    EXPECT_EQ(CompareCollate(Cp1250("árvíz"), Cp1250("ÁRVÍZ"), &hu, true), 0);
    EXPECT_NE(Compare(Cp1250("árvíz"), Cp1250("ÁRVÍZ"), true), 0);
    // Hungarian collation puts á between a and b; byte order puts it after z.
    EXPECT_LT(CompareCollate(Cp1250("ár"), "bor", &hu, false), 0);
    EXPECT_GT(Compare(Cp1250("ár"), "bor", false), 0);
}

// CompareNoCase folds to upper case: 'B' (0x42) is below '_' (0x5F), so "a_" is greater.
// CollateNoCase folds to lower case: 'b' (0x62) is above '_', so "a_" is less.
TEST(TextCompareTest, SharedCaseInsensitiveRoutines) {
    EXPECT_EQ(CompareNoCase("SysDb", "SYSDB"), 0);
    EXPECT_TRUE(EqualNoCase("tablespace", "TableSpace"));
    EXPECT_FALSE(EqualNoCase("ab", "abc"));
    EXPECT_LT(CompareNoCase("ab", "abc"), 0);
    // Upper-case folding puts '_' after the letters, lower-case folding before them.
    EXPECT_GT(CompareNoCase("a_", "aB"), 0);
    EXPECT_LT(CollateNoCase("a_", "aB"), 0);
    EXPECT_EQ(CollateNoCase("ABC", "abc"), 0);
    const std::locale hu = qortest::HungarianLocale();
    EXPECT_EQ(CollateNoCase(Cp1250("ÁRVÍZ"), Cp1250("árvíz"), &hu), 0);
    EXPECT_LT(CollateNoCase(Cp1250("Ár"), "bor", &hu), 0);
}

// Occurrences do not overlap, so "aa" fits twice in "aaaa", not three times. An empty needle or an
// empty set counts 0, and the zero byte inside the string is not counted.
TEST(TextCountTest, CountsOfCharsTextsAndSets) {
    EXPECT_EQ(CountText("aaaa", "aa"), 2u);
    EXPECT_EQ(CountText("aaaa", ""), 0u);
    EXPECT_EQ(CountChar(std::string("a\0b", 3), '\0'), 0u);
    EXPECT_EQ(CountChar("banana", 'a'), 3u);
    EXPECT_EQ(CountAnyOf("a,b;c", ",;"), 2u);
    EXPECT_EQ(CountAnyOf("a,b;c", ""), 0u);
}

// (5, 3) covers 5 to 8 and finds AB at 6. (5, 2) ends at 7, and AB at 6 ends at 8, so nothing is
// found. A position equal to the size is allowed and gives npos. ReverseFind's position is the
// range's end: with 7, the AB at 6 overruns and the one at 2 is found.
TEST(TextFindTest, OccurrenceMustEndInsideTheRange) {
    struct Case {
        size_t pos, len, expected;
    } cases[] = {{0, 4, 2}, {5, 3, 6}, {0, 3, npos}, {5, 2, npos}, {0, npos, 2}, {8, npos, npos}};
    for (const Case& c : cases)
        EXPECT_EQ(Find("xxABxxAB", "AB", c.pos, c.len), c.expected) << c.pos << "," << c.len;
    EXPECT_EQ(ReverseFind("xxABxxAB", "AB"), 6u);
    EXPECT_EQ(ReverseFind("xxABxxAB", "AB", 7), 2u);
    EXPECT_EQ(ReverseFind("xxABxxAB", "AB", 8, 3), 6u);
    EXPECT_EQ(ReverseFind("xxABxxAB", "AB", 8, 1), npos);
    EXPECT_TRUE(ThrowsCode([] { Find("abc", "a", 4); }, 10, RangeArgs("abc", 4, 3)));
    EXPECT_TRUE(ThrowsCode([] { ReverseFind("abc", "a", 5); }, 10, RangeArgs("abc", 5, 3)));
}

// With ignoreCase and a locale, both the needle and the text are folded by that locale, so the
// accented forms meet.
TEST(TextFindTest, IgnoreCaseUsesTheSameLocaleForNeedleAndText) {
    EXPECT_EQ(Find("xABCx", "abc", 0, npos, true), 1u);
    const std::locale hu = qortest::HungarianLocale();
    std::string text = Cp1250("az ÁRVÍZ jön");
    EXPECT_EQ(Find(text, Cp1250("árvíz"), 0, npos, true, &hu), 3u);
    EXPECT_EQ(ReverseFind(text, Cp1250("JÖN"), npos, npos, true, &hu), 9u);
    EXPECT_EQ(FindWord(text, Cp1250("árvíz"), 0, npos, true, &hu), 3u);
}

// In "catalog cat" the first "cat" continues into a longer word, so only the one at 8 counts. An
// empty needle gives npos, and a following '.' ends the word.
TEST(TextFindTest, WholeWords) {
    EXPECT_EQ(FindWord("catalog cat", "cat"), 8u);
    EXPECT_EQ(ReverseFindWord("catalog cat", "cat"), 8u);
    EXPECT_EQ(ReverseFindWord("catalog", "cat"), npos);
    EXPECT_EQ(FindWord("catalog cat", ""), npos);
    EXPECT_EQ(FindWord("a cat.", "CAT", 0, npos, true), 2u);
    // Without ignoreCase an occurrence may run past the range; its neighbours
    // are judged in the whole text.
    EXPECT_EQ(FindWord("a cats", "cat", 0, 3), npos);
    EXPECT_EQ(FindWord("a cat", "cat", 0, 3), 2u);
    // With ignoreCase the range is searched alone, its ends are boundaries.
    EXPECT_EQ(FindWord("a cats", "CAT", 0, 5, true), 2u);
}

// '*' matches any run, including an empty one, and '?' matches exactly one character. Letters are
// compared with case. In "a.dbd.dbd" the first ".dbd" has to be passed over so that the pattern
// ends at the last one.
TEST(TextMatchTest, WildcardsBacktrack) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"*.dbd", "name.dbd", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "anything", true},
        {"*a?c", "aabc", true},
        {"a*b*c", "axbxbxc", true},
        {"*.dbd", "name.dbf", false},
        {"*x", "abc", false},
        {"abc", "ABC", false},
        {"a**", "a", true},
        {"?", "", false},
        {"*.dbd", "a.dbd.dbd", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchWildcard(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

// An empty set leaves the text unchanged. EraseLeading removes the prefix as many times as it
// repeats, so "abababc" gives "c". A needle longer than the text removes nothing.
TEST(TextTrimTest, TrimmingAndErasing) {
    EXPECT_EQ(TrimChar("  a b  ", ' '), "a b");
    EXPECT_EQ(TrimChar("    ", ' '), "");
    EXPECT_EQ(TrimCharLeft("xxa", 'x'), "a");
    EXPECT_EQ(TrimCharRight("axx", 'x'), "a");
    EXPECT_EQ(TrimRight("\t \t", " \t"), "");
    EXPECT_EQ(TrimLeft(" \t x \t", " \t"), "x \t");
    EXPECT_EQ(Trim(" \t x \t", " \t"), "x");
    EXPECT_EQ(Trim(" x ", ""), " x ");
    EXPECT_EQ(EraseLeading("abababc", "ab"), "c");
    EXPECT_EQ(EraseLeading("abc", ""), "abc");
    EXPECT_EQ(EraseLeading("a", "ab"), "a");
    EXPECT_EQ(EraseTrailing("cabab", "ab"), "c");
    EXPECT_EQ(EraseBoth("xyaxyxy", "xy"), "a");
}

// The range (0, 2) takes only the dot at 1. In "abcab" the range (1, 4) covers 1 to 5 and includes
// the AB at 3. The range (1, 3) ends at 4, so that AB is left.
TEST(TextReplaceTest, ReplaceAllAndRemoveChars) {
    EXPECT_EQ(ReplaceAll("a.b.c", ".", ","), "a,b,c");
    EXPECT_EQ(ReplaceAll("a.b.c", ".", "."), "a.b.c");
    EXPECT_EQ(ReplaceAll("a.b.c", ".", ",", 0, 2), "a,b.c");
    // Only occurrences that end inside the range: one that straddles its end stays.
    EXPECT_EQ(ReplaceAll("abcab", "ab", "x", 0, 4), "xcab");
    EXPECT_EQ(ReplaceAll("abcab", "ab", "x", 0, 5), "xcx");
    EXPECT_EQ(ReplaceAll("abcab", "ab", "x", 1, 4), "abcx");
    EXPECT_EQ(ReplaceAll("abcab", "ab", "x", 1, 3), "abcab");
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");  // replacements are not searched again
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");       // an empty text to replace never loops
    EXPECT_TRUE(ThrowsCode([] { ReplaceAll("ab", "a", "b", 3); }, 10, RangeArgs("ab", 3, 2)));
    // RemoveChars with the range (0, 4) removes the '-' at 1 and the '_' at 3, and keeps the '-'
    // at 5.
    EXPECT_EQ(RemoveChars("a-b_c-d", "-_", 0, 4), "abc-d");
    EXPECT_EQ(RemoveChars("a-b_c-d", "-_"), "abcd");
    EXPECT_EQ(RemoveChars("a-b", ""), "a-b");
}

// n separators give n + 1 pieces, and empty pieces are kept, including a trailing one.
TEST(TextSplitTest, PlainPieces) {
    struct Case {
        const char* text;
        StrVector pieces;
    } cases[] = {
        {"a,b", StrVector("a") << "b"},
        {"a,", StrVector("a") << ""},
        {",", StrVector("") << ""},
        {"a,,b,", StrVector("a") << ""
                                 << "b"
                                 << ""},
    };
    for (const Case& c : cases) {
        StrVector list;
        EXPECT_TRUE(Split(c.text, list, ','));
        EXPECT_EQ(list, c.pieces) << c.text;
    }
    // An empty text returns false and leaves the list alone. Split appends to the list rather than
    // replacing it, so "keep" stays, and the fourth argument set to true upper-cases the new
    // pieces.
    StrVector list("keep");
    EXPECT_FALSE(Split("", list, ','));
    EXPECT_EQ(list, StrVector("keep"));
    EXPECT_TRUE(Split("x,y", list, ',', true));
    EXPECT_EQ(list, StrVector("keep") << "X"
                                      << "Y");

    StrVector byText;
    EXPECT_TRUE(SplitByText("a\r\nb\r\n", byText, "\r\n"));
    EXPECT_EQ(byText, StrVector("a") << "b"
                                     << "");
    // An empty separator gives the whole text as one piece.
    StrVector whole;
    EXPECT_TRUE(SplitByText("a b", whole, ""));
    EXPECT_EQ(whole, StrVector("a b"));
}

// A piece longer than maxLen is cut at a blank inside the slack before the limit, or otherwise
// hard at maxLen. In the first case the blank at 9 is at least 10 - 2, so the cut falls there and
// the blank is dropped.
TEST(TextSplitTest, WrappingCutsAtABlankNearTheLimitOrHard) {
    struct Case {
        const char* text;
        char separator;
        size_t maxLen;
        StrVector pieces;
    } cases[] = {
        {"aaaa bbbb cccc", '\0', 10, StrVector("aaaa bbbb") << "cccc"},
        {"abcdefghijklmnopqrstuvwxy", '\0', 10,
         StrVector("abcdefghij") << "klmnopqrst"
                                 << "uvwxy"},
        // The blank at 3 is before maxLen - slack (10 - 2): cut hard at 10.
        {"abc defghijklmn", '\0', 10, StrVector("abc defghi") << "jklmn"},
        // A space character at the hard cut is skipped.
        {"abcdefghij\tk", '\0', 10, StrVector("abcdefghij") << "k"},
        {"ab,cdef gh", ',', 5,
         StrVector("ab") << "cdef"
                         << "gh"},
    };
    for (const Case& c : cases) {
        StrVector list;
        EXPECT_TRUE(Split(c.text, list, c.separator, false, c.maxLen));
        EXPECT_EQ(list, c.pieces) << c.text;
    }
}

// SplitByText with the fourth argument set to true upper-cases its pieces, so each expected piece
// goes through ToUpper before the comparison.
TEST(TextSplitTest, WrappingByTextSkipsBlanksAndTabs) {
    struct Case {
        const char* text;
        size_t maxLen;
        StrVector pieces;
    } cases[] = {
        // slack = round(10 * 0.3) = 3: the blank at 7 is late enough.
        {"abcdefg hijklmnop", 10, StrVector("abcdefg") << "hijklmnop"},
        {"abcdef hijklmnop", 10, StrVector("abcdef hij") << "klmnop"},
        {"abcdefghij \t klm", 10, StrVector("abcdefghij") << "klm"},
        {"abcdefghij  \t ", 10, StrVector("abcdefghij") << ""},
    };
    for (const Case& c : cases) {
        StrVector list;
        EXPECT_TRUE(SplitByText(c.text, list, "\r\n", true, c.maxLen));
        EXPECT_EQ(list.size(), c.pieces.size()) << c.text;
        for (size_t i = 0; i < list.size() && i < c.pieces.size(); ++i)
            EXPECT_EQ(list[i], ToUpper(c.pieces[i])) << c.text;
    }
}

// A tab moves to the next multiple of the tab size, and columns restart after each line separator,
// so "\tc" on the second line gets 4 spaces. An empty separator treats the text as one line, and a
// size of 0 leaves tabs as they are.
TEST(TextTabsTest, ExpandTabs) {
    EXPECT_EQ(ExpandTabs("a\tb", 8, "\r\n"), "a       b");
    EXPECT_EQ(ExpandTabs("a\tb\r\n\tc\r\n", 4, "\r\n"), "a   b\r\n    c\r\n");
    EXPECT_EQ(ExpandTabs("x\ty", 4, ""), "x   y");
    EXPECT_EQ(ExpandTabs("x\ty", 0, "\r\n"), "x\ty");
    EXPECT_EQ(ExpandTabsLine("ab\tc", 4, 1, 4), "b   c");  // columns counted from `from`
    EXPECT_EQ(ExpandTabsLine("abc", 4, 2, 1), "");
}

// IsAllDigits refuses an empty text, while IsAllOfClasses accepts one. With a list of classes,
// each character has to belong to at least one class. Without a locale the accented letter is not
// alpha, and with the Hungarian locale it is.
TEST(TextClassTest, ClassesWithAndWithoutLocale) {
    using B = std::ctype_base;
    const std::locale hu = qortest::HungarianLocale();
    EXPECT_TRUE(IsAllDigits("0123"));
    EXPECT_FALSE(IsAllDigits(""));
    EXPECT_TRUE(IsAllOfClasses({B::digit}, ""));
    EXPECT_FALSE(IsAllDigits("12a"));
    EXPECT_TRUE(IsAllDigits("12a", 0, 2));
    EXPECT_TRUE(IsAllPunct(".,;"));
    EXPECT_TRUE(IsAllSpace(" \t\r\n"));
    EXPECT_FALSE(IsAllOfClass(B::alpha, Cp1250("ő")));
    EXPECT_TRUE(IsAllOfClass(B::alpha, Cp1250("ő"), 0, npos, &hu));
    EXPECT_TRUE(IsAllOfClasses({B::digit, B::upper}, "A1B2"));
    EXPECT_FALSE(IsAllOfClasses({B::digit, B::upper}, "A1b2"));
    EXPECT_TRUE(IsAllOfClass(B::alnum, "a1"));
}

TEST(TextClassTest, FindClassRunsAndEnds) {
    using B = std::ctype_base;
    size_t run = 0;
    // With true the first digit is found at 2 and run gets its length, 3. With false the search
    // from 2 finds the first non-digit at 5, and run gets 2 for "cd".
    EXPECT_EQ(FindClass("ab123cd", B::digit, 0, npos, nullptr, true, &run), 2u);
    EXPECT_EQ(run, 3u);
    EXPECT_EQ(FindClass("ab123cd", B::digit, 2, npos, nullptr, false, &run), 5u);
    EXPECT_EQ(run, 2u);
    EXPECT_EQ(FindClass("ab123cd", B::digit, 0, 4, nullptr, true, &run), 2u);
    EXPECT_EQ(run, 2u);  // the run stops at the range's end
    EXPECT_EQ(FindClass("abc", B::digit), npos);
    EXPECT_EQ(FindClass("ab1", B::digit, 0, 2), 2u);  // the range ends before the text does
    EXPECT_EQ(FindClassList({B::punct, B::space}, "ab, c"), 2u);

    // With the last argument set to true, the old content ("old") is removed before the runs are
    // added. The second call, without that argument, appends "ab", the only alpha run in the range
    // 0 to 6.
    StrVector runs("old");
    SplitByClass("12ab345c6", runs, B::digit, 0, npos, nullptr, true);
    EXPECT_EQ(runs, StrVector("12") << "345"
                                    << "6");
    SplitByClass("12ab345c6", runs, B::alpha, 0, 6);
    EXPECT_EQ(runs, StrVector("12") << "345"
                                    << "6"
                                    << "ab");
}

// CheckPos clamps len to what remains after pos: position 4 gives 0, and (2, 3) gives 2. npos - 1
// is clamped to 3 without pos + len wrapping around. A position past the size throws code 10.
TEST(TextRangeTest, CheckPosCheckPosBackAndIterators) {
    std::string text = "abcd";
    size_t len = npos;
    CheckPos(text, 4, len);
    EXPECT_EQ(len, 0u);
    len = 3;
    CheckPos(text, 2, len);
    EXPECT_EQ(len, 2u);
    len = npos - 1;  // pos + len would overflow
    CheckPos(text, 1, len);
    EXPECT_EQ(len, 3u);
    EXPECT_TRUE(ThrowsCode(
        [&] {
            size_t l = 0;
            CheckPos(text, 5, l);
        },
        10, RangeArgs(text, 5, 4)));

    // CheckPosBack turns npos into the size. len then counts back from pos and is clamped to pos,
    // so (2, 5) gives 2.
    size_t pos = npos;
    len = npos;
    CheckPosBack(text, pos, len);
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(len, 4u);
    pos = 2;
    len = 5;
    CheckPosBack(text, pos, len);
    EXPECT_EQ(len, 2u);
    EXPECT_TRUE(ThrowsCode(
        [&] {
            size_t p = 5, l = 1;
            CheckPosBack(text, p, l);
        },
        10, RangeArgs(text, 5, 4)));

    // The order of the cases shows which check wins. A start before begin gives code 11 even when
    // the end is also bad. The other failures give code 10, and a start past the end is reported
    // before the end is checked.
    const char* b = text.data();
    CheckIterators(text, b, b + 4);
    struct Case {
        const char* start;
        const char* end;
        int32_t code;
        const char* arg;
    } cases[] = {
        {b - 1, b - 2, 11, "startIt < target.begin()"},
        {b + 5, b + 5, 10, "startIt > target.end()"},
        {b + 1, b + 5, 10, "endIt > target.end()"},
        {b + 2, b + 1, 10, "endIt < startIt"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(
            ThrowsCode([&] { CheckIterators(text, c.start, c.end); }, c.code, StrVector(c.arg)))
            << c.arg;
}

}  // namespace
