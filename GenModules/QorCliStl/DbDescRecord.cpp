// DbDesc: the record buffers and the conversion of field values to and from texts.
#include "GenModules/QorCliStl/DbDesc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/DbDescInternal.h"
#include "GenModules/QorCliStl/FieldText.h"
#include "GenModules/QorCliStl/FunctionLoader.h"
#include "GenModules/QorUtils/QorUtils.h"
#include "Platform/AsciiText.h"

using namespace qorutils;
using namespace dbdesc_detail;

namespace {

// The digits stand upper-cased here.
bool IsHexDigit(char c) {
    // HexDigitValue is negative for any character that is not a hex digit.
    return platform::HexDigitValue(c) >= 0;
}

// Called only after IsHexDigit has accepted the character.
int HexValue(char c) {
    return platform::HexDigitValue(c);
}

}  // namespace

// ---- Record buffers ---------------------------------------------------------------------

bool DbDesc::SetRecord(const void* image, const std::string& table) {
    // Copies exactly the buffer's size from image, so image must hold a whole record. An unknown
    // table returns false without raising.
    const int32_t id = GetTableId(table);
    if (id == -1)
        return false;
    std::vector<char>& buffer = buffers_[CheckedIndex(id, table)];
    std::memcpy(buffer.data(), image, buffer.size());
    return true;
}

// The copy is malloc'd with at least one byte, so the caller releases it with free. On failure,
// copy is left unchanged and false is returned.
bool DbDesc::GetRecordCopy(char*& copy, const std::string& table) const {
    const int32_t id = GetTableId(table);
    if (id == -1)
        return false;
    const std::vector<char>& buffer = buffers_[CheckedIndex(id, table)];
    char* block = static_cast<char*>(std::malloc(std::max<size_t>(buffer.size(), 1)));
    if (!block)
        return false;
    std::memcpy(block, buffer.data(), buffer.size());
    copy = block;
    return true;
}

bool DbDesc::ClearRecord(const std::string& table) {
    const int32_t id = GetTableId(table);
    if (id == -1)
        return false;
    std::vector<char>& buffer = buffers_[CheckedIndex(id, table)];
    std::fill(buffer.begin(), buffer.end(), 0);
    return true;
}

// Returns the field's position and width in the record buffer; group and compound fields raise
// kNoField.
std::pair<int32_t, int32_t> DbDesc::ValueFieldSpan(int32_t fieldId) const {
    // Group and compound fields have no bytes of their own to copy.
    const DbdFieldEntry entry = GetFieldEntry(fieldId);
    if (entry.type == 'g' || entry.type == 'k')
        Raise(dberr::kNoField, QOR_HERE);
    return FieldSpan(entry);
}

// Copies width bytes, so bytes must have room for the whole field.
void DbDesc::GetFieldBytes(const void* image, void* bytes, int32_t fieldId) const {
    const auto [pos, width] = ValueFieldSpan(fieldId);
    std::memcpy(bytes, static_cast<const char*>(image) + pos, static_cast<size_t>(width));
}

void DbDesc::PutFieldBytes(void* image, const void* bytes, int32_t fieldId) const {
    const auto [pos, width] = ValueFieldSpan(fieldId);
    std::memcpy(static_cast<char*>(image) + pos, bytes, static_cast<size_t>(width));
}

void DbDesc::GetFieldBytes(const void* image, void* bytes, const std::string& table,
                           const std::string& field) const {
    GetFieldBytes(image, bytes, CheckedFieldId(table, field, QOR_HERE));
}

void DbDesc::PutFieldBytes(void* image, const void* bytes, const std::string& table,
                           const std::string& field) const {
    PutFieldBytes(image, bytes, CheckedFieldId(table, field, QOR_HERE));
}

// The owning buffer index is the field id divided by 1000; field 3007, for example, reads buffer
// 3. Group and compound fields give an empty text.
std::string DbDesc::GetFieldValueById(int32_t fieldId) const {
    const DbdFieldEntry entry = GetFieldEntry(fieldId);
    const int32_t index = fieldId / 1000;
    if (index < 0 || static_cast<size_t>(index) >= buffers_.size())
        Raise(dberr::kNoField, QOR_HERE);
    std::string text;
    if (entry.type == 'g' || entry.type == 'k')
        return text;
    const std::vector<char>& buffer = Buffer(index);
    FieldToText(buffer.data() + FieldSpan(entry).first, text, fieldId);
    return text;
}

