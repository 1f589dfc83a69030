// Text utilities and number conversions of the foundation utilities.
#include "GenModules/QorUtils/QorUtils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <type_traits>

#include "GenModules/QorUtils/File.h"
#include "GenModules/QorUtils/QorBuf.h"
#include "GenModules/QorUtils/QorExcept.h"
#include "GenModules/QorUtils/QorWinUtils.h"
#include "Platform/CodePage.h"

namespace {

unsigned char U(char c) {
    return static_cast<unsigned char>(c);
}
char GlobalUpper(char c) {
    return static_cast<char>(std::toupper(U(c)));
}
char GlobalLower(char c) {
    return static_cast<char>(std::tolower(U(c)));
}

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
    ConvertChars(first, first + std::strlen(first), nullptr, upper);
    return text;
}

std::string ConvertRange(std::string text, size_t pos, size_t len, const std::locale* loc,
                         bool upper) {
    CheckPos(text, pos, len);
    ConvertChars(text.data() + pos, text.data() + pos + len, loc, upper);
    return text;
}

// Upper-cases with a locale when one is given, else like ToUpper(text).
std::string UpperWith(const std::string& text, const std::locale* loc) {
    return loc ? ToUpper(text, loc) : ToUpper(text);
}

// The empty-text rules shared by Compare and CompareCollate; 2 when neither is empty.
int CompareEmpty(const std::string& a, const std::string& b) {
    if (a.empty())
        return b.empty() ? 0 : -1;
    if (b.empty())
        return 1;
    return 2;
}

[[noreturn]] void ThrowRange(const std::string& text, size_t pos) {
    throw QorExceptBaseArg(10, StrVector() << text << "\r\npos, size: " << pos << text.size(),
                           nullptr);
}

bool IsWordByte(const std::string& text, size_t i) {
    return std::isalnum(U(text[i])) != 0;
}

// Whether [at, at + n) of the text stands as a whole word.
bool IsWholeWord(const std::string& text, size_t at, size_t n) {
    return (at == 0 || !IsWordByte(text, at - 1)) &&
           (at + n >= text.size() || !IsWordByte(text, at + n));
}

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
    for (size_t at = text.rfind(word, from); at != npos && at >= lowest;
         at = text.rfind(word, at - 1)) {
        if (IsWholeWord(text, at, word.size()))
            return at;
        if (at == 0)
            break;
    }
    return npos;
}

// Wraps one piece into parts of at most maxLen bytes (see Split).
void WrapPiece(std::string piece, StrVector& list, bool upper, size_t maxLen, bool byText) {
    auto add = [&](const std::string& part) { list.push_back(upper ? ToUpper(part) : part); };
    size_t slack = byText ? static_cast<size_t>(static_cast<double>(maxLen) * 0.3 + 0.5)
                          : static_cast<size_t>(static_cast<double>(maxLen) * 0.2);
    while (piece.size() > maxLen) {
        size_t blank = piece.rfind(' ', maxLen);
        size_t cut = (blank != npos && blank + slack >= maxLen && blank > 0) ? blank : maxLen;
        add(piece.substr(0, cut));
        size_t next = cut;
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
    if (text.empty())
        return false;
    for (size_t start = 0;;) {
        size_t at = separator.empty() ? npos : text.find(separator, start);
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
    return !list.empty();
}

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

bool InAnyClass(char c, const CharClassList& classes, const std::locale* loc) {
    for (CharClass cls : classes)
        if (IsOfClass(c, cls, loc))
            return true;
    return false;
}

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
    return end == text.size() ? npos : end;
}

}  // namespace

// ---- Case conversion -------------------------------------------------------

std::string ToUpper(const std::string& text) {
    return ConvertCase(text, true);
}
std::string ToLower(const std::string& text) {
    return ConvertCase(text, false);
}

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
    return ignoreCase ? CompareNoCase(a, b) : std::strcmp(a.c_str(), b.c_str());
}

