// Free functions over 8-bit texts (std::string holding code-page-1250 bytes)
// and the locale-aware number conversions of the foundation utilities.
//
// Locales: a `const std::locale*` argument may be null, meaning none. Without
// a locale, character work uses the runtime's global functions (toupper,
// isalnum, strcmp ...) under the process-wide C locale setting, which stays
// classic (only a-z change case) until the program changes it. With a locale,
// its ctype<char> or collate<char> facet is used, or the global functions when
// the locale lacks that facet.
//
// Ranges: a start position and a length, the length std::string::npos meaning
// "to the end". Every operation that takes a range passes it through CheckPos
// (or CheckPosBack for backward searches): a start beyond the text throws
// QorExceptBaseArg code 10 with [text, "\r\npos, size: ", pos, size]; a length
// reaching past the end is shortened. Results that find nothing are npos.
#pragma once

#include <cstddef>
#include <cstdint>
#include <locale>
#include <map>
#include <string>
#include <vector>

#include "GenModules/QorUtils/QoVector.h"

class QorBuf;

namespace qorutils {

inline constexpr size_t npos = std::string::npos;

// ---- Case conversion -------------------------------------------------------

// Upper-/lower-cased copy by the runtime's global functions; conversion stops
// at the first zero byte (the bytes after it are kept as they are).
std::string ToUpper(const std::string& text);
std::string ToLower(const std::string& text);
// Every byte through the locale's ctype facet (global functions for null).
std::string ToUpper(const std::string& text, const std::locale* loc);
std::string ToLower(const std::string& text, const std::locale* loc);
// Copies in which only the bytes of the range are converted.
std::string ToUpper(const std::string& text, size_t pos, size_t len, const std::locale* loc);
std::string ToLower(const std::string& text, size_t pos, size_t len);
std::string ToLower(const std::string& text, size_t pos, size_t len, const std::locale* loc);
// Upper-cases the range in place with the global toupper; returns the text.
std::string& UpperInPlace(std::string& text, size_t pos, size_t len);
// Convert the bytes of [first, last) in place.
void UpperChars(char* first, char* last);
void UpperChars(char* first, char* last, const std::locale* loc);
void LowerChars(char* first, char* last);
void LowerChars(char* first, char* last, const std::locale* loc);
char ToUpperChar(char c, const std::locale* loc);
char ToLowerChar(char c, const std::locale* loc);

// ---- Comparison --------------------------------------------------------------

// Empty a: 0 when b is empty too, else -1; empty b: 1. Otherwise strcmp of the
// texts, both upper-cased with ToUpper(text) when ignoreCase is set.
int Compare(const std::string& a, const std::string& b, bool ignoreCase);
// The same empty-text rules, then the locale's collation (both texts
// upper-cased with the locale when ignoreCase is set); Compare for a null
// locale or one without a collate facet.
int CompareCollate(const std::string& a, const std::string& b, const std::locale* loc,
                   bool ignoreCase);

// The project's comparisons of code-page-1250 texts without regard to case.
// Use these, never a private folding loop, wherever names or words are
// "compared without regard to case":
//
// CompareNoCase / EqualNoCase: database, table, field and alias names, SQL
// keywords and anything the database layer also keys by ToUpper(name). Both
// texts are upper-cased byte by byte with the runtime's toupper under the
// process-wide C locale (as ToUpper(text) does, so a name found by its
// upper-case key also compares equal here) and compared as unsigned bytes up
// to the first zero byte. Same sign as Compare(a, b, true); never allocates.
int CompareNoCase(const std::string& a, const std::string& b);
bool EqualNoCase(const std::string& a, const std::string& b);
// CollateNoCase: the ordering of character values "by the locale's collation
// ignoring case": both texts lower-cased (the locale's ctype, or the global
// tolower for null), then collated (the locale's collate facet, or strcoll
// under the process-wide setting for null). Lower-case folding orders
// '_' (0x5F) before letters, where CompareNoCase orders it after them.
int CollateNoCase(const std::string& a, const std::string& b, const std::locale* loc = nullptr);

// ---- Counting and searching -------------------------------------------------

size_t CountChar(const std::string& text, char c);  // 0 for the zero character
// Non-overlapping occurrences from the start; 0 for an empty needle.
size_t CountText(const std::string& text, const std::string& needle);
// Bytes of the text that occur in the set; 0 for an empty set.
size_t CountAnyOf(const std::string& text, const std::string& set);

// The first occurrence lying wholly inside [pos, pos + len). With ignoreCase
// the range and the needle are upper-cased with the same locale (or without one).
size_t Find(const std::string& text, const std::string& needle, size_t pos = 0, size_t len = npos,
            bool ignoreCase = false, const std::locale* loc = nullptr);
// The last occurrence lying wholly inside [pos - len, pos) after CheckPosBack.
size_t ReverseFind(const std::string& text, const std::string& needle, size_t pos = npos,
                   size_t len = npos, bool ignoreCase = false, const std::locale* loc = nullptr);
// As Find/ReverseFind, taking only occurrences that stand as whole words (no
// alphanumeric byte, by the global isalnum, directly before or after them).
// Without ignoreCase an occurrence may run past the range and its neighbours
// are judged in the whole text; with ignoreCase the range's ends count as word
// boundaries. An empty word gives npos.
size_t FindWord(const std::string& text, const std::string& word, size_t pos = 0, size_t len = npos,
                bool ignoreCase = false, const std::locale* loc = nullptr);
size_t ReverseFindWord(const std::string& text, const std::string& word, size_t pos = npos,
                       size_t len = npos, bool ignoreCase = false,
                       const std::locale* loc = nullptr);
// Case-sensitive match with '*' (any run) and '?' (one byte).
bool MatchWildcard(const std::string& pattern, const std::string& text);

// ---- Trimming, replacing, splitting ------------------------------------------

std::string TrimCharLeft(const std::string& text, char c);
std::string TrimCharRight(const std::string& text, char c);
std::string TrimChar(const std::string& text, char c);
// Remove the leading / trailing / both runs of bytes of the set.
std::string TrimLeft(const std::string& text, const std::string& set);
std::string TrimRight(const std::string& text, const std::string& set);
std::string Trim(const std::string& text, const std::string& set);
// Remove every repetition of the affix from the start / end / both.
std::string EraseLeading(const std::string& text, const std::string& affix);
std::string EraseTrailing(const std::string& text, const std::string& affix);
std::string EraseBoth(const std::string& text, const std::string& affix);
// Every occurrence of `from` that ends inside the range is replaced by `to`;
// the text is returned unchanged when from equals to or from is empty.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to,
                       size_t pos = 0, size_t len = npos);
