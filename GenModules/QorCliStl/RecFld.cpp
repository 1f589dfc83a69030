/*
 * Keeps one field value as text and moves it between that text and a DbDesc record buffer, typed
 * by the field's type letter. A bound field with a known place reads and writes the record bytes
 * directly (NumberBytes for numbers, TextBytes for "c"), and falls back to the DbDesc text calls
 * (GetFieldValueById, SetFieldValueById) whenever no place applies. Both paths are written to give
 * the same value, so each direct path copies a text rule: rounding to 15 digits, refusing
 * infinities, clamping, and writing the terminating zero. Getters and setters of the narrower
 * types funnel into GetLong, GetULong, GetDouble, Read and Write.
 */
#include "GenModules/QorCliStl/RecFld.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/FieldText.h"
#include "GenModules/QorUtils/QorUtils.h"

using namespace qorutils;

RecFld::RecFld() = default;

// Fixes the byte width from the letter: F 8, d f i l 4, s 2, and "c" the given size. Any other
// letter, or "c" of size 0, raises 2006 before any member is set.
RecFld::RecFld(const std::string& table, const std::string& field, char type, uint16_t size,
               bool isUnsigned)
    : table_(table), field_(field) {
    int16_t length = 0;
    switch (type) {
        case 'F':
            length = 8;
            break;
        case 'c':
            length = static_cast<int16_t>(size);
            if (length == 0)
                RaiseBadOperation(QOR_HERE);
            break;
        case 'd':
        case 'f':
        case 'i':
        case 'l':
            length = 4;
            break;
        case 's':
            length = 2;
            break;
        default:
            RaiseBadOperation(QOR_HERE);
    }
    entry_.type = type;
    entry_.length = length;
    if (isUnsigned)
        entry_.flags = 4;
}

// Looks the field up by table and name, raising 2003 for id -1, then copies its dictionary entry
// and SQL info and tries to place it. Fields of other letters keep an unplaced place_, so every
// access goes through the text calls.
RecFld::RecFld(DbDesc* db, const std::string& table, const std::string& field, bool detached)
    : db_(db), table_(table), field_(field) {
    fieldId_ = db->GetFieldId(table, field);
    if (fieldId_ == -1)
        dberr::Raise(dberr::kNoField, QOR_HERE, StrVector(table) << field);
    entry_ = db->GetFieldEntry(fieldId_);
    sql_ = db->GetSqlFieldInfo(fieldId_);
    detached_ = detached;
    // The Type() != 0 test is needed because strchr also matches the string's terminating zero, so
    // a type of 0 would otherwise pass.
    if (std::strchr("cdfilsF", Type()) && Type() != 0) {
        try {
            place_ = db->PlaceOf(fieldId_);
        } catch (const DbDescError&) {
            // Not placed: every access takes the text path, which reports it.
        }
    }
}

RecFld::RecFld(const RecFld& other) = default;

// Copies every member of `layout` (its entry, place and id), then rebinds the copy to `db`; the
// scratch slot starts empty, as its copy constructor drops it.
RecFld::RecFld(DbDesc* db, const RecFld& layout) : RecFld(layout) {
    db_ = db;
}

RecFld& RecFld::operator=(const RecFld& other) = default;

RecFld::~RecFld() = default;

void RecFld::RaiseBadOperation(const ExceptLocation& where) const {
    dberr::Raise(dberr::kBadFieldOperation, where, StrVector(table_) << field_);
}

inline bool RecFld::IsIntegerType() const {
    const char t = Type();
    return t == 'd' || t == 'i' || t == 'l' || t == 's';
}

// Returns null when detached, unbound or never placed. When the DbDesc gives no bytes at the
// place, PlaceAgain decides whether a fresh place exists.
inline char* RecFld::PlacedBytes() const {
    if (detached_ || !db_ || place_.index < 0)
        return nullptr;
    if (char* p = db_->FieldData(place_))
        return p;
    return PlaceAgain();
}

inline char* RecFld::NumberBytes() const {
    return Type() == 'c' ? nullptr : PlacedBytes();
}

inline char* RecFld::TextBytes() const {
    return Type() == 'c' ? PlacedBytes() : nullptr;
}

