// The engine's own reader of description images: the record layouts the
// engine stores records by. It checks an image before anything uses it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qordbcli/engine/FieldCodec.h"
#include "qordbcli/qordbcli_abi.h"

namespace qordb {

struct FieldDef {
    std::string name;  // upper-cased
    int ordinal = 0;   // within the table, group and compound fields counted
    int index = 0;     // in the image's field table
    char type = 0;     // F c d f i l s g k
    char keyKind = 0;
    int length = 0;
    int flags = 0;
    int offset = 0;            // within the record's data part; -1 for 'k'
    int width = 0;             // bytes in the data part; 0 for 'k'
    std::vector<int> members;  // 'k': member ordinals in key order

    bool IsUnsigned() const { return (flags & kDbdFieldUnsigned) != 0; }
    bool HasColumn() const { return type != 'k'; }
    bool IsKey() const { return keyKind != 'n' && keyKind != 0 && keyKind != ' '; }
    bool IsUnique() const { return keyKind == 'u'; }
    codec::Shape Shape() const { return codec::Shape{type, width, IsUnsigned()}; }
};

struct TableDef {
    std::string name;  // upper-cased
    int index = 0;
    int32_t tableId = 0;  // 10000 + index
    int dataLen = 0;
    std::vector<FieldDef> fields;

    // The ordinals whose columns make up the key of field `ordinal` (held by
    // the table's fields).
    std::span<const int> KeyOrdinals(int ordinal) const;
    // The ordinal named by a key id of this table, or -1.
    int OrdinalOfKeyId(int32_t keyId) const;
    // First field of that name, or null.
    const FieldDef* Field(std::string_view name) const;
};

struct Dictionary {
    std::vector<TableDef> tables;

    const TableDef* ByTableId(int32_t tableId) const;
    const TableDef* ByName(std::string_view name) const;  // case-insensitive
};

// Decodes and checks an image; false (and `error` says why) when it is
// damaged: counts, tables past the end, fields outside their record's data
// part, compound keys naming fields of other records, unknown type letters.
bool DecodeImage(const void* image, size_t length, Dictionary& out, std::string* error = nullptr);

}  // namespace qordb
