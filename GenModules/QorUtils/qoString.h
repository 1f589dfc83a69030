// qoString: an 8-bit text with an optional locale of its own. The locale
// decides upper- and lower-casing, the decimal character of SetDouble and the
// collation of comparisons; without one, every operation uses the process's
// global locale at the moment of the call.
//
// The editing operations change the object and return it; each has a copying
// twin named with the suffix "Copy" that leaves the object alone and returns a
// new qoString (with the same locale). Ranges go through CheckPos/CheckPosBack
// and throw code 10 with [text, "\r\npos, size: ", pos, size] (QorUtils.h).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <locale>
#include <memory>
#include <string>

#include "GenModules/QorUtils/QoVector.h"
#include "GenModules/QorUtils/QorUtils.h"

class qoString {
  public:
    static constexpr size_t npos = std::string::npos;

    qoString() = default;
    qoString(const std::string& text) : text_(text) {}
    qoString(const char* text) : text_(text ? text : "") {}
    qoString(const std::locale* loc, const std::string& text);
    explicit qoString(char c) : text_(1, c) {}
    qoString(const std::locale* loc, char c);
    // The number's text in the radix (see ToString in QorUtils.h).
    qoString(const std::locale* loc, short value, int radix);
    qoString(const std::locale* loc, unsigned short value, int radix);
    qoString(const std::locale* loc, int value, int radix);
    qoString(const std::locale* loc, unsigned int value, int radix);
    qoString(const std::locale* loc, long value, int radix);
    qoString(const std::locale* loc, unsigned long value, int radix);
    // SetLocale, then SetDouble.
    qoString(const std::locale* loc, double value, int decimals);
    qoString(const qoString& other);
    qoString(qoString&& other) noexcept = default;
    virtual ~qoString() = default;

    // Take the other's text up to its first zero byte, and its locale.
    qoString& operator=(const qoString& other);
    qoString& operator=(qoString&& other) noexcept;
    // Replace the text; the locale stays.
    qoString& operator=(const std::string& text);
    qoString& operator=(const char* text);
    qoString& operator=(char c);
    // One byte: 1 for true, 0 for false.
    qoString& operator=(bool b);

    const std::string& Str() const { return text_; }
    std::string& Str() { return text_; }
    operator const std::string&() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

    // Copies the locale into the owned slot; null releases it (back to the global locale).
    void SetLocale(const std::locale* loc);
    // The owned locale, or the global locale when none is owned.
    std::locale GetLocale() const;
    bool HasLocale() const { return locale_ != nullptr; }
    // Owns a copy of `loc` and returns the previous locale (the global one when none was owned).
    std::locale ExchangeLocale(const std::locale& loc);

    qoString& operator+=(const qoString& s) { return Append(s.text_); }
    qoString& operator+=(const std::string& s) { return Append(s); }
    qoString& operator+=(const char* s) { return Append(s ? s : ""); }
    qoString& operator+=(char c);
    // Decimal texts of the value.
    qoString& operator+=(short v);
    qoString& operator+=(unsigned short v);
    qoString& operator+=(int v);
    qoString& operator+=(unsigned int v);
    qoString& operator+=(long v);
    qoString& operator+=(unsigned long v);
    qoString& operator+=(long long v);
    qoString& operator+=(unsigned long long v);
    // ToString(value, -1): the global locale's plain decimal character.
    qoString& operator+=(double v);