// A "c" field is read straight from its bytes, bounded by the field length. For example, a 1-byte
// signed field holding 0 reads as "", while an unsigned one reads as a one-byte text. Other bound
// fields ask the DbDesc for the text. A detached field returns its kept value_ unchanged.
const std::string& RecFld::Read() const {
    if (Type() == 'g' || Type() == 'k')
        RaiseBadOperation(QOR_HERE);
    if (const char* p = TextBytes()) {
        // As the text rule reads a "c" field: a text, or one byte (none for
        // a signed zero).
        if (entry_.length > 1)
            value_.assign(p, strnlen(p, static_cast<size_t>(entry_.length)));
        else if (IsUnsigned() || p[0] != 0)
            value_.assign(1, p[0]);
        else
            value_.clear();
    } else if (!detached_ && db_) {
        value_ = db_->GetFieldValueById(fieldId_);
    }
    return value_;
}

const std::string& RecFld::ReadNumber() const {
    if (Type() == 'c' && entry_.length > 1)
        RaiseBadOperation(QOR_HERE);
    return Read();
}

// When the stamp still matches, the place is current but the buffer gave nothing, so trying again
// cannot help. A changed entry, or any DbDescError, drops the place, and the field then uses the
// text path.
char* RecFld::PlaceAgain() const {
    if (place_.stamp == db_->GetDictionary()->Stamp())
        return nullptr;
    // The dictionary was read again: the field id is placed anew, as the text
    // path would read it, while its entry is still the one this field follows.
    try {
        const DbdFieldEntry now = db_->GetFieldEntry(fieldId_);
        if (now.type == entry_.type && now.length == entry_.length && now.flags == entry_.flags) {
            place_ = db_->PlaceOf(fieldId_);
            return db_->FieldData(place_);
        }
    } catch (const DbDescError&) {
    }
    place_ = DbFieldPlace{};
    return nullptr;
}

// Example: an unsigned "l" holding 3000000000 gives IntegerValue 3000000000, which is above
// INT32_MAX and is returned as 2147483647. A "c" byte is returned as a signed char, so 0xFF gives
// -1.
int32_t RecFld::GetLong() const {
    if (IsIntegerType()) {
        if (const char* p = NumberBytes()) {
            const int64_t v = fieldtext::IntegerValue(p, Type(), IsUnsigned());
            return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
        }
    }
    const std::string& text = ReadNumber();
    if (Type() == 'c')
        return static_cast<signed char>(text.empty() ? 0 : text[0]);
    return fieldtext::ParseSigned32(text);
}

int32_t RecFld::GetInt() const {
    return GetLong();
}

int16_t RecFld::GetShort() const {
    return static_cast<int16_t>(GetLong());
}

// The direct path casts the 64-bit value to uint32_t, keeping its low 32 bits. A "c" field reuses
// GetLong and reinterprets the signed result, so 0xFF gives 4294967295.
uint32_t RecFld::GetULong() const {
    if (IsIntegerType()) {
        if (const char* p = NumberBytes())
            return static_cast<uint32_t>(fieldtext::IntegerValue(p, Type(), IsUnsigned()));
    }
    const std::string& text = ReadNumber();
    if (Type() == 'c')
        return static_cast<uint32_t>(static_cast<int32_t>(GetLong()));
    return fieldtext::ParseUnsigned32(text);
}

uint32_t RecFld::GetUInt() const {
    return GetULong();
}

uint16_t RecFld::GetUShort() const {
    return static_cast<uint16_t>(GetLong());
}

// Integer letters widen directly. A float "f" is widened to double before rounding to 15 digits,
// as the text rule gives. An infinite value, or an unplaced field, takes the text path.
double RecFld::GetDouble() const {
    if (const char* p = NumberBytes()) {
        if (IsIntegerType())
            return static_cast<double>(fieldtext::IntegerValue(p, Type(), IsUnsigned()));
        double v;
        if (Type() == 'F') {
            std::memcpy(&v, p, sizeof v);
        } else {
            float f;
            std::memcpy(&f, p, sizeof f);
            v = f;
        }
        if (!std::isinf(v))  // the text rule refuses infinities
            return fieldtext::RoundTo15Digits(v);
    }
    const std::string& text = ReadNumber();
    if (Type() == 'c')
        return static_cast<signed char>(text.empty() ? 0 : text[0]);
    return ToDouble(text, true);
}