std::string DbDesc::GetFieldValue(const std::string& table, const std::string& field) const {
    const int32_t fieldId = GetFieldId(table, field);
    if (fieldId == -1)
        Raise(dberr::kNoField, QOR_HERE, Args(table, field));
    return GetFieldValueById(fieldId);
}

// Returns false for group and compound fields. Otherwise it returns TextToField's result, which
// raises on a value that does not fit.
bool DbDesc::SetFieldValueById(const std::string& text, int32_t fieldId) {
    const DbdFieldEntry entry = GetFieldEntry(fieldId);
    const int32_t index = fieldId / 1000;
    // A write that has no buffer to go to is an error, never a silent loss.
    if (index < 0 || static_cast<size_t>(index) >= buffers_.size())
        Raise(dberr::kNoField, QOR_HERE);
    if (entry.type == 'g' || entry.type == 'k')
        return false;
    std::vector<char>& buffer = Buffer(index);
    return TextToField(buffer.data() + FieldSpan(entry).first, text, fieldId);
}

bool DbDesc::SetFieldValue(const std::string& text, const std::string& table,
                           const std::string& field) {
    const int32_t fieldId = GetFieldId(table, field);
    if (fieldId == -1)
        Raise(dberr::kNoField, QOR_HERE, Args(table, field));
    return SetFieldValueById(text, fieldId);
}

// Captures the field's place together with the buffer length and dictionary stamp, so that
// FieldDataSlow can tell later whether the place still holds.
DbDesc::FieldPlace DbDesc::PlaceOf(int32_t fieldId) const {
    const DbdFieldEntry entry = GetFieldEntry(fieldId);
    const int32_t index = fieldId / 1000;
    if (index < 0 || static_cast<size_t>(index) >= buffers_.size())
        Raise(dberr::kNoField, QOR_HERE);
    const auto [pos, width] = FieldSpan(entry);
    return FieldPlace{index, pos, width, DataLength(index), dict_->Stamp()};
}

// Returns a pointer to the field's bytes only while the dictionary stamp is unchanged and the
// buffer and both row lists still have the recorded length. Any mismatch gives null.
char* DbDesc::FieldDataSlow(const FieldPlace& place) {
    // The cache follows the dictionary again, so the next access can take the fast path.
    Tables();
    const size_t i = static_cast<size_t>(place.index);
    if (place.stamp != dict_->Stamp() || place.index < 0 || i >= buffers_.size() ||
        i >= primary_.size() || i >= secondary_.size())
        return nullptr;
    std::vector<char>& buffer = buffers_[i];
    if (static_cast<int32_t>(buffer.size()) != place.dataLen ||
        primary_[i].recordLength != place.dataLen || secondary_[i].recordLength != place.dataLen)
        return nullptr;
    return buffer.data() + place.pos;
}

// An unknown field raises partway through and leaves out holding the values read before it.
void DbDesc::GetFieldTexts(const std::string& table, const StrVector& fields,
                           StrVector& out) const {
    out.clear();
    for (const std::string& field : fields)
        out.push_back(GetFieldValue(table, field));
}

// ---- Field text conversion ------------------------------------------------------------

bool DbDesc::FieldToText(const void* bytes, std::string& text, int32_t fieldId) const {
    text.clear();
    const DbdFieldEntry entry = GetFieldEntry(fieldId);
    const char* p = static_cast<const char*>(bytes);
    const bool isUnsigned = (entry.flags & kDbdFieldUnsigned) != 0;
    switch (entry.type) {
        case 'F': {
            double v;
            std::memcpy(&v, p, sizeof v);
            text = ToString(v, -1);
            return true;
        }
        case 'f': {
            float v;
            std::memcpy(&v, p, sizeof v);
            text = ToString(static_cast<double>(v), -1);
            return true;
        }
        case 'c':
            // For a one-byte field, a zero byte gives an empty text unless the field is unsigned,
            // in which case it gives a one-character text holding that zero.
            if (entry.length <= 1) {
                if (isUnsigned || p[0] != 0)
                    text.assign(1, p[0]);
            } else {
                // A longer field is read up to its first zero byte or its full length, whichever
                // comes first.
                text.assign(p, strnlen(p, static_cast<size_t>(entry.length)));
            }
            return true;
        case 'd':
        case 'i':
        case 'l':
        case 's':
            text = fieldtext::IntegerText(p, entry.type, isUnsigned);
            return true;
        default:
            return false;
    }
}

