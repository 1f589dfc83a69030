// RecFld: one field value, held as text and typed by the field's type letter
// (F 8-byte double, c character array, d f i l 4 bytes, s 2 bytes).
//
// A bound field belongs to the current record of its table in a DbDesc:
// every read re-reads the table's record buffer, every write converts the text
// into it. A detached field (built by type, or made detached) keeps its value
// in the text only. The DbDesc must outlive every field bound to it.
//
// Failures are DbDescError: 2003 an unknown field, 2006 an operation the type
// does not allow, 2022 / 2040 SQL sizes without a rule. Comparisons (defined
// in recfld.h) follow this field's type letter; the other value is read
// through a scratch field that the first comparison makes and later ones reuse.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "GenModules/QorCliStl/DbStruct.h"

class DbDesc;
class RecTable;

class RecFld {
  public:
    // Detached, no type, no names.
    RecFld();
    // A detached field of a type letter (F c d f i l s); "c" takes `size`
    // (not 0), the others their own width. `isUnsigned` sets the flags to 4.
    RecFld(const std::string& table, const std::string& field, char type, uint16_t size,
           bool isUnsigned = false);
    // The field of a table of `db`, bound unless `detached`; 2003 when the
    // dictionary does not hold it.
    RecFld(DbDesc* db, const std::string& table, const std::string& field, bool detached = false);
    // The same from a table: its DbDesc (2011 when it is not attached) and name.
    RecFld(const RecTable& table, const std::string& field, bool detached = false);
    // The field `layout` of another DbDesc, bound to `db` instead: a DbDesc
    // over a dictionary of the same stamp.
    RecFld(DbDesc* db, const RecFld& layout);
    // Copies start without a scratch field.
    RecFld(const RecFld& other);
    RecFld& operator=(const RecFld& other);
    ~RecFld();

    // ---- Reading (a bound field re-reads the record buffer first) ----
    // Numeric reads of a "c" field longer than 1 raise 2006, like every read of "g" and "k".
    int32_t GetLong() const;
    int32_t GetInt() const;
    int16_t GetShort() const;
    double GetDouble() const;
    float GetFloat() const;
    char GetChar() const;
    // Unsigned reads: values up to 4294967295 keep their 32-bit pattern.
    uint32_t GetULong() const;
    uint32_t GetUInt() const;
    uint16_t GetUShort() const;
    uint8_t GetUChar() const { return static_cast<uint8_t>(GetChar()); }
    // Valid until the field changes.
    const char* GetCStr() const;
    std::string GetString() const;

    // ---- Writing (a bound field writes the record buffer; a failed write
    // leaves the value text as it was) ----
    void SetLong(int32_t value);
    void SetInt(int32_t value);
    void SetShort(int16_t value);
    void SetFloat(float value);
    void SetDouble(double value);
    void SetCStr(const char* text);
    void SetString(const std::string& text);
    // One character; the character 0 gives an empty text.
    void SetChar(char c);
    RecFld& operator=(int32_t value) {
        SetLong(value);
        return *this;
    }
    RecFld& operator=(int16_t value) {
        SetShort(value);
        return *this;
    }
    RecFld& operator=(char value) {
        SetChar(value);
        return *this;
    }
    // Sets the value from the field's bytes in a record image; an unsigned
    // "c" field raises 2006. Character fields are read no further than the field.
    void Assign(const void* bytes);

    // ---- Names and state ----
    const std::string& GetName() const { return field_; }
    const std::string& GetTableName() const { return table_; }
    // "" for a detached field.
    std::string GetDbName() const;
    // "database.table.field" (a detached field starts with the dot).
    std::string GetFullName() const;
    int32_t GetIndex() const { return fieldId_; }
    DbdFieldEntry GetDescriptor() const { return entry_; }
    DbDesc* GetDbDesc() const { return db_; }
    bool IsDetached() const { return detached_; }
    void SetDetached() { detached_ = true; }
    // Bound and its table stands before its first row (row index -1).
    bool HasNoCurrentRow() const;
    // Modifies the current record of the field's table (not strict: false
    // when the record is not found); a detached field raises 2010.
    bool ModRec();

    // ---- SQL sizes ----
    int32_t GetLength() const;
    int32_t GetSqlLength() const;
    int32_t GetSqlPrecision() const;

    // ---- Comparisons (recfld.h) ----
    bool operator<(const RecFld& other) const;
    bool operator>(const RecFld& other) const;
    bool operator==(const RecFld& other) const;
    bool operator!=(const RecFld& other) const { return !(*this == other); }
    // The text is read by this field's type.
    bool operator==(const std::string& text) const;
    bool operator!=(const std::string& text) const { return !(*this == text); }
    // Whether the comparisons order this field's values as numbers ("F f i l
    // s", and "c" of one byte).
    bool ComparesAsNumber() const;
    // The number by which the comparisons order this field's value (2006
    // where they do not order it as a number).
    double OrderNumber() const;

  private:
    char Type() const { return entry_.type; }
    bool IsUnsigned() const { return (entry_.flags & 4) != 0; }
    // Refreshes the value text of a bound field; 2006 for "g" and "k".
    const std::string& Read() const;
    // Read, plus 2006 for a "c" field longer than 1.
    const std::string& ReadNumber() const;
    void Write(std::string_view text);
    // The bytes of a bound number field ("d f i l s F") in the record buffer,
    // or null where the text path applies (detached, other types, a buffer
    // that lost its layout). Reads and writes through it give exactly what
    // the text rules give.
    char* NumberBytes() const;
    // The same for a "c" field.
    char* TextBytes() const;
    // The placed field's bytes; placed again once the dictionary was read
    // again; null where the text path applies.
    char* PlacedBytes() const;
    // PlacedBytes where the place no longer fits: placed again when the
    // dictionary was read again and the field's entry is unchanged; else null.
    char* PlaceAgain() const;
    bool IsIntegerType() const;
    [[noreturn]] void RaiseBadOperation(const ExceptLocation& where) const;
    // -1, 0 or 1 by this field's type rule (recfld.h).
    int CompareTo(const RecFld& other) const;
    // This field's value read by the number rule of a type letter.
    double NumberByRule(char type, bool isUnsigned) const;
    RecFld& Scratch() const;

    // The field Scratch() hands out: a copy starts without one, and an
    // assignment drops it.
    struct ScratchSlot {
        ScratchSlot() = default;
        ScratchSlot(const ScratchSlot&) {}
        ScratchSlot& operator=(const ScratchSlot&) {
            field.reset();
            return *this;
        }
        std::unique_ptr<RecFld> field;
    };

    mutable ScratchSlot scratch_;
    DbDesc* db_ = nullptr;
    std::string table_;
    std::string field_;
    int32_t fieldId_ = -1;
    DbdFieldEntry entry_{};
    mutable std::string value_;
    bool detached_ = true;
    SqlFieldInfo sql_{};
    mutable DbFieldPlace place_{};  // where a bound number or text field lies
};

// A sort key with the row it belongs to (a record image in a fetched row list).
struct RowSortEntry {
    RecFld key;
    const char* row = nullptr;

    RowSortEntry(const RecFld& k, const char* r) : key(k), row(r) {}
    bool operator<(const RowSortEntry& other) const { return key < other.key; }
};

#include "GenModules/QorCliStl/recfld.h"