    // printf-style formatting into a buffer that grows until the text fits;
    // replaces (Format) or extends (AppendFormat) the text. Never pass data as
    // the format. A format the runtime cannot apply throws code 13.
    qoString& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    qoString FormatCopy(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    qoString& VFormat(const char* format, va_list args);
    qoString& AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    qoString& VAppendFormat(const char* format, va_list args);

    // Number setters: replace the text, keep the locale.
    qoString& SetInt(int32_t value, int radix = 10);
    qoString& SetLong(int32_t value, int radix = 10);
    qoString& SetULong(uint32_t value, int radix = 10);
    // With the owned locale's plain decimal character, else the global locale's.
    qoString& SetDouble(double value, int decimals);

    // Case conversion of a range (a length of 0 does nothing) or of the whole
    // text: with useLocale by the object's locale, else the global functions.
    qoString& MakeUpper(size_t pos, size_t len, bool useLocale = true);
    qoString& MakeLower(size_t pos, size_t len, bool useLocale = true);
    qoString& MakeUpper(bool useLocale = true);
    qoString& MakeLower(bool useLocale = true);
    qoString MakeUpperCopy(size_t pos, size_t len, bool useLocale = true) const;
    qoString MakeLowerCopy(size_t pos, size_t len, bool useLocale = true) const;
    qoString MakeUpperCopy(bool useLocale = true) const;
    qoString MakeLowerCopy(bool useLocale = true) const;

    qoString& TrimCharLeft(char c);
    qoString& TrimCharRight(char c);
    qoString& TrimChar(char c);
    qoString& TrimLeft(const std::string& set);
    qoString& TrimRight(const std::string& set);
    qoString& Trim(const std::string& set);
    qoString TrimCharLeftCopy(char c) const;
    qoString TrimCharRightCopy(char c) const;
    qoString TrimCharCopy(char c) const;
    qoString TrimLeftCopy(const std::string& set) const;
    qoString TrimRightCopy(const std::string& set) const;
    qoString TrimCopy(const std::string& set) const;

    // Remove every repetition of the affix, or of any affix of the list until
    // none applies, from the start / end / both.
    qoString& EraseLeading(const std::string& affix);
    qoString& EraseTrailing(const std::string& affix);
    qoString& EraseBoth(const std::string& affix);
    qoString& EraseLeading(const char* affix) { return EraseLeading(std::string(affix)); }
    qoString& EraseTrailing(const char* affix) { return EraseTrailing(std::string(affix)); }
    qoString& EraseBoth(const char* affix) { return EraseBoth(std::string(affix)); }
    qoString& EraseLeading(const StrVector& affixes);
    qoString& EraseTrailing(const StrVector& affixes);
    qoString& EraseBoth(const StrVector& affixes);
    qoString EraseLeadingCopy(const std::string& affix) const;
    qoString EraseTrailingCopy(const std::string& affix) const;
    qoString EraseBothCopy(const std::string& affix) const;
    qoString EraseLeadingCopy(const StrVector& affixes) const;
    qoString EraseTrailingCopy(const StrVector& affixes) const;
    qoString EraseBothCopy(const StrVector& affixes) const;

    // Replaces each occurrence of `from` (found with Find) that ends inside the
    // range by `to`; an empty `from` changes nothing.
    qoString& Replace(const std::string& from, const std::string& to, size_t pos = 0,
                      size_t len = npos, bool ignoreCase = false);
    qoString& Remove(const std::string& from, size_t pos = 0, size_t len = npos,
                     bool ignoreCase = false);
    // The same over the backward range [pos - len, pos), searching from its end.
    qoString& ReverseReplace(const std::string& from, const std::string& to, size_t pos = npos,
                             size_t len = npos, bool ignoreCase = false);
    qoString& ReverseRemove(const std::string& from, size_t pos = npos, size_t len = npos,
                            bool ignoreCase = false);
    qoString ReplaceCopy(const std::string& from, const std::string& to, size_t pos = 0,
                         size_t len = npos, bool ignoreCase = false) const;
    qoString RemoveCopy(const std::string& from, size_t pos = 0, size_t len = npos,
                        bool ignoreCase = false) const;
    qoString ReverseReplaceCopy(const std::string& from, const std::string& to, size_t pos = npos,
                                size_t len = npos, bool ignoreCase = false) const;
    qoString ReverseRemoveCopy(const std::string& from, size_t pos = npos, size_t len = npos,
                               bool ignoreCase = false) const;
    // Not available for single characters: throw code 5.
    [[noreturn]] qoString& Replace(char from, char to, size_t pos = 0, size_t len = npos,
                                   bool ignoreCase = false);
    [[noreturn]] qoString& ReverseReplace(char from, char to, size_t pos = npos, size_t len = npos,
                                          bool ignoreCase = false);

    // Position of the needle from `start` (backwards: starting at or before
    // it), or npos; with ignoreCase both are upper-cased with the object's locale.
    size_t Find(const std::string& needle, size_t start = 0, bool ignoreCase = false) const;
    size_t ReverseFind(const std::string& needle, size_t start = npos,
                       bool ignoreCase = false) const;
    // Whole-word searches, case-sensitive, without locale.
    size_t FindWord(const std::string& word, size_t pos = 0, size_t len = npos) const;
    size_t ReverseFindWord(const std::string& word, size_t pos = npos, size_t len = npos) const;
    size_t Count(char c) const;
    size_t Count(const std::string& needle) const;

    // Equal when both locales are equal and the texts collate equal under the
    // left operand's locale; ordering objects with different locales throws
    // code 4 with both locale names.
    bool operator==(const qoString& other) const;
    bool operator<(const qoString& other) const;
    bool operator>(const qoString& other) const;
    // Against a plain text: collation under this object's locale.
    bool operator==(const std::string& text) const;
    bool operator!=(const std::string& text) const { return !(*this == text); }
    bool operator<(const std::string& text) const;
    bool operator>(const std::string& text) const;
    bool operator==(const char* text) const { return *this == std::string(text ? text : ""); }
    bool operator!=(const char* text) const { return !(*this == text); }

    void CheckPos(size_t pos, size_t& len) const;
    void CheckPosBack(size_t& pos, size_t& len) const;
    // Tests in order: start before the text (11, "startIt < begin()"), start
    // after the end (10, "startIt > end()"), end after the end (10, "endIt >
    // end()"), end before start (10, "endIt < startIt").
    void CheckIterators(const char* start, const char* end) const;

  private:
    qoString& Append(const std::string& s) {
        text_ += s;
        return *this;
    }
    // The formatted text of a printf-style format.
    static std::string Formatted(const char* format, va_list args);
    // The object's collation against another text: <0, 0, >0.
    int Collate(const std::string& other) const;
    // Replace / ReverseReplace into a result that carries the locale.
    qoString Replaced(const std::string& from, const std::string& to, size_t pos, size_t len,
                      bool ignoreCase) const;
    qoString ReverseReplaced(const std::string& from, const std::string& to, size_t pos, size_t len,
                             bool ignoreCase) const;
    // Applies an affix eraser with each affix of the list until a pass changes nothing.
    qoString& EraseAll(const StrVector& affixes,
                       std::string (*erase)(const std::string&, const std::string&));
    template <class Op>
    qoString CopyWith(Op op) const {
        qoString copy(*this);
        op(copy);
        return copy;
    }

    std::string text_;
    std::unique_ptr<std::locale> locale_;
};

bool operator==(const std::string& text, const qoString& s);
bool operator!=(const std::string& text, const qoString& s);
