/*
 * Builds the texts of the library's exceptions. A code is mapped through the local or common range
 * to a string-table id, and the text is looked up on first request and kept in message_; what and
 * WhatIn hand out a pointer into that kept text. When a text is missing, a second table text, or a
 * fixed English line, names the id, the dynamic class and the throw location instead. FormatArgs
 * fills %1..%n placeholders. QorExceptBaseArg runs it over the text on every request, escapes
 * control bytes in arguments, places leftover arguments into "%s" spots and appends the rest.
 * QorExceptTrans takes over another exception's text as its own message.
 */
#include "GenModules/QorUtils/QorExcept.h"

#include <cxxabi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "GenModules/QorUtils/QorWinUtils.h"
#include "Platform/AsciiText.h"

namespace {

// A text of the program's string table in a language, '&' markers removed;
// "" when missing.
std::string ProgramText(uint32_t id, const std::string& language) {
    return LoadResString(id, nullptr, false, true, language);
}

// The format attribute lets the compiler check the arguments against the format string as it does
// for printf.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first pass only measures and walks a copy, because a va_list can be walked only once; an
    // empty result or a formatting error leaves the string empty.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // One byte more for the terminator vsnprintf writes, which the next resize drops again.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}

}  // namespace

// ---- QorExceptBase ---------------------------------------------------------

QorExceptBase::QorExceptBase(int32_t code, const char* addInfo)
    : addInfo_(addInfo ? addInfo : ""), code_(code) {}

QorExceptBase::QorExceptBase(int32_t code, const ExceptLocation& location, const char* addInfo)
    : addInfo_(addInfo ? addInfo : ""), code_(code), location_(location) {}

// A given message becomes the text at once. Code -1 makes GetText skip the range lookup, and since
// -1 lies outside both base ranges, IsError reports an error.
QorExceptBase::QorExceptBase(const std::string& message, const char* addInfo)
    : message_(message), addInfo_(addInfo ? addInfo : ""), code_(-1) {}

QorExceptBase::QorExceptBase(const std::string& message, const ExceptLocation& location,
                             const char* addInfo)
    : message_(message), addInfo_(addInfo ? addInfo : ""), code_(-1), location_(location) {}

QorExceptBase::QorExceptBase(int32_t code, const std::string& message,
                             const ExceptLocation& location, const char* addInfo)
    : message_(message), addInfo_(addInfo ? addInfo : ""), code_(code), location_(location) {}

const char* QorExceptBase::what() const noexcept {
    return WhatIn("");
}

// GetText is called virtually, so a subclass's text is used; if that comes back empty, the base
// lookup is forced, and at worst it ends in a fixed English line. The pointer refers to the string
// GetText returned, for the base the member message_, so it lives as long as this object. An
// exception from any lookup gives the class name as a literal, which keeps the noexcept promise.
const char* QorExceptBase::WhatIn(const std::string& language) const noexcept {
    try {
        const std::string& text = GetText(language);
        if (!text.empty())
            return text.c_str();
        return QorExceptBase::GetText(language).c_str();
    } catch (...) {
        return "QorExceptBase";
    }
}

// Both ranges map onto consecutive ids: code 17 gives 20000 + 17 = 20017, and code 260 gives 20250
// + 10 = 20260. A code in neither range, such as -1 or 600, gives 0. Subclasses move the ranges
// and bases through the virtual getters.
uint16_t QorExceptBase::GetTextId() const {
    CodeRange local = GetLocalRange();
    if (local.Contains(code_))
        return static_cast<uint16_t>(GetLocalBase() + code_ - local.low);
    CodeRange common = GetCommonRange();
    if (common.Contains(code_))
        return static_cast<uint16_t>(GetCommonBase() + code_ - common.low);
    return 0;
}

bool QorExceptBase::IsOutOfCommonRange() const {
    CodeRange common = GetCommonRange();
    return code_ < common.low || code_ > common.high;
}

// With the base ranges, code -1 counts as an error, as does any code in neither range, and so does
// any code IsErrorCode lists. Example: code 17 of QoVectorExcept is in the local range and not
// listed, so it is not an error; code 8 of QoMapExcept is one.
bool QorExceptBase::IsError() const {
    if (IsErrorClass())
        return true;
    if (IsOutOfCommonRange() && !GetLocalRange().Contains(code_))
        return true;
    return IsErrorCode();
}

bool QorExceptBase::IsErrorCode() const {
    switch (code_) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 8:
        case 9:
            return true;
        default:
            return false;
    }
}

std::string QorExceptBase::ClassName() const {
    // typeid of *this gives the most derived type, so a QoMapExcept names itself even through a
    // base reference. __cxa_demangle allocates with malloc, hence std::free as the deleter. When
    // status is not 0, the mangled name is returned.
    const char* mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return (status == 0 && demangled) ? std::string(demangled.get()) : std::string(mangled);
}

