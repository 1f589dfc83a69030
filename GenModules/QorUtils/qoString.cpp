/*
 * Carries out qoString's editing, formatting, searching and comparison on its text_ member. Most
 * editing members hand text_ to the qorutils function of the same name and store the result. Each
 * Copy variant runs the matching editing member on a copy made by CopyWith, so a copy and its
 * original share one code path. The optional locale sits in an owned unique_ptr, and GetLocale
 * falls back to a default-constructed std::locale whenever none is owned. Printf-style members all
 * go through Formatted, and the replace members build a new qoString in Replaced or
 * ReverseReplaced and then move its text in.
 */
#include "GenModules/QorUtils/qoString.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "GenModules/QorUtils/QorExcept.h"

using namespace qorutils;

using EraseFn = std::string (*)(const std::string&, const std::string&);

// ---- Construction and locale -------------------------------------------------

qoString::qoString(const std::locale* loc, const std::string& text) : text_(text) {
    // SetLocale copies the pointed-to locale, so the caller's locale need not outlive this object;
    // a null pointer leaves the object without one.
    SetLocale(loc);
}

qoString::qoString(const std::locale* loc, char c) : text_(1, c) {
    SetLocale(loc);
}

// A short is widened to int, and an unsigned short to unsigned int, so these reuse the int
// overloads and their radix handling.
qoString::qoString(const std::locale* loc, short value, int radix)
    : qoString(loc, static_cast<int>(value), radix) {}

qoString::qoString(const std::locale* loc, unsigned short value, int radix)
    : qoString(loc, static_cast<unsigned int>(value), radix) {}

// The number's text in its radix, with the locale.
qoString::qoString(const std::locale* loc, int value, int radix)
    : qoString(loc, ToString(value, radix)) {}

// The digits come from ToString alone, which gets no locale; the locale is only stored for later
// operations.
qoString::qoString(const std::locale* loc, unsigned int value, int radix)
    : qoString(loc, ToString(value, radix)) {}

qoString::qoString(const std::locale* loc, long value, int radix)
    : qoString(loc, ToString(value, radix)) {}

qoString::qoString(const std::locale* loc, unsigned long value, int radix)
    : qoString(loc, ToString(value, radix)) {}

// The locale is set first because SetDouble reads locale_ to choose between its two ToString
// calls.
qoString::qoString(const std::locale* loc, double value, int decimals) {
    SetLocale(loc);
    SetDouble(value, decimals);
}

// Unlike copy assignment, this copies the whole text, zero bytes included; a source without a
// locale gives a copy without one.
qoString::qoString(const qoString& other) : text_(other.text_) {
    SetLocale(other.locale_.get());
}

qoString& qoString::operator=(const qoString& other) {
    // Self-assignment returns at once, leaving text and locale untouched.
    if (this == &other)
        return *this;
    // Going through c_str() stops the copy at the first zero byte, so a text "ab\0cd" arrives as
    // "ab".
    text_ = other.text_.c_str();
    SetLocale(other.locale_.get());
    return *this;
}

qoString& qoString::operator=(qoString&& other) noexcept {
    if (this == &other)
        return *this;
    text_ = std::move(other.text_);
    // Cuts the moved text at its first zero byte, so it ends up like the result of copy
    // assignment.
    text_.resize(std::strlen(text_.c_str()));
    // The moved-from unique_ptr becomes null, so other is left without a locale.
    locale_ = std::move(other.locale_);
    return *this;
}

qoString& qoString::operator=(const std::string& text) {
    text_ = text;
    return *this;
}

qoString& qoString::operator=(const char* text) {
    // A null pointer gives an empty text instead of an error.
    text_ = text ? text : "";
    return *this;
}

qoString& qoString::operator=(char c) {
    text_.assign(1, c);
    return *this;
}

qoString& qoString::operator=(bool b) {
    text_.assign(1, b ? '\1' : '\0');
    return *this;
}

