#include "TestSupport.h"

#include "Platform/CodePage.h"

namespace qortest {

std::string Cp1250(const std::string& utf8) {
    std::string out;
    platform::ConvertText(utf8, platform::kUtf8CodePage, platform::kAnsiCodePage, out);
    return out;
}

std::string Utf8(const std::string& cp1250) {
    std::string out;
    platform::ConvertText(cp1250, platform::kAnsiCodePage, platform::kUtf8CodePage, out);
    return out;
}

}  // namespace qortest
