// The dictionary of one database: the description image that the client
// library hands out (and that ".dbd" files hold), parsed into its header, its
// seven entry tables and its record and field names, with the lookups by
// position, id and name that the database classes use.
//
// Ids: a table's id is 10000 + its record index; a field's id is its record
// index x 1000 + its ordinal within the record (group and compound-key fields
// counted). -1 is "none" for both.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorUtils/QoVector.h"
#include "GenModules/QorUtils/QorExceptBase.h"

class DbDesc;

static_assert(std::endian::native == std::endian::little,
              "description images are little-endian and read in place");

// The packed records of the image layout (DbdHeader, DbdFileEntry,
// DbdRecordEntry, DbdFieldEntry, DbdSetEntry, DbdMemberEntry, DbdSortEntry,
// DbdKeyEntry) are the client library's own: one definition for the client
// and the library. Everything is read and written with memcpy.
#include "qordbcli/qordbcli_abi.h"

// Where a field lies in its table's record buffer: table index (-1: not
// placed), position and width, and the record length and dictionary stamp
// the place is valid for.
struct DbFieldPlace {
    int32_t index = -1;
    int32_t pos = 0;
    int32_t width = 0;
    int32_t dataLen = 0;
    uint64_t stamp = 0;
};

#pragma pack(push, 1)

// SQL type of a field as the system catalogue gives it.
struct SqlFieldInfo {
    int32_t sqlType;
    int16_t length;
    int16_t precision;
    uint8_t flag;
};

#pragma pack(pop)

static_assert(sizeof(SqlFieldInfo) == 9 && offsetof(SqlFieldInfo, flag) == 8);

class DbStruct {
  public:
    static constexpr int32_t kFirstTableId = 10000;
    // Code of an image that fails validation.
    static constexpr int32_t kBadImage = dberr::kBadImage;

    DbStruct();

    // Bytes a field takes in the record: the letter's own width for the
    // numeric types (never less than the entry's length), the entry's length
    // otherwise.
    static int32_t FieldWidth(const DbdFieldEntry& field);

    // Empties every table, both name lists and the SQL information; name "",
    // database id -1. The header bytes stay. Returns 0.
    int32_t Clear();

    // Changes whenever the tables change (each parse, Clear) and differs
    // between dictionaries built apart, so a lookup remembered under one
    // stamp holds while the dictionary still shows it. Copies share it.
    uint64_t Stamp() const { return stamp_; }

    // Reads an image. The image is checked whole first (counts, sizes, record
    // and field bounds, key-table indexes) and parsed aside; only a sound image
    // replaces the dictionary (as Clear does, name and id included). Throws
    // DbDescError 10070 for anything else and leaves the dictionary as it was.
    // Names may run out before their counts: the missing ones are empty.
    void Parse(const char* image, int32_t length);
    // One line-feed-ended name of the image from `pos`, upper-cased; `pos`
    // moves past the line feed (or one past the end).
    static std::string ReadName(uint32_t& pos, int32_t length, const char* image);
    // Parse, then the database id and the name (upper-cased). Returns 0.
    int32_t LoadImage(const char* image, int32_t length, const std::string& name, int32_t dbId);
    // The image of the dictionary in a new malloc block the caller frees. Returns 0.
    int32_t GetImage(char*& image, int32_t& length) const;
    // The same image as bytes.
    std::string Image() const;

    // Reads a description file and parses it; the name is kept as given.
    // 0, 10011 (cannot read), 10016 (no memory) or 10070 (not a sound image);
    // the dictionary changes only on 0.
    int32_t LoadFile(const std::string& path, const std::string& name, int32_t dbId);
    // Writes directory + name + ".dbd" (joined as they are) through a
    // temporary file renamed over the old one. 0, or 10006 when it cannot be
    // written or the name would leave the directory; a failed save leaves an
    // existing file as it was.
    int32_t SaveDbd(const std::string& directory) const;

    // Whole tables (copies).
    DbdHeader GetHeader() const { return header_; }
    int32_t GetDbId() const { return dbId_; }
    const char* GetName() const { return name_.c_str(); }
    QoVector<DbdFileEntry> GetFileEntries() const { return files_; }
    QoVector<DbdRecordEntry> GetRecordEntries() const { return records_; }
    QoVector<DbdFieldEntry> GetFieldEntries() const { return fields_; }
    StrVector GetRecordNames() const { return recordNames_; }
    StrVector GetFieldNames() const { return fieldNames_; }
    // The same without a copy, valid until the dictionary is loaded again.
    const QoVector<DbdRecordEntry>& RecordEntries() const { return records_; }
    const StrVector& RecordNames() const { return recordNames_; }

    // By position: 2001 / 2002 / 2003 when out of range.
    DbdFileEntry GetFileEntry(int16_t pos) const;
    DbdRecordEntry GetRecordEntryAt(int16_t pos) const;
    DbdFieldEntry GetFieldEntryAt(int16_t pos) const;

