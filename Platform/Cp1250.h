// Compile-time conversion of UTF-8 source literals to code-page-1250 bytes.
//
//   using namespace platform::literals;
//   constexpr auto kName = "Hiányzó"_cp1250;   // kName.view() is CP1250 bytes
//
// A literal with a character that code page 1250 lacks does not compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Unicode code points of the CP1250 bytes 0x80-0xFF (0 = byte not defined).
inline constexpr uint16_t kCp1250High[128] = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021, 0x0000, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

namespace detail {

template <size_t N>
struct Utf8Literal {
    char bytes[N]{};
    consteval Utf8Literal(const char (&s)[N]) {
        for (size_t i = 0; i < N; ++i)
            bytes[i] = s[i];
    }
};

// Decodes one UTF-8 sequence at s[i]; advances i. Ill-formed input fails to compile.
consteval uint32_t DecodeUtf8(const char* s, size_t& i) {
    auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[k])); };
    uint32_t c = b(i);
    if (c < 0x80) {
        i += 1;
        return c;
    }
    if ((c & 0xE0) == 0xC0) {
        uint32_t r = ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
        i += 2;
        return r;
    }
    if ((c & 0xF0) == 0xE0) {
        uint32_t r = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
        i += 3;
        return r;
    }
    throw "UTF-8 sequence outside code page 1250";
}

consteval char ToCp1250Byte(uint32_t cp) {
    if (cp < 0x80)
        return static_cast<char>(cp);
    for (int k = 0; k < 128; ++k)
        if (kCp1250High[k] == cp && cp != 0)
            return static_cast<char>(0x80 + k);
    throw "character not in code page 1250";
}

template <size_t N>
consteval size_t Cp1250Length(const Utf8Literal<N>& lit) {
    size_t n = 0;
    for (size_t i = 0; i + 1 < N;) {
        DecodeUtf8(lit.bytes, i);
        ++n;
    }
    return n;
}

}  // namespace detail

// A fixed code-page-1250 text produced at compile time.
template <size_t M>
struct Cp1250Text {
    char bytes[M + 1]{};
    constexpr std::string_view view() const { return std::string_view(bytes, M); }
    constexpr const char* c_str() const { return bytes; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(bytes, M); }
};

namespace literals {

template <detail::Utf8Literal L>
consteval auto operator""_cp1250() {
    constexpr size_t m = detail::Cp1250Length(L);
    Cp1250Text<m> out{};
    size_t o = 0;
    for (size_t i = 0; i + 1 < sizeof(L.bytes);)
        out.bytes[o++] = detail::ToCp1250Byte(detail::DecodeUtf8(L.bytes, i));
    out.bytes[m] = '\0';
    return out;
}

}  // namespace literals
}  // namespace platform