// ReplaceAll's loop for callers that search another form of the text: the
// occurrences of `needle` in `hay` (as long as `text`, e.g. upper-cased) that
// end inside the range [pos, pos + len) are replaced in `text` by `to`. The
// range is checked by the caller; `needle` is not empty.
std::string ReplaceFound(const std::string& text, const std::string& hay, const std::string& needle,
                         const std::string& to, size_t pos, size_t len);
// The bytes of the set are removed from the range; bytes after it are kept.
std::string RemoveChars(const std::string& text, const std::string& set, size_t pos = 0,
                        size_t len = npos);
// Appends the pieces of the text between separators to the list (not cleared),
// upper-cased with ToUpper(text) when asked. maxLen 0: plain pieces; otherwise
// pieces longer than maxLen are wrapped at a blank near maxLen or cut hard,
// and separator 0 means no separator. False for an empty text (nothing appended).
bool Split(const std::string& text, StrVector& list, char separator, bool upper = false,
           size_t maxLen = 0);
// The same with a separator text (an empty one makes the whole text one piece).
bool SplitByText(const std::string& text, StrVector& list, const std::string& separator,
                 bool upper = false, size_t maxLen = 0);
// The part [from, to) with tabs expanded to the next multiple of tabWidth,
// counted from `from`. A tab width of 0 leaves tabs as they are.
std::string ExpandTabsLine(const std::string& text, size_t tabWidth, size_t from, size_t to);
// The whole text expanded line by line, lines ending at `separator`.
std::string ExpandTabs(const std::string& text, size_t tabWidth, const std::string& separator);

// ---- Character classes --------------------------------------------------------

using CharClass = std::ctype_base::mask;
using CharClassList = std::vector<CharClass>;

// With a locale its ctype facet decides; otherwise the global classification
// functions of the eleven standard classes (upper, lower, digit, punct, cntrl,
// space, xdigit, alpha, alnum, graph, print).
bool IsOfClass(char c, CharClass cls, const std::locale* loc);
// False for an empty range.
bool IsAllOfClass(CharClass cls, const std::string& text, size_t pos = 0, size_t len = npos,
                  const std::locale* loc = nullptr);
bool IsAllDigits(const std::string& text, size_t pos = 0, size_t len = npos,
                 const std::locale* loc = nullptr);
bool IsAllPunct(const std::string& text, size_t pos = 0, size_t len = npos,
                const std::locale* loc = nullptr);
bool IsAllSpace(const std::string& text, size_t pos = 0, size_t len = npos,
                const std::locale* loc = nullptr);
// True when every byte belongs to one of the classes (true for an empty range).
bool IsAllOfClasses(const CharClassList& classes, const std::string& text, size_t pos = 0,
                    size_t len = npos, const std::locale* loc = nullptr);
