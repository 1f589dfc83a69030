// Field values of a record image as the engine stores and compares them.
//
// Column values: "c" of length 1, "i", "l", "s", "d" are integers (signed, or
// unsigned with the unsigned flag; "d" always unsigned); "F" and "f" are an
// 8-byte blob whose byte order is the numeric order (-0 as +0, every NaN as
// eight zero bytes, first); longer "c" is a blob of the bytes up to the first
// zero (all bytes with the unsigned flag); "g" is the raw bytes of its span.
// SQLite orders integers numerically and blobs bytewise, which gives the
// engine's key order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qordbcli/engine/Image.h"

namespace qordb {

struct Value {
    bool isBlob = false;
    int64_t integer = 0;
    std::string blob;

    bool operator==(const Value&) const = default;
};

Value ColumnValue(const FieldDef& field, const uint8_t* record);
// The key tuple of the given ordinals.
std::vector<Value> KeyValues(const TableDef& table, const std::vector<int>& ordinals,
                             const uint8_t* record);
// "F" and "f" as a number for display; nullopt for NaN and other types.
std::optional<double> RealValue(const FieldDef& field, const uint8_t* record);

std::string OrderedDouble(double value);

// Reads and writes a field as text (fixtures, admin). SetFieldText returns
// false when the text does not fit the field or is not a number of its kind.
bool SetFieldText(const FieldDef& field, uint8_t* record, std::string_view text);
std::string FieldText(const FieldDef& field, const uint8_t* record);

// Integer access for fields the engine itself reads and writes (SYSDB).
int64_t FieldInt(const FieldDef& field, const uint8_t* record);
void SetFieldInt(const FieldDef& field, uint8_t* record, int64_t value);

}  // namespace qordb