float RecFld::GetFloat() const {
    return static_cast<float>(GetDouble());
}

char RecFld::GetChar() const {
    const std::string& text = Read();
    return text.empty() ? '\0' : text[0];
}

const char* RecFld::GetCStr() const {
    return Read().c_str();
}

std::string RecFld::GetString() const {
    return Read();
}

// A text goes into the record with its terminating zero; the bytes after the
// zero keep what they held. Kept, not cleared: the text rule writes a text
// so, and both paths must leave the same record; stored records already
// hold such bytes, and a deletion among records of equal key picks the one
// stored byte for byte as the buffer; and nothing that compares the text's
// value reads past its zero, the library's key search included.
void RecFld::Write(std::string_view text) {
    // A "c" field of length 10 takes a text of at most 9 bytes directly, plus its zero; a 10-byte
    // text goes to SetFieldValueById. value_ is only assigned after the write, so a raising write
    // leaves it as it was.
    char* p = entry_.length > 1 ? TextBytes() : nullptr;
    // A text too long for the field takes the text path, which refuses it.
    if (p && text.size() < static_cast<size_t>(entry_.length)) {
        std::memmove(p, text.data(), text.size());
        p[text.size()] = 0;
    } else if (!detached_ && db_) {
        db_->SetFieldValueById(std::string(text), fieldId_);
    }
    value_.assign(text);
}

// Each letter stores its own width: "s" truncates to 16 bits, "F" and "f" store the number as a
// floating value, and d i l store the raw 32-bit pattern. "c", and any field without bytes, falls
// through to the decimal text.
void RecFld::SetLong(int32_t value) {
    if (char* p = NumberBytes()) {
        switch (Type()) {
            case 's': {
                const int16_t v = static_cast<int16_t>(value);
                std::memcpy(p, &v, sizeof v);
                return;
            }
            case 'F': {
                const double v = value;
                std::memcpy(p, &v, sizeof v);
                return;
            }
            case 'f': {
                const float v = static_cast<float>(static_cast<double>(value));
                std::memcpy(p, &v, sizeof v);
                return;
            }
            default: {  // d i l: the 32-bit pattern of the value
                const uint32_t v = static_cast<uint32_t>(value);
                std::memcpy(p, &v, sizeof v);
                return;
            }
        }
    }
    Write(std::to_string(value));
}

void RecFld::SetInt(int32_t value) {
    SetLong(value);
}

void RecFld::SetShort(int16_t value) {
    SetLong(value);
}

void RecFld::SetFloat(float value) {
    SetDouble(static_cast<double>(value));
}

// Only "F" and "f" have a direct path, rounded as GetDouble reads it back. Integer letters, "c",
// infinities and unplaced fields all go through ToString(value, -1) and the text rule.
void RecFld::SetDouble(double value) {
    if (Type() == 'F' || Type() == 'f') {
        char* p = NumberBytes();
        if (p && !std::isinf(value)) {  // the text rule refuses infinities
            const double v = fieldtext::RoundTo15Digits(value);
            if (Type() == 'F') {
                std::memcpy(p, &v, sizeof v);
            } else {
                const float f = static_cast<float>(v);
                std::memcpy(p, &f, sizeof f);
            }
            return;
        }
    }
    Write(ToString(value, -1));
}

void RecFld::SetCStr(const char* text) {
    Write(text ? text : "");
}

void RecFld::SetString(const std::string& text) {
    Write(text);
}

// With a zero byte, the record gets the 0 and the text becomes empty. A longer "c" field, or a
// field without bytes, writes a text of length 1, or of length 0 for c == 0.
void RecFld::SetChar(char c) {
    // A one-byte "c" field takes the byte itself, as its text rule gives it.
    char* p = entry_.length == 1 ? TextBytes() : nullptr;
    if (!p) {
        Write(std::string_view(&c, c ? 1 : 0));
        return;
    }
    p[0] = c;
    if (c)
        value_.assign(1, c);
    else
        value_.clear();
}

