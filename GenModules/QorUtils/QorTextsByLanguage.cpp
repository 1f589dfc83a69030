// The language-aware text lookup, linked by programs in place of the
// library's (QorTexts.cpp): an in-memory table of texts by string id and
// language name, which the program may supply, is consulted before the
// module's string table; the system exception works its text out anew at
// every request; the fallbacks for system and socket errors without a
// system text name the codes involved; and the default locale's name asked
// with the second flag is its language's ISO 639 name.
//
// The system's texts come in one language here, so a request "in a language"
// and the request in the system's own choice are the same request.
#include <string>

#include "GenModules/QorUtils/QorExcept.h"
#include "GenModules/QorUtils/QorUtils.h"
#include "GenModules/QorUtils/QorWinUtils.h"
#include "GenModules/QorUtils/qoString.h"
#include "Platform/Locales.h"
#include "Platform/SysError.h"

namespace {

struct LanguageState {
    std::string current;
    bool known = false;  // the current language was filled or set
    LanguageTexts texts;
};

LanguageState& State() {
    static LanguageState state;
    return state;
}

// The system's text of a code; at the top level a failure is described by
// the text of the failure's own code (one level deep, never further).
std::string SystemText(int32_t code, bool nested) {
    std::string text;
    if (platform::SystemErrorText(code, text))
        return text;
    const int32_t last = platform::GetLastError();
    if (last == code)
        return qoString().Format("System-error. Last ErrCode: %d", code).Str();
    if (nested)
        return "";
    const std::string inner = SystemText(last, true);
    if (!inner.empty())
        return inner + " (" + std::to_string(code) + ")";
    return qoString()
        .Format("System-error. Last error code: %d, original error code: %d", last, code)
        .Str();
}

}  // namespace

// The second flag names the language here, as ISO 639 does ("hu").
std::string qorutils::GetDefaultLocaleName(bool user, bool language, bool throwFlag) {
    return GetDefaultLocaleText(
        user, language ? platform::LOCALE_SISO639LANGNAME : platform::LOCALE_SABBREVLANGNAME,
        throwFlag);
}

void SetLanguageTexts(const std::string& language, const LanguageTexts& texts) {
    State().current = language;
    State().known = true;
    State().texts = texts;
}

const std::string& GetCurrentLanguage() {
    LanguageState& state = State();
    if (!state.known) {
        state.current = qorutils::GetDefaultLocaleName(true, false, false);
        state.known = true;
    }
    return state.current;
}

int32_t LookupResText(uint32_t id, HMODULE module, std::string& out, bool removeMarkers,
                      const std::string& language) {
    const auto entry = State().texts.find(static_cast<int32_t>(id));
    if (entry != State().texts.end()) {
        const auto& byLanguage = entry->second;
        // An explicit language is asked for upper-cased; the current one as it is.
        auto found = byLanguage.end();
        const std::string key = qorutils::ToUpper(language);
        if (!key.empty())
            found = byLanguage.find(key);
        if (found == byLanguage.end())
            found = byLanguage.find(GetCurrentLanguage());
        if (found != byLanguage.end()) {
            // Kept as stored: '&' markers stay.
            out = found->second;
            return 0;
        }
    }
    return LoadResStringCore(id, module, out, removeMarkers);
}

std::string GetSystemErrorText(int32_t code, const std::string&) {
    return SystemText(code, false);
}

std::string GetSocketErrorText(int32_t number, const std::string& language) {
    const std::string label = LoadResString(24051, nullptr, false, true, language);
    std::string text;
    if (platform::SystemErrorText(number, text))
        return qoString().Format("%s%s WSA-%i.", text.c_str(), label.c_str(), number).Str();
    return qoString().Format("Unknown WSA error! %s WSA-%i.", label.c_str(), number).Str();
}

QorExceptSys::QorExceptSys(int32_t sysCode, const ExceptLocation& location, const StrVector& args,
                           const char* addInfo)
    : QorExceptBaseArg(sysCode, location, args, addInfo), textArgs_(args) {}

const std::string& QorExceptSys::GetText(const std::string&) const {
    const int32_t code = GetErrCode();
    // Worked out anew: the arguments start from the thrower's every time, so
    // the original code is named once however often the text is asked for.
    textArgs_ = args_;
    std::string text;
    if (platform::SystemErrorText(code, text)) {
        message_ = text;
        return message_;
    }
    int32_t last = platform::GetLastError();
    if (last != code) {
        // The text of the lookup's own failure, naming the original code.
        const bool found = platform::SystemErrorText(last, text);
        textArgs_ << qoString().Format("Original error code: %d", code).Str();
        if (found) {
            message_ = text;
            return message_;
        }
        last = platform::GetLastError();
    }
    if (last == code) {
        message_ = qoString().Format("System-error. Last ErrCode: %d", code).Str();
    } else {
        message_ =
            qoString()
                .Format("System-error. Last error code: %d, original error code: %d", last, code)
                .Str();
        textArgs_.clear();
    }
    return message_;
}