    // By id. The field-id forms raise 2003 (no arguments) for an id that names
    // no field of its record; the table-id form 2002.
    DbdRecordEntry GetRecordEntry(int32_t tableId) const;
    std::string GetTableName(int32_t tableId) const;  // "" when none
    DbdFieldEntry GetFieldEntry(int32_t fieldId) const;
    // "" when none; the record's name goes to `tableName` when given.
    std::string GetFieldName(int32_t fieldId, std::string* tableName = nullptr) const;
    SqlFieldInfo GetSqlFieldInfo(int32_t fieldId) const;
    bool IsCompoundKey(int32_t fieldId) const;
    // Key-table entries of a compound key in key order; empty for other fields
    // and on any failure.
    void GetKeyEntries(int32_t fieldId, QoVector<DbdKeyEntry>& out) const;
    // Replaces `out` by the member fields' entries.
    void GetKeyMemberFields(int32_t fieldId, QoVector<DbdFieldEntry>& out) const;
    // Appends the member names; on failure `names` is emptied.
    void GetKeyMemberNames(int32_t fieldId, StrVector& names) const;
    // Whether `name` is exactly (no upper-casing) a member's name; false for
    // fields that are not compound keys.
    bool IsKeyMember(int32_t fieldId, const std::string& name) const;
    // Field id of the table's first unique-key field; -1 when none or unknown.
    int32_t GetUniqueKeyField(int32_t tableId) const;
    // The table's fields in order; group and compound-key fields only with
    // `all`. Empty for an unknown table.
    void GetTableFieldEntries(int32_t tableId, QoVector<DbdFieldEntry>& out, bool all) const;
    void GetTableFieldNames(int32_t tableId, StrVector& out, bool all) const;

    // By name (names compare upper-cased).
    int32_t GetTableId(const std::string& tableName) const;
    int32_t GetFieldId(const std::string& tableName, const std::string& fieldName) const;
    // Unknown table: QorExceptBaseArg 2002 without location, argument the name.
    DbdRecordEntry GetRecordEntry(const std::string& tableName) const;
    // Unknown table or field: DbDescError 2003, arguments table and field name.
    DbdFieldEntry GetFieldEntry(const std::string& tableName, const std::string& fieldName) const;
    SqlFieldInfo GetSqlFieldInfo(const std::string& tableName, const std::string& fieldName) const;
    // The table's data length (record length - data offset).
    int32_t GetRecordLength(const std::string& tableName) const;
    // The field's length; with `asText`, a 'c' text field (no flag 4, length
    // 2 or more) does not count its terminating zero.
    int32_t GetFieldLength(const std::string& tableName, const std::string& fieldName,
                           bool asText) const;
    bool IsUniqueKey(const std::string& tableName, const std::string& fieldName) const;
    bool IsCompoundKey(const std::string& tableName, const std::string& fieldName) const;
    // Nothing raised for unknown names (false).
    bool IsKeyMember(const std::string& tableName, const std::string& keyFieldName,
                     const std::string& memberName) const;
    void GetKeyMemberNames(const std::string& tableName, const std::string& fieldName,
                           StrVector& names) const;
    // A compound key's member names, or the field name as given, appended.
    void GetKeyMembersOrSelf(const std::string& tableName, const std::string& fieldName,
                             StrVector& names) const;
    int32_t GetUniqueKeyField(const std::string& tableName) const;
    DbdFieldEntry GetUniqueKeyFieldEntry(const std::string& tableName) const;
    void GetTableFieldEntries(const std::string& tableName, QoVector<DbdFieldEntry>& out,
                              bool all) const;
    void GetTableFieldNames(const std::string& tableName, StrVector& out, bool all) const;
    // Name of the table's first compound key whose members are exactly the
    // given fields, in any order; "" when none.
    std::string FindCompoundKey(const std::string& tableName, const StrVector& fieldNames) const;

    // Checked forms: failures raised at the caller's location.
    int32_t CheckedTableId(const std::string& tableName, const ExceptLocation& where) const;
    int32_t CheckedFieldId(const std::string& tableName, const std::string& fieldName,
                           const ExceptLocation& where) const;
    std::pair<int32_t, int32_t> CheckedIds(const std::string& tableName,
                                           const std::string& fieldName,
                                           const ExceptLocation& where) const;

    // Fills the fields' SQL information from the catalogue tables of the
    // system database `sysDb` (nothing without one): the database's rows of
    // "tables" and their "fields" rows, or, in the older catalogue without
    // "tables"."id", the "fields" rows of its "tablespace" name. Rows naming
    // a field this dictionary does not hold are skipped; a later row for a
    // field wins. Errors of the tables pass on; what was filled stays.
    void ReadSqlInfo(int32_t dbId, const DbDesc* sysDb);

  private:
    // One catalogue row: the field's SQL type (low byte; bit 8 the flag),
    // length and precision.
    void ApplySqlRow(const std::string& table, const std::string& field, int32_t sqlType,
                     int16_t length, int16_t precision);
    // Field-table index of a field id, or -1 when the id names no field of its record.
    int32_t FieldIndex(int32_t fieldId) const;
    // Record index of a table id, or -1.
    int32_t RecordIndex(int32_t tableId) const;
    // Field-table indexes of a table's fields in order (group and compound-key
    // fields only with `all`); none for an unknown table.
    std::vector<int32_t> TableFields(int32_t tableId, bool all) const;

    DbdHeader header_{};
    QoVector<DbdFileEntry> files_;
    QoVector<DbdRecordEntry> records_;
    QoVector<DbdFieldEntry> fields_;
    QoVector<DbdKeyEntry> keys_;
    QoVector<DbdSetEntry> sets_;
    QoVector<DbdMemberEntry> members_;
    QoVector<DbdSortEntry> sorts_;
    StrVector recordNames_;
    StrVector fieldNames_;
    QoVector<SqlFieldInfo> sqlInfo_;
    // Per record, the number of its fields: the run of field entries from its
    // first field that name the record (at most 1000).
    QoVector<int32_t> fieldRuns_;
    int32_t dbId_ = -1;
    std::string name_;
    uint64_t stamp_ = NextStamp();

    static uint64_t NextStamp();
};