// Ids follow GetTextId, except that code -1 or a code outside both ranges falls back to 20001
// instead of 0. Example: code 300 looks up 20300. The base keeps the first result in message_, so
// the language matters only on the first call.
const std::string& QorExceptBase::GetText(const std::string& language) const {
    if (!message_.empty())
        return message_;
    uint32_t id = 20001;
    if (code_ != -1) {
        CodeRange local = GetLocalRange();
        CodeRange common = GetCommonRange();
        if (local.Contains(code_))
            id = static_cast<uint32_t>(GetLocalBase() + code_ - local.low);
        else if (common.Contains(code_))
            id = static_cast<uint32_t>(GetCommonBase() + code_ - common.low);
    }
    message_ = ProgramText(id, language);
    if (message_.empty()) {
        // The text of this id is missing: say which, from which class and where.
        std::string missing = ProgramText(20022, language);
        if (!missing.empty()) {
            StrVector facts;
            facts << id << ClassName() << GetLocationText(false);
            message_ = ::FormatArgs(missing, facts);
        }
    }
    // The last resort needs no string table: an English line with the class and the code, plus the
    // location when one was given.
    if (message_.empty()) {
        if (!location_.IsSet())
            message_ = Printf("Error text missing from module resource. Exception: %s, ErrCode: %d",
                              ClassName().c_str(), code_);
        else  // "throwed" is kept byte for byte as users and peers see it.
            message_ = Printf(
                "Error text missing from module resource. Exception: %s, ErrCode: %d throwed from: "
                "%s",
                ClassName().c_str(), code_, GetLocationText(false).c_str());
    }
    return message_;
}

std::string QorExceptBase::GetLocationText(bool multiLine) const {
    return GetLocationTextIn("", multiLine);
}

std::string QorExceptBase::FormatLocation(const char* format) const {
    return FormatLocationIn("", format);
}

std::string QorExceptBase::GetLocationTextIn(const std::string& language, bool multiLine) const {
    return FormatLocationIn(language,
                            multiLine ? "%-12s%s\r\n%-12s%s\r\n%-12s%d" : "%s %s, %s %s, %s %d");
}

// The format must take label, file, label, function, label and line in that order, the last one an
// int. The labels come from 24047-24049, with English defaults. The text is measured first and
// then written into a buffer one byte longer for the terminator; an error or an empty result gives
// "".
std::string QorExceptBase::FormatLocationIn(const std::string& language, const char* format) const {
    if (!location_.IsSet())
        return "";
    std::string file = LoadResStringDef(24047, "file", nullptr, false, true, language);
    std::string function = LoadResStringDef(24048, "function", nullptr, false, true, language);
    std::string line = LoadResStringDef(24049, "line", nullptr, false, true, language);
    int n =
        std::snprintf(nullptr, 0, format, file.c_str(), location_.File().c_str(), function.c_str(),
                      location_.Function().c_str(), line.c_str(), location_.Line());
    if (n <= 0)
        return "";
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, file.c_str(), location_.File().c_str(),
                  function.c_str(), location_.Function().c_str(), line.c_str(), location_.Line());
    out.resize(static_cast<size_t>(n));
    return out;
}

// ---- FormatArgs ------------------------------------------------------------

std::string FormatArgs(const std::string& text, const StrVector& args, StrVector* unused) {
    // Copies text up to each '%' and decides from the character that follows. A run with no
    // further '%' is appended after the loop.
    std::string out;
    std::vector<bool> used(args.size(), false);
    size_t pos = 0;
    const size_t n = text.size();
    while (pos < n) {
        size_t pct = text.find('%', pos);
        if (pct == std::string::npos)
            break;
        out.append(text, pos, pct - pos);
        // A '%' as the very last character is copied as it is.
        if (pct + 1 >= n) {
            out += '%';
            pos = n;
            break;
        }
        unsigned char next = static_cast<unsigned char>(text[pct + 1]);
        if (next == '%') {
            out += '%';
            pos = pct + 2;
        } else if (next < '1' || next > '9') {
            out += '%';
            out += static_cast<char>(next);
            pos = pct + 2;
        } else {
            size_t end = pct + 1;
            size_t number = 0;
            // All the digits are consumed, but the number stops growing once it exceeds the
            // argument count, so it cannot overflow and stays out of range. Example with 3
            // arguments: "%12" reads 1, then 12; since 12 > 3, the digits "12" are copied without
            // the '%'. "%2" gives the second argument.
            while (end < n && text[end] >= '0' && text[end] <= '9') {
                if (number <= args.size())
                    number = number * 10 + static_cast<size_t>(text[end] - '0');
                ++end;
            }
            if (number >= 1 && number <= args.size()) {
                out += args.at(number - 1);
                used[number - 1] = true;
            } else {
                out.append(text, pct + 1, end - pct - 1);
            }
            pos = end;
        }
    }
    if (pos < n)
        out.append(text, pos, std::string::npos);
    // The arguments never referenced, in their original order; every argument when the text
    // referenced none.
    if (unused) {
        unused->clear();
        for (size_t i = 0; i < args.size(); ++i)
            if (!used[i])
                unused->push_back(args.at(i));
    }
    return out;
}

