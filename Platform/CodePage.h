// Code-page conversion through iconv. Like the original platform's calls, a
// conversion substitutes what it cannot map (U+FFFD when decoding, '?' when
// encoding) and succeeds; only an unknown code page fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr uint32_t kAnsiCodePage = 1250;
inline constexpr uint32_t kOemCodePage = 852;
inline constexpr uint32_t kUtf8CodePage = 65001;

// The iconv name of a code page (0 and 3 mean the ANSI page 1250, 1 the OEM
// page 852); nullptr when unknown.
const char* CodePageName(uint32_t codePage);

// Decodes bytes of a code page into code points. False for an unknown page.
bool DecodeText(std::string_view in, uint32_t codePage, std::u32string& out);
// Encodes code points into a code page. False for an unknown page.
bool EncodeText(std::u32string_view in, uint32_t codePage, std::string& out);
// Both steps.
bool ConvertText(std::string_view in, uint32_t from, uint32_t to, std::string& out);

}  // namespace platform
