/*
 * Reads and writes single fields of a record image, either as integers or as text, storing
 * multi-byte values little-endian through the codec.
 */
#include "qordbcli/engine/Values.h"

#include <bit>
#include <cstring>

#include "qordbcli/engine/Text.h"

namespace qordb {

int64_t FieldInt(const FieldDef& f, const uint8_t* record) {
    return codec::ReadInteger(f.Shape(), record + f.offset);
}

void SetFieldInt(const FieldDef& f, uint8_t* record, int64_t value) {
    // Writes the low f.width bytes of the value, with no range check.
    codec::WriteLe(record + f.offset, f.width, static_cast<uint64_t>(value));
}

bool SetFieldText(const FieldDef& f, uint8_t* record, std::string_view text) {
    uint8_t* p = record + f.offset;
    const codec::Shape s = f.Shape();
    // A 'c' field that is not unsigned holds text even when its shape reads as an integer, so it
    // goes to the text branch instead.
    if (s.IsInteger() && !(f.type == 'c' && !f.IsUnsigned())) {
        int64_t v;
        if (!ParseInt(text, v)) {
            return false;
        }
        int bits = 8 * f.width;
        // The range follows the width: two bytes give -32768..32767 signed or 0..65535 unsigned.
        int64_t lo = s.IsUnsignedInteger() ? 0 : -(int64_t{1} << (bits - 1));
        int64_t hi =
            s.IsUnsignedInteger() ? (int64_t{1} << bits) - 1 : (int64_t{1} << (bits - 1)) - 1;
        if (v < lo || v > hi) {
            return false;
        }
        codec::WriteLe(p, f.width, static_cast<uint64_t>(v));
        return true;
    }
    switch (f.type) {
        case 'F':
        case 'f': {
            double d;
            if (!ParseDouble(text, d)) {
                return false;
            }
            if (f.type == 'F') {
                codec::WriteLe(p, 8, std::bit_cast<uint64_t>(d));
            } else {
                // 'f' fields hold a 4-byte float, so the parsed double is narrowed first.
                codec::WriteLe(p, 4, std::bit_cast<uint32_t>(static_cast<float>(d)));
            }
            return true;
        }
        case 'c':
        case 'g': {
            // Signed text fields wider than one byte keep a terminating zero, so a 32-byte name
            // takes at most 31 characters. The field is zero-filled first so that shorter text
            // leaves no old bytes behind.
            bool terminated = f.type == 'c' && !f.IsUnsigned() && f.width > 1;
            size_t room = terminated ? f.width - 1 : f.width;
            if (text.size() > room) {
                return false;
            }
            std::memset(p, 0, f.width);
            std::memcpy(p, text.data(), text.size());
            return true;
        }
        default:
            return false;
    }
}

std::string FieldText(const FieldDef& f, const uint8_t* record) {
    const uint8_t* p = record + f.offset;
    const codec::Shape s = f.Shape();
    if (s.IsReal()) {
        return FormatDouble(codec::ReadReal(s, p));
    }
    if (s.IsInteger() && !(f.type == 'c' && !f.IsUnsigned())) {
        return FormatInt(FieldInt(f, record));
    }
    if (f.type == 'c' && !f.IsUnsigned()) {
        return std::string(TextUpToZero(p, f.width));
    }
    // Any other field comes back as all of its raw bytes, zeros included.
    return std::string(reinterpret_cast<const char*>(p), f.width);
}

}  // namespace qordb