// The first byte of the range inside (inClass) or outside the class; runLen,
// when given, receives the length of the run starting there. Nothing found:
// npos when the range ends at the text's end, else the range's end.
size_t FindClass(const std::string& text, CharClass cls, size_t pos = 0, size_t len = npos,
                 const std::locale* loc = nullptr, bool inClass = true, size_t* runLen = nullptr);
size_t FindClassList(const CharClassList& classes, const std::string& text, size_t pos = 0,
                     size_t len = npos, const std::locale* loc = nullptr, bool inClass = true,
                     size_t* runLen = nullptr);
// Appends the runs of bytes of the class found in the range.
void SplitByClass(const std::string& text, StrVector& list, CharClass cls, size_t pos = 0,
                  size_t len = npos, const std::locale* loc = nullptr, bool clearFirst = false);

// ---- Range checks ---------------------------------------------------------------

// pos beyond the size: code 10; len npos or reaching past the end becomes size - pos.
void CheckPos(const std::string& text, size_t pos, size_t& len);
// pos npos becomes the size; pos beyond the size: code 10; len npos or above pos becomes pos.
void CheckPosBack(const std::string& text, size_t& pos, size_t& len);
// Tests start and end pointers against the text, in order: start before the
// first byte (11), start after the end (10), end after the end (10), end
// before start (10); the argument names the failed test.
void CheckIterators(const std::string& text, const char* start, const char* end);

namespace detail {
// CheckIterators with the four argument texts of its tests (qoString words them its own way).
void CheckIterators(const std::string& text, const char* start, const char* end,
                    const char* const texts[4]);
}  // namespace detail

// ---- Number formats -------------------------------------------------------------

// The separators and texts of one locale's number format.
struct NumberFormat {
    char decimalChar = 0;
    char thousandsChar = 0;
    std::string grouping;
    char monDecimalChar = 0;
    char monThousandsChar = 0;
    std::string monGrouping;
    std::string trueText;
    std::string falseText;
    std::string positiveSign;  // "C": a sign text; other locales: the sign-position setting
    std::string negativeSign;

    // Fills the "C" values: mode 0 the plain part (decimal, thousands, grouping,
    // true and false texts), 1 the monetary part (with the sign fields), else both.
    void SetCValues(int mode);
};

// The process-wide cache of number formats by exact locale name. Records are
// added, never changed or removed; a pointer to one stays valid until exit.
using LocaleNumberFormatCache = std::map<std::string, NumberFormat>;

// The cached record of a locale name, read on first use: "C" gets the "C"
// values; a name the locale table resolves gets its settings (a setting that
// cannot be read keeps its "C" value; with throwFlag the failure is thrown as
// QorExceptSys); any other name gives the record of the user's default
// language name, or "C" when that is the same name.
const NumberFormat* GetNumberFormat(const char* name, bool throwFlag);
// The record of a locale's name: the given locale, else one built from the
// name, else the global locale. Never throws.
const NumberFormat* GetLocaleNumberFormat(const std::locale* loc, const char* name);
// The abbreviated language name ("HUN") of the user's or the system's default
// locale, or with the second flag set its ISO 3166 code ("HU"); with the
// language-aware texts (QorTextsByLanguage.cpp) the second flag gives its
// ISO 639 language name ("hu") instead. "" when unreadable.
std::string GetDefaultLocaleName(bool user, bool country, bool throwFlag);
// One setting (a platform::LOCALE_S... number) of the user's or the system's
// default locale; "" when unreadable.
std::string GetDefaultLocaleText(bool user, uint32_t setting, bool throwFlag);

// ---- Number to text ---------------------------------------------------------------

// A double without exponent, with `decimals` decimals (-1: as many as needed,
// up to 15 significant digits) and the given decimal character. Values below
// the smallest normal double and NaN give 0; +inf throws code 10, -inf code
// 11; more than 15 significant digits throw code 10 with
// ["ToString (Radix > DBL_DIG)", precision, 15]. With decimals >= 0 the
// precision counts significant digits: ToString(0.0123, 2, '.') is "0.012".
std::string ToString(double value, int decimals, char decimalChar);
// With the locale's (null: the global locale's) monetary or plain decimal character.
std::string ToString(double value, int decimals, const std::locale* loc, bool monetary);
// With the global locale's plain decimal character.
std::string ToString(double value, int decimals);
// Exactly `decimals` decimals appended with zeros (never cut when above 0);
// 0 cuts from the decimal character on; below 0 only drops a trailing one.
std::string FormatDecimals(const std::string& text, int decimals, char decimalChar);
std::string FormatDecimals(const std::string& text, int decimals, const std::locale* loc,
                           bool monetary);
