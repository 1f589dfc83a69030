// The library's text lookup: a text comes from the module's string table and
// the language takes no part; the system's text of an error code, or a
// fallback naming the code; the system exception's text worked out when it is
// made. Programs get this file with the foundation library unless they link
// the language-aware lookup (QorTextsByLanguage.cpp) in its place: the two
// define the same functions.
#include <string>

#include "GenModules/QorUtils/QorExcept.h"
#include "GenModules/QorUtils/QorUtils.h"
#include "GenModules/QorUtils/QorWinUtils.h"
#include "GenModules/QorUtils/qoString.h"
#include "Platform/Cp1250.h"
#include "Platform/Locales.h"
#include "Platform/SysError.h"

using namespace platform::literals;

int32_t LookupResText(uint32_t id, HMODULE module, std::string& out, bool removeMarkers,
                      const std::string&) {
    return LoadResStringCore(id, module, out, removeMarkers);
}

std::string qorutils::GetDefaultLocaleName(bool user, bool country, bool throwFlag) {
    return GetDefaultLocaleText(
        user, country ? platform::LOCALE_SISO3166CTRYNAME : platform::LOCALE_SABBREVLANGNAME,
        throwFlag);
}

std::string GetSystemErrorText(int32_t code, const std::string&) {
    std::string text;
    if (platform::SystemErrorText(code, text))
        return text;
    int32_t e = platform::GetLastError();
    if (e == code)
        return qoString().Format("System-error. Last ErrCode: %d (%d)", code, e).Str();
    // One level only: the text of the new error, or its own fallback.
    std::string inner;
    if (!platform::SystemErrorText(e, inner))
        inner = qoString()
                    .Format("System-error. Last ErrCode: %d (%d)", e, platform::GetLastError())
                    .Str();
    return inner + " (" + std::to_string(code) + ")";
}

std::string GetSocketErrorText(int32_t number, const std::string&) {
    std::string text;
    if (!platform::SystemErrorText(number, text))
        text = "Unknown socket error\r\n";
    return text + "Hibakód: WSA-"_cp1250.str() + std::to_string(number) + ".";
}

QorExceptSys::QorExceptSys(int32_t sysCode, const ExceptLocation& location, const StrVector& args,
                           const char* addInfo)
    : QorExceptBaseArg(sysCode, location, args, addInfo) {
    std::string text;
    if (platform::SystemErrorText(sysCode, text)) {
        message_ = text;
    } else if (int32_t e = platform::GetLastError(); e == sysCode) {
        message_ = qoString().Format("System-error. Last ErrCodes: %d (%d)", sysCode, e).Str();
    } else if (platform::SystemErrorText(e, text)) {
        message_ = text;
        args_.clear();
        args_ << sysCode;
    } else {
        message_ = qoString().Format("System-error. Last ErrCodes: %d (%d)", sysCode, e).Str();
        args_.clear();
    }
    textArgs_ = args_;
}

const std::string& QorExceptSys::GetText(const std::string& language) const {
    return QorExceptBaseArg::GetText(language);
}
