// Field values of a record image as texts and numbers: what fixtures, the
// admin API and the engine's own system tables read and write. How fields are
// compared is FieldCodec.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qordbcli/engine/Image.h"

namespace qordb {

// Reads and writes a field as text (fixtures, admin). SetFieldText returns
// false when the text does not fit the field or is not a number of its kind.
bool SetFieldText(const FieldDef& field, uint8_t* record, std::string_view text);
std::string FieldText(const FieldDef& field, const uint8_t* record);

// Integer access for fields the engine itself reads and writes (SYSDB).
int64_t FieldInt(const FieldDef& field, const uint8_t* record);
void SetFieldInt(const FieldDef& field, uint8_t* record, int64_t value);

}  // namespace qordb