void qoString::SetLocale(const std::locale* loc) {
    // An existing slot is reused by assignment, so only the first locale set on an object
    // allocates.
    if (!loc)
        locale_.reset();
    else if (locale_)
        *locale_ = *loc;
    else
        locale_ = std::make_unique<std::locale>(*loc);
}

std::locale qoString::GetLocale() const {
    return locale_ ? *locale_ : std::locale();
}

std::locale qoString::ExchangeLocale(const std::locale& loc) {
    // The previous locale is copied out before SetLocale overwrites the owned slot in place.
    std::locale previous = GetLocale();
    SetLocale(&loc);
    return previous;
}

// ---- Appending and formatting ---------------------------------------------------

qoString& qoString::operator+=(char c) {
    text_ += c;
    return *this;
}
// Each integer is appended as its radix-10 text; short types are widened to int or unsigned int
// first.
qoString& qoString::operator+=(short v) {
    return Append(ToString(static_cast<int>(v), 10));
}
qoString& qoString::operator+=(unsigned short v) {
    return Append(ToString(static_cast<unsigned int>(v), 10));
}
qoString& qoString::operator+=(int v) {
    return Append(ToString(v, 10));
}
qoString& qoString::operator+=(unsigned int v) {
    return Append(ToString(v, 10));
}
qoString& qoString::operator+=(long v) {
    return Append(ToString(v, 10));
}
qoString& qoString::operator+=(unsigned long v) {
    return Append(ToString(v, 10));
}
qoString& qoString::operator+=(long long v) {
    return Append(ToString(v, 10));
}
qoString& qoString::operator+=(unsigned long long v) {
    return Append(ToString(v, 10));
}
qoString& qoString::operator+=(double v) {
    return Append(ToString(v, -1));
}

std::string qoString::Formatted(const char* format, va_list args) {
    // A null format yields an empty text rather than an exception.
    if (!format)
        return std::string();
    // Most texts fit the first buffer; a longer one is formatted again at its full size.
    char buf[1000];
    // vsnprintf consumes the va_list it is given, so each pass works on its own va_copy and args
    // stays usable for the second pass.
    va_list attempt;
    va_copy(attempt, args);
    int n = std::vsnprintf(buf, sizeof buf, format, attempt);
    va_end(attempt);
    // A negative count means the runtime could not apply the format; the format text goes into the
    // code-13 exception.
    if (n < 0)
        throw QorExceptBaseArg(13, QOR_HERE, StrVector(format), nullptr);
    // n does not count the terminating zero, so n < 1000 means text and zero both fit in buf: n =
    // 999 fits, n = 1000 does not.
    if (static_cast<size_t>(n) < sizeof buf)
        return std::string(buf);
    // One extra byte holds vsnprintf's terminator; a 1500-character result allocates 1501 bytes.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    va_copy(attempt, args);
    std::vsnprintf(out.data(), out.size(), format, attempt);
    va_end(attempt);
    out.resize(std::strlen(out.c_str()));  // the text is taken as zero-terminated
    return out;
}

qoString& qoString::VFormat(const char* format, va_list args) {
    text_ = Formatted(format, args);
    return *this;
}

qoString& qoString::VAppendFormat(const char* format, va_list args) {
    return Append(Formatted(format, args));
}

