// Code-page conversion through iconv. Like the original platform's calls, a
// conversion substitutes what it cannot map (U+FFFD when decoding, '?' when
// encoding) and succeeds; only an unknown code page fails.
#pragma once

#include <array>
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

// Decodes bytes of a code page into code points. False for an unknown page,
// or when its converter cannot be opened (errno says why: ENOMEM when memory
// ran out).
bool DecodeText(std::string_view in, uint32_t codePage, std::u32string& out);
// Encodes code points into a code page. False as DecodeText.
bool EncodeText(std::u32string_view in, uint32_t codePage, std::string& out);
// Both steps.
bool ConvertText(std::string_view in, uint32_t from, uint32_t to, std::string& out);

// The UTF-8 form of one byte of a single-byte code page.
struct ByteUtf8 {
    char bytes[4];
    uint8_t length;
};
using ByteUtf8Table = std::array<ByteUtf8, 256>;
// The UTF-8 of every byte of a single-byte code page, each as ConvertText
// gives it, so that a text converted byte by byte through the table is byte
// for byte what ConvertText gives for the whole text; made at the page's
// first use and kept. Null for an unknown page and for UTF-8.
const ByteUtf8Table* Utf8OfBytes(uint32_t codePage);

}  // namespace platform
