/*
 * Locale-free helpers over byte strings: ASCII case mapping and comparison, wildcard matching,
 * decoding of one C escape, and escaping of control bytes for display. Each works byte by byte
 * through the header's constexpr AsciiLower, AsciiUpper and HexDigitValue. Bytes of 0x80 and above
 * therefore pass through unchanged and compare as unsigned values.
 */
#include "Platform/AsciiText.h"

#include <algorithm>

namespace platform {

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = AsciiUpper(c);
    return out;
}

bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
    // Sizes are compared first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiLower(x) == AsciiLower(y);
           });
}

bool AsciiLessNoCase(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Casting to unsigned char puts bytes from 0x80 up after all of ASCII, whatever the
        // signedness of char.
        return static_cast<unsigned char>(AsciiLower(x)) <
               static_cast<unsigned char>(AsciiLower(y));
    });
}

// For pattern a*c and text abcbc, a matches and the star is noted at text 1. Then c fails on b, so
// the star takes b, and c matches at 2. The pattern ends with text left, so the star retries from
// 3 and then 4, where c matches the last byte: true. An empty text matches only a pattern made of
// stars alone.
bool MatchWildcard(std::string_view pattern, std::string_view text, bool ignoreCase) {
    const auto same = [ignoreCase](char p, char t) {
        // '?' is special only in the pattern; a '*' or '?' in the text is an ordinary byte.
        return p == '?' || p == t || (ignoreCase && AsciiLower(p) == AsciiLower(t));
    };
    // Greedy walk that returns to the last '*' and lets it take one more byte
    // whenever the rest fails to match.
    size_t p = 0, t = 0, star = std::string_view::npos, starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starText = t;
        } else if (p < pattern.size() && same(pattern[p], text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool ParseCEscape(std::string_view text, size_t& pos, std::string& out, std::string& error,
                  bool keepUnknown) {
    if (pos >= text.size()) {
        error = "escape at the end of the text";
        return false;
    }
    // The escaped byte is consumed before the switch, so on an unknown escape pos already stands
    // after it.
    const char c = text[pos++];
    switch (c) {
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case '\\':
        case '"':
            out += c;
            return true;
        case '0':
            // \0 reads no further digits: in \012 only the 0 is consumed and 12 is left for the
            // caller.
            out += '\0';
            return true;
        case 'x': {
            const int hi = pos < text.size() ? HexDigitValue(text[pos]) : -1;
            const int lo = pos + 1 < text.size() ? HexDigitValue(text[pos + 1]) : -1;
            if (hi < 0 || lo < 0) {
                error = "\\x needs two hexadecimal digits";
                return false;
            }
            // \x41 gives 4*16+1 = 65. A missing or invalid digit, as in \x4g, fails with pos left
            // just after the x.
            out += static_cast<char>(hi * 16 + lo);
            pos += 2;
            return true;
        }
        default:
            if (keepUnknown) {
                out += c;
                return true;
            }
            error = std::string("unknown escape \\") + c;
            return false;
    }
}

std::string ShowControls(std::string_view text, bool keepLineBreaks) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        // A CR counts as layout only when an LF follows it, so \r\n survives but a lone \r becomes
        // \x0D.
        const bool layout =
            keepLineBreaks && (ch == '\t' || ch == '\n' ||
                               (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n'));
        // c is unsigned, so bytes from 0x80 up are never below 0x20 and are copied unchanged; DEL
        // becomes \x7F.
        if ((c < 0x20 || c == 0x7F) && !layout) {
            out += "\\x";
            AppendHexByte(out, c);
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace platform
