// Byte-text helpers that never depend on a locale, shared by the platform
// layer, the library, the stand-in client library and the build tools: ASCII
// case mapping and comparison, hexadecimal digits, Windows-style wildcards and
// C escapes. Bytes outside ASCII are left as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

constexpr char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
// Equal when the texts differ in the case of ASCII letters at most.
bool AsciiEqualNoCase(std::string_view a, std::string_view b);
// Orders as unsigned bytes after lower-casing ASCII letters.
bool AsciiLessNoCase(std::string_view a, std::string_view b);

// The value of a hexadecimal digit of either case; -1 for any other byte.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
// Appends the two upper-case hexadecimal digits of a byte.
inline void AppendHexByte(std::string& out, unsigned char byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
}

// A text as a console may show it: control bytes (below 32, and 127) as \xHH,
// so a name taken from input cannot send terminal control sequences. With
// keepLineBreaks, tabs, line feeds and the CR of a CR LF stay as they are.
std::string ShowControls(std::string_view text, bool keepLineBreaks);

// '*' matches any run of bytes, '?' one byte; with ignoreCase ASCII letters
// match either case.
bool MatchWildcard(std::string_view pattern, std::string_view text, bool ignoreCase);

// One C escape: `pos` stands after a backslash of `text`. Appends the byte
// of \n \r \t \\ \" \0 or \xHH (two hexadecimal digits) to `out` and moves
// `pos` past the escape; false with `error` set for anything else, unless
// keepUnknown makes any other escaped byte stand for itself.
bool ParseCEscape(std::string_view text, size_t& pos, std::string& out, std::string& error,
                  bool keepUnknown = false);

}  // namespace platform
