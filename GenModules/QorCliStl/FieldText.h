// The integer texts of record fields, shared by the record access object
// (DbDesc) and the field values (RecFld), so that a value read as text and
// written back keeps its bits; and the numbers those text rules give, worked
// out without the texts, for the field values' fast paths.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace fieldtext {

// As the runtime's atol reads a text: leading white space, an optional sign,
// the digits that follow (0 when none); saturated to the signed 32-bit range.
int32_t ParseSigned32(const std::string& text);
// The same digits read in 64 bits: values from -2147483648 to 4294967295 give
// their 32-bit pattern, values beyond saturate at the ends of that range.
uint32_t ParseUnsigned32(const std::string& text);
// The decimal text of an integer field's bytes by type letter: "d" unsigned;
// "i" signed; "l" and "s" unsigned when marked so, else signed.
std::string IntegerText(const void* bytes, char type, bool isUnsigned);

// The number IntegerText writes for the same bytes.
inline int64_t IntegerValue(const void* bytes, char type, bool isUnsigned) {
    if (type == 's') {
        int16_t v;
        std::memcpy(&v, bytes, sizeof v);
        return isUnsigned ? static_cast<int64_t>(static_cast<uint16_t>(v)) : v;
    }
    int32_t v;
    std::memcpy(&v, bytes, sizeof v);
    if (type == 'd' || (type == 'l' && isUnsigned))
        return static_cast<uint32_t>(v);
    return v;
}

// What a double becomes when it is written as the field-value text (15
// significant digits, NaN and values below the smallest normal as 0) and read
// back: the nearest double to its 15-digit decimal. Finite values only (the
// text rule refuses infinities); no locale is asked.
double RoundTo15Digits(double value);

}  // namespace fieldtext
