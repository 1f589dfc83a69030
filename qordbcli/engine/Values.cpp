#include "qordbcli/engine/Values.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "qordbcli/engine/Text.h"

namespace qordb {
namespace {

uint64_t ReadLe(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

void WriteLe(uint8_t* p, int width, uint64_t v) {
    for (int i = 0; i < width; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

int64_t SignExtend(uint64_t v, int width) {
    int shift = 64 - 8 * width;
    return static_cast<int64_t>(v << shift) >> shift;
}

bool IsIntegerType(const FieldDef& f) {
    return f.type == 'i' || f.type == 'l' || f.type == 's' || f.type == 'd' ||
           (f.type == 'c' && f.length == 1);
}

bool IsUnsignedInteger(const FieldDef& f) {
    return f.type == 'd' || f.type == 'c' || f.IsUnsigned();
}

double ReadDouble(const FieldDef& f, const uint8_t* p) {
    if (f.type == 'F') {
        return std::bit_cast<double>(ReadLe(p, 8));
    }
    return static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(ReadLe(p, 4))));
}

}  // namespace

std::string OrderedDouble(double value) {
    uint64_t bits = 0;
    if (!std::isnan(value)) {
        bits = std::bit_cast<uint64_t>(value == 0 ? 0.0 : value);
        bits = (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
    }
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<char>(bits >> (56 - 8 * i));
    }
    return out;
}

int64_t FieldInt(const FieldDef& f, const uint8_t* record) {
    const uint8_t* p = record + f.offset;
    uint64_t raw = ReadLe(p, f.width);
    return IsUnsignedInteger(f) ? static_cast<int64_t>(raw) : SignExtend(raw, f.width);
}

void SetFieldInt(const FieldDef& f, uint8_t* record, int64_t value) {
    WriteLe(record + f.offset, f.width, static_cast<uint64_t>(value));
}

Value ColumnValue(const FieldDef& f, const uint8_t* record) {
    Value v;
    const uint8_t* p = record + f.offset;
    if (IsIntegerType(f)) {
        v.integer = FieldInt(f, record);
        return v;
    }
    v.isBlob = true;
    if (f.type == 'F' || f.type == 'f') {
        v.blob = OrderedDouble(ReadDouble(f, p));
    } else if (f.type == 'c' && !f.IsUnsigned()) {
        v.blob = std::string(TextUpToZero(p, f.width));
    } else {
        v.blob.assign(reinterpret_cast<const char*>(p), f.width);
    }
    return v;
}

std::vector<Value> KeyValues(const TableDef& table, const std::vector<int>& ordinals,
                             const uint8_t* record) {
    std::vector<Value> out;
    out.reserve(ordinals.size());
    for (int o : ordinals) {
        out.push_back(ColumnValue(table.fields[o], record));
    }
    return out;
}

std::optional<double> RealValue(const FieldDef& f, const uint8_t* record) {
    if (f.type != 'F' && f.type != 'f') {
        return std::nullopt;
    }
    double d = ReadDouble(f, record + f.offset);
    if (std::isnan(d)) {
        return std::nullopt;
    }
    return d;
}

bool SetFieldText(const FieldDef& f, uint8_t* record, std::string_view text) {
    uint8_t* p = record + f.offset;
    if (IsIntegerType(f) && !(f.type == 'c' && f.length == 1 && !f.IsUnsigned())) {
        int64_t v;
        if (!ParseInt(text, v)) {
            return false;
        }
        int bits = 8 * f.width;
        int64_t lo = IsUnsignedInteger(f) ? 0 : -(int64_t{1} << (bits - 1));
        int64_t hi =
            IsUnsignedInteger(f) ? (int64_t{1} << bits) - 1 : (int64_t{1} << (bits - 1)) - 1;
        if (v < lo || v > hi) {
            return false;
        }
        WriteLe(p, f.width, static_cast<uint64_t>(v));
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
                WriteLe(p, 8, std::bit_cast<uint64_t>(d));
            } else {
                WriteLe(p, 4, std::bit_cast<uint32_t>(static_cast<float>(d)));
            }
            return true;
        }
        case 'c':
        case 'g': {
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
    if (f.type == 'F' || f.type == 'f') {
        return FormatDouble(ReadDouble(f, p));
    }
    if (IsIntegerType(f) && !(f.type == 'c' && !f.IsUnsigned())) {
        return FormatInt(FieldInt(f, record));
    }
    if (f.type == 'c' && !f.IsUnsigned() && f.width > 1) {
        return std::string(TextUpToZero(p, f.width));
    }
    if (f.type == 'c' && f.width == 1) {
        return std::string(TextUpToZero(p, 1));
    }
    return std::string(reinterpret_cast<const char*>(p), f.width);
}

}  // namespace qordb