// With the global locale's monetary decimal character.
std::string FormatDecimals(const std::string& text, int decimals);
// Plain notation of a number text in exponent form ("1.5e+003" -> "1500"); a
// text without 'e' comes back unchanged; an invalid exponent throws code 13.
std::string FromExponentForm(const std::string& text, char decimalChar, const std::locale* loc);
std::string FromExponentForm(const std::string& text, const std::locale* loc, bool monetary);
// Exponent form of a plain number text ("123.45" -> "1.2345e+2"); code 13 for
// a text that is not a plain number.
std::string ToExponentForm(const std::string& text, char decimalChar, const std::locale* loc);
std::string ToExponentForm(const std::string& text, const std::locale* loc, bool monetary);
// Integers in a radix (2..36, lower-case letters; other radixes throw code 13).
// Signed values get a '-' only in radix 10; otherwise their bits are written
// as unsigned, at their own width (int: 32 bits, long long: 64 bits).
std::string ToString(int value, int radix);
std::string ToString(unsigned int value, int radix);
std::string ToString(long value, int radix);
std::string ToString(unsigned long value, int radix);
std::string ToString(long long value, int radix);
std::string ToString(unsigned long long value, int radix);

// ---- Text to number ------------------------------------------------------------------

// The decimal text is exchanged for the runtime's decimal point, then the
// runtime's parser reads the text (leading white space skipped, stops at the
// first unfitting character, 0 when nothing fits). `used` receives the number
// of characters consumed. Never throws.
double ToDouble(const std::string& text, const std::string& decimalText);
double ToDouble(const std::string& text, const char* decimalText);
double ToDouble(const std::string& text, bool monetary);
double ToDouble(const std::string& text, const std::locale* loc, bool monetary);
double ToDouble(const std::string& text, uint16_t& used, const std::string& decimalText);
double ToDouble(const std::string& text, uint16_t& used, const char* decimalText);
double ToDouble(const std::string& text, uint16_t& used, bool monetary);
double ToDouble(const std::string& text, uint16_t& used, const std::locale* loc, bool monetary);
// Decimal integers; values beyond the 32-bit range saturate.
int32_t ToInt(const std::string& text);
int32_t ToLong(const std::string& text);
int32_t ToLong(const std::string& text, uint16_t& used);
// A negative text gives its 32-bit two's complement; overflow gives UINT32_MAX.
uint32_t ToULong(const std::string& text, uint16_t& used);
// Leading white space, an optional sign, then upper-case hex digits (octal
// digits); stops at the first other character; wraps around on overflow.
int32_t HexToInt(const char* text);
int32_t OctToInt(const char* text);

// ---- Hexadecimal texts and code pages ------------------------------

// `out` becomes two upper-case hexadecimal digits per byte; returns the number
// of digits written.
uint32_t ToHex(const void* data, uint32_t length, std::string& out);
uint32_t ToHex(const QorBuf& data, std::string& out);
std::string ToHex(const std::string& text);
// `out` becomes a dump: `indent` blanks, then per byte its two digits followed
// by the separator, or by "\r\n" and the indent when the next byte and
// separator would not fit into lineWidth.
void HexDump(const void* data, uint32_t length, std::string& out, uint32_t lineWidth,
             const std::string& separator, uint32_t indent);
void HexDump(const QorBuf& data, std::string& out, uint32_t lineWidth, const std::string& separator,
             uint32_t indent);
// Decodes hexadecimal digits (either case) in tokens separated by the extra
// separators, CR, LF, blank or tab. A token of odd length or a character
// that is not a digit throws QorExceptBase code 18, the output untouched. An
// empty text leaves the output untouched.
void FromHex(const std::string& text, QorBuf& out, const std::string& separators);
std::string FromHex(const std::string& text, const std::string& separators);
// The bytes in a new malloc'd block the caller frees (null for no bytes).
void FromHex(const std::string& text, char*& data, uint32_t& length, const std::string& separators);

// Between UTF-8 and the ANSI code page (1250) through ConvertCodePage: the
// new malloc'd block (terminator included) and its byte count, 0 on failure;
// the buffer takes over the block; the text form gives the text without the
// terminator.
int32_t Utf8ToAnsi(const char* text, char** out, bool throwFlag);
int32_t AnsiToUtf8(const char* text, char** out, bool throwFlag);
bool Utf8ToAnsi(const char* text, QorBuf& out, bool throwFlag);
bool AnsiToUtf8(const char* text, QorBuf& out, bool throwFlag);
bool Utf8ToAnsi(const std::string& text, std::string& out, bool throwFlag);
bool AnsiToUtf8(const std::string& text, std::string& out, bool throwFlag);

}  // namespace qorutils
