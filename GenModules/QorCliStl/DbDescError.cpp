/*
 * Turns a DbDescError code into its message text and decides whether a code counts as an error.
 * GetText tries the socket range first, then a resource string chosen by range, then the base
 * class's text.
 */
#include "GenModules/QorCliStl/DbDescError.h"

#include <algorithm>
#include <array>

#include "GenModules/QorUtils/QorWinUtils.h"

namespace {

// Codes of the client library's range that report an outcome, not an error.
constexpr std::array<int32_t, 24> kNotErrors = {
    10000, 10002, 10005, 10019, 10020, 10038, 10040, 10041, 10054, 10056, 10058, 10059,
    10060, 10061, 10062, 10063, 10064, 10066, 10067, 10068, 10069, 10071, 10072, 10073,
};

constexpr uint32_t kUnknownCodeText = 23044;

// Shifts a code into its resource string id: 10005 gives 23005 and 2017 gives 22017. Codes outside
// both ranges share one id.
uint32_t TextId(int32_t code) {
    if (code >= 10000 && code <= 10073)
        return static_cast<uint32_t>(code + 13000);
    if (code >= 2000 && code <= 2045)
        return static_cast<uint32_t>(code + 20000);
    return kUnknownCodeText;
}

}  // namespace

const std::string& DbDescError::GetText(const std::string& language) const {
    const int32_t code = GetErrCode();
    // For -20050 the socket number is 10050.
    if (code < -20000) {
        // Computed wide: the lowest code would overflow in 32 bits.
        const auto number = static_cast<int32_t>(-static_cast<int64_t>(code) - 10000);
        socketText_ = GetSocketErrorText(number, language);
        return socketText_;
    }
    message_ = LoadResString(TextId(code), nullptr, false, true, language);
    // An empty resource string falls back to the base class's text.
    if (!message_.empty())
        return message_;
    return QorExceptBase::GetText(language);
}

bool DbDescError::IsError() const {
    const int32_t code = GetErrCode();
    if (code == 0)
        return false;
    if (code < 10000 || code > 10073)
        return true;
    return std::find(kNotErrors.begin(), kNotErrors.end(), code) == kNotErrors.end();
}