bool DbDesc::TextToField(void* bytes, const std::string& text, int32_t fieldId) const {
    const DbdFieldEntry entry = GetFieldEntry(fieldId);
    char* p = static_cast<char*>(bytes);
    switch (entry.type) {
        case 'F': {
            const double v = ToDouble(text, true);
            std::memcpy(p, &v, sizeof v);
            return true;
        }
        case 'f': {
            const float v = static_cast<float>(ToDouble(text, true));
            std::memcpy(p, &v, sizeof v);
            return true;
        }
        case 'c':
            // A one-byte field takes HexToByte's value. A bad value is raised again with the table
            // and field names; other errors pass through unchanged.
            if (entry.length <= 1) {
                try {
                    p[0] = static_cast<char>(HexToByte(text));
                } catch (const DbDescError& e) {
                    if (e.GetErrCode() != dberr::kBadFieldValue)
                        throw;
                    std::string table;
                    const std::string field = GetFieldName(fieldId, &table);
                    Raise(dberr::kBadFieldValue, QOR_HERE, Args(table, field));
                }
                return true;
            }
            // Text must leave room for the terminating zero: a 10-byte field takes at most 9
            // characters. Bytes after the terminator are not cleared.
            if (text.size() > static_cast<size_t>(entry.length - 1)) {
                std::string table;
                const std::string field = GetFieldName(fieldId, &table);
                Raise(dberr::kBadFieldSize, QOR_HERE, Args(table, field));
            }
            std::memcpy(p, text.data(), text.size());
            p[text.size()] = 0;
            return true;
        case 'd':
        case 'l':
        case 'i': {
            // Values written unsigned are read in 64 bits so that they keep their bits.
            const bool isUnsigned =
                entry.type == 'd' || (entry.type == 'l' && (entry.flags & kDbdFieldUnsigned));
            const uint32_t v = isUnsigned ? fieldtext::ParseUnsigned32(text)
                                          : static_cast<uint32_t>(fieldtext::ParseSigned32(text));
            std::memcpy(p, &v, sizeof v);
            return true;
        }
        case 's': {
            // The text is parsed as a 32-bit signed value and stored in the field's 2 bytes.
            const int16_t v = static_cast<int16_t>(fieldtext::ParseSigned32(text));
            std::memcpy(p, &v, sizeof v);
            return true;
        }
        default:
            return false;
    }
}

// Gives "0x" followed by the two digits AppendHexByte writes; HexToByte reads that form back.
std::string DbDesc::ByteToHex(uint8_t byte) {
    std::string text = "0x";
    platform::AppendHexByte(text, byte);
    return text;
}

// An empty text gives 0, and one character gives its own byte value ("A" gives 65). Otherwise the
// text must be two hex digits, optionally after "0x": "0x1f" becomes "1F", which gives 1*16+15 =
// 31. Anything else raises kBadFieldValue.
uint8_t DbDesc::HexToByte(const std::string& text) {
    if (text.empty())
        return 0;
    if (text.size() == 1)
        return static_cast<uint8_t>(text[0]);
    std::string digits = ToUpper(text);
    if (digits.size() == 4) {
        if (digits.compare(0, 2, "0X") != 0)
            Raise(dberr::kBadFieldValue, QOR_HERE);
        digits = digits.substr(2);
    }
    if (digits.size() != 2 || !IsHexDigit(digits[0]) || !IsHexDigit(digits[1]))
        Raise(dberr::kBadFieldValue, QOR_HERE);
    return static_cast<uint8_t>(HexValue(digits[0]) * 16 + HexValue(digits[1]));
}