int CompareCollate(const std::string& a, const std::string& b, const std::locale* loc,
                   bool ignoreCase) {
    int empty = CompareEmpty(a, b);
    if (empty != 2)
        return empty;
    const std::collate<char>* co = CollateOf(loc);
    if (!co)
        return Compare(a, b, ignoreCase);
    if (!ignoreCase)
        return co->compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
    std::string ua = ToUpper(a, loc), ub = ToUpper(b, loc);
    return co->compare(ua.data(), ua.data() + ua.size(), ub.data(), ub.data() + ub.size());
}

int CompareNoCase(const std::string& a, const std::string& b) {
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
    std::string la = ToLower(a, loc), lb = ToLower(b, loc);
    if (const std::collate<char>* co = CollateOf(loc))
        return co->compare(la.data(), la.data() + la.size(), lb.data(), lb.data() + lb.size());
    int r = std::strcoll(la.c_str(), lb.c_str());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// ---- Counting and searching -------------------------------------------------

size_t CountChar(const std::string& text, char c) {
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
    for (size_t at = text.find(needle); at != npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

size_t CountAnyOf(const std::string& text, const std::string& set) {
    if (set.empty())
        return 0;
    size_t n = 0;
    for (char x : text)
        n += set.find(x) != npos;
    return n;
}

size_t Find(const std::string& text, const std::string& needle, size_t pos, size_t len,
            bool ignoreCase, const std::locale* loc) {
    CheckPos(text, pos, len);
    if (needle.size() > len)
        return npos;
    if (!ignoreCase) {
        size_t at = text.find(needle, pos);
        return at != npos && at + needle.size() <= pos + len ? at : npos;
    }
    size_t at = UpperWith(text.substr(pos, len), loc).find(UpperWith(needle, loc));
    return at == npos ? npos : pos + at;
}

size_t ReverseFind(const std::string& text, const std::string& needle, size_t pos, size_t len,
                   bool ignoreCase, const std::locale* loc) {
    CheckPosBack(text, pos, len);
    if (needle.size() > len)
        return npos;
    size_t low = pos - len;
    if (!ignoreCase) {
        size_t at = text.rfind(needle, pos - needle.size());
        return at != npos && at >= low ? at : npos;
    }
    size_t at = UpperWith(text.substr(low, len), loc).rfind(UpperWith(needle, loc));
    return at == npos ? npos : low + at;
}

size_t FindWord(const std::string& text, const std::string& word, size_t pos, size_t len,
                bool ignoreCase, const std::locale* loc) {
    if (word.empty())
        return npos;
    CheckPos(text, pos, len);
    if (!ignoreCase)
        return FindWholeWord(text, word, pos, pos + len);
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
    size_t at =
        ReverseFindWholeWord(UpperWith(text.substr(low, len), loc), UpperWith(word, loc), npos, 0);
    return at == npos ? npos : low + at;
}

bool MatchWildcard(const std::string& pattern, const std::string& text) {
    // Greedy walk that returns to the last '*' and lets it take one more byte
    // whenever the rest fails to match.
    size_t p = 0, t = 0, star = npos, starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starText = t;
        } else if (star != npos) {
            p = star + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// ---- Trimming, replacing, splitting ------------------------------------------

std::string TrimCharLeft(const std::string& text, char c) {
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
    while (end >= affix.size() && text.compare(end - affix.size(), affix.size(), affix) == 0)
        end -= affix.size();
    return text.substr(0, end);
}

std::string EraseBoth(const std::string& text, const std::string& affix) {
    return EraseTrailing(EraseLeading(text, affix), affix);
}

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to,
                       size_t pos, size_t len) {
    if (from == to || from.empty())
        return text;
    CheckPos(text, pos, len);
    size_t end = pos + len;
    std::string result = text.substr(0, pos);
    size_t cur = pos;
    for (size_t at = text.find(from, cur); at != npos && at + from.size() <= end;
         at = text.find(from, cur)) {
        result.append(text, cur, at - cur).append(to);
        cur = at + from.size();
    }
    return result.append(text, cur, npos);
}

std::string RemoveChars(const std::string& text, const std::string& set, size_t pos, size_t len) {
    if (set.empty())
        return text;
    CheckPos(text, pos, len);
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
    return SplitImpl(text, list, separator, upper, maxLen, true);
}

std::string ExpandTabsLine(const std::string& text, size_t tabWidth, size_t from, size_t to) {
    size_t len = to > from ? to - from : 0;
    CheckPos(text, from, len);
    std::string line;
    for (size_t i = from; i < from + len; ++i) {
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
    if (const std::ctype<char>* ct = CtypeOf(loc))
        return ct->is(cls, c);
    return GlobalIsClass(U(c), cls);
}

bool IsAllOfClass(CharClass cls, const std::string& text, size_t pos, size_t len,
                  const std::locale* loc) {
    CheckPos(text, pos, len);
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
    if (clearFirst)
        list.clear();
    CheckPos(text, pos, len);
    size_t end = pos + len;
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
    if (pos > text.size())
        ThrowRange(text, pos);
    if (len > text.size() - pos)
        len = text.size() - pos;
}

void CheckPosBack(const std::string& text, size_t& pos, size_t& len) {
    if (pos == npos)
        pos = text.size();
    if (pos > text.size())
        ThrowRange(text, pos);
    if (len > pos)
        len = pos;
}

namespace qorutils_detail {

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

}  // namespace qorutils_detail

void CheckIterators(const std::string& text, const char* start, const char* end) {
    static const char* const kTexts[4] = {"startIt < target.begin()", "startIt > target.end()",
                                          "endIt > target.end()", "endIt < startIt"};
    qorutils_detail::CheckIterators(text, start, end, kTexts);
}

// ---- Number formats -------------------------------------------------------------

void NumberFormat::SetCValues(int mode) {
    if (mode != 1) {
        decimalChar = '.';
        thousandsChar = ',';
        grouping = "3";
        trueText = "true";
        falseText = "false";
    }
    if (mode != 0) {
        monDecimalChar = '.';
        monThousandsChar = ',';
        monGrouping = "3";
        positiveSign = "";
        negativeSign = "-";
    }
}

namespace {

struct NumberFormatCache {
    std::mutex lock;
    LocaleNumberFormatCache records;
};

NumberFormatCache& TheNumberFormatCache() {
    static NumberFormatCache cache;
    return cache;
}

// Reads the settings in order and stops at the first that cannot be read.
void ReadNumberFormat(LCID id, NumberFormat& f, bool throwFlag) {
    using namespace platform;
    auto ch = [&](uint32_t setting, char& out) {
        char c = 0;
        if (GetLocaleChar(id, setting, &c, throwFlag) != 0)
            return false;
        out = c;
        return true;
    };
    auto text = [&](uint32_t setting, std::string& out) {
        return GetLocaleText(id, setting, out, throwFlag) == 0;
    };
    (void)(ch(LOCALE_SDECIMAL, f.decimalChar) && ch(LOCALE_STHOUSAND, f.thousandsChar) &&
           text(LOCALE_SGROUPING, f.grouping) && ch(LOCALE_SMONDECIMALSEP, f.monDecimalChar) &&
           ch(LOCALE_SMONTHOUSANDSEP, f.monThousandsChar) &&
           text(LOCALE_SMONGROUPING, f.monGrouping) && text(LOCALE_IPOSSIGNPOSN, f.positiveSign) &&
           text(LOCALE_INEGSIGNPOSN, f.negativeSign));
}

// The number category of a composite locale name ("LC_CTYPE=...;LC_NUMERIC=hu_HU...;...").
std::string NumericLocaleName(const std::string& name) {
    size_t at = name.find("LC_NUMERIC=");
    if (at == npos)
        return name;
    at += std::strlen("LC_NUMERIC=");
    return name.substr(at, name.find(';', at) - at);
}

char DecimalOf(const std::locale* loc, bool monetary) {
    const NumberFormat* f = GetLocaleNumberFormat(loc, "");
    return monetary ? f->monDecimalChar : f->decimalChar;
}

// The decimal point the runtime's printf writes and its parsers expect.
const char* RuntimeDecimalPoint() {
    const char* dp = std::localeconv()->decimal_point;
    return dp && *dp ? dp : ".";
}

[[noreturn]] void ThrowInvalid(const std::string& text) {
    throw QorExceptBaseArg(13, QOR_HERE, StrVector(text), nullptr);
}

bool AllDigits(const std::string& text, size_t from, size_t to, const std::locale* loc) {
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i)
        if (!IsOfClass(text[i], std::ctype_base::digit, loc))
            return false;
    return true;
}

std::string SignedExponent(long long x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "e%+lld", x);
    return buf;
}

// Exponents beyond any floating value's are refused rather than written out.
constexpr long long kMaxExponent = 9999;

template <class T>
std::string RadixText(T value, int radix) {
    if (radix < 2 || radix > 36)
        throw QorExceptBaseArg(13, QOR_HERE, StrVector() << radix, nullptr);
    char buf[72];
    std::to_chars_result r =
        std::is_signed_v<T> && radix == 10
            ? std::to_chars(buf, buf + sizeof buf, value, 10)
            : std::to_chars(buf, buf + sizeof buf, static_cast<std::make_unsigned_t<T>>(value),
                            radix);
    return std::string(buf, r.ptr);
}

int32_t Saturate32(long long v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

int32_t ParseDigits(const char* text, unsigned base) {
    if (!text)
        return 0;
    const char* p = text;
    while (std::isspace(U(*p)))
        ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    uint32_t acc = 0;
    for (;; ++p) {
        unsigned d;
        if (*p >= '0' && *p <= '9')
            d = static_cast<unsigned>(*p - '0');
        else if (base == 16 && *p >= 'A' && *p <= 'F')
            d = static_cast<unsigned>(*p - 'A' + 10);
        else
            break;
        if (d >= base)
            break;
        acc = acc * base + d;
    }
    return static_cast<int32_t>(negative ? 0u - acc : acc);
}

}  // namespace

const NumberFormat* GetNumberFormat(const char* name, bool throwFlag) {
    std::string key = name ? name : "";
    NumberFormatCache& cache = TheNumberFormatCache();
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        auto it = cache.records.find(key);
        if (it != cache.records.end())
            return &it->second;
    }
    NumberFormat record;
    // A setting that cannot be read keeps its "C" value, never a zero character.
    record.SetCValues(2);
    if (key != "C") {
        LCID id = LcidFromLocaleName(key.c_str());
        if (id == 0) {
            std::string fallback = GetDefaultLocaleName(true, false, false);
            return GetNumberFormat(fallback != key ? fallback.c_str() : "C", throwFlag);
        }
        ReadNumberFormat(id, record, throwFlag);
        record.trueText = "true";
        record.falseText = "false";
    }
    std::lock_guard<std::mutex> guard(cache.lock);
    return &cache.records.emplace(key, std::move(record)).first->second;
}

const NumberFormat* GetLocaleNumberFormat(const std::locale* loc, const char* name) {
    std::string localeName;
    if (loc) {
        localeName = loc->name();
    } else if (name && *name) {
        try {
            localeName = platform::MakeLocale(name).name();
        } catch (const std::runtime_error&) {
            localeName = name;
        }
    } else {
        localeName = std::locale().name();
    }
    return GetNumberFormat(NumericLocaleName(localeName).c_str(), false);
}

std::string GetDefaultLocaleName(bool user, bool country, bool throwFlag) {
    LCID id = user ? platform::UserDefaultLcid() : platform::SystemDefaultLcid();
    std::string out;
    uint32_t setting =
        country ? platform::LOCALE_SISO3166CTRYNAME : platform::LOCALE_SABBREVLANGNAME;
    if (GetLocaleText(id, setting, out, throwFlag) != 0)
        return "";
    return out;
}

// ---- Number to text ---------------------------------------------------------------

std::string ToString(double value, int decimals, char decimalChar) {
    if (std::isnan(value) || std::fabs(value) < DBL_MIN)
        value = 0;
    if (value > DBL_MAX)
        throw QorExceptBaseArg(10, QOR_HERE, StrVector(), nullptr);
    if (value < -DBL_MAX)
        throw QorExceptBaseArg(11, QOR_HERE, StrVector(), nullptr);
    long long precision = DBL_DIG;
    if (decimals >= 0) {
        double whole = std::trunc(std::fabs(value));
        char digits[400];
        int intDigits = whole < 1 ? 0 : std::snprintf(digits, sizeof digits, "%.0f", whole);
        precision = static_cast<long long>(decimals) + intDigits;
        if (precision > DBL_DIG)
            throw QorExceptBaseArg(10, QOR_HERE,
                                   StrVector("ToString (Radix > DBL_DIG)")
                                       << precision << static_cast<int>(DBL_DIG),
                                   nullptr);
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", static_cast<int>(precision), value);
    std::string text = buf;
    // %g writes the runtime's own decimal point; put the asked one in its place.
    const char* point = RuntimeDecimalPoint();
    size_t at = text.find(point);
    if (at != npos)
        text.replace(at, std::strlen(point), 1, decimalChar);
    return FormatDecimals(FromExponentForm(text, decimalChar, nullptr), decimals, decimalChar);
}

std::string ToString(double value, int decimals, const std::locale* loc, bool monetary) {
    return ToString(value, decimals, DecimalOf(loc, monetary));
}

std::string ToString(double value, int decimals) {
    return ToString(value, decimals, DecimalOf(nullptr, false));
}

std::string FormatDecimals(const std::string& text, int decimals, char decimalChar) {
    size_t at = text.find(decimalChar);
    if (decimals == 0)
        return at == npos ? text : text.substr(0, at);
    if (decimals < 0) {
        bool trailing = !text.empty() && text.back() == decimalChar;
        return trailing ? text.substr(0, text.size() - 1) : text;
    }
    std::string result = text;
    if (at == npos) {
        at = result.size();
        result.push_back(decimalChar);
    }
    size_t have = result.size() - at - 1;
    if (have < static_cast<size_t>(decimals))
        result.append(decimals - have, '0');
    return result;
}

std::string FormatDecimals(const std::string& text, int decimals, const std::locale* loc,
                           bool monetary) {
    return FormatDecimals(text, decimals, DecimalOf(loc, monetary));
}

std::string FormatDecimals(const std::string& text, int decimals) {
    return FormatDecimals(text, decimals, DecimalOf(nullptr, true));
}

std::string FromExponentForm(const std::string& text, char decimalChar, const std::locale* loc) {
    size_t e = text.find_first_of("eE");
    if (e == npos)
        return text;
    size_t digits = e + 1;
    if (digits < text.size() && IsOfClass(text[digits], std::ctype_base::punct, loc))
        ++digits;
    if (!AllDigits(text, digits, text.size(), loc))
        ThrowInvalid(text);
    long long x = 0;
    auto parsed = std::from_chars(text.data() + digits, text.data() + text.size(), x);
    if (parsed.ec != std::errc() || x > kMaxExponent)
        ThrowInvalid(text);
    if (digits > e + 1 && text[e + 1] == '-')
        x = -x;
    if (digits > e + 1 && text[e + 1] != '-' && text[e + 1] != '+')
        x = 0;

    std::string sign;
    std::string m = text.substr(0, e);
    if (!m.empty() && (m[0] == '-' || m[0] == '+')) {
        sign = m.substr(0, 1);
        m.erase(0, 1);
    }
    size_t point = m.find(decimalChar);
    std::string result;
    if (x > 0) {
        size_t shift = static_cast<size_t>(x);
        if (point == npos) {
            result = m + std::string(shift, '0');
        } else {
            std::string whole = m.substr(0, point), fraction = m.substr(point + 1);
            if (fraction.size() > shift)
                result = whole + fraction.substr(0, shift) + decimalChar + fraction.substr(shift);
            else
                result = whole + fraction + std::string(shift - fraction.size(), '0');
        }
    } else if (x < 0) {
        std::string mantissaDigits = m;
        if (point != npos)
            mantissaDigits.erase(point, 1);
        result = std::string("0") + decimalChar + std::string(static_cast<size_t>(-x - 1), '0') +
                 mantissaDigits;
    } else {
        result = m;
    }
    return sign + result;
}

std::string FromExponentForm(const std::string& text, const std::locale* loc, bool monetary) {
    return FromExponentForm(text, DecimalOf(loc, monetary), loc);
}

std::string ToExponentForm(const std::string& text, char decimalChar, const std::locale* loc) {
    if (text.find_first_of("eE") != npos)
        return text;
    size_t point = text.find(decimalChar);
    size_t first = npos;
    for (size_t i = 0; i < text.size() && first == npos; ++i)
        if (text[i] != '0' && text[i] != decimalChar)
            first = i;
    if (first == npos) {
        bool valid = point == npos ? !text.empty()
                                   : point > 0 && point + 1 < text.size() &&
                                         text.find(decimalChar, point + 1) == npos;
        if (!valid)
            ThrowInvalid(text);
        return "0.0e+0";
    }
    std::string lead(1, text[first]);
    if (point != npos) {
        if (!AllDigits(text, 0, point, loc) || !AllDigits(text, point + 1, text.size(), loc))
            ThrowInvalid(text);
        long long pointPos = static_cast<long long>(point),
                  firstPos = static_cast<long long>(first);
        if (first > point)
            return lead + decimalChar + text.substr(first + 1) +
                   SignedExponent(pointPos - firstPos);
        return lead + decimalChar + text.substr(first + 1, point - first - 1) +
               text.substr(point + 1) + SignedExponent(pointPos - firstPos - 1);
    }
    if (!AllDigits(text, 0, text.size(), loc))
        ThrowInvalid(text);
    std::string rest = text.substr(first + 1);
    rest.erase(rest.find_last_not_of('0') + 1);
    return lead + "." + rest + SignedExponent(static_cast<long long>(text.size() - first - 1));
}

std::string ToExponentForm(const std::string& text, const std::locale* loc, bool monetary) {
    return ToExponentForm(text, DecimalOf(loc, monetary), loc);
}

std::string ToString(int value, int radix) {
    return RadixText(value, radix);
}
std::string ToString(unsigned int value, int radix) {
    return RadixText(value, radix);
}
std::string ToString(long value, int radix) {
    return RadixText(value, radix);
}
std::string ToString(unsigned long value, int radix) {
    return RadixText(value, radix);
}
std::string ToString(long long value, int radix) {
    return RadixText(value, radix);
}
std::string ToString(unsigned long long value, int radix) {
    return RadixText(value, radix);
}

// ---- Text to number ------------------------------------------------------------------

double ToDouble(const std::string& text, const std::string& decimalText) {
    std::string copy =
        decimalText.empty() ? text : ReplaceAll(text, decimalText, RuntimeDecimalPoint());
    return std::atof(copy.c_str());
}

double ToDouble(const std::string& text, const char* decimalText) {
    return ToDouble(text, std::string(decimalText ? decimalText : ""));
}

double ToDouble(const std::string& text, bool monetary) {
    return ToDouble(text, std::string(1, DecimalOf(nullptr, monetary)));
}

double ToDouble(const std::string& text, const std::locale* loc, bool monetary) {
    return ToDouble(text, std::string(1, DecimalOf(loc, monetary)));
}

double ToDouble(const std::string& text, uint16_t& used, const std::string& decimalText) {
    std::string copy =
        decimalText.empty() ? text : ReplaceAll(text, decimalText, RuntimeDecimalPoint());
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    used = static_cast<uint16_t>(end - copy.c_str());
    return value;
}

double ToDouble(const std::string& text, uint16_t& used, const char* decimalText) {
    return ToDouble(text, used, std::string(decimalText ? decimalText : ""));
}

double ToDouble(const std::string& text, uint16_t& used, bool monetary) {
    return ToDouble(text, used, std::string(1, DecimalOf(nullptr, monetary)));
}

double ToDouble(const std::string& text, uint16_t& used, const std::locale* loc, bool monetary) {
    return ToDouble(text, used, std::string(1, DecimalOf(loc, monetary)));
}

int32_t ToInt(const std::string& text) {
    return Saturate32(std::strtoll(text.c_str(), nullptr, 10));
}

int32_t ToLong(const std::string& text) {
    return ToInt(text);
}

int32_t ToLong(const std::string& text, uint16_t& used) {
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    used = static_cast<uint16_t>(end - text.c_str());
    return Saturate32(v);
}

uint32_t ToULong(const std::string& text, uint16_t& used) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    used = static_cast<uint16_t>(end - text.c_str());
    if (errno == ERANGE)
        return UINT32_MAX;
    // A negated text arrives as its 64-bit complement; keep its 32-bit form.
    if (v > UINT32_MAX && 0ull - v > UINT32_MAX)
        return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

int32_t HexToInt(const char* text) {
    return ParseDigits(text, 16);
}
int32_t OctToInt(const char* text) {
    return ParseDigits(text, 8);
}

StrVector& StrVector::operator<<(double v) {
    push_back(ToString(v, -1));
    return *this;
}

// ---- Hexadecimal texts, code pages and whole files ------------------------------

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHex(std::string& out, unsigned char byte) {
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 15];
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The bytes of a hexadecimal text; false for an empty text (nothing to do).
bool DecodeHex(const std::string& text, const std::string& separators, std::string& bytes) {
    if (text.empty())
        return false;
    const std::string set = separators + "\r\n \t";
    bytes.clear();
    size_t pos = text.find_first_not_of(set);
    while (pos != std::string::npos) {
        size_t end = text.find_first_of(set, pos);
        if (end == std::string::npos)
            end = text.size();
        if ((end - pos) % 2 != 0)
            throw QorExceptBase(18, QOR_HERE, nullptr);
        for (; pos < end; pos += 2) {
            const int high = HexValue(text[pos]), low = HexValue(text[pos + 1]);
            if (high < 0 || low < 0)
                throw QorExceptBase(18, QOR_HERE, nullptr);
            bytes += static_cast<char>(high * 16 + low);
        }
        pos = text.find_first_not_of(set, end);
    }
    return true;
}

const char* BytesOf(const QorBuf& data) {
    return data.IsEmpty() ? "" : data.GetData();
}
uint32_t SizeOf(const QorBuf& data) {
    return static_cast<uint32_t>(data.GetSize());
}

// The converted block handed to a buffer (the terminator included).
bool ConvertInto(const char* text, uint32_t from, uint32_t to, QorBuf& out, bool throwFlag) {
    char* block = nullptr;
    int32_t n = ConvertCodePage(text, from, &block, to, throwFlag);
    if (!block)
        return false;
    out.Attach(block, n > 0 ? n : static_cast<int32_t>(std::strlen(block) + 1));
    return true;
}

bool ConvertInto(const std::string& text, uint32_t from, uint32_t to, std::string& out,
                 bool throwFlag) {
    QorBuf converted;
    if (!ConvertInto(text.c_str(), from, to, converted, throwFlag))
        return false;
    out.assign(converted.GetData(), static_cast<size_t>(converted.GetSize()) - 1);
    return true;
}

}  // namespace

uint32_t ToHex(const void* data, uint32_t length, std::string& out) {
    out.clear();
    out.reserve(size_t{length} * 2);
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (uint32_t i = 0; i < length; ++i)
        AppendHex(out, bytes[i]);
    return static_cast<uint32_t>(out.size());
}

uint32_t ToHex(const QorBuf& data, std::string& out) {
    return ToHex(BytesOf(data), SizeOf(data), out);
}

std::string ToHex(const std::string& text) {
    std::string out;
    ToHex(text.data(), static_cast<uint32_t>(text.size()), out);
    return out;
}

void HexDump(const void* data, uint32_t length, std::string& out, uint32_t lineWidth,
             const std::string& separator, uint32_t indent) {
    const std::string indentText(indent, ' ');
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    out = indentText;
    size_t lineStart = 0;
    for (uint32_t i = 0; i < length; ++i) {
        AppendHex(out, bytes[i]);
        if (out.size() - lineStart + separator.size() + 2 > lineWidth) {
            out += "\r\n";
            lineStart = out.size();
            out += indentText;
        } else {
            out += separator;
        }
    }
}

void HexDump(const QorBuf& data, std::string& out, uint32_t lineWidth, const std::string& separator,
             uint32_t indent) {
    HexDump(BytesOf(data), SizeOf(data), out, lineWidth, separator, indent);
}

void FromHex(const std::string& text, QorBuf& out, const std::string& separators) {
    std::string bytes;
    if (DecodeHex(text, separators, bytes))
        out.Assign(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::string FromHex(const std::string& text, const std::string& separators) {
    std::string bytes;
    DecodeHex(text, separators, bytes);
    return bytes;
}

void FromHex(const std::string& text, char*& data, uint32_t& length,
             const std::string& separators) {
    std::string bytes;
    if (!DecodeHex(text, separators, bytes))
        return;
    char* block = nullptr;
    if (!bytes.empty()) {
        block = static_cast<char*>(std::malloc(bytes.size()));
        if (!block)
            throw std::bad_alloc();
        std::memcpy(block, bytes.data(), bytes.size());
    }
    data = block;
    length = static_cast<uint32_t>(bytes.size());
}

int32_t Utf8ToAnsi(const char* text, char** out, bool throwFlag) {
    return ConvertCodePage(text, platform::kUtf8CodePage, out, platform::kAnsiCodePage, throwFlag);
}

int32_t AnsiToUtf8(const char* text, char** out, bool throwFlag) {
    return ConvertCodePage(text, platform::kAnsiCodePage, out, platform::kUtf8CodePage, throwFlag);
}

bool Utf8ToAnsi(const char* text, QorBuf& out, bool throwFlag) {
    return ConvertInto(text, platform::kUtf8CodePage, platform::kAnsiCodePage, out, throwFlag);
}

bool AnsiToUtf8(const char* text, QorBuf& out, bool throwFlag) {
    return ConvertInto(text, platform::kAnsiCodePage, platform::kUtf8CodePage, out, throwFlag);
}

bool Utf8ToAnsi(const std::string& text, std::string& out, bool throwFlag) {
    return ConvertInto(text, platform::kUtf8CodePage, platform::kAnsiCodePage, out, throwFlag);
}

bool AnsiToUtf8(const std::string& text, std::string& out, bool throwFlag) {
    return ConvertInto(text, platform::kAnsiCodePage, platform::kUtf8CodePage, out, throwFlag);
}

bool LoadFileToBuf(const std::string& name, QorBuf& out, bool throwFlag) {
    File file(GetFullPath(name, true), "rs", false, throwFlag);
    if (!file.IsValid())
        return false;
    const uint32_t size = file.GetSize(throwFlag);
    // A buffer holds at most INT32_MAX bytes; a larger file is never cut.
    if (size > static_cast<uint32_t>(INT32_MAX)) {
        if (throwFlag)
            throw QorExceptSys(EFBIG, QOR_HERE, StrVector(file.GetName()), nullptr);
        return false;
    }
    QorBuf data('\0', size);
    uint32_t read = 0;
    const bool ok = file.ReadAt(data.GetData(), size, 0, &read, throwFlag) == 0;
    if (read < size)
        data = QorBuf(data.GetData(), read);
    out = std::move(data);
    return file.Close(throwFlag) && ok;
}

bool LoadTextFile(const std::string& name, std::string& out, bool throwFlag) {
    out.clear();
    QorBuf data;
    const bool ok = LoadFileToBuf(name, data, throwFlag);
    if (!data.IsEmpty())
        out.append(data.GetData(), SizeOf(data));
    return ok;
}

bool SaveBufToFile(const QorBuf& data, const std::string& name, bool throwFlag, bool clearReadOnly,
                   bool makeDirs) {
    if (clearReadOnly && IsReadOnly(name))
        SetFileAttr(name, kAttrReadOnly, false, throwFlag);
    File file(GetFullPath(name, true), "Ws", makeDirs, throwFlag);
    if (!file.IsValid())
        return false;
    const bool ok = file.Append(BytesOf(data), SizeOf(data), nullptr, throwFlag) == 0;
    return file.Close(throwFlag) && ok;
}

bool SaveTextFile(const std::string& text, const std::string& name, bool throwFlag,
                  bool clearReadOnly, bool makeDirs) {
    const QorBuf data(text.c_str(), static_cast<uint32_t>(std::strlen(text.c_str())));
    return SaveBufToFile(data, name, throwFlag, clearReadOnly, makeDirs);
}
