// Locale-independent text helpers of the engine: ASCII-only case mapping and
// number conversion through std::from_chars / std::to_chars.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/AsciiText.h"
#include "qordbcli/engine/FieldCodec.h"

namespace qordb {

// The platform layer's one ASCII case mapping and comparison.
using platform::AsciiLower;
using platform::AsciiUpper;
inline bool EqualNoCase(std::string_view a, std::string_view b) {
    return platform::AsciiEqualNoCase(a, b);
}

// The bytes of a fixed field up to its first zero byte.
using codec::TextUpToZero;

// Whole-text conversions; false when the text is not a number of that kind.
bool ParseInt(std::string_view text, int64_t& value);
bool ParseDouble(std::string_view text, double& value);
std::string FormatInt(int64_t value);
std::string FormatDouble(double value);  // shortest text that reads back equal

}  // namespace qordb
