// Text utilities of the foundation: case, comparison, searching, trimming,
// splitting, character classes and range checks.
#include "GenModules/QorUtils/QorUtils.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "GenModules/QorUtils/QorExcept.h"
#include "Platform/AsciiText.h"

namespace qorutils {

namespace {

// Casts to unsigned char before any <cctype> call, because a negative char (a byte above 127 where
// char is signed) passed to those functions is undefined.
unsigned char U(char c) {
    return static_cast<unsigned char>(c);
}
// Converts through the C global locale, the one set by setlocale, not through any std::locale.
char GlobalUpper(char c) {
    return static_cast<char>(std::toupper(U(c)));
}
char GlobalLower(char c) {
    return static_cast<char>(std::tolower(U(c)));
}

// Null when no locale is given or it lacks the facet, so callers fall back to the C functions
// instead of letting use_facet throw std::bad_cast.
const std::ctype<char>* CtypeOf(const std::locale* loc) {
    if (!loc || !std::has_facet<std::ctype<char>>(*loc))
        return nullptr;
    return &std::use_facet<std::ctype<char>>(*loc);
}

const std::collate<char>* CollateOf(const std::locale* loc) {
    if (!loc || !std::has_facet<std::collate<char>>(*loc))
        return nullptr;
    return &std::use_facet<std::collate<char>>(*loc);
}

// Converts [first, last) in place, in one call to the facet when the locale has one, else byte by
// byte through the C global locale; an empty or reversed range is left alone.
void ConvertChars(char* first, char* last, const std::locale* loc, bool upper) {
    if (first >= last)
        return;
    if (const std::ctype<char>* ct = CtypeOf(loc)) {
        upper ? ct->toupper(first, last) : ct->tolower(first, last);
        return;
    }
    if (upper)
        std::transform(first, last, first, [](char c) { return GlobalUpper(c); });
    else
        std::transform(first, last, first, [](char c) { return GlobalLower(c); });
}

// The runtime's _strupr/_strlwr on a copy: conversion stops at the first zero byte.
std::string ConvertCase(std::string text, bool upper) {
    char* first = text.data();
    // strlen ends the range, so "ab\0cd" upper-cased becomes "AB\0cd".
    ConvertChars(first, first + std::strlen(first), nullptr, upper);
    return text;
}

std::string ConvertRange(std::string text, size_t pos, size_t len, const std::locale* loc,
                         bool upper) {
    // Throws when pos is past the end; otherwise clamps len so that npos, or any overlong length,
    // means "to the end".
    CheckPos(text, pos, len);
    ConvertChars(text.data() + pos, text.data() + pos + len, loc, upper);
    return text;
}

// Upper-cases with a locale when one is given, else like ToUpper(text).
std::string UpperWith(const std::string& text, const std::locale* loc) {
    // Without a locale this takes the zero-byte-limited ToUpper, so bytes after an embedded zero
    // keep their case in case-blind searches.
    return loc ? ToUpper(text, loc) : ToUpper(text);
}

// The empty-text rules shared by Compare and CompareCollate; 2 when neither is empty.
int CompareEmpty(const std::string& a, const std::string& b) {
    // An empty text sorts before any non-empty one; 2 lies outside -1..1, so callers can tell
    // "decided" from "compare further".
    if (a.empty())
        return b.empty() ? 0 : -1;
    if (b.empty())
        return 1;
    return 2;
}

// Throws error 10 with the text, the offending position and the text's size as arguments.
[[noreturn]] void ThrowRange(const std::string& text, size_t pos) {
    throw QorExceptBaseArg(10, StrVector() << text << "\r\npos, size: " << pos << text.size(),
                           nullptr);
}

bool IsWordByte(const std::string& text, size_t i) {
    // Only letters and digits of the C global locale are word bytes; '_' and punctuation end a
    // word.
    return std::isalnum(U(text[i])) != 0;
}

// Whether [at, at + n) of the text stands as a whole word.
bool IsWholeWord(const std::string& text, size_t at, size_t n) {
    // Text ends count as boundaries. "cat" at 0 in "cats" fails because 's' follows; in "a cat."
    // at 2 it passes.
    return (at == 0 || !IsWordByte(text, at - 1)) &&
           (at + n >= text.size() || !IsWordByte(text, at + n));
}

// Only a match's start is held below limit. After a rejected match the search resumes past its
// whole length, so occurrences overlapping it are not tried.
size_t FindWholeWord(const std::string& text, const std::string& word, size_t from, size_t limit) {
    for (size_t at = text.find(word, from); at != npos && at < limit;
         at = text.find(word, at + word.size())) {
        if (IsWholeWord(text, at, word.size()))
            return at;
    }
    return npos;
}

size_t ReverseFindWholeWord(const std::string& text, const std::string& word, size_t from,
                            size_t lowest) {
    // Each step restarts rfind one position before the rejected match, so overlapping occurrences
    // are tried here.
    for (size_t at = text.rfind(word, from); at != npos && at >= lowest;
         at = text.rfind(word, at - 1)) {
        if (IsWholeWord(text, at, word.size()))
            return at;
        // Without this stop, at - 1 would wrap to npos and rfind would find the last occurrence
        // again, looping for ever.
        if (at == 0)
            break;
    }
    return npos;
}

// Wraps one piece into parts of at most maxLen bytes (see Split).
void WrapPiece(std::string piece, StrVector& list, bool upper, size_t maxLen, bool byText) {
    // Each part is upper-cased separately when asked for; the last remainder, at most maxLen
    // bytes, is always added.
    auto add = [&](const std::string& part) { list.push_back(upper ? ToUpper(part) : part); };
    // A blank is used as the cut only within the last slack bytes of the limit: for maxLen 10,
    // slack is 3 by text (3.5 truncated) and 2 otherwise.
    size_t slack = byText ? static_cast<size_t>(static_cast<double>(maxLen) * 0.3 + 0.5)
                          : static_cast<size_t>(static_cast<double>(maxLen) * 0.2);
    while (piece.size() > maxLen) {
        size_t blank = piece.rfind(' ', maxLen);
        // blank > 0 keeps a leading blank from producing an empty part. Example, maxLen 10 plain,
        // "hello big world": blank at 9, 9 + 2 >= 10, so "hello big" is cut and the remainder is
        // "world".
        size_t cut = (blank != npos && blank + slack >= maxLen && blank > 0) ? blank : maxLen;
        add(piece.substr(0, cut));
        size_t next = cut;
        // By text every blank and tab after the cut is dropped; otherwise only one whitespace byte
        // is. piece[cut] is in range because cut <= maxLen < piece.size().
        if (byText) {
            next = piece.find_first_not_of(" \t", cut);
            if (next == npos)
                next = piece.size();
        } else if (std::isspace(U(piece[cut]))) {
            ++next;
        }
        piece.erase(0, next);
    }
    add(piece);
}

bool SplitImpl(const std::string& text, StrVector& list, const std::string& separator, bool upper,
               size_t maxLen, bool byText) {
    // An empty text adds nothing and gives false; the list is never cleared, so results are
    // appended to what it already holds.
    if (text.empty())
        return false;
    for (size_t start = 0;;) {
        size_t at = separator.empty() ? npos : text.find(separator, start);
        // A separator at the end yields a trailing empty piece: "a,b," gives "a", "b", "".
        size_t len = at == npos ? npos : at - start;
        if (maxLen != 0)
            WrapPiece(text.substr(start, len), list, upper, maxLen, byText);
        else if (upper)
            list.push_back(ToUpper(text.substr(start, len)));
        else
            list.emplace_back(text, start, len);
        if (at == npos)
            break;
        start = at + separator.size();
    }
    // A non-empty text always adds at least one entry, so this is true whenever the text was not
    // empty.
    return !list.empty();
}

// CharClass is a bit mask: each table entry whose whole mask lies inside cls is tested, so with
// digit | space both '7' and ' ' match.
bool GlobalIsClass(unsigned char c, CharClass cls) {
    using B = std::ctype_base;
    static const struct {
        CharClass mask;
        int (*test)(int);
    } kClasses[] = {
        {B::upper, std::isupper},   {B::lower, std::islower}, {B::digit, std::isdigit},
        {B::punct, std::ispunct},   {B::cntrl, std::iscntrl}, {B::space, std::isspace},
        {B::xdigit, std::isxdigit}, {B::alpha, std::isalpha}, {B::alnum, std::isalnum},
        {B::graph, std::isgraph},   {B::print, std::isprint},
    };
    for (const auto& k : kClasses)
        if ((cls & k.mask) == k.mask && k.test(c))
            return true;
    return false;
}

// True when the byte is in any listed class; an empty list matches nothing.
bool InAnyClass(char c, const CharClassList& classes, const std::locale* loc) {
    for (CharClass cls : classes)
        if (IsOfClass(c, cls, loc))
            return true;
    return false;
}

// Returns the first index whose membership equals inClass, with the length of that run in *runLen
// when asked for.
template <class InClass>
size_t FindClassImpl(const std::string& text, size_t pos, size_t len, bool inClass, size_t* runLen,
                     InClass member) {
    CheckPos(text, pos, len);
    size_t end = pos + len;
    for (size_t i = pos; i < end; ++i) {
        if (member(text[i]) != inClass)
            continue;
        if (runLen) {
            size_t j = i;
            while (j < end && member(text[j]) == inClass)
                ++j;
            *runLen = j - i;
        }
        return i;
    }
    if (runLen)
        *runLen = 0;
    // With no hit, a range ending before the text's end returns its end, not npos: "ab12cd" from 0
    // for 2 bytes looking for a digit returns 2.
    return end == text.size() ? npos : end;
}

}  // namespace

// ---- Case conversion -------------------------------------------------------

std::string ToUpper(const std::string& text) {
    // Stops at the first zero byte and uses the C global locale (see ConvertCase).
    return ConvertCase(text, true);
}
std::string ToLower(const std::string& text) {
    return ConvertCase(text, false);
}

// Converts every byte, embedded zeros included, through the locale's ctype facet, or the C
// functions when the locale is null or lacks it.
std::string ToUpper(const std::string& text, const std::locale* loc) {
    return ConvertRange(text, 0, npos, loc, true);
}
std::string ToLower(const std::string& text, const std::locale* loc) {
    return ConvertRange(text, 0, npos, loc, false);
}
std::string ToUpper(const std::string& text, size_t pos, size_t len, const std::locale* loc) {
    return ConvertRange(text, pos, len, loc, true);
}
std::string ToLower(const std::string& text, size_t pos, size_t len) {
    return ConvertRange(text, pos, len, nullptr, false);
}
std::string ToLower(const std::string& text, size_t pos, size_t len, const std::locale* loc) {
    return ConvertRange(text, pos, len, loc, false);
}

// Converts the caller's string itself and returns it for chaining; the range is checked and
// clamped as in ConvertRange.
std::string& UpperInPlace(std::string& text, size_t pos, size_t len) {
    CheckPos(text, pos, len);
    ConvertChars(text.data() + pos, text.data() + pos + len, nullptr, true);
    return text;
}

void UpperChars(char* first, char* last) {
    ConvertChars(first, last, nullptr, true);
}
void UpperChars(char* first, char* last, const std::locale* loc) {
    ConvertChars(first, last, loc, true);
}
void LowerChars(char* first, char* last) {
    ConvertChars(first, last, nullptr, false);
}
void LowerChars(char* first, char* last, const std::locale* loc) {
    ConvertChars(first, last, loc, false);
}

// Without a usable locale this falls back to the C global locale, as ConvertChars does.
char ToUpperChar(char c, const std::locale* loc) {
    const std::ctype<char>* ct = CtypeOf(loc);
    return ct ? ct->toupper(c) : GlobalUpper(c);
}
char ToLowerChar(char c, const std::locale* loc) {
    const std::ctype<char>* ct = CtypeOf(loc);
    return ct ? ct->tolower(c) : GlobalLower(c);
}

// ---- Comparison --------------------------------------------------------------

int Compare(const std::string& a, const std::string& b, bool ignoreCase) {
    int empty = CompareEmpty(a, b);
    if (empty != 2)
        return empty;
    // strcmp stops at the first zero byte and only the sign of its result is meaningful, unlike
    // the -1, 0, 1 of the empty cases.
    return ignoreCase ? CompareNoCase(a, b) : std::strcmp(a.c_str(), b.c_str());
}

int CompareCollate(const std::string& a, const std::string& b, const std::locale* loc,
                   bool ignoreCase) {
    int empty = CompareEmpty(a, b);
    if (empty != 2)
        return empty;
    // No collate facet falls back to byte comparison; std::collate::compare itself returns -1, 0
    // or 1.
    const std::collate<char>* co = CollateOf(loc);
    if (!co)
        return Compare(a, b, ignoreCase);
    if (!ignoreCase)
        return co->compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
    // Case is ignored by upper-casing both texts with the same locale before collating.
    std::string ua = ToUpper(a, loc), ub = ToUpper(b, loc);
    return co->compare(ua.data(), ua.data() + ua.size(), ub.data(), ub.data() + ub.size());
}

int CompareNoCase(const std::string& a, const std::string& b) {
    // Compares upper-cased bytes as unsigned, so bytes above 127 sort after ASCII; the loop ends
    // at the first zero byte, where both sides must match. "abc" against "ABD" gives -1 at 'C' <
    // 'D'.
    for (const char *p = a.c_str(), *q = b.c_str();; ++p, ++q) {
        unsigned char x = U(GlobalUpper(*p)), y = U(GlobalUpper(*q));
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return CompareNoCase(a, b) == 0;
}

int CollateNoCase(const std::string& a, const std::string& b, const std::locale* loc) {
    // Lower-cases here, where CompareCollate upper-cases; without a facet strcoll uses the C
    // global locale, and its result is folded to -1, 0 or 1.
    std::string la = ToLower(a, loc), lb = ToLower(b, loc);
    if (const std::collate<char>* co = CollateOf(loc))
        return co->compare(la.data(), la.data() + la.size(), lb.data(), lb.data() + lb.size());
    int r = std::strcoll(la.c_str(), lb.c_str());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// ---- Counting and searching -------------------------------------------------

size_t CountChar(const std::string& text, char c) {
    // A zero byte is never counted, even when the text holds some.
    if (c == '\0')
        return 0;
    size_t n = 0;
    for (char x : text)
        n += x == c;
    return n;
}

size_t CountText(const std::string& text, const std::string& needle) {
    if (needle.empty())
        return 0;
    size_t n = 0;
    // Counts non-overlapping matches: "aa" occurs twice in "aaaa", not three times.
    for (size_t at = text.find(needle); at != npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

size_t CountAnyOf(const std::string& text, const std::string& set) {
    if (set.empty())
        return 0;
    size_t n = 0;
    // Each byte of the text counts at most once, however often the set repeats it.
    for (char x : text)
        n += set.find(x) != npos;
    return n;
}

size_t Find(const std::string& text, const std::string& needle, size_t pos, size_t len,
            bool ignoreCase, const std::locale* loc) {
    // The match must lie wholly inside [pos, pos + len); a needle longer than the clamped range
    // cannot match.
    CheckPos(text, pos, len);
    if (needle.size() > len)
        return npos;
    if (!ignoreCase) {
        size_t at = text.find(needle, pos);
        return at != npos && at + needle.size() <= pos + len ? at : npos;
    }
    // Case-blind search runs on an upper-cased copy of the slice and maps the hit back by adding
    // pos.
    size_t at = UpperWith(text.substr(pos, len), loc).find(UpperWith(needle, loc));
    return at == npos ? npos : pos + at;
}

size_t ReverseFind(const std::string& text, const std::string& needle, size_t pos, size_t len,
                   bool ignoreCase, const std::locale* loc) {
    // pos is the exclusive end of the range, npos meaning the text's end; len is clamped to pos,
    // so the range [pos - len, pos) never underflows.
    CheckPosBack(text, pos, len);
    if (needle.size() > len)
        return npos;
    size_t low = pos - len;
    if (!ignoreCase) {
        // The last start that still fits before pos: "bc" in "abcabc" with pos 6 searches from 4
        // and returns 4.
        size_t at = text.rfind(needle, pos - needle.size());
        return at != npos && at >= low ? at : npos;
    }
    size_t at = UpperWith(text.substr(low, len), loc).rfind(UpperWith(needle, loc));
    return at == npos ? npos : low + at;
}

size_t FindWord(const std::string& text, const std::string& word, size_t pos, size_t len,
                bool ignoreCase, const std::locale* loc) {
    // An empty word is never found.
    if (word.empty())
        return npos;
    CheckPos(text, pos, len);
    if (!ignoreCase)
        return FindWholeWord(text, word, pos, pos + len);
    // The slice is searched on its own, so its first and last bytes count as word boundaries here.
    size_t at = FindWholeWord(UpperWith(text.substr(pos, len), loc), UpperWith(word, loc), 0, len);
    return at == npos ? npos : pos + at;
}

size_t ReverseFindWord(const std::string& text, const std::string& word, size_t pos, size_t len,
                       bool ignoreCase, const std::locale* loc) {
    if (word.empty())
        return npos;
    CheckPosBack(text, pos, len);
    size_t low = pos - len;
    if (!ignoreCase)
        return ReverseFindWholeWord(text, word, pos, low);
    // Searches the upper-cased slice from its end (npos) down to 0, then adds the slice's start.
    size_t at =
        ReverseFindWholeWord(UpperWith(text.substr(low, len), loc), UpperWith(word, loc), npos, 0);
    return at == npos ? npos : low + at;
}

bool MatchWildcard(const std::string& pattern, const std::string& text) {
    return platform::MatchWildcard(pattern, text, false);
}

// ---- Trimming, replacing, splitting ------------------------------------------

std::string TrimCharLeft(const std::string& text, char c) {
    // A text made only of c becomes empty.
    size_t first = text.find_first_not_of(c);
    return first == npos ? std::string() : text.substr(first);
}

std::string TrimCharRight(const std::string& text, char c) {
    size_t last = text.find_last_not_of(c);
    return last == npos ? std::string() : text.substr(0, last + 1);
}

std::string TrimChar(const std::string& text, char c) {
    return TrimCharRight(TrimCharLeft(text, c), c);
}

// set holds single bytes, any of which is trimmed; an empty set returns the text unchanged.
std::string TrimLeft(const std::string& text, const std::string& set) {
    if (set.empty())
        return text;
    size_t first = text.find_first_not_of(set);
    return first == npos ? std::string() : text.substr(first);
}

std::string TrimRight(const std::string& text, const std::string& set) {
    if (set.empty())
        return text;
    size_t last = text.find_last_not_of(set);
    return last == npos ? std::string() : text.substr(0, last + 1);
}

std::string Trim(const std::string& text, const std::string& set) {
    return TrimRight(TrimLeft(text, set), set);
}

// Removes whole repeated copies of the affix: "ababx" with "ab" gives "x"; the loop stops once
// start reaches the end because an empty tail never equals the affix.
std::string EraseLeading(const std::string& text, const std::string& affix) {
    if (affix.empty())
        return text;
    size_t start = 0;
    while (text.compare(start, affix.size(), affix) == 0)
        start += affix.size();
    return text.substr(start);
}

std::string EraseTrailing(const std::string& text, const std::string& affix) {
    if (affix.empty())
        return text;
    size_t end = text.size();
    // Same from the end: "xabab" with "ab" gives "x"; the size test keeps end - affix.size() from
    // wrapping.
    while (end >= affix.size() && text.compare(end - affix.size(), affix.size(), affix) == 0)
        end -= affix.size();
    return text.substr(0, end);
}

std::string EraseBoth(const std::string& text, const std::string& affix) {
    // Leading copies go first, so "abab" with "ab" ends empty before the trailing pass.
    return EraseTrailing(EraseLeading(text, affix), affix);
}

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to,
                       size_t pos, size_t len) {
    // An empty from would match at the same place for ever in ReplaceFound, so it and a no-op
    // replacement return the text as it is.
    if (from == to || from.empty())
        return text;
    CheckPos(text, pos, len);
    return ReplaceFound(text, text, from, to, pos, len);
}

std::string ReplaceFound(const std::string& text, const std::string& hay, const std::string& needle,
                         const std::string& to, size_t pos, size_t len) {
    // Positions found in hay index into text, so hay must align byte for byte with text, for
    // example an upper-cased copy; a match must end within pos + len. "aaaa" with "aa" to "b"
    // gives "bb".
    const size_t end = pos + len;
    std::string result = text.substr(0, pos);
    size_t cur = pos;
    // Matches never overlap and a replacement is never searched again.
    for (size_t at = hay.find(needle, cur); at != npos && at + needle.size() <= end;
         at = hay.find(needle, cur)) {
        result.append(text, cur, at - cur).append(to);
        cur = at + needle.size();
    }
    return result.append(text, cur, npos);
}

std::string RemoveChars(const std::string& text, const std::string& set, size_t pos, size_t len) {
    if (set.empty())
        return text;
    CheckPos(text, pos, len);
    // Bytes outside [pos, pos + len) are copied unchanged; inside, every byte found in set is
    // dropped.
    std::string result = text.substr(0, pos);
    for (size_t i = pos; i < pos + len; ++i)
        if (set.find(text[i]) == npos)
            result.push_back(text[i]);
    return result.append(text, pos + len, npos);
}

bool Split(const std::string& text, StrVector& list, char separator, bool upper, size_t maxLen) {
    // Separator 0 means "none" in the wrapping form; the plain form looks for it.
    std::string sep = separator == '\0' && maxLen != 0 ? std::string() : std::string(1, separator);
    return SplitImpl(text, list, sep, upper, maxLen, false);
}

bool SplitByText(const std::string& text, StrVector& list, const std::string& separator, bool upper,
                 size_t maxLen) {
    // By text, a blank cut may sit up to 30% of maxLen early and all blanks and tabs after it are
    // dropped; an empty separator keeps the whole text as one piece.
    return SplitImpl(text, list, separator, upper, maxLen, true);
}

std::string ExpandTabsLine(const std::string& text, size_t tabWidth, size_t from, size_t to) {
    // A reversed or empty range gives an empty line.
    size_t len = to > from ? to - from : 0;
    CheckPos(text, from, len);
    std::string line;
    for (size_t i = from; i < from + len; ++i) {
        // Columns count from the segment's start: "ab\tc" with width 8 gives "ab", six blanks,
        // "c"; width 0 keeps tabs as they are.
        if (text[i] == '\t' && tabWidth != 0)
            line.append(tabWidth - line.size() % tabWidth, ' ');
        else
            line.push_back(text[i]);
    }
    return line;
}

std::string ExpandTabs(const std::string& text, size_t tabWidth, const std::string& separator) {
    if (separator.empty())
        return ExpandTabsLine(text, tabWidth, 0, text.size());
    std::string result;
    size_t start = 0;
    // Each separator is kept and resets the column; nothing is added for an empty tail after the
    // last separator.
    for (size_t at = text.find(separator); at != npos; at = text.find(separator, start)) {
        result.append(ExpandTabsLine(text, tabWidth, start, at)).append(separator);
        start = at + separator.size();
    }
    if (start < text.size())
        result.append(ExpandTabsLine(text, tabWidth, start, text.size()));
    return result;
}

// ---- Character classes --------------------------------------------------------

bool IsOfClass(char c, CharClass cls, const std::locale* loc) {
    // Asks the facet with the whole mask, else tests the C classes as GlobalIsClass does.
    if (const std::ctype<char>* ct = CtypeOf(loc))
        return ct->is(cls, c);
    return GlobalIsClass(U(c), cls);
}

bool IsAllOfClass(CharClass cls, const std::string& text, size_t pos, size_t len,
                  const std::locale* loc) {
    CheckPos(text, pos, len);
    // An empty range is not "all of" a class; IsAllOfClasses below answers true for one.
    if (len == 0)
        return false;
    for (size_t i = pos; i < pos + len; ++i)
        if (!IsOfClass(text[i], cls, loc))
            return false;
    return true;
}

bool IsAllDigits(const std::string& text, size_t pos, size_t len, const std::locale* loc) {
    return IsAllOfClass(std::ctype_base::digit, text, pos, len, loc);
}
bool IsAllPunct(const std::string& text, size_t pos, size_t len, const std::locale* loc) {
    return IsAllOfClass(std::ctype_base::punct, text, pos, len, loc);
}
bool IsAllSpace(const std::string& text, size_t pos, size_t len, const std::locale* loc) {
    return IsAllOfClass(std::ctype_base::space, text, pos, len, loc);
}

bool IsAllOfClasses(const CharClassList& classes, const std::string& text, size_t pos, size_t len,
                    const std::locale* loc) {
    CheckPos(text, pos, len);
    for (size_t i = pos; i < pos + len; ++i)
        if (!InAnyClass(text[i], classes, loc))
            return false;
    return true;
}

size_t FindClass(const std::string& text, CharClass cls, size_t pos, size_t len,
                 const std::locale* loc, bool inClass, size_t* runLen) {
    // Returns the first index of the range whose membership equals inClass; with no hit, npos only
    // when the range reaches the text's end.
    return FindClassImpl(text, pos, len, inClass, runLen,
                         [&](char c) { return IsOfClass(c, cls, loc); });
}

size_t FindClassList(const CharClassList& classes, const std::string& text, size_t pos, size_t len,
                     const std::locale* loc, bool inClass, size_t* runLen) {
    return FindClassImpl(text, pos, len, inClass, runLen,
                         [&](char c) { return InAnyClass(c, classes, loc); });
}

void SplitByClass(const std::string& text, StrVector& list, CharClass cls, size_t pos, size_t len,
                  const std::locale* loc, bool clearFirst) {
    // Clearing happens before the range check, so a bad pos still leaves the list empty.
    if (clearFirst)
        list.clear();
    CheckPos(text, pos, len);
    size_t end = pos + len;
    // Keeps only the runs of class bytes: "ab 12 c" with digit adds "12".
    for (size_t i = pos; i < end;) {
        if (!IsOfClass(text[i], cls, loc)) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < end && IsOfClass(text[j], cls, loc))
            ++j;
        list.push_back(text.substr(i, j - i));
        i = j;
    }
}

// ---- Range checks ---------------------------------------------------------------

void CheckPos(const std::string& text, size_t pos, size_t& len) {
    // pos equal to the size is allowed and gives an empty range; len is in-out and clamped to what
    // remains.
    if (pos > text.size())
        ThrowRange(text, pos);
    if (len > text.size() - pos)
        len = text.size() - pos;
}

void CheckPosBack(const std::string& text, size_t& pos, size_t& len) {
    // npos stands for the end of the text; len is clamped to pos, so pos - len is a valid start.
    if (pos == npos)
        pos = text.size();
    if (pos > text.size())
        ThrowRange(text, pos);
    if (len > pos)
        len = pos;
}

namespace detail {

// Compares addresses as integers and reports only the first failed check: code 11 for a start
// before the text, 10 for the others; end equal to the text's end passes.
void CheckIterators(const std::string& text, const char* start, const char* end,
                    const char* const texts[4]) {
    auto at = [](const char* p) { return reinterpret_cast<uintptr_t>(p); };
    uintptr_t begin = at(text.data()), stop = begin + text.size();
    int32_t code = 0;
    const char* what = nullptr;
    if (at(start) < begin)
        code = 11, what = texts[0];
    else if (at(start) > stop)
        code = 10, what = texts[1];
    else if (at(end) > stop)
        code = 10, what = texts[2];
    else if (at(end) < at(start))
        code = 10, what = texts[3];
    if (code)
        throw QorExceptBaseArg(code, StrVector(what), nullptr);
}

}  // namespace detail

void CheckIterators(const std::string& text, const char* start, const char* end) {
    // The four messages, in the order detail::CheckIterators tests them.
    static const char* const kTexts[4] = {"startIt < target.begin()", "startIt > target.end()",
                                          "endIt > target.end()", "endIt < startIt"};
    detail::CheckIterators(text, start, end, kTexts);
}

}  // namespace qorutils