// ---- QorExceptBaseArg --------------------------------------------------------

QorExceptBaseArg::QorExceptBaseArg(int32_t code, const StrVector& args, const char* addInfo)
    : QorExceptBase(code, addInfo), args_(args) {}

QorExceptBaseArg::QorExceptBaseArg(int32_t code, const ExceptLocation& location,
                                   const StrVector& args, const char* addInfo)
    : QorExceptBase(code, location, addInfo), args_(args) {}

QorExceptBaseArg::QorExceptBaseArg(const std::string& message, const StrVector& args,
                                   const char* addInfo)
    : QorExceptBase(message, addInfo), args_(args) {}

QorExceptBaseArg::QorExceptBaseArg(const std::string& message, const ExceptLocation& location,
                                   const StrVector& args, const char* addInfo)
    : QorExceptBase(message, location, addInfo), args_(args) {}

QorExceptBaseArg::QorExceptBaseArg(int32_t code, const std::string& message,
                                   const ExceptLocation& location, const StrVector& args,
                                   const char* addInfo)
    : QorExceptBase(code, message, location, addInfo), args_(args) {}

const char* QorExceptBaseArg::what() const noexcept {
    return WhatIn("");
}

// The formatted text is rebuilt on every call and kept in whatCache_, so the returned pointer
// stays valid until the next what or WhatIn on this object.
const char* QorExceptBaseArg::WhatIn(const std::string& language) const noexcept {
    try {
        // The text first: a text worked out anew may bring its own arguments.
        const std::string& text = GetText(language);
        whatCache_ = FormatArgs(text);
        return whatCache_.c_str();
    } catch (...) {
        return "QorExceptBaseArg";
    }
}

namespace {

// An argument as the text shows it: control bytes as \xHH, so that a name
// taken from input cannot send terminal control sequences with a report.
// Tabs, line feeds and the CR of a CR LF stay: messages carry their own
// line breaks in arguments, and none of them moves the cursor back.
std::string Shown(const std::string& arg) {
    return platform::ShowControls(arg, true);
}

}  // namespace

// Without arguments the text is returned as it stands, so "%%" is not collapsed to '%' in that
// case. Example: "Cannot open %s" with the argument x.txt; ::FormatArgs leaves "%s" and reports
// x.txt unused, which then fills it. "%1 failed" with the arguments a and b gives "a failed", then
// CR LF and " (b)".
std::string QorExceptBaseArg::FormatArgs(const std::string& text) const {
    if (GetArgs().empty())
        return text;
    StrVector args;
    // Each argument is escaped before it is placed, including those that end up appended at the
    // end.
    for (size_t i = 0; i < GetArgs().size(); ++i)
        args.push_back(Shown(GetArgs().at(i)));
    StrVector unused;
    std::string result = ::FormatArgs(text, args, &unused);
    size_t placed = 0;
    size_t from = 0;
    for (; placed < unused.size(); ++placed) {
        size_t at = result.find("%s", from);
        if (at == std::string::npos)
            break;
        result.replace(at, 2, unused.at(placed));
        // Go on after the inserted text, so data holding "%s" is left alone.
        from = at + unused.at(placed).size();
    }
    if (placed < unused.size()) {
        result += "\r\n (";
        for (size_t i = placed; i < unused.size(); ++i) {
            if (i > placed)
                result += ", ";
            result += unused.at(i);
        }
        result += ")";
    }
    return result;
}

// ---- QorExceptTrans ----------------------------------------------------------

QorExceptTrans::QorExceptTrans(int32_t code, const std::string& message, const StrVector& args,
                               const char* addInfo)
    : QorExceptBaseArg(code, message, ExceptLocation(), args, addInfo) {}

QorExceptTrans::QorExceptTrans(int32_t code, const std::string& message,
                               const ExceptLocation& location, const StrVector& args,
                               const char* addInfo)
    : QorExceptBaseArg(code, message, location, args, addInfo) {}

// The other exception's text, in the current language, becomes the message, so this copy never
// looks it up again. Its arguments are kept, and WhatIn fills them in again.
QorExceptTrans::QorExceptTrans(const QorExceptBaseArg& e)
    : QorExceptBaseArg(e.GetErrCode(), e.GetText(""), e.GetLocation(), e.GetArgs(),
                       e.GetAddInfo().c_str()) {}

// e.what() is already the finished text, formatted when e carries arguments. With an empty
// argument list, FormatArgs returns it unchanged, so it is not formatted twice.
QorExceptTrans::QorExceptTrans(const QorExceptBase& e)
    : QorExceptBaseArg(e.GetErrCode(), std::string(e.what()), e.GetLocation(), StrVector(),
                       e.GetAddInfo().c_str()) {}