// `bytes` must hold the field's bytes in this field's own layout: 8 for F, 4 for f d i l, 2 for s,
// and the field length for "c". Each case converts them and stores them through the matching
// setter, so bound fields update the record too.
void RecFld::Assign(const void* bytes) {
    const char* p = static_cast<const char*>(bytes);
    switch (Type()) {
        case 'F': {
            double v;
            std::memcpy(&v, p, sizeof v);
            SetDouble(v);
            break;
        }
        case 'c':
            if (IsUnsigned())
                RaiseBadOperation(QOR_HERE);
            if (entry_.length < 2)
                SetChar(p[0]);
            else
                SetString(std::string(p, strnlen(p, static_cast<size_t>(entry_.length))));
            break;
        case 'd':
        case 'l':
        case 'i':
        case 's':
            // The same text a bound read of these bytes gives, so unsigned
            // values are summed and compared as what they are.
            SetString(fieldtext::IntegerText(p, Type(), IsUnsigned()));
            break;
        case 'f': {
            float v;
            std::memcpy(&v, p, sizeof v);
            SetFloat(v);
            break;
        }
        default:
            RaiseBadOperation(QOR_HERE);
    }
}

std::string RecFld::GetDbName() const {
    if (detached_ || !db_)
        return std::string();
    return db_->GetDbName();
}

std::string RecFld::GetFullName() const {
    return GetDbName() + "." + table_ + "." + field_;
}

bool RecFld::HasNoCurrentRow() const {
    return !detached_ && db_ && db_->GetRowIndex(table_) == -1;
}

// A positive SQL length from the dictionary wins; otherwise the field's byte width is used.
int32_t RecFld::GetLength() const {
    return sql_.length > 0 ? sql_.length : entry_.length;
}

// A positive stored SQL length is returned as it is, and a negative one raises. Otherwise the
// length comes from the SQL type and the letter, and each combination without a rule throws the
// error built by noRule.
int32_t RecFld::GetSqlLength() const {
    if (sql_.length > 0)
        return sql_.length;
    if (sql_.length < 0)
        dberr::Raise(dberr::kBadFieldSize, QOR_HERE);
    const char t = Type();
    const int32_t length = entry_.length;
    const auto noRule = [] {
        return DbDescError(dberr::kBadConditionValue, QOR_HERE, StrVector(), nullptr);
    };
    switch (sql_.sqlType) {
        case 1:
            if (t == 'c' && length > 1)
                return IsUnsigned() ? length : length - 1;
            throw noRule();
        case 2:
            if (t == 'F')
                return 16;
            if (t == 'f')
                return 7;
            // For "F" and "f" type 2 has its own lengths; its other letters take type 8's rule.
            [[fallthrough]];
        case 8:
            if (t == 'c')
                return length == 1 ? 5 : throw noRule();
            if (t == 'i' || t == 'l')
                return 12;
            if (t == 's')
                return 7;
            throw noRule();
        case 4:
            return 0;
        case 16:
            if (t == 'l')
                return 8;
            throw noRule();
        case 32:
            if (t == 'F')
                return 14;
            throw noRule();
        default:
            switch (t) {
                case 'F':
                    return 15;
                case 'c':
                    // A signed "c" of length 10 gives 9, leaving room for the terminating zero
                    // that Write stores. Unsigned fields and 1-byte fields give their full length.
                    return IsUnsigned() || length < 2 ? length : length - 1;
                case 'f':
                    return 6;
                case 'i':
                case 'l':
                    return 12;
                case 's':
                    return 7;
                default:
                    return 0;
            }
    }
}

// Only floating letters carry a precision, and only for SQL type 0 or a low byte of 2; integer
// letters there raise. Every other type gives 0.
int32_t RecFld::GetSqlPrecision() const {
    if (sql_.precision <= 0)
        return 0;
    if (sql_.sqlType == 0 || (sql_.sqlType & 0xFF) == 2) {
        if (Type() == 'F' || Type() == 'f')
            return sql_.precision;
        dberr::Raise(dberr::kBadConditionValue, QOR_HERE);
    }
    return 0;
}

// Needs a bound field; the record that is modified is the table's current one, with the not-strict
// flag passed as false.
bool RecFld::ModRec() {
    if (detached_ || !db_)
        dberr::Raise(dberr::kNotStorable, QOR_HERE, StrVector(table_) << field_);
    return db_->ModRec(table_, false);
}