qoString& qoString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Every va_start needs its va_end, so an exception from VFormat ends the list before being
    // rethrown.
    try {
        VFormat(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return *this;
}

qoString qoString::FormatCopy(const char* format, ...) const {
    // Copying *this first gives the result the same locale; only its text is replaced by the
    // formatted one.
    qoString copy(*this);
    va_list args;
    va_start(args, format);
    try {
        copy.VFormat(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return copy;
}

qoString& qoString::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    try {
        VAppendFormat(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return *this;
}

qoString& qoString::SetInt(int32_t value, int radix) {
    text_ = ToString(value, radix);
    return *this;
}

// Takes the same int32_t as SetInt and forwards to it unchanged.
qoString& qoString::SetLong(int32_t value, int radix) {
    return SetInt(value, radix);
}

qoString& qoString::SetULong(uint32_t value, int radix) {
    text_ = ToString(value, radix);
    return *this;
}

qoString& qoString::SetDouble(double value, int decimals) {
    // Without an owned locale the two-argument ToString runs rather than receiving a null locale
    // pointer.
    text_ = locale_ ? ToString(value, decimals, locale_.get(), false) : ToString(value, decimals);
    return *this;
}

// ---- Case conversion -------------------------------------------------------------

namespace {

enum class Case { kUpper, kLower };

// Shared by MakeUpper and MakeLower; which picks the direction, useLocale picks between the global
// functions and the object's locale.
void ConvertRange(qoString& s, size_t pos, size_t len, bool useLocale, Case which) {
    // A zero length returns before the range check, so with len 0 even a position past the end
    // does not throw.
    if (len == 0)
        return;
    // len is passed by reference, so the end pointer below uses the length CheckPos settles on.
    s.CheckPos(pos, len);
    // The non-const Str() lets the conversion write into text_ in place.
    char* first = s.Str().data() + pos;
    char* last = first + len;
    s.CheckIterators(first, last);
    if (!useLocale) {
        which == Case::kUpper ? UpperChars(first, last) : LowerChars(first, last);
        return;
    }
    // The locale is copied into a local so the pointer passed below stays valid for the whole
    // call.
    std::locale loc = s.GetLocale();
    which == Case::kUpper ? UpperChars(first, last, &loc) : LowerChars(first, last, &loc);
}

}  // namespace

qoString& qoString::MakeUpper(size_t pos, size_t len, bool useLocale) {
    ConvertRange(*this, pos, len, useLocale, Case::kUpper);
    return *this;
}
qoString& qoString::MakeLower(size_t pos, size_t len, bool useLocale) {
    ConvertRange(*this, pos, len, useLocale, Case::kLower);
    return *this;
}
qoString& qoString::MakeUpper(bool useLocale) {
    // npos as the length stands for the rest of the text from position 0.
    return MakeUpper(0, npos, useLocale);
}
qoString& qoString::MakeLower(bool useLocale) {
    return MakeLower(0, npos, useLocale);
}
qoString qoString::MakeUpperCopy(size_t pos, size_t len, bool useLocale) const {
    // The lambda captures by reference; CopyWith calls it before returning, so the captured
    // arguments are still alive.
    return CopyWith([&](qoString& c) { c.MakeUpper(pos, len, useLocale); });
}
qoString qoString::MakeLowerCopy(size_t pos, size_t len, bool useLocale) const {
    return CopyWith([&](qoString& c) { c.MakeLower(pos, len, useLocale); });
}
qoString qoString::MakeUpperCopy(bool useLocale) const {
    return MakeUpperCopy(0, npos, useLocale);
}
qoString qoString::MakeLowerCopy(bool useLocale) const {
    return MakeLowerCopy(0, npos, useLocale);
}

// ---- Trimming and erasing ------------------------------------------------------------

qoString& qoString::TrimCharLeft(char c) {
    // The qorutils:: qualification reaches the free function, which the member of the same name
    // would otherwise hide.
    text_ = qorutils::TrimCharLeft(text_, c);
    return *this;
}
qoString& qoString::TrimCharRight(char c) {
    text_ = qorutils::TrimCharRight(text_, c);
    return *this;
}
qoString& qoString::TrimChar(char c) {
    text_ = qorutils::TrimChar(text_, c);
    return *this;
}
qoString& qoString::TrimLeft(const std::string& set) {
    text_ = qorutils::TrimLeft(text_, set);
    return *this;
}
qoString& qoString::TrimRight(const std::string& set) {
    text_ = qorutils::TrimRight(text_, set);
    return *this;
}
qoString& qoString::Trim(const std::string& set) {
    text_ = qorutils::Trim(text_, set);
    return *this;
}
qoString qoString::TrimCharLeftCopy(char c) const {
    return CopyWith([&](qoString& s) { s.TrimCharLeft(c); });
}
qoString qoString::TrimCharRightCopy(char c) const {
    return CopyWith([&](qoString& s) { s.TrimCharRight(c); });
}
qoString qoString::TrimCharCopy(char c) const {
    return CopyWith([&](qoString& s) { s.TrimChar(c); });
}
qoString qoString::TrimLeftCopy(const std::string& set) const {
    return CopyWith([&](qoString& s) { s.TrimLeft(set); });
}
qoString qoString::TrimRightCopy(const std::string& set) const {
    return CopyWith([&](qoString& s) { s.TrimRight(set); });
}
qoString qoString::TrimCopy(const std::string& set) const {
    return CopyWith([&](qoString& s) { s.Trim(set); });
}

qoString& qoString::EraseLeading(const std::string& affix) {
    text_ = qorutils::EraseLeading(text_, affix);
    return *this;
}
qoString& qoString::EraseTrailing(const std::string& affix) {
    text_ = qorutils::EraseTrailing(text_, affix);
    return *this;
}
qoString& qoString::EraseBoth(const std::string& affix) {
    text_ = qorutils::EraseBoth(text_, affix);
    return *this;
}

qoString& qoString::EraseAll(const StrVector& affixes, EraseFn erase) {
    // Starts over with the first affix whenever one of them changed the text.
    for (size_t i = 0; i < affixes.size();) {
        // With affixes {"a", "b"} and a leading eraser on "baX": "a" changes nothing, "b" gives
        // "aX" and resets i, then "a" gives "X"; the loop ends after a full pass with no change.
        std::string erased = erase(text_, affixes[i]);
        if (erased != text_) {
            text_ = std::move(erased);
            i = 0;
        } else {
            ++i;
        }
    }
    return *this;
}

qoString& qoString::EraseLeading(const StrVector& affixes) {
    // The cast picks, from the overloaded global name, the version with the (string, string)
    // signature that EraseAll expects.
    return EraseAll(affixes, static_cast<EraseFn>(::EraseLeading));
}
qoString& qoString::EraseTrailing(const StrVector& affixes) {
    return EraseAll(affixes, static_cast<EraseFn>(::EraseTrailing));
}
qoString& qoString::EraseBoth(const StrVector& affixes) {
    // All leading affixes are erased first, then all trailing ones, each loop running until its
    // own pass changes nothing.
    EraseLeading(affixes);
    return EraseTrailing(affixes);
}
qoString qoString::EraseLeadingCopy(const std::string& affix) const {
    return CopyWith([&](qoString& s) { s.EraseLeading(affix); });
}
qoString qoString::EraseTrailingCopy(const std::string& affix) const {
    return CopyWith([&](qoString& s) { s.EraseTrailing(affix); });
}
qoString qoString::EraseBothCopy(const std::string& affix) const {
    return CopyWith([&](qoString& s) { s.EraseBoth(affix); });
}
qoString qoString::EraseLeadingCopy(const StrVector& affixes) const {
    return CopyWith([&](qoString& s) { s.EraseLeading(affixes); });
}
qoString qoString::EraseTrailingCopy(const StrVector& affixes) const {
    return CopyWith([&](qoString& s) { s.EraseTrailing(affixes); });
}
qoString qoString::EraseBothCopy(const StrVector& affixes) const {
    return CopyWith([&](qoString& s) { s.EraseBoth(affixes); });
}

// ---- Replacing -------------------------------------------------------------------------

qoString qoString::Replaced(const std::string& from, const std::string& to, size_t pos, size_t len,
                            bool ignoreCase) const {
    qoString result;
    // The result carries this object's locale, and Replace moves only its text back.
    result.SetLocale(locale_.get());
    // The range is checked before the empty-from case, so a bad range throws even when nothing
    // would be replaced.
    CheckPos(pos, len);
    if (from.empty()) {
        result.text_ = text_;
        return result;
    }
    // The searches of Find, done once: with ignoreCase both texts upper-cased by the locale.
    if (!ignoreCase) {
        result.text_ = ReplaceFound(text_, text_, from, to, pos, len);
        return result;
    }
    std::locale loc = GetLocale();
    result.text_ = ReplaceFound(text_, ToUpper(text_, &loc), ToUpper(from, &loc), to, pos, len);
    return result;
}

qoString qoString::ReverseReplaced(const std::string& from, const std::string& to, size_t pos,
                                   size_t len, bool ignoreCase) const {
    qoString result;
    result.SetLocale(locale_.get());
    // CheckPosBack can change pos and len through its references; the window searched below is
    // [pos - len, pos).
    CheckPosBack(pos, len);
    std::vector<size_t> hits;  // from the end backwards, none overlapping
    // An empty from, or one longer than the window, gives no hits, and the whole text is copied
    // unchanged.
    if (!from.empty() && from.size() <= len) {
        std::locale loc = GetLocale();
        const std::string hay = ignoreCase ? ToUpper(text_, &loc) : text_;
        const std::string needle = ignoreCase ? ToUpper(from, &loc) : from;
        size_t low = pos - len;
        // Starting at pos - from.size() makes every hit end at or before pos; each next search
        // starts from.size() before the last hit, so hits never overlap.
        for (size_t at = hay.rfind(needle, pos - from.size()); at != npos && at >= low;
             at = hay.rfind(needle, at - from.size())) {
            hits.push_back(at);
            // Stops once no further hit could start at or after low; this also keeps at -
            // from.size() from wrapping below zero.
            if (at < low + from.size())
                break;
        }
    }
    // Hits were gathered from the end, so walking them in reverse rebuilds the text front to back:
    // "abcabc" with from "bc", to "X" over the whole text gives hits 4 then 1, and the output "a"
    // "X" "a" "X" plus an empty tail, "aXaX".
    size_t cur = 0;
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        result.text_.append(text_, cur, *it - cur).append(to);
        cur = *it + from.size();
    }
    result.text_.append(text_, cur, npos);
    return result;
}

qoString& qoString::Replace(const std::string& from, const std::string& to, size_t pos, size_t len,
                            bool ignoreCase) {
    // This object's locale stays; only the text is taken from the result.
    text_ = std::move(Replaced(from, to, pos, len, ignoreCase).text_);
    return *this;
}
qoString& qoString::Remove(const std::string& from, size_t pos, size_t len, bool ignoreCase) {
    return Replace(from, std::string(), pos, len, ignoreCase);
}
qoString& qoString::ReverseReplace(const std::string& from, const std::string& to, size_t pos,
                                   size_t len, bool ignoreCase) {
    text_ = std::move(ReverseReplaced(from, to, pos, len, ignoreCase).text_);
    return *this;
}
qoString& qoString::ReverseRemove(const std::string& from, size_t pos, size_t len,
                                  bool ignoreCase) {
    return ReverseReplace(from, std::string(), pos, len, ignoreCase);
}
qoString qoString::ReplaceCopy(const std::string& from, const std::string& to, size_t pos,
                               size_t len, bool ignoreCase) const {
    return Replaced(from, to, pos, len, ignoreCase);
}
qoString qoString::RemoveCopy(const std::string& from, size_t pos, size_t len,
                              bool ignoreCase) const {
    return Replaced(from, std::string(), pos, len, ignoreCase);
}
qoString qoString::ReverseReplaceCopy(const std::string& from, const std::string& to, size_t pos,
                                      size_t len, bool ignoreCase) const {
    return ReverseReplaced(from, to, pos, len, ignoreCase);
}
qoString qoString::ReverseRemoveCopy(const std::string& from, size_t pos, size_t len,
                                     bool ignoreCase) const {
    return ReverseReplaced(from, std::string(), pos, len, ignoreCase);
}

qoString& qoString::Replace(char, char, size_t, size_t, bool) {
    // Always throws; the [[noreturn]] declaration lets callers rely on that.
    throw QorExceptBase(5, QOR_HERE, nullptr);
}
qoString& qoString::ReverseReplace(char, char, size_t, size_t, bool) {
    throw QorExceptBase(5, QOR_HERE, nullptr);
}

// ---- Queries -----------------------------------------------------------------------------

size_t qoString::Find(const std::string& needle, size_t start, bool ignoreCase) const {
    if (!ignoreCase)
        return text_.find(needle, start);
    // With ignoreCase the whole text and the needle are upper-cased anew on each call, and start
    // is applied to the upper-cased copy.
    std::locale loc = GetLocale();
    return ToUpper(text_, &loc).find(ToUpper(needle, &loc), start);
}

size_t qoString::ReverseFind(const std::string& needle, size_t start, bool ignoreCase) const {
    if (!ignoreCase)
        return text_.rfind(needle, start);
    std::locale loc = GetLocale();
    return ToUpper(text_, &loc).rfind(ToUpper(needle, &loc), start);
}

size_t qoString::FindWord(const std::string& word, size_t pos, size_t len) const {
    return qorutils::FindWord(text_, word, pos, len, false, nullptr);
}

size_t qoString::ReverseFindWord(const std::string& word, size_t pos, size_t len) const {
    return qorutils::ReverseFindWord(text_, word, pos, len, false, nullptr);
}

size_t qoString::Count(char c) const {
    return CountChar(text_, c);
}
size_t qoString::Count(const std::string& needle) const {
    return CountText(text_, needle);
}

// ---- Comparison ----------------------------------------------------------------------------

int qoString::Collate(const std::string& other) const {
    // CompareCollate gets the address of a local copy of the locale, valid for the length of the
    // call.
    std::locale loc = GetLocale();
    return CompareCollate(text_, other, &loc, false);
}

bool qoString::operator==(const qoString& other) const {
    // Locales are compared first, so objects with different locales are unequal without any
    // collation.
    return GetLocale() == other.GetLocale() && Collate(other.text_) == 0;
}

namespace {

void CheckSameLocale(const qoString& a, const qoString& b) {
    std::locale la = a.GetLocale(), lb = b.GetLocale();
    if (la != lb)
        throw QorExceptBaseArg(
            4, QOR_HERE,
            StrVector("value1.locale: ") << la.name() << "  value2.locale: " << lb.name(), nullptr);
}

}  // namespace

bool qoString::operator<(const qoString& other) const {
    // Ordering objects with different locales throws code 4 before any collation runs.
    CheckSameLocale(*this, other);
    return Collate(other.text_) < 0;
}

bool qoString::operator>(const qoString& other) const {
    CheckSameLocale(*this, other);
    return Collate(other.text_) > 0;
}

bool qoString::operator==(const std::string& text) const {
    // Only this object's locale applies; a plain string has no locale to check against.
    return Collate(text) == 0;
}
bool qoString::operator<(const std::string& text) const {
    return Collate(text) < 0;
}
bool qoString::operator>(const std::string& text) const {
    return Collate(text) > 0;
}

bool operator==(const std::string& text, const qoString& s) {
    // Forwards to the member, so collation uses the locale of s.
    return s == text;
}
bool operator!=(const std::string& text, const qoString& s) {
    return !(s == text);
}

// ---- Range checks ----------------------------------------------------------------------------

void qoString::CheckPos(size_t pos, size_t& len) const {
    // len goes on by reference, so any change the check makes to it reaches the caller.
    qorutils::CheckPos(text_, pos, len);
}

void qoString::CheckPosBack(size_t& pos, size_t& len) const {
    qorutils::CheckPosBack(text_, pos, len);
}

void qoString::CheckIterators(const char* start, const char* end) const {
    // The messages are listed in the order of the four tests the check makes, from start before
    // the text to end before start.
    static const char* const kTexts[4] = {"startIt < begin()", "startIt > end()", "endIt > end()",
                                          "endIt < startIt"};
    qorutils::detail::CheckIterators(text_, start, end, kTexts);
}
